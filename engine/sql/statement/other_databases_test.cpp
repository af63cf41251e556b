// Statements whose tables live in another database folder or in the
// in-memory database: the totals the program writes from its data folder
// into a work folder, the transaction that write runs in, and the table
// statements on such tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

class OtherDatabases : public ::testing::Test {
protected:
  OtherDatabases() {
    AnsiString folder = Work.Engine();
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    WorkTable = "\"" + folder + "\\work\"";
    W.Exec(
        "CREATE TABLE journal (SNo INTEGER, code VARCHAR(4), amount INTEGER, PRIMARY KEY (SNo))");
    const char* rows[] = {"1, 'a', 100", "2, 'b', 20", "3, 'a', 5", "4, 'c', 7", "5, 'b', 1"};
    for (const char* row : rows) W.Exec(std::string("INSERT INTO journal VALUES (") + row + ")");
    W.Exec("CREATE TABLE " + WorkTable + " (code VARCHAR(4), total INTEGER, PRIMARY KEY (code))");
  }

  Lines WorkRows() { return W.Rows("SELECT code, total FROM " + WorkTable + " ORDER BY code"); }

  // The work folder's database as the session shares it (a use taken here
  // and given back with the object).
  struct TWorkDatabase {
    TDataSession& Session;
    TDataDirectory* Database;
    TWorkDatabase(TDataSession& session, const AnsiString& path)
        : Session(session),
          Database(static_cast<TDataDirectory*>(session.OpenDataDirectory("", path))) {}
    ~TWorkDatabase() { Session.CloseDataDirectory(Database); }
  };

  testing::TTestFolder Work;
  testing::TStatementWorld W;
  std::string WorkTable;
};

// The program's totals: summed from the journal of the data folder into
// the work table of the work folder, then corrected and cleared there.
TEST_F(OtherDatabases, TotalsGoFromTheDataFolderIntoTheWorkFolder) {
  EXPECT_EQ(W.Exec("INSERT INTO " + WorkTable +
                   " (code, total) SELECT code, SUM(amount) FROM journal GROUP BY code"),
            3);
  EXPECT_EQ(WorkRows(), (Lines{"a|105", "b|21", "c|7"}));
  EXPECT_EQ(W.Exec("UPDATE " + WorkTable + " SET total = total * 2 WHERE code <> 'c'"), 2);
  EXPECT_EQ(W.Exec("DELETE FROM " + WorkTable + " WHERE total < 10"), 1);
  EXPECT_EQ(WorkRows(), (Lines{"a|210", "b|42"}));
  // No table of that name was made or touched in the data folder.
  EXPECT_FALSE(W.Database().DataTableExists("work", false, false));
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM journal"), (Lines{"5"}));
  EXPECT_EQ(W.Exec("EMPTY TABLE " + WorkTable), 2);
  EXPECT_TRUE(WorkRows().empty());
  W.Exec("DROP TABLE " + WorkTable);
  TWorkDatabase work(W.World().Session(), Work.Engine());
  EXPECT_FALSE(work.Database->DataTableExists("work", false, false));
}

// Without COMMIT INTERVAL the write is one unit in a transaction of the
// work folder's database: a row that fails takes the rows before it back,
// and the data folder, only read, is left as it was and in no transaction.
TEST_F(OtherDatabases, AFailedWriteIntoTheWorkFolderLeavesNoRow) {
  W.Exec("INSERT INTO " + WorkTable + " VALUES ('c', 1)");
  int32_t code = 0;
  try {
    W.Exec("INSERT INTO " + WorkTable +
           " SELECT code, SUM(amount) FROM journal GROUP BY code ORDER BY code");
  } catch (const EKORVALEngineError& e) {
    code = e.ErrorCode();
  }
  EXPECT_NE(code, 0);  // 'c' is there: its key is refused after 'a' and 'b'
  EXPECT_EQ(WorkRows(), (Lines{"c|1"}));
  EXPECT_FALSE(W.Database().InTransaction());
  TWorkDatabase work(W.World().Session(), Work.Engine());
  EXPECT_FALSE(work.Database->InTransaction());
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM journal"), (Lines{"5"}));
}

// The statement's transaction is the target's database's: a caller's
// transaction on the data folder does not hold the work folder's rows,
// one on the work folder does (and is left to the caller).
TEST_F(OtherDatabases, TheTargetsDatabaseDecidesWhoseTransactionHoldsTheRows) {
  const std::string write =
      "INSERT INTO " + WorkTable + " SELECT code, SUM(amount) FROM journal GROUP BY code";
  W.Exec("START TRANSACTION");
  EXPECT_EQ(W.Exec(write), 3);
  W.Exec("DELETE FROM journal");
  W.Exec("ROLLBACK");
  EXPECT_EQ(WorkRows().size(), 3u);
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM journal"), (Lines{"5"}));

  W.Exec("EMPTY TABLE " + WorkTable);
  TWorkDatabase work(W.World().Session(), Work.Engine());
  work.Database->StartTransaction({});
  EXPECT_EQ(W.Exec(write), 3);
  EXPECT_TRUE(work.Database->InTransaction());
  work.Database->RollbackTransaction();
  EXPECT_TRUE(WorkRows().empty());
}

