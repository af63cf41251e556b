/*
 * Tests the import lexer at three levels: whole texts split into rows, single tokens with their
 * raw and cleaned texts, and errors with message, line and column. Configure gives the parsers the
 * same error settings, which the error tests later look for in the exception. Because the parser
 * scans the caller's text in place, the texts are literals or strings that outlive the scan.
 */
#include "engine/expr/import/import_parser.h"

#include <gtest/gtest.h>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

using TRows = std::vector<std::vector<std::string>>;

void Configure(TImportParser& p, char delimiter) {
  p.SetFieldDelimiter(delimiter);
  p.SetErrorCode(KORVAL_IMPORTERROR);
  p.SetErrorDBName("books");
  p.SetErrorTableName("denpyou1");
  p.SetErrorContext("import data");
}

// Collects only the field texts, dropping their kinds, so an empty quoted field and an absent
// value look the same in the result.
TRows ReadAll(std::string_view text, char delimiter = ',') {
  TImportParser p;
  Configure(p, delimiter);
  p.SetExpression(text);
  TRows rows;
  std::vector<TImportField> fields;
  while (p.ReadRow(fields)) {
    rows.emplace_back();
    for (const TImportField& f : fields) rows.back().push_back(f.Text);
  }
  // The last successful row left its fields in the vector, so this checks that the final, failing
  // call cleared them.
  EXPECT_TRUE(fields.empty());
  return rows;
}

TEST(ImportParser, SplitsRows) {
  const struct {
    const char* what;
    // A std::string rather than a char pointer, so that the zero byte case can carry its explicit
    // length of 5.
    std::string text;
    char delimiter;
    TRows rows;
  } cases[] = {
      {"quotes", "a,'b''c',\"d\"", ',', {{"a", "b'c", "d"}}},
      {"blanks", "  a  , b", ',', {{"a  ", "b"}}},
      {"empty fields", ",,", ',', {{"", "", ""}}},
      {"empty last field, CR LF", "a,\r\nb", ',', {{"a", ""}, {"b"}}},
      {"LF line ends", "a\nb\n", ',', {{"a"}, {"b"}}},
      {"CR LF line ends", "a,1\r\nb,2\r\n", ',', {{"a", "1"}, {"b", "2"}}},
      {"mixed line ends", "a\r\nb\nc", ',', {{"a"}, {"b"}, {"c"}}},
      {"blank line", "a\n\nb", ',', {{"a"}, {""}, {"b"}}},
      {"delimiter in quotes", "'x,y',z", ',', {{"x,y", "z"}}},
      {"doubled double quotes", "\"He said \"\"hi\"\"\"", ',', {{"He said \"hi\""}}},
      {"other quote inside", "\"it's\",'say \"no\"'", ',', {{"it's", "say \"no\""}}},
      {"doubles in an unquoted value", "a''b,c\"\"d", ',', {{"a'b", "c\"d"}}},
      {"empty quoted", "'',\"\"", ',', {{"", ""}}},
      {"nothing", "", ',', {}},
      {"tab", "a b\tc\t", '\t', {{"a b", "c", ""}}},
      {"blank as delimiter", "a b  c", ' ', {{"a", "b", "", "c"}}},
      // ポ is 0x83 0x7C: its trail byte is "|", and it does not end the value.
      {"trail byte is the delimiter",
       "\x83\x7C|x|\x83\x7C\x83\x7C",
       '|',
       {{"\x83\x7C", "x", "\x83\x7C\x83\x7C"}}},
      {"zero byte is data", std::string("a\0b,c", 5), ',', {{std::string("a\0b", 3), "c"}}},
  };
  // With a blank as delimiter, blanks are not skipped, so the two in "b  c" enclose an empty
  // field. An empty line likewise gives a row with one empty field, not a row without fields.
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.text, c.delimiter), c.rows) << c.what;
}

TEST(ImportParser, FieldKindsAndLines) {
  TImportParser p;
  Configure(p, ',');
  const std::string text = "x,'y',\"z\",\n  v";
  p.SetExpression(text);
  std::vector<TImportField> fields;
  ASSERT_TRUE(p.ReadRow(fields));
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].Kind, IMPORT_TOKEN_VALUE);
  EXPECT_EQ(fields[1].Kind, IMPORT_TOKEN_SINGLE_QUOTED);
  EXPECT_EQ(fields[2].Kind, IMPORT_TOKEN_DOUBLE_QUOTED);
  EXPECT_EQ(fields[3].Kind, IMPORT_TOKEN_END);  // empty
  EXPECT_EQ(p.CurLine(), 2);
  ASSERT_TRUE(p.ReadRow(fields));
  EXPECT_EQ(p.CurColumn(), 4);  // the end of the text, after "  v"
  EXPECT_FALSE(p.ReadRow(fields));
}

