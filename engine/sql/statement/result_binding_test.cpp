// How a SELECT binds what it names to its result columns, and what it
// refuses: qualified GROUP BY and ORDER BY items, COUNT(*) wherever an
// aggregate may stand, integer results beyond their type, the limits and
// set-operation checks of the result columns, AVG over days and times,
// and LASTAUTOINC in every statement that reads it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

class ResultBinding : public ::testing::Test {
protected:
  ResultBinding() {
    W.Exec("CREATE TABLE t1 (a INTEGER)");
    W.Exec("INSERT INTO t1 VALUES (1)");
    W.Exec("INSERT INTO t1 VALUES (2)");
    W.Exec("CREATE TABLE t2 (a INTEGER)");
    W.Exec("INSERT INTO t2 VALUES (7)");
    W.Exec("INSERT INTO t2 VALUES (8)");
    W.Exec("CREATE TABLE t (a INTEGER, b INTEGER, m MEMO)");
    W.Exec("INSERT INTO t VALUES (1, 20, 'x')");
    W.Exec("INSERT INTO t VALUES (2, 10, 'y')");
  }

  // The code and message of a SELECT's failure; 0 when it runs.
  std::pair<int32_t, std::string> Failure(const std::string& sql) {
    try {
      W.Rows(sql);
    } catch (const EKORVALEngineError& e) {
      return {e.ErrorCode(), e.what()};
    }
    return {0, ""};
  }

  // A SELECT's rows as "type:null-or-bytes" values: exact for the types
  // whose text shows no value.
  Lines Values(const std::string& sql) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(sql);
    TSingleTableSelect select(statement, W.Directory());
    Lines lines;
    for (const auto& row : select.Execute().Rows) {
      std::string line;
      for (const TResultValue& v : row) {
        line += "|" + std::to_string(v.DataType) + ":";
        if (v.IsNull) {
          line += "-";
          continue;
        }
        for (const uint8_t byte : v.Bytes) line += std::to_string(byte) + " ";
      }
      lines.push_back(line);
    }
    return lines;
  }

  testing::TStatementWorld W;
};

TEST_F(ResultBinding, QualifiedGroupByAndOrderByNameTheirTablesColumn) {
  EXPECT_EQ(W.Rows("SELECT t1.a, t2.a, COUNT(*) FROM t1, t2 GROUP BY t1.a, t2.a"),
            (Lines{"1|7|1", "1|8|1", "2|7|1", "2|8|1"}));
  EXPECT_EQ(W.Rows("SELECT t2.a, t1.a FROM t1, t2 GROUP BY t1.a, t2.a ORDER BY t1.a DESC, t2.a"),
            (Lines{"7|2", "8|2", "7|1", "8|1"}));
  // A result name is no table's column: t.a is the column a, whatever
  // another column is called.
  EXPECT_EQ(W.Rows("SELECT a AS x, b AS a FROM t ORDER BY t.a"), (Lines{"1|20", "2|10"}));
  EXPECT_EQ(W.Rows("SELECT b AS a, a AS b, COUNT(*) FROM t GROUP BY t.a ORDER BY t.b DESC"),
            (Lines{"20|1|1", "10|2|1"}));
  for (const char* sql :
       {"SELECT 5 AS b FROM t GROUP BY t.b", "SELECT a AS b, COUNT(*) FROM t GROUP BY t.b",
        "SELECT t1.a, COUNT(*) FROM t1, t2 GROUP BY t2.a", "SELECT a FROM t GROUP BY x.a"}) {
    SCOPED_TRACE(sql);
    const auto [code, message] = Failure(sql);
    EXPECT_EQ(code, 11949);
    EXPECT_NE(message.find("Expected column name but instead found "), std::string::npos)
        << message;
  }
}

TEST_F(ResultBinding, CountAllStandsWhereverAnAggregateMay) {
  EXPECT_EQ(W.Rows("SELECT -COUNT(*), 2 * COUNT(*), COUNT(*) + 1, SUM(a) - COUNT(*) FROM t"),
            (Lines{"-2|4|3|1"}));
  EXPECT_EQ(W.Rows("SELECT t2.a, 10 - COUNT(*) FROM t1, t2 WHERE t1.a <= t2.a - 6 GROUP BY t2.a "
                   "HAVING COUNT(*) > 1"),
            (Lines{"8|8"}));
}

TEST_F(ResultBinding, IntegerResultsBeyondTheirTypeAreNull) {
  W.Exec("CREATE TABLE n (g INTEGER, i INTEGER, s SMALLINT, l LARGEINT)");
  W.Exec("INSERT INTO n VALUES (1, 46341, 32767, 9000000000000000000)");
  W.Exec("INSERT INTO n VALUES (1, -2, 32767, 9000000000000000000)");
  EXPECT_EQ(W.Rows("SELECT i * i, i - 2147483647, -s FROM n"),
            (Lines{"-|-2147437306|-32767", "4|-|-32767"}));
  // SMALLINT sums as INTEGER; a LARGEINT sum past its range is NULL, in
  // one row and in groups.
  EXPECT_EQ(W.Rows("SELECT SUM(s), SUM(l) FROM n"), (Lines{"65534|-"}));
  EXPECT_EQ(W.Rows("SELECT g, SUM(s), SUM(l) FROM n GROUP BY g"), (Lines{"1|65534|-"}));
}

