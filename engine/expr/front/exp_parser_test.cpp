/*
 * Checks the expression parser by parsing short texts and comparing the trees, or the errors
 * raised, with expected values. Most tests walk a table: a row's text goes into one parser, the
 * first token is read, the parse runs, and Dump turns the tree into a compact string that is
 * compared with the row. Error rows compare code, message, line and column instead, and since the
 * same parser goes on to the next row, they also show that a refused text leaves nothing behind
 * that upsets the next one. The later tests connect what the parser leans on outside itself,
 * namely custom functions reached through the engine's hooks and a statement double that records
 * parameters and reads sub-selects. That double and its parser point at each other, so the order
 * in which they are built matters.
 */
#include "engine/expr/front/exp_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expr/tree/exp_tree_text.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/data_types.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

// Indexed directly by the operator's numeric value, so the entries must stand in exactly the order
// of the TExpOperator values. Two swapped names would still compile and would make Dump print the
// wrong operator for correct trees.
const char* const OPERATOR_NAMES[] = {"NOTDEFINED",
                                      "ISBLANK",
                                      "NOTBLANK",
                                      "EQ",
                                      "NE",
                                      "GT",
                                      "LT",
                                      "GE",
                                      "LE",
                                      "NOT",
                                      "AND",
                                      "OR",
                                      "TUPLE",
                                      "FIELD",
                                      "CONST",
                                      "MINUS",
                                      "PLUS",
                                      "ADD",
                                      "SUB",
                                      "MUL",
                                      "DIV",
                                      "SUM",
                                      "RUNSUM",
                                      "COUNT",
                                      "MIN",
                                      "MAX",
                                      "AVG",
                                      "STDDEV",
                                      "LIKE",
                                      "IN",
                                      "SUBIN",
                                      "UPPER",
                                      "LOWER",
                                      "BETWEEN",
                                      "NOTBETWEEN",
                                      "NOTLIKE",
                                      "NOTIN",
                                      "NOTSUBIN",
                                      "SUBSTRING",
                                      "REPLACE",
                                      "POS",
                                      "OCCURS",
                                      "TRIMLEADING",
                                      "TRIMTRAILING",
                                      "TRIMBOTH",
                                      "LENGTH",
                                      "LEFT",
                                      "RIGHT",
                                      "REPEAT",
                                      "CONCAT",
                                      "CAST",
                                      "EXTRACTYEAR",
                                      "EXTRACTMONTH",
                                      "EXTRACTWEEK",
                                      "EXTRACTDAY",
                                      "EXTRACTDAYOFWEEK",
                                      "EXTRACTDAYOFYEAR",
                                      "EXTRACTHOUR",
                                      "EXTRACTMINUTE",
                                      "EXTRACTSECOND",
                                      "EXTRACTMSECOND",
                                      "MSECSYEARS",
                                      "MSECSDAYS",
                                      "MSECSHOURS",
                                      "MSECSMINS",
                                      "MSECSSECS",
                                      "MSECSMSECS",
                                      "IF",
                                      "COALESCE",
                                      "IFNULL",
                                      "ABS",
                                      "ROUND",
                                      "MOD",
                                      "ACOS",
                                      "ASIN",
                                      "ATAN",
                                      "ATAN2",
                                      "CEILING",
                                      "COS",
                                      "COT",
                                      "DEGREES",
                                      "EXP",
                                      "FLOOR",
                                      "LOG",
                                      "LOG10",
                                      "PI",
                                      "POWER",
                                      "RADIANS",
                                      "RAND",
                                      "SIGN",
                                      "SIN",
                                      "SQRT",
                                      "TAN",
                                      "TRUNCATE",
                                      "TEXTSEARCH",
                                      "TEXTOCCURS",
                                      "LASTAUTOINC",
                                      "IDENTCURRENT",
                                      "CUSTOMFUNC",
                                      "CURDATE",
                                      "CURTIME",
                                      "CURTIMESTAMP",
                                      "CURGUID",
                                      "SUBEXISTS",
                                      "NOTSUBEXISTS",
                                      "NULLIF",
                                      "CASE",
                                      "CASEOPTION",
                                      "CASERESULT",
                                      "LIST"};
// Stops the build when an operator is added or removed without its name, which would otherwise let
// Dump read past the end of the table or print shifted names. It compares counts and cannot notice
// a wrong order.
static_assert(std::size(OPERATOR_NAMES) == EXP_OPERATOR_COUNT);

// A compact text of a tree: columns as [alias.]name, constants as their
// values (strings quoted, largeints with L, floats with d), other nodes as
// (OPERATOR operands...) with "_" for an empty argument slot.
std::string Dump(const TExpToken* t) {
  // Argument lists may hold null slots, and printing them keeps the later arguments visibly in
  // their own positions.
  if (t == nullptr) return "_";
  switch (t->TokenType()) {
    case etFIELD:
      // The alias is the qualifier as the parser settled it, not as it was typed:
      // [c:\data\cust.dat].name comes out as cust.name, with directory and data extension gone.
      return t->SourceAlias().empty() ? t->FieldName() : t->SourceAlias() + "." + t->FieldName();
    case etCONST: {
      // Asked before the value bytes are read. NULL itself has data type 0, and the empty string
      // '' is a string constant that is also null, so both print as NULL here;
      // ConstantsCarryTheirTypesAndSizes tells them apart by type and size.
      if (t->IsNull()) return "NULL";
      const uint8_t* v = t->Value();
      switch (t->DataType()) {
        case 1:
          // Reads up to the first zero byte, so the constant #0 prints as an empty pair of quotes.
          // Its real content has to be checked on the bytes, as ConstantsCarryTheirTypesAndSizes
          // does.
          return "'" + std::string(reinterpret_cast<const char*>(v)) + "'";
        case 4: {
          uint16_t b;
          // Values are held as raw bytes, and copying them out avoids any demand on alignment. A
          // boolean takes two bytes, an integer four, a largeint and a float eight, so each copy
          // must match the size of its type.
          std::memcpy(&b, v, 2);
          return b ? "TRUE" : "FALSE";
        }
        case 6: {
          int32_t i;
          std::memcpy(&i, v, 4);
          return std::to_string(i);
        }
        case 18: {
          int64_t i;
          std::memcpy(&i, v, 8);
          return std::to_string(i) + "L";
        }
        case 7: {
          double d;
          std::memcpy(&d, v, 8);
          char buf[40];
          // Seventeen significant digits identify any double, so two different values cannot print
          // alike. 12345678901234567890 prints as 1.2345678901234567e+19d, and the longest such
          // text stays well under 40 characters.
          std::snprintf(buf, sizeof buf, "%.17gd", d);
          return buf;
        }
        default:
          // A constant of a type not handled above gives a text that matches no expected tree, so
          // the test fails with a readable difference.
          return "?const";
      }
    }
    default: {
      std::string s = "(";
      s += OPERATOR_NAMES[t->TokenOperator()];
      // Unary and binary nodes keep their operands in the left and right links, the other nodes in
      // the argument list. BETWEEN, LIKE and IN belong to the second kind: for x BETWEEN 1 AND 2
      // the list holds x, 1 and 2 in slots 0 to 2.
      if (t->TokenType() == etUNARY || t->TokenType() == etBINARY) {
        s += " " + Dump(t->LeftExpToken());
        if (t->TokenType() == etBINARY) s += " " + Dump(t->RightExpToken());
      } else {
        for (const TExpToken* a : t->ArgumentExpTokens()) s += " " + Dump(a);
      }
      return s + ")";
    }
  }
}

