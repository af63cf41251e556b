#include "engine/expr/front/exp_lexer.h"

#include <array>

#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/text_utils.h"
#include "platform/rtl/ascii.h"

namespace korval {

namespace {

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;

using rtl::SameTextAscii;

// The bytes that carry an identifier on: the name characters, "!", "$" and
// "@". Every lead byte is one (128 to 254), so a double-byte character goes
// on by its lead byte whatever its trail byte is.
constexpr std::array<bool, 256> IDENT_TAIL = [] {
  std::array<bool, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    const auto b = static_cast<uint8_t>(c);
    table[c] = IsIdentChar(b) || IsExtraIdentChar(b);
  }
  return table;
}();

}  // namespace

void TExpressionLexer::SetExpression(std::string_view text, int32_t lineOffset,
                                     int32_t columnOffset) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  // Room for the zero byte from the start: appending it must not copy the
  // text a second time.
  FExpression.reserve(text.size() + 1);
  FExpression.assign(text);
  FExpression.push_back('\0');
  FPtr = FTokenPtr = FStringPtr = FLinePtr = 0;
  FSaveTokenPtr = FStatementPtr = FExpressionPtr = FLastPtr = 0;
  FSaveLinePtr = 0;
  FToken = tkEndOfText;
  FCurLine = FCurSaveTokenLine = lineOffset;
  FColumnOffset = FSaveColumnOffset = columnOffset;
}

void TExpressionLexer::NewLineAt(size_t lineStart) noexcept {
  ++FCurLine;
  FLinePtr = lineStart;
  FColumnOffset = 1;
}

void TExpressionLexer::SkipBlanksAndComments() {
  // Line state before the skip: the current token's, restored when an open
  // block comment is reported against that token.
  const int32_t tokenLine = FCurLine;
  const size_t tokenLinePtr = FLinePtr;
  const int32_t tokenColumnOffset = FColumnOffset;
  for (;;) {
    const uint8_t c = CharAt(FPtr);
    if (c == CR) {
      FPtr += CharAt(FPtr + 1) == LF ? 2 : 1;
      NewLineAt(FPtr);
    } else if (c == LF) {
      ++FPtr;
      NewLineAt(FPtr);
    } else if (c >= 1 && c <= 32) {
      ++FPtr;
    } else if (c == '-' && CharAt(FPtr + 1) == '-') {
      // Runs to the line break, which the loop then counts.
      FPtr += 2;
      while (CharAt(FPtr) != 0 && CharAt(FPtr) != CR && CharAt(FPtr) != LF) ++FPtr;
    } else if (c == '/' && CharAt(FPtr + 1) == '*') {
      FPtr += 2;
      for (;;) {
        const uint8_t d = CharAt(FPtr);
        if (d == 0) {
          // Reported against the token before the comment, whose text now
          // runs to the end of the text.
          FCurLine = tokenLine;
          FLinePtr = tokenLinePtr;
          FColumnOffset = tokenColumnOffset;
          ExpectedTokenError('/');
        }
        if (d == '*' && CharAt(FPtr + 1) == '/') {
          FPtr += 2;
          break;
        }
        if (d == CR) {
          FPtr += CharAt(FPtr + 1) == LF ? 2 : 1;
          NewLineAt(FPtr);
        } else if (d == LF) {
          ++FPtr;
          NewLineAt(FPtr);
        } else {
          ++FPtr;
        }
      }
    } else {
      return;
    }
  }
}

void TExpressionLexer::ScanDelimited(uint8_t closer, bool doubledCloserStays) {
  // FPtr is on the opening delimiter.
  ++FPtr;
  for (;;) {
    const uint8_t c = CharAt(FPtr);
    if (c == 0 || c == CR || c == LF) {
      // The message quotes the token up to, not including, the last
      // character before the break.
      FPtr = FPtr - 1 > FTokenPtr ? FPtr - 1 : FTokenPtr;
      ExpectedTokenError(static_cast<char>(closer));
    }
    if (rtl::IsLeadByte(c) && rtl::IsTrailByte(CharAt(FPtr + 1))) {
      FPtr += 2;
      continue;
    }
    ++FPtr;
    if (c == closer) {
      if (doubledCloserStays && CharAt(FPtr) == closer) {
        ++FPtr;
        continue;
      }
      break;
    }
  }
  FStringPtr = FPtr;
}

void TExpressionLexer::ScanNumber() {
  // FPtr is on the first digit, or on a "." that a digit follows.
  bool isFloat = false;
  bool pointTaken = false;
  if (CharAt(FPtr) == '.') {
    isFloat = true;
    pointTaken = true;  // a number that starts with "." takes no second one
    ++FPtr;
  }
  for (;;) {
    const uint8_t c = CharAt(FPtr);
    if (IsDigitChar(c)) {
      ++FPtr;
    } else if (c == '.' && !pointTaken) {
      // After leading digits any number of points may follow ("1.2.3" is one
      // float token, refused when it is read).
      isFloat = true;
      ++FPtr;
    } else if (c == 'E' || c == 'e') {
      isFloat = true;
      ++FPtr;
    } else if ((c == '+' || c == '-') && (CharAt(FPtr - 1) == 'E' || CharAt(FPtr - 1) == 'e')) {
      isFloat = true;
      ++FPtr;
    } else {
      break;
    }
  }
  FToken = isFloat ? tkFloat : tkInteger;
}

