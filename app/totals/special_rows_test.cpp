// The rows that take their figures from others: headers of sub-items,
// activity groups carried into the balance sheet, the brought-forward row,
// combinations, running openings, and the reserved departments.
#include <gtest/gtest.h>

#include "app/totals/calculator.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals {
namespace {

using testing::Day;

class SpecialRowsTest : public testing::TBookFixture {
protected:
  void Run() {
    TCalc1 calc(*FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
    calc.Calc2(false);
    calc.CalcC();
  }
};

TEST_F(SpecialRowsTest, RowsFilledFromOtherRows) {
  AddAccounts({1}, {
                       {"1110", "現金", 0, 1, 0, 0, 0, 0, 1000},
                       {"1200", "固定資産", 1, 1, 0},
                       {"1210", "建物", 0, 1, 0, 0, 0, 1, 500},
                       {"1220", "備品", 0, 1, 0, 0, 0, 1, 300},
                       {"1300", "基本金", 0, 1, 1, 905},
                       {"3130", "前期繰越", 0, 1, 1, 130, 0, 0, 700},
                       {"4110", "収益", 0, 2, 1},
                       {"4500", "基本金組入", 0, 2, 1, 905},
                       {"5110", "費用", 0, 2, 0},
                       {"8110", "甲", 0, 3, 0, 150, 0, 0, 100},
                       {"8120", "乙", 0, 3, 0, 151, 0, 0, 30},
                       {"8130", "甲乙差", 0, 3, 0, 153},
                       {"8140", "乙計", 0, 3, 0, 152},
                   });
  AddLines({{1, Day(4, 5), "1110", "4110", 2000},
            {2, Day(4, 6), "1110", "4500", 400},
            {3, Day(4, 7), "5110", "1110", 600}});
  Run();
  // The header sums the sub-items that follow it.
  EXPECT_EQ(Account("1200").at("前残高"), 800);
  EXPECT_EQ(Account("1200").at("残高合計"), 800);
  // The activity group 905 adds into the balance-sheet row before it.
  EXPECT_EQ(Account("1300").at("貸方"), 400);
  EXPECT_EQ(Account("1300").at("残高合計"), 400);
  // Without a 131 row the brought-forward row shows the balance sheet's
  // sums crossed, and its own opening.
  const auto carried = Account("3130");
  EXPECT_EQ(carried.at("借方"), 600 + 400);
  EXPECT_EQ(carried.at("貸方"), 2400);
  EXPECT_EQ(carried.at("前残高"), 700);
  EXPECT_EQ(carried.at("残高合計"), 1100 + 1400);
  EXPECT_EQ(carried.at("差異"), 2500 - 700);
  // Combinations of the rows before them.
  EXPECT_EQ(Account("8130").at("残高合計"), 70);
  EXPECT_EQ(Account("8130").at("前残高"), 70);
  EXPECT_EQ(Account("8140").at("残高合計"), 30);
}

TEST_F(SpecialRowsTest, RunningOpeningsTakeTheRowsBefore) {
  AddAccounts({1}, {
                       {"3100", "先", 0, 1, 1, 112},
                       {"3110", "基本財産", 0, 1, 1, 110, 0, 0, 500},
                       {"3120", "指定正味財産", 0, 1, 1, 100, 0, 0, 300},
                       {"3130", "正味財産計", 0, 1, 1, 112},
                   });
  TCalc1 calc(*FDM, FSink);
  calc.makeDenpyou();
  calc.CreateTable(false);
  EXPECT_EQ(Account("3100").at("前残高"), 0);
  EXPECT_EQ(Account("3130").at("前残高"), 800);
}

// The reserved department 999 carries no openings or budgets and keeps no
// description totals; the next run's description table starts empty.
TEST_F(SpecialRowsTest, ReservedDepartmentLeavesOpeningsAndDescriptionsEmpty) {
  AddAccounts({1, 999}, {{"1110", "現金", 0, 1, 0, 0, 0, 0, 1000, 50},
                         {"4110", "収益", 0, 2, 1, 0, 0, 0, std::nullopt, 70}});
  AddSubAccount(999, "1110", "001", 40);
  AddLines({{1, Day(4, 5), "1110", "4110", 200, 1, 0, 0, 0, "", "", "会費"},
            {2, Day(4, 6), "1110", "4110", 300, 999, 0, 0, 0, "", "", "会費"}});
  Run();
  {
    auto wtbl7 = Open(FDM->Work(), "WTBL7");
    EXPECT_EQ(wtbl7->RecordCount(), 2);
  }
  SelectDepartment(999, 999);
  TCalc1 calc(*FDM, FSink);
  calc.makeDenpyou();
  calc.CreateTable(false);
  EXPECT_EQ(Account("1110").at("前残高"), std::nullopt);
  EXPECT_EQ(Account("1110").at("予算"), std::nullopt);
  EXPECT_EQ(
      Figures("hojokamoku", {fw::Variant(std::string("1110")), fw::Variant(std::string("001"))})
          .at("前残高"),
      std::nullopt);
  ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
  EXPECT_EQ(Account("1110").at("借方"), 300);
  auto wtbl7 = Open(FDM->Work(), "WTBL7");
  EXPECT_EQ(wtbl7->RecordCount(), 0);
}

// Section and group totals of the balance sheet: a level-4 debit total
// closes its section, a level-5 row takes the section, a level-6 row after
// a level-5 one finds it empty.
TEST_F(SpecialRowsTest, SectionAndGroupTotals) {
  AddAccounts({1}, {
                       {"1110", "現金", 0, 1, 0, 0, 0, 0, 100},
                       {"1120", "預金", 0, 1, 0, 0, 0, 0, 200},
                       {"1190", "流動資産計", 4, 1, 0},
                       {"1210", "土地", 0, 1, 0, 0, 0, 0, 1000},
                       {"1290", "固定資産計", 4, 1, 1},
                       {"1310", "敷金", 0, 1, 0, 0, 0, 0, 10},
                       {"1900", "資産計", 5, 1, 0},
                       {"1950", "合計", 6, 1, 0},
                       {"4110", "収益", 0, 2, 1, 0, 0, 0, std::nullopt, 500},
                       {"4120", "雑収益", 0, 2, 1},
                       {"4190", "収益小計", 2, 2, 1},
                       {"4900", "活動計", 51, 2, 1},
                   });
  AddLines({{1, Day(4, 5), "1110", "4110", 40}, {2, Day(4, 6), "1120", "4120", 2}});
  Run();
  EXPECT_EQ(Account("1190").at("残高合計"), 342);
  EXPECT_EQ(Account("1290").at("残高合計"), 1000);
  // "FlgA" 4 of a debit account reset the section: only what follows it.
  EXPECT_EQ(Account("1900").at("残高合計"), 1000 + 10);
  EXPECT_EQ(Account("1950").at("残高合計"), 0);
  EXPECT_EQ(Account("4190").at("残高合計"), 42);
  EXPECT_EQ(Account("4900").at("残高合計"), 42);
  EXPECT_EQ(Account("4900").at("予算"), 500);
  EXPECT_EQ(Account("4900").at("差異"), 458);
}

// The fund-flow list carries only budgets: its balances are 0 and its
// ratios follow the budget.
TEST_F(SpecialRowsTest, FundFlowListBalancesAndRatios) {
  AddAccounts({1}, {{"1110", "現金", 0, 1, 0}});
  {
    auto table = Open(FDM->Data(), "Mkamoku2");
    const struct {
      int32_t SNo, FlgA, FlgB, FlgC;
      std::optional<int64_t> Budget;
    } rows[] = {{10, 0, 2, 1, 1000}, {20, 0, 2, 0, std::nullopt}, {30, 5, 2, 1, 800}};
    for (const auto& r : rows) {
      table->Append();
      table->FieldByName("B_ID")->SetAsInteger(1);
      table->FieldByName("SNo")->SetAsInteger(r.SNo);
      table->FieldByName("FlgA")->SetAsInteger(r.FlgA);
      table->FieldByName("FlgB")->SetAsInteger(r.FlgB);
      table->FieldByName("FlgC")->SetAsInteger(r.FlgC);
      if (r.Budget) table->FieldByName("予算")->SetAsCurrency(testing::Yen(*r.Budget));
      table->Post();
    }
  }
  Run();
  auto fund = [&](int32_t sNo) { return Figures("kamoku2", {fw::Variant(sNo)}); };
  EXPECT_EQ(fund(10).at("残高合計"), 0);
  EXPECT_EQ(fund(10).at("差異"), 1000);
  EXPECT_EQ(fund(20).at("差異"), 0);
  auto kamoku2 = Open(FDM->Work(), "kamoku2");
  ASSERT_TRUE(kamoku2->FindKey({fw::Variant(int32_t(10))}));
  EXPECT_DOUBLE_EQ(kamoku2->FieldByName("比")->AsFloat(), 0.0);
  ASSERT_TRUE(kamoku2->FindKey({fw::Variant(int32_t(30))}));
  EXPECT_TRUE(kamoku2->FieldByName("比")->IsNull());
}

}  // namespace
}  // namespace app::totals
