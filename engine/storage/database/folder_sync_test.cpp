// The database folder is written to the disk after every change of its
// names that a program relies on: the lock file moved into place, a table's
// files created, renamed or deleted. Temporary tables go without. Counted
// through the operating-system seam.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/os_fault_injection.h"

namespace korval {
namespace {

using testing::LockErrorOf;
using testing::TDatabaseWorld;
using testing::TOSFaultInjector;
using testing::TTestFolder;

TTableCreateParams Params() {
  TTableCreateParams p;
  p.Fields = testing::FieldsWithMemo();
  p.IndexPageSize = 1024;
  p.BlobBlockSize = 128;
  return p;
}

TEST(FolderSync, EveryNameChangeOfTheDatabaseFolderReachesTheDisk) {
  TTestFolder folder;
  TOSFaultInjector seam;
  TDatabaseWorld world(folder);
  const auto syncs = [&] {
    return std::count(seam.FolderSyncs().begin(), seam.FolderSyncs().end(), folder.Native());
  };
  auto db = world.Open();
  EXPECT_GE(syncs(), 1) << "lock file";

  const struct {
    const char* What;
    std::function<void()> Change;
    bool Synced;
  } cases[] = {
      {"create", [&] { db->CloseDataTable(db->CreateDataTable("a", false, Params()), {}); }, true},
      {"rename", [&] { db->RenameDataTable("a", db.get(), "b", false); }, true},
      {"delete", [&] { db->DeleteDataTable("b"); }, true},
      {"temporary table",
       [&] {
         db->CloseDataTable(db->CreateDataTable("t", true, Params()), {.FreeIfTemporary = true});
       },
       false},
  };
  for (const auto& c : cases) {
    seam.ResetCounts();
    c.Change();
    EXPECT_EQ(syncs() > 0, c.Synced) << c.What;
  }
}

TEST(FolderSync, ACreateWhoseFolderCannotBeSyncedFailsAndLeavesNoFiles) {
  TTestFolder folder;
  TOSFaultInjector seam;
  TDatabaseWorld world(folder);
  auto db = world.Open();
  seam.FailSyncsTo(folder.Native());
  EXPECT_EQ(LockErrorOf([&] { db->CreateDataTable("a", false, Params()); }), KORVAL_WRITEERR);
  seam.FailSyncsTo("");
  EXPECT_FALSE(folder.ExistsNative("a.dat"));
  EXPECT_FALSE(folder.ExistsNative("a.idx"));
}

}  // namespace
}  // namespace korval
