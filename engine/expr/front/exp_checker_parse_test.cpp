// The type checker on trees the parser builds from filter and SQL text.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

// One row of the test schema: the type facts that LookUp copies into a column token. The rows
// below are brace-initialised by position, so the order type, subtype, size, decimals matters:
// Rate is a BCD of size 34 with 2 decimals.
struct TColumn {
  uint8_t Type;
  uint8_t SubType;
  int32_t Size;
  uint8_t Decimals;
};

// Stands in for the owner's column lookup. The match is exact and case-sensitive, and no client
// data is needed, which is why the tests register it with a null pointer. The table is static, so
// it is built once, on the first call.
bool LookUp(void*, TExpToken& token) {
  static const std::map<std::string, TColumn> columns = {
      {"Active", {DATATYPE_BOOLEAN, 0, 2, 0}},
      {"Qty", {DATATYPE_INTEGER, 0, 4, 0}},
      {"Small", {DATATYPE_SMALLINT, 0, 2, 0}},
      {"Price", {DATATYPE_FLOAT, 0, 8, 0}},
      {"Amount", {DATATYPE_FLOAT, SUBTYPE_MONEY, 8, 0}},
      {"Rate", {DATATYPE_BCD, 0, 34, 2}},
      {"Name", {DATATYPE_STRING, 0, 21, 0}},
      {"Notes", {DATATYPE_BLOB, SUBTYPE_MEMO, 8, 0}},
      {"Raw", {DATATYPE_BLOB, 0, 8, 0}},
      {"Day", {DATATYPE_DATE, 0, 4, 0}},
  };
  const auto it = columns.find(token.FieldName());
  // An unknown name leaves the token untouched. The checker turns the false into an error: "Nope >
  // 1" ends in "Expected column name but instead found Nope".
  if (it == columns.end()) return false;
  token.SetDataType(it->second.Type);
  token.SetSubType(it->second.SubType);
  token.SetDataSize(it->second.Size);
  token.SetDataDecimals(it->second.Decimals);
  return true;
}

// Parses and checks a text as a filter (boolean transformation, unknown
// types allowed) or as an SQL select column (neither); returns the checked
// tree's text form and result type, or the error message with its position.
struct TChecked {
  std::string Text;
  // The data type codes used here are never negative, and 0 already means a type not known yet, so
  // -1 marks a text that never got through the check.
  int Type = -1;
  int SubType = -1;
  int Size = -1;
  // Empty means that parsing and checking both succeeded; the tests rely on this to tell the two
  // outcomes apart.
  std::string Error;
  // Stays 0 unless an error was caught. Reported positions count from 1, so 0 cannot be mistaken
  // for one.
  int32_t Line = 0;
  int32_t Column = 0;
};

// Runs one text through a new parser and a new verifier, so no case depends on an earlier one.
// Engine errors of either stage end up in the result; any other exception passes through to the
// test and fails it.
TChecked Check(const std::string& text, bool filter = true) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  // Both stages get the same code and context, so an expected message reads the same whichever of
  // them raises it. The context is the tail of the message, as in "... in filter expression".
  const uint16_t code = filter ? KORVAL_INVALIDFILTER : KORVAL_SQLPARSE;
  const char* context = filter ? "filter expression" : "SELECT SQL statement";
  parser.SetErrorCode(code);
  parser.SetErrorContext(context);
  verifier.SetErrorCode(code);
  verifier.SetErrorContext(context);
  verifier.SetFieldCallback(nullptr, &LookUp);
  TChecked r;
  try {
    const TParseOptions options =
        filter ? TParseOptions{pmAllowExtPredicates}
               : TParseOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};
    TExpTreePtr tree = parser.ParseCompleteExpression(text, options);
    // The one flag drives both settings: a filter has its booleans transformed and tolerates
    // untyped operands, an SQL column gets neither.
    verifier.VerifyExpression(tree.get(), filter, filter);
    r.Text = ExpressionToText(tree.get());
    // Read only after the check, which types the nodes in place. Since a transformed root stays
    // the same object, the filter "Qty" reports the boolean type of "Qty = TRUE" here, not the
    // integer type of the column.
    r.Type = tree->DataType();
    r.SubType = tree->SubType();
    r.Size = tree->DataSize();
  } catch (const EKORVALEngineError& e) {
    // Checked for every caught error, so each failing case also proves that the code set above
    // reaches the exception. The expectation is not fatal, and the message and position are still
    // copied.
    EXPECT_EQ(e.ErrorCode(), code);
    r.Error = e.ErrorMessage();
    r.Line = e.ErrorLine();
    r.Column = e.ErrorColumn();
  }
  return r;
}

