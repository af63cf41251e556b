// The level totals of the budget, the opening balances and the prior
// year's actuals over small charts typed in the test.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/totals/budget/budget_rollup.h"
#include "app/totals/budget/level_rollups.h"

namespace app::totals {
namespace {

rtl::TCurrency Yen(int64_t yen) { return rtl::TCurrency::FromRaw(yen * rtl::TCurrency::Scale); }

std::optional<int64_t> YenOf(const TAmount& amount) {
  if (!amount) return std::nullopt;
  return amount->Raw() / rtl::TCurrency::Scale;
}

// A row of one amount column: level, side, small-account mark, amount.
TAccountRow Row(const char* code, std::optional<int32_t> flgA, int32_t flgC,
                std::optional<int64_t> yen = std::nullopt, int32_t flgE = 0) {
  TAccountRow row;
  row.Code = code;
  row.FlgA = flgA;
  row.FlgC = flgC;
  row.FlgE = flgE;
  row.Amounts = {yen ? TAmount(Yen(*yen)) : TAmount()};
  return row;
}

// A budget row with "当初予算" only, or its corrections too.
TAccountRow BudgetRow(const char* code, std::optional<int32_t> flgA, int32_t flgC,
                      std::vector<std::optional<int64_t>> first = {}, int32_t flgE = 0) {
  TAccountRow row = Row(code, flgA, flgC, std::nullopt, flgE);
  row.Amounts.assign(bcLast, std::nullopt);
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i]) row.Amounts[i] = Yen(*first[i]);
  }
  return row;
}

TEST(BudgetRowFormula, IncludesOnlyTheCheckedCorrectionsOneToFour) {
  struct TCase {
    TIncluded Included;
    int64_t Budget;
  } cases[] = {
      {{true, true, true, true}, 100000 + 20000 - 5000 + 3000 + 400},
      {{true, false, true, true}, 100000 + 20000 + 3000 + 400},
      {{false, false, false, false}, 100000},
  };
  for (const TCase& c : cases) {
    // 当初予算, 補正額１-５ (補正額５ 777 never counts), 予算 stale, 前年度予算, 予算増減額,
    // 次年度予算.
    TAccountRow row =
        BudgetRow("5111", 0, 0, {100000, 20000, -5000, 3000, 400, 777, 1, 90000, 1, 130000});
    ApplyRowFormula(row, c.Included);
    EXPECT_EQ(YenOf(row.Amounts[bcBudget]), c.Budget);
    EXPECT_EQ(YenOf(row.Amounts[bcChange]), c.Budget - 90000);
    EXPECT_EQ(YenOf(row.Amounts[bcNextChange]), 130000 - c.Budget);
  }
  TAccountRow even = BudgetRow(
      "5111", 0, 0,
      {50000, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 50000});
  ApplyRowFormula(even, {true, true, true, true});
  EXPECT_EQ(YenOf(even.Amounts[bcChange]), std::nullopt) << "0 is stored empty";
}

TEST(BudgetRollUp, LevelsKeepTheirSideAndDifferencesRunFromTheTop) {
  // Income 1000 and 500 (the first with small accounts 600 + 400), expense
  // 300 and 200, a level-10 row only the differences count, a level-11 row
  // nothing counts, a heading.
  std::vector<TAccountRow> rows = {
      BudgetRow("4000", 9, 1, {123}),     // heading
      BudgetRow("4100", 1, 1),            // level 1 over the small accounts
      BudgetRow("4101", 0, 1, {600}, 1),  // small account
      BudgetRow("4102", 0, 1, {400}, 1),  // small account
      BudgetRow("4105", 0, 1, {500}),     // ordinary input
      BudgetRow("4199", 2, 1),            // income total
      BudgetRow("5100", 0, 0, {300}),     //
      BudgetRow("5200", 0, 0, {200}),     //
      BudgetRow("5299", 2, 0),            // expense total
      BudgetRow("5300", 10, 0, {50}),     // only the differences
      BudgetRow("5400", 11, 0, {70}),     // counted by none
      BudgetRow("5499", 3, 1),            // mixed total, income side, not 5300/5400
      BudgetRow("5599", 3, 0),            // nothing since the last level 3
      BudgetRow("8000", 8, 1),            // result
  };
  RollUpBudget(rows, {true, true, true, true}, true);
  auto initial = [&](const char* code) {
    for (const TAccountRow& row : rows) {
      if (row.Code == code) return YenOf(row.Amounts[bcInitial]);
    }
    return std::optional<int64_t>(-1);
  };
  EXPECT_EQ(initial("4100"), 600 + 400) << "small accounts only, not 4105";
  EXPECT_EQ(initial("4199"), 600 + 400 + 500);
  EXPECT_EQ(initial("5299"), 500) << "an expense total is positive";
  EXPECT_EQ(initial("5499"), 1500 - 500) << "level 3 runs across the level-2 totals";
  EXPECT_EQ(initial("5599"), 0);
  EXPECT_EQ(initial("8000"), 1500 - 500 - 50) << "income less expense and level 10";
  EXPECT_EQ(initial("4000"), std::nullopt) << "headings stay empty";
  EXPECT_EQ(YenOf(rows[6].Amounts[bcCorrection1]), 0) << "empty amounts become 0";
  EXPECT_EQ(YenOf(rows[5].Amounts[bcBudget]), 1500) << "the budget follows the totals";
}

