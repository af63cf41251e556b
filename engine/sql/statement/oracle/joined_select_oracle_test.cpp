// Random SELECTs over two to four joined tables, answered by the engine
// and by SQLite on the same rows: INNER, LEFT and RIGHT OUTER (at any
// place, so that a right-hand table keeps several joined before it) and comma
// joins (the join condition then in the WHERE), a table joined to itself
// under two names, conditions on any table's columns, select lists with
// "*" and "t.*", ORDER BY, GROUP BY and HAVING. Without ORDER BY the rows are compared as sets;
// with one, ordered by every table's id so that the order is total.
//
// Each query runs twice in the engine, in the join order the optimiser
// chooses and with NOJOINOPTIMIZE in the declared one: both must give
// SQLite's rows.
//
// The engine takes NULL = NULL as true: SQLite is given each key equality
// as "IS", which means the same, so the join keys (k) are NULL now and then
// and an outer join's NULL record may meet another on a WHERE key. The
// other columns are NULL now and then too, and the conditions on them are
// those both dialects mean alike (no NOT, no "<>").

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement/oracle/sqlite_oracle.h"
#include "engine/sql/statement/testing/statement_world.h"

namespace korval {
namespace {

using testing::TOracle;

class TJoinMaker : public testing::TRandomConstants {
public:
  explicit TJoinMaker(std::mt19937& random) : TRandomConstants(random) {}

  // Select lists of "t.*" and "*" among plain columns, no grouped query.
  bool Stars = false;
  // Each join by two columns, the texts s beside the keys k, one or the
  // other written first.
  bool TextKeys = false;

  // A row whose join key k is NULL one time in six.
  std::string Insert(const char* table, int id) {
    const int k = Pick(6);
    return TRandomConstants::Insert(table, id, ", k", k == 5 ? ", NULL" : ", " + std::to_string(k));
  }

  std::string Condition(const std::vector<std::string>& aliases, int depth = 0) {
    static const char* const COLUMNS[] = {"id", "a", "s", "f"};
    static const char* const OPERATORS[] = {"=", "<", "<=", ">", ">="};
    const int column = Pick(4);
    const std::string name =
        aliases[Pick(static_cast<int>(aliases.size()))] + "." + COLUMNS[column];
    switch (Pick(depth > 0 ? 4 : 5)) {
      case 0:
      case 1:
        return name + " " + (column == 2 ? "=" : OPERATORS[Pick(5)]) + " " + Constant(column);
      case 2:
        return name + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      case 3:
        return name + " IN (" + Constant(column) + ", " + Constant(column) + ")";
      default:
        return "(" + Condition(aliases, depth + 1) + (Pick(2) ? " AND " : " OR ") +
               Condition(aliases, depth + 1) + ")";
    }
  }