// Filters get the extended predicates and nothing more, so with these options SUM(x), t.col, a
// lone *, a parameter and a sub-select are refused; the error table relies on that.
const TParseOptions FILTER_OPTIONS{pmAllowExtPredicates};
// Adds to the filter's predicates what an SQL condition may hold. Tests that need a sub-select or
// a parameter to be accepted must pass this set, since the parser decides by the options and not
// by its owner.
const TParseOptions SQL_OPTIONS{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

// Holds copies of what the exception carried, so a test can compare them after the exception is
// gone. Code stays 0 when nothing was raised, which no expected code in these tests equals.
struct TParseError {
  uint16_t Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
};

// The framework builds a new fixture for each test, so settings such as another error code do not
// leak between tests. Within one test the parser is reused for all rows.
class ExpParserTest : public ::testing::Test {
protected:
  // The parser reports errors under the code and context its owner gave it, and the context
  // becomes the end of the message. That is why the expected messages below finish with "in filter
  // expression".
  ExpParserTest() {
    FParser.SetErrorCode(KORVAL_INVALIDFILTER);
    FParser.SetErrorContext("filter expression");
  }

  // The parse routines start at the current token, so the first one must be read before
  // ParseExpression1 is called. The end of the text is not required here; a caller that expects
  // the whole text to be used must check Token() afterwards.
  TExpTreePtr Parse(std::string_view text, TParseOptions options) {
    FParser.SetExpression(text, 1, 1);
    FParser.NextToken();
    return FParser.ParseExpression1(options);
  }

  // Parses and returns the error raised; fails the test when none is.
  TParseError ParseError(std::string_view text, TParseOptions options, int32_t line = 1,
                         int32_t column = 1) {
    try {
      FParser.SetExpression(text, line, column);
      FParser.NextToken();
      TExpTreePtr tree = FParser.ParseExpression1(options);
      // Records a failure without leaving the function, and prints the tree so that one can see
      // how the wrongly accepted text was understood.
      ADD_FAILURE() << "no error for " << text << ", got " << Dump(tree.get());
    } catch (const EKORVALEngineError& e) {
      return {e.ErrorCode(), e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn()};
    }
    // Reached after the missing error was recorded. The empty result then fails the caller's
    // comparisons as well, but the remaining rows still run.
    return {};
  }

  TExpressionParser FParser;
};

// Each row gives a text, the options and the tree expected from Dump. In "a OR b AND NOT c = 1 + 2
// * 3" the loosest operator ends up outermost: MUL is built first, then ADD, EQ, NOT, AND and
// finally OR. Operators of one level group to the left, so 1 - 2 - 3 is (SUB (SUB 1 2) 3). "5--3"
// yields just 5, because two adjacent minus signs begin a comment, while "5- -3" is a subtraction
// of a signed value.
TEST_F(ExpParserTest, EveryGrammarBranchBuildsItsTree) {
  const struct {
    const char* text;
    // Some rows use weaker or stronger options on purpose. The row IF(a LIKE 'x' THEN 1 ELSE 2)
    // passes no options at all and is still accepted, although a bare LIKE is refused with the
    // same empty set: the condition of IF allows the predicates by itself.
    TParseOptions options;
    // Some expectations follow from value ranges: 2147483647 is an integer, 2147483648 a largeint
    // (L), and 12345678901234567890, beyond 64 bits, a float (d). Leading zeros do not count. A
    // CASE holds a list of conditions and a list of results with one entry more for ELSE, which is
    // NULL when left out; CASE x WHEN 1 becomes the condition (EQ x 1).
    const char* tree;
  } cases[] = {
      // Levels and associativity.
      {"a OR b AND NOT c = 1 + 2 * 3", FILTER_OPTIONS,
       "(OR a (AND b (NOT (EQ c (ADD 1 (MUL 2 3))))))"},
      {"a OR b OR c", FILTER_OPTIONS, "(OR (OR a b) c)"},
      {"(a OR b) AND c", FILTER_OPTIONS, "(AND (OR a b) c)"},
      {"1 - 2 - 3", FILTER_OPTIONS, "(SUB (SUB 1 2) 3)"},
      {"8 / 4 / 2 MOD 3", FILTER_OPTIONS, "(MOD (DIV (DIV 8 4) 2) 3)"},
      {"'a' || 'b' + c", FILTER_OPTIONS, "(ADD (ADD 'a' 'b') c)"},
      {"-a * +2", FILTER_OPTIONS, "(MUL (MINUS a) (PLUS 2))"},
      {"5--3", FILTER_OPTIONS, "5"},
      {"5- -3", FILTER_OPTIONS, "(SUB 5 (MINUS 3))"},
      {"a = /* note */ b -- rest of the line", FILTER_OPTIONS, "(EQ a b)"},
      // Comparisons.
      {"a = b", FILTER_OPTIONS, "(EQ a b)"},
      {"a <> b", FILTER_OPTIONS, "(NE a b)"},
      {"a < > b", FILTER_OPTIONS, "(NE a b)"},
      {"a >< b", FILTER_OPTIONS, "(NE a b)"},
      {"a <= b", FILTER_OPTIONS, "(LE a b)"},
      {"a >= b", FILTER_OPTIONS, "(GE a b)"},
      {"a < b", FILTER_OPTIONS, "(LT a b)"},
      {"a > b", FILTER_OPTIONS, "(GT a b)"},
      // Predicates.
      {"x BETWEEN 1 AND 2 + 3", FILTER_OPTIONS, "(BETWEEN x 1 (ADD 2 3))"},
      {"x NOT BETWEEN 1 AND 2", FILTER_OPTIONS, "(NOTBETWEEN x 1 2)"},
      {"x LIKE 'a%'", FILTER_OPTIONS, "(LIKE x 'a%')"},
      {"x LIKE 'a!%' ESCAPE '!'", FILTER_OPTIONS, "(LIKE x 'a!%' '!')"},
      {"x NOT LIKE 'a'", FILTER_OPTIONS, "(NOTLIKE x 'a')"},
      {"x IN (1, 2, 3)", FILTER_OPTIONS, "(IN x 1 2 3)"},
      {"x NOT IN ('a')", FILTER_OPTIONS, "(NOTIN x 'a')"},
      {"x IS NULL", FILTER_OPTIONS, "(EQ x NULL)"},
      {"x IS NOT NULL", FILTER_OPTIONS, "(NE x NULL)"},
      {"NOT x IS NULL", FILTER_OPTIONS, "(NOT (EQ x NULL))"},
      // Constants.
      {"'It''s'", FILTER_OPTIONS, "'It's'"},
      {"#65", FILTER_OPTIONS, "'A'"},
      {"999999999", FILTER_OPTIONS, "999999999"},
      {"000000012", FILTER_OPTIONS, "12"},
      {"1000000000", FILTER_OPTIONS, "1000000000"},
      {"0000000000000012", FILTER_OPTIONS, "12"},
      {"2147483647", FILTER_OPTIONS, "2147483647"},
      {"2147483648", FILTER_OPTIONS, "2147483648L"},
      {"9223372036854775807", FILTER_OPTIONS, "9223372036854775807L"},
      {"12345678901234567890", FILTER_OPTIONS, "1.2345678901234567e+19d"},
      {"1.5", FILTER_OPTIONS, "1.5d"},
      {".25", FILTER_OPTIONS, "0.25d"},
      {"1e+5", FILTER_OPTIONS, "100000d"},
      {"TRUE OR false", FILTER_OPTIONS, "(OR TRUE FALSE)"},
      {"NULL", FILTER_OPTIONS, "NULL"},
      // Names.
      {"[AND]", FILTER_OPTIONS, "AND"},
      {"\"AND\"", FILTER_OPTIONS, "AND"},
      {"[Order Total] + 1", FILTER_OPTIONS, "(ADD Order Total 1)"},
      {"[  padded ]", FILTER_OPTIONS, "padded"},
      {"\"a\"\"b\"", FILTER_OPTIONS, "a\"b"},
      {"Year", FILTER_OPTIONS, "Year"},
      {"t.col", SQL_OPTIONS, "t.col"},
      {"t.[Order Total]", SQL_OPTIONS, "t.Order Total"},
      {"t.*", SQL_OPTIONS, "t.*"},
      {"[c:\\data\\cust.dat].name", SQL_OPTIONS, "cust.name"},
      {"*", SQL_OPTIONS, "*"},
      // Functions.
      {"Sum(x)", SQL_OPTIONS, "(SUM x)"},
      {"COUNT(*)", SQL_OPTIONS, "(COUNT *)"},
      {"LIST(a, ';') + RUNSUM(b)", SQL_OPTIONS, "(ADD (LIST a ';') (RUNSUM b))"},
      {"MIN(a) - MAX(a) + AVG(a) * STDDEV(a)", SQL_OPTIONS,
       "(ADD (SUB (MIN a) (MAX a)) (MUL (AVG a) (STDDEV a)))"},
      {"UPPER(a || b)", FILTER_OPTIONS, "(UPPER (ADD a b))"},
      {"ucase(LOWER(LCASE(a)))", FILTER_OPTIONS, "(UPPER (LOWER (LOWER a)))"},
      {"LEFT(a FOR 2) + RIGHT(a, 2) + REPEAT(a FOR 3)", FILTER_OPTIONS,
       "(ADD (ADD (LEFT a 2) (RIGHT a 2)) (REPEAT a 3))"},
      {"CONCAT(a WITH b)", FILTER_OPTIONS, "(CONCAT a b)"},
      {"LENGTH(a)", FILTER_OPTIONS, "(LENGTH a)"},
      {"SUBSTRING(a FROM 2 FOR 3)", FILTER_OPTIONS, "(SUBSTRING a 2 3)"},
      {"SUBSTRING(a, 2)", FILTER_OPTIONS, "(SUBSTRING a 2)"},
      {"REPLACE('a' WITH 'b' IN c)", FILTER_OPTIONS, "(REPLACE 'a' 'b' c)"},
      {"POS('a' IN b) + POSITION('a', b) + OCCURS('a' IN b)", FILTER_OPTIONS,
       "(ADD (ADD (POS 'a' b) (POS 'a' b)) (OCCURS 'a' b))"},
      {"CAST(a + 1 AS VARCHAR(10))", FILTER_OPTIONS, "(CAST (ADD a 1) 10)"},
      {"CAST(a, DECIMAL(10, 2))", FILTER_OPTIONS, "(CAST a 10 2)"},
      {"TRIM(LEADING 'x' FROM a)", FILTER_OPTIONS, "(TRIMLEADING 'x' a)"},
      {"TRIM(TRAILING 'x', a)", FILTER_OPTIONS, "(TRIMTRAILING 'x' a)"},
      {"TRIM(BOTH 'x' FROM a)", FILTER_OPTIONS, "(TRIMBOTH 'x' a)"},
      {"ALLTRIM(a) || LTRIM(a) || RTRIM(a)", FILTER_OPTIONS,
       "(ADD (ADD (TRIMBOTH ' ' a) (TRIMLEADING ' ' a)) (TRIMTRAILING ' ' a))"},
      {"EXTRACT(YEAR FROM d)", FILTER_OPTIONS, "(EXTRACTYEAR d)"},
      {"EXTRACT(DayOfWeek, d)", FILTER_OPTIONS, "(EXTRACTDAYOFWEEK d)"},
      {"EXTRACT(MSECOND FROM d)", FILTER_OPTIONS, "(EXTRACTMSECOND d)"},
      {"YEARSFROMMSECS(x) + DAYSFROMMSECS(x) + HOURSFROMMSECS(x)", FILTER_OPTIONS,
       "(ADD (ADD (MSECSYEARS x) (MSECSDAYS x)) (MSECSHOURS x))"},
      {"MINSFROMMSECS(x) + SECSFROMMSECS(x) + MSECSFROMMSECS(x)", FILTER_OPTIONS,
       "(ADD (ADD (MSECSMINS x) (MSECSSECS x)) (MSECSMSECS x))"},
      {"ABS(x) + ROUND(x TO 2) + ROUND(x) + TRUNC(x, 1) + TRUNCATE(x)", FILTER_OPTIONS,
       "(ADD (ADD (ADD (ADD (ABS x) (ROUND x 2)) (ROUND x)) (TRUNCATE x 1)) (TRUNCATE x))"},
      {"MOD(a, b) + ATAN2(a, b)", FILTER_OPTIONS, "(ADD (MOD a b) (ATAN2 a b))"},
      {"ACOS(x) + ASIN(x) + ATAN(x) + COS(x) + COT(x)", FILTER_OPTIONS,
       "(ADD (ADD (ADD (ADD (ACOS x) (ASIN x)) (ATAN x)) (COS x)) (COT x))"},
      {"CEIL(x) + CEILING(x) + FLOOR(x) + SIGN(x)", FILTER_OPTIONS,
       "(ADD (ADD (ADD (CEILING x) (CEILING x)) (FLOOR x)) (SIGN x))"},
      {"DEGREES(x) + RADIANS(x) + EXP(x) + LOG(x) + LOG10(x)", FILTER_OPTIONS,
       "(ADD (ADD (ADD (ADD (DEGREES x) (RADIANS x)) (EXP x)) (LOG x)) (LOG10 x))"},
      {"SIN(x) + SQRT(x) + TAN(x) + POWER(2 TO 3)", FILTER_OPTIONS,
       "(ADD (ADD (ADD (SIN x) (SQRT x)) (TAN x)) (POWER 2 3))"},
      {"PI + PI() + RAND + RAND() + RAND(5) + RAND(RANGE 5)", FILTER_OPTIONS,
       "(ADD (ADD (ADD (ADD (ADD (PI) (PI)) (RAND)) (RAND)) (RAND 5)) (RAND 5))"},
      {"IF(a LIKE 'x' THEN 1 ELSE 2)", TParseOptions{}, "(IF (LIKE a 'x') 1 2)"},
      {"IF(a, 1, 2)", FILTER_OPTIONS, "(IF a 1 2)"},
      {"IFNULL(a THEN 1 ELSE 2)", FILTER_OPTIONS, "(IFNULL a 1 2)"},
      {"NULLIF(a, 0)", FILTER_OPTIONS, "(NULLIF a 0)"},
      {"COALESCE(a, b, 0)", FILTER_OPTIONS, "(COALESCE a b 0)"},
      {"CASE WHEN a THEN 1 END", FILTER_OPTIONS, "(CASE (CASEOPTION a) (CASERESULT 1 NULL))"},
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", FILTER_OPTIONS,
       "(CASE (CASEOPTION (EQ x 1) (EQ x 2)) (CASERESULT 'a' 'b' 'c'))"},
      {"TEXTSEARCH('w' IN memo) OR TEXTOCCURS('w', memo) > 1", FILTER_OPTIONS,
       "(OR (TEXTSEARCH 'w' memo) (GT (TEXTOCCURS 'w' memo) 1))"},
      {"LASTAUTOINC(t) + IDENT_CURRENT('t')", FILTER_OPTIONS,
       "(ADD (LASTAUTOINC t) (IDENTCURRENT 't'))"},
      {"CURRENT_DATE < CURRENT_TIMESTAMP()", FILTER_OPTIONS, "(LT (CURDATE) (CURTIMESTAMP))"},
      {"CURRENT_TIME() = CURRENT_GUID", FILTER_OPTIONS, "(EQ (CURTIME) (CURGUID))"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the text is attached to any failure inside the
    // loop to tell which row it was.
    SCOPED_TRACE(c.text);
    TExpTreePtr tree = Parse(c.text, c.options);
    EXPECT_EQ(Dump(tree.get()), c.tree);
    // Comparing the tree is not enough, since a parse that stopped early can still return a
    // plausible tree: "a = b = c" gives (EQ a b) with two tokens unread.
    EXPECT_EQ(FParser.Token(), tkEndOfText);
  }
}

// Comparisons do not chain: the comparison level takes one operator and leaves the second =
// current for its caller. The same holds for a word that is no operator, which a statement parser
// needs in order to find its next clause after an expression.
TEST_F(ExpParserTest, ParsingStopsAtTheFirstTokenThatDoesNotBelong) {
  TExpTreePtr tree = Parse("a = b = c", FILTER_OPTIONS);
  EXPECT_EQ(Dump(tree.get()), "(EQ a b)");
  EXPECT_TRUE(FParser.CheckToken('='));

  tree = Parse("a = 1 stray", FILTER_OPTIONS);
  EXPECT_EQ(Dump(tree.get()), "(EQ a 1)");
  // The text has the word in lower case and the test asks for it in upper case: words are matched
  // without regard to case, with the argument given in capitals.
  EXPECT_TRUE(FParser.CheckTokenSymbol("STRAY"));
}

TEST_F(ExpParserTest, CompleteExpressionRefusesLeftoverTokens) {
  TExpTreePtr tree = FParser.ParseCompleteExpression("a = 1", FILTER_OPTIONS);
  EXPECT_EQ(Dump(tree.get()), "(EQ a 1)");
  const struct {
    const char* text;
    const char* message;
    int32_t line, column;
  } cases[] = {
      {"a = 1 stray", "Invalid expression stray found  in filter expression", 1, 7},
      {"a = b = c", "Invalid expression = found  in filter expression", 1, 7},
      {"a = 1\r\n)", "Invalid expression ) found  in filter expression", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      FParser.ParseCompleteExpression(c.text, FILTER_OPTIONS);
      ADD_FAILURE() << "accepted";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorMessage(), c.message);
      EXPECT_EQ(e.ErrorLine(), c.line);
      EXPECT_EQ(e.ErrorColumn(), c.column);
    }
  }
}

