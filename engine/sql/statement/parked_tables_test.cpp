// Tables parked between statements: a statement's table, closed at its end,
// is kept by its database object for the next statement, and still counts
// as closed everywhere. What anyone does to the table between two
// statements — through this database object, another one of this process,
// or another process — is seen by the second statement exactly as if the
// table had been closed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/exit_at_write.h"
#include "engine/storage/testing/os_calls_override.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;
using testing::ErrorCodeOf;
using testing::RunInChild;
using testing::TExitAtWrite;
using testing::TSignalPipe;
using testing::TStatementWorld;
using testing::TTestFolder;
using testing::ValueText;

const char* const SELECT_ALL = "SELECT a, b FROM t";

void Fill(TStatementWorld& w) {
  w.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  for (const char* row : {"1, 'one'", "2, 'two'", "3, 'three'"})
    w.Exec(std::string("INSERT INTO t VALUES (") + row + ")");
}

// Runs one statement (UTF-8) that returns no rows on a database object.
void Exec(TDataDirectory& database, TStorageDirectory& directory, const std::string& sql) {
  TQueryStatement statement(database);
  statement.PrepareStatement(rtl::Utf8ToCp932(sql));
  ExecuteNonSelectStatement(statement, directory);
}

// What is done to "t" between two statements, on some database object, and
// what the second statement then finds.
struct TChange {
  const char* Name;
  std::function<void(TDataDirectory&, TStorageDirectory&)> Run;
  const char* Query;
  Lines Rows;
};

std::vector<TChange> Changes() {
  const auto statements = [](std::vector<std::string> sql) {
    return [sql](TDataDirectory& database, TStorageDirectory& directory) {
      for (const std::string& s : sql) Exec(database, directory, s);
    };
  };
  return {
      {"insert",
       statements({"INSERT INTO t VALUES (4, 'four')"}),
       SELECT_ALL,
       {"1|one", "2|two", "3|three", "4|four"}},
      {"empty",
       statements({"EMPTY TABLE t", "INSERT INTO t VALUES (7, 'seven')"}),
       SELECT_ALL,
       {"7|seven"}},
      {"alter",
       statements({"ALTER TABLE t ADD c INTEGER", "UPDATE t SET c = a * 10"}),
       "SELECT a, c FROM t",
       {"1|10", "2|20", "3|30"}},
      {"restructure",
       statements({"DELETE FROM t WHERE a = 2", "OPTIMIZE TABLE t NOBACKUP"}),
       SELECT_ALL,
       {"1|one", "3|three"}},
      {"drop",
       statements({"DROP TABLE t", "CREATE TABLE t (a INTEGER, b VARCHAR(10))",
                   "INSERT INTO t VALUES (9, 'nine')"}),
       SELECT_ALL,
       {"9|nine"}},
      {"rename",
       statements({"RENAME TABLE t TO u", "CREATE TABLE t (a INTEGER, b VARCHAR(10))",
                   "INSERT INTO t VALUES (8, 'eight')"}),
       "SELECT a, b FROM u",
       {"1|one", "2|two", "3|three"}},
      {"exclusive open",
       [](TDataDirectory&, TStorageDirectory& directory) {
         TDataCursor cursor(directory);
         cursor.Naming().SetTableName("t");
         cursor.Mode().Exclusive = true;
         cursor.OpenCursor();
         cursor.CloseCursor(false);
       },
       SELECT_ALL,
       {"1|one", "2|two", "3|three"}},
  };
}

// After the rename, the new table under the old name holds its own row.
void CheckRenamedAway(TStatementWorld& w, const TChange& change) {
  if (std::string(change.Name) == "rename") {
    EXPECT_EQ(w.Rows(SELECT_ALL), Lines{"8|eight"});
  }
}

// Runs `work` in a child process, on a database object of its own over
// `folder`; 0 when it ran through.
int RunOnFolderInChild(const TTestFolder& folder,
                       const std::function<void(TDataDirectory&, TStorageDirectory&)>& work) {
  return RunInChild([&] {
    testing::TDatabaseWorld world(folder);
    world.Session().SetPrivateDirectory(folder.Engine("scratch"));
    auto database = world.Open();
    TStorageDirectory directory(*database);
    work(*database, directory);
    return 0;
  });
}

// One execution of `statement`: its column names, then "a|b|c" rows (UTF-8).
Lines Answer(TQueryStatement& statement, TStorageDirectory& directory) {
  const TSelectResult result = TSingleTableSelect(statement, directory).Execute();
  std::string names;
  for (const AnsiString& name : result.ColumnNames) names += name + ";";
  Lines lines{rtl::Cp932ToUtf8(names)};
  for (const auto& row : result.Rows) {
    std::string line;
    for (const TResultValue& v : row) line += (line.empty() ? "" : "|") + ValueText(v);
    lines.push_back(rtl::Cp932ToUtf8(line));
  }
  return lines;
}

