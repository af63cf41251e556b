// The new fiscal year over real books in a temporary folder: the accounts
// carried forward, the journal cut and renumbered, the folder registered;
// and every refusal and failure leaving the old books current and whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/data_path.h"
#include "app/totals/newyear/carry_forward.h"
#include "app/totals/newyear/new_year.h"
#include "app/totals/newyear/testing/new_year_fixture.h"

namespace app::totals::newyear {
namespace {

namespace fs = std::filesystem;

using NewYearTest = testing::TNewYearFixture;
using testing::Day;
using testing::Snapshot;
using testing::YenOf;

TEST_F(NewYearTest, OpensTheNextYearInTheNewFolder) {
  const auto before = Snapshot(FOldFolder);
  ASSERT_TRUE(Run(FNewFolder)) << (FSink.Shown.empty() ? "" : FSink.Shown.back());

  // The new folder is current, remembered and listed.
  EXPECT_EQ(FDM->State().DataPathName, FNewFolder + "/");
  EXPECT_EQ(StoredDataFolder(Context()), FNewFolder + "/");
  auto pathRec = Open(FDM->Program(), "PathRec");
  ASSERT_EQ(pathRec->RecordCount(), 1);
  pathRec->Last();
  EXPECT_EQ(pathRec->FieldByName("No")->AsInteger(), 1);
  EXPECT_EQ(pathRec->FieldByName("会計年度")->AsString(), FNewFolder + " 年度会計");
  EXPECT_EQ(pathRec->FieldByName("データパス名")->AsString(), FNewFolder + "/");
  EXPECT_EQ(FLastProgress.Position, FLastProgress.Max);

  // The old books were only read.
  EXPECT_EQ(Snapshot(FOldFolder), before);

  FDM->DataPath();
  // Closing balances open the year; the net-assets total opens on its
  // opening row and the year's movement row opens empty.
  EXPECT_EQ(Master("Mkamoku", "1110", "期首繰越"), 130000);
  EXPECT_EQ(Master("Mkamoku", "2110", "期首繰越"), 10000);
  EXPECT_EQ(Master("Mkamoku", "3110", "期首繰越"), 120000);
  EXPECT_EQ(Master("Mkamoku", "3120", "期首繰越"), std::nullopt);
  EXPECT_EQ(Master("Mkamoku", "1110", "残高合計"), std::nullopt);
  EXPECT_EQ(Master("Mkamoku", "1110", "前年実績"), std::nullopt);
  // Budgets move on: the next year's plan is the initial budget and the
  // budget itself starts empty; the result is the prior-year actual.
  EXPECT_EQ(Master("Mkamoku", "4110", "前年度予算"), 80000);
  EXPECT_EQ(Master("Mkamoku", "4110", "当初予算"), 90000);
  EXPECT_EQ(Master("Mkamoku", "4110", "予算"), std::nullopt);
  EXPECT_EQ(Master("Mkamoku", "4110", "次年度予算"), std::nullopt);
  EXPECT_EQ(Master("Mkamoku", "4110", "前年実績"), 100000);
  EXPECT_EQ(Master("Mkamoku", "5110", "前年実績"), 20000);
  {
    auto hojo = Open(FDM->Data(), "Mhojokamoku");
    ASSERT_TRUE(hojo->FindKey({fw::Variant(int16_t(1)), fw::Variant(std::string("1110")),
                               fw::Variant(std::string("001"))}));
    EXPECT_EQ(YenOf(*hojo->FieldByName("期首繰越")), 15000);
    ASSERT_TRUE(hojo->FindKey({fw::Variant(int16_t(1)), fw::Variant(std::string("5110")),
                               fw::Variant(std::string("001"))}));
    EXPECT_EQ(YenOf(*hojo->FieldByName("残高合計")), std::nullopt);
  }

  // The old year's lines (the last day too) are gone; the rest are
  // numbered afresh in date order, one slip per date run.
  EXPECT_EQ(Journal(),
            (std::vector<TLine>{{1, 1, 1000}, {2, 1, 200}, {3, 1, 300}, {4, 1, 400}, {5, 1, 500}}));

  auto head = Open(FDM->Data(), "Head");
  head->First();
  EXPECT_EQ(head->FieldByName("会計期首")->AsDateTime(), Day(4, 1, 2026));
}

TEST_F(NewYearTest, ARelativeNameLiesUnderTheProgramFolder) {
  // Folders inside the books stay with the old year.
  fs::create_directories(FOldFolder + "backup");
  std::ofstream(FOldFolder + "backup/old.csv") << "x";
  ASSERT_TRUE(Run("2027"));
  const std::string folder = FDM->State().ProgPathName + "2027/";
  EXPECT_EQ(FDM->State().DataPathName, folder);
  EXPECT_EQ(StoredDataFolder(Context()), "2027/");
  auto pathRec = Open(FDM->Program(), "PathRec");
  pathRec->Last();
  EXPECT_EQ(pathRec->FieldByName("会計年度")->AsString(), "2027 年度会計");
  EXPECT_EQ(pathRec->FieldByName("データパス名")->AsString(), "2027/");
  EXPECT_TRUE(fs::exists(folder + "denpyou1.dat"));
  EXPECT_FALSE(fs::exists(folder + "backup"));
}

TEST_F(NewYearTest, EveryInputDepartmentIsCarriedWhateverItsCode) {
  // Codes 1 and 3: a walk over 1 .. count - 1 would never reach 3.
  AddDepartment(3, "施設", true, 1);
  AddAccounts({3}, {{"1110", "現金", 0, 1, 0, 0, 0, 0, 500}, {"4110", "受取会費", 0, 2, 1}});
  AddLines({{11, Day(5, 1), "1110", "4110", 7000, 3}});
  ASSERT_TRUE(Run(FNewFolder));
  FDM->DataPath();
  auto per = Open(FDM->Data(), "Mkamoku");
  ASSERT_TRUE(per->FindKey({fw::Variant(int16_t(3)), fw::Variant(std::string("1110"))}));
  EXPECT_EQ(YenOf(*per->FieldByName("期首繰越")), 7500);
  ASSERT_TRUE(per->FindKey({fw::Variant(int16_t(3)), fw::Variant(std::string("4110"))}));
  EXPECT_EQ(YenOf(*per->FieldByName("前年実績")), 7000);
}

TEST_F(NewYearTest, AFailureAtAnyStepLeavesTheOldBooksCurrent) {
  for (TNewYearStep failing :
       {TNewYearStep::Copied, TNewYearStep::Department, TNewYearStep::JournalCut,
        TNewYearStep::YearAdvanced, TNewYearStep::Registered}) {
    SCOPED_TRACE(int(failing));
    const auto before = Snapshot(FOldFolder);
    FSink.Shown.clear();
    FOnStep = [&](TNewYearStep step) {
      if (step == failing) throw std::runtime_error("injected");
    };
    EXPECT_FALSE(Run(FNewFolder));
    ASSERT_FALSE(FSink.Shown.empty());
    EXPECT_EQ(FSink.Shown.back().rfind(TShinnendo::FailedText, 0), 0u) << FSink.Shown.back();
    EXPECT_EQ(FDM->State().DataPathName, FOldFolder);
    EXPECT_EQ(StoredDataFolder(Context()), FOldFolder);
    EXPECT_EQ(PathRecRows(), 0);
    EXPECT_FALSE(fs::exists(FNewFolder));
    EXPECT_EQ(Snapshot(FOldFolder), before);
    EXPECT_EQ(FDM->State().ShinnendoMode, 0);
  }
  // And the run then succeeds from the untouched books.
  FOnStep = nullptr;
  EXPECT_TRUE(Run(FNewFolder));
}

TEST_F(NewYearTest, RefusedInputChangesNothing) {
  fs::create_directories(FRoot + "exists");
  std::ofstream(FRoot + "plainfile") << "x";
  const std::string longName = FRoot + std::string(100, 'a');
  struct TCase {
    std::string Path;
    int Day;
    const char* Message;
  };
  const TCase cases[] = {
      {FRoot + "exists", 31, TShinnendo::ExistsText},
      {FOldFolder, 31, TShinnendo::ExistsText},
      {FRoot + "20?6", 31, TShinnendo::BadPathText},
      {FRoot + "a<b", 31, TShinnendo::BadPathText},
      {"", 31, TShinnendo::BadPathText},
      {FRoot + "a\\b", 31, TShinnendo::BadPathText},
      {longName, 31, TShinnendo::BadPathText},
      {FRoot + "2026", 32, TShinnendo::BadDateText},
      {FRoot + "plainfile/2026", 31, TShinnendo::CannotCreateText},
  };
  const auto before = Snapshot(FOldFolder);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    FSink.Shown.clear();
    EXPECT_FALSE(Run(c.Path, 2026, 3, c.Day));
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>{TShinnendo::Question, c.Message}));
    EXPECT_EQ(FDM->State().DataPathName, FOldFolder);
    EXPECT_EQ(StoredDataFolder(Context()), FOldFolder);
    EXPECT_EQ(PathRecRows(), 0);
  }
  // 31 February is no day.
  FSink.Shown.clear();
  EXPECT_FALSE(Run(FNewFolder, 2026, 2, 31));
  EXPECT_EQ(FSink.Shown.back(), TShinnendo::BadDateText);
  EXPECT_FALSE(fs::exists(FNewFolder));
  EXPECT_EQ(Snapshot(FOldFolder), before);
  // Declining the question stops silently.
  FSink.Shown.clear();
  FSink.Answer = fw::TMsgButton::No;
  TShinnendo form(*FDM, FSink);
  EXPECT_FALSE(form.Execute(FNewFolder, 2026, 3, 31));
  EXPECT_EQ(FSink.Shown.size(), 1u);
}