  // One query, as the engine reads it (`sql`) and as SQLite is to read it
  // alike (`theirs`); true when its order counts.
  bool Make(std::string& sql, std::string& theirs) {
    static const char* const TABLES[] = {"t", "u", "v", "u"};
    enum { COMMA, INNER, LEFT, RIGHT };
    const int tables = 2 + Pick(3);
    std::vector<int> kinds(static_cast<size_t>(tables), COMMA);
    for (int i = 1; i < tables; ++i) kinds[static_cast<size_t>(i)] = Pick(4);
    // The items of FROM that the commas part. SQL scopes an ON to the tables
    // of its own item, where SQLite reads a comma as one more join, so that
    // a RIGHT OUTER JOIN would give NULL records to the items before it as
    // well: an item after a comma that holds one goes to SQLite in
    // parentheses, and its ON conditions name only its own tables.
    std::vector<std::string> aliases, items;
    std::vector<bool> turned;
    std::string where;
    size_t first = 0;  // the first table of the current item
    for (int i = 0; i < tables; ++i) {
      const size_t at = static_cast<size_t>(i);
      if (kinds[at] == COMMA) {
        first = at;
        bool right = false;
        for (size_t next = at + 1; next < kinds.size() && kinds[next] != COMMA; ++next)
          right = right || kinds[next] == RIGHT;
        items.emplace_back();
        turned.push_back(right && at > 0);
      }
      // Now and then a table joined to itself under a second name.
      const std::string table = i > 0 && Pick(4) == 0 ? "t" : TABLES[i];
      const std::string alias = "x" + std::to_string(i);
      const size_t scope = kinds[at] == COMMA || !turned.back() ? 0 : first;
      const std::vector<std::string> named(aliases.begin() + static_cast<std::ptrdiff_t>(scope),
                                           aliases.end());
      const std::string partner =
          named.empty() ? "" : named[static_cast<size_t>(Pick(static_cast<int>(named.size())))];
      std::string key = named.empty() ? "" : partner + ".k = " + alias + ".k";
      if (TextKeys && !named.empty()) {
        const std::string texts = partner + ".s = " + alias + ".s";
        key = Pick(2) ? key + " AND " + texts : texts + " AND " + key;
      }
      std::string& item = items.back();
      switch (i == 0 ? -1 : kinds[at]) {
        case -1:
          item = table + " " + alias;
          break;
        case COMMA:
          item = table + " " + alias;
          where += std::string(where.empty() ? "" : " AND ") + key;
          break;
        case RIGHT:
          // Any place: with a RIGHT OUTER JOIN before the comma as well,
          // both sides of a WHERE key may hold a NULL record, and those
          // meet (NULL = NULL).
          item += " RIGHT OUTER JOIN " + table + " " + alias + " ON " + key;
          break;
        case INNER: {
          // Now and then a condition on one table in the ON as well: it
          // filters that table before the join, whichever table it is.
          item += " INNER JOIN " + table + " " + alias + " ON " + key;
          if (Pick(3) == 0) {
            std::vector<std::string> onNamed = named;
            onNamed.push_back(alias);
            item += " AND " + Condition(onNamed, 1);
          }
          break;
        }
        default:
          item += " LEFT OUTER JOIN " + table + " " + alias + " ON " + key;
      }
      aliases.push_back(alias);
    }
    std::string from, theirFrom;
    for (size_t item = 0; item < items.size(); ++item) {
      const char* comma = item > 0 ? ", " : "";
      from += comma + items[item];
      theirFrom += comma + (turned[item] ? "(" + items[item] + ")" : items[item]);
    }
    if (Pick(3) > 0) where += std::string(where.empty() ? "" : " AND ") + Condition(aliases);
    if (!where.empty()) where = " WHERE " + where;
    if (!Stars && Pick(4) == 0) {
      const std::string group = aliases[0] + ".k";
      const std::string last = aliases.back();
      const std::string select = "SELECT " + group + ", COUNT(*), COUNT(" + last + ".a), MAX(" +
                                 last + ".f), MIN(" + aliases[1] + ".s) FROM ";
      Finish(
          sql, theirs, select, from, theirFrom,
          where + " GROUP BY " + group +
              (Pick(2) ? " HAVING COUNT(" + last + ".a) > 1 OR MAX(" + last + ".f) >= 2.25" : "") +
              " ORDER BY " + group);
      return true;
    }
    std::string columns, order;
    static const char* const COLUMNS[] = {"a", "s", "f"};
    for (const std::string& alias : aliases) {
      const std::string pair = alias + ".id, " + alias + "." + COLUMNS[Pick(3)];
      std::string item = pair;
      // Stars: a table's own, its columns among others, or every table's.
      if (Stars) {
        switch (Pick(4)) {
          case 0:
          case 1:
            item = alias + ".*";
            break;
          case 2:
            item = pair + ", " + alias + ".*";
            break;
          default:
            break;
        }
      }
      columns += std::string(columns.empty() ? "" : ", ") + item;
      order += std::string(order.empty() ? "" : ", ") + alias + ".id";
    }
    if (Stars && Pick(4) == 0) columns += ", *";
    if (Pick(3) == 0) columns += ", " + aliases[0] + ".a + " + aliases[1] + ".a";
    const bool ordered = Pick(2) != 0;
    Finish(sql, theirs, "SELECT " + columns + " FROM ", from, theirFrom,
           where + (ordered ? " ORDER BY " + order : ""));
    return ordered;
  }

private:
  // SQLite's text has its own FROM, and each key equality "x.k = y.k" or
  // "x.s = y.s" (the only "=" between two columns the maker writes) as
  // "x.k IS y.k": true for two NULLs, as the engine's "=" is.
  static void Finish(std::string& sql, std::string& theirs, const std::string& select,
                     const std::string& from, const std::string& theirFrom,
                     const std::string& rest) {
    sql = select + from + rest;
    theirs = select + theirFrom + rest;
    static const std::string EQUALS = ".k = ";
    for (size_t at = theirs.find(EQUALS); at != std::string::npos; at = theirs.find(EQUALS, at))
      theirs.replace(at, EQUALS.size(), ".k IS ");
    static const std::string TEXTS_EQUAL = ".s = x";
    for (size_t at = theirs.find(TEXTS_EQUAL); at != std::string::npos;
         at = theirs.find(TEXTS_EQUAL, at))
      theirs.replace(at, TEXTS_EQUAL.size(), ".s IS x");
  }
};

// Rounds of random joins over the tables t, u and v, `rows(table)` rows
// each, with the statements of `setUp` run on both sides after the rows.
struct TJoinRace {
  bool Stars = false;     // TJoinMaker::Stars
  bool TextKeys = false;  // TJoinMaker::TextKeys
  int Compared = 0;
  int Reordered = 0;
  size_t Rows = 0;

