// Databases of real tables as a session opens them: the in-memory database,
// and encrypted tables that keep working with the password they were opened
// with while the session's list changes.

#include <gtest/gtest.h>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using testing::LockErrorOf;
using testing::RecordValue;
using testing::TDatabaseWorld;
using testing::TTestFolder;

class DatabaseSessionTest : public ::testing::Test {
protected:
  TDataDirectory& OpenDatabase(std::string_view name, std::string_view path,
                               bool compareNames = false) {
    return dynamic_cast<TDataDirectory&>(
        *Session().OpenDataDirectory(name, path, {.CompareNames = compareNames}));
  }
  TDataSession& Session() { return FWorld.Session(); }

  TTestFolder FFolder;
  TDatabaseWorld FWorld{FFolder};
};

TEST_F(DatabaseSessionTest, TheMemoryDatabaseKeepsItsTablesInMemory) {
  TDataDirectory& db = OpenDatabase("memory", "");
  EXPECT_TRUE(db.GetInMemory());
  EXPECT_EQ(db.DirectoryPath(), "");
  EXPECT_FALSE(db.ReadOnly());
  TDatabaseWorld::CreateTable(db, "m", 2);
  std::vector<AnsiString> names;
  db.ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<AnsiString>{"m"});
  EXPECT_TRUE(db.DataTableExists("m", false, false));

  TDataTable& t = TDatabaseWorld::OpenShared(db, "m");
  db.StartTransaction();
  testing::SetRecordValue(t, 1, 99);
  db.RollbackTransaction();
  EXPECT_EQ(RecordValue(t, 1), 10);
  db.StartTransaction({"m"});
  testing::SetRecordValue(t, 1, 98);
  db.CommitTransaction();
  Session().CloseDataDirectory(&db);

  // The files outlive the database object.
  TDataDirectory& again = OpenDatabase("Memory", "");
  EXPECT_EQ(RecordValue(TDatabaseWorld::OpenShared(again, "m"), 1), 98);
}

TEST_F(DatabaseSessionTest, AnEncryptedTableKeepsThePasswordItWasOpenedWith) {
  TDataDirectory& db = OpenDatabase("db", FFolder.Native());
  TTableCreateParams p;
  p.Fields = testing::FieldsWithMemo();
  p.Encrypted = true;
  p.Password = "Kagi-1";
  TDirectoryTable* created = db.CreateDataTable("secret", false, p);
  ASSERT_TRUE(testing::AddValueRecord(*created->SharedTable(), 10));
  db.CloseDataTable(created, {});

  Session().AddPassword("Kagi-1");
  TDataTable& t = TDatabaseWorld::OpenShared(db, "secret");
  Session().DeleteAllPasswords();
  db.StartTransaction({"secret"});
  ASSERT_TRUE(testing::AddValueRecord(t, 20));
  db.CommitTransaction({.ForceFlush = true});
  EXPECT_EQ(RecordValue(t, 2), 20);

  // A second database of the same folder opens it only with the password.
  TDataDirectory& second = OpenDatabase("other", FFolder.Native(), true);
  ASSERT_NE(&second, &db);
  EXPECT_EQ(LockErrorOf([&] { TDatabaseWorld::OpenShared(second, "secret"); }),
            KORVAL_NOTSUFFTABLERIGHTS);
  Session().AddPassword("Kagi-1");
  EXPECT_EQ(RecordValue(TDatabaseWorld::OpenShared(second, "secret"), 2), 20);
  // Both databases stay open: the session frees them before the passwords
  // their tables refer to.
}

}  // namespace
}  // namespace korval