uint8_t TExpressionLexer::NextToken() {
  FLastPtr = FPtr;
  // Blanks between tokens are skipped here; a control character (a line
  // break among them) or what may open a comment takes the full skip.
  const char* text = FExpression.data();
  while (text[FPtr] == ' ') ++FPtr;
  const uint8_t next = static_cast<uint8_t>(text[FPtr]);
  if ((next >= 1 && next < ' ') || next == '-' || next == '/') SkipBlanksAndComments();
  FTokenPtr = FPtr;
  const uint8_t c = CharAt(FPtr);
  if (c == 0) {
    FToken = tkEndOfText;
  } else if (IsIdentStartChar(c)) {
    for (uint8_t d = c; IDENT_TAIL[d]; d = CharAt(FPtr)) {
      FPtr += d >= 0x80 && rtl::IsLeadByte(d) && rtl::IsTrailByte(CharAt(FPtr + 1)) ? 2 : 1;
    }
    FToken = tkSymbol;
  } else if (c == '#') {
    ++FPtr;
    while (IsDigitChar(CharAt(FPtr))) ++FPtr;
    FToken = tkCharConstant;
  } else if (c == '\'') {
    ScanDelimited('\'', true);
    FToken = tkString;
  } else if (c == '"') {
    ScanDelimited('"', true);
    FToken = tkQuotedName;
  } else if (c == '[') {
    ScanDelimited(']', false);
    FToken = tkBracketName;
  } else if (IsDigitChar(c) || (c == '.' && IsDigitChar(CharAt(FPtr + 1)))) {
    ScanNumber();
  } else {
    ++FPtr;
    FToken = c;
  }
  return FToken;
}

AnsiString TExpressionLexer::TokenAsString() const {
  std::string_view text = TokenLiteralString();
  // Only a delimited token can hold a quote: identifiers, numbers and single
  // characters are made of bytes that never are one (nor is a trail byte,
  // 0x40 and up).
  if (FToken != tkBracketName && FToken != tkString && FToken != tkQuotedName)
    return AnsiString(text);
  if (text.size() >= 2) text = text.substr(1, text.size() - 2);
  return UndoubleQuotes(FToken == tkString ? '\'' : '\0', text);
}

bool TExpressionLexer::CheckTokenString(std::string_view value) const {
  return FToken == tkString && SameTextAscii(TokenAsString(), value);
}

bool TExpressionLexer::SkipToken(char value) {
  if (!CheckToken(value)) return false;
  NextToken();
  return true;
}

void TExpressionLexer::ErrorIfNotToken(char value) const {
  if (!CheckToken(value)) ExpectedTokenError(value);
}

void TExpressionLexer::ErrorIfNotSkipToken(char value) {
  ErrorIfNotToken(value);
  NextToken();
}

void TExpressionLexer::ErrorIfNotSymbol(std::string_view value) const {
  if (!CheckTokenSymbol(value)) ExpectedExpressionError(value);
}

std::string_view TExpressionLexer::StatementAsString() const noexcept {
  if (FLastPtr < FStatementPtr) return {};
  return std::string_view(FExpression).substr(FStatementPtr, FLastPtr - FStatementPtr);
}

AnsiString TExpressionLexer::ExpressionAsString() const {
  return RemoveLineBreaks(ExpressionText());
}

void TExpressionLexer::RaiseParseError(std::string_view message, int32_t line,
                                       int32_t column) const {
  FError.Raise(AnsiString(message), line, column);
}

void TExpressionLexer::ExpectedTokenError(char expectedToken) const {
  const uint8_t start = CharAt(FTokenPtr);
  AnsiString message;
  if (start == 0 || start == CR || start == LF) {
    message.append("Missing ").append(1, expectedToken);
  } else {
    message.append("Expected ")
        .append(1, expectedToken)
        .append(" but instead found ")
        .append(TokenLiteralString());
  }
  message.append(" in ").append(FError.Context);
  RaiseParseError(message, CurLine(), CurColumn());
}

void TExpressionLexer::ExpectedExpressionError(std::string_view expectedExpression,
                                               bool saved) const {
  AnsiString message;
  if (CharAt(FTokenPtr) == 0) {
    message.append("Missing ").append(expectedExpression);
  } else {
    message.append("Expected ")
        .append(expectedExpression)
        .append(" but instead found ")
        .append(saved ? SaveTokenLiteralString() : TokenLiteralString());
  }
  message.append(" in ").append(FError.Context);
  if (saved) RaiseParseError(message, CurSaveTokenLine(), CurSaveTokenColumn());
  RaiseParseError(message, CurLine(), CurColumn());
}

void TExpressionLexer::InvalidExpressionError(bool saved) const {
  AnsiString message("Invalid expression ");
  message.append(saved ? SaveTokenLiteralString() : TokenLiteralString())
      .append(" found ")
      .append(" in ")
      .append(FError.Context);
  if (saved) RaiseParseError(message, CurSaveTokenLine(), CurSaveTokenColumn());
  RaiseParseError(message, CurLine(), CurColumn());
}

}  // namespace korval