TEST(ParkedTables, ATableParkedByItsStatementCountsAsClosed) {
  TStatementWorld w;
  Fill(w);
  TDataDirectory& db = w.Database();
  const Lines rows = {"1|one", "2|two", "3|three"};
  ASSERT_EQ(w.Rows(SELECT_ALL), rows);
  EXPECT_EQ(db.ParkedTableCount(), 1u);
  EXPECT_EQ(db.DataTableCount(), 0u);
  EXPECT_FALSE(db.GetHasOpenTables());
  EXPECT_EQ(db.FindDataTable("t"), nullptr);
  EXPECT_FALSE(db.DataTableExists("t", true, false));
  EXPECT_TRUE(db.DataTableExists("t", false, false));

  // Taken back by the next open, with the uses of a first open: a cursor
  // open on a fresh database object counts the same.
  const auto usesOfOneCursor = [](TDataDirectory& database, TStorageDirectory& directory) {
    TDataCursor cursor(directory);
    cursor.Naming().SetTableName("t");
    cursor.OpenCursor();
    const TDirectoryTable* table = database.FindDataTable("t");
    return table == nullptr ? std::pair{-1, -1}
                            : std::pair{table->UseCount(), table->ClientUseCount()};
  };
  auto fresh = w.World().Open();
  TStorageDirectory freshDirectory(*fresh);
  const auto expected = usesOfOneCursor(*fresh, freshDirectory);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(usesOfOneCursor(db, w.Directory()), expected) << round;
    EXPECT_EQ(db.ParkedTableCount(), 1u) << round;
    EXPECT_EQ(db.DataTableCount(), 0u) << round;
  }
  EXPECT_EQ(w.Rows(SELECT_ALL), rows);

  // An exclusive open here closes it for real first.
  {
    auto exclusive = w.Cursor("t", true);
    exclusive->OpenCursor();
    EXPECT_EQ(db.ParkedTableCount(), 0u);
    EXPECT_EQ(db.DataTableCount(), 1u);
  }
  EXPECT_EQ(db.DataTableCount(), 0u);

  // The end of a transaction, which closes every idle table, leaves a
  // parked one parked: it is closed already.
  ASSERT_EQ(w.Rows(SELECT_ALL), rows);
  ASSERT_EQ(db.ParkedTableCount(), 1u);
  db.StartTransaction();
  db.CommitTransaction();
  EXPECT_EQ(db.ParkedTableCount(), 1u);
  EXPECT_EQ(w.Rows(SELECT_ALL), rows);
}

// A statement inside a transaction keeps its table open until the end; the
// commit or rollback then closes it as the statement's end would have
// outside it: parked, its caches kept, holding nothing another process
// could notice.
TEST(ParkedTables, AStatementsTableIsParkedWhenItsTransactionEnds) {
  TStatementWorld w;
  Fill(w);
  TDataDirectory& db = w.Database();
  const TTestFolder& folder = w.Folder();
  const auto exclusiveOpenInChild = [&] {
    return RunOnFolderInChild(folder, [](TDataDirectory&, TStorageDirectory& directory) {
      TDataCursor cursor(directory);
      cursor.Naming().SetTableName("t");
      cursor.Mode().Exclusive = true;
      cursor.OpenCursor();
      cursor.CloseCursor(false);
    });
  };
  struct TEnd {
    const char* Name;
    bool Commit;
    Lines Rows;
  };
  for (const TEnd& end : {TEnd{"commit", true, {"1|one", "2|two", "3|three", "4|four"}},
                          TEnd{"rollback", false, {"1|one", "2|two", "3|three", "4|four"}}}) {
    SCOPED_TRACE(end.Name);
    db.StartTransaction();
    w.Exec(end.Commit ? "INSERT INTO t VALUES (4, 'four')" : "DELETE FROM t WHERE a = 1");
    EXPECT_EQ(db.DataTableCount(), 1u);
    EXPECT_EQ(db.ParkedTableCount(), 0u);
    if (end.Commit)
      db.CommitTransaction();
    else
      db.RollbackTransaction();
    EXPECT_EQ(db.DataTableCount(), 0u);
    EXPECT_EQ(db.ParkedTableCount(), 1u);
    EXPECT_FALSE(db.GetHasOpenTables());
    EXPECT_EQ(exclusiveOpenInChild(), 0);
    EXPECT_EQ(w.Rows(SELECT_ALL), end.Rows);
    EXPECT_EQ(db.ParkedTableCount(), 1u);
  }
}

// Whether this process has a descriptor open on the file (a parked table
// keeps its files open; a closed one does not).
bool ProcessHolds(const std::string& nativePath) {
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(nativePath);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == wanted) return true;
  }
  return false;
}

// Files opened since the count was last set to 0.
int& FilesOpened() {
  static int count = 0;
  return count;
}

