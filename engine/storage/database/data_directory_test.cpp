// The database's bookkeeping over table objects that keep no files: the
// sorted table list and its sharing rules, names, transactions of both
// kinds with their lock order, triggers and failures, and the session's
// open and close of databases. Two database objects on one folder meet in
// the real lock file.

#include "engine/storage/database/data_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/testing/fake_directory_table.h"
#include "engine/storage/testing/lock_test_support.h"

namespace korval {
namespace {

using testing::FakeTables;
using testing::LockErrorOf;
using testing::TTableLog;
using testing::TTestFolder;
using Names = std::vector<std::string>;

// Each test drives real TDataDirectory objects over fake tables that write what happens to them
// into FLog. Events are looked up by operation, so FLog.Of("start") gives the table names in the
// order they were started. An entry in FLog.Failures under "operation:table", such as "commit:b",
// makes that step raise the given code until the entry is cleared.
class DataDirectoryTest : public ::testing::Test {
protected:
  DataDirectoryTest() {
    Engine().StartDataSession(FSession);
    Engine().Hooks().SetTransactionTriggerCallback(this, &DataDirectoryTest::OnTransaction);
  }

  TDataEngine& Engine() { return FLockEngine.Engine(); }

  // Builds a new database object on each call, even for a folder that is already open. Two calls
  // therefore give two objects that compete through the same lock file, unlike opens through the
  // session, which share one.
  std::unique_ptr<TDataDirectory> Open(const std::string& folder = std::string()) {
    return std::make_unique<TDataDirectory>(*FSession, "db", FFolder.Engine(folder),
                                            FakeTables(FLog),
                                            testing::TLockTestEngine::ShortTimings());
  }

  TDirectoryTable* OpenTable(TDataDirectory& db, const std::string& name, bool exclusive = false,
                             bool resultSet = false) {
    return db.OpenDataTable(name, name, {.IsExclusive = exclusive, .IsResultSet = resultSet});
  }

  // Static because the hook hands back its owner as a plain pointer. Records the kind, followed by
  // a colon and the number of tables when a list is passed: "0:3" is the start of a transaction
  // restricted to three tables, "0" an unrestricted start, "1" a commit and "2" a rollback.
  static bool OnTransaction(void* self, uint8_t kind, TDataSession*, TDataDirectory*,
                            const std::vector<AnsiString>* tables) {
    auto* test = static_cast<DataDirectoryTest*>(self);
    test->FTriggers.push_back(std::to_string(kind) +
                              (tables ? ":" + std::to_string(tables->size()) : std::string()));
    return true;
  }

  // Gives the names in the order of the candidates, not in the list's own order, and leaves out
  // those that are not listed.
  std::vector<AnsiString> ListedNames(const TDataDirectory& db, const Names& candidates) {
    std::vector<AnsiString> listed;
    for (const std::string& name : candidates) {
      if (TDirectoryTable* table = db.FindDataTable(name)) listed.push_back(table->TableName());
    }
    return listed;
  }