// A string's size counts its terminator, so 'abc' has 4 bytes and '' has 1. An empty string counts
// as null but keeps its type, whereas NULL has neither type nor size. The character constant #0 is
// a string of one zero character, size 2 and not null, so null cannot be derived from the first
// byte.
TEST_F(ExpParserTest, ConstantsCarryTheirTypesAndSizes) {
  const struct {
    const char* text;
    uint8_t dataType;
    int32_t dataSize;
    bool isNull;
  } cases[] = {
      {"'abc'", 1, 4, false}, {"''", 1, 1, true},    {"#0", 1, 2, false},
      {"#255", 1, 2, false},  {"1", 6, 4, false},    {"2147483648", 18, 8, false},
      {"1.5", 7, 8, false},   {"TRUE", 4, 2, false}, {"NULL", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TExpTreePtr t = Parse(c.text, FILTER_OPTIONS);
    EXPECT_EQ(t->TokenType(), etCONST);
    EXPECT_EQ(t->TokenOperator(), eoNOTDEFINED);
    EXPECT_EQ(t->DataType(), c.dataType);
    EXPECT_EQ(t->DataSize(), c.dataSize);
    EXPECT_EQ(t->IsNull(), c.isNull);
    // The literal is the source text as written, with quotes or the # sign, while the value holds
    // the converted content.
    EXPECT_EQ(t->TokenLiteral(), c.text);
  }
  // #0 holds one zero character before the terminator.
  TExpTreePtr zero = Parse("#0", FILTER_OPTIONS);
  EXPECT_EQ(zero->Value()[0], 0);
  EXPECT_EQ(zero->Value()[1], 0);
}

TEST_F(ExpParserTest, LongStringsGrowTheValueBuffer) {
  // With the terminator, 511 characters need 512 bytes and 512 need 513, and likewise around 1024,
  // so the lengths fall on both sides of those sizes. The last length is far beyond them.
  for (size_t n : {511u, 512u, 1023u, 1024u, 5000u}) {
    const std::string body(n, 'x');
    TExpTreePtr t = Parse("'" + body + "'", FILTER_OPTIONS);
    // The size and the buffer are asserted, not merely expected, because the next comparison reads
    // the value up to its terminator and would run outside a buffer that is too small.
    ASSERT_EQ(t->DataSize(), static_cast<int32_t>(n + 1));
    ASSERT_GE(t->ValueBufferSize(), t->DataSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->Value())), body);
  }
  // A long bracketed name and a long identifier.
  const std::string name(3000, 'n');
  EXPECT_EQ(Parse("[" + name + "]", FILTER_OPTIONS)->FieldName(), name);
  EXPECT_EQ(Parse(name, FILTER_OPTIONS)->FieldName(), name);
}