TEST(ParkedTables, ATableThisProcessWroteIsTakenBackWithItsCaches) {
  // The header held after each write is the one on disk, so the statement
  // after the write takes the parked table back, caches and all, and opens
  // no file. (Held with more digits than the disk keeps, it differed from
  // the disk's after nearly every write, and the table was opened anew.)
  TStatementWorld w;
  Fill(w);
  // The first such statement opens what every later one reuses.
  ASSERT_EQ(w.Rows("SELECT a FROM t WHERE a = 1").size(), 1u);
  testing::TOSCallsOverride calls;
  OSCalls().Open = [](const char* path, int flags, mode_t mode) {
    ++FilesOpened();
    return ::open(path, flags, mode);
  };
  for (int a = 4; a < 24; ++a) {
    SCOPED_TRACE(a);
    w.Exec("INSERT INTO t VALUES (" + std::to_string(a) + ", 'x')");
    FilesOpened() = 0;
    EXPECT_EQ(w.Rows("SELECT a FROM t WHERE a = " + std::to_string(a)).size(), 1u);
    EXPECT_EQ(FilesOpened(), 0);
    EXPECT_EQ(w.Database().ParkedTableCount(), 1u);
  }
}

TEST(ParkedTables, OnlyAFewTablesStayParkedTheLeastRecentlyUsedCloseFirst) {
  TStatementWorld w;
  const size_t count = TDataDirectory::MaxParkedTables + 3;
  const auto name = [](size_t i) { return "t" + std::to_string(i); };
  const auto held = [&] {
    std::vector<size_t> tables;
    for (size_t i = 0; i < count; ++i)
      if (ProcessHolds(w.Folder().Native(name(i) + ".dat"))) tables.push_back(i);
    return tables;
  };
  const auto range = [](size_t first, size_t last) {
    std::vector<size_t> tables;
    for (size_t i = first; i <= last; ++i) tables.push_back(i);
    return tables;
  };
  for (size_t i = 0; i < count; ++i) {
    w.Exec("CREATE TABLE " + name(i) + " (a INTEGER)");
    w.Exec("INSERT INTO " + name(i) + " VALUES (" + std::to_string(i) + ")");
  }
  // Each statement parks its table, inserts as well as queries.
  EXPECT_EQ(held(), range(3, count - 1));
  for (size_t i = 0; i < count; ++i)
    ASSERT_EQ(w.Rows("SELECT a FROM " + name(i)), Lines{std::to_string(i)});
  EXPECT_EQ(w.Database().ParkedTableCount(), TDataDirectory::MaxParkedTables);
  EXPECT_EQ(w.Database().DataTableCount(), 0u);
  EXPECT_EQ(held(), range(3, count - 1));
  // A parked table read again is parked anew as the most recent; one closed
  // for good comes back and sends the least recent away.
  ASSERT_EQ(w.Rows("SELECT a FROM t3"), Lines{"3"});
  ASSERT_EQ(w.Rows("SELECT a FROM t0"), Lines{"0"});
  std::vector<size_t> expected = range(5, count - 1);
  expected.insert(expected.begin(), {0, 3});
  EXPECT_EQ(held(), expected);
  EXPECT_EQ(w.Database().ParkedTableCount(), TDataDirectory::MaxParkedTables);
  // The database object closes them with itself.
  w.Reopen();
  EXPECT_EQ(held(), std::vector<size_t>{});
}

// A limit on the descriptors a process holds, applied to the engine's opens
// as the kernel would: EMFILE once `limit` are held. Counting leaves the
// real limit alone, which the sanitizers' own checks need room under.
int& DescriptorLimit() {
  static int limit = 0;
  return limit;
}

int HeldDescriptors() {
  int held = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++held;
  return held - 1;  // the listing's own
}

