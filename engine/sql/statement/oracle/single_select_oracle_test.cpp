// Random SELECTs over random tables, answered by the engine and by SQLite
// on the same rows and compared row for row. The statements keep to what
// both dialects mean alike: lower-case texts without blanks (the engine
// stores an empty text as NULL), small integers, floats that are exact in
// binary, and an order that is total (every ordering ends with the unique
// id), so the rows and their order must match exactly.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/oracle/sqlite_oracle.h"
#include "engine/sql/statement/oracle/testing/random_rows.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"

namespace korval {
namespace {

using testing::EngineRows;
using testing::Field;
using testing::TOracle;
using testing::TRandomConstants;

// One random statement in the syntax both dialects read alike, with its
// row limit written the engine's way (TOP) and SQLite's (LIMIT).
class TStatementMaker : public TRandomConstants {
public:
  explicit TStatementMaker(std::mt19937& random) : TRandomConstants(random) {}

  // One condition in the engine's text, and in `oracle` the condition that
  // means the same to SQLite. The engine's comparisons are two-valued: a
  // NULL equals a NULL, differs from any value, and orders with nothing
  // (a NULL text orders as the empty text).
  // Without NOT over them, SQLite's unknown behaves as the engine's FALSE
  // except for "<>", which the oracle's text spells out.
  std::string Predicate(int depth, std::string& oracle) {
    static const char* const COLUMNS[] = {"id", "a", "s", "f"};
    static const char* const OPERATORS[] = {"=", "<>", "<", "<=", ">", ">="};
    const int kind = Pick(depth > 1 ? 6 : 9);
    const int column = Pick(4);
    const std::string name = COLUMNS[column];
    std::string engine;
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        const std::string op = OPERATORS[Pick(6)];
        engine = name + " " + op + " " + Constant(column);
        if (op == "<>") {
          oracle = "(" + engine + " OR " + name + " IS NULL)";
        } else if (column == 2 && op != "=") {
          // A NULL text orders as the empty text in the engine.
          oracle = "COALESCE(s, '') " + op + " " + engine.substr(name.size() + op.size() + 2);
        } else {
          oracle = engine;
        }
        return engine;
      }
      case 3: {
        std::string low = Constant(column), high = Constant(column);
        engine = name + " BETWEEN " + low + " AND " + high;
        break;
      }
      case 4:
        engine = name + " IN (" + Constant(column) + ", " + Constant(column) + ")";
        break;
      case 5:
        engine = name + (Pick(2) ? " IS NULL" : " IS NOT NULL");
        break;
      case 6:
      case 7: {
        const char* join = kind == 6 ? " AND " : " OR ";
        std::string left, right;
        const std::string l = Predicate(depth + 1, left);
        const std::string r = Predicate(depth + 1, right);
        oracle = "(" + left + join + right + ")";
        return "(" + l + join + r + ")";
      }
      default:
        engine = "NOT (" + name + " IS NULL)";
        break;
    }
    oracle = engine;
    return engine;
  }

  // Fills the two texts of one statement.
  void Make(std::string& engine, std::string& oracle) {
    if (Pick(6) == 0) {
      // Aggregates over the rows the WHERE keeps: one row. AVG of integers
      // is an integer in the engine, so only floats are averaged.
      static const char* const AGGREGATES[] = {"COUNT(*)", "COUNT(s)",   "SUM(a)", "SUM(f)",
                                               "MIN(s)",   "MAX(s)",     "MIN(f)", "MAX(a)",
                                               "AVG(f)",   "SUM(a - id)"};
      std::string select = "SELECT ";
      const int count = 1 + Pick(4);
      for (int i = 0; i < count; ++i)
        select += (i > 0 ? ", " : "") + std::string(AGGREGATES[Pick(10)]);
      engine = oracle = select + " FROM t";
      if (Pick(3) != 0) {
        std::string condition;
        engine += " WHERE " + Predicate(0, condition);
        oracle += " WHERE " + condition;
      }
      return;
    }
    static const char* const PROJECTIONS[] = {"a", "s", "f", "a + 1", "f * 2", "a - id"};
    const bool distinct = Pick(4) == 0;
    std::vector<std::string> columns;
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) columns.push_back(PROJECTIONS[Pick(6)]);
    std::string select = distinct ? "SELECT DISTINCT " : "SELECT id, ";
    std::string order = " ORDER BY ";
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string alias = "c" + std::to_string(i);
      select += (i > 0 ? ", " : "") + columns[i] + " AS " + alias;
      // DISTINCT orders by every column for a total order; otherwise by a
      // random few, then by the unique id.
      if (distinct || Pick(2) == 0) order += alias + (Pick(2) ? " DESC" : "") + ", ";
    }
    order += distinct ? std::string("c0") : std::string("id");
    engine = oracle = select + " FROM t";
    if (Pick(5) != 0) {
      std::string condition;
      engine += " WHERE " + Predicate(0, condition);
      oracle += " WHERE " + condition;
    }
    engine += order;
    oracle += order;
    if (Pick(3) == 0) {
      const std::string n = std::to_string(Pick(12));
      engine += " TOP " + n;
      oracle += " LIMIT " + n;
    }
  }
};

TEST(SingleSelectOracle, RandomStatementsMatchSqlite) {
  std::mt19937 random(20261213);
  int compared = 0;
  int lives = 0;
  for (int table = 0; table < 6; ++table) {
    // Half the tables have indexes, so that WHERE conditions become
    // filters answered from them and ORDER BY id can be a live result.
    std::vector<testing::TFakeIndex> indexes;
    if (table % 2 == 1)
      indexes = {{"ById", {1}, true, false, {}},
                 {"ByA", {2}, false, false, {}},
                 {"ByS", {3}, false, false, {}},
                 {"ByF", {4}, false, false, {}}};
    testing::TFakeTable fake({Field("id", DATATYPE_INTEGER), Field("a", DATATYPE_INTEGER),
                              Field("s", DATATYPE_STRING, 8), Field("f", DATATYPE_FLOAT)},
                             indexes);
    testing::TFakeDirectory directory(&fake);
    TOracle oracle;
    testing::AddRandomRows(random, static_cast<int>(random() % 40), fake, oracle);
    TStatementMaker maker(random);
    for (int n = 0; n < 150; ++n) {
      std::string engineText, oracleText;
      maker.Make(engineText, oracleText);
      const std::vector<std::string> expected = oracle.Rows(oracleText);
      // Canned, then with a live result asked for (which the statements
      // ordered by id alone get on the tables with indexes).
      for (const bool live : {false, true}) {
        TQueryStatement statement;
        statement.SetWantLiveResult(live);
        statement.PrepareStatement(engineText);
        TSingleTableSelect select(statement, directory);
        ASSERT_EQ(EngineRows(select.Execute()), expected) << engineText << (live ? " (live)" : "");
        lives += select.IsLiveResult() ? 1 : 0;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 900);
  EXPECT_GT(lives, 20);
}

}  // namespace
}  // namespace korval
