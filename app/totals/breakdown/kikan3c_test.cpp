// The breakdown dialog end to end: a small year through the program's own
// routines, the figures against each department's trial balance, the
// elimination, the refusals and what the run leaves alone.
#include "app/totals/breakdown/kikan3c.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/shell/form_settings.h"
#include "app/totals/breakdown/testing/breakdown_fixture.h"
#include "app/totals/calculator.h"

namespace app::totals {
namespace {

using testing::Day;

// Adds a fiscal start to the breakdown fixture, along with helpers that run a whole year, compute
// an independent trial balance and take a digest of the data folder.
class Kikan3CTest : public testing::TBreakdownFixture {
protected:
  void SetUp() override {
    TBreakdownFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
  }
  // The whole fiscal year.
  bool RunYear(TKikan3C& dialog) {
    // Activate comes first because it loads the stored dates, which would replace any set before
    // it.
    dialog.Activate();
    dialog.From = {2025, 4, 1};
    dialog.To = {2026, 3, 31};
    return dialog.Execute();
  }
  // "残高合計" of an account in department `code`'s own trial balance.
  std::optional<int64_t> TrialBalance(int32_t code, const char* account) {
    TAppState& state = FDM->State();
    // Selecting a department changes the shared state, so the summary's selection is saved here
    // and put back below. The work journal is not put back: it stays rebuilt for the single
    // department.
    const int32_t bumonNo = state.BumonNo, kind = state.BumonKind;
    SelectDepartment(code, 1);
    TCalc1 calc(*FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    EXPECT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
    calc.Calc2(false);
    calc.CalcC();
    state.BumonNo = bumonNo;
    // The code is rebuilt from the number, which gives "3" for the summary department used here.
    state.BumonCode = std::to_string(bumonNo);
    state.BumonKind = kind;
    return TBookFixture::Account(account).at("残高合計");
  }
  // A digest of every table file of the data folder (the session's lock
  // file aside).
  std::map<std::string, std::string> DataFiles() {
    // Maps file name to a hash of the file's bytes, so comparing two maps shows added, removed and
    // changed files alike.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FRoot + "data")) {
      if (entry.path().extension() == ".lck") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[entry.path().filename().string()] =
          std::to_string(std::hash<std::string>()(bytes.str()));
    }
    return files;
  }
};

// Checks the figures against hand-worked numbers first and then against TCalc1, which reaches them
// by a separate route.
TEST_F(Kikan3CTest, HandBookMatchesEachDepartmentsTrialBalance) {
  MakeHandBook();
  TKikan3C dialog(*FDM, FSink);
  ASSERT_TRUE(RunYear(dialog)) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
  EXPECT_EQ(dialog.ModalResult(), TPeriodDialog::ModalOk);
  EXPECT_EQ(FDM->State().BumonNo, 3);
  EXPECT_EQ(FDM->State().BumonCode, "3");
  EXPECT_EQ(dialog.Columns().FieldNames,
            (std::vector<std::string>{"部門1", "部門2", "部門0", "naitori", "kei"}));
  EXPECT_EQ(dialog.Columns().BumonmeiTbl[0], "事業　Ａ");

  struct TExpected {
    const char* Code;
    int64_t D1, D2, Total;
  };
  for (const TExpected& e :
       {TExpected{"1110", -10000, 130000, 120000}, TExpected{"5110", 60000, 0, 60000},
        TExpected{"4110", 0, 100000, 100000}}) {
    SCOPED_TRACE(e.Code);
    const auto row = Account(1, e.Code);
    EXPECT_EQ(row.at("部門1"), e.D1);
    EXPECT_EQ(row.at("部門2"), e.D2);
    EXPECT_EQ(row.at("部門0"), e.Total);
    EXPECT_EQ(row.at("naitori"), 0);
    EXPECT_EQ(row.at("kei"), e.Total);
  }
  // Cash is the only asset with an amount, so the asset total equals it. The heading row 1100
  // holds no amount at all, which is null and not 0.
  EXPECT_EQ(Account(1, "1900").at("部門0"), 120000);
  EXPECT_EQ(Account(1, "1100").at("部門0"), std::nullopt);
  for (const char* code : {"1110", "5110", "4110"}) {
    const auto row = Account(1, code);
    EXPECT_EQ(row.at("部門1"), TrialBalance(1, code)) << code;
    EXPECT_EQ(row.at("部門2"), TrialBalance(2, code)) << code;
  }
}

// The transfer of 100000 is an expense in department 1 and income in department 2. The summary
// column keeps both, the elimination column takes them out, and "kei" comes to 0.
TEST_F(Kikan3CTest, TheInternalTransferIsEliminated) {
  MakeHandBook(true);
  TKikan3C dialog(*FDM, FSink);
  ASSERT_TRUE(RunYear(dialog));
  for (const char* code : {"5900", "4900"}) {
    SCOPED_TRACE(code);
    const auto row = Account(1, code);
    EXPECT_EQ(row.at("部門0"), 100000);
    EXPECT_EQ(row.at("naitori"), -100000);
    EXPECT_EQ(row.at("kei"), 0);
  }
  // Cash moved in both departments; the fund side is not eliminated.
  EXPECT_EQ(Account(1, "1110").at("部門1"), -110000);
  EXPECT_EQ(Account(1, "1110").at("部門2"), 230000);
  EXPECT_EQ(Account(1, "1110").at("naitori"), 0);
}

// Amounts 1 selects the period's own balances. From 1 June only the receipt of 20 June counts, so
// department 2 shows 100000 without its opening 30000.
TEST_F(Kikan3CTest, PeriodBalancesCountFromThePeriodStart) {
  MakeHandBook();
  TKikan3C dialog(*FDM, FSink);
  dialog.Activate();
  dialog.Amounts = 1;
  dialog.From = {2025, 6, 1};
  dialog.To = {2026, 3, 31};
  ASSERT_TRUE(dialog.Execute());
  const auto cash = Account(1, "1110");
  EXPECT_EQ(cash.at("部門1"), 0);  // no opening, the May payment before the period
  EXPECT_EQ(cash.at("部門2"), 100000);
  EXPECT_EQ(Account(1, "5110").at("部門1"), 0);
}

// Covers two failures at different depths: a date refused before the run, and a journal line
// refused in the middle of it.
TEST_F(Kikan3CTest, FailuresKeepTheDialogOpenAndTheDataFolderUnchanged) {
  MakeHandBook();
  const auto before = DataFiles();
  TKikan3C dialog(*FDM, FSink);
  dialog.Activate();
  // 30 February does not exist, so the dialog must refuse the date itself.
  dialog.From = {2025, 2, 30};
  dialog.To = {2026, 3, 31};
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(dialog.BadDate());
  EXPECT_EQ(FSink.Shown.back(), TPeriodDialog::BadDateText);
  EXPECT_NE(dialog.ModalResult(), TPeriodDialog::ModalOk);
  EXPECT_EQ(DataFiles(), before);

  // A line through a redirecting account without a valid sub-account.
  AddAccounts({0, 1, 2}, {{"2300", "前受金", 0, 1, 1, 11}});
  // The credit account has "FlgG" 11, which accepts sub-accounts 921 to 926 only, so "999" makes
  // Post return false.
  AddLines({{9, Day(8, 1), "1110", "2300", 10, 1, 0, 0, 0, "", "999"}});
  // The digest is taken again because adding the account and the line changed the data folder.
  const auto withLine = DataFiles();
  EXPECT_FALSE(RunYear(dialog));
  EXPECT_EQ(FSink.Shown.back(), MSG_BAD_SUB_ACCOUNT);
  EXPECT_NE(dialog.ModalResult(), TPeriodDialog::ModalOk);
  // The user must be able to correct the data and run again from the same dialog.
  EXPECT_TRUE(dialog.ExecuteEnabled());
  EXPECT_EQ(FDM->State().BumonNo, 3);
  EXPECT_EQ(DataFiles(), withLine);
}

// Close is part of the check, as closing stores the options and these must not land in the data
// folder either.
TEST_F(Kikan3CTest, AFullRunWritesNothingToTheDataFolder) {
  MakeHandBook(true);
  const auto before = DataFiles();
  TKikan3C dialog(*FDM, FSink);
  ASSERT_TRUE(RunYear(dialog));
  dialog.Close();
  EXPECT_EQ(DataFiles(), before);
}

// One more department, numbered 150, is enough to have the selection refused with the size
// message.
TEST_F(Kikan3CTest, RefusesOversizedSelections) {
  MakeHandBook();
  AddDepartment(150, "範囲外", true, 2, {}, 1);
  TKikan3C dialog(*FDM, FSink);
  EXPECT_FALSE(RunYear(dialog));
  EXPECT_EQ(FSink.Shown.back(), MSG_BREAKDOWN_TOO_LARGE);
}

TEST_F(Kikan3CTest, OptionsAreRememberedAndDatesComeFromTheStoredPeriod) {
  MakeHandBook();
  {
    // The first dialog lives in its own scope, so it is closed and gone before the settings are
    // read back.
    TKikan3C dialog(*FDM, FSink);
    dialog.Activate();
    EXPECT_EQ(dialog.Amounts, 0);
    EXPECT_EQ(dialog.FlgH999, 0);
    dialog.Amounts = 1;
    dialog.FlgH999 = 1;
    dialog.Seiri = 1;
    dialog.From = {2025, 5, 1};
    dialog.To = {2025, 9, 30};
    ASSERT_TRUE(dialog.Execute());
    // Item 1 is "しない", so the run must have cleared the output flag.
    EXPECT_FALSE(FDM->State().FlgH999Out);
    dialog.Close();
  }
  TFormSettings settings(FDM->Program(), TKikan3C::RegistID);
  EXPECT_EQ(settings.P(11, 0), 2025);
  // Field 15 is the month of the end date, 9 for 30 September.
  EXPECT_EQ(settings.P(15, 0), 9);
  TKikan3C again(*FDM, FSink);
  again.Activate();
  EXPECT_EQ(again.Amounts, 1);
  EXPECT_EQ(again.FlgH999, 1);
  EXPECT_EQ(again.Seiri, 1);
  EXPECT_EQ(again.Naitori, 0);
  EXPECT_EQ(again.From.Month, 5);
  EXPECT_EQ(again.To.Month, 9);
}

}  // namespace
}  // namespace app::totals