  // The log outlives the engine, whose sessions free their databases last.
  TTestFolder FFolder;
  TTableLog FLog;
  Names FTriggers;
  testing::TLockTestEngine FLockEngine;
  // Filled by StartDataSession in the constructor. The engine frees the session, so the tests do
  // not.
  TDataSession* FSession = nullptr;
};

TEST_F(DataDirectoryTest, TablesAreSharedByNameAndFreedWithTheirLastUse) {
  auto db = Open();
  TDirectoryTable* b = OpenTable(*db, "Beta");
  TDirectoryTable* a = OpenTable(*db, "alpha");
  // Lookup ignores case and surrounding blanks, so this is a second use of Beta, not a new table.
  EXPECT_EQ(OpenTable(*db, "  BETA "), b);
  EXPECT_EQ(db->FindDataTable("ALPHA"), a);
  EXPECT_EQ(b->UseCount(), 2);
  EXPECT_EQ(b->ClientUseCount(), 2);
  // A result-set open of a table is not a client's.
  EXPECT_EQ(OpenTable(*db, "beta", false, true), b);
  EXPECT_EQ(b->ClientUseCount(), 2);

  // Beta has three uses by now: two of clients and one of a result set. These two closes leave
  // one, so both tables are still listed; the third close takes Beta out and frees it.
  db->CloseDataTable(b, {.IsResultSet = true});
  db->CloseDataTable(b, {});
  EXPECT_EQ(db->DataTableCount(), 2u);
  db->CloseDataTable(b, {});
  EXPECT_EQ(db->FindDataTable("beta"), nullptr);
  EXPECT_EQ(FLog.Freed, 1);
  EXPECT_EQ(LockErrorOf([&] { db->CloseDataTable(b, {}); }), KORVAL_OSENOENT);
  // Names are cut to 60 bytes.
  TDirectoryTable* longName = OpenTable(*db, std::string(70, 'x'));
  EXPECT_EQ(longName->TableName(), std::string(60, 'x'));
  // The searched name is cut the same way as the stored one: 61 characters become 60 and match.
  EXPECT_EQ(db->FindDataTable(std::string(61, 'x')), longName);
}

TEST_F(DataDirectoryTest, ExclusiveOpensConflict) {
  auto db = Open();
  TDirectoryTable* shared = OpenTable(*db, "t");
  // A table already open shared cannot be opened exclusively, and the refused open must not count
  // as a use.
  EXPECT_EQ(LockErrorOf([&] { OpenTable(*db, "t", true); }), KORVAL_OSEACCES);
  EXPECT_EQ(shared->UseCount(), 1);
  TDirectoryTable* exclusive = OpenTable(*db, "x", true);
  EXPECT_TRUE(exclusive->Exclusive());
  // An exclusive table refuses even a shared open from the same database object.
  EXPECT_EQ(LockErrorOf([&] { OpenTable(*db, "x"); }), KORVAL_OSEACCES);
  // A table in use cannot be created again, renamed or deleted.
  EXPECT_EQ(LockErrorOf([&] { db->CreateDataTable("t", false, {}); }), KORVAL_OSEACCES);
  EXPECT_EQ(LockErrorOf([&] { db->RenameDataTable("t", db.get(), "u", false); }), KORVAL_OSEACCES);
  EXPECT_EQ(LockErrorOf([&] { db->DeleteDataTable("x"); }), KORVAL_OSEACCES);
}

TEST_F(DataDirectoryTest, KeptOpenTablesStayListedUntilDeletedOrRenamed) {
  auto db = Open();
  db->SetKeepTablesOpen(true);
  TDirectoryTable* t = OpenTable(*db, "t");
  OpenTable(*db, "u");
  db->CloseDataTable(t, {});
  EXPECT_EQ(db->FindDataTable("t"), t);
  // The last close brings the count to 0 but leaves the table listed, and it still counts as open
  // for the check that looks at open tables only.
  EXPECT_EQ(t->UseCount(), 0);
  EXPECT_TRUE(db->DataTableExists("t", true, false));

  // With no use left, a kept table does not block its deletion: it is taken off the list first.
  // The setting itself stays on for other tables.
  db->DeleteDataTable("t");
  EXPECT_EQ(db->FindDataTable("t"), nullptr);
  EXPECT_TRUE(db->KeepTablesOpen());
  db->CloseDataTable(db->FindDataTable("u"), {});
  db->RenameDataTable("u", db.get(), "v", false);
  // The rename drops the kept u and does not list v in its place, so nothing is left open.
  EXPECT_EQ(db->DataTableCount(), 0u);
  EXPECT_EQ(FLog.Of("delete"), Names{"t"});  // w comes later
  EXPECT_EQ(FLog.Of("rename"), Names{"u>v"});
  // A kept table in a transaction keeps its files until the transaction
  // ends.
  db->CloseDataTable(OpenTable(*db, "w"), {});
  db->StartTransaction();
  // The use count of w is 0 here, so it is the transaction alone that refuses the deletion.
  EXPECT_EQ(LockErrorOf([&] { db->DeleteDataTable("w"); }), KORVAL_OSEACCES);
  db->RollbackTransaction();
  db->DeleteDataTable("w");
  // Exclusive tables are never kept.
  TDirectoryTable* x = OpenTable(*db, "x", true);
  db->CloseDataTable(x, {});
  EXPECT_EQ(db->DataTableCount(), 0u);
}

TEST_F(DataDirectoryTest, NamesOfTheFolder) {
  testing::WriteTableFile(FFolder, "b.dat");
  testing::WriteTableFile(FFolder, "a.dat");
  testing::WriteTableFile(FFolder, "note.txt");
  FFolder.MakeFolder("sub");
  auto db = Open();
  std::vector<AnsiString> names;
  db->ListTableNames(names, false);
  // Sorted here because the test does not rely on the order in which the folder is read.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<AnsiString>{"a", "b"}));
  // The name is found whatever its case, and with or without its extension.
  EXPECT_TRUE(db->DataTableExists("A", false, false));
  EXPECT_TRUE(db->DataTableExists("b.dat", false, false));
  // b.dat is in the folder, but the table is not open, which is all this call asks about.
  EXPECT_FALSE(db->DataTableExists("b", true, false));
  EXPECT_FALSE(db->DataTableExists("c", false, false));

  const std::string thread = std::to_string(static_cast<int32_t>(CurrentThreadID()));
  // The prefix is the first five digits of the thread ID, without a minus sign. An ID of -1234567
  // gives 12345, so the first name is 123450.dat and, once that file exists, the next is
  // 123451.dat.
  const std::string prefix = thread.substr(thread[0] == '-' ? 1 : 0, 5);
  EXPECT_EQ(db->GetTempDataTableName(), prefix + "0.dat");
  testing::WriteTableFile(FFolder, prefix + "0.dat");
  EXPECT_EQ(db->GetTempDataTableName(), prefix + "1.dat");
}

TEST_F(DataDirectoryTest, RestrictedTransactionOpensWhatItNeedsInLockOrder) {
  auto db = Open();
  // Lock-file IDs: c 1, a 2, b 3.
  for (const char* name : {"c", "a", "b"}) db->Locks().AddDataTable(name);
  TDirectoryTable* b = OpenTable(*db, "b");
  OpenTable(*db, "other");
  db->StartTransaction({"b", "c.dat", "a"});
  ASSERT_TRUE(db->InTransaction());
  EXPECT_TRUE(db->RestrictedTransaction());
  // Tables start by lock-file ID, not in the order requested (b, c, a) or by name. A fixed order
  // keeps two transactions over the same tables from each waiting for a lock the other holds. The
  // commit below goes through them in reverse.
  EXPECT_EQ(FLog.Of("start"), (Names{"c", "a", "b"}));
  EXPECT_FALSE(db->FindDataTable("other")->InTransaction());
  // Another start while one runs changes nothing.
  db->StartTransaction({"other"});
  EXPECT_FALSE(db->FindDataTable("other")->InTransaction());

  db->CommitTransaction();
  EXPECT_EQ(FLog.Of("commit"), (Names{"b", "a", "c"}));
  EXPECT_FALSE(db->InTransaction());
  // The tables the transaction opened are gone; b keeps its client.
  EXPECT_EQ(ListedNames(*db, {"a", "b", "c", "other"}), (std::vector<AnsiString>{"b", "other"}));
  EXPECT_FALSE(b->InTransaction());
  // The second start was ignored without an error and fired no trigger, so only the first start,
  // with its three tables, and the commit show up.
  EXPECT_EQ(FTriggers, (Names{"0:3", "1"}));
}

TEST_F(DataDirectoryTest, UnrestrictedTransactionTakesInTablesOpenedDuringIt) {
  auto db = Open();
  OpenTable(*db, "a");
  db->StartTransaction();
  TDirectoryTable* later = OpenTable(*db, "later");
  // A result set opened during the transaction stays out of it, while a client's table joins at
  // once.
  TDirectoryTable* result = db->OpenDataTable("result", "result", {.IsResultSet = true});
  EXPECT_TRUE(later->InTransaction());
  EXPECT_FALSE(result->InTransaction());
  db->RollbackTransaction();
  EXPECT_EQ(FLog.Of("rollback"), (Names{"later", "a"}));
  EXPECT_EQ(FTriggers, (Names{"0", "2"}));
  // The transaction lock is free again: a second database object gets it.
  auto other = Open();
  other->StartTransaction();
  EXPECT_TRUE(other->InTransaction());
  other->RollbackTransaction();
}

TEST_F(DataDirectoryTest, CommitWithoutReleaseKeepsOtherDatabasesOut) {
  // Both kinds of transaction must keep the other object out, so each pass runs the same steps
  // with and without a table list.
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    auto db = Open();
    auto other = Open();
    OpenTable(*db, "a");
    OpenTable(*other, "a");
    const std::vector<AnsiString> tables =
        restricted ? std::vector<AnsiString>{"a"} : std::vector<AnsiString>{};
    db->StartTransaction(tables);
    db->CommitTransaction({.ForceFlush = true, .ReleaseLocks = false});
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(FLog.Of("commit!"), Names{"a"});
    // Two database objects of one process exclude each other.
    EXPECT_EQ(LockErrorOf([&] { other->StartTransaction(tables); }), KORVAL_TRANSLOCK);
    EXPECT_FALSE(other->InTransaction());
    // A commit with default options releases the locks, and only then can the other object start.
    db->CommitTransaction();
    other->StartTransaction(tables);
    EXPECT_TRUE(other->InTransaction());
    other->RollbackTransaction();
    // The log is shared by both passes; without this the second would also find the events of the
    // first.
    FLog.Events.clear();
  }
}

TEST_F(DataDirectoryTest, CommitFailingPartWayNamesWrittenTablesAndRollsBackTheRest) {
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    auto db = Open();
    for (const char* name : {"a", "b", "c"}) OpenTable(*db, name);
    db->StartTransaction(restricted ? std::vector<AnsiString>{"a", "b", "c"}
                                    : std::vector<AnsiString>{});
    // Commits run in the order c, b, a. So c is written, b raises and a is never reached, which is
    // why only c is named as written. The transaction stays open until the caller rolls it back.
    FLog.Failures["commit:b"] = KORVAL_WRITEERR;
    EXPECT_EQ(LockErrorOf([&] { db->CommitTransaction(); }), KORVAL_WRITEERR);
    EXPECT_EQ(db->WrittenTables(), std::vector<AnsiString>{"c"});
    EXPECT_TRUE(db->WrittenTablesRestored());
    EXPECT_TRUE(db->InTransaction());
    db->RollbackTransaction();
    // c was written with its locks kept, and its journal put it back: it is
    // rolled back with a, which was never written.
    EXPECT_EQ(FLog.Of("rollback"), (Names{"c", "a"}));
    for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(db->FindDataTable(name)->InTransaction());
    // Every lock of the transaction is free: another database object can
    // start one over the same tables.
    auto other = Open();
    for (const char* name : {"a", "b", "c"}) OpenTable(*other, name);
    other->StartTransaction(restricted ? std::vector<AnsiString>{"a", "b", "c"}
                                       : std::vector<AnsiString>{});
    EXPECT_TRUE(other->InTransaction());
    other->RollbackTransaction();
    // Failures stay in force until removed, so the next pass would otherwise start with this one.
    FLog.Failures.clear();
    FLog.Events.clear();
  }
}