// With no descriptor left for an open, the parked tables give theirs back
// and the open goes on: a process near its limit is never refused for
// tables no one uses.
TEST(ParkedTables, AnOpenOutOfDescriptorsClosesTheParkedTablesFirst) {
  TStatementWorld w;
  const size_t count = TDataDirectory::MaxParkedTables + 1;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "t" + std::to_string(i);
    w.Exec("CREATE TABLE " + name + " (a INTEGER)");
    w.Exec("INSERT INTO " + name + " VALUES (" + std::to_string(i) + ")");
  }
  ASSERT_EQ(w.Database().ParkedTableCount(), TDataDirectory::MaxParkedTables);
  testing::TOSCallsOverride calls;
  OSCalls().Open = [](const char* path, int flags, mode_t mode) {
    if (HeldDescriptors() >= DescriptorLimit()) {
      errno = EMFILE;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  // Room for one more: t0, closed for good, needs two.
  DescriptorLimit() = HeldDescriptors() + 1;
  EXPECT_EQ(w.Rows("SELECT a FROM t0"), Lines{"0"});
  EXPECT_EQ(w.Database().ParkedTableCount(), 1u);
  // No room even once t0 gave its two back: the error is the system's.
  DescriptorLimit() = HeldDescriptors() - 2;
  EXPECT_EQ(ErrorCodeOf([&] { w.Rows("SELECT a FROM t1"); }), KORVAL_OSEMFILE);
  EXPECT_EQ(w.Database().ParkedTableCount(), 0u);
}

TEST(ParkedTables, ChangesMadeHereOrThroughAnotherDatabaseObjectAreSeen) {
  for (const bool here : {true, false}) {
    for (const TChange& change : Changes()) {
      SCOPED_TRACE(std::string(change.Name) + (here ? " here" : " through another object"));
      TStatementWorld w;
      Fill(w);
      ASSERT_EQ(w.Rows(SELECT_ALL).size(), 3u);
      ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
      if (here) {
        change.Run(w.Database(), w.Directory());
      } else {
        auto other = w.World().Open();
        TStorageDirectory directory(*other);
        change.Run(*other, directory);
      }
      EXPECT_EQ(w.Rows(change.Query), change.Rows);
      CheckRenamedAway(w, change);
    }
  }
}

TEST(ParkedTables, ChangesMadeByAnotherProcessAreSeen) {
  for (const TChange& change : Changes()) {
    SCOPED_TRACE(change.Name);
    TStatementWorld w;
    Fill(w);
    ASSERT_EQ(w.Rows(SELECT_ALL).size(), 3u);
    ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
    ASSERT_EQ(RunOnFolderInChild(w.Folder(), change.Run), 0);
    EXPECT_EQ(w.Rows(change.Query), change.Rows);
    CheckRenamedAway(w, change);
  }
}

// A child process that commits `sql` in one transaction on "t", cut off at
// its exitAt-th write to the folder's files as by a crash: 0 when cut, else
// 10 + the writes the commit made.
int CommitCutInChild(const TTestFolder& folder, const std::vector<std::string>& sql, int exitAt) {
  return RunInChild([&] {
    testing::TDatabaseWorld world(folder);
    world.Session().SetPrivateDirectory(folder.Engine("scratch"));
    auto database = world.Open();
    TStorageDirectory directory(*database);
    database->StartTransaction({"t"});
    for (const std::string& s : sql) Exec(*database, directory, s);
    TExitAtWrite::Arm(exitAt);
    database->CommitTransaction();
    const int seen = TExitAtWrite::Seen();
    TExitAtWrite::Left() = 0;
    return 10 + seen;
  });
}

// Another process's commit cut off by a crash while the table was parked,
// at each of its writes in turn: the next statements read the table as it
// was before that commit, never half of it, whether the commit rewrote rows
// in place or grew the files, and whether the statements before had cached
// every block or only those of one row (the rest then read from the disk
// after the cut); the next change made here (whose lock rolls the cut
// commit back) lands on that state, as another database object then reads
// it.
TEST(ParkedTables, ACommitCutOffWhileParkedIsNeverReadHalfDone) {
  struct TTable {
    const char* Name;
    std::vector<std::string> Sql;  // made by another process
    Lines Rows;                    // SELECT_ALL
    bool AllRead;                  // by the statements before, else row 2 only
  };
  TTable few{"few rows, all read",
             {"CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))",
              "INSERT INTO t VALUES (1, 'one')", "INSERT INTO t VALUES (2, 'two')",
              "INSERT INTO t VALUES (3, 'three')"},
             {"1|one", "2|two", "3|three"},
             true};
  TTable many{"many rows, one read",
              {"CREATE TABLE t (a INTEGER, b VARCHAR(120), PRIMARY KEY (a))"},
              {},
              false};
  for (int a = 1; a <= 60; ++a) {
    std::string b = "row " + std::to_string(a);
    b.resize(100, '.');
    many.Sql.push_back("INSERT INTO t VALUES (" + std::to_string(a) + ", '" + b + "')");
    many.Rows.push_back(std::to_string(a) + "|" + b);
  }
  const std::vector<std::vector<std::string>> commits = {
      {"UPDATE t SET b = 'changed'"},
      {"INSERT INTO t VALUES (1001, 'new')", "INSERT INTO t VALUES (1002, 'new')",
       "UPDATE t SET b = 'changed' WHERE a = 2"},
  };
  for (const TTable& table : {few, many}) {
    const Lines second = {table.Rows[1].substr(table.Rows[1].find('|') + 1)};
    // A folder whose table was made by another process, and read and
    // parked here.
    const auto parked = [&](TStatementWorld& w) {
      ASSERT_EQ(RunOnFolderInChild(w.Folder(),
                                   [&](TDataDirectory& database, TStorageDirectory& directory) {
                                     database.StartTransaction({});
                                     for (const std::string& sql : table.Sql)
                                       Exec(database, directory, sql);
                                     database.CommitTransaction();
                                   }),
                0);
      if (table.AllRead) {
        ASSERT_EQ(w.Rows(SELECT_ALL), table.Rows);
      }
      ASSERT_EQ(w.Rows("SELECT b FROM t WHERE a = 2"), second);
      ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
    };
    for (const auto& sql : commits) {
      SCOPED_TRACE(std::string(table.Name) + ", " + sql.front());
      int writes = 0;
      {
        TStatementWorld w;
        parked(w);
        writes = CommitCutInChild(w.Folder(), sql, 1 << 20) - 10;
        ASSERT_NE(w.Rows(SELECT_ALL), table.Rows);
      }
      ASSERT_GT(writes, 1);
      for (int cut = 1; cut <= writes; ++cut) {
        SCOPED_TRACE(cut);
        TStatementWorld w;
        parked(w);
        ASSERT_EQ(CommitCutInChild(w.Folder(), sql, cut), 0);
        EXPECT_EQ(w.Rows(SELECT_ALL), table.Rows);
        EXPECT_EQ(w.Rows("SELECT b FROM t WHERE a = 2"), second);
        EXPECT_EQ(w.Rows("SELECT COUNT(*) FROM t"), Lines{std::to_string(table.Rows.size())});
        w.Exec("INSERT INTO t VALUES (999, 'last')");
        Lines after = table.Rows;
        after.push_back("999|last");
        EXPECT_EQ(w.Rows(SELECT_ALL), after);
        auto other = w.World().Open();
        TStorageDirectory directory(*other);
        TQueryStatement statement(*other);
        statement.PrepareStatement(SELECT_ALL);
        after.insert(after.begin(), "a;b;");
        EXPECT_EQ(Answer(statement, directory), after);
      }
    }
  }
}

// A commit of another process that grew the files and was cut off by a
// crash before it reached the data header, followed here by a change
// statement first (which holds no read lock from its open to its first
// read): the open rolls the cut commit back before it checks the headers
// against the files' sizes, whether it takes a parked table back or opens
// the table afresh in another database object, and the change lands on the
// table as it was before that commit.
TEST(ParkedTables, AChangeAfterACutGrowingCommitOpensTheTableAsBeforeIt) {
  const std::vector<std::string> sql = {"INSERT INTO t VALUES (1001, 'new')",
                                        "INSERT INTO t VALUES (1002, 'new')",
                                        "UPDATE t SET b = 'changed' WHERE a = 2"};
  const Lines before = {"1|one", "2|two", "3|three"};
  int writes = 0;
  {
    TStatementWorld w;
    Fill(w);
    writes = CommitCutInChild(w.Folder(), sql, 1 << 20) - 10;
  }
  ASSERT_GT(writes, 1);
  for (const bool parkedHere : {true, false}) {
    for (int cut = 1; cut <= writes; ++cut) {
      SCOPED_TRACE(std::string(parkedHere ? "parked" : "another object") + ", cut at write " +
                   std::to_string(cut));
      TStatementWorld w;
      Fill(w);
      ASSERT_EQ(w.Rows(SELECT_ALL), before);
      ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
      auto other = w.World().Open();
      TStorageDirectory directory(*other);
      ASSERT_EQ(CommitCutInChild(w.Folder(), sql, cut), 0);
      const char* insert = "INSERT INTO t VALUES (999, 'last')";
      if (parkedHere)
        EXPECT_EQ(ErrorCodeOf([&] { w.Exec(insert); }), 0);
      else
        EXPECT_EQ(ErrorCodeOf([&] { Exec(*other, directory, insert); }), 0);
      Lines after = before;
      after.push_back("999|last");
      EXPECT_EQ(w.Rows(SELECT_ALL), after);
    }
  }
}

// A data file whose size no longer fits its header, cut or grown by a hand
// other than the engine's while the table was parked (its header as it
// was), fails the next statement's header checks as on a closed table; the
// file made whole again reads as before.
TEST(ParkedTables, ADataFileResizedBehindItsHeaderFailsTheNextStatementsChecks) {
  for (const int64_t change : {int64_t{-1}, int64_t{1}}) {
    SCOPED_TRACE(change);
    TStatementWorld w;
    Fill(w);
    const Lines rows = {"1|one", "2|two", "3|three"};
    ASSERT_EQ(w.Rows(SELECT_ALL), rows);
    ASSERT_EQ(w.Rows(SELECT_ALL), rows);
    ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
    const std::string path = w.Folder().Native("t.dat");
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    const std::string whole = w.Folder().ReadNative("t.dat");
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size + change));
    EXPECT_EQ(ErrorCodeOf([&] { w.Rows(SELECT_ALL); }), KORVAL_HEADERCORRUPT);
    w.Folder().WriteNative("t.dat", whole);
    EXPECT_EQ(w.Rows(SELECT_ALL), rows);
  }
}

