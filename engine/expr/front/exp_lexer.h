#pragma once
// TExpressionLexer: the token scanner shared by the expression parser and the
// SQL statement parsers that drive it token by token.
//
// The lexer keeps a private zero-terminated copy of the text and positions
// into it (byte offsets). Tokens never span lines, except that a block
// comment may; line and column of every token are kept for messages.
//
// CP932: a lead byte followed by a trail byte is one character wherever the
// lexer looks for an ASCII delimiter, so "[余剰金]" (余 = 0x97 0x5D) is one
// bracketed name and 表 (0x95 0x5C) or ー (0x81 0x5B) never end a name.
//
// Every error is raised at once as the engine error ErrorCode with the
// database and table names, a message ending in " in " + ErrorContext, and
// the line and column of the token it names. There is no recovery.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/values/exp_error_settings.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Token kinds returned by NextToken. Any other kind is the single character
// itself: '(' ')' '*' '+' ',' '-' '.' '/' '<' '=' '>' '?' '|' and so on.
constexpr uint8_t tkEndOfText = 0;
constexpr uint8_t tkSymbol = 1;        // identifier
constexpr uint8_t tkBracketName = 2;   // [name]
constexpr uint8_t tkString = 3;        // 'text', '' inside for one quote
constexpr uint8_t tkQuotedName = 4;    // "name", "" inside for one quote
constexpr uint8_t tkCharConstant = 5;  // #digits
constexpr uint8_t tkInteger = 6;       // digits
constexpr uint8_t tkFloat = 7;         // digits with fraction or exponent, or .digits

class TExpressionLexer : public TExpErrorSettingsOwner {
public:
  TExpressionLexer() = default;
  TExpressionLexer(const TExpressionLexer&) = delete;
  TExpressionLexer& operator=(const TExpressionLexer&) = delete;

  // Takes a private copy of `text` (up to its first zero byte, if any) and
  // puts every position at its start; the current kind is tkEndOfText until
  // the caller reads the first token with NextToken. Lines count from
  // `lineOffset`; the first line's columns count from `columnOffset`, every
  // later line's from 1.
  void SetExpression(std::string_view text, int32_t lineOffset = 1, int32_t columnOffset = 1);
  // The text as given to SetExpression.
  std::string_view Expression() const noexcept {
    return std::string_view(FExpression.data(), FExpression.empty() ? 0 : FExpression.size() - 1);
  }

  // Scans one token and returns its kind.
  uint8_t NextToken();
  uint8_t Token() const noexcept { return FToken; }

  // --- token texts --------------------------------------------------------
  // The raw text of the current token.
  std::string_view TokenLiteralString() const noexcept {
    return std::string_view(FExpression.data() + FTokenPtr, FPtr - FTokenPtr);
  }
  // The raw text from the saved token's start to the scan position.
  std::string_view SaveTokenLiteralString() const noexcept {
    if (FPtr < FSaveTokenPtr) return {};
    return std::string_view(FExpression.data() + FSaveTokenPtr, FPtr - FSaveTokenPtr);
  }
  // The current token's value: the text between the delimiters of a
  // bracketed name, string or quoted name, the raw text otherwise; doubled
  // single quotes collapsed in a string, doubled quotes of both kinds in any
  // other token.
  AnsiString TokenAsString() const;
  bool TokenIsSymbol() const noexcept {
    return FToken == tkSymbol || FToken == tkBracketName || FToken == tkQuotedName;
  }
  bool TokenIsString() const noexcept { return FToken == tkString; }

  // --- token tests ----------------------------------------------------------
  // An identifier (never a bracketed or quoted name) equal to `value`
  // without regard to ASCII case. Inline: the statement parsers ask it of
  // every token against their lists of key words, and most asks end at the
  // length.
  bool CheckTokenSymbol(std::string_view value) const noexcept {
    return FToken == tkSymbol && FPtr - FTokenPtr == value.size() &&
           rtl::SameTextAscii(TokenLiteralString(), value);
  }
  // A string equal to `value` without regard to ASCII case.
  bool CheckTokenString(std::string_view value) const;
  bool CheckToken(char value) const noexcept { return FToken == static_cast<uint8_t>(value); }
  // Advances and returns true when the current token is `value`.
  bool SkipToken(char value);
  void ErrorIfNotToken(char value) const;
  void ErrorIfNotSkipToken(char value);
  void ErrorIfNotSymbol(std::string_view value) const;

