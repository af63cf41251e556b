// The statements period dialog over the recording fake of the calculators:
// the two-item slip option shared with the trial-balance dialog, the check
// of the from-date on leaving its day field, and the run's steps ending in
// the statement table.
#include "app/totals/statements/kikan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/form_settings.h"
#include "app/totals/period/testing/period_fixture.h"

namespace app::totals {
namespace {

using Calls = std::vector<std::string>;

// Records its call in the list it is given by reference and returns Failure, which is empty,
// meaning success, until a test sets a text.
class TFakeStatements : public TStatementRun {
public:
  explicit TFakeStatements(Calls& calls) : FCalls(calls) {}
  TRunError CalcC2() override {
    FCalls.push_back("CalcC2");
    return Failure;
  }
  TRunError Failure;

private:
  Calls& FCalls;
};

class KikanTest : public testing::TPeriodFixture {
protected:
  // Has to run before Activate(), because the dialog takes up the stored options when it is
  // activated and not later.
  void Remember(int32_t p1, int32_t p2, int32_t p3) {
    TFormSettings settings(FDM->Program(), TKikan::RegistID);
    settings.SetP(1, p1);
    settings.SetP(2, p2);
    settings.SetP(3, p3);
    settings.Save();
  }
  // Shares FRun.Calls with the calculators' fake, so one list shows the order of steps across both
  // objects.
  TFakeStatements FStatements{FRun.Calls};
};

TEST_F(KikanTest, ARememberedThirdSlipItemShowsAsTheLastOfTwoAndIsWrittenBackAsIt) {
  Remember(2, 1, 1);  // as the trial-balance dialog leaves "整理伝票のみ"
  TKikan dialog(*FDM, FSink, FRun, FStatements);
  dialog.Activate();
  EXPECT_EQ(dialog.Seiri, 1);
  EXPECT_EQ(dialog.Mikessai, 1);
  EXPECT_EQ(dialog.Naitori, 1);
  // Closing is what writes the options back; the settings object below is created afterwards so
  // that it reads the stored row afresh.
  dialog.Close();
  const TFormSettings settings(FDM->Program(), TKikan::RegistID);
  EXPECT_EQ(settings.P(1, -1), 1);
  EXPECT_EQ(settings.P(2, -1), 1);
  EXPECT_EQ(settings.P(3, -1), 1);
}

// Sets a to-date of 31 February beside a good from-date, so a check that also looked at the
// to-date would fail the first expectation.
TEST_F(KikanTest, LeavingTheFromDayChecksTheFromDateOnly) {
  TKikan dialog(*FDM, FSink, FRun, FStatements);
  dialog.Activate();
  dialog.To = {2025, 2, 31};  // the to-date waits for the execute button
  dialog.From = {2025, 4, 30};
  EXPECT_TRUE(dialog.CheckFromDate());
  EXPECT_TRUE(FSink.Shown.empty());
  // The two dates fail for different reasons: April has no 31st day, and 1989 lies before 1990,
  // the first year accepted.
  for (const TDateFields& bad : {TDateFields{2025, 4, 31}, TDateFields{1989, 4, 1}}) {
    FSink.Shown.clear();
    dialog.From = bad;
    EXPECT_FALSE(dialog.CheckFromDate());
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"日付に誤りがあります。"}));
  }
  EXPECT_TRUE(FRun.Calls.empty());
}

// Department 3 is the totalling one. NaitoriDenpyou runs only when the department is totalling and
// Naitori is 1; the input department with Naitori 1 passes the 1 to Calc1 instead. A totalling run
// has a progress maximum of 5 against 4, whether or not the elimination takes place.
TEST_F(KikanTest, RunsTheCalculatorsThenTheStatementTableAndRestoresTheDepartment) {
  struct TCase {
    const char* Name;
    int Department;
    int32_t Naitori;
    Calls Expected;
    int32_t ProgressMax;
  } const cases[] = {
      {"input",
       2,
       1,
       {"MakeDenpyou", "CreateTable(0)", "Calc1(2025-04-01,2025-04-01,2026-03-31,1)", "Calc2(1)",
        "CalcC", "CalcC2"},
       4},
      {"totalling, included",
       3,
       0,
       {"MakeDenpyou", "CreateTable(0)", "Calc1(2025-04-01,2025-04-01,2026-03-31,0)", "Calc2(0)",
        "CalcC", "CalcC2"},
       5},
      {"totalling, eliminated",
       3,
       1,
       {"MakeDenpyou", "NaitoriDenpyou", "CreateTable(1)",
        "Calc1(2025-04-01,2025-04-01,2026-03-31,0)", "Calc2(1)", "CalcC", "CalcC2"},
       5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ChooseDepartment(c.Department, c.Department != 3);
    // Moves the current department to 1 in the middle of the run. The cases use 2 and 3, so the
    // last two expectations hold only if the dialog puts the department back.
    FRun.OnMakeDenpyou = [&] { FDM->State().BumonNo = 1; };
    FRun.Calls.clear();
    Remember(0, 0, c.Naitori);
    TKikan dialog(*FDM, FSink, FRun, FStatements);
    dialog.Activate();
    dialog.From = {2025, 4, 1};
    dialog.To = {2026, 3, 31};
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(FRun.Calls, c.Expected);
    EXPECT_EQ(dialog.ProgressMax(), c.ProgressMax);
    EXPECT_EQ(dialog.ModalResult(), TPeriodDialog::ModalOk);
    EXPECT_EQ(FDM->State().BumonNo, c.Department);
    EXPECT_EQ(FDM->State().BumonCode, std::to_string(c.Department));
  }
}

// A failure in the last step must leave the dialog usable: the text reaches the sink unchanged,
// the button works again and the modal result stays 0, so the dialog does not count as closed.
TEST_F(KikanTest, AFailedStatementTableIsShownAndTheButtonEnabledAgain) {
  ChooseDepartment(1, true);
  FStatements.Failure = "科目コード「A1」が数字ではないため、決算書の表を作れません。";
  TKikan dialog(*FDM, FSink, FRun, FStatements);
  dialog.Activate();
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{*FStatements.Failure}));
  EXPECT_TRUE(dialog.ExecuteEnabled());
  EXPECT_EQ(dialog.ModalResult(), 0);
}

}  // namespace
}  // namespace app::totals