// While another process has the table exclusively, the next statement
// fails as on a table this database object never opened, and once that
// process let go it reads again.
TEST(ParkedTables, AnotherProcessesExclusiveOpenRefusesTheNextStatementAsUsual) {
  TStatementWorld w;
  Fill(w);
  const Lines rows = {"1|one", "2|two", "3|three"};
  ASSERT_EQ(w.Rows(SELECT_ALL), rows);
  ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
  const TTestFolder& folder = w.Folder();
  TSignalPipe holding, release;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int result = 1;
    try {
      testing::TDatabaseWorld world(folder);
      auto database = world.Open();
      TStorageDirectory directory(*database);
      TDataCursor cursor(directory);
      cursor.Naming().SetTableName("t");
      cursor.Mode().Exclusive = true;
      cursor.OpenCursor();
      holding.Signal();
      result = release.Wait() ? 0 : 2;
    } catch (...) {
      result = 3;
    }
    _exit(result);
  }
  ASSERT_TRUE(holding.Wait());
  auto fresh = w.World().Open();
  TStorageDirectory freshDirectory(*fresh);
  const int32_t expected = ErrorCodeOf([&] {
    TQueryStatement statement(*fresh);
    statement.PrepareStatement(SELECT_ALL);
    TSingleTableSelect(statement, freshDirectory).Execute();
  });
  EXPECT_NE(expected, 0);
  EXPECT_EQ(ErrorCodeOf([&] { w.Rows(SELECT_ALL); }), expected);
  release.Signal();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(w.Rows(SELECT_ALL), rows);
}

