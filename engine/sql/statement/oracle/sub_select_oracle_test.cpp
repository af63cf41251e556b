// Random SELECTs, UPDATEs and DELETEs whose WHERE tests sub-selects (IN,
// NOT IN, EXISTS, NOT EXISTS; correlated with the outer row or not; a
// sub-select inside a sub-select; the outer table read again inside),
// answered by the engine and by SQLite on the same rows.
//
// The engine's comparisons are two-valued and NULL = NULL is true, so that
// "v IN (SELECT c ...)" holds when some row's c equals v or both are NULL.
// SQLite is asked the same thing in its words: EXISTS (SELECT ... AND c IS
// v), and a correlated equality a = b as a IS b. The key columns k and the
// tested columns are NULL now and then, to hold the engine to that. Other
// conditions keep to what both dialects mean alike (no NOT, no "<>").

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement/oracle/sqlite_oracle.h"
#include "engine/sql/statement/testing/statement_world.h"

namespace korval {
namespace {

using testing::TOracle;

// One condition in both dialects.
struct TBoth {
  std::string Engine;
  std::string Oracle;
};

class TSubSelectMaker : public testing::TRandomConstants {
public:
  explicit TSubSelectMaker(std::mt19937& random) : TRandomConstants(random) {}

  // A row whose k is NULL one time in six.
  std::string Insert(const char* table, int id) {
    const std::string k = Pick(6) == 0 ? "NULL" : std::to_string(Pick(5));
    return TRandomConstants::Insert(table, id, ", k", ", " + k);
  }

  // A condition on one table's columns with constants, alike in both.
  std::string Plain(const std::string& alias, int depth = 0) {
    static const char* const COLUMNS[] = {"id", "a", "s", "f"};
    static const char* const OPERATORS[] = {"=", "<", "<=", ">", ">="};
    const int column = Pick(4);
    const std::string name = alias + "." + COLUMNS[column];
    switch (Pick(depth > 0 ? 3 : 4)) {
      case 0:
        return name + " " + (column == 2 ? "=" : OPERATORS[Pick(5)]) + " " + Constant(column);
      case 1:
        return name + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      case 2:
        return name + " IN (" + Constant(column) + ", " + Constant(column) + ")";
      default:
        return "(" + Plain(alias, depth + 1) + (Pick(2) ? " AND " : " OR ") +
               Plain(alias, depth + 1) + ")";
    }
  }

  // A sub-select test of the outer table `outer` (its alias), `depth`
  // sub-selects deep.
  TBoth SubSelect(const std::string& outer, int depth) {
    static const char* const TABLES[] = {"u", "t"};
    const std::string alias = "y" + std::to_string(depth);
    const std::string table = TABLES[Pick(4) == 0 ? 1 : 0];
    std::vector<TBoth> conditions;
    if (Pick(3) > 0) {
      const std::string plain = Plain(alias);
      conditions.push_back({plain, plain});
    }
    // Correlated: the sub-select's row tied to the outer row.
    switch (Pick(4)) {
      case 0:
        conditions.push_back({alias + ".k = " + outer + ".k", alias + ".k IS " + outer + ".k"});
        break;
      case 1: {
        const std::string c = alias + ".a " + (Pick(2) ? "<" : ">") + " " + outer + ".a";
        conditions.push_back({c, c});
        break;
      }
      default:
        break;
    }
    if (depth == 0 && Pick(5) == 0) conditions.push_back(SubSelect(alias, depth + 1));
    auto where = [&](const TBoth* extra, bool oracle) {
      std::string text;
      for (const TBoth& c : conditions)
        text += (text.empty() ? "" : " AND ") + (oracle ? c.Oracle : c.Engine);
      if (extra != nullptr)
        text += (text.empty() ? "" : " AND ") + (oracle ? extra->Oracle : extra->Engine);
      return text.empty() ? "" : " WHERE " + text;
    };
    const std::string from = " FROM " + table + " " + alias;
    if (Pick(2) == 0) {
      const bool negated = Pick(2) == 0;
      const std::string not_ = negated ? "NOT " : "";
      return {not_ + "EXISTS (SELECT *" + from + where(nullptr, false) + ")",
              not_ + "EXISTS (SELECT *" + from + where(nullptr, true) + ")"};
    }
    // IN over columns of one kind: the integers, the texts or the floats.
    static const char* const KINDS[][3] = {{"a", "k", "id"}, {"s", "s", "s"}, {"f", "f", "f"}};
    const auto& kind = KINDS[Pick(3)];
    const std::string tested = outer + "." + kind[Pick(3)];
    std::string column = kind[Pick(3)];
    const std::string inner = (Pick(4) == 0 ? "" : alias + ".") + column;
    const bool negated = Pick(2) == 0;
    const TBoth equal{"", alias + "." + column + " IS " + tested};
    return {
        tested + (negated ? " NOT IN" : " IN") + " (SELECT " + inner + from +
            where(nullptr, false) + ")",
        std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1" + from + where(&equal, true) + ")"};
  }

