#include "engine/expr/eval/exp_optimizer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/testing/exp_test_records.h"

namespace korval {
namespace {

using namespace korval::testing;

class ExpOptimizer : public ::testing::Test {
protected:
  ExpOptimizer() {
    FRecord.Add("Name", Text("Smith"));
    FRecord.Add("Amount", Float(30));
    FRecord.Add("Small", Small(5));
    FRecord.Add("Kana", Text("\x83\x41\x83\x43"));  // アイ
    FRecord.Add("N", Int(2));
    FRecord.Add("Day", Date(2024, 4, 1));
  }

  // Parses and checks as a filter, then prepares.
  TExpTreePtr Prepared(const std::string& text, TExpOptimizeOptions options = {}) {
    FOriginal = ParseChecked(text, &FRecord, true);
    TExpTreePtr prepared = BuildOptimizedExpression(*FOriginal, Context(), options);
    EXPECT_TRUE(prepared) << text;
    return prepared;
  }
  TExpEvaluationContext Context() { return TExpEvaluationContext{nullptr, &FRecord, 0, nullptr}; }
  std::string Value(TExpToken& tree) {
    TExpEvaluator(Context()).Evaluate(tree);
    return ValueText(tree);
  }

  TTestRecord FRecord;
  TExpTreePtr FOriginal;
};

TEST_F(ExpOptimizer, StarPatternsOfFilters) {
  auto t = Prepared("Name = 'Smi*'");
  EXPECT_EQ(t->TokenType(), etCOMPARE);
  EXPECT_EQ(t->CompareMode().PartialLength, 3);
  EXPECT_EQ(TokenText(*t->RightExpToken()), "Smi");
  EXPECT_EQ(t->RightExpToken()->DataSize(), 4);
  EXPECT_EQ(Value(*t), "True");

  t = Prepared("Name = 'Smi*'", {false, true});
  EXPECT_EQ(t->CompareMode().PartialLength, 0);
  EXPECT_EQ(TokenText(*t->RightExpToken()), "Smi*");
  EXPECT_EQ(Value(*t), "False");

  t = Prepared("Name = '*'");
  EXPECT_EQ(t->TokenType(), etBINARY);
  EXPECT_EQ(Value(*t), "True");
  t = Prepared("Name <> '**'");
  EXPECT_EQ(Value(*t), "False");

  t = Prepared("Name = 'smith'", {true, false});
  EXPECT_EQ(t->TokenType(), etCOMPARE);
  EXPECT_TRUE(t->CompareMode().CaseInsensitive);
  EXPECT_EQ(t->CompareMode().PartialLength, 0);
  EXPECT_EQ(Value(*t), "True");
}

TEST_F(ExpOptimizer, LikeRewrites) {
  auto t = Prepared("Name LIKE 'Sm%'");
  EXPECT_EQ(t->TokenType(), etCOMPARE);
  EXPECT_EQ(t->TokenOperator(), eoEQ);
  EXPECT_EQ(t->CompareMode().PartialLength, 2);
  EXPECT_EQ(t->ArgumentCount(), 0);
  EXPECT_EQ(Value(*t), "True");

  t = Prepared("Name NOT LIKE 'Sm%'");
  EXPECT_EQ(t->TokenOperator(), eoNE);
  EXPECT_EQ(Value(*t), "False");

  for (const char* kept : {"Name LIKE 'a_b%'", "Name LIKE 'a%b'", "Name LIKE '%b'"}) {
    t = Prepared(kept);
    EXPECT_EQ(t->TokenType(), etEXTBINARY) << kept;
  }

  // With an escape the run's escaped '%' is a literal.
  t = Prepared("Name LIKE 'ab\\%%' ESCAPE '\\'");
  ASSERT_EQ(t->TokenType(), etCOMPARE);
  EXPECT_EQ(t->CompareMode().PartialLength, 3);
  EXPECT_EQ(TokenText(*t->RightExpToken()), "ab%");
  FRecord.Set(0, Text("ab%c"));
  EXPECT_EQ(Value(*t), "True");
  FRecord.Set(0, Text("abc"));
  EXPECT_EQ(Value(*t), "False");
  // ... and an escape before the run is resolved too.
  t = Prepared("Name LIKE 'a\\%b%' ESCAPE '\\'");
  ASSERT_EQ(t->TokenType(), etCOMPARE);
  EXPECT_EQ(TokenText(*t->RightExpToken()), "a%b");

  // LIKE '%' holds for every value except NULL.
  t = Prepared("Name LIKE '%'");
  EXPECT_EQ(Value(*t), "True");
  FRecord.Set(0, Null(DATATYPE_STRING, 4));
  EXPECT_EQ(Value(*t), "False");
  t = Prepared("Name NOT LIKE '%'");
  EXPECT_EQ(Value(*t), "True");
  FRecord.Set(0, Text(""));
  EXPECT_EQ(Value(*t), "False");
  // A doubled '%' wants a character after the prefix: left to the matcher.
  t = Prepared("Name LIKE 'a%%'");
  EXPECT_EQ(t->TokenType(), etEXTBINARY);
  FRecord.Set(0, Text("a"));
  EXPECT_EQ(Value(*t), "False");

  // "ア%" matches only texts that start with ア, never a trail byte 0x41.
  t = Prepared("Kana LIKE '\x83\x41%'");
  EXPECT_EQ(t->CompareMode().PartialLength, 2);
  EXPECT_EQ(Value(*t), "True");
  FRecord.Set(3, Text("A\x83\x41"));
  EXPECT_EQ(Value(*t), "False");
  // A lone lead byte before the '%' is no prefix: LIKE never matches half a
  // character.
  t = Prepared("Kana LIKE '\x83%'");
  EXPECT_EQ(t->TokenType(), etEXTBINARY);
  EXPECT_EQ(Value(*t), "False");
  // A character whose trail byte is 0x5F ('_') does not stop the rewrite.
  t = Prepared("Kana LIKE '\x83\x5F%'");
  EXPECT_EQ(t->TokenType(), etCOMPARE);
  EXPECT_EQ(t->CompareMode().PartialLength, 2);
}

TEST_F(ExpOptimizer, CaseFunctionsAndFolding) {
  auto t = Prepared("UPPER(Name) = UPPER('x')");
  EXPECT_TRUE(t->CompareMode().CaseInsensitive);
  EXPECT_EQ(t->RightExpToken()->TokenType(), etCONST);
  EXPECT_EQ(TokenText(*t->RightExpToken()), "X");

  t = Prepared("UPPER(Name) IN (UPPER('a'), UPPER('b'))");
  EXPECT_TRUE(t->CompareMode().CaseInsensitive);
  t = Prepared("UPPER(Name) BETWEEN UPPER('a') AND LOWER('b')");
  EXPECT_FALSE(t->CompareMode().CaseInsensitive);

  t = Prepared("Amount > 10 * 2");
  const TExpToken* right = t->RightExpToken();
  EXPECT_EQ(right->TokenType(), etCONST);
  EXPECT_EQ(right->DataType(), DATATYPE_FLOAT);
  EXPECT_EQ(ReadDouble(*right), 20);
  EXPECT_EQ(Value(*t), "True");

  t = Prepared("-5 < Amount");
  EXPECT_EQ(t->LeftExpToken()->TokenType(), etCONST);
  EXPECT_EQ(ReadInt32(*t->LeftExpToken()), -5);

  // A constant that would change in the column's type keeps its own.
  t = Prepared("Small < 40000");
  right = t->RightExpToken();
  EXPECT_EQ(right->DataType(), DATATYPE_INTEGER);
  EXPECT_EQ(ReadInt32(*right), 40000);
  EXPECT_TRUE(right->InvalidValue());
  EXPECT_EQ(Value(*t), "True");
  t = Prepared("N > 1.5");
  EXPECT_EQ(t->RightExpToken()->DataType(), DATATYPE_FLOAT);
  EXPECT_EQ(Value(*t), "True");
  // An integer filter is "N = TRUE": TRUE stays a boolean (true for any
  // non-zero N), never the integer 1.
  t = Prepared("N");
  EXPECT_EQ(t->RightExpToken()->DataType(), DATATYPE_BOOLEAN);
  EXPECT_EQ(Value(*t), "True");
  t = Prepared("Small = 7");
  EXPECT_EQ(t->RightExpToken()->DataType(), DATATYPE_SMALLINT);
  EXPECT_FALSE(t->RightExpToken()->InvalidValue());
}

TEST_F(ExpOptimizer, FoldingKeepsBranchesAndErrorsWhereTheyWere) {
  // The unchosen branch fails when evaluated; preparing must not.
  auto t = Prepared("IF(N > 0 THEN 1.0 ELSE SQRT(-1)) = 1");
  EXPECT_EQ(Value(*t), "True");
  t = Prepared("CASE N WHEN 2 THEN 'two' WHEN 3 THEN 'three' ELSE 'other' END = 'two'");
  EXPECT_EQ(Value(*t), "True");
  FRecord.Set(4, Int(9));
  EXPECT_EQ(Value(*t), "False");
  // A field-free tree at the root of a unary node folds whole.
  auto root = ParseChecked("-(2 + 3)", nullptr, false);
  auto folded = BuildOptimizedExpression(*root, Context(), {});
  EXPECT_EQ(folded->TokenType(), etCONST);
  EXPECT_EQ(ValueText(*folded), "-5");
  // Node kinds without preparation give null.
  TExpToken fresh;
  EXPECT_FALSE(BuildOptimizedExpression(fresh, Context(), {}));
}

TEST_F(ExpOptimizer, LongOrChainsPrepareAndEvaluate) {
  // The depth the parser allows: preparing and evaluating recurse per level.
  std::string text = "N = 0";
  for (int i = 1; i < 4000; ++i) text += " OR N = " + std::to_string(i);
  auto t = Prepared(text);
  FRecord.Set(4, Int(3999));
  EXPECT_EQ(Value(*t), "True");
  FRecord.Set(4, Int(4000));
  EXPECT_EQ(Value(*t), "False");
}

TEST(ExpOptimizerPatterns, TrailingWildcards) {
  struct TCase {
    const char* Pattern;
    const char* Escape;
    bool Expected;
  };
  static constexpr TCase CASES[] = {
      {"", "", false},         {"%", "", true},         {"%%%", "", true},   {"%a", "", false},
      {"a%", "", true},        {"ab%%", "", true},      {"a%b", "", false},  {"a%%b%", "", false},
      {"abc", "", false},      {"a\\%", "\\", false},   {"\\%", "\\", true}, {"ab\\%%", "\\", true},
      {"a\\%b%", "\\", true},  {"a\\%b", "\\", false},  {"%", "%", true},    {"\x83\x25", "", true},
      {"\x83\x41%", "", true}, {"\x83\x41", "", false},
  };
  for (const TCase& c : CASES) {
    EXPECT_EQ(IsTrailingWildcardPattern(c.Pattern, '%', c.Escape), c.Expected)
        << c.Pattern << " escape " << c.Escape;
  }
  EXPECT_TRUE(IsTrailingWildcardPattern("Smi*", '*', ""));
  EXPECT_FALSE(IsTrailingWildcardPattern("S*i", '*', ""));
}

}  // namespace
}  // namespace korval