TEST_F(ExpParserTest, NodesTakeLiteralAndPositionOfTheirIntroducingToken) {
  const struct {
    const char* text;
    const char* literal;
    int32_t line, column;
  } cases[] = {
      {"a < > b", "< >", 1, 3},
      {"a\r\n  >=b", ">=", 2, 3},
      {"x NOT  IN (1)", "NOT  IN", 1, 3},
      {"x IS NOT NULL", "IS NOT NULL", 1, 3},
      {"x IS NULL", "IS NULL", 1, 3},
      {"x BETWEEN 1 AND 2", "BETWEEN", 1, 3},
      {"t.col", "t.col", 1, 1},
      {"  [t] . \"c\"", "[t] . \"c\"", 1, 3},
      {"- 3", "-3", 1, 1},
      {"'a'\n||'b'", "||", 2, 1},
      {"\n\n Sum(x)", "Sum", 3, 2},
      {"a\rOR b", "OR", 2, 1},
      {"a\n\rAND b", "AND", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TExpTreePtr t = Parse(c.text, SQL_OPTIONS);
    EXPECT_EQ(t->TokenLiteral(), c.literal);
    EXPECT_EQ(t->TextPos().Line, c.line);
    EXPECT_EQ(t->TextPos().Column, c.column);
  }
}

// The parser gives only what is known without looking into the operands; the type checker does the
// rest. CURRENT_DATE has type and size at once, UPPER is known to be a string but has size 0
// because its length depends on the argument, and ABS and SUM stay at type 0 because even their
// type does.
TEST_F(ExpParserTest, ProvisionalTypes) {
  const struct {
    const char* text;
    uint8_t dataType;
    int32_t dataSize;
  } cases[] = {
      {"a = 1", 4, 0},
      {"NOT a", 4, 0},
      {"a LIKE 'x'", 4, 0},
      {"1 + a", 6, 0},
      {"1.5 * 2", 7, 0},
      {"-2.5", 7, 0},
      {"LENGTH(a)", 6, 4},
      {"CEILING(x)", 18, 8},
      {"PI", 7, 8},
      {"CURRENT_DATE", 2, 4},
      {"CURRENT_TIMESTAMP", 11, 8},
      {"CURRENT_GUID", 1, 39},
      {"UPPER(a)", 1, 0},
      {"TEXTSEARCH('a' IN b)", 4, 0},
      {"TEXTOCCURS('a' IN b)", 12, 0},
      {"ABS(a)", 0, 0},
      {"SUM(a)", 0, 0},
      {"EXTRACT(DAY FROM a)", 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TExpTreePtr t = Parse(c.text, SQL_OPTIONS);
    EXPECT_EQ(t->DataType(), c.dataType);
    EXPECT_EQ(t->DataSize(), c.dataSize);
  }
}

// Each row reads one type name into a fresh token. The subtype is set to 7 beforehand, so 7 in a
// row means that the parser left it alone, while INT IDENTITY, MONEY or GUID overwrite it. Aliases
// such as INT, BOOL and MEMO must give the same result as the names they stand for.
TEST_F(ExpParserTest, ColumnTypes) {
  const struct {
    const char* text;
    uint8_t dataType, subType;
    const char* sizes;  // arguments 1 and 2 after the empty slot 0
  } cases[] = {
      {"SMALLINT", 5, 7, ""},
      {"WORD", 12, 7, ""},
      {"INTEGER", 6, 7, ""},
      {"int IDENTITY", 6, 29, ""},
      {"LARGEINT", 18, 7, ""},
      {"AUTOINC", 6, 29, ""},
      {"DECIMAL", 8, 7, ""},
      {"NUMERIC(10, 2)", 8, 7, " 10 2"},
      {"FLOAT(8,3)", 7, 7, " 8 3"},
      {"MONEY", 7, 21, ""},
      {"CHARACTER(5)", 1, 31, " 5"},
      {"CHAR(5)", 1, 31, " 5"},
      {"VARCHAR(40)", 1, 0, " 40"},
      {"WIDECHAR(3)", 1, 32, " 3"},
      {"GUID", 1, 50, ""},
      {"BYTES(4)", 9, 7, " 4"},
      {"BINARY(4)", 9, 7, " 4"},
      {"VARBYTES(4)", 15, 7, " 4"},
      {"VARBINARY(4)", 15, 7, " 4"},
      {"DATE", 2, 7, ""},
      {"TIME", 10, 7, ""},
      {"TIMESTAMP", 11, 7, ""},
      {"BOOLEAN", 4, 7, ""},
      {"BOOL", 4, 7, ""},
      {"BIT", 4, 7, ""},
      {"BLOB", 3, 0, ""},
      {"LONGVARBINARY", 3, 0, ""},
      {"LONGVARCHAR", 3, 22, ""},
      {"MEMO", 3, 22, ""},
      {"GRAPHIC", 3, 26, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TExpToken field;
    field.SetSubType(7);  // "unchanged" keeps this
    FParser.SetExpression(c.text);
    FParser.NextToken();
    ASSERT_TRUE(FParser.ParseDataTypeExpression(field, SQL_OPTIONS, false));
    EXPECT_EQ(FParser.Token(), tkEndOfText);
    EXPECT_EQ(field.DataType(), c.dataType);
    EXPECT_EQ(field.SubType(), c.subType);
    std::string sizes;
    // Starts at 1 because slot 0 belongs to the value being converted when the type stands in a
    // CAST; for a bare column type it is empty. NUMERIC(10, 2) therefore gives " 10 2", and a type
    // without sizes gives an empty text.
    for (int32_t i = 1; i < field.ArgumentCount(); ++i)
      sizes += " " + Dump(field.GetArgumentExpToken(i));
    EXPECT_EQ(sizes, c.sizes);
    // The token is a local object and not held by a TExpTreePtr, so the size expressions the
    // parser hung on it are freed here by hand.
    for (TExpToken*& a : field.ArgumentExpTokens()) FreeExpressionTree(a);
  }

  // Nothing read and nothing consumed for another word when told to ignore it.
  TExpToken field;
  FParser.SetExpression("TEXT(5)");
  FParser.NextToken();
  // With ignoreMissing set, an unknown type word is a plain false. The word must remain current
  // and the token untouched, so that the caller can try another meaning for it.
  EXPECT_FALSE(FParser.ParseDataTypeExpression(field, SQL_OPTIONS, true));
  EXPECT_TRUE(FParser.CheckTokenSymbol("TEXT"));
  EXPECT_EQ(field.DataType(), 0);
}

// In code page 932 the second byte of a character can equal an ASCII bracket or backslash. A
// scanner working byte by byte would take the 5D inside the first character of [余剰金] for the
// closing bracket and cut the name after one byte. Names are tried bare, bracketed and quoted, and
// the string on the right has the same kind of trail bytes.
TEST_F(ExpParserTest, JapaneseNamesWithAsciiLookingTrailBytes) {
  // 余 = 97 5D (]), 表 = 95 5C (\), ー = 81 5B ([), ソ = 83 5C (\).
  const struct {
    const char* utf8;
    const char* fieldUtf8;
  } cases[] = {
      {"[余剰金]", "余剰金"},     {"余剰金", "余剰金"},     {"表示", "表示"}, {"ソース", "ソース"},
      {"[データー]", "データー"}, {"データー", "データー"}, {"\"表\"", "表"}, {"[余]", "余"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const AnsiString text = rtl::Utf8ToCp932(std::string(c.utf8) + " = '表ー'");
    TExpTreePtr t = Parse(text, FILTER_OPTIONS);
    // A name that ended too early would leave bytes unread. Stopping here, and again if the root
    // is not a comparison, keeps the lines below from following operands that are not there.
    ASSERT_EQ(FParser.Token(), tkEndOfText);
    ASSERT_EQ(t->TokenOperator(), eoEQ);
    EXPECT_EQ(t->LeftExpToken()->FieldName(), rtl::Utf8ToCp932(c.fieldUtf8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->RightExpToken()->Value())),
              rtl::Utf8ToCp932("表ー"));
  }
}

TEST_F(ExpParserTest, EveryErrorHasItsMessageAndPosition) {
  const TParseOptions none{};
  // Allows a qualifier but not the star, which separates the two checks: "t.(" fails for want of
  // an identifier, "t.*" because all fields are not permitted.
  const TParseOptions qualifier{pmAllowTableQualifier};
  const struct {
    const char* text;
    // The star rows use the full SQL set and are still refused. COUNT(*) alone is accepted, but in
    // "1 + COUNT(*)" it fails at column 11: the permission for * does not reach operands after an
    // operator, nor the inside of plain parentheses.
    TParseOptions options;
    const char* message;  // without the " in filter expression" ending
    int32_t line, column;
  } cases[] = {
      // Missing and unexpected tokens.
      {"a = ", FILTER_OPTIONS, "Missing expression", 1, 5},
      {"", FILTER_OPTIONS, "Missing expression", 1, 1},
      {"(a = 1", FILTER_OPTIONS, "Missing )", 1, 7},
      {"(a = 1\r\n", FILTER_OPTIONS, "Missing )", 2, 1},
      {"UPPER(a = b)", FILTER_OPTIONS, "Expected ) but instead found =", 1, 9},
      {"Left = 1", FILTER_OPTIONS, "Expected ( but instead found =", 1, 6},
      {"SUM x", SQL_OPTIONS, "Expected ( but instead found x", 1, 5},
      {"- -3", FILTER_OPTIONS, "Expected expression but instead found -", 1, 3},
      {"a NOT b", FILTER_OPTIONS, "Expected expression but instead found b", 1, 7},
      {"a = )", FILTER_OPTIONS, "Expected expression but instead found )", 1, 5},
      {"a | b", FILTER_OPTIONS, "Expected | but instead found b", 1, 5},
      // Lexer errors.
      {"a = /* note", FILTER_OPTIONS, "Expected / but instead found = /* note", 1, 3},
      {"a =\r\n b /* note\r\n more", FILTER_OPTIONS,
       "Expected / but instead found b /* note\r\n more", 2, 2},
      {"/* never closed", FILTER_OPTIONS, "Expected / but instead found /* never closed", 1, 1},
      {"a = 'abc", FILTER_OPTIONS, "Expected ' but instead found 'ab", 1, 5},
      {"a = 'abc\r\nb = 1", FILTER_OPTIONS, "Expected ' but instead found 'ab", 1, 5},
      {"a = '", FILTER_OPTIONS, "Expected ' but instead found ", 1, 5},
      {"[abc\nd] = 1", FILTER_OPTIONS, "Expected ] but instead found [ab", 1, 1},
      {"\"abc", FILTER_OPTIONS, "Expected \" but instead found \"ab", 1, 1},
      // Constants.
      {"#256", FILTER_OPTIONS, "Expected character constant but instead found #256", 1, 1},
      {"a = #", FILTER_OPTIONS, "Expected character constant but instead found #", 1, 5},
      {"a = # 65", FILTER_OPTIONS, "Expected character constant but instead found #", 1, 5},
      {"#99999999999", FILTER_OPTIONS, "Expected character constant but instead found #99999999999",
       1, 1},
      {"1.2.3", FILTER_OPTIONS, "Expected numeric expression but instead found 1.2.3", 1, 1},
      {"a = 1e", FILTER_OPTIONS, "Expected numeric expression but instead found 1e", 1, 5},
      // Options.
      {"SUM(x) > 0", FILTER_OPTIONS, "Invalid expression SUM found ", 1, 1},
      {"x LIKE 'a%'", none, "Invalid expression LIKE found ", 1, 3},
      {"x BETWEEN 1 AND 2", none, "Invalid expression BETWEEN found ", 1, 3},
      {"x IN (1)", none, "Invalid expression IN found ", 1, 3},
      {"x NOT BETWEEN 1 AND 2", none, "Invalid expression NOT BETWEEN found ", 1, 3},
      {"x NOT  LIKE 'a'", none, "Invalid expression NOT  LIKE found ", 1, 3},
      {"x IS NULL", none, "Invalid expression IS NULL found ", 1, 3},
      {"x IS NOT NULL", none, "Invalid expression IS NOT NULL found ", 1, 3},
      {"x IN (SELECT y FROM t)", FILTER_OPTIONS, "Invalid expression SELECT found ", 1, 7},
      {"t.col", FILTER_OPTIONS, "Invalid expression . found ", 1, 2},
      {"t.(", qualifier, "Expected identifier but instead found (", 1, 3},
      {"t.*", qualifier, "Invalid expression * found ", 1, 3},
      {"*", FILTER_OPTIONS, "Invalid expression * found ", 1, 1},
      {"a = ?", FILTER_OPTIONS, "Invalid expression ? found ", 1, 5},
      {"* = 1", SQL_OPTIONS, "Invalid expression = found ", 1, 3},
      {"* < > 1", SQL_OPTIONS, "Invalid expression < found ", 1, 3},
      {"* IS NULL", SQL_OPTIONS, "Invalid expression IS NULL found ", 1, 3},
      {"* NOT LIKE 'a'", SQL_OPTIONS, "Invalid expression NOT LIKE found ", 1, 3},
      {"* * 2", SQL_OPTIONS, "Invalid expression * found ", 1, 3},
      {"a > 1 OR *", SQL_OPTIONS, "Invalid expression * found ", 1, 10},
      {"1 + COUNT(*)", SQL_OPTIONS, "Invalid expression * found ", 1, 11},
      {"(*)", SQL_OPTIONS, "Invalid expression * found ", 1, 2},
      // Predicates.
      {"a BETWEEN 1 OR 2", FILTER_OPTIONS, "Expected AND but instead found OR", 1, 13},
      {"a IS b", FILTER_OPTIONS, "Expected NULL or NOT but instead found b", 1, 6},
      {"a IS NOT b", FILTER_OPTIONS, "Expected NULL but instead found b", 1, 10},
      {"a IS", FILTER_OPTIONS, "Missing NULL or NOT", 1, 5},
      {"a IN 1", FILTER_OPTIONS, "Expected ( but instead found 1", 1, 6},
      // Function forms.
      {"LEFT(a 1)", FILTER_OPTIONS, "Expected FOR or , but instead found 1", 1, 8},
      {"CONCAT(a b)", FILTER_OPTIONS, "Expected WITH or , but instead found b", 1, 10},
      {"SUBSTRING(a 1)", FILTER_OPTIONS, "Expected FROM or , but instead found 1", 1, 13},
      {"REPLACE(a WITH b c)", FILTER_OPTIONS, "Expected IN or , but instead found c", 1, 18},
      {"POS(a b)", FILTER_OPTIONS, "Expected IN or , but instead found b", 1, 7},
      {"CAST(a b)", FILTER_OPTIONS, "Expected AS or , but instead found b", 1, 8},
      {"CAST(a AS TEXT)", FILTER_OPTIONS, "Expected SQL data type but instead found TEXT", 1, 11},
      {"CAST(a AS CHAR)", FILTER_OPTIONS, "Expected ( but instead found )", 1, 15},
      {"CAST(a AS DECIMAL(5))", FILTER_OPTIONS, "Expected , but instead found )", 1, 20},
      {"POWER(a b)", FILTER_OPTIONS, "Expected TO or , but instead found b", 1, 9},
      {"IF(a b)", FILTER_OPTIONS, "Expected THEN or , but instead found b", 1, 6},
      {"IF(a THEN b c)", FILTER_OPTIONS, "Expected ELSE or , but instead found c", 1, 13},
      {"IFNULL(a b)", FILTER_OPTIONS, "Expected THEN or , but instead found b", 1, 10},
      {"MOD(a b)", FILTER_OPTIONS, "Expected , but instead found b", 1, 7},
      {"ATAN2(a)", FILTER_OPTIONS, "Expected , but instead found )", 1, 8},
      {"NULLIF(a b)", FILTER_OPTIONS, "Expected , but instead found b", 1, 10},
      {"TRIM(a FROM b)", FILTER_OPTIONS, "Expected LEADING, TRAILING, or BOTH but instead found a",
       1, 6},
      {"EXTRACT(CENTURY FROM d)", FILTER_OPTIONS,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found CENTURY",
       1, 9},
      {"EXTRACT(YEAR d)", FILTER_OPTIONS, "Expected FROM or , but instead found d", 1, 14},
      {"CASE a END", FILTER_OPTIONS, "Expected WHEN but instead found END", 1, 8},
      {"CASE WHEN a 1 END", FILTER_OPTIONS, "Expected THEN but instead found 1", 1, 13},
      {"CASE WHEN a THEN 1", FILTER_OPTIONS, "Missing END", 1, 19},
      {"CASE WHEN a THEN 1 ELSE 2 x", FILTER_OPTIONS, "Expected END but instead found x", 1, 27},
      {"PI(1)", FILTER_OPTIONS, "Expected ) but instead found 1", 1, 4},
      {"CURRENT_DATE(", FILTER_OPTIONS, "Missing )", 1, 14},
      {"COUNT(a, b)", SQL_OPTIONS, "Expected ) but instead found ,", 1, 8},
      // Lines and columns over several lines and comments.
      {"a = 1\r\nAND\n  b <", FILTER_OPTIONS, "Missing expression", 3, 6},
      {"a = /* x\n y */ 1 +", FILTER_OPTIONS, "Missing expression", 2, 10},
      {"a =\r\r -- c\n\r\n  )", FILTER_OPTIONS, "Expected expression but instead found )", 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TParseError e = ParseError(c.text, c.options);
    // The code is the same for the rows parsed with SQL options, since it comes from what the
    // owner set on the parser and not from the kind of text or error.
    EXPECT_EQ(e.Code, KORVAL_INVALIDFILTER);
    EXPECT_EQ(e.Message, std::string(c.message) + " in filter expression");
    EXPECT_EQ(e.Line, c.line);
    EXPECT_EQ(e.Column, c.column);
  }
}

TEST_F(ExpParserTest, ErrorsCarryTheOwnersCodeNamesAndOffsets) {
  FParser.SetErrorCode(KORVAL_SQLPARSE);
  FParser.SetErrorContext("SELECT clause");
  FParser.SetErrorDBName("books");
  FParser.SetErrorTableName("denpyou1");
  try {
    FParser.SetExpression("a +", 3, 20);
    FParser.NextToken();
    FParser.ParseExpression1(SQL_OPTIONS);
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_SQLPARSE);
    EXPECT_EQ(e.ErrorMessage(), "Missing expression in SELECT clause");
    EXPECT_EQ(e.ErrorDatabaseName(), "books");
    EXPECT_EQ(e.ErrorTableName(), "denpyou1");
    EXPECT_EQ(e.ErrorLine(), 3);
    EXPECT_EQ(e.ErrorColumn(), 23);
  }
  // On the lines after the first, columns count from 1; a saved token on the
  // first line keeps the first line's offset.
  try {
    FParser.SetExpression("x IS\n NOT y", 3, 20);
    FParser.NextToken();
    FParser.ParseExpression1(SQL_OPTIONS);
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected NULL but instead found y in SELECT clause");
    EXPECT_EQ(e.ErrorLine(), 4);
    EXPECT_EQ(e.ErrorColumn(), 6);
  }
  try {
    FParser.SetExpression("x\n  NOT LIKE 'a'", 3, 20);
    FParser.NextToken();
    FParser.ParseExpression1(TParseOptions{});
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorLine(), 4);
    EXPECT_EQ(e.ErrorColumn(), 3);
  }
  try {
    FParser.SetExpression("x IS\nNOT NULL", 3, 20);
    FParser.NextToken();
    FParser.ParseExpression1(TParseOptions{});
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Invalid expression IS\nNOT NULL found  in SELECT clause");
    EXPECT_EQ(e.ErrorLine(), 3);
    EXPECT_EQ(e.ErrorColumn(), 22);
  }
}

// With a bound of 256, 255 openings around the name are accepted and 256 are refused; the name in
// the middle is a primary too and takes the last place. Four forms are tried because parentheses,
// functions, signs and CASE reach the next level by different routines, and each of them must be
// counted.
TEST_F(ExpParserTest, NestingIsBounded) {
  // The bound counts primaries inside one another: a text nested one level
  // less than the bound parses, one nested deeper is refused at the token
  // where the bound is passed.
  const int32_t deepest = EXP_MAX_PARSE_NESTING - 1;
  const struct {
    std::string open, close;
  } forms[] = {{"(", ")"}, {"ABS(", ")"}, {"-(", ")"}, {"CASE WHEN ", " THEN 1 END"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.open);
    std::string ok, deep;
    for (int32_t i = 0; i < deepest; ++i) ok += f.open;
    ok += "a";
    for (int32_t i = 0; i < deepest; ++i) ok += f.close;
    // ParseCompleteExpression also requires every closing part to be read, and Dump walks the
    // whole tree recursively, so the deepest accepted text is shown to be usable and not only
    // parsed.
    EXPECT_EQ(Dump(FParser.ParseCompleteExpression(ok, FILTER_OPTIONS).get()).size() > 0, true);
    for (int32_t i = 0; i < deepest + 1; ++i) deep += f.open;
    deep += "a";
    for (int32_t i = 0; i < deepest + 1; ++i) deep += f.close;
    const TParseError e = ParseError(deep, FILTER_OPTIONS);
    // Only the first 19 characters are compared, "Invalid expression " with its blank, because the
    // token that follows differs between the four forms.
    EXPECT_EQ(e.Message.substr(0, 19), "Invalid expression ");
    EXPECT_EQ(e.Line, 1);
  }
  // Long flat texts are not nesting.
  std::string chain = "a";
  for (int i = 0; i < 2000; ++i) chain += " OR a = " + std::to_string(i);
  // The chain has no nesting but makes a high tree: each comparison is 2 high, the first OR 3, and
  // each further OR adds one, up to 2002. The limit on tree height must therefore be at least that
  // for this line to pass.
  EXPECT_NO_THROW(FParser.ParseCompleteExpression(chain, FILTER_OPTIONS));
}

// Height is limited separately from nesting, because a flat chain of operators grows the tree
// without going deeper into the parser. Routines that walk trees recursively depend on this limit,
// so every routine that builds a node has to report its height correctly.
TEST_F(ExpParserTest, TreeHeightIsBoundedLikeUnpackedTrees) {
  // n terms joined by OR make a left-deep tree n high.
  auto chain = [](int32_t terms, const char* op) {
    std::string text = "a";
    // Counts from 1 because the text already holds the first term, so the result has exactly the
    // requested number of terms.
    for (int32_t i = 1; i < terms; ++i) text += std::string(" ") + op + " a";
    return text;
  };
  // The two operators stand at opposite ends of the binary levels, 1 and 6, and so check that the
  // limit holds for the logical chain as well as for arithmetic.
  for (const char* op : {"OR", "*"}) {
    SCOPED_TRACE(op);
    EXPECT_NO_THROW(FParser.ParseCompleteExpression(chain(EXP_MAX_TREE_DEPTH, op), FILTER_OPTIONS));
    const std::string text = chain(EXP_MAX_TREE_DEPTH + 1, op);
    const TParseError e = ParseError(text, FILTER_OPTIONS);
    EXPECT_EQ(e.Message, std::string("Invalid expression ") + op + " found  in filter expression");
    // The last operator is the one that makes the tree one too high, so the error must point at
    // it. The search counts from 0 and columns from 1, hence the added 1: in "a OR a" it finds 2,
    // which is column 3.
    EXPECT_EQ(e.Column, static_cast<int32_t>(text.rfind(op)) + 1);
  }
  // Heights add up through every kind of node: a comparison on top of a full
  // chain, a function around it, a CASE around that.
  const std::string full = chain(EXP_MAX_TREE_DEPTH - 1, "+");
  // The chain is one below the limit, so the comparison on top reaches it exactly and is still
  // accepted.
  EXPECT_NO_THROW(FParser.ParseCompleteExpression(full + " = 1", FILTER_OPTIONS));
  // Each text ends up one above the limit. With " + 1" the chain is at the limit and the
  // comparison, ABS or IN around it exceeds it; under NOT the comparison reaches the limit and NOT
  // exceeds it. In the first CASE the list of conditions reaches the limit and the CASE node
  // passes it; in the second the built comparison reaches it and the list passes it.
  for (const std::string& text :
       {full + " + 1 = 1", "NOT " + full + " = 1", "ABS(" + full + " + 1)",
        "CASE WHEN " + full + " THEN 1 END", "x IN (1, " + full + " + 1)",
        "CASE " + full + " WHEN 1 THEN 2 END"}) {
    // Only the start of the text is attached to a failure, since the whole would be thousands of
    // characters long.
    SCOPED_TRACE(text.substr(0, 12));
    EXPECT_EQ(ParseError(text, FILTER_OPTIONS).Message.substr(0, 19), "Invalid expression ");
  }
}

// Works on the lexer side alone, one token at a time. Each token has two texts: the literal as
// written, and the string with its delimiters removed and doubled quotes reduced, so 'It''s' reads
// as It's. Names in brackets or quotes count as identifiers but not as keywords, which is what
// lets a column be called AND.
TEST_F(ExpParserTest, TokenTestsAndTexts) {
  FParser.SetExpression("[Order Total] 'It''s' \"a\"\"b\" abc 1.5e+3 #12 ?");
  const struct {
    uint8_t kind;
    const char* literal;
    const char* asString;
  } tokens[] = {
      {tkBracketName, "[Order Total]", "Order Total"},
      {tkString, "'It''s'", "It's"},
      {tkQuotedName, "\"a\"\"b\"", "a\"b"},
      {tkSymbol, "abc", "abc"},
      {tkFloat, "1.5e+3", "1.5e+3"},
      {tkCharConstant, "#12", "#12"},
      {'?', "?", "?"},
      {tkEndOfText, "", ""},
  };
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.literal);
    EXPECT_EQ(FParser.NextToken(), t.kind);
    EXPECT_EQ(FParser.TokenLiteralString(), t.literal);
    EXPECT_EQ(FParser.TokenAsString(), t.asString);
  }
  // Keywords are identifiers only.
  FParser.SetExpression("and [AND] \"AND\" 'and'");
  FParser.NextToken();
  EXPECT_TRUE(FParser.CheckTokenSymbol("AND"));
  FParser.NextToken();
  EXPECT_FALSE(FParser.CheckTokenSymbol("AND"));
  EXPECT_TRUE(FParser.TokenIsSymbol());
  FParser.NextToken();
  EXPECT_FALSE(FParser.CheckTokenSymbol("AND"));
  EXPECT_TRUE(FParser.TokenIsSymbol());
  FParser.NextToken();
  // The string in the text is 'and', so string tokens too are compared without regard to case.
  EXPECT_TRUE(FParser.CheckTokenString("AND"));
  EXPECT_TRUE(FParser.TokenIsString());
  // Number scanning: "1+2" is three tokens, "12abc" two.
  FParser.SetExpression("1+2 12abc 1e-5x 1.2.3");
  // A sign is a token of its own after a number but part of it inside an exponent, so 1e-5x is a
  // float followed by a name. 1.2.3 is one float token here; it is refused only when the parser
  // makes a constant of it.
  const uint8_t kinds[] = {tkInteger, '+',      tkInteger, tkInteger,  tkSymbol,
                           tkFloat,   tkSymbol, tkFloat,   tkEndOfText};
  for (uint8_t k : kinds) EXPECT_EQ(FParser.NextToken(), k);
}