  void Run(std::mt19937& random, int rounds, const std::function<int(TJoinMaker&)>& rows,
           const std::vector<std::string>& setUp = {}) {
    for (int round = 0; round < rounds; ++round) {
      testing::TStatementWorld engine;
      TOracle oracle;
      TJoinMaker maker(random);
      maker.Stars = Stars;
      maker.TextKeys = TextKeys;
      for (const char* table : {"t", "u", "v"}) {
        engine.Exec(std::string("CREATE TABLE ") + table +
                    " (id INTEGER, k INTEGER, a INTEGER, s VARCHAR(8), f FLOAT, PRIMARY KEY (id))");
        oracle.Exec(std::string("CREATE TABLE ") + table +
                    " (id INTEGER PRIMARY KEY, k INTEGER, a INTEGER, s TEXT, f REAL)");
        const int count = rows(maker);
        for (int id = 1; id <= count; ++id) {
          const std::string sql = maker.Insert(table, id);
          engine.Exec(sql);
          oracle.Exec(sql);
        }
      }
      for (const std::string& sql : setUp) {
        engine.Exec(sql);
        oracle.Exec(sql);
      }
      for (int n = 0; n < 60; ++n) {
        std::string sql, sqliteSql;
        const bool ordered = maker.Make(sql, sqliteSql);
        // With the join order the optimiser chooses, and as declared.
        std::vector<std::string> mine[2];
        for (int declared = 0; declared < 2; ++declared) {
          TQueryStatement statement(engine.Database());
          statement.PrepareStatement(declared ? sql + " NOJOINOPTIMIZE" : sql);
          statement.Plan().SetEnabled(true);
          ASSERT_NO_THROW(mine[declared] = testing::EngineRows(
                              TSingleTableSelect(statement, engine.Directory()).Execute()))
              << sql;
          if (!declared &&
              statement.Plan().Text().find("Optimized Join Ordering") != std::string::npos)
            ++Reordered;
          if (!ordered) std::sort(mine[declared].begin(), mine[declared].end());
        }
        std::vector<std::string> theirs = oracle.Rows(sqliteSql);
        if (!ordered) std::sort(theirs.begin(), theirs.end());
        ASSERT_EQ(mine[1], theirs) << sql;
        ASSERT_EQ(mine[0], theirs) << sql;
        Rows += theirs.size();
        ++Compared;
      }
    }
  }
};

TEST(JoinedSelectOracle, RandomJoinsMatchSqlite) {
  std::mt19937 random(20261213);
  TJoinRace race;
  race.Run(random, 4, [](TJoinMaker& maker) { return 3 + maker.Pick(8); });
  EXPECT_EQ(race.Compared, 240);
  // The optimiser did choose other drivers, often.
  EXPECT_GT(race.Reordered, 20) << race.Reordered;
  // The joins do find rows (not only empty matches).
  EXPECT_GT(race.Rows, 1000u) << race.Rows;
}

// Stars over every kind of join: "x.*" is the columns of x alone, at its
// place; "*" every table's in FROM order.
TEST(JoinedSelectOracle, StarsOverRandomJoinsMatchSqlite) {
  std::mt19937 random(20261216);
  TJoinRace race;
  race.Stars = true;
  race.Run(random, 3, [](TJoinMaker& maker) { return 4 + maker.Pick(6); });
  EXPECT_EQ(race.Compared, 180);
  EXPECT_GT(race.Rows, 500u) << race.Rows;
}

// Joins by a number and a text column at once: whichever the lookup takes,
// the other is tested on each candidate, NULL texts meeting NULL ones.
TEST(JoinedSelectOracle, JoinsByTwoColumnsMatchSqlite) {
  std::mt19937 random(20261217);
  TJoinRace race;
  race.TextKeys = true;
  race.Run(random, 3, [](TJoinMaker& maker) { return 12 + maker.Pick(12); });
  EXPECT_EQ(race.Compared, 180);
  EXPECT_GT(race.Rows, 500u) << race.Rows;
}

// A big first table t with an index on its key among small ones: the small
// table drives and t is read by the key range of each row.
TEST(JoinedSelectOracle, BigTableReadByKeyRangeMatchesSqlite) {
  std::mt19937 random(20261214);
  TJoinRace race;
  int table = 0;
  race.Run(random, 2, [&](TJoinMaker& maker) { return table++ % 3 == 0 ? 150 : 2 + maker.Pick(3); },
           {"CREATE INDEX tk ON t (k)", "CREATE INDEX ts ON t (s)"});
  EXPECT_EQ(race.Compared, 120);
  EXPECT_GT(race.Reordered, 10) << race.Reordered;
  EXPECT_GT(race.Rows, 1000u) << race.Rows;
}

// The big table read by the range of a text key or of a number key, with
// the other key's equality tested on each record the range gives, and
// ranges of every size one after another (NULL texts among them).
TEST(JoinedSelectOracle, BigTableReadByTextKeyRangeMatchesSqlite) {
  std::mt19937 random(20261217);
  TJoinRace race;
  race.TextKeys = true;
  int table = 0;
  race.Run(random, 2, [&](TJoinMaker& maker) { return table++ % 3 == 0 ? 200 : 2 + maker.Pick(4); },
           {"CREATE INDEX ts ON t (s)", "CREATE INDEX tk ON t (k)"});
  EXPECT_EQ(race.Compared, 120);
  EXPECT_GT(race.Reordered, 10) << race.Reordered;
  EXPECT_GT(race.Rows, 1000u) << race.Rows;
}

}  // namespace
}  // namespace korval
