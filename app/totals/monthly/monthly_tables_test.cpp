// The monthly work tables and the monthly period dialog over real tables.
#include <gtest/gtest.h>

#include "app/totals/monthly/testing/monthly_fixture.h"
#include "platform/rtl/exceptions.h"

namespace app::totals {
namespace {

using testing::Day;

class MonthlyTablesTest : public testing::TMonthlyFixture {};

// One column per month of the period from position 18, "計" last; the
// rows of "kamoku" and "kamoku2" with their attributes.
TEST_F(MonthlyTablesTest, MonthColumnsOfThePeriod) {
  // Months holds the bare numbers; the test adds the full-width space and "月" around them.
  struct TCase {
    int32_t Stuki, Etuki;
    std::vector<std::string> Months;
  };
  const TCase cases[] = {
      {4, 15, {"4", "5", "6", "7", "8", "9", "10", "11", "12", "1", "2", "3"}},
      {4, 4, {"4"}},
      {1, 3, {"1", "2", "3"}},
      {11, 14, {"11", "12", "1", "2"}},
  };
  // Has to come first: tukibetuCreateTB2, called directly below, reads its base rows from the work
  // tables.
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(3, 31, 2026)));
  for (const TCase& c : cases) {
    TMonthlyTables(*FDM).tukibetuCreateTB2(c.Stuki, c.Etuki);
    for (const char* table : {"Mtukibetu", "Mtukibetu2"}) {
      const std::vector<std::string> names = FieldNames(table);
      // 18 fields before the months and "計" after them make 19; the twelve-month case gives 31
      // fields.
      ASSERT_EQ(names.size(), 19 + c.Months.size()) << table << " " << c.Stuki;
      EXPECT_EQ(names[17], "前残高");
      for (size_t k = 0; k < c.Months.size(); ++k) {
        EXPECT_EQ(names[18 + k], "　" + c.Months[k] + "月");
      }
      EXPECT_EQ(names.back(), "計");
    }
  }
  // The last run was four months: the rows are the work table's.
  auto report = Open(FDM->Work(), "Mtukibetu");
  auto kamoku = Open(FDM->Work(), "kamoku");
  EXPECT_EQ(report->RecordCount(), kamoku->RecordCount());
  ASSERT_TRUE(report->FindKey({fw::Variant(std::string("69700"))}));
  EXPECT_EQ(report->FieldByName("科目名")->AsString(), "次期繰越正味財産額");
  // The flags show that the copy by position reached the right fields. "前残高" and "kubun" lie past
  // position 14, so they are still null.
  EXPECT_EQ(report->FieldByName("FlgA")->AsInteger(), 8);
  EXPECT_EQ(report->FieldByName("FlgG")->AsInteger(), 111);
  EXPECT_TRUE(report->FieldByName("前残高")->IsNull());
  EXPECT_TRUE(report->FieldByName("kubun")->IsNull());
}

TEST_F(MonthlyTablesTest, MonthNumbersOutsideTheRuleAreRefused) {
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  // 4 to 16 is thirteen months and 0 is below the range. 13 to 24 is only twelve months, so the
  // upper bound of 23 alone refuses it.
  for (auto [s, e] : {std::pair{4, 16}, std::pair{0, 3}, std::pair{13, 24}}) {
    EXPECT_THROW(TMonthlyTables(*FDM).tukibetuCreateTB2(s, e), rtl::Exception) << s << "-" << e;
  }
  // The tables of the last run are still there.
  EXPECT_EQ(FieldNames("Mtukibetu").size(), 19u + 3u);
}

