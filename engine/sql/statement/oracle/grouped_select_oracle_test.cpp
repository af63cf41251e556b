// Random grouped SELECTs over random tables, answered by the engine and by
// SQLite on the same rows: GROUP BY one or two columns, aggregates with
// NULL arguments, HAVING, ORDER BY and TOP. Without ORDER BY the rows are
// compared as sets; with one, ordered by every group column so that the
// order is total.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/sql/statement/oracle/sqlite_oracle.h"
#include "engine/sql/statement/oracle/testing/random_rows.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"

namespace korval {
namespace {

using testing::TOracle;

// AVG of integers truncates in the engine, so only floats are averaged;
// the sample standard deviation has no SQLite twin.
const char* const AGGREGATES[] = {"COUNT(*)",    "COUNT(s)", "SUM(a)",   "SUM(f)",
                                  "MIN(s)",      "MAX(s)",   "MIN(f)",   "MAX(a)",
                                  "SUM(a - id)", "AVG(f)",   "COUNT(a)", "MIN(id)"};
constexpr int AGGREGATE_COUNT = sizeof AGGREGATES / sizeof AGGREGATES[0];

class TGroupedMaker : public testing::TRandomConstants {
public:
  explicit TGroupedMaker(std::mt19937& random) : TRandomConstants(random) {}

  // The engine's text, SQLite's, and whether the order counts.
  bool Make(std::string& engine, std::string& oracle) {
    static const char* const GROUPS[] = {"a", "s", "f"};
    std::vector<std::string> groups = {GROUPS[Pick(3)]};
    if (Pick(2) == 0) {
      const std::string second = GROUPS[Pick(3)];
      if (second != groups[0]) groups.push_back(second);
    }
    std::vector<std::string> aggregates;
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) aggregates.push_back(AGGREGATES[Pick(AGGREGATE_COUNT)]);
    std::string select = "SELECT ", groupBy = " GROUP BY ";
    for (size_t i = 0; i < groups.size(); ++i) {
      select += (i > 0 ? ", " : "") + groups[i];
      groupBy += (i > 0 ? ", " : "") + groups[i];
    }
    for (size_t i = 0; i < aggregates.size(); ++i)
      select += ", " + aggregates[i] + " AS x" + std::to_string(i);
    engine = oracle = select + " FROM t";
    if (Pick(3) == 0) {
      const std::string bound = std::to_string(Pick(7) - 3);
      engine += " WHERE a > " + bound;
      oracle += " WHERE a > " + bound;
    }
    engine += groupBy;
    oracle += groupBy;
    if (Pick(3) == 0) {
      // A comparison with a NULL aggregate rejects the group on both sides.
      const std::string& aggregate = aggregates[Pick(static_cast<int>(aggregates.size()))];
      if (aggregate.find("(s)") == std::string::npos) {
        const std::string having =
            " HAVING " + aggregate + (Pick(2) ? " > " : " <= ") + std::to_string(Pick(9) - 2);
        engine += having;
        oracle += having;
      }
    }
    if (Pick(2) == 0) return false;
    std::string order = " ORDER BY ";
    for (size_t i = 0; i < groups.size(); ++i)
      order += (i > 0 ? ", " : "") + groups[i] + (Pick(2) ? " DESC" : "");
    engine += order;
    oracle += order;
    if (Pick(3) == 0) {
      const std::string n = std::to_string(Pick(6));
      engine += " TOP " + n;
      oracle += " LIMIT " + n;
    }
    return true;
  }
};

TEST(GroupedSelectOracle, RandomGroupedStatementsMatchSqlite) {
  std::mt19937 random(20261214);
  int compared = 0;
  for (int table = 0; table < 6; ++table) {
    testing::TFakeTable fake(
        {testing::Field("id", DATATYPE_INTEGER), testing::Field("a", DATATYPE_INTEGER),
         testing::Field("s", DATATYPE_STRING, 8), testing::Field("f", DATATYPE_FLOAT)},
        {});
    testing::TFakeDirectory directory(&fake);
    TOracle oracle;
    testing::AddRandomRows(random, static_cast<int>(random() % 60), fake, oracle);
    TGroupedMaker maker(random);
    for (int n = 0; n < 150; ++n) {
      std::string engineText, oracleText;
      const bool ordered = maker.Make(engineText, oracleText);
      std::vector<std::string> expected = oracle.Rows(oracleText);
      TQueryStatement statement;
      statement.PrepareStatement(engineText);
      TSingleTableSelect select(statement, directory);
      std::vector<std::string> rows = testing::EngineRows(select.Execute());
      if (!ordered) {
        std::sort(expected.begin(), expected.end());
        std::sort(rows.begin(), rows.end());
      }
      ASSERT_EQ(rows, expected) << engineText;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 900);
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// Two random single-table SELECTs joined by UNION [ALL], INTERSECT or
// EXCEPT (SQLite has no INTERSECT ALL nor EXCEPT ALL), compared as
// multisets.
TEST(GroupedSelectOracle, RandomSetOperationsMatchSqlite) {
  std::mt19937 random(20261215);
  testing::TRandomConstants pick(random);
  int compared = 0;
  for (int table = 0; table < 4; ++table) {
    testing::TFakeTable fake(
        {testing::Field("id", DATATYPE_INTEGER), testing::Field("a", DATATYPE_INTEGER),
         testing::Field("s", DATATYPE_STRING, 8), testing::Field("f", DATATYPE_FLOAT)},
        {});
    testing::TFakeDirectory directory(&fake);
    TOracle oracle;
    testing::AddRandomRows(random, static_cast<int>(random() % 50), fake, oracle);
    static const char* const COLUMNS[] = {"a", "s", "f", "a, s", "s, f"};
    static const char* const OPERATORS[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
    for (int n = 0; n < 100; ++n) {
      const std::string columns = COLUMNS[pick.Pick(5)];
      auto operand = [&] {
        return "SELECT " + columns + " FROM t WHERE id " + (pick.Pick(2) ? "> " : "< ") +
               std::to_string(pick.Pick(50));
      };
      std::string sql = operand();
      const int operands = 1 + pick.Pick(2);
      for (int i = 0; i < operands; ++i) sql += OPERATORS[pick.Pick(4)] + operand();
      std::vector<std::string> expected = oracle.Rows(sql);
      TQueryStatement statement;
      statement.PrepareStatement(sql);
      TSingleTableSelect select(statement, directory);
      std::vector<std::string> rows = testing::EngineRows(select.Execute());
      std::sort(expected.begin(), expected.end());
      std::sort(rows.begin(), rows.end());
      ASSERT_EQ(rows, expected) << sql;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 400);
}

}  // namespace
}  // namespace korval
