// The text form of parsed trees read back by the parser.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/expr/front/exp_parser.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

// Both the first parse and the read-back use these options, so a difference between the two trees
// cannot come from differing modes. The generator emits aggregates, the ? constant and names
// qualified by a table.
const TParseOptions ALL_OPTIONS{pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters,
                                pmAllowTableQualifier};

// Random expression texts over the whole grammar: every level, predicates,
// functions with keyword and comma separators, CASE, CAST, TRIM, EXTRACT,
// constants of every form and names that need brackets or quotes. Operands
// are put in parentheses only sometimes, so some texts do not parse; those
// are skipped.
class TTextGenerator {
public:
  // A given seed yields the same number sequence on every platform. The order in which the
  // operands of one + chain draw from it is left to the compiler, so the texts for a seed may
  // still differ between builds.
  explicit TTextGenerator(uint32_t seed) : FRandom(seed) {}

  // Recursion ends because nested calls pass depth - 1 and depth 0 yields a bare primary. The
  // repeated labels are weights out of 12: three for functions, two for binary operators, and two
  // (10 and 11) fall to the default, which ends a branch early.
  std::string Expression(int depth) {
    if (depth <= 0) return Primary();
    switch (Below(12)) {
      case 0:
      case 1:
        return Binary(depth);
      case 2:
        return "NOT " + Operand(depth);
      case 3:
        // The operand is parenthesized unconditionally, so a minus is never directly followed by
        // another minus or by a number.
        return "-" + Paren(Expression(depth - 1));
      case 4:
        return Predicate(depth);
      case 5:
      case 6:
      case 7:
        return Function(depth);
      case 8:
        return Case(depth);
      case 9:
        return Paren(Expression(depth - 1));
      default:
        return Primary();
    }
  }

private:
  // Returns 0 to n - 1. n must be positive, since zero would divide by zero.
  int Below(int n) { return static_cast<int>(FRandom() % static_cast<uint32_t>(n)); }
  // Taking the array by reference lets the compiler deduce N, for named tables and braced lists
  // alike. A braced list is a temporary, but the returned pointer refers to a string literal and
  // stays valid.
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  static std::string Paren(const std::string& s) { return "(" + s + ")"; }
  // An operand: in parentheses half of the time.
  std::string Operand(int depth) {
    const std::string e = Expression(depth - 1);
    // Without parentheses the surrounding operator may regroup the text: "a OR b" placed before "
    // * c" reads as a OR (b * c). That is harmless here, because the test compares trees built
    // from texts, not the shape the generator had in mind.
    return Below(2) ? Paren(e) : e;
  }

  std::string Primary() {
    // The integers sit around type limits: 2147483647 is the largest signed 32-bit value,
    // 2147483648 is one more, and 12345678901234567890 exceeds signed 64 bits. The quoted "AND"
    // must stay a name despite being a keyword.
    static const char* const PRIMARIES[] = {
        "a",
        "b",
        "Kingaku",
        "[Order Total]",
        "\"AND\"",
        "t.code",
        "[t].[x y]",
        "\x8B\xE0\x8A\x7A",            // 金額
        "[\x8C\x88\x8E\x5A\x95\x5C]",  // [決算表]: trail byte 0x5C
        "0",
        "1",
        "42",
        "2147483647",
        "2147483648",
        "12345678901234567890",
        "1.5",
        "1e+5",
        ".25",
        "3.0E-2",
        "'x'",
        "'It''s'",
        "''",
        "'\x83\x5C'",
        "#65",
        "TRUE",
        "false",
        "NULL",
        "?",
        "PI",
        "CURRENT_DATE",
        "CURRENT_TIMESTAMP()",
        "RAND"};
    return Pick(PRIMARIES);
  }

  std::string Binary(int depth) {
    // The blanks inside each entry keep word operators such as OR and MOD from fusing with
    // neighbouring names.
    static const char* const OPS[] = {" OR ", " AND ", " = ",   " <> ",  " >< ", " < ",
                                      " > ",  " <= ",  " >= ",  " + ",   " - ",  " || ",
                                      " * ",  " / ",   " MOD ", " and ", " < > "};
    return Operand(depth) + Pick(OPS) + Operand(depth);
  }