TEST_F(DataDirectoryTest, FailedStartOrRollbackLeavesNoTransactionAndNoLock) {
  auto db = Open();
  for (const char* name : {"a", "b"}) OpenTable(*db, name);
  FLog.Failures["start:b"] = KORVAL_TRANSLOCK;
  EXPECT_EQ(LockErrorOf([&] { db->StartTransaction(); }), KORVAL_TRANSLOCK);
  EXPECT_FALSE(db->InTransaction());
  // a had already started when b failed, so it is rolled back before the error reaches the caller.
  EXPECT_EQ(FLog.Of("rollback"), Names{"a"});
  EXPECT_EQ(LockErrorOf([&] { db->StartTransaction({"b", "new"}); }), KORVAL_TRANSLOCK);
  // The failed start also closes the table it had opened for itself.
  EXPECT_EQ(db->FindDataTable("new"), nullptr);
  FLog.Failures.clear();

  db->StartTransaction();
  FLog.Failures["rollback:b"] = KORVAL_READERR;
  EXPECT_EQ(LockErrorOf([&] { db->RollbackTransaction(); }), KORVAL_READERR);
  EXPECT_FALSE(db->InTransaction());
  // A failing rollback of b does not stop that of a. The error is raised, yet the transaction is
  // over and its lock is free, as the second database object shows.
  EXPECT_FALSE(db->FindDataTable("a")->InTransaction());
  auto other = Open();
  other->StartTransaction();
  EXPECT_TRUE(other->InTransaction());
  other->RollbackTransaction();
}