TEST(ImportParser, TokensAndTheirTexts) {
  TImportParser p;
  Configure(p, ';');
  const std::string text = " True ;'o''k'; \"Q\"\r\n";
  p.SetExpression(text);
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_VALUE);
  EXPECT_EQ(p.TokenLiteralString(), "True ");
  // The skipped blank at offset 0 is not part of the token, which starts at offset 1 and thus in
  // column 2.
  EXPECT_EQ(p.CurColumn(), 2);
  EXPECT_FALSE(p.CheckTokenSymbol("TRUE"));  // the trailing blank belongs to it
  EXPECT_EQ(p.NextToken(), ';');
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_SINGLE_QUOTED);
  EXPECT_EQ(p.TokenLiteralString(), "'o''k'");
  EXPECT_EQ(p.TokenAsString(), "o'k");
  // The comparison uses the undoubled text, o'k, and ignores case. The next check fails only
  // because the token is quoted.
  EXPECT_TRUE(p.CheckTokenString("O'K"));
  EXPECT_FALSE(p.CheckTokenSymbol("o'k"));
  EXPECT_EQ(p.NextToken(), ';');
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_DOUBLE_QUOTED);
  EXPECT_TRUE(p.CheckTokenString("q"));
  // NextToken accepts CR as a token by itself; the demand for a following LF is made by ReadRow.
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_CR);
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_LF);
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_END);
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_END);  // stays at the end
  // Starting a new text also leaves the end state reached above.
  p.SetExpression("abc");
  EXPECT_EQ(p.NextToken(), IMPORT_TOKEN_VALUE);
  EXPECT_TRUE(p.CheckTokenSymbol("ABC"));
  EXPECT_TRUE(p.CheckToken(IMPORT_TOKEN_VALUE));
}

TEST(ImportParser, MalformedRowsReportTheErrorAndPosition) {
  const struct {
    const char* what;
    const char* text;
    const char* message;
    int32_t line, column;
  } cases[] = {
      {"quote open at the line end", "a,'bc\r\nx",
       "Expected ' but instead found 'bc in import data", 1, 3},
      {"quote open at the end", "1\n2,\"x", "Expected \" but instead found \"x in import data", 2,
       3},
      {"value after a quoted value", "'a'b,c", "Expected , but instead found b in import data", 1,
       4},
      {"CR without LF", "a\rb", "Expected \n but instead found b in import data", 1, 3},
      {"CR at the end", "a\r", "Missing \n in import data", 1, 3},
      {"second row", "ok,ok\n'x' 'y'", "Expected , but instead found 'y' in import data", 2, 5},
  };
  for (const auto& c : cases) {
    TImportParser p;
    Configure(p, ',');
    p.SetExpression(c.text);
    std::vector<TImportField> fields;
    try {
      // The bad row need not be the first, so rows are read until one throws.
      while (p.ReadRow(fields)) {}
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_IMPORTERROR) << c.what;
      EXPECT_EQ(e.ErrorMessage(), c.message) << c.what;
      EXPECT_EQ(e.ErrorLine(), c.line) << c.what;
      EXPECT_EQ(e.ErrorColumn(), c.column) << c.what;
      EXPECT_EQ(e.ErrorDatabaseName(), "books");
      EXPECT_EQ(e.ErrorTableName(), "denpyou1");
    }
  }
}

TEST(ImportParser, ErrorMessagesOfTheCaller) {
  // Scans "abc" first so that the messages have a token to name, then lets the argument raise the
  // error. The lambda has no declared return type, so both of its returns must have the same type.
  auto message = [](auto raise) {
    TImportParser p;
    Configure(p, ',');
    p.SetExpression("abc,");
    p.NextToken();
    try {
      raise(p);
    } catch (const EKORVALEngineError& e) {
      return e.ErrorMessage();
    }
    // Reached only if nothing was thrown; the text matches none of the expected messages.
    return std::string("no error");
  };
  EXPECT_EQ(message([](TImportParser& p) { p.ExpectedExpressionError("number"); }),
            "Expected number but instead found abc in import data");
  EXPECT_EQ(message([](TImportParser& p) { p.InvalidExpressionError(); }),
            "Invalid expression abc found  in import data");
  EXPECT_EQ(message([](TImportParser& p) { p.InvalidError("Invalid number of fields"); }),
            "Invalid number of fields in import data");
  EXPECT_EQ(message([](TImportParser& p) {
              // The first call moves to the comma and the second to the end of the text, which
              // selects the "Missing" wording.
              p.NextToken();
              p.NextToken();
              p.ExpectedExpressionError("number");
            }),
            "Missing number in import data");
}

}  // namespace
}  // namespace korval
