/*
 * Splits delimited text into tokens and gathers them into rows. SetExpression rewinds the state,
 * and ReadRow then pulls tokens through NextToken until a line end or the end of the text closes
 * the row. FTokenPos and FPos bracket the current token; the text, comparison and error functions
 * work from them, so they describe the token scanned last.
 */
#include "engine/expr/import/import_parser.h"

#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/text_utils.h"

namespace korval {

void TImportParser::SetExpression(std::string_view text) {
  FText = text;
  // The delimiter and the error settings are left alone, so a configured parser can be pointed at
  // one text after another.
  FPos = FTokenPos = FStringPos = FLinePos = 0;
  FToken = IMPORT_TOKEN_END;
  FCurLine = 1;
}

int32_t TImportParser::NextToken() {
  const size_t size = FText.size();
  // Blanks before a token are skipped, unless the blank is the delimiter.
  if (FFieldDelimiter != ' ')
    while (FPos < size && FText[FPos] == ' ') ++FPos;
  FTokenPos = FPos;
  // FPos does not move here, so further calls keep returning the end token.
  if (FPos >= size) {
    FToken = IMPORT_TOKEN_END;
    return FToken;
  }
  const char c = FText[FPos];
  if (c == '\'' || c == '"') {
    FToken = c == '\'' ? IMPORT_TOKEN_SINGLE_QUOTED : IMPORT_TOKEN_DOUBLE_QUOTED;
    size_t p = FPos + 1;
    for (;;) {
      if (p >= size || FText[p] == '\r' || FText[p] == '\n') {
        FPos = p;  // the message quotes the value up to the line end
        ExpectedTokenError(c);
      }
      if (FText[p] == c) {
        // A quote closes the value only if no second one follows. In 'b''c' the middle pair is
        // stepped over and the last quote ends the scan; TokenAsString collapses the pair later.
        if (p + 1 < size && FText[p + 1] == c) {
          p += 2;  // a doubled quote stays in the value
          continue;
        }
        break;
      }
      p = Step(p);
    }
    FPos = FStringPos = p + 1;
    return FToken;
  }
  if (c == FFieldDelimiter || c == '\r' || c == '\n') {
    // The cast keeps delimiter codes above 127 positive where char is signed. ReadRow compares
    // with the same cast.
    FToken = static_cast<uint8_t>(c);
    ++FPos;
    return FToken;
  }
  // An unquoted value runs to the delimiter or the line end; blanks inside
  // and at its end belong to it.
  size_t p = FPos;
  while (p < size && FText[p] != FFieldDelimiter && FText[p] != '\r' && FText[p] != '\n')
    p = Step(p);
  FPos = p;
  FToken = IMPORT_TOKEN_VALUE;
  return FToken;
}

bool TImportParser::ReadRow(std::vector<TImportField>& fields) {
  fields.clear();
  // A line break at the very end therefore adds no row: "a\nb\n" gives two.
  if (NextToken() == IMPORT_TOKEN_END) return false;
  for (;;) {
    TImportField field;
    if (FToken == IMPORT_TOKEN_VALUE || FToken == IMPORT_TOKEN_SINGLE_QUOTED ||
        FToken == IMPORT_TOKEN_DOUBLE_QUOTED) {
      // The text must be taken before NextToken, which overwrites the token bounds.
      field.Text = TokenAsString();
      field.Kind = FToken;
      NextToken();
    }
    fields.push_back(std::move(field));
    // Token kinds and character codes share one number range, so the text is checked as well as
    // the kind.
    if (FToken == static_cast<uint8_t>(FFieldDelimiter) && FTokenPos < FText.size() &&
        FText[FTokenPos] == FFieldDelimiter) {
      // The loop always adds a field after a delimiter, so "a," yields "a" and an empty field.
      NextToken();
      continue;
    }
    switch (FToken) {
      case IMPORT_TOKEN_END:
        return true;
      case IMPORT_TOKEN_LF:
        // Runs after the LF was consumed, because IncLine takes the scan position as the new
        // line's start.
        IncLine();
        return true;
      case IMPORT_TOKEN_CR:
        if (NextToken() != IMPORT_TOKEN_LF) ExpectedTokenError('\n');
        IncLine();
        return true;
      default:
        ExpectedTokenError(FFieldDelimiter);
    }
  }
}

void TImportParser::IncLine() noexcept {
  ++FCurLine;
  FLinePos = FPos;
}

AnsiString TImportParser::TokenLiteralString() const {
  return AnsiString(FText.substr(FTokenPos, FPos - FTokenPos));
}

AnsiString TImportParser::TokenAsString() const {
  // The length test keeps the subtraction of both quotes from wrapping below zero.
  if ((FToken == IMPORT_TOKEN_SINGLE_QUOTED || FToken == IMPORT_TOKEN_DOUBLE_QUOTED) &&
      FPos >= FTokenPos + 2)
    return UndoubleQuotes(FText[FTokenPos], FText.substr(FTokenPos + 1, FPos - FTokenPos - 2));
  return UndoubleQuotes('\0', FText.substr(FTokenPos, FPos - FTokenPos));
}

bool TImportParser::CheckTokenSymbol(std::string_view value) const {
  return FToken == IMPORT_TOKEN_VALUE &&
         rtl::SameTextMbcs(FText.substr(FTokenPos, FPos - FTokenPos), value);
}

bool TImportParser::CheckTokenString(std::string_view value) const {
  return (FToken == IMPORT_TOKEN_SINGLE_QUOTED || FToken == IMPORT_TOKEN_DOUBLE_QUOTED) &&
         rtl::SameTextMbcs(TokenAsString(), value);
}

bool TImportParser::TokenAtLineEnd() const noexcept {
  return FTokenPos >= FText.size() || FText[FTokenPos] == '\r' || FText[FTokenPos] == '\n';
}

void TImportParser::Raise(AnsiString message) const {
  FError.Raise(std::move(message), FCurLine, CurColumn());
}

void TImportParser::ExpectedTokenError(char expectedToken) const {
  if (TokenAtLineEnd()) Raise("Missing " + AnsiString(1, expectedToken) + " in " + FError.Context);
  Raise("Expected " + AnsiString(1, expectedToken) + " but instead found " + TokenLiteralString() +
        " in " + FError.Context);
}

void TImportParser::ExpectedExpressionError(std::string_view expectedExpression) const {
  // Only the end of the text counts as missing here, whereas ExpectedTokenError also treats a line
  // end that way.
  if (FTokenPos >= FText.size())
    Raise("Missing " + AnsiString(expectedExpression) + " in " + FError.Context);
  Raise("Expected " + AnsiString(expectedExpression) + " but instead found " +
        TokenLiteralString() + " in " + FError.Context);
}

void TImportParser::InvalidExpressionError() const {
  Raise("Invalid expression " + TokenLiteralString() + " found " + " in " + FError.Context);
}

void TImportParser::InvalidError(std::string_view invalidMessage) const {
  Raise(AnsiString(invalidMessage) + " in " + FError.Context);
}

}  // namespace korval