TEST_F(NewYearTest, PathsAreCheckedBeforeAnythingIsMade) {
  EXPECT_EQ(TShinnendo::CheckedName("2026"), "2026/");
  EXPECT_EQ(TShinnendo::CheckedName("/home/共有/2026/"), "/home/共有/2026/");
  for (const char* bad : {"", "a*b", "a;b", "a|b", "a\"b", "a>b", "a\tb"}) {
    EXPECT_EQ(TShinnendo::CheckedName(bad), "") << bad;
  }
  // At most 100 bytes in CP932 with the final "/"; a kanji takes two.
  std::string kanji;
  for (int i = 0; i < 49; ++i) kanji += "年";
  EXPECT_EQ(TShinnendo::CheckedName(kanji + "a"), kanji + "a/");
  EXPECT_EQ(TShinnendo::CheckedName(kanji + "年"), "");
}

TEST_F(NewYearTest, ProposesTheDayBeforeTheAnniversary) {
  TShinnendo form(*FDM, FSink);
  EXPECT_EQ(form.ProposedLastDay(), Day(3, 31, 2026));
  EXPECT_EQ(form.Caption(), "データパス名【" + FOldFolder + "】");
  // 29 February: the year ends on 28 February, the next starts on 1 March.
  EXPECT_EQ(NextFiscalStart(Day(2, 29, 2024)), Day(3, 1, 2025));
  EXPECT_EQ(NextFiscalStart(Day(4, 1, 2015)), Day(4, 1, 2016));
}

