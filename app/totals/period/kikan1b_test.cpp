// The trial-balance and ledger period dialog on books made by the shell's
// schema: the period it proposes, the dates it refuses, what it stores and
// remembers, and how it runs the calculators (a recording fake) for an
// input and a totalling department, also when a step fails.
#include "app/totals/period/kikan1b.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/form_settings.h"
#include "app/totals/period/testing/period_fixture.h"

namespace app::totals {
namespace {

using Calls = std::vector<std::string>;

// Adds access to the dialog's own settings row to the shared fixture. Tests write the row before
// Activate(), which loads it, and read it back after Close(), which saves it.
class Kikan1BTest : public testing::TPeriodFixture {
protected:
  void Remember(int32_t p1, int32_t p2, int32_t p3) {
    TFormSettings settings(FDM->Program(), TKikan1B::RegistID);
    settings.SetP(1, p1);
    settings.SetP(2, p2);
    settings.SetP(3, p3);
    settings.Save();
  }
  // The fallback -1 is no valid option index, so a value that was not written cannot pass for a
  // stored 0.
  std::vector<int32_t> Remembered() {
    const TFormSettings settings(FDM->Program(), TKikan1B::RegistID);
    return {settings.P(1, -1), settings.P(2, -1), settings.P(3, -1)};
  }
  static std::string Fields(const TDateFields& from, const TDateFields& to) {
    return std::to_string(from.Year) + "-" + std::to_string(from.Month) + "-" +
           std::to_string(from.Day) + ".." + std::to_string(to.Year) + "-" +
           std::to_string(to.Month) + "-" + std::to_string(to.Day);
  }
};

// The books open on 2025-04-01, so their year ends on 2026-03-31. A stored period that shares at
// least one day with that year is proposed unchanged, even where it sticks out; otherwise the
// whole year is proposed.
TEST_F(Kikan1BTest, ProposesTheStoredPeriodOrTheFiscalYearWhenItLiesOutside) {
  using rtl::EncodeDate;
  struct TCase {
    const char* Name;
    std::optional<rtl::TDateTime> From, To;
    const char* Proposed;
  } const cases[] = {
      {"inside", EncodeDate(2025, 5, 1), EncodeDate(2025, 5, 31), "2025-5-1..2025-5-31"},
      {"overlapping the start", EncodeDate(2025, 3, 1), EncodeDate(2025, 4, 30),
       "2025-3-1..2025-4-30"},
      {"overlapping the end", EncodeDate(2026, 3, 1), EncodeDate(2026, 4, 30),
       "2026-3-1..2026-4-30"},
      {"last day of the year", EncodeDate(2026, 3, 31), EncodeDate(2026, 3, 31),
       "2026-3-31..2026-3-31"},
      {"previous year", EncodeDate(2024, 4, 1), EncodeDate(2025, 3, 31), "2025-4-1..2026-3-31"},
      {"next year", EncodeDate(2026, 4, 1), EncodeDate(2026, 4, 30), "2025-4-1..2026-3-31"},
      {"never stored", std::nullopt, std::nullopt, "2025-4-1..2026-3-31"},
  };
  // A new dialog for each case keeps the dates proposed for one row from reaching the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetStoredPeriod(c.From, c.To);
    TKikan1B dialog(*FDM, FSink, FRun);
    dialog.Activate();
    EXPECT_EQ(Fields(dialog.From, dialog.To), c.Proposed);
    EXPECT_EQ(dialog.FiscalStartText(), "会計期首　2025/04/01");
    EXPECT_EQ(testing::Ymd(dialog.Kdate()), "2025-04-01");
  }
}

// Covers the defaults without a remembered row, the limiting of stored values to their groups, and
// a close without a run, which must save the options but leave the period alone.
TEST_F(Kikan1BTest, RestoresTheRememberedOptionsWithinTheirGroupsAndWritesThemOnClose) {
  TKikan1B fresh(*FDM, FSink, FRun);
  fresh.Activate();
  EXPECT_EQ(fresh.Seiri, 0);
  EXPECT_EQ(fresh.Mikessai, 0);
  EXPECT_EQ(fresh.Naitori, 0);
  EXPECT_EQ(fresh.AutoApportion, 1);

  Remember(7, 5, -3);  // beyond the last item of each group, and below the first
  TKikan1B dialog(*FDM, FSink, FRun);
  dialog.Activate();
  // ItemIndex clamps 7 to 0..2, giving 2; 5 to 0..1, giving 1; and -3 to 0..1, giving 0.
  EXPECT_EQ(dialog.Seiri, 2);
  EXPECT_EQ(dialog.Mikessai, 1);
  EXPECT_EQ(dialog.Naitori, 0);

  // Cancelled: the stored period stays, the options are written anyway.
  SetStoredPeriod(rtl::EncodeDate(2025, 6, 1), rtl::EncodeDate(2025, 6, 30));
  const std::string before = StoredPeriod();
  // Each value differs from the one just loaded (2, 1, 0), so the row read back below can only
  // come from Close().
  dialog.Seiri = 1;
  dialog.Mikessai = 0;
  dialog.Naitori = 1;
  dialog.Close();
  EXPECT_EQ(StoredPeriod(), before);
  EXPECT_EQ(Remembered(), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_TRUE(FRun.Calls.empty());
}

// The from-date is checked first and sends the focus to its year; a bad to-date sends it to its
// day. Either way Execute() returns before the period, the slip modes or a calculator is touched.
TEST_F(Kikan1BTest, RefusesADateThatDoesNotExistAndStoresNothing) {
  struct TCase {
    TDateFields From, To;
    TPeriodField Focus;
  } const cases[] = {
      {{2025, 4, 1}, {2026, 2, 31}, TPeriodField::ToDay},  // 31 February
      {{2025, 2, 29}, {2025, 5, 31}, TPeriodField::FromYear},
      {{2025, 13, 1}, {2025, 5, 31}, TPeriodField::FromYear},
      {{2025, 4, 0}, {2025, 5, 31}, TPeriodField::FromYear},
      {{2025, 4, 1}, {2025, 6, 31}, TPeriodField::ToDay},
      {{1989, 12, 31}, {2025, 5, 31}, TPeriodField::FromYear},  // below the year field
      {{2025, 4, 1}, {3000, 1, 1}, TPeriodField::ToDay},
  };
  ChooseDepartment(1, true);
  SetStoredPeriod(rtl::EncodeDate(2025, 5, 1), rtl::EncodeDate(2025, 5, 31));
  const std::string before = StoredPeriod();
  for (const TCase& c : cases) {
    SCOPED_TRACE(Fields(c.From, c.To));
    // The sink is shared by all cases, and the check below expects exactly one message.
    FSink.Shown.clear();
    TKikan1B dialog(*FDM, FSink, FRun);
    dialog.Activate();
    dialog.From = c.From;
    dialog.To = c.To;
    // A value other than the initial 0 makes the SeiriMode check below meaningful: it would read 2
    // if Execute() had gone on.
    dialog.Seiri = 2;
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"日付に誤りがあります。"}));
    EXPECT_TRUE(dialog.BadDate());
    EXPECT_EQ(dialog.FocusField(), c.Focus);
    EXPECT_EQ(dialog.ModalResult(), 0);
    // The refusal comes before the button is disabled, so the user can correct the date and press
    // it again.
    EXPECT_TRUE(dialog.ExecuteEnabled());
    EXPECT_EQ(StoredPeriod(), before);
    EXPECT_EQ(FDM->State().SeiriMode, 0);
    EXPECT_TRUE(FRun.Calls.empty());
  }
}

