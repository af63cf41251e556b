// Balances and level totals of a small chart over a whole year.
#include <gtest/gtest.h>

#include "app/totals/calculator.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals {
namespace {

using testing::Day;
using testing::TAccountDef;

class RollUpsTest : public testing::TBookFixture {
protected:
  // The base SetUp goes first because AddAccounts and AddLines write into the data it prepares.
  void SetUp() override {
    TBookFixture::SetUp();
    AddAccounts({1}, {
                         {"1000", "資産の部", 9, 1, 0},
                         {"1110", "現金／預金", 0, 1, 0, 0, 0, 0, 40000},
                         {"1900", "資産合計", 4, 1, 0},
                         {"2110", "未払金", 0, 1, 1},
                         {"2900", "負債合計", 3, 1, 1},
                         {"3110", "正味財産", 0, 1, 1, 0, 0, 0, 40000},
                         {"3120", "当期正味財産増減額", 0, 1, 1, 110},
                         {"3800", "正味財産合計", 3, 1, 1},
                         {"3900", "負債及び正味財産合計", 4, 1, 1},
                         {"4000", "経常収益", 9, 2, 1},
                         {"4110", "受取会費", 0, 2, 1, 0, 0, 0, std::nullopt, 80000},
                         {"4120", "寄付金", 0, 2, 1, 0, 0, 0, std::nullopt, 30000},
                         {"4130", "雑収益", 0, 2, 1, 0, 0, 0, std::nullopt, 10000},
                         {"4900", "経常収益計", 3, 2, 1},
                         {"5110", "事業費", 0, 2, 0, 0, 0, 0, std::nullopt, 70000},
                         {"5900", "経常費用計", 3, 2, 0},
                         {"6900", "当期正味財産増減額", 6, 2, 0},
                     });
    // Cash is debited 150000 and credited 60000, and 10000 of the 70000 expenses stay unpaid in
    // 2110. The surplus of 80000 is what row 3120 has to show.
    AddLines({{1, Day(4, 5), "1110", "4110", 100000},
              {2, Day(4, 6), "1110", "4120", 30000},
              {3, Day(4, 7), "1110", "4130", 20000},
              {4, Day(4, 8), "5110", "1110", 60000},
              {5, Day(4, 9), "5110", "2110", 10000}});
  }
  void Run() {
    TCalc1 calc(*FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    // A failed assertion here leaves Run but not the calling test, which would go on to check
    // unfinished tables.
    ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
    calc.Calc2(false);
    calc.CalcC();
  }
  std::string NameOf(const char* code) {
    auto kamoku = Open(FDM->Work(), "kamoku");
    EXPECT_TRUE(kamoku->FindKey({fw::Variant(std::string(code))}));
    return kamoku->FieldByName("科目名")->AsString();
  }
};

TEST_F(RollUpsTest, ActivityStatementTotalsAgainstTheBudget) {
  Run();
  const auto income = Account("4900");
  EXPECT_EQ(income.at("残高合計"), 150000);
  EXPECT_EQ(income.at("予算"), 120000);
  // Budget less actual, 120000 - 150000, so income above its budget gives a negative difference.
  EXPECT_EQ(income.at("差異"), -30000);
  EXPECT_DOUBLE_EQ(*Ratio("4900"), 125.0);
  const auto expenses = Account("5900");
  EXPECT_EQ(expenses.at("残高合計"), 70000);
  EXPECT_EQ(expenses.at("予算"), 70000);
  EXPECT_DOUBLE_EQ(*Ratio("5900"), 100.0);
  // Net: expense budgets count against the income budgets.
  const auto net = Account("6900");
  // Taken as 150000 credit less 70000 debit although the row is marked as a debit one; its budget
  // is 120000 - 70000.
  EXPECT_EQ(net.at("残高合計"), 80000);
  EXPECT_EQ(net.at("予算"), 50000);
  EXPECT_EQ(net.at("借方"), 70000);
  EXPECT_EQ(net.at("貸方"), 150000);
  EXPECT_DOUBLE_EQ(*Ratio("6900"), 160.0);
  // No budget, no ratio.
  EXPECT_EQ(Ratio("4000"), std::nullopt);
}

TEST_F(RollUpsTest, BalanceSheetBalances) {
  Run();
  // Row 3120 has no postings: its figure comes from the crossed sums of the rows before it, 150000
  // - 70000. The openings of 40000 for cash and for 3110 cancel, so its own opening is 0.
  EXPECT_EQ(Account("3120").at("残高合計"), 80000);
  EXPECT_EQ(Account("3120").at("前残高"), 0);
  EXPECT_EQ(Account("1900").at("残高合計"), 130000);
  EXPECT_EQ(Account("2900").at("残高合計"), 10000);
  // This is 40000 of 3110 plus 80000 of 3120; with the 10000 owed it makes row 3900 equal the
  // assets.
  EXPECT_EQ(Account("3800").at("残高合計"), 120000);
  EXPECT_EQ(Account("3900").at("残高合計"), 130000);
  // The balance sheet's differences are the movements.
  EXPECT_EQ(Account("1110").at("差異"), 90000);
  EXPECT_EQ(Account("1110").at("前残高"), 40000);
}

TEST_F(RollUpsTest, HeadingRowsStayEmptyAndNamesAreShortened) {
  Run();
  for (const char* heading : {"1000", "4000"}) {
    // Balances computes figures for headings too, so this holds because CalcC clears them
    // afterwards.
    for (const auto& [field, value] : Account(heading)) {
      EXPECT_EQ(value, std::nullopt) << heading << " " << field;
    }
  }
  // Every visible amount holds a figure.
  EXPECT_EQ(Account("2110").at("前残高"), 0);
  EXPECT_EQ(Account("4110").at("前年実績"), 0);
  // The part after the solidus is the one kept.
  EXPECT_EQ(NameOf("1110"), "預金");
}

TEST_F(RollUpsTest, TheGeneralLedgerKeepsTheNames) {
  TCalc1 calc(*FDM, FSink);
  // Must be set before Calc2, which decides on shortening when it runs. CalcC is left out here, as
  // it does not change names.
  calc.MotocyouCalc = 1;
  calc.makeDenpyou();
  calc.CreateTable(false);
  ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
  calc.Calc2(false);
  EXPECT_EQ(NameOf("1110"), "現金／預金");
}

// A rerun starts again from the books: nothing of the previous run stays.
TEST_F(RollUpsTest, ARerunGivesTheSameFigures) {
  Run();
  // Postings left over from the first run would double the income to 300000.
  Run();
  EXPECT_EQ(Account("4900").at("残高合計"), 150000);
  EXPECT_EQ(Account("1110").at("残高合計"), 130000);
}

}  // namespace
}  // namespace app::totals
