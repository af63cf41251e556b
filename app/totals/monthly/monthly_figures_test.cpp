// The month figures of "Mtukibetu": the spread of the work journal over
// the months, the rows that receive other rows' amounts, the two views and
// the level totals.
#include <gtest/gtest.h>

#include "app/totals/monthly/testing/monthly_fixture.h"

namespace app::totals {
namespace {

using testing::Day;
using testing::TMonths;
constexpr std::nullopt_t E = std::nullopt;

class MonthlyFiguresTest : public testing::TMonthlyFixture {
protected:
  // Overwrites the stored period end, as another dialog would.
  void StorePeriodEnd(rtl::TDateTime to) {
    auto head = Open(FDM->Work(), "Head");
    head->Edit();
    head->FieldByName("至期日")->SetAsDateTime(to);
    head->Post();
  }
  void AddWorkLine(const testing::TLineDef& line) {
    auto journal = Open(FDM->Work(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(line.SNo);
    journal->FieldByName("Sub_No")->SetAsInteger(1);
    journal->FieldByName("FlgT")->SetAsInteger(1);
    journal->FieldByName("hizuke")->SetAsDateTime(line.Date);
    journal->FieldByName("Lcode")->SetAsString(line.Lcode);
    journal->FieldByName("Rcode")->SetAsString(line.Rcode);
    journal->FieldByName("LHcode")->SetAsString(line.LHcode);
    journal->FieldByName("Lkingaku")->SetAsCurrency(testing::Yen(line.Amount));
    journal->FieldByName("Rkingaku")->SetAsCurrency(testing::Yen(line.Amount));
    journal->Post();
  }
};

// Each line lands in the column of its month: January of a year that
// starts in April is position 18 + 9; the period's last day is the last
// column; a day after the period end, and an unsettled line when those are
// left out, count nowhere.
TEST_F(MonthlyFiguresTest, LinesLandInTheColumnOfTheirMonth) {
  AddLines({
      {1, Day(1, 15, 2026), "51100", "11100", 300},
      {2, Day(3, 31, 2026), "11100", "41100", 500},
      {3, Day(4, 1, 2026), "11100", "41100", 7000},
      {4, Day(5, 10), "11100", "41200", 70, 1, 0, /*FlgV*/ 1},
      {5, Day(6, 1), "11200", "41200", 40, 1, 0, 0, 0, "922"},
  });
  struct TCase {
    int32_t Mikessai;
    const char* Code;
    size_t Month;  // index from the first month column
    std::optional<int64_t> Amount;
  };
  const TCase cases[] = {
      {0, "51100", 9, 300},   // January: field 27, a debit on a debit-side account
      {0, "11100", 9, -300},  // the same amount on its credit side
      {0, "11100", 11, 500},  // 31 March, the last column
      {0, "41100", 11, 500}, {0, "41200", 1, 70},  // unsettled, counted
      {1, "41200", 1, E},                          // unsettled, left out
      {1, "11100", 1, E},    {0, "11200", 2, 40},  // the sub-account 922 repeats it on the 922 row
      {0, "92100", 2, 40},
  };
  for (int32_t mikessai : {0, 1}) {
    ASSERT_TRUE(RunPeriod(Day(4, 1), Day(3, 31, 2026), mikessai));
    ASSERT_TRUE(Compute(TMonthlyView::Changes));
    for (const TCase& c : cases) {
      if (c.Mikessai != mikessai) continue;
      const TMonths months = Months(c.Code);
      ASSERT_EQ(months.size(), 13u);
      EXPECT_EQ(months[c.Month], c.Amount) << c.Code << " month " << c.Month;
    }
  }
  // The line of 1 April 2026 is nowhere: March's cash is the 500 alone and
  // the year's change the 500 less the 300.
  EXPECT_EQ(Months("11100")[12], 500 - 300 + 70 - 70);
  EXPECT_TRUE(FSink.Shown.empty());
}

// Running balances from "前残高"; a "FlgG" 130 row starts from nothing;
// "計" stays empty. The changes view sums the months into "計".
TEST_F(MonthlyFiguresTest, CumulativeAndChangesViews) {
  AddLines({{1, Day(4, 10), "11100", "31100", 10}, {2, Day(6, 20), "31100", "11100", 5}});
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  ASSERT_EQ(Account("11100").at("前残高"), 100);

  ASSERT_TRUE(Compute(TMonthlyView::Cumulative));
  EXPECT_EQ(Months("11100"), (TMonths{110, 110, 105, E}));
  EXPECT_EQ(Months("31100"), (TMonths{10, 10, 5, E}));
  // The asset total runs from its own opening.
  EXPECT_EQ(Months("19000"), (TMonths{1010, 1010, 1005, E}));

  ASSERT_TRUE(Compute(TMonthlyView::Changes));
  EXPECT_EQ(Months("11100"), (TMonths{10, E, -5, 5}));
  EXPECT_EQ(Months("31100"), (TMonths{10, E, -5, 5}));
  EXPECT_EQ(Months("11900"), (TMonths{10, E, -5, 5}));
  EXPECT_EQ(Months("39900"), (TMonths{10, E, -5, 5}));
  // Marked: rows with a month amount and headings; not the empty ones.
  EXPECT_EQ(Kubun("11100"), 1);
  EXPECT_EQ(Kubun("10000"), 1);
  EXPECT_EQ(Kubun("21100"), std::nullopt);
}

// The activity result of each month on the "FlgG" 120 row and, through the
// carried-forward row 111, on the balance sheet's row 110; with
// "増減＋繰越額" row 112 shows each month's opening and row 111 its closing.
TEST_F(MonthlyFiguresTest, ActivityResultAndCarriedBalances) {
  AddLines({{1, Day(4, 10), "11100", "41100", 300}, {2, Day(5, 20), "51100", "11100", 100}});
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  const int64_t p = Account("69700").at("前残高").value_or(0);

  ASSERT_TRUE(Compute(TMonthlyView::Changes));
  EXPECT_EQ(Months("69500"), (TMonths{300, -100, E, 200}));
  EXPECT_EQ(Months("41900"), (TMonths{300, E, E, 300}));
  EXPECT_EQ(Months("51900"), (TMonths{E, 100, E, 100}));
  EXPECT_EQ(Months("31200"), (TMonths{300, -100, E, 200}));
  EXPECT_EQ(Months("39900"), Months("19000"));

  ASSERT_TRUE(Compute(TMonthlyView::Changes, true));
  EXPECT_EQ(Months("69600"), (TMonths{p, p + 300, p + 200, p}));
  EXPECT_EQ(Months("69700"), (TMonths{p + 300, p + 200, p + 200, p + 200}));
  // The balance sheet's row 110 receives the closing balances.
  EXPECT_EQ(Months("31200"), (TMonths{p + 300, p + 200, p + 200, 3 * p + 700}));

  // The cumulative view has no carried rows of its own.
  ASSERT_TRUE(Compute(TMonthlyView::Cumulative, true));
  EXPECT_EQ(Months("69500").back(), E);
  EXPECT_TRUE(FSink.Shown.empty());
}

// The receiving rows: a "FlgG" 11 account repeats both sides on the row of
// its sub-account 921 … 926; a debit on a "FlgG" 920 account is repeated on
// the balance sheet's credit-side row of its sub-account 901 … 919, which
// also receives the activity rows of the same class that follow it.
TEST_F(MonthlyFiguresTest, SubAccountAndClassReceivingRows) {
  AddAccounts({0, 1}, {{"32100", "指定正味財産", 0, 1, 1, 905},
                       {"51200", "減価償却費", 0, 2, 0, 920},
                       {"61000", "指定正味財産からの振替額", 0, 2, 1, 905}});
  AddLines({{1, Day(4, 3), "51200", "11100", 50, 1, 0, 0, 0, "905"},
            {2, Day(5, 3), "11100", "61000", 30},
            {3, Day(6, 3), "41100", "11200", 20, 1, 0, 0, 0, "", "922"}});
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  ASSERT_TRUE(Compute(TMonthlyView::Changes));
  EXPECT_EQ(Months("51200"), (TMonths{50, E, E, 50}));
  EXPECT_EQ(Months("61000"), (TMonths{E, 30, E, 30}));
  EXPECT_EQ(Months("32100"), (TMonths{50, 30, E, 80}));
  EXPECT_EQ(Months("11200"), (TMonths{E, E, -20, -20}));
  EXPECT_EQ(Months("92100"), (TMonths{E, E, -20, -20}));
  EXPECT_TRUE(FSink.Shown.empty());
}

// A line that names no receiving sub-account, or lies outside the month
// columns, stops the computation with a message: no month figures at all.
TEST_F(MonthlyFiguresTest, StopsLeaveNoMonthFigures) {
  AddLines({{1, Day(4, 10), "11100", "41100", 300}, {2, Day(7, 5), "11100", "41100", 50}});
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));

