// Random INSERT, UPDATE and DELETE statements run by the engine on a table
// of a real folder (a primary key and two secondary indexes) and by SQLite
// on the same rows: the rows each statement changes must agree, and so must
// the table's whole contents, compared after every statement. Each table
// ends with every index consistent.
//
// The statements keep to what both dialects mean alike: conditions without
// NOT and without "<>" (the engine's comparisons are two-valued), texts
// compared only for equality, values that are exact in binary, and keys
// that never collide (new ids count up from 1, a key change moves every id
// by 1000). Joined changes go through a second table u: an UPDATE ... FROM
// whose partner is found by u's unique id (SQLite picks one partner where
// there are more), and a DELETE over any number of partners (also through
// a RIGHT OUTER JOIN after the comma), which SQLite is asked as EXISTS.
// Counts of the changed table, from statements prepared once and executed
// after every change and from new ones under a row limit, agree too.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement/oracle/sqlite_oracle.h"
#include "engine/sql/statement/testing/statement_world.h"

namespace korval {
namespace {

using testing::TOracle;

class TChangeMaker : public testing::TRandomConstants {
public:
  explicit TChangeMaker(std::mt19937& random) : TRandomConstants(random) {}

  // A condition on the columns of the table `qualifier` names (bare names
  // without one).
  std::string Condition(int depth, const std::string& qualifier = "") {
    static const char* const COLUMNS[] = {"id", "a", "s", "f"};
    static const char* const OPERATORS[] = {"=", "<", "<=", ">", ">="};
    const int column = Pick(4);
    const std::string name = qualifier + COLUMNS[column];
    switch (Pick(depth > 1 ? 4 : 6)) {
      case 0:
      case 1:
        return name + " " + (column == 2 ? "=" : OPERATORS[Pick(5)]) + " " + Constant(column);
      case 2:
        return name + " IN (" + Constant(column) + ", " + Constant(column) + ")";
      case 3:
        return name + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      default:
        return "(" + Condition(depth + 1, qualifier) + (Pick(2) ? " AND " : " OR ") +
               Condition(depth + 1, qualifier) + ")";
    }
  }

  std::string Where() { return Pick(5) == 0 ? "" : " WHERE " + Condition(0); }

  std::string Insert(int id, const char* table = "t") {
    return TRandomConstants::Insert(table, id);
  }

  std::string Update() {
    static const char* const ASSIGNMENTS[] = {"a = a + 3", "a = id - a", "f = f * 2", "f = a",
                                              "a = NULL",  "s = 'cab'",  "s = NULL",  "f = f + a"};
    if (Pick(8) == 0) return "UPDATE t SET id = id + 1000, a = a - 1" + Where();
    std::string set = ASSIGNMENTS[Pick(8)];
    if (Pick(2) == 0) set += std::string(", ") + ASSIGNMENTS[Pick(8)];
    return "UPDATE t SET " + set + Where();
  }

  std::string Delete() { return "DELETE FROM t" + Where(); }

  // A change of t joined with u, in the engine's words and SQLite's: an
  // UPDATE through u's unique id (one partner at most), or a DELETE through
  // any number of partners (SQLite: EXISTS).
  void Joined(std::string& engine, std::string& oracle) {
    const std::string condition = Pick(4) == 0 ? "" : " AND " + Condition(0, "u.");
    if (Pick(2) == 0) {
      static const char* const SETS[] = {"a = t.a + u.a", "s = u.s", "f = u.f * 2"};
      const std::string set = SETS[Pick(3)];
      engine = "UPDATE t SET " + set + " FROM t, u WHERE t.a = u.id" + condition;
      oracle = "UPDATE t SET " + set + " FROM u WHERE t.a = u.id" + condition;
      return;
    }
    if (Pick(3) == 0) {
      // A RIGHT OUTER JOIN after the comma: every w, with its u by a
      // unique id or a NULL one.
      const std::string right = "u RIGHT JOIN u w ON u.id = w.a WHERE t.a = w.id" + condition;
      engine = "DELETE FROM t, " + right;
      oracle = "DELETE FROM t WHERE EXISTS (SELECT 1 FROM " + right + ")";
      return;
    }
    // The engine's NULL equals NULL: the partners are kept to values.
    const std::string join = "t.a = u.a AND t.a IS NOT NULL";
    engine = "DELETE FROM t, u WHERE " + join + condition;
    oracle = "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE " + join + condition + ")";
  }
};

TEST(DataStatementsOracle, RandomChangesMatchSqlite) {
  std::mt19937 random(20261213);
  int compared = 0;
  int changedRows = 0;
  for (int round = 0; round < 4; ++round) {
    testing::TStatementWorld engine;
    engine.Exec("CREATE TABLE t (id INTEGER, a INTEGER, s VARCHAR(8), f FLOAT, PRIMARY KEY (id))");
    engine.Exec("CREATE INDEX ByA ON t (a)");
    engine.Exec("CREATE INDEX BySF ON t (s, f DESC)");
    engine.Exec("CREATE TABLE u (id INTEGER, a INTEGER, s VARCHAR(8), f FLOAT, PRIMARY KEY (id))");
    TOracle oracle;
    oracle.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, s TEXT, f REAL)");
    oracle.Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, a INTEGER, s TEXT, f REAL)");
    TChangeMaker maker(random);
    for (int id = -5; id <= 5; ++id) {
      const std::string sql = maker.Insert(id, "u");
      engine.Exec(sql);
      oracle.Exec(sql);
    }
    int nextId = 1;
    for (int n = 0; n < 150; ++n) {
      const int kind = maker.Pick(12);
      std::string sql = kind < 5    ? maker.Insert(nextId++)
                        : kind < 8  ? maker.Update()
                        : kind < 10 ? maker.Delete()
                                    : std::string();
      std::string oracleSql = sql;
      if (sql.empty()) maker.Joined(sql, oracleSql);
      int32_t changed = 0;
      ASSERT_NO_THROW(changed = engine.Exec(sql)) << sql;
      oracle.Exec(oracleSql);
      ASSERT_EQ(changed, oracle.Changes()) << sql;
      changedRows += changed;
      const std::string all = "SELECT id, a, s, f FROM t ORDER BY id";
      TQueryStatement select(engine.Database());
      select.PrepareStatement(all);
      ASSERT_EQ(testing::EngineRows(TSingleTableSelect(select, engine.Directory()).Execute()),
                oracle.Rows(all))
          << sql;
      ++compared;
    }
    EXPECT_TRUE(engine.Consistent("t"));
  }
  EXPECT_EQ(compared, 600);
  // The statements do change rows (not only empty matches).
  EXPECT_GT(changedRows, 600) << changedRows;
}