// The two marks are independent: the statement is marked at SELECT, the expression inside it at a,
// and reading the expression's text does not disturb the statement mark. Each mark must be set
// while the first token of its range is current.
TEST_F(ExpParserTest, StatementAndExpressionMarks) {
  FParser.SetExpression("SELECT a +\r\n b FROM t");
  FParser.NextToken();
  FParser.MarkStatement();
  FParser.NextToken();
  FParser.MarkExpression();
  TExpTreePtr tree = FParser.ParseExpression1(SQL_OPTIONS);
  // The expression's text is put together with single blanks, so the line break after the plus is
  // gone, while the statement's text below keeps it. FROM is already current but not included: a
  // range ends before the current token.
  EXPECT_EQ(FParser.ExpressionAsString(), "a + b");
  EXPECT_TRUE(FParser.CheckTokenSymbol("FROM"));
  FParser.NextToken();
  FParser.NextToken();
  EXPECT_EQ(FParser.StatementAsString(), "SELECT a +\r\n b FROM t");
}

// A custom function declared through the engine's hooks.
bool TwoFunctions(void*, TFunctionDefinitionList& defs, uint16_t) {
  // Builds one definition and hands its ownership to the list. The type and subtype given here are
  // what the parser later puts on the function's node, and the parameter count decides how many
  // arguments it demands.
  auto add = [&](const char* name, uint8_t type, uint8_t sub, uint8_t params) {
    auto d = std::make_unique<TFunctionDefinition>();
    d->FunctionName = name;
    d->ResultType = type;
    d->ResultSubType = sub;
    d->ParamCount = params;
    defs.push_back(std::move(d));
  };
  add("Tax", 7, 21, 2);
  add("Upper", 1, 0, 1);  // a built-in name always wins
  add("Now", 11, 0, 0);
  return true;
}