TEST(BudgetRollUp, MixedTotalShowsIncomeLessExpenseInItsOwnSide) {
  for (int32_t side : {1, 0}) {
    std::vector<TAccountRow> rows = {BudgetRow("4100", 0, 1, {500}), BudgetRow("5100", 0, 0, {300}),
                                     BudgetRow("5999", 3, side)};
    RollUpBudget(rows, {true, true, true, true}, true);
    EXPECT_EQ(YenOf(rows[2].Amounts[bcInitial]), side == 1 ? 200 : -200);
  }
}

TEST(OpeningRollUp, LevelTotalsAndSidesAgree) {
  // Debit side: cash 50 000 and 普通預金 100 000 under 流動資産合計, 資産合計;
  // credit side: liabilities and net assets under level 5.
  std::vector<TAccountRow> rows = {
      Row("1000", 9, 0),            // heading
      Row("1110", 0, 0, 50000),     // 現金
      Row("1120", 1, 0),            // 普通預金 with small accounts
      Row("1121", 0, 0, 60000, 1),  //
      Row("1122", 0, 0, 40000, 1),  //
      Row("1199", 3, 0),            // 流動資産合計
      Row("1999", 4, 0),            // 資産合計
      Row("2110", 0, 1, 30000),     // 未払金
      Row("2199", 2, 1),            // 流動負債合計
      Row("2999", 4, 1),            // 負債合計
      Row("3100", 0, 1, 120000),    // 正味財産
      Row("3999", 4, 1),            // 正味財産合計
      Row("4999", 5, 1),            // 負債及び正味財産合計
  };
  RollUpOpenings(rows, true);
  const TSideTotals totals = OpeningTotals(rows);
  EXPECT_EQ(YenOf(rows[2].Amounts[0]), 100000);
  EXPECT_EQ(YenOf(rows[5].Amounts[0]), 150000) << "流動資産合計 sums the input rows only";
  EXPECT_EQ(YenOf(rows[6].Amounts[0]), 150000);
  EXPECT_EQ(YenOf(rows[8].Amounts[0]), 30000);
  EXPECT_EQ(YenOf(rows[12].Amounts[0]), 150000) << "all after the debit side's level 4";
  EXPECT_EQ(totals.Debit, Yen(150000));
  EXPECT_EQ(totals.Credit, Yen(150000));
  EXPECT_EQ(YenOf(rows[0].Amounts[0]), std::nullopt);
}

TEST(PriorYearRollUp, SignedTotalsAndResultLines) {
  for (int32_t side : {1, 0}) {
    std::vector<TAccountRow> rows = {Row("4100", 0, 1, 500), Row("5100", 0, 0, 300),
                                     Row("5199", 2, side)};
    RollUpPriorYear(rows, true);
    EXPECT_EQ(YenOf(rows[2].Amounts[0]), side == 1 ? 200 : -200);
  }
  std::vector<TAccountRow> rows = {
      Row("4000", 9, 1, 5),                               // heading
      Row("4100", 1, 1),                                  //
      Row("4101", 0, 1, 700, 1),                          //
      Row("4199", 4, 1),                                  // 収入合計
      Row("5100", 0, 0, 300),    Row("5200", 0, 0, 200),  //
      Row("5299", 2, 0),                                  // expenses
      Row("5999", 4, 0),                                  // 支出合計
      Row("6000", 3, 1),                                  // level 3 without amounts
      Row("8000", 8, 1),                                  // result across both sections
  };
  RollUpPriorYear(rows, true);
  EXPECT_EQ(YenOf(rows[1].Amounts[0]), 700);
  EXPECT_EQ(YenOf(rows[3].Amounts[0]), 700);
  EXPECT_EQ(YenOf(rows[6].Amounts[0]), 500);
  EXPECT_EQ(YenOf(rows[7].Amounts[0]), 500);
  EXPECT_EQ(YenOf(rows[8].Amounts[0]), 0) << "level 3 shows 0, never empty";
  EXPECT_EQ(YenOf(rows[9].Amounts[0]), 700 - 500);
  EXPECT_EQ(YenOf(rows[0].Amounts[0]), std::nullopt);
}

}  // namespace
}  // namespace app::totals

namespace app::totals {
namespace {

TEST(AmountText, TakesWholeYenAndRefusesLetters) {
  struct TCase {
    const char* Text;
    bool Accepted;
    std::optional<int64_t> Yen;
  } cases[] = {
      {"120000", true, 120000},
      {"120,000", true, 120000},
      {"-5000", true, -5000},
      {"１２３", true, 123},
      {"", true, std::nullopt},
      {"12a", false, std::nullopt},
      {"1.5", false, std::nullopt},
      {"--1", false, std::nullopt},
      {"9999999999999999", false, std::nullopt},
  };
  for (const TCase& c : cases) {
    TAmount amount = Yen(7);
    EXPECT_EQ(ParseAmountText(c.Text, amount), c.Accepted) << c.Text;
    if (c.Accepted) {
      EXPECT_EQ(YenOf(amount), c.Yen) << c.Text;
    }
  }
}

}  // namespace
}  // namespace app::totals