TEST_F(DataDirectoryTest, ReadOnlyDatabaseRefusesChangesAndRunsNoTransaction) {
  FFolder.WriteNative("korval.lck");
  // The lock file must be write-protected before the database is opened, since that is what makes
  // it read-only.
  ASSERT_EQ(chmod(FFolder.Native("korval.lck").c_str(), 0444), 0);
  auto db = Open();
  ASSERT_TRUE(db->ReadOnly());
  OpenTable(*db, "a");
  db->StartTransaction();
  // The start is passed over without an error, so callers cannot take a normal return to mean that
  // a transaction is running.
  EXPECT_FALSE(db->InTransaction());
  EXPECT_TRUE(FLog.Of("start").empty());
  EXPECT_EQ(LockErrorOf([&] { db->CreateDataTable("n", false, {}); }), KORVAL_OSEACCES);
  EXPECT_EQ(LockErrorOf([&] { db->DeleteDataTable("a"); }), KORVAL_OSEACCES);
}

TEST_F(DataDirectoryTest, CheckTransactionAndResetEndTheTransaction) {
  auto db = Open();
  OpenTable(*db, "a");
  db->StartTransaction();
  // Ends the running transaction by committing it, which fires the commit trigger.
  db->CheckTransaction();
  EXPECT_EQ(FLog.Of("commit!"), Names{"a"});
  EXPECT_FALSE(db->InTransaction());
  db->StartTransaction();
  db->SetSuppressTriggers(true);
  db->Reset(false);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_FALSE(db->InReset());
  // The last "0" is the second start. Triggers are suppressed after it, so the end of that
  // transaction through the reset leaves no entry.
  EXPECT_EQ(FTriggers, (Names{"0", "1", "0"}));
}