// Names are matched without regard to case, and a declared name that equals a built-in one has no
// effect: upper(c) becomes UPPER and not a custom function. Arguments may be full expressions,
// such as b > 2.
TEST_F(ExpParserTest, CustomFunctions) {
  TEngineHooks hooks;
  // The callback must be in place before the definitions are loaded, and both are done before the
  // parser looks names up in the hooks. The parser keeps only a pointer, and the hooks are local
  // to this test, so they must live as long as it parses with them.
  hooks.SetGetCustomFunctionsCallback(nullptr, TwoFunctions);
  hooks.LoadFunctionDefinitions();
  FParser.SetFunctionSource(&hooks);

  TExpTreePtr t = Parse("TAX(a + 1, b > 2) + upper(c) + now()", FILTER_OPTIONS);
  EXPECT_EQ(Dump(t.get()), "(ADD (ADD (CUSTOMFUNC (ADD a 1) (GT b 2)) (UPPER c)) (CUSTOMFUNC))");
  // The additions group to the left, so the first function lies two steps down the left side. Its
  // literal is TAX as typed, not Tax as declared; its type and subtype come from the declaration,
  // and the size of 8 belongs to the float type.
  const TExpToken* tax = t->LeftExpToken()->LeftExpToken();
  EXPECT_EQ(tax->TokenType(), etFUNC);
  EXPECT_EQ(tax->TokenLiteral(), "TAX");
  EXPECT_EQ(tax->DataType(), 7);
  EXPECT_EQ(tax->SubType(), 21);
  EXPECT_EQ(tax->DataSize(), 8);

  // The count of arguments is enforced through punctuation: with two parameters a comma must
  // follow the first argument and a closing parenthesis the second.
  EXPECT_EQ(ParseError("Tax(a)", FILTER_OPTIONS).Message,
            "Expected , but instead found ) in filter expression");
  EXPECT_EQ(ParseError("Tax(a, b, c)", FILTER_OPTIONS).Message,
            "Expected ) but instead found , in filter expression");
  // A custom function needs its parentheses even without parameters, unlike the built-in PI or
  // CURRENT_DATE, which may stand alone.
  EXPECT_EQ(ParseError("Now", FILTER_OPTIONS).Message, "Missing ( in filter expression");

  // Without a function source the name is a column.
  FParser.SetFunctionSource(nullptr);
  EXPECT_EQ(Dump(Parse("Tax", FILTER_OPTIONS).get()), "Tax");
}