TEST_F(NewYearTest, NumbersPerDepartmentCarryEveryLine) {
  FDM->Data().Execute("DELETE FROM \"denpyou1\"");
  AddLines({
      {30005, Day(4, 2, 2026), "5110", "1110", 1, 3},
      {30002, Day(4, 1, 2026), "5110", "1110", 2, 3},
      {990004, Day(4, 1, 2026), "5110", "1110", 3, 0},
      {10001, Day(3, 1, 2026), "5110", "1110", 4, 1},
      // A department the numbering does not know still keeps its line.
      {70001, Day(4, 3, 2026), "5110", "1110", 5, 7},
  });
  CutJournal(*FDM, Day(3, 31, 2026), true);
  auto lines = Journal();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<TLine>{{30001, 1, 2}, {30002, 1, 1}, {70001, 1, 5}, {990001, 1, 3}}));
}

TEST_F(NewYearTest, AFailedSwapKeepsTheJournal) {
  for (TCutStep failing : {TCutStep::Deleted, TCutStep::Renumbered, TCutStep::SetAside}) {
    SCOPED_TRACE(int(failing));
    EXPECT_THROW(CutJournal(*FDM, Day(3, 31, 2026), false,
                            [&](TCutStep step) {
                              if (step == failing) throw std::runtime_error("injected");
                            }),
                 std::runtime_error);
    auto lines = Journal();
    // The cut may have happened; the lines left are those of the new year,
    // under their old numbers.
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_TRUE(FDM->NewTable(FDM->Data(), "denpyou1")->Exists());
  }
  EXPECT_FALSE(FDM->NewTable(FDM->Data(), "W$$$0")->Exists());
}

TEST_F(NewYearTest, AccountsWithoutANetAssetsTotalOpenAtZero) {
  // The FlgG 100 row sees no total after it: its opening is 0.
  FDM->Data().Execute("UPDATE \"Mkamoku\" SET FlgG = 0 WHERE code = '3800'");
  ASSERT_TRUE(Run(FNewFolder));
  FDM->DataPath();
  EXPECT_EQ(Master("Mkamoku", "3110", "期首繰越"), 0);
}

}  // namespace
}  // namespace app::totals::newyear