// Counts into a variable of the test, because the database takes ownership of the statement
// itself.
struct TCountingStatement : TRegisteredStatement {
  explicit TCountingStatement(int32_t& resets) : Resets(resets) {}
  void Reset() override { ++Resets; }
  void CheckCallbacks(void*) override {}
  int32_t& Resets;
};

TEST_F(DataDirectoryTest, RegisteredStatementsAreResetAndOwned) {
  auto db = Open();
  int32_t resets = 0;
  TRegisteredStatement* kept = db->AddQueryStatement(std::make_unique<TCountingStatement>(resets));
  TRegisteredStatement* taken = db->AddQueryStatement(std::make_unique<TCountingStatement>(resets));
  // Removal hands ownership back to the caller. A statement that is no longer registered gives
  // null.
  std::unique_ptr<TRegisteredStatement> back = db->RemoveQueryStatement(taken);
  EXPECT_EQ(back.get(), taken);
  EXPECT_EQ(db->RemoveQueryStatement(taken), nullptr);
  db->Reset(false);
  // Only the statement still registered is reset, so the count is 1, not 2.
  EXPECT_EQ(resets, 1);
  (void)kept;
}

TEST_F(DataDirectoryTest, SessionOpensAndClosesDatabasesThroughTheFactory) {
  InstallDataDirectories(FakeTables(FLog));
  TDataDirectoryBase* first =
      FSession->OpenDataDirectory("db", FFolder.Native(), {.KeepSharedTablesOpen = true});
  auto* db = dynamic_cast<TDataDirectory*>(first);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(db->KeepTablesOpen());
  // The session goes by the folder: another name for the same folder returns the same object with
  // one more use.
  EXPECT_EQ(FSession->OpenDataDirectory("other", FFolder.Native()), first);
  EXPECT_EQ(first->UseCount(), 2);
  OpenTable(*db, "a");
  db->StartTransaction();
  // The first close only gives back one of two uses, so the transaction goes on. The second is the
  // last: it rolls the transaction back and frees the table left open.
  FSession->CloseDataDirectory(first);
  EXPECT_TRUE(db->InTransaction());
  FSession->CloseDataDirectory(first);
  EXPECT_FALSE(FSession->GetHasOpenDirectories());
  EXPECT_EQ(FLog.Of("rollback"), Names{"a"});
  EXPECT_EQ(FLog.Freed, 1);
  // The installed factory refers to this test's log, so it is replaced before the log goes away.
  InstallDataDirectories();
}

}  // namespace
}  // namespace korval