// A query as the parser sees it: only its identity matters here.
struct TFakeQuery : TExpObjectContext {
  bool SubSelectHasRecords(TExpToken&) override { return false; }
};

// The statement side of the parser, as a test double: records the parameters
// and reads a sub-select by skipping to its closing parenthesis.
class TFakeStatement : public TExpStatementLink {
public:
  // Takes a reference to a pointer because statement and parser need each other: the statement is
  // built first, with the pointer still null, and sees the parser as soon as the caller has
  // assigned it.
  explicit TFakeStatement(TExpressionParser*& parser) : FParser(parser) {}

  // Keeps the bare pointer in order of arrival. The node is owned by the tree being parsed, so the
  // entries are valid only while that tree exists.
  void AddConstantParameter(TExpToken* token) override { Parameters.push_back(token); }

  // Notes the calling query and makes the new one in the same step, so both vectors share an
  // index. The queries are held by pointer, which keeps their addresses unchanged when the vector
  // grows; the tree nodes refer to those addresses.
  TExpObjectContext* CreateSubSelectQuery(TExpObjectContext* callingQuery) override {
    CallingQueries.push_back(callingQuery);
    SubQueries.push_back(std::make_unique<TFakeQuery>());
    return SubQueries.back().get();
  }

  AnsiString ParseSubSelectQuery(TExpObjectContext* subQuery,
                                 TExpObjectContext* callingQuery) override {
    // By the time the statement is called, the parser must already have switched its context to
    // the sub-query, or nodes built in here would be attached to the outer one. SELECT must still
    // be current, because the marked text has to start with it.
    EXPECT_EQ(FParser->ObjectContext(), subQuery);
    EXPECT_EQ(callingQuery, CallingQueries.back());
    EXPECT_TRUE(FParser->CheckTokenSymbol("SELECT"));
    FParser->MarkStatement();
    int depth = 0;
    // Stops at the closing parenthesis that belongs to the sub-select and leaves it for the parser
    // to check. In "(z > 1)" the opening raises the depth to 1, so the inner closing one only
    // brings it back to 0 and reading goes on. The end of the text stops it too, and the parser
    // then reports the missing parenthesis.
    while (FParser->Token() != tkEndOfText && !(depth == 0 && FParser->CheckToken(')'))) {
      // Throws something other than an engine error, to show that the parser cleans up for any
      // exception passing through it.
      if (FParser->CheckTokenSymbol("FAIL")) throw std::runtime_error("sub-select refused");
      // A nested sub-select parses its own IN list.
      if (FParser->CheckTokenSymbol("IN")) {
        FParser->NextToken();
        FParser->ErrorIfNotSkipToken('(');
        // Calls back into the same parser while its outer parse is still under way, as a real
        // statement does. The tree is released from its owner and kept for the test, which
        // examines it later; the destructor frees it.
        Nested.push_back(FParser->ParseExpression5(TParseOptions{}).release());
        FParser->ErrorIfNotSkipToken(')');
        // The list has used up both of its parentheses and left the token after them current, so
        // the depth count and the step to the next token below must be skipped.
        continue;
      }
      if (FParser->CheckToken('(')) ++depth;
      if (FParser->CheckToken(')')) --depth;
      FParser->NextToken();
    }
    return AnsiString(FParser->StatementAsString());
  }

