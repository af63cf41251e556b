#pragma once
// TImportParser: the lexer for rows of delimited text files (table import).
//
// It scans the caller's text in place: values are unquoted runs, or quoted
// with ' or " where a doubled quote stands for one; the field delimiter, CR
// and LF are tokens of their own. ReadRow reads one row of values in the
// form value, delimiter, value, ... ended by CR LF, LF or the end of the
// text. Every error is an engine error with the parser's error code, naming
// its database and table, positioned at the line and column of the token.
//
// The text is CP932: scanning steps over double-byte characters, so a trail
// byte never ends a value as a delimiter ("ポ" is 0x83 0x7C, and 0x7C is "|").

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/expr/values/exp_error_settings.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Token kinds of NextToken; the field delimiter is its own character code.
constexpr int32_t IMPORT_TOKEN_END = 0;
constexpr int32_t IMPORT_TOKEN_VALUE = 1;
constexpr int32_t IMPORT_TOKEN_SINGLE_QUOTED = 3;
constexpr int32_t IMPORT_TOKEN_DOUBLE_QUOTED = 4;
constexpr int32_t IMPORT_TOKEN_LF = 10;
constexpr int32_t IMPORT_TOKEN_CR = 13;

// One field of a row: its text (quotes removed and undoubled) and the kind
// of token it came from, IMPORT_TOKEN_END for an empty field.
struct TImportField {
  AnsiString Text;
  int32_t Kind = IMPORT_TOKEN_END;
};

class TImportParser : public TExpErrorSettingsOwner {
public:
  // `owner` is the importing cursor; not owned.
  explicit TImportParser(void* owner = nullptr) : FOwner(owner) {}
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  // Points the parser at the caller's text (not copied: it must outlive the
  // scanning). The text ends at its size; a zero byte inside is data. Kind
  // 0, line 1, the line starting at the text's start.
  void SetExpression(std::string_view text);

  // Scans the next token and returns its kind.
  int32_t NextToken();
  int32_t Token() const noexcept { return FToken; }

  // Reads one row: fields separated by the delimiter, ended by CR LF, LF or
  // the end of the text (counting the line). False, with `fields` empty,
  // when the text is exhausted. A value followed by anything but the
  // delimiter or a line end, or a CR without LF, raises ExpectedTokenError.
  bool ReadRow(std::vector<TImportField>& fields);

  // The caller counts a line break it consumed: line + 1, and the line
  // starts at the scan position. The lexer never counts lines itself.
  void IncLine() noexcept;

  // Raw text from the token start to the scan position.
  AnsiString TokenLiteralString() const;
  // Quoted values: the text between the quotes with that quote's doubles
  // collapsed; other kinds: the raw text with doubles of both kinds
  // collapsed.
  AnsiString TokenAsString() const;
  bool CheckToken(int32_t kind) const noexcept { return FToken == kind; }
  // An unquoted value equal to `value` ignoring case.
  bool CheckTokenSymbol(std::string_view value) const;
  // A quoted value (either kind) equal to `value` ignoring case.
  bool CheckTokenString(std::string_view value) const;

  // Errors: all raise the engine error ErrorCode with ErrorDBName,
  // ErrorTableName, the message and CurLine/CurColumn.
  [[noreturn]] void ExpectedTokenError(char expectedToken) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expectedExpression) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(std::string_view invalidMessage) const;

  void* Owner() const noexcept { return FOwner; }
  char FieldDelimiter() const noexcept { return FFieldDelimiter; }
  void SetFieldDelimiter(char v) noexcept { FFieldDelimiter = v; }
  int32_t CurLine() const noexcept { return FCurLine; }
  // Column of the token start, 1-based, counted in bytes.
  int32_t CurColumn() const noexcept {
    return static_cast<int32_t>(static_cast<int64_t>(FTokenPos) - static_cast<int64_t>(FLinePos)) +
           1;
  }
  // Offset of the current token's start in the text.
  size_t TokenPos() const noexcept { return FTokenPos; }

private:
  [[noreturn]] void Raise(AnsiString message) const;
  // True when the current token starts at the end of the text, a CR or an LF.
  bool TokenAtLineEnd() const noexcept;
  // Steps from `pos` over one character (both bytes of a double-byte one).
  size_t Step(size_t pos) const noexcept { return rtl::NextCharIndex(FText, pos); }

  void* FOwner;
  char FFieldDelimiter = ',';
  std::string_view FText;
  size_t FPos = 0;       // scan position
  size_t FTokenPos = 0;  // start of the current token
  int32_t FToken = IMPORT_TOKEN_END;
  size_t FStringPos = 0;  // just after the closing quote of a quoted value
  int32_t FCurLine = 0;
  size_t FLinePos = 0;  // start of the current line
};

}  // namespace korval
