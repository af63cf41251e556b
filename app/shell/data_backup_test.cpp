// The backup of the data folder: where the copy goes, what is refused, and
// success taken from the copy itself.
#include "app/shell/data_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell/app_state.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

// Sets up a data folder with one recognisable file and an empty "HeadM", which is all the backup
// reads.
class BackUpTest : public testing::TShellFixture {
protected:
  void SetUp() override {
    TShellFixture::SetUp();
    TMakeTable(*FProgram, *FData, *FWork, FSink).MkheadM();
    std::ofstream(DataFolder() + "Head.dat") << "books";
    FState.ProgPathName = ProgramFolder();
    FState.DataPathName = DataFolder();
  }
  TFolderContext Context() { return {FState, *FProgram, "Npo10v", FSink}; }
  int32_t StoredPM13() {
    auto headM = Table(*FProgram, "HeadM");
    headM->Open();
    headM->First();
    return headM->FieldByName("PM13")->AsInteger();
  }
  // Appends a row, so it is meant for a "HeadM" that has none yet; StoredPM13 reads the first row.
  void StorePM13(int32_t value) {
    auto headM = Table(*FProgram, "HeadM");
    headM->Open();
    headM->Append();
    headM->FieldByName("PM13")->SetAsInteger(value);
    headM->Post();
  }
  TAppState FState;
  // The 30 seconds are there to be dropped: the folder name ends with the minute, 14時05分.
  const rtl::TDateTime FNow = rtl::EncodeDate(2017, 3, 28) + rtl::EncodeTime(14, 5, 30, 0);
};

TEST_F(BackUpTest, TimeStampedAndOverwritingCopies) {
  TdataBackUpB backup(Context());
  backup.FormActivate();
  // FRoot already ends in "/", so this text holds "//".
  backup.Destination = FRoot + "/backup";  // one "/" of a doubled one goes
  const std::string stamped = FRoot + "backup/2017年03月28日14時05分/";
  EXPECT_EQ(backup.FinalDestination(FNow), stamped);
  EXPECT_TRUE(backup.Execute(FNow));
  // The copy lies under the data folder's own name, not directly in the stamped folder.
  EXPECT_TRUE(std::filesystem::exists(stamped + "data/Head.dat"));
  EXPECT_NE(FSink.Shown.back().find(stamped), std::string::npos);

  backup.Mode = TdataBackUpB::Overwrite;
  backup.Destination = "saved";  // relative: under the program folder
  EXPECT_EQ(backup.FinalDestination(FNow), ProgramFolder() + "saved/");
  EXPECT_TRUE(backup.Execute(FNow));
  // The second run finds the target and its file already there and must still succeed.
  EXPECT_TRUE(backup.Execute(FNow));  // over the last copy
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + "saved/data/Head.dat"));
}

TEST_F(BackUpTest, RefusedAndFailedDestinations) {
  // A plain file where a folder is needed: no "data" folder can be created beneath it, so the
  // error comes from the file system rather than from the checks on the name.
  std::ofstream(FRoot + "plainfile") << "x";
  // The first two names are too short, the third lies inside the folder being copied, and the
  // fourth passes the checks and fails during the work.
  struct {
    std::string destination;
    const char* message;
  } const cases[] = {
      {"", TdataBackUpB::BadDestinationText},
      {"/", TdataBackUpB::BadDestinationText},
      {DataFolder() + "inner", TdataBackUpB::BadDestinationText},
      // The copy itself fails: success is not taken from the folder existing.
      {FRoot + "plainfile", TdataBackUpB::FailedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    TdataBackUpB backup(Context());
    backup.FormActivate();
    // Keeps the time stamp out of the destination, so each case tests just the name given.
    backup.Mode = TdataBackUpB::Overwrite;
    backup.Destination = c.destination;
    FSink.Shown.clear();
    EXPECT_FALSE(backup.Execute(FNow));
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(FSink.Shown[0], c.message);
  }
  // The refusal comes before any folder is created, so the data folder is left as it was.
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "inner"));
}

TEST_F(BackUpTest, ModeIsWrittenBackOnlyWhenChanged) {
  StorePM13(7);  // the field's other use
  TdataBackUpB backup(Context());
  backup.FormActivate();
  // 7 is no mode of this dialog, so it is shown as the default.
  EXPECT_EQ(backup.Mode, TdataBackUpB::TimeStamped);
  backup.Destination = FRoot + "b";
  // The mode still equals the one shown, so only the path is written and the 7 survives.
  backup.FormClose();
  EXPECT_EQ(StoredPM13(), 7);
  // Loading again also renews the remembered mode that the next FormClose compares with.
  backup.FormActivate();
  EXPECT_EQ(backup.Destination, FRoot + "b");
  backup.Mode = TdataBackUpB::Overwrite;
  backup.FormClose();
  // TimeStamped was shown and Overwrite chosen, so its value 1 now replaces the 7.
  EXPECT_EQ(StoredPM13(), 1);
}

}  // namespace
}  // namespace app
