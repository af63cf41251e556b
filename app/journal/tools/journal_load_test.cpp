// Loading slips from another data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/testing/journal_fixture.h"
#include "app/journal/tools/journal_load.h"

namespace app::journal {
namespace {

// Gives each test a second data folder and a sink that answers Yes, so that Run gets past its
// question. A source journal is made by writing lines into the current journal and then moving
// them to the other folder.
class JournalLoadTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FSink.Answer = fw::TMsgButton::Yes;
    FOther = FRoot + "other/";
    std::filesystem::create_directories(FOther);
  }

  // Writes one line dated in May 2025. The number given here also goes into tekiyou1, so a loaded
  // line can still be traced to its source slip after its SNo has changed.
  void Line(int sno, int sub, int day, int flgT) {
    auto journal = Open(FDM->Data(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(sub);
    journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 5, day));
    journal->FieldByName("Lcode")->SetAsString("52100");
    journal->FieldByName("Rcode")->SetAsString("11100");
    journal->FieldByName("Lkingaku")->SetAsString("500");
    journal->FieldByName("Rkingaku")->SetAsString("500");
    journal->FieldByName("tekiyou1")->SetAsString("元" + std::to_string(sno));
    journal->FieldByName("FlgT")->SetAsInteger(flgT);
    journal->Post();
  }

  // The current journal becomes the other folder's, and this one empty.
  void MoveJournalToOther() {
    // An extension for which the table has no file is passed over.
    for (const char* ext : {".dat", ".idx", ".blb"}) {
      const std::filesystem::path file = FRoot + "data/denpyou1" + ext;
      if (std::filesystem::exists(file)) {
        std::filesystem::copy_file(file, FOther + "denpyou1" + ext,
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    ClearJournal();
  }

  // Shortens each journal row to "SNo-Sub_No:tekiyou1@FlgT", for example "8-1:元3@2" for source
  // slip 3 of department 2 loaded as slip 8.
  std::vector<std::string> Numbers() {
    std::vector<std::string> rows;
    for (const std::string& row : Journal()) {
      // "SNo|Sub_No|...|tekiyou1|FlgT|..."
      std::vector<std::string> parts;
      size_t start = 0;
      // Only parts that end in a bar are collected, so the text after the last bar is dropped.
      // Reading parts[9] below relies on a bar after FlgT.
      for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1) {
        parts.push_back(row.substr(start, bar - start));
      }
      rows.push_back(parts[0] + "-" + parts[1] + ":" + parts[8] + "@" + parts[9]);
    }
    return rows;
  }

  std::string FOther;
};

// Slip 3 is dated a day before slip 1 and is therefore numbered first: after the journal's own 7
// it becomes 8, and slip 1 becomes 9 with both its lines. Slip 4, dated the 20th, lies outside the
// period.
TEST_F(JournalLoadTest, AppendsThePeriodNumberedOnFromTheJournal) {
  Line(1, 1, 2, 1);
  Line(1, 2, 2, 1);
  Line(3, 1, 1, 2);
  Line(4, 1, 20, 1);  // outside the period
  MoveJournalToOther();
  Line(7, 1, 1, 1);
  // With whole numbering the slip of department 2 shares the one series with those of department
  // 1.
  FDM->State().BumonMode = 0;
  TJournalLoad load(*FDM, FSink);
  ASSERT_TRUE(load.Run(FOther, rtl::EncodeDate(2025, 5, 1), rtl::EncodeDate(2025, 5, 10)));
  EXPECT_EQ(load.Loaded(), 3);
  EXPECT_EQ(Numbers(),
            (std::vector<std::string>{"7-1:元7@1", "8-1:元3@2", "9-1:元1@1", "9-2:元1@1"}));
  EXPECT_EQ(FSink.Shown.back(), std::string("3") + load_text::DONE + "\n" + load_text::TWICE);
  // Loading the same period again appends the lines again.
  ASSERT_TRUE(load.Run(FOther, rtl::EncodeDate(2025, 5, 1), rtl::EncodeDate(2025, 5, 10)));
  // One line of the journal's own and three from each of the two loads.
  EXPECT_EQ(Journal().size(), 7u);
}

// Slips 1 and 4 belong to department 2, whose highest number is 20005, so they get 20006 and
// 20007. Slip 2 has no department 0 slip before it and starts at 990001. The line of department 9
// uses up no number.
TEST_F(JournalLoadTest, PerDepartmentNamesTheLinesOfUnknownDepartments) {
  Line(1, 1, 1, 2);
  Line(2, 1, 1, 0);
  Line(3, 1, 2, 9);  // "BUMON" has departments 0-3
  Line(4, 1, 3, 2);
  MoveJournalToOther();
  Line(20005, 1, 1, 2);
  FDM->State().BumonMode = 1;
  TJournalLoad load(*FDM, FSink);
  ASSERT_TRUE(load.Run(FOther, rtl::EncodeDate(2025, 5, 1), rtl::EncodeDate(2025, 5, 31)));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"20005-1:元20005@2", "20006-1:元1@2",
                                                 "20007-1:元4@2", "990001-1:元2@0"}));
  EXPECT_EQ(load.Skipped(), (std::vector<std::string>{"3-1（部門 9）"}));
  EXPECT_NE(FSink.Shown.back().find("伝票番号 3-1（部門 9）"), std::string::npos);
}

TEST_F(JournalLoadTest, RefusesBadSourcesAndFailuresLeaveTheJournal) {
  Line(1, 1, 1, 1);
  MoveJournalToOther();
  Line(5, 1, 1, 1);
  // The table is compared byte by byte, which also shows changes that a comparison of rows would
  // miss.
  const std::vector<char> before = JournalBytes();
  const rtl::TDateTime from = rtl::EncodeDate(2025, 5, 1), to = rtl::EncodeDate(2025, 5, 31);
  struct TCase {
    std::string Folder;
    std::string Message;
  };
  // A folder that exists but holds no journal gets past the folder checks and reaches the test for
  // the table.
  std::filesystem::create_directories(FRoot + "empty");
  const TCase cases[] = {
      {"", load_text::NO_FOLDER},
      {FRoot + "missing/", load_text::NO_FOLDER},
      {FRoot + "data/", load_text::OWN_FOLDER},
      {FRoot + "other/../data", load_text::OWN_FOLDER},
      {FRoot + "empty/", "読込先のフォルダに仕訳データ（denpyou1）がありません。"}};
  for (const TCase& c : cases) {
    EXPECT_FALSE(TJournalLoad(*FDM, FSink).Run(c.Folder, from, to)) << c.Folder;
    EXPECT_EQ(FSink.Shown.back(), c.Message) << c.Folder;
  }
  TJournalLoad failing(*FDM, FSink);
  // OnLine is called after the transaction has started and before the row is appended, so this
  // error has to be undone by the rollback.
  failing.OnLine = [](int32_t) { throw std::runtime_error("注入"); };
  EXPECT_FALSE(failing.Run(FOther, from, to));
  EXPECT_EQ(JournalBytes(), before);
  // A damaged source table.
  {
    // Truncating keeps the file in place, so the check for its existence passes and the failure
    // comes from reading the table. The block closes the stream before Run opens the file.
    std::ofstream damaged(FOther + "denpyou1.dat", std::ios::binary | std::ios::trunc);
    damaged << "not a table";
  }
  EXPECT_FALSE(TJournalLoad(*FDM, FSink).Run(FOther, from, to));
  EXPECT_NE(FSink.Shown.back().find("元のデータのまま"), std::string::npos);
  EXPECT_EQ(JournalBytes(), before);
}

}  // namespace
}  // namespace app::journal