// For an input department NaitoriDenpyou is skipped and CreateTable gets false even with item 1
// remembered, while Calc1 and Calc2 still receive the flag as true.
TEST_F(Kikan1BTest, RunsAnInputDepartmentWithoutEliminationWhateverIsRemembered) {
  Remember(2, 1, 1);  // "除く" remembered: an input department still eliminates nothing
  ChooseDepartment(2, true);
  TKikan1B dialog(*FDM, FSink, FRun);
  std::vector<std::pair<int32_t, int32_t>> progress;
  // Set before Activate(), so the list also holds the reset to 0 made there.
  dialog.OnProgress = [&] {
    progress.emplace_back(dialog.ProgressPosition(), dialog.ProgressMax());
  };
  dialog.Activate();
  dialog.From = {2025, 5, 1};
  dialog.To = {2025, 4, 30};  // a from-date after the to-date is the user's choice
  ASSERT_TRUE(dialog.Execute());

  EXPECT_EQ(FRun.Calls, (Calls{"MakeDenpyou", "CreateTable(0)",
                               "Calc1(2025-04-01,2025-05-01,2025-04-30,1)", "Calc2(1)", "CalcC"}));
  // Run() sets this from Naitori alone, without looking at the department kind, so it is true
  // although no elimination step ran.
  EXPECT_TRUE(dialog.naitoriF);
  EXPECT_EQ(dialog.ModalResult(), TPeriodDialog::ModalOk);
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_EQ(StoredPeriod(), "2025/05/01..2025/04/30");
  EXPECT_EQ(testing::Ymd(dialog.Sdate()), "2025-05-01");
  EXPECT_EQ(FDM->State().SeiriMode, 2);
  EXPECT_EQ(FDM->State().MikessaiMode, 1);
  // Execute() ends with Step(0) but leaves the maximum, so the last pair is 0 of 5. The full bar,
  // 5 of 5, occurs earlier and has to be searched for.
  EXPECT_EQ(progress.back(), std::make_pair(0, 5));
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(5, 5)), progress.end());
}