  std::string Predicate(int depth) {
    const std::string x = Operand(depth);
    switch (Below(6)) {
      case 0:
        // An operand left without parentheses may hold an AND of its own, which then competes with
        // the AND of BETWEEN.
        return x + (Below(2) ? " BETWEEN " : " NOT BETWEEN ") + Operand(depth) + " AND " +
               Operand(depth);
      case 1:
        return x + (Below(2) ? " LIKE " : " NOT LIKE ") + Operand(depth);
      case 2:
        // After C++ escaping the text reads LIKE 'a\%%' ESCAPE '\': an a, a literal percent sign,
        // then the wildcard.
        return x + " LIKE 'a\\%%' ESCAPE '\\'";
      case 3: {
        std::string s = x + (Below(2) ? " IN (" : " not in (") + Operand(depth);
        // The count is drawn once, in the loop's initializer, so zero to two values follow the
        // first and the list is never empty.
        for (int n = Below(3); n > 0; --n) s += ", " + Operand(depth);
        return s + ")";
      }
      case 4:
        return x + " IS NULL";
      default:
        return x + " IS NOT NULL";
    }
  }

  std::string Function(int depth) {
    auto e = [&] { return Operand(depth); };
    // Each call draws anew, so one function text can mix both styles, as in SUBSTRING(a FROM 1,2).
    auto sep = [&](const char* keyword) {
      return Below(2) ? std::string(" ") + keyword + " " : std::string(",");
    };
    // Labels 0 to 22 leave only 23 for the default. A new case needs a larger bound here, or it
    // would take over the default's number or never be reached.
    switch (Below(24)) {
      case 0:
        return std::string(Below(2) ? "UPPER" : "lcase") + "(" + e() + ")";
      case 1:
        return "LEFT(" + e() + sep("FOR") + e() + ")";
      case 2:
        return "SUBSTRING(" + e() + sep("FROM") + e() + (Below(2) ? sep("FOR") + e() : "") + ")";
      case 3:
        return "REPLACE(" + e() + sep("WITH") + e() + sep("IN") + e() + ")";
      case 4:
        return std::string("TRIM(") + Pick({"LEADING", "TRAILING", "BOTH"}) + " " +
               (Below(2) ? std::string("'x'") : Paren(e())) + sep("FROM") + e() + ")";
      case 5:
        return std::string(Pick({"LTRIM", "RTRIM", "ALLTRIM"})) + "(" + e() + ")";
      case 6:
        return std::string("EXTRACT(") +
               Pick({"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                     "SECOND", "MSECOND"}) +
               sep("FROM") + e() + ")";
      case 7:
        return "CAST(" + Expression(depth - 1) + sep("AS") +
               Pick({"VARCHAR(10)", "CHAR(3)",    "WIDECHAR(4)", "DECIMAL(10,2)", "NUMERIC",
                     "FLOAT",       "FLOAT(8,2)", "MONEY",       "INTEGER",       "INT IDENTITY",
                     "AUTOINC",     "SMALLINT",   "WORD",        "LARGEINT",      "DATE",
                     "TIME",        "TIMESTAMP",  "BOOLEAN",     "BIT",           "BYTES(8)",
                     "VARBYTES(9)", "MEMO",       "LONGVARCHAR", "BLOB",          "GRAPHIC",
                     "GUID"}) +
               ")";
      case 8:
        return "ROUND(" + e() + (Below(2) ? sep("TO") + Primary() : "") + ")";
      case 9:
        return "TRUNC(" + e() + (Below(2) ? sep("TO") + Paren(e()) : "") + ")";
      case 10:
        return "IF(" + Expression(depth - 1) + sep("THEN") + Expression(depth - 1) + sep("ELSE") +
               Expression(depth - 1) + ")";
      case 11:
        return "IFNULL(" + Expression(depth - 1) + sep("THEN") + e() + sep("ELSE") + e() + ")";
      case 12:
        return "COALESCE(" + Expression(depth - 1) + ", " + Expression(depth - 1) + ")";
      case 13:
        return "NULLIF(" + Expression(depth - 1) + "," + Expression(depth - 1) + ")";
      case 14:
        return std::string(Pick({"SUM", "avg", "MIN", "MAX", "STDDEV", "RUNSUM"})) + "(" + e() +
               ")";
      case 15:
        return Below(2) ? "COUNT(*)" : "COUNT(" + e() + ")";
      case 16:
        return "LIST(" + e() + (Below(2) ? ", " + e() : "") + ")";
      case 17:
        return std::string(Pick({"POS", "POSITION", "OCCURS"})) + "(" + e() + sep("IN") + e() + ")";
      case 18:
        return "MOD(" + e() + "," + e() + ")";
      case 19:
        return "POWER(" + e() + sep("TO") + e() + ")";
      case 20:
        return std::string(Below(2) ? "RAND(RANGE " : "RAND(") + e() + ")";
      case 21:
        return "TEXTSEARCH(" + e() + sep("IN") + Primary() + ")";
      case 22:
        return "CONCAT(" + e() + sep("WITH") + e() + ")";
      default:
        return std::string(
                   Pick({"ABS", "SIGN", "SQRT", "LENGTH", "CEIL", "FLOOR", "YEARSFROMMSECS"})) +
               "(" + e() + ")";
    }
  }

  std::string Case(int depth) {
    std::string s = "CASE";
    if (Below(2)) s += " " + Expression(depth - 1);
    // At least one WHEN branch is written and at most three, because 1 + Below(3) ranges from 1 to
    // 3.
    for (int n = 1 + Below(3); n > 0; --n)
      s += " WHEN " + Expression(depth - 1) + " THEN " + Expression(depth - 1);
    if (Below(2)) s += " ELSE " + Expression(depth - 1);
    return s + " END";
  }

  // The generator's only state. Adding or removing a single draw anywhere shifts all texts
  // generated after it.
  std::mt19937 FRandom;
};

TExpTreePtr Parse(TExpressionParser& parser, const std::string& text) {
  return parser.ParseCompleteExpression(text, ALL_OPTIONS);
}

// Checks source to tree to text to tree. The source itself is not compared with the text, since
// the writer may choose another spelling for the same tree.
TEST(ExpText, ParsedTreesReadBackFromTheirText) {
  TExpressionParser parser;
  parser.SetErrorCode(KORVAL_SQLPARSE);
  parser.SetErrorContext("test expression");
  TTextGenerator generator(1234567);
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    // Depths cycle through 1, 2, 3 and 4, giving 1000 rounds each.
    const std::string source = generator.Expression(1 + round % 4);
    TExpTreePtr tree;
    try {
      tree = Parse(parser, source);
    } catch (const EKORVALEngineError&) {
      continue;  // a generated text the grammar does not take
    }
    ++parsed;
    const AnsiString text = ExpressionToText(tree.get());
    TExpTreePtr back;
    try {
      // Unlike the first parse, a rejection here fails the test: the writer has produced a text
      // that the grammar refuses.
      back = Parse(parser, text);
    } catch (const EKORVALEngineError& e) {
      FAIL() << "source: " << source << "\ntext: " << text << "\nerror: " << e.ErrorMessage();
    }
    ASSERT_TRUE(ExpressionTreesEqual(tree.get(), back.get()))
        << "source: " << source << "\ntext: " << text;
    // The text of the tree read back is the same text.
    ASSERT_EQ(ExpressionToText(back.get()), text) << "source: " << source;
  }
  // Most generated texts parse; the test must not pass by skipping them.
  EXPECT_GT(parsed, 2000);
}

// Pins the exact spelling, which the round trip above cannot do, as it would accept any consistent
// change of form. The cases show parentheses dropped where AND already binds tighter than OR,
// LTRIM written as TRIM(LEADING ...), and CASE k WHEN 1 turned into WHEN k = 1 with an explicit
// ELSE NULL.
TEST(ExpText, TextOfParsedExpressions) {
  TExpressionParser parser;
  parser.SetErrorCode(KORVAL_SQLPARSE);
  parser.SetErrorContext("test expression");
  const struct {
    const char* source;
    const char* text;
  } cases[] = {
      {"a AND (b OR c)", "a AND (b OR c)"},
      {"(a AND b) OR c", "a AND b OR c"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
      {"-(a + b) * 2", "-(a + b) * 2"},
      {"a - (b - c)", "a - (b - c)"},
      {"NOT (a = 1 AND b = 2)", "NOT (a = 1 AND b = 2)"},
      {"x IS NOT NULL", "x IS NOT NULL"},
      {"Name LIKE 'A%' ESCAPE '\\'", "Name LIKE 'A%' ESCAPE '\\'"},
      {"k NOT IN (1, 2)", "k NOT IN (1 , 2)"},
      {"LTRIM(s)", "TRIM(LEADING ' ',s)"},
      {"CAST(a AS VARCHAR(20))", "CAST(a,VARCHAR(20))"},
      {"CASE k WHEN 1 THEN 'x' END", "CASE WHEN k = 1 THEN 'x' ELSE NULL END"},
      {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
  };
  for (const auto& c : cases) {
    // Parse errors are not caught here, so a rejected source fails the test and leaves the
    // remaining cases unchecked.
    TExpTreePtr tree = Parse(parser, c.source);
    EXPECT_EQ(ExpressionToText(tree.get()), c.text) << c.source;
  }
}

}  // namespace
}  // namespace korval