  ~TFakeStatement() {
    for (TExpToken*& t : Nested) FreeExpressionTree(t);
  }

  std::vector<TExpToken*> Parameters;
  std::vector<TExpObjectContext*> CallingQueries;
  std::vector<std::unique_ptr<TFakeQuery>> SubQueries;
  std::vector<TExpToken*> Nested;

private:
  TExpressionParser*& FParser;
};

// The parser reports each ? to the statement as it meets it, so the order follows the text. The
// statement receives the very nodes that stand in the tree, which is how values could be set in
// place later; here they start as null constants attached to the current query.
TEST(ExpParserStatement, ParametersAreRegisteredInTextOrder) {
  TExpressionParser* self = nullptr;
  TFakeStatement statement(self);
  int owner = 0;
  TExpressionParser parser(&owner, &statement);
  self = &parser;
  EXPECT_EQ(parser.Owner(), &owner);
  TFakeQuery query;
  parser.SetObjectContext(&query);
  parser.SetExpression("a = ? AND b BETWEEN ? AND ?");
  parser.NextToken();
  TExpTreePtr t = parser.ParseExpression1(SQL_OPTIONS);
  // Asserted because the lines below index the list. The second and third parameters are the
  // bounds of BETWEEN, found in slots 1 and 2 since slot 0 holds b.
  ASSERT_EQ(statement.Parameters.size(), 3u);
  EXPECT_EQ(statement.Parameters[0], t->LeftExpToken()->RightExpToken());
  EXPECT_EQ(statement.Parameters[1], t->RightExpToken()->GetArgumentExpToken(1));
  EXPECT_EQ(statement.Parameters[2], t->RightExpToken()->GetArgumentExpToken(2));
  for (TExpToken* p : statement.Parameters) {
    EXPECT_EQ(p->TokenType(), etCONST);
    EXPECT_TRUE(p->IsNull());
    EXPECT_EQ(p->SourceObject(), &query);
  }
}

// A parser of SQL conditions whose statement parses the sub-selects.
class ExpParserSubSelect : public ::testing::Test {
protected:
  // Members are built in the order of their declaration: the pointer, then the statement that
  // refers to it, then the parser that takes the statement's address. Only the body, which runs
  // when all of them exist, can set the pointer and the query.
  ExpParserSubSelect() : statement(self), parser(nullptr, &statement) {
    self = &parser;
    parser.SetErrorCode(KORVAL_SQLPARSE);
    parser.SetErrorContext("WHERE clause");
    parser.SetObjectContext(&query);
  }

  // Must stay the first member and start as null: the statement binds a reference to it, and
  // reordering the members would change the order of construction.
  TExpressionParser* self = nullptr;
  TFakeStatement statement;
  TExpressionParser parser;
  TFakeQuery query;
};

// Follows two sub-selects in one condition, a parse nested in a sub-select, and two failures.
// After each of them the parser's context must be the outer query again, otherwise the nodes that
// follow would belong to the wrong query.
TEST_F(ExpParserSubSelect, SubSelectIsParsedByTheStatementIntoAHolder) {
  parser.SetExpression("x NOT IN (SELECT y FROM t WHERE (z > 1)) AND w IN (SELECT v FROM u)");
  parser.NextToken();
  TExpTreePtr t = parser.ParseExpression1(SQL_OPTIONS);
  EXPECT_EQ(parser.Token(), tkEndOfText);
  EXPECT_EQ(parser.ObjectContext(), &query);
  ASSERT_EQ(statement.SubQueries.size(), 2u);
  EXPECT_EQ(statement.CallingQueries[0], &query);

  const TExpToken* notIn = t->LeftExpToken();
  // NOT IN becomes a single operator of its own and not a NOT around the positive form. The
  // sub-select hangs in slot 1 as a column node that serves as a holder: its SourceObject is the
  // sub-query and its literal the sub-select's text without the parentheses.
  EXPECT_EQ(notIn->TokenOperator(), eoNOTSUBIN);
  EXPECT_EQ(notIn->TokenLiteral(), "NOT IN");
  const TExpToken* holder = notIn->GetArgumentExpToken(1);
  EXPECT_EQ(holder->TokenType(), etFIELD);
  EXPECT_EQ(holder->SourceObject(), statement.SubQueries[0].get());
  EXPECT_EQ(holder->TokenLiteral(), "SELECT y FROM t WHERE (z > 1)");
  EXPECT_EQ(t->RightExpToken()->TokenOperator(), eoSUBIN);
  EXPECT_EQ(t->RightExpToken()->GetArgumentExpToken(1)->SourceObject(),
            statement.SubQueries[1].get());

  // Tokens the statement has the parser build inside the sub-select belong to
  // the sub-query.
  parser.SetExpression("x IN (SELECT y FROM t WHERE z IN (1))");
  parser.NextToken();
  // Assigning the new result frees the previous tree, so the nodes examined above are gone from
  // here on. The statement still remembers the first two sub-queries, which is why this one has
  // index 2.
  t = parser.ParseExpression1(SQL_OPTIONS);
  ASSERT_EQ(statement.Nested.size(), 1u);
  EXPECT_EQ(statement.Nested[0]->SourceObject(), statement.SubQueries[2].get());

  // An error inside the sub-select restores the context and frees the tree.
  parser.SetExpression("a = 1 AND x IN (SELECT FAIL)");
  parser.NextToken();
  // The left side, a = 1, is already built when the sub-select throws, so the parser has to free
  // it and put the context back while the exception passes through.
  EXPECT_THROW(parser.ParseExpression1(SQL_OPTIONS), std::runtime_error);
  EXPECT_EQ(parser.ObjectContext(), &query);
  parser.SetExpression("x IN (SELECT y");
  parser.NextToken();
  try {
    parser.ParseExpression1(SQL_OPTIONS);
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Missing ) in WHERE clause");
  }
  EXPECT_EQ(parser.ObjectContext(), &query);
}

// EXISTS yields a boolean function whose slot 0 holds the sub-select. What follows the parenthesis
// must be SELECT, so EXISTS (1) is an error and not a call of some function.
TEST_F(ExpParserSubSelect, ExistsTakesASubSelect) {
  parser.SetExpression("NOT EXISTS (SELECT y FROM t) OR exists(SELECT * FROM u)");
  parser.NextToken();
  TExpTreePtr t = parser.ParseExpression1(SQL_OPTIONS);
  EXPECT_EQ(parser.Token(), tkEndOfText);
  ASSERT_EQ(statement.SubQueries.size(), 2u);
  const TExpToken* notExists = t->LeftExpToken();
  // Unlike NOT IN, a NOT before EXISTS is parsed as an ordinary NOT around the positive node; the
  // loop below therefore checks that node on both sides of the OR.
  EXPECT_EQ(notExists->TokenOperator(), eoNOT);
  for (const TExpToken* exists : {notExists->LeftExpToken(), t->RightExpToken()}) {
    EXPECT_EQ(exists->TokenType(), etFUNC);
    EXPECT_EQ(exists->TokenOperator(), eoSUBEXISTS);
    EXPECT_EQ(exists->DataType(), DATATYPE_BOOLEAN);
  }
  EXPECT_EQ(notExists->LeftExpToken()->GetArgumentExpToken(0)->SourceObject(),
            statement.SubQueries[0].get());
  // Writing the tree back keeps the word as typed, so exists stays in lower case, but not the
  // blank before the parenthesis. The sub-select appears with its own recorded text.
  EXPECT_EQ(ExpressionToText(t.get()), "NOT EXISTS(SELECT y FROM t) OR exists(SELECT * FROM u)");

  parser.SetExpression("EXISTS (1)");
  parser.NextToken();
  try {
    parser.ParseExpression1(SQL_OPTIONS);
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected SELECT but instead found 1 in WHERE clause");
  }
  // Where no sub-select may stand, EXISTS is a name like any other.
  parser.SetExpression("EXISTS = 1");
  parser.NextToken();
  // With filter options the parser treats the word as a name, so a table with a column called
  // EXISTS can still be filtered on it.
  t = parser.ParseExpression1(FILTER_OPTIONS);
  EXPECT_EQ(t->LeftExpToken()->TokenType(), etFIELD);
  EXPECT_EQ(t->LeftExpToken()->FieldName(), "EXISTS");
}

// Permission in the options is not sufficient: this parser has no statement to read the
// sub-select, so it refuses SELECT with the same message as when sub-selects are not allowed,
// instead of calling through a null pointer.
TEST(ExpParserStatement, SubSelectNeedsAStatement) {
  TExpressionParser parser;
  parser.SetErrorCode(KORVAL_SQLPARSE);
  parser.SetErrorContext("WHERE clause");
  parser.SetExpression("x IN (SELECT y FROM t)");
  parser.NextToken();
  try {
    parser.ParseExpression1(SQL_OPTIONS);
    FAIL() << "accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Invalid expression SELECT found  in WHERE clause");
  }
}

}  // namespace
}  // namespace korval