// COUNT(*) alone is answered by the count of the records the table's cursor
// shows under the WHERE (no record is read for it), whatever serves the
// WHERE: a key range, an index, a test of each record, nothing at all.
TEST(DataStatementsOracle, CountsAfterChangesMatchSqlite) {
  std::mt19937 random(20261214);
  int compared = 0;
  for (int round = 0; round < 2; ++round) {
    testing::TStatementWorld engine;
    engine.Exec("CREATE TABLE t (id INTEGER, a INTEGER, s VARCHAR(8), f FLOAT, PRIMARY KEY (id))");
    engine.Exec("CREATE INDEX ByA ON t (a)");
    engine.Exec("CREATE INDEX BySF ON t (s, f DESC)");
    TOracle oracle;
    oracle.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, s TEXT, f REAL)");
    TChangeMaker maker(random);
    // Prepared once: the cursor each keeps open must see every change.
    const char* const KEPT[] = {
        "SELECT COUNT(*) FROM t",
        "SELECT COUNT(*) FROM t WHERE id = 3",
        "SELECT COUNT(*) FROM t WHERE a >= 0",
        "SELECT COUNT(*), COUNT(*) FROM t WHERE f > 1 OR s IS NULL",
        "SELECT COUNT(*) FROM t WHERE 1 = 0",
    };
    std::vector<std::unique_ptr<TQueryStatement>> statements;
    std::vector<std::unique_ptr<TSingleTableSelect>> selects;
    for (const char* sql : KEPT) {
      statements.push_back(std::make_unique<TQueryStatement>(engine.Database()));
      statements.back()->PrepareStatement(sql);
      selects.push_back(
          std::make_unique<TSingleTableSelect>(*statements.back(), engine.Directory()));
    }
    int nextId = 1;
    for (int n = 0; n < 80; ++n) {
      const int kind = maker.Pick(10);
      const std::string sql = kind < 5   ? maker.Insert(nextId++)
                              : kind < 8 ? maker.Update()
                                         : maker.Delete();
      ASSERT_NO_THROW(engine.Exec(sql)) << sql;
      oracle.Exec(sql);
      for (size_t k = 0; k < selects.size(); ++k) {
        ASSERT_EQ(testing::EngineRows(selects[k]->Execute()), oracle.Rows(KEPT[k]))
            << KEPT[k] << " after " << sql;
        ++compared;
      }
      // The row limit bounds the rows counted.
      const std::string count = "SELECT COUNT(*) FROM t" + maker.Where();
      const int32_t limit = maker.Pick(12);
      TQueryStatement statement(engine.Database());
      statement.SetMaxNumOfRows(limit);
      statement.PrepareStatement(count);
      const std::vector<std::string> all = oracle.Rows(count);
      ASSERT_EQ(all.size(), 1u);
      const std::string expected = std::to_string(std::min(std::stoi(all[0]), limit));
      ASSERT_EQ(testing::EngineRows(TSingleTableSelect(statement, engine.Directory()).Execute()),
                std::vector<std::string>{expected})
          << count << " limited to " << limit;
      ++compared;
    }
    selects.clear();
    EXPECT_TRUE(engine.Consistent("t"));
  }
  EXPECT_EQ(compared, 960);
}

}  // namespace
}  // namespace korval