  // The WHERE of a statement over the outer table `outer`.
  TBoth Where(const std::string& outer) {
    TBoth test = SubSelect(outer, 0);
    if (Pick(3) == 0) {
      const std::string plain = Plain(outer);
      const std::string op = Pick(2) ? " AND " : " OR ";
      test = {"(" + plain + op + test.Engine + ")", "(" + plain + op + test.Oracle + ")"};
    }
    return {" WHERE " + test.Engine, " WHERE " + test.Oracle};
  }
};

void CreateTables(testing::TStatementWorld& engine, TOracle& oracle, TSubSelectMaker& maker) {
  for (const char* table : {"t", "u"}) {
    engine.Exec(std::string("CREATE TABLE ") + table +
                " (id INTEGER, k INTEGER, a INTEGER, s VARCHAR(8), f FLOAT, PRIMARY KEY (id))");
    engine.Exec(std::string("CREATE INDEX ") + table + "ByK ON " + table + " (k)");
    oracle.Exec(std::string("CREATE TABLE ") + table +
                " (id INTEGER PRIMARY KEY, k INTEGER, a INTEGER, s TEXT, f REAL)");
    const int count = 4 + maker.Pick(12);
    for (int id = 1; id <= count; ++id) {
      const std::string sql = maker.Insert(table, id);
      engine.Exec(sql);
      oracle.Exec(sql);
    }
  }
}

TEST(SubSelectOracle, RandomSelectsMatchSqlite) {
  std::mt19937 random(20261213);
  size_t rows = 0;
  for (int round = 0; round < 4; ++round) {
    testing::TStatementWorld engine;
    TOracle oracle;
    TSubSelectMaker maker(random);
    CreateTables(engine, oracle, maker);
    for (int n = 0; n < 80; ++n) {
      const TBoth where = maker.Where("x");
      // Now and then the outer statement is a join.
      const std::string from =
          maker.Pick(5) == 0 ? " FROM t x INNER JOIN u z ON x.id = z.id" : " FROM t x";
      const bool ordered = maker.Pick(2) == 0;
      const std::string order = ordered ? " ORDER BY x.id" : "";
      const std::string sql = "SELECT x.id, x.s" + from + where.Engine + order;
      TQueryStatement statement(engine.Database());
      std::vector<std::string> mine;
      ASSERT_NO_THROW({
        statement.PrepareStatement(sql);
        mine = testing::EngineRows(TSingleTableSelect(statement, engine.Directory()).Execute());
      }) << sql;
      std::vector<std::string> theirs =
          oracle.Rows("SELECT x.id, x.s" + from + where.Oracle + order);
      if (!ordered) {
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
      }
      ASSERT_EQ(mine, theirs) << sql << "\n" << where.Oracle;
      rows += mine.size();
    }
  }
  // The tests do select rows, and not every row.
  EXPECT_GT(rows, 500u) << rows;
}

TEST(SubSelectOracle, RandomChangesMatchSqlite) {
  std::mt19937 random(20261214);
  int changedRows = 0;
  for (int round = 0; round < 4; ++round) {
    testing::TStatementWorld engine;
    TOracle oracle;
    TSubSelectMaker maker(random);
    CreateTables(engine, oracle, maker);
    int nextId = 100;
    for (int n = 0; n < 50; ++n) {
      const TBoth where = maker.Where("t");
      std::string head;
      switch (maker.Pick(3)) {
        case 0:
          head = "DELETE FROM t";
          break;
        case 1:
          head = "UPDATE t SET a = a + 1, s = 'cab'";
          break;
        default: {
          // New rows keep the tables from running dry.
          const std::string insert = maker.Insert("t", nextId++);
          engine.Exec(insert);
          oracle.Exec(insert);
          head = "UPDATE t SET f = f * 2";
        }
      }
      int32_t changed = 0;
      ASSERT_NO_THROW(changed = engine.Exec(head + where.Engine)) << head + where.Engine;
      oracle.Exec(head + where.Oracle);
      ASSERT_EQ(changed, oracle.Changes()) << head + where.Engine;
      changedRows += changed;
      const std::string all = "SELECT id, k, a, s, f FROM t ORDER BY id";
      ASSERT_EQ(engine.Rows(all).size(), oracle.Rows(all).size());
      TQueryStatement select(engine.Database());
      select.PrepareStatement(all);
      ASSERT_EQ(testing::EngineRows(TSingleTableSelect(select, engine.Directory()).Execute()),
                oracle.Rows(all))
          << head + where.Engine;
    }
    EXPECT_TRUE(engine.Consistent("t"));
  }
  EXPECT_GT(changedRows, 200) << changedRows;
}

}  // namespace
}  // namespace korval
