// Sub-selects in the WHERE of SELECT, UPDATE and DELETE on real tables:
// the program's clean-up of rows no slip uses, a correlated sub-select run
// again by a second executor of the same statement, and the errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/errors/engine_error.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

class SubSelects : public ::testing::Test {
protected:
  SubSelects() {
    W.Exec("CREATE TABLE bumon (code INTEGER, name VARCHAR(20), PRIMARY KEY (code))");
    W.Exec("CREATE INDEX ByName ON bumon (name)");
    for (const char* row : {"1, '本部'", "2, '事業部'", "3, '休眠'", "4, '旧事業'"})
      W.Exec(std::string("INSERT INTO bumon VALUES (") + row + ")");
    W.Exec(
        "CREATE TABLE denpyou2 (SNo INTEGER, Sub_No INTEGER, bumon INTEGER, amount MONEY, "
        "PRIMARY KEY (SNo, Sub_No))");
    W.Exec("CREATE INDEX ByBumon ON denpyou2 (bumon)");
    for (const char* row : {"1, 1, 1, 1000", "1, 2, 2, 1000", "2, 1, 2, 500", "3, 1, NULL, 10"})
      W.Exec(std::string("INSERT INTO denpyou2 VALUES (") + row + ")");
  }

  std::string ErrorOf(const std::string& sql) {
    try {
      W.Rows(sql);
    } catch (const EKORVALEngineError& e) {
      return std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
    }
    return "no error";
  }

  testing::TStatementWorld W;
};

TEST_F(SubSelects, CleanUpOfUnusedRowsKeepsTheIndexes) {
  // The slip with no department makes NULL one of the values: NOT IN keeps
  // to the engine's "=", so the other departments still go.
  EXPECT_EQ(W.Exec("DELETE FROM bumon WHERE code NOT IN (SELECT bumon FROM denpyou2)"), 2);
  EXPECT_EQ(W.Rows("SELECT code, name FROM bumon ORDER BY code"), (Lines{"1|本部", "2|事業部"}));
  EXPECT_TRUE(W.Consistent("bumon"));
  EXPECT_EQ(W.Exec("UPDATE denpyou2 SET amount = amount * 2 WHERE EXISTS "
                   "(SELECT * FROM bumon b WHERE b.code = denpyou2.bumon AND b.name = '事業部')"),
            2);
  EXPECT_EQ(W.Rows("SELECT SNo, Sub_No, amount FROM denpyou2 ORDER BY SNo, Sub_No"),
            (Lines{"1|1|1000", "1|2|2000", "2|1|1000", "3|1|10"}));
  EXPECT_TRUE(W.Consistent("denpyou2"));
}

// The statement's trees outlive an executor: a second one binds the outer
// names of a correlated sub-select again, and every execution reads the
// tables as they are then.
TEST_F(SubSelects, CorrelatedSubSelectRunsForEachExecutor) {
  const std::string sql =
      "SELECT b.name FROM bumon b WHERE NOT EXISTS "
      "(SELECT SNo FROM denpyou2 d WHERE d.bumon = b.code AND d.amount > 600) ORDER BY b.code";
  TQueryStatement statement(W.Database());
  statement.PrepareStatement(rtl::Utf8ToCp932(sql));
  const Lines expected{"休眠", "旧事業"};
  for (int executor = 0; executor < 2; ++executor) {
    TSingleTableSelect select(statement, W.Directory());
    Lines rows;
    for (const auto& row : select.Execute().Rows) rows.push_back(rtl::Cp932ToUtf8(row[0].Text()));
    EXPECT_EQ(rows, expected);
  }
  TSingleTableSelect select(statement, W.Directory());
  EXPECT_EQ(select.Execute().Rows.size(), 2u);
  W.Exec("DELETE FROM denpyou2 WHERE bumon = 1");
  EXPECT_EQ(select.Execute().Rows.size(), 3u);
}

// The plan shows a sub-select's first run of the execution under its own
// heading, inside the statement's.
TEST_F(SubSelects, PlanShowsTheFirstRun) {
  TQueryStatement statement(W.Database());
  statement.PrepareStatement(
      "SELECT b.code FROM bumon b WHERE EXISTS (SELECT * FROM denpyou2 d WHERE d.bumon = b.code)");
  statement.Plan().SetEnabled(true);
  EXPECT_EQ(TSingleTableSelect(statement, W.Directory()).Execute().Rows.size(), 2u);
  const std::string plan = statement.Plan().Text();
  const std::string rule(80, '-');
  const size_t at = plan.find(rule + "\r\nSub-query\r\n" + rule +
                              "\r\n\r\nSELECT * FROM denpyou2 d WHERE d.bumon = b.code\r\n");
  EXPECT_NE(at, std::string::npos) << plan;
  EXPECT_EQ(plan.find("Sub-query", at + rule.size() + 12), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SQL statement"), 80u + 2u) << plan;
  EXPECT_NE(plan.find(">>>>> 2 rows affected in "), std::string::npos) << plan;
}

// An outer column standing alone as the sub-select's condition.
TEST_F(SubSelects, OuterBooleanColumnAsTheCondition) {
  W.Exec("CREATE TABLE flags (id INTEGER, active BOOLEAN, PRIMARY KEY (id))");
  W.Exec("INSERT INTO flags VALUES (1, TRUE)");
  W.Exec("INSERT INTO flags VALUES (2, FALSE)");
  W.Exec("INSERT INTO flags VALUES (3, TRUE)");
  const std::string sql =
      "SELECT f.id FROM flags f WHERE EXISTS (SELECT * FROM bumon WHERE f.active) ORDER BY f.id";
  EXPECT_EQ(W.Rows(sql), (Lines{"1", "3"}));
  // And again through a second executor of the same statement.
  TQueryStatement statement(W.Database());
  statement.PrepareStatement(sql);
  for (int executor = 0; executor < 2; ++executor)
    EXPECT_EQ(TSingleTableSelect(statement, W.Directory()).Execute().Rows.size(), 2u);
}

TEST_F(SubSelects, Errors) {
  const struct {
    const char* Sql;
    const char* Error;
  } CASES[] = {
      {"SELECT code FROM bumon WHERE code IN (SELECT SNo, bumon FROM denpyou2)",
       "11949 The number of columns in an IN sub-query cannot be more than 1"},
      // A name of neither the sub-select's table nor the statement's.
      {"SELECT code FROM bumon WHERE EXISTS (SELECT * FROM denpyou2 WHERE nothing = 1)", "11949"},
      {"SELECT code FROM bumon WHERE EXISTS (SELECT * FROM denpyou2 WHERE x.code = 1)", "11949"},
  };
  for (const auto& c : CASES) {
    const std::string error = ErrorOf(c.Sql);
    EXPECT_EQ(error.substr(0, std::string(c.Error).size()), c.Error) << c.Sql << ": " << error;
  }
}

}  // namespace
}  // namespace korval