// Covers where the comparison is inserted: at the root, under NOT, and on either side of AND and
// OR. It also covers where it must not be: "Qty > 1" and "Active = FALSE" are comparisons already
// and stay as written.
TEST(ExpCheckerParsed, FiltersOnBooleansAndIntegersCompareWithTrue) {
  const struct {
    const char* text;
    const char* checked;
  } cases[] = {
      {"Active", "Active = TRUE"},
      {"Qty", "Qty = TRUE"},
      {"NOT Active", "NOT (Active = TRUE)"},
      {"Active AND Qty > 1", "(Active = TRUE) AND (Qty > 1)"},
      {"Active = FALSE", "Active = FALSE"},
      {"Active OR NOT Qty", "(Active = TRUE) OR (NOT (Qty = TRUE))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TChecked r = Check(c.text);
    // Fatal on purpose: after an error the text is empty and the type is -1, so the expectations
    // below would only add noise.
    ASSERT_EQ(r.Error, "");
    // The text form parses back to the same tree; compare without blanks
    // and parentheses, which only the text form decides.
    auto squeeze = [](std::string s) {
      // Both sides go through this, so "NOT (Active = TRUE)" is compared as "NOTActive=TRUE".
      std::string out;
      for (char ch : s) {
        if (ch != ' ' && ch != '(' && ch != ')') out += ch;
      }
      return out;
    };
    EXPECT_EQ(squeeze(r.Text), squeeze(c.checked));
    EXPECT_EQ(r.Type, DATATYPE_BOOLEAN);
  }
}

TEST(ExpCheckerParsed, CheckedNullIfReadsBackFromItsText) {
  // A filter on NULLIF becomes NULLIF(...) = TRUE; its work token is not
  // part of the text, and the text checks to the same tree.
  auto checked = [](const std::string& text) {
    // No error settings and no catch here: both texts are expected to pass, and an engine error
    // would leave the test body and fail it.
    TExpressionParser parser;
    TExpressionVerifier verifier;
    verifier.SetFieldCallback(nullptr, &LookUp);
    TExpTreePtr tree = parser.ParseCompleteExpression(text, TParseOptions{pmAllowExtPredicates});
    verifier.VerifyExpression(tree.get(), true, true);
    // The tree goes to the caller and outlives the parser and verifier, which are destroyed on
    // return.
    return tree;
  };
  TExpTreePtr first = checked("NULLIF(Qty, 3)");
  const AnsiString text = ExpressionToText(first.get());
  // Pins the exact text before it is used as input. Its root is now a comparison, so the second
  // check must not add another "= TRUE".
  EXPECT_EQ(text, "NULLIF(Qty,3) = TRUE");
  TExpTreePtr again = checked(text);
  // Compares the trees themselves, not their texts.
  EXPECT_TRUE(ExpressionTreesEqual(first.get(), again.get()));
}

// The column is that of the token at fault, not of the whole expression. In "'abc' + 1" the string
// fills columns 1 to 5 and the plus sign is at 7, so the offending 1 is at 9. In the DECIMAL(10,5)
// case the scale 5 is at 26, while the VARCHAR length error is reported at the CAST itself, column
// 1.
TEST(ExpCheckerParsed, ErrorsCarryTheMessageAndThePositionOfTheOffendingToken) {
  const struct {
    const char* text;
    bool filter;
    // Null when only the presence of an error and its position are checked, as for WIDECHAR(257).
    const char* error;
    int32_t column;
  } cases[] = {
      {"'abc' + 1", true,
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1 in "
       "filter expression",
       9},
      {"Day = '2024-02-30'", true,
       "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in "
       "filter "
       "expression",
       7},
      {"MOD(5.5, 2) = 1", true,
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "5.5 "
       "in filter expression",
       5},
      {"Raw = Name", true, "Expected NULL expression but instead found Name in filter expression",
       7},
      {"COALESCE(NULL, NULL)", false,
       "At least one of the COALESCE expression arguments must be a non-NULL value in SELECT SQL "
       "statement",
       10},
      {"CAST(Qty AS VARCHAR(513))", false,
       "Length argument must be greater than 0 and less than or equal to 512 in SELECT SQL "
       "statement",
       1},
      {"CAST(Qty AS WIDECHAR(257))", false, nullptr, 1},
      {"CAST(Price AS DECIMAL(10,5))", false,
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 "
       "in "
       "SELECT SQL statement",
       26},
      {"Nope > 1", true, "Expected column name but instead found Nope in filter expression", 1},
      // The operand of CASE is compared in every WHEN: its errors point at
      // the operand as written.
      {"CASE Name + 1 WHEN 'a' THEN 1 END", false,
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1 in "
       "SELECT SQL statement",
       13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TChecked r = Check(c.text, c.filter);
    if (c.error != nullptr) {
      EXPECT_EQ(r.Error, c.error);
    } else {
      EXPECT_NE(r.Error, "");
    }
    // Every text is a single line. A text that wrongly passed would also fail here, because its
    // line stays 0.
    EXPECT_EQ(r.Line, 1);
    EXPECT_EQ(r.Column, c.column);
  }
}

// Uses the SQL mode, so a bare "Active" keeps its column type and size instead of becoming a
// comparison. The cases show widening (AVG of a SMALLINT gives INTEGER, of an INTEGER gives
// LARGEINT), the money subtype surviving on either side of an operator, and string sizes: CHAR(10)
// has size 11, one more than its length.
TEST(ExpCheckerParsed, SqlColumnsGetTheirResultTypes) {
  const struct {
    const char* text;
    int type;
    int subType;
    int size;
  } cases[] = {
      {"AVG(Qty)", DATATYPE_LARGEINT, 0, 8},
      {"AVG(Small)", DATATYPE_INTEGER, 0, 4},
      {"SUM(Price)", DATATYPE_FLOAT, 0, 8},
      {"Amount * 2", DATATYPE_FLOAT, SUBTYPE_MONEY, 8},
      {"2 - Amount", DATATYPE_FLOAT, SUBTYPE_MONEY, 8},
      {"Rate + 1", DATATYPE_BCD, 0, 34},
      {"COALESCE(NULL, Name)", DATATYPE_STRING, 0, 21},
      {"Name || Notes", DATATYPE_BLOB, SUBTYPE_MEMO, 28},
      {"CAST(Qty AS CHAR(10))", DATATYPE_STRING, SUBTYPE_FIXEDCHAR, 11},
      {"EXTRACT(YEAR FROM '2024-05-01')", DATATYPE_INTEGER, 0, 4},
      {"Day - '2024-01-01'", DATATYPE_INTEGER, 0, 4},
      {"CASE WHEN Active THEN Small ELSE Qty END", DATATYPE_INTEGER, 0, 4},
      {"Active", DATATYPE_BOOLEAN, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TChecked r = Check(c.text, false);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Type, c.type);
    EXPECT_EQ(r.SubType, c.subType);
    EXPECT_EQ(r.Size, c.size);
  }
}

TEST(ExpCheckerParsed, RandomTextsEitherCheckOrRaiseTheEngineError) {
  // Texts glued from words of the grammar: whatever parses is checked, and
  // checking ends in a typed tree or the engine error, never anything else.
  const std::vector<std::string> words = {"Active",
                                          "Qty",
                                          "Small",
                                          "Price",
                                          "Amount",
                                          "Rate",
                                          "Name",
                                          "Notes",
                                          "Raw",
                                          "Day",
                                          "NULL",
                                          "TRUE",
                                          "1",
                                          "2.5",
                                          "'2024-01-01'",
                                          "'x'",
                                          "'10:00'",
                                          "+",
                                          "-",
                                          "*",
                                          "/",
                                          "=",
                                          "<",
                                          ">=",
                                          "<>",
                                          "AND",
                                          "OR",
                                          "NOT",
                                          "(",
                                          ")",
                                          ",",
                                          "||",
                                          "MOD",
                                          "LIKE",
                                          "IN",
                                          "BETWEEN",
                                          "IS",
                                          "COALESCE(",
                                          "IF(",
                                          "CAST(",
                                          "AS",
                                          "VARCHAR(5)",
                                          "DECIMAL(10,2)",
                                          "DATE",
                                          "EXTRACT(",
                                          "YEAR",
                                          "FROM",
                                          "UPPER(",
                                          "SUBSTRING(",
                                          "FOR",
                                          "REPEAT(",
                                          "NULLIF(",
                                          "CASE",
                                          "WHEN",
                                          "THEN",
                                          "ELSE",
                                          "END",
                                          "SUM(",
                                          "AVG(",
                                          "ROUND(",
                                          "TRIM(",
                                          "BOTH",
                                          "LEFT(",
                                          "THEN"};
  // The fixed seed, with plain remainders instead of a library distribution, gives the same texts
  // on every run and platform, so a failure can be repeated. Adding or reordering words changes
  // the texts.
  std::mt19937 random(20241212);
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // One to nine words: the remainder is 0 to 8.
    const int count = 1 + static_cast<int>(random() % 9);
    // The blank after each word keeps neighbours apart, so "Qty" followed by "1" stays two tokens
    // and does not become a new name.
    for (int w = 0; w < count; ++w) text += words[random() % words.size()] + " ";
    for (const bool filter : {true, false}) {
      TExpressionParser parser;
      TExpressionVerifier verifier;
      verifier.SetFieldCallback(nullptr, &LookUp);
      // Declared outside the try block because the check below still needs the tree after parsing.
      TExpTreePtr tree;
      try {
        tree = parser.ParseCompleteExpression(
            text, filter ? TParseOptions{pmAllowExtPredicates}
                         : TParseOptions{pmAllowAggregates, pmAllowExtPredicates});
      } catch (const EKORVALEngineError&) {
        // Moves on to the other mode, not to the next text: an aggregate such as SUM( Qty ) is
        // refused as a filter but can still parse as SQL.
        continue;
      }
      // Counted before the check, so trees that the checker rejects are included.
      ++parsed;
      try {
        // Either outcome is accepted. Only an exception of another type, or a crash, fails the
        // test.
        verifier.VerifyExpression(tree.get(), filter, filter);
      } catch (const EKORVALEngineError&) {}
    }
  }
  // Keeps the test from passing without exercising the checker: of the 6000 attempts (3000 texts
  // in two modes), more than 100 must have reached it.
  EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace korval