// Whether another process can take the exclusive share lock of the file
// (as an exclusive open or a rename would) at this moment.
bool OtherProcessLocksExclusively(const std::string& nativePath) {
  return RunInChild([&] {
           const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
           return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
         }) == 0;
}

// From its second statement on, a parked table takes its index file back
// without the file's share lock and without a look at its name: the data
// file's lock and header stand for both. While the table is in use another
// process still cannot open it exclusively, rename, drop or restructure it
// (the data file refuses), and the rows read as before; once parked again,
// whatever that process does to the table, index file included, is seen by
// the next statement.
TEST(ParkedTables, AnIndexFileTakenBackUnlockedIsGuardedByItsDataFile) {
  const Lines rows = {"1|one", "2|two", "3|three"};
  const auto refused = [](const char* name,
                          std::function<void(TDataDirectory&, TStorageDirectory&)> run) {
    return TChange{name, std::move(run), SELECT_ALL, {}};
  };
  const auto statement = [](const std::string& sql) {
    return [sql](TDataDirectory& database, TStorageDirectory& directory) {
      Exec(database, directory, sql);
    };
  };
  const std::vector<TChange> attempts = {
      refused("exclusive open", Changes().back().Run),
      refused("rename", statement("RENAME TABLE t TO u")),
      refused("drop", statement("DROP TABLE t")),
      refused("restructure", statement("OPTIMIZE TABLE t NOBACKUP")),
  };
  TStatementWorld w;
  Fill(w);
  ASSERT_EQ(w.Rows(SELECT_ALL), rows);
  ASSERT_EQ(w.Rows(SELECT_ALL), rows);
  ASSERT_EQ(w.Database().ParkedTableCount(), 1u);
  {
    auto cursor = w.Cursor("t", false);
    cursor->OpenCursor();
    ASSERT_EQ(w.Database().ParkedTableCount(), 0u);
    EXPECT_FALSE(OtherProcessLocksExclusively(w.Folder().Native("t.dat")));
    EXPECT_TRUE(OtherProcessLocksExclusively(w.Folder().Native("t.idx")));
    for (const TChange& attempt : attempts) {
      SCOPED_TRACE(attempt.Name);
      EXPECT_NE(RunOnFolderInChild(w.Folder(), attempt.Run), 0);
      EXPECT_EQ(w.Rows(SELECT_ALL), rows);
    }
    cursor->CloseCursor(false);
  }
  EXPECT_TRUE(w.Consistent("t"));

  // Each change, and one of the index file alone; a row written here next
  // must reach every index the other process left.
  std::vector<TChange> changes = Changes();
  changes.push_back({"index added", statement("CREATE INDEX bi ON t (b)"), SELECT_ALL, rows});
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    TStatementWorld fresh;
    Fill(fresh);
    for (int round = 0; round < 3; ++round) ASSERT_EQ(fresh.Rows(SELECT_ALL), rows);
    ASSERT_EQ(RunOnFolderInChild(fresh.Folder(), change.Run), 0);
    EXPECT_EQ(fresh.Rows(change.Query), change.Rows);
    CheckRenamedAway(fresh, change);
    fresh.Exec("INSERT INTO t (a, b) VALUES (50, 'fifty')");
    EXPECT_TRUE(fresh.Consistent("t"));
  }
}