// Runs the same department with each item of the elimination option. Calc1 gets 0 in both rows
// because its flag is raised only for an input department, whereas CreateTable and Calc2 follow
// the option.
TEST_F(Kikan1BTest, RunsATotallingDepartmentAndRestoresTheChosenDepartment) {
  struct TCase {
    int32_t Naitori;
    Calls Expected;
  } const cases[] = {
      {0,
       {"MakeDenpyou", "CreateTable(0)", "Calc1(2025-04-01,2025-04-01,2025-09-30,0)", "Calc2(0)",
        "CalcC"}},
      {1,
       {"MakeDenpyou", "NaitoriDenpyou", "CreateTable(1)",
        "Calc1(2025-04-01,2025-04-01,2025-09-30,0)", "Calc2(1)", "CalcC"}},
  };
  ChooseDepartment(3, false);
  ASSERT_EQ(FDM->State().BumonKind, 0);
  // The journal of a totalling department walks its combined departments.
  FRun.OnMakeDenpyou = [&] {
    FDM->State().BumonNo = 2;
    FDM->State().BumonCode = "2";
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Naitori);
    FRun.Calls.clear();
    // Has to come before Activate(), which loads the item into the dialog.
    Remember(0, 0, c.Naitori);
    TKikan1B dialog(*FDM, FSink, FRun);
    dialog.Activate();
    dialog.From = {2025, 4, 1};
    dialog.To = {2025, 9, 30};
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(FRun.Calls, c.Expected);
    // The fake journal step left department 2 in the shared state; the restore object in Execute()
    // put 3 back when its scope ended.
    EXPECT_EQ(FDM->State().BumonNo, 3);
    EXPECT_EQ(FDM->State().BumonCode, "3");
  }
}

// A step can fail by returning a message or by throwing. Both must end the same way: one message
// shown, the department restored, the progress at 0 and the dialog ready for another run.
TEST_F(Kikan1BTest, AFailedStepIsShownKeepsTheDialogOpenAndCanBeRunAgain) {
  ChooseDepartment(3, false);
  FRun.OnMakeDenpyou = [&] {
    FDM->State().BumonNo = 1;
    FDM->State().BumonCode = "1";
  };
  struct TCase {
    const char* FailAt;
    const char* ThrowAt;
    const char* Shown;
    size_t CallsMade;
  } const cases[] = {
      {"Calc1", "", "補助科目が正しくありません。", 3},
      {"", "CreateTable", "work table damaged", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    FRun.Calls.clear();
    FSink.Shown.clear();
    FRun.FailAt = c.FailAt;
    FRun.ThrowAt = c.ThrowAt;
    TKikan1B dialog(*FDM, FSink, FRun);
    dialog.Activate();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>{c.Shown}));
    EXPECT_FALSE(dialog.BadDate());
    // The failing call is itself recorded. With nothing remembered the order is MakeDenpyou,
    // CreateTable, Calc1, so a failure in Calc1 leaves 3 calls and a throw in CreateTable leaves
    // 2.
    EXPECT_EQ(FRun.Calls.size(), c.CallsMade);
    EXPECT_EQ(dialog.ModalResult(), 0);
    EXPECT_TRUE(dialog.ExecuteEnabled());
    EXPECT_EQ(dialog.ProgressPosition(), 0);
    EXPECT_EQ(FDM->State().BumonNo, 3);
    EXPECT_EQ(FDM->State().BumonCode, "3");

    // The cause removed, the same dialog runs to the end.
    FRun.FailAt.clear();
    FRun.ThrowAt.clear();
    // No new Activate() comes between the two runs, so the second one works from the dates already
    // in the fields.
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.ModalResult(), TPeriodDialog::ModalOk);
  }
}

// Execute() depends only on the model's fields, and Close() does not reset them, so a second run
// without Activate() must repeat the same period and slip mode.
TEST_F(Kikan1BTest, RunsFromAnotherScreenWithTheValuesTheFieldsHold) {
  ChooseDepartment(1, true);
  TKikan1B dialog(*FDM, FSink, FRun);
  dialog.Activate();
  dialog.From = {2025, 7, 1};
  dialog.To = {2025, 7, 31};
  dialog.Seiri = 1;
  ASSERT_TRUE(dialog.Execute());
  dialog.Close();
  // After a slip correction the ledger runs it again, unshown.
  FRun.Calls.clear();
  ASSERT_TRUE(dialog.Execute());
  // Index 2 is Calc1, because an input department has no NaitoriDenpyou call before it.
  EXPECT_EQ(FRun.Calls.at(2), "Calc1(2025-04-01,2025-07-01,2025-07-31,0)");
  EXPECT_EQ(FDM->State().SeiriMode, 1);
}

// AutoApportion starts at 1 while ZAhyoji starts false, so the two agree only after a click.
// Activate() must not bring them into line, since the ledger reads the value of the last click.
TEST_F(Kikan1BTest, AutoApportionDisplayIsSetOnlyByItsClick) {
  TKikan1B dialog(*FDM, FSink, FRun);
  dialog.Activate();
  EXPECT_FALSE(dialog.ZAhyoji);
  dialog.AutoApportionClick();
  EXPECT_TRUE(dialog.ZAhyoji);
  dialog.Activate();
  EXPECT_TRUE(dialog.ZAhyoji);
  dialog.AutoApportion = 0;
  dialog.AutoApportionClick();
  EXPECT_FALSE(dialog.ZAhyoji);
}

}  // namespace
}  // namespace app::totals
