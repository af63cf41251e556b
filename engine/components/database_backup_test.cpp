// Backup and restore through the database component over real folders:
// UTF-8 names and native paths on the way in, the events on the way out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/testing/component_test_support.h"

namespace korval {
namespace {

using testing::Message;
using testing::TDataModule;
using testing::TSlipBooks;
using testing::TTestFolder;

// Both tests work in FFolder with two databases of one data module, AAA as the source and BBB as
// the target. One follows a full round trip from backup to restore, the other separates calls that
// throw from calls that log and return false.
class DatabaseComponentBackup : public testing::TComponentTest {
protected:
  TTestFolder FFolder;
};

TEST_F(DatabaseComponentBackup, SlipTablesGoIntoAnEmptyFolderAndBackAsTheyWere) {
  TDataModule dm(FFolder);
  TKORVALDatabase& data = *dm.Databases["AAA"];
  TKORVALDatabase& prior = *dm.Databases["BBB"];
  data.Open();
  {
    TSlipBooks books(data);
    books.CreateTables();
    for (int32_t sno = 1; sno <= 30; ++sno) books.AppendSlip(sno, "会費 " + std::to_string(sno));
  }
  FFolder.MakeFolder("退避/");
  // Folder and file name are Japanese, so the path must survive UTF-8 to CP932 and back for the
  // file to turn up under its native name.
  const std::string backupName = FFolder.Native("退避/帳簿.bak");

  std::vector<std::string> steps, log;
  data.OnBackupProgress = [&](TKORVALDatabase& sender, const std::string& step, uint16_t) {
    EXPECT_EQ(&sender, &data);
    steps.push_back(step);
  };
  data.OnBackupLog = [&](TKORVALDatabase&, const std::string& line) { log.push_back(line); };
  // One table name carries .dat and the others do not, and both spellings must select a table. On
  // failure the last log line is printed.
  ASSERT_TRUE(data.Backup(backupName, "年度末の控え", 6, {"denpyou2", "denpyou1.dat", "zandaka"}))
      << (log.empty() ? "" : log.back());
  EXPECT_TRUE(FFolder.ExistsNative("退避/帳簿.bak"));
  EXPECT_FALSE(steps.empty());
  EXPECT_FALSE(log.empty());

  std::string description;
  rtl::TDateTime when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(data.BackupInfo(backupName, description, when, tables));
  EXPECT_EQ(description, "年度末の控え");
  EXPECT_GT(when, 0);
  EXPECT_EQ(tables.size(), 3u);

  // Restore raises on a closed database, so the target is opened first.
  prior.Open();
  std::vector<std::string> restoreSteps;
  prior.OnRestoreProgress = [&](TKORVALDatabase& sender, const std::string& step, uint16_t) {
    EXPECT_EQ(&sender, &prior);
    restoreSteps.push_back(step);
  };
  ASSERT_TRUE(prior.Restore(backupName, {"denpyou2", "denpyou1", "zandaka"}));
  EXPECT_FALSE(restoreSteps.empty());
  for (const char* file : {"denpyou2.dat", "denpyou2.idx", "denpyou1.dat", "zandaka.dat"}) {
    SCOPED_TRACE(file);
    // The restored files must equal the source files in content, index file included.
    EXPECT_EQ(FFolder.ReadNative(std::string("prior/") + file),
              FFolder.ReadNative(std::string("data/") + file));
  }
  TSlipBooks restored(prior);
  // Thirty appended slips give counts of 30, 60 and 30, the second table growing by two for each
  // slip.
  EXPECT_EQ(restored.Counts(), (std::vector<int32_t>{30, 60, 30}));
}

TEST_F(DatabaseComponentBackup, RefusalsAndFailures) {
  TDataModule dm(FFolder);
  TKORVALDatabase& data = *dm.Databases["AAA"];
  const std::string backupName = FFolder.Native("books.bak");
  // The open check comes before any conversion or file access, so this message wins whatever the
  // arguments are.
  EXPECT_EQ(Message([&] { data.Backup(backupName, "", 0, {}); }),
            "Cannot perform this operation on a closed database");
  data.Open();
  // A name CP932 cannot hold is refused before the engine sees it.
  EXPECT_NE(Message([&] { data.Backup(FFolder.Native("b😀.bak"), "", 0, {}); }), "");
  // The euro sign is not in CP932. Table names are converted before the engine object exists, so
  // this throws although the backup file is missing too.
  EXPECT_NE(Message([&] { data.Restore(backupName, {"t€st"}); }), "");
  // A missing file is the engine's logged failure, not an exception.
  std::vector<std::string> log;
  // The log event has to be assigned before Restore is called, because the engine callback is
  // hooked up once, at the start of the run.
  data.OnRestoreLog = [&](TKORVALDatabase&, const std::string& line) { log.push_back(line); };
  EXPECT_FALSE(data.Restore(FFolder.Native("nothere.bak"), {"denpyou2"}));
  EXPECT_FALSE(log.empty());
  std::string description = "x";
  rtl::TDateTime when = 0;
  std::vector<std::string> tables{"x"};
  EXPECT_FALSE(data.BackupInfo(FFolder.Native("nothere.bak"), description, when, tables));
}

}  // namespace
}  // namespace korval