// The table statements on a table of another folder: each works there.
TEST_F(OtherDatabases, TableStatementsWorkOnTheOtherFolder) {
  W.Exec("INSERT INTO " + WorkTable + " SELECT code, amount FROM journal WHERE SNo < 3");
  const std::string file = W.Folder().Engine("work.txt");
  const struct {
    std::string sql;
    int32_t rows;
  } steps[] = {
      {"CREATE INDEX ByTotal ON " + WorkTable + " (total)", 0},
      {"ALTER TABLE " + WorkTable + " ADD note VARCHAR(10)", 0},
      {"OPTIMIZE TABLE " + WorkTable + " NOBACKUP", 2},
      {"VERIFY TABLE " + WorkTable, 0},
      {"REPAIR TABLE " + WorkTable, 0},
      {"UPGRADE TABLE " + WorkTable, 0},
      {"EXPORT TABLE " + WorkTable + " TO \"" + file + "\"", 2},
      {"DROP INDEX " + WorkTable + ".ByTotal", 0},
      {"CREATE TABLE IF NOT EXISTS " + WorkTable + " (x INTEGER)", 0},
      {"DROP TABLE IF EXISTS " + WorkTable.substr(0, WorkTable.size() - 1) + "9\"", 0},
  };
  for (const auto& step : steps) EXPECT_EQ(W.Exec(step.sql), step.rows) << step.sql;
  EXPECT_EQ(W.Rows("SELECT code, total, note FROM " + WorkTable + " ORDER BY code"),
            (Lines{"a|100|-", "b|20|-"}));
  EXPECT_EQ(W.Exec("EMPTY TABLE " + WorkTable), 2);
  EXPECT_EQ(W.Exec("IMPORT TABLE " + WorkTable + " FROM \"" + file + "\""), 2);
  EXPECT_EQ(WorkRows(), (Lines{"a|100", "b|20"}));
}

// RENAME keeps a table in its database: the new name may repeat the
// folder, never name another one.
TEST_F(OtherDatabases, RenameStaysInTheTablesDatabase) {
  const std::string folder = WorkTable.substr(1, WorkTable.size() - 7);  // without "\work"
  W.Exec("RENAME TABLE " + WorkTable + " TO work2");
  W.Exec("RENAME TABLE \"" + folder + "\\work2\" TO \"" + folder + "\\work3\"");
  EXPECT_TRUE(W.Rows("SELECT * FROM \"" + folder + "\\work3\"").empty());
  int32_t code = 0;
  std::string message;
  try {
    W.Exec("RENAME TABLE \"" + folder + "\\work3\" TO \"elsewhere\\work\"");
  } catch (const EKORVALEngineError& e) {
    code = e.ErrorCode();
    message = e.Message();
  }
  EXPECT_EQ(code, 11950);
  EXPECT_NE(message.find("cannot be renamed into another database"), std::string::npos);
  EXPECT_FALSE(W.Database().DataTableExists("work2", false, false));
  EXPECT_FALSE(W.Database().DataTableExists("work3", false, false));
}

// The in-memory database: made, written, renamed and dropped by name.
TEST_F(OtherDatabases, InMemoryTables) {
  W.Exec("CREATE TABLE \"Memory\\kari\" (code VARCHAR(4), total INTEGER)");
  EXPECT_EQ(W.Exec("INSERT INTO \"Memory\\kari\" SELECT code, SUM(amount) FROM journal "
                   "GROUP BY code"),
            3);
  EXPECT_EQ(W.Exec("UPDATE \"Memory\\kari\" SET total = 0 WHERE code = 'a'"), 1);
  EXPECT_EQ(W.Exec("DELETE FROM \"Memory\\kari\" WHERE code = 'b'"), 1);
  W.Exec("RENAME TABLE \"Memory\\kari\" TO kari2");
  EXPECT_EQ(W.Rows("SELECT code, total FROM \"Memory\\kari2\" ORDER BY code"),
            (Lines{"a|0", "c|7"}));
  EXPECT_FALSE(W.Database().DataTableExists("kari2", false, false));
  W.Exec("DROP TABLE \"Memory\\kari2\"");
  EXPECT_THROW(W.Rows("SELECT * FROM \"Memory\\kari2\""), EKORVALEngineError);
}

}  // namespace
}  // namespace korval