TEST_F(ResultBinding, ResultColumnChecks) {
  std::string many;
  for (int i = 0; i < 1025; ++i) many += i == 0 ? "a" : ", a";
  const struct {
    std::string sql;
    const char* message;
  } cases[] = {
      {"SELECT m FROM t UNION SELECT m FROM t",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns"},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 EXCEPT SELECT b FROM t",
       nullptr},  // no BLOB: runs
      {"SELECT a, m FROM t UNION ALL SELECT a, m FROM t INTERSECT SELECT a, m FROM t",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns"},
      {"SELECT a FROM t UNION SELECT a FROM t1 ORDER BY b",
       "Expected column name but instead found b"},
      {"SELECT a FROM t ORDER BY " + many, "Maximum number of ORDER BY columns (1024) exceeded"},
      {"SELECT a FROM t GROUP BY " + many, "Maximum number of GROUP BY columns (1024) exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 80));
    const auto [code, message] = Failure(c.sql);
    if (c.message == nullptr) {
      EXPECT_EQ(code, 0) << message;
      continue;
    }
    EXPECT_EQ(code, 11949);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // With ALL a BLOB column merges; a merged SELECT orders by a column's
  // source name too.
  EXPECT_EQ(W.Rows("SELECT a, m FROM t UNION ALL SELECT a, m FROM t ORDER BY 1"),
            (Lines{"1|x", "1|x", "2|y", "2|y"}));
  EXPECT_EQ(W.Rows("SELECT a AS x FROM t UNION SELECT a FROM t1 ORDER BY a DESC"),
            (Lines{"2", "1"}));
}

// AVG of dates and times of day is their day or millisecond numbers'
// average cut toward zero; of timestamps the plain average. The sums are
// exact: 4096 day numbers of this century leave 32 bits.
TEST_F(ResultBinding, AvgOfDatesTimesAndTimestamps) {
  W.Exec("CREATE TABLE d (g INTEGER, d DATE, t TIME, s TIMESTAMP)");
  W.Exec("INSERT INTO d VALUES (1, '2026-04-01', '09:00:00', '2026-04-01 09:00:00')");
  W.Exec("INSERT INTO d VALUES (1, '2026-04-04', '10:00:01', '2026-04-02 09:00:00')");
  W.Exec("INSERT INTO d VALUES (2, NULL, NULL, NULL)");
  W.Exec("CREATE TABLE e (d DATE, t TIME, s TIMESTAMP)");
  W.Exec("INSERT INTO e VALUES ('2026-04-02', '09:30:00.500', '2026-04-01 21:00:00')");
  const Lines expected = Values("SELECT d, t, s FROM e");
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(Values("SELECT AVG(d), AVG(t), AVG(s) FROM d"), expected);
  const Lines grouped = Values("SELECT g, AVG(d), AVG(t), AVG(s) FROM d GROUP BY g");
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_NE(grouped[0].find(expected[0]), std::string::npos) << grouped[0];
  EXPECT_EQ(W.Rows("SELECT g, AVG(d) FROM d GROUP BY g"), (Lines{"1|2026-04-02", "2|-"}));

  W.Exec("CREATE TABLE many (g INTEGER, d DATE)");
  std::string copies = "INSERT INTO many SELECT 1, e.d FROM e";
  for (int i = 0; i < 12; ++i) copies += ", t1 x" + std::to_string(i);  // 2^12 rows
  W.Exec(copies);
  const Lines day = W.Rows("SELECT d FROM e");
  EXPECT_EQ(W.Rows("SELECT AVG(d) FROM many"), day);
  EXPECT_EQ(W.Rows("SELECT g, AVG(d), COUNT(*) FROM many GROUP BY g"),
            (Lines{"1|" + day[0] + "|4096"}));
}

// LASTAUTOINC reads the table the statement opened for it, in a join
// condition too, and in the values, WHERE and joins of INSERT, UPDATE and
// DELETE: the value the table has given when the row is evaluated, so a
// statement kept prepared sees the appends between its runs and one that
// appends to the table itself reads the value before its own row.
TEST_F(ResultBinding, LastAutoIncReadsItsOwnTableInEveryStatement) {
  W.Exec("CREATE TABLE u (id AUTOINC, n INTEGER)");
  for (int i = 0; i < 3; ++i) W.Exec("INSERT INTO u (n) VALUES (1)");
  EXPECT_EQ(W.Rows("SELECT t1.a, t2.a FROM t1 JOIN t2 ON t2.a = t1.a + LASTAUTOINC('u') + 3"),
            (Lines{"1|7", "2|8"}));

  EXPECT_EQ(W.Exec("INSERT INTO t1 VALUES (LASTAUTOINC('u'))"), 1);
  EXPECT_EQ(W.Rows("SELECT a FROM t1"), (Lines{"1", "2", "3"}));
  EXPECT_EQ(W.Exec("INSERT INTO u (n) VALUES (LASTAUTOINC('u') * 10)"), 1);
  EXPECT_EQ(W.Rows("SELECT id, n FROM u WHERE id = 4"), (Lines{"4|30"}));
  EXPECT_EQ(W.Exec("UPDATE t2 SET a = a + LASTAUTOINC('u') WHERE a = IDENT_CURRENT('u') + 4"), 1);
  EXPECT_EQ(W.Rows("SELECT a FROM t2"), (Lines{"7", "12"}));
  EXPECT_EQ(W.Exec("UPDATE t1 SET a = t2.a FROM t1 JOIN t2 ON t2.a = t1.a + LASTAUTOINC('u') + 1"),
            1);
  EXPECT_EQ(W.Rows("SELECT a FROM t1 ORDER BY a"), (Lines{"1", "3", "7"}));
  EXPECT_EQ(W.Exec("DELETE FROM t1 WHERE a < LASTAUTOINC('u')"), 2);
  EXPECT_EQ(W.Rows("SELECT a FROM t1"), (Lines{"7"}));

  // Kept prepared: each run reads the table as it is then.
  TQueryStatement detail(W.Database());
  detail.PrepareStatement("INSERT INTO t2 VALUES (LASTAUTOINC('u'))");
  TDataChangeStatement insert(detail, W.Directory());
  for (int run = 0; run < 2; ++run) {
    W.Exec("INSERT INTO u (n) VALUES (0)");
    EXPECT_EQ(insert.Execute(), 1);
  }
  EXPECT_EQ(W.Rows("SELECT a FROM t2 ORDER BY a"), (Lines{"5", "6", "7", "12"}));

  const auto [code, message] = Failure("SELECT LASTAUTOINC('nothing') FROM t1");
  EXPECT_NE(code, 0);
  try {
    W.Exec("INSERT INTO t1 VALUES (LASTAUTOINC('nothing'))");
    ADD_FAILURE() << "no error";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), code) << e.what();
  }
}

// A statement kept prepared reads LASTAUTOINC of a table another process
// appended to since its last run: each run takes the table's state in
// before it reads it, as it does for its source tables.
TEST_F(ResultBinding, LastAutoIncSeesAnotherProcessesAppendsOnEveryRun) {
  W.Exec("CREATE TABLE u (id AUTOINC, n INTEGER)");
  W.Exec("INSERT INTO u (n) VALUES (1)");
  const auto appendInChild = [&] {
    return testing::RunInChild([&] {
      testing::TDatabaseWorld world(W.Folder());
      world.Session().SetPrivateDirectory(W.Folder().Engine("scratch"));
      auto database = world.Open();
      TStorageDirectory directory(*database);
      TQueryStatement statement(*database);
      statement.PrepareStatement("INSERT INTO u (n) VALUES (2)");
      return ExecuteNonSelectStatement(statement, directory) == 1 ? 0 : 1;
    });
  };

  TQueryStatement query(W.Database());
  query.PrepareStatement("SELECT a, LASTAUTOINC('u') FROM t1 WHERE a = 1");
  TSingleTableSelect select(query, W.Directory());
  TQueryStatement change(W.Database());
  change.PrepareStatement("INSERT INTO t2 VALUES (IDENT_CURRENT('u'))");
  TDataChangeStatement insert(change, W.Directory());
  const auto selected = [&] {
    const auto rows = select.Execute().Rows;
    return rows.size() == 1 ? testing::ValueText(rows[0][1]) : std::string("?");
  };

  EXPECT_EQ(selected(), "1");
  EXPECT_EQ(insert.Execute(), 1);
  for (const std::string expected : {"2", "3"}) {
    ASSERT_EQ(appendInChild(), 0);
    EXPECT_EQ(selected(), expected);
    EXPECT_EQ(insert.Execute(), 1);
  }
  EXPECT_EQ(W.Rows("SELECT a FROM t2 WHERE a < 7 ORDER BY a"), (Lines{"1", "2", "3"}));

  // Inside this process's own transaction the look costs no lock it lacks.
  W.Exec("START TRANSACTION");
  W.Exec("INSERT INTO u (n) VALUES (3)");
  EXPECT_EQ(selected(), "4");
  EXPECT_EQ(insert.Execute(), 1);
  W.Exec("COMMIT");
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM t2 WHERE a = 4"), Lines{"1"});
}

}  // namespace
}  // namespace korval