  AddWorkLine({9, Day(5, 1), "11200", "41100", 20, 1, 0, 0, 0, "901"});
  EXPECT_FALSE(Compute(TMonthlyView::Changes));
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown.back(), MSG_BAD_SUB_ACCOUNT);
  EXPECT_EQ(Months("11100"), (TMonths{E, E, E, E}));
  EXPECT_EQ(Months("41900"), (TMonths{E, E, E, E}));
  EXPECT_EQ(Kubun("11100"), std::nullopt);
  EXPECT_EQ(Kubun("10000"), 1);

  // A stored period longer than the table's three months.
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  StorePeriodEnd(Day(7, 31));
  EXPECT_FALSE(Compute(TMonthlyView::Changes));
  EXPECT_EQ(FSink.Shown.back(), TTukibetuCalc::OutsideMonthsText);
  EXPECT_EQ(Months("11100"), (TMonths{E, E, E, E}));
}

// The level totals on rows in memory, one month cell and "計".
TEST(MonthRollUpsTest, LevelTotalsOfTheActivityStatementAndTheBalanceSheet) {
  struct TRowDef {
    const char* Level;
    int32_t FlgC, FlgE, FlgG;
    std::optional<int64_t> Amount;
    std::optional<int64_t> Activity, Balance;  // expected after each roll-up
  };
  // clang-format off
  const TRowDef defs[] = {
      {"1",  1, 0, 0,   E,   15,  15},   // the FlgE rows below it: 10 + 5
      {"0",  1, 1, 0,   10,  10,  10},
      {"0",  0, 0, 119, 20,  20,  20},   // counted negated in levels 2 to 5
      {"0",  1, 1, 0,   5,   5,   5},
      {"2",  1, 0, 0,   E,   -5,  -5},
      {"9",  1, 0, 0,   E,   E,   E},    // a heading never closes a run
      {"0",  1, 0, 0,   7,   7,   7},
      {"3",  1, 0, 0,   E,   2,   2},
      {"1",  1, 0, 0,   E,   E,   E},    // no FlgE rows: empty, not 0
      {"51", 1, 0, 0,   E,   2,   2},    // text order: between 5 and 6
      {"4",  0, 0, 0,   E,   2,   2},    // a debit-side 4 closes level 5's run
      {"0",  1, 0, 0,   3,   3,   3},
      {"5",  1, 0, 0,   E,   3,   3},
      {"6",  1, 0, 0,   E,   5,   E},    // credit less debit, 119 as it is
      {"0",  1, 0, 0,   4,   4,   4},
      {"51", 1, 0, 0,   E,   4,   7},    // the balance sheet's 51 runs on past 6
      {"7",  1, 0, 0,   E,   9,   E},
      {"8",  1, 0, 0,   E,   9,   E},
  };
  // clang-format on
  for (bool balanceSheet : {false, true}) {
    std::vector<TMonthRow> rows;
    for (const TRowDef& d : defs) {
      TMonthRow row;
      row.Level = d.Level;
      row.FlgC = d.FlgC;
      row.FlgE = d.FlgE;
      row.FlgG = d.FlgG;
      const TMonthCell cell =
          d.Amount ? TMonthCell(testing::Yen(*d.Amount)) : TMonthCell(std::nullopt);
      row.Cells = {cell, cell};
      rows.push_back(row);
    }
    std::vector<TMonthRow*> pointers;
    for (TMonthRow& row : rows) pointers.push_back(&row);
    if (balanceSheet) {
      tukibetuKeiBS(pointers);
    } else {
      tukibetuKei(pointers);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::optional<int64_t> expected = balanceSheet ? defs[i].Balance : defs[i].Activity;
      for (const TMonthCell& cell : rows[i].Cells) {
        const std::optional<int64_t> yen =
            cell ? std::optional<int64_t>(cell->Raw() / rtl::TCurrency::Scale) : std::nullopt;
        EXPECT_EQ(yen, expected) << (balanceSheet ? "BS" : "PL") << " row " << i;
      }
    }
  }
}

}  // namespace
}  // namespace app::totals
