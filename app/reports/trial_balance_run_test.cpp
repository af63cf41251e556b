// The trial balance over a real run: the period dialog totals a small year
// through the calculators, and the screen shows what they wrote.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/reports/trial_balance.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

using totals::testing::Day;

// Each test here starts from a finished set of books but an empty FScreen. The screen is made
// inside the test, since the period run has to write its totals before the screen reads them.
class TrialBalanceRunTest : public totals::testing::TBookFixture {
protected:
  // The base SetUp runs first because the rest writes through the FDM it prepares.
  void SetUp() override {
    TBookFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
    AddAccounts({1}, {
                         {"1000", "資産の部", 9, 1, 0},
                         {"1110", "現金", 0, 1, 0, 0, 0, 0, 40000},
                         {"1900", "資産合計", 4, 1, 0},
                         {"2110", "未払金", 0, 1, 1},
                         {"2900", "負債合計", 3, 1, 1},
                         {"3110", "正味財産", 0, 1, 1, 0, 0, 0, 40000},
                         {"3120", "当期正味財産増減額", 0, 1, 1, 110},
                         {"3800", "正味財産合計", 3, 1, 1, 140},
                         {"3900", "負債及び正味財産合計", 4, 1, 1},
                         {"4000", "経常収益", 9, 2, 1},
                         {"4110", "受取会費", 0, 2, 1, 0, 0, 0, std::nullopt, 80000},
                         {"4120", "寄付金", 0, 2, 1, 0, 0, 0, std::nullopt, 30000},
                         {"4900", "経常収益計", 3, 2, 1},
                         {"5110", "事業費", 0, 2, 0, 0, 0, 0, std::nullopt, 70000},
                         {"5900", "経常費用計", 3, 2, 0},
                         {"6900", "当期正味財産増減額", 6, 2, 0},
                     });
    // Each line gives number, day, debit code, credit code and amount. Cash moves from its opening
    // 40,000 by +100,000, +30,000 and -60,000 to 110,000. The last line is an expense not yet
    // paid, so it leaves 10,000 on 2110 and never touches cash.
    AddLines({{1, Day(4, 5), "1110", "4110", 100000},
              {2, Day(4, 6), "1110", "4120", 30000},
              {3, Day(4, 8), "5110", "1110", 60000},
              {4, Day(4, 9), "5110", "2110", 10000}});
  }
  // Account code to its "残高合計" as the page shows it.
  std::map<std::string, std::string> Shown(int page) {
    korval::TKORVALQuery& query = FScreen->Page(page);
    std::map<std::string, std::string> rows;
    // The loop moves the page's own cursor and leaves it at the end. DisplayText is read instead
    // of AsString so that separators and blanked zeros are part of what is compared.
    for (query.First(); !query.Eof(); query.Next()) {
      rows[query.FieldByName("code")->AsString()] = query.FieldByName("残高合計")->DisplayText();
    }
    return rows;
  }
  void TearDown() override {
    // The screen was built on the fixture's FDM and FSink, so it goes before the base class tears
    // those down.
    FScreen.reset();
    TBookFixture::TearDown();
  }
  std::unique_ptr<Tshisanhyou1> FScreen;
};

TEST_F(TrialBalanceRunTest, ShowsTheTotalsOfTheRunOnItsPages) {
  totals::TCalculatorRun calculators(*FDM);
  totals::TKikan1B period(*FDM, FSink, calculators);
  period.Activate();
  // An assertion, not an expectation: without a completed run the figures below would mean
  // nothing.
  ASSERT_TRUE(period.Execute());
  period.Close();
  FScreen = std::make_unique<Tshisanhyou1>(*FDM, FSink);
  FScreen->FormActivate();
  const auto balanceSheet = Shown(0);
  EXPECT_EQ(balanceSheet.at("1110"), "110,000");
  EXPECT_EQ(balanceSheet.at("1900"), "110,000");
  // Opening 40,000 plus the year's surplus of 60,000. With the 10,000 owed on 2110 this gives the
  // 110,000 of 3900, equal to the assets in 1900.
  EXPECT_EQ(balanceSheet.at("3800"), "100,000");
  EXPECT_EQ(balanceSheet.at("3900"), "110,000");
  // Income accounts belong to the other page. count is used because at would throw for a missing
  // code.
  EXPECT_EQ(balanceSheet.count("4110"), 0u);
  const auto activity = Shown(1);
  EXPECT_EQ(activity.at("4900"), "130,000");
  EXPECT_EQ(activity.at("5900"), "70,000");
  // Income 100,000 + 30,000 less expenses 60,000 + 10,000.
  EXPECT_EQ(activity.at("6900"), "60,000");
  EXPECT_EQ(FScreen->NetAssetsText(), "100000");
  // The chart marks no carried-forward row: the figures disagree.
  EXPECT_EQ(FScreen->CarriedForwardText(), "0");
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], Tshisanhyou1::MismatchText);
  // Heading rows stay on the page, empty.
  EXPECT_EQ(activity.at("4000"), "");
}

}  // namespace
}  // namespace app::reports
