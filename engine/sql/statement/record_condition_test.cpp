// A WHERE of column-constant comparisons that no index answers is tested on
// the record's bytes; it must keep exactly the rows the evaluator keeps,
// NULLs, CP932 texts and mixed number types included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

TEST(RecordCondition, KeepsTheRowsTheEvaluatorKeeps) {
  testing::TStatementWorld w;
  w.Exec(
      "CREATE TABLE kaiin (code INTEGER, name VARCHAR(12), amount FLOAT, small SMALLINT, "
      "big LARGEINT, day DATE)");
  const char* rows[] = {"1, 'ア', 1.5, 3, 5000000000, '2025-06-01'",
                        "2, 'a', NULL, -2, NULL, '2025-06-02'",
                        "3, 'B', -2, NULL, -7, NULL",
                        "4, '_x', 1.5, 7, 7, '2025-05-31'",
                        "5, NULL, 0.25, 0, 0, '2025-06-01'",
                        "6, 'ｱ', 4000000, 1, 1, '2024-12-31'"};
  for (const char* row : rows)
    w.Exec(std::string("INSERT INTO kaiin (code, name, amount, small, big, day) VALUES (") + row +
           ")");
  const struct {
    const char* where;
    Lines codes;
  } cases[] = {
      {"code > 2 AND code <= 5", {"3", "4", "5"}},
      {"name = 'ア'", {"1"}},
      {"name <> 'a'", {"1", "3", "4", "5", "6"}},  // NULL <> 'a' holds
      {"name > 'B'", {"1", "2", "4", "6"}},
      {"name < 'B'", {"5"}},  // a NULL text orders as the empty text
      {"name >= 'a' AND name <= 'ア'", {"1", "2"}},
      {"amount > 1", {"1", "4", "6"}},
      {"amount = 1.5", {"1", "4"}},
      {"amount <> 1.5", {"2", "3", "5", "6"}},
      {"amount >= 4000000", {"6"}},
      {"small < 1", {"2", "5"}},
      {"big > 4999999999", {"1"}},
      {"big <= 0 AND small <> 5", {"3", "5"}},  // NULL <> 5 holds
      {"day = '2025-06-01'", {"1", "5"}},
      {"day < '2025-06-01' AND code > 0", {"4", "6"}},
  };
  for (const auto& c : cases) {
    auto codes = [&](const std::string& where) {
      Lines result;
      for (const std::string& row : w.Rows("SELECT code FROM kaiin WHERE " + where))
        result.push_back(row);
      return result;
    };
    EXPECT_EQ(codes(c.where), c.codes) << c.where;
    // The same condition with a part only the evaluator answers.
    EXPECT_EQ(codes(std::string("(") + c.where + ") AND code + 0 = code"), c.codes) << c.where;
  }
}

// Text = and <> under locale 0 compare the stored bytes in place: a text
// filling the whole field has no zero after it, a prefix or a longer
// constant is not equal, NULL is equal to nothing.
TEST(RecordCondition, TextEqualityOnTheStoredBytes) {
  testing::TStatementWorld w;
  w.Exec("CREATE TABLE kaiin (code INTEGER, name VARCHAR(6))");
  for (const char* row : {"1, 'abcdef'", "2, 'abc'", "3, NULL", "4, 'ABC'", "5, 'アイウ'"})
    w.Exec(std::string("INSERT INTO kaiin (code, name) VALUES (") + row + ")");
  const struct {
    const char* where;
    Lines codes;
  } cases[] = {
      {"name = 'abcdef'", {"1"}},
      {"name = 'abc'", {"2"}},
      {"name = 'abcde'", {}},
      {"name = 'abcdefg'", {}},
      {"name <> 'abc'", {"1", "3", "4", "5"}},
      {"name = 'アイウ'", {"5"}},
      {"name = 'abc' AND code < 3", {"2"}},
  };
  for (const auto& c : cases) {
    for (const std::string& where :
         {std::string(c.where), "(" + std::string(c.where) + ") AND code + 0 = code"}) {
      Lines codes;
      for (const std::string& row : w.Rows("SELECT code FROM kaiin WHERE " + where))
        codes.push_back(row);
      EXPECT_EQ(codes, c.codes) << where;
    }
  }
}

}  // namespace
}  // namespace korval