// The source cursors a statement closes are kept by the cursor view it ran
// on, and the next statements there take them, whatever their tables: every
// statement answers as on a view of its own, and the kept cursors hold no
// table open, also once a table they read changed its fields.
TEST(ParkedTables, KeptSourceCursorsAnswerAsFreshOnes) {
  TStatementWorld w;
  Fill(w);
  w.Exec("CREATE TABLE u (k VARCHAR(20), n INTEGER, note VARCHAR(40))");
  w.Exec("INSERT INTO u VALUES ('first', 2, 'a longer note than most')");
  w.Exec("INSERT INTO u VALUES ('second', 3, NULL)");
  const std::vector<std::string> queries = {
      "SELECT * FROM t",
      "SELECT * FROM u",
      "SELECT b FROM t WHERE a = 2",
      "SELECT t.b, u.k, u.note FROM t, u WHERE t.a = u.n",
      "SELECT a FROM t WHERE a IN (SELECT n FROM u WHERE k <> 'first')",
      "SELECT k, n FROM u EXCLUSIVE WHERE n > 2",
      "SELECT COUNT(*), MAX(b) FROM t",
      "SELECT LASTAUTOINC('u'), COUNT(*) FROM u",
  };
  // Column names, then "a|b|c" rows (UTF-8).
  const auto answer = [](TDataDirectory& database, TStorageDirectory& directory,
                         const std::string& sql) {
    TQueryStatement statement(database);
    statement.PrepareStatement(rtl::Utf8ToCp932(sql));
    return Answer(statement, directory);
  };
  for (int round = 0; round < 3; ++round) {
    // The last round finds t with another column than its kept cursor.
    if (round == 2) w.Exec("ALTER TABLE t ADD c VARCHAR(30)");
    for (const std::string& sql : queries) {
      SCOPED_TRACE(sql + " in round " + std::to_string(round));
      TStorageDirectory fresh(w.Database());
      const Lines expected = answer(w.Database(), fresh, sql);
      EXPECT_EQ(answer(w.Database(), w.Directory(), sql), expected);
      EXPECT_EQ(w.Database().DataTableCount(), 0u);
      EXPECT_FALSE(w.Database().GetHasOpenTables());
    }
  }
  EXPECT_EQ(answer(w.Database(), w.Directory(), "SELECT * FROM t")[0], "a;b;c;");
  // A table dropped between statements is missing for the next one as for a
  // view that never read it.
  w.Exec("DROP TABLE u");
  TStorageDirectory fresh(w.Database());
  const int32_t missing = ErrorCodeOf([&] { answer(w.Database(), fresh, "SELECT * FROM u"); });
  EXPECT_NE(missing, 0);
  EXPECT_EQ(ErrorCodeOf([&] { answer(w.Database(), w.Directory(), "SELECT * FROM u"); }), missing);
  EXPECT_EQ(w.Rows("SELECT a FROM t WHERE a > 1"), (Lines{"2", "3"}));
}

// A statement prepared once and executed again after its table was
// restructured — here, or by another process — reads the table by its new
// fields, though the source cursor the first execution closed was kept for
// the next one; and a cursor closed before and opened again after has the
// field list of a fresh one. Each restructure keeps the statement's text
// valid, and moves, widens, retypes or drops what the first execution read.
TEST(ParkedTables, APreparedStatementReadsATableRestructuredBetweenExecutions) {
  struct TRestructure {
    const char* Name;
    std::vector<std::string> Sql;
    Lines After;  // column names, then the rows
  };
  const std::vector<TRestructure> cases = {
      {"column added in front",
       {"ALTER TABLE t ADD c INTEGER AT 1", "UPDATE t SET c = a * 10"},
       {"c;a;b;", "20|2|two", "30|3|three"}},
      {"column widened",
       {"ALTER TABLE t REDEFINE b VARCHAR(30)",
        "UPDATE t SET b = 'far more than ten bytes' WHERE a = 3"},
       {"a;b;", "2|two", "3|far more than ten bytes"}},
      {"column dropped", {"ALTER TABLE t DROP b"}, {"a;", "2", "3"}},
      {"column renamed and retyped",
       {"ALTER TABLE t REDEFINE b INTEGER n", "UPDATE t SET n = a + 100"},
       {"a;n;", "2|102", "3|103"}},
  };
  for (const bool here : {true, false}) {
    for (const TRestructure& change : cases) {
      SCOPED_TRACE(std::string(change.Name) + (here ? " here" : " by another process"));
      TStatementWorld w;
      Fill(w);
      TQueryStatement statement(w.Database());
      statement.PrepareStatement("SELECT * FROM t WHERE a * 2 >= 4");
      const Lines before = {"a;b;", "2|two", "3|three"};
      ASSERT_EQ(Answer(statement, w.Directory()), before);
      ASSERT_EQ(Answer(statement, w.Directory()), before);
      TDataCursor reopened(w.Directory());
      reopened.Naming().SetTableName("t");
      for (int open = 0; open < 2; ++open) {
        reopened.OpenCursor();
        reopened.CloseCursor(false);
      }
      if (here) {
        for (const std::string& sql : change.Sql) w.Exec(sql);
      } else {
        const auto restructure = [&](TDataDirectory& database, TStorageDirectory& directory) {
          for (const std::string& sql : change.Sql) Exec(database, directory, sql);
        };
        ASSERT_EQ(RunOnFolderInChild(w.Folder(), restructure), 0);
      }
      EXPECT_EQ(Answer(statement, w.Directory()), change.After);
      EXPECT_EQ(Answer(statement, w.Directory()), change.After);
      reopened.OpenCursor();
      TDataCursor fresh(w.Directory());
      fresh.Naming().SetTableName("t");
      fresh.OpenCursor();
      EXPECT_TRUE(std::ranges::equal(reopened.Fields().All(), fresh.Fields().All()));
      EXPECT_EQ(reopened.RecordSize(), fresh.RecordSize());
    }
  }
}

