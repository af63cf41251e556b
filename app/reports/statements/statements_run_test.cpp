// The financial statements over a real run: the statements period dialog
// totals a small year with five-digit codes through the calculators and
// builds "BS"; the screen's pages, prints A and the standard layout and the
// inventory show what the run left.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/reports/statements/kessansyo.h"
#include "app/reports/statements/statement_print.h"
#include "app/reports/statements/testing/statements_fixture.h"
#include "app/reports/statements/zaisan.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

class StatementsRunTest : public testing::TStatementsFixture {};

// Account code to "残高合計" as a page shows it.
std::map<std::string, std::string> Shown(korval::TKORVALQuery& page) {
  std::map<std::string, std::string> rows;
  for (page.First(); !page.Eof(); page.Next()) {
    rows[page.FieldByName("code")->AsString()] = page.FieldByName("残高合計")->DisplayText();
  }
  return rows;
}

TEST_F(StatementsRunTest, TheRunShowsBothStatementsOnTheScreenAndInThePrints) {
  ASSERT_TRUE(RunPeriod());
  Tkessansyo1 screen(*FDM);
  screen.FormActivate();
  EXPECT_EQ(screen.PageCaption(0), "貸借対照表");
  EXPECT_EQ(screen.PageCaption(1), "活動計算書(実績比較)");
  EXPECT_EQ(screen.PageCaption(2), "活動計算書(予算比較)");
  const auto balanceSheet = Shown(screen.Page(0));
  EXPECT_EQ(balanceSheet.at("11100"), "130,000");
  EXPECT_EQ(balanceSheet.at("19000"), "130,000");
  EXPECT_EQ(balanceSheet.at("21100"), "10,000");
  EXPECT_EQ(balanceSheet.at("31100"), "40,000");
  EXPECT_EQ(balanceSheet.at("31200"), "80,000");
  EXPECT_EQ(balanceSheet.at("38000"), "120,000");
  EXPECT_EQ(balanceSheet.at("39000"), "130,000");
  EXPECT_EQ(balanceSheet.count("41100"), 0u);
  const auto activity = Shown(screen.Page(1));
  EXPECT_EQ(activity.at("41100"), "100,000");
  EXPECT_EQ(activity.at("51100"), "20,000");
  EXPECT_EQ(activity.at("69000"), "80,000");
  screen.FormClose();

  TkessansyoPForm form(*FDM, FSink);
  form.FormShow(0);
  form.ZeroAccounts = 0;
  auto printA = form.MakePrint(TkessansyoPForm::TPrint::A);
  ASSERT_NE(printA, nullptr);
  EXPECT_EQ(PrintedRow(*printA, "11100", "残高合計"), "130000");
  auto standard = form.MakePrint(TkessansyoPForm::TPrint::Standard);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(StandardRows(*standard),
            (std::vector<std::string>{
                "\u3000資産の部|||", "\u3000現金|130000||", "\u3000資産合計|||130000",
                "\u3000負債の部|||", "\u3000未払金|10000||", "\u3000負債合計|||10000",
                "\u3000前期繰越正味財産||40000|", "\u3000当期正味財産増減額||80000|",
                "\u3000正味財産合計|||120000", "\u3000負債及び正味財産合計|||130000"}));

  Tzaisan inventory(*FDM, FSink);
  ASSERT_TRUE(inventory.FormShow());
  EXPECT_EQ(InventoryRows(), (std::vector<std::string>{
                                 "10000|資産の部||", "11100|現金|130000|", "19000|資産合計|130000|",
                                 "20000|負債の部||", "21100|未払金|10000|", "29000|負債合計|10000|",
                                 "29001|正味財産|120000|"}));
  // Its print leaves out the lines without a balance.
  auto printed = MakeInventoryPrint(*FDM, {}, FSink);
  ASSERT_NE(printed, nullptr);
  EXPECT_EQ(printed->RowCount(), 5u);
  inventory.FormClose();
  EXPECT_TRUE(FSink.Shown.empty());
}

}  // namespace
}  // namespace app::reports