  // --- marks ----------------------------------------------------------------
  void MarkStatement() noexcept { FStatementPtr = FTokenPtr; }
  void MarkExpression() noexcept { FExpressionPtr = FTokenPtr; }
  // Remembers the current token's start, line and column as the saved token.
  void MarkSaveToken() noexcept {
    FSaveTokenPtr = FTokenPtr;
    FCurSaveTokenLine = FCurLine;
    FSaveLinePtr = FLinePtr;
    FSaveColumnOffset = FColumnOffset;
  }
  // Text from the statement mark to the end of the previous token.
  std::string_view StatementAsString() const noexcept;
  // Text from the expression mark to the end of the previous token, as
  // written.
  std::string_view ExpressionText() const noexcept {
    if (FLastPtr < FExpressionPtr) return {};
    return std::string_view(FExpression.data() + FExpressionPtr, FLastPtr - FExpressionPtr);
  }
  // The same without CR and LF.
  AnsiString ExpressionAsString() const;

  // --- positions (for messages) ---------------------------------------------
  int32_t CurLine() const noexcept { return FCurLine; }
  int32_t CurColumn() const noexcept {
    return static_cast<int32_t>(FTokenPtr - FLinePtr) + FColumnOffset;
  }
  int32_t CurSaveTokenLine() const noexcept { return FCurSaveTokenLine; }
  int32_t CurSaveTokenColumn() const noexcept {
    return static_cast<int32_t>(FSaveTokenPtr - FSaveLinePtr) + FSaveColumnOffset;
  }

  // --- error settings ---------------------------------------------------------

  // --- errors -----------------------------------------------------------------
  // "Missing c in ctx" when the current token starts at the end of the text,
  // a CR or an LF; otherwise "Expected c but instead found <token> in ctx".
  // Positioned at the current token.
  [[noreturn]] void ExpectedTokenError(char expectedToken) const;
  // "Missing what in ctx" when the current token starts at the end of the
  // text; otherwise "Expected what but instead found <text> in ctx", the text
  // and position being the saved token's when `saved`, else the current one's.
  [[noreturn]] void ExpectedExpressionError(std::string_view expectedExpression,
                                            bool saved = false) const;
  // "Invalid expression <text> found  in ctx" (two blanks before "in").
  [[noreturn]] void InvalidExpressionError(bool saved = false) const;

protected:
  uint8_t CharAt(size_t pos) const noexcept { return static_cast<uint8_t>(FExpression[pos]); }
  // Raises ErrorCode with the names, `message` and the position.
  [[noreturn]] void RaiseParseError(std::string_view message, int32_t line, int32_t column) const;

private:
  // Skips blanks and comments before a token, counting lines.
  void SkipBlanksAndComments();
  void NewLineAt(size_t lineStart) noexcept;
  // Scans a quoted token that opens at FTokenPtr and closes at `closer`.
  void ScanDelimited(uint8_t closer, bool doubledCloserStays);
  void ScanNumber();

  std::string FExpression;  // the text and a terminating zero byte
  size_t FPtr = 0;          // scan position: just after the current token
  size_t FTokenPtr = 0;     // start of the current token
  size_t FSaveTokenPtr = 0;
  size_t FStringPtr = 0;  // just after the closing delimiter of a quoted token
  size_t FStatementPtr = 0;
  size_t FExpressionPtr = 0;
  size_t FLastPtr = 0;  // end of the previous token
  uint8_t FToken = tkEndOfText;
  int32_t FCurLine = 0;
  size_t FLinePtr = 0;
  int32_t FColumnOffset = 1;
  int32_t FCurSaveTokenLine = 0;
  size_t FSaveLinePtr = 0;
  int32_t FSaveColumnOffset = 1;
};

}  // namespace korval