// One execution of a SELECT prepared once, with its integer parameters
// (nullopt: NULL): the rows as "a|b", sorted (a range read on another
// index than the read order gives them in physical order).
Lines ExecuteWith(TQueryStatement& statement, TSingleTableSelect& select,
                  const std::vector<std::optional<int32_t>>& values) {
  std::vector<TFieldDefinition> fields(values.size());
  std::vector<uint8_t> buffer(values.size() * 5, 0);
  std::vector<const TFieldDefinition*> definitions;
  for (size_t i = 0; i < values.size(); ++i) {
    fields[i].DataType = DATATYPE_INTEGER;
    fields[i].DataSize = 4;
    fields[i].Offset = static_cast<uint16_t>(i * 5);
    if (values[i]) {
      buffer[i * 5] = 1;
      EncodeFixed32(&buffer[i * 5 + 1], static_cast<uint32_t>(*values[i]));
    }
    definitions.push_back(&fields[i]);
  }
  statement.SetStatementParameters(static_cast<int32_t>(values.size()), definitions, buffer.data());
  Lines rows;
  for (const auto& row : select.Execute().Rows) {
    std::string line;
    for (const TResultValue& v : row) line += (line.empty() ? "" : "|") + ValueText(v);
    rows.push_back(rtl::Cp932ToUtf8(line));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A SELECT prepared once whose WHERE is read through a key range keeps its
// cursor on the range's index from one execution to the next: what is
// changed between two executions — here, through another database object,
// or by another process — is read by the next one as by a fresh
// statement, with the same parameters as before or others, and after an
// execution whose NULL parameter took no range. (The table stays open
// between the executions, its blocks cached: other users' changes are seen
// at every read only with strict change detection.)
TEST(ParkedTables, APreparedKeyRangeReadsWhatChangedBetweenExecutions) {
  const std::vector<std::string> change = {
      "DELETE FROM t WHERE a = 1", "INSERT INTO t VALUES (0, 'zero')",
      "UPDATE t SET b = 'TWO' WHERE a = 2", "INSERT INTO t VALUES (4, 'four')"};
  for (const char* where : {"here", "through another object", "by another process"}) {
    SCOPED_TRACE(where);
    TStatementWorld w;
    w.World().Session().SetStrictChangeDetection(true);
    Fill(w);
    w.Exec("CREATE INDEX bi ON t (b)");
    TQueryStatement between(w.Database());
    between.PrepareStatement("SELECT a, b FROM t WHERE a >= ? AND a < ?");
    TSingleTableSelect range(between, w.Directory());
    TQueryStatement equal(w.Database());
    equal.PrepareStatement("SELECT a, b FROM t WHERE a = ? ORDER BY b");
    TSingleTableSelect key(equal, w.Directory());
    ASSERT_EQ(ExecuteWith(between, range, {1, 3}), (Lines{"1|one", "2|two"}));
    ASSERT_EQ(ExecuteWith(between, range, {2, 9}), (Lines{"2|two", "3|three"}));
    ASSERT_EQ(ExecuteWith(equal, key, {2}), Lines{"2|two"});
    ASSERT_EQ(ExecuteWith(equal, key, {1}), Lines{"1|one"});
    if (std::string(where) == "here") {
      for (const std::string& sql : change) w.Exec(sql);
    } else if (std::string(where) == "through another object") {
      auto other = w.World().Open();
      TStorageDirectory directory(*other);
      for (const std::string& sql : change) Exec(*other, directory, sql);
    } else {
      ASSERT_EQ(RunOnFolderInChild(w.Folder(),
                                   [&](TDataDirectory& database, TStorageDirectory& directory) {
                                     for (const std::string& sql : change)
                                       Exec(database, directory, sql);
                                   }),
                0);
    }
    EXPECT_EQ(ExecuteWith(between, range, {2, 9}), (Lines{"2|TWO", "3|three", "4|four"}));
    EXPECT_EQ(ExecuteWith(between, range, {1, 3}), Lines{"2|TWO"});
    EXPECT_EQ(ExecuteWith(between, range, {std::nullopt, 3}), Lines{});
    EXPECT_EQ(ExecuteWith(between, range, {-5, 2}), Lines{"0|zero"});
    EXPECT_EQ(ExecuteWith(equal, key, {1}), Lines{});
    EXPECT_EQ(ExecuteWith(equal, key, {std::nullopt}), Lines{});
    EXPECT_EQ(ExecuteWith(equal, key, {2}), Lines{"2|TWO"});
    EXPECT_EQ(ExecuteWith(equal, key, {0}), Lines{"0|zero"});
    EXPECT_EQ(w.Rows("SELECT a, b FROM t WHERE a >= 0 ORDER BY a"),
              (Lines{"0|zero", "2|TWO", "3|three", "4|four"}));
  }
}

}  // namespace
}  // namespace korval