TEST_F(MonthlyTablesTest, MonthSpanOfAPeriod) {
  struct TCase {
    rtl::TDateTime From, To;
    int32_t Stuki, Etuki, Calendar;
  };
  // The pair 15 to 20 April shows that days do not count. In the last case the span sees one
  // month, 4 to 4, while CalendarMonths counts 12 * 1 + 0 + 1 = 13; only the latter can tell that
  // the period is too long.
  const TCase cases[] = {
      {Day(1, 1, 2026), Day(3, 31, 2026), 1, 3, 3}, {Day(11, 1), Day(2, 28, 2026), 11, 14, 4},
      {Day(4, 1), Day(3, 31, 2026), 4, 15, 12},     {Day(4, 15), Day(4, 20), 4, 4, 1},
      {Day(4, 1), Day(4, 30, 2026), 4, 4, 13},
  };
  for (const TCase& c : cases) {
    const TMonthSpan span = MonthSpanOf(c.From, c.To);
    EXPECT_EQ(span.Stuki, c.Stuki);
    EXPECT_EQ(span.Etuki, c.Etuki);
    EXPECT_EQ(CalendarMonths(c.From, c.To), c.Calendar);
  }
}

TEST_F(MonthlyTablesTest, DialogProposesTheFiscalStartAndStoresNothingForTooLongAPeriod) {
  // Another dialog stored a later period.
  {
    auto head = Open(FDM->Work(), "Head");
    head->Append();
    head->FieldByName("自期日")->SetAsDateTime(Day(7, 1));
    head->FieldByName("至期日")->SetAsDateTime(Day(9, 30));
    head->Post();
  }
  TCalculatorRun calculators(*FDM);
  TkikanD dialog(*FDM, FSink, calculators);
  dialog.Activate();
  // The start is the fiscal year's 1 April, not the stored 1 July; the end is the stored 30
  // September.
  EXPECT_EQ(dialog.From.Year, 2025);
  EXPECT_EQ(dialog.From.Month, 4);
  EXPECT_EQ(dialog.From.Day, 1);
  EXPECT_EQ(dialog.To.Month, 9);
  EXPECT_EQ(dialog.To.Day, 30);

  // Thirteen calendar months: refused, the stored period stays.
  dialog.To = {2026, 4, 1};
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(dialog.PeriodTooLong());
  ASSERT_FALSE(FSink.Shown.empty());
  EXPECT_EQ(FSink.Shown.back(), TkikanD::PeriodTooLongText);
  {
    auto head = Open(FDM->Work(), "Head");
    // Still 1 July although the dialog held 1 April: a refused period must not reach "Head", where
    // other dialogs would pick it up.
    EXPECT_EQ(head->FieldByName("自期日")->AsDateTime(), Day(7, 1));
  }
  // Twelve months run through to the monthly tables.
  dialog.To = {2026, 3, 31};
  EXPECT_TRUE(dialog.Execute());
  EXPECT_FALSE(dialog.PeriodTooLong());
  EXPECT_EQ(dialog.ModalResult(), TPeriodDialog::ModalOk);
  EXPECT_EQ(dialog.Span().Stuki, 4);
  EXPECT_EQ(dialog.Span().Etuki, 15);
  // 18 + 12 + 1 fields: the tables were rebuilt for April to March.
  EXPECT_EQ(FieldNames("Mtukibetu").size(), 31u);
  dialog.Close();
}

TEST_F(MonthlyTablesTest, SummaryDepartmentLeavesTheLastCombinedDepartment) {
  AddDepartment(2, "支部", true, 1, std::nullopt, 1);
  AddDepartment(3, "合計", false, 2);
  {
    auto bumon = Open(FDM->Data(), "BUMON");
    ASSERT_TRUE(bumon->FindKey({fw::Variant(int32_t(1))}));
    bumon->Edit();
    bumon->FieldByName("F11")->SetAsInteger(1);
    bumon->Post();
  }
  // Both the summary department 3 and department 2 get the account, beside department 1, which has
  // the fixture's chart.
  AddAccounts({2, 3}, {{"11100", "現金", 0, 1, 0}});
  SelectDepartment(3, 0);
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  // Department 3 was selected, yet the run leaves 2 as the current one. Code that follows a run
  // must not take BumonNo for the department the user selected.
  EXPECT_EQ(FDM->State().BumonNo, 2);
}

}  // namespace
}  // namespace app::totals
