// The trial balance screen's model over a hand-filled work account table.
#include "app/reports/trial_balance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reports/testing/trial_balance_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_text.h"

namespace app::reports {
namespace {

class TrialBalanceTest : public testing::TTrialBalanceFixture {
protected:
  std::vector<std::string> Codes(int page) {
    korval::TKORVALQuery& query = FScreen->Page(page);
    std::vector<std::string> codes;
    for (query.First(); !query.Eof(); query.Next()) {
      codes.push_back(query.FieldByName("code")->AsString());
    }
    return codes;
  }
  void Show() {
    FScreen = std::make_unique<Tshisanhyou1>(*FDM, FSink);
    FScreen->FormActivate();
  }
  void TearDown() override {
    FScreen.reset();
    TTrialBalanceFixture::TearDown();
  }
  std::unique_ptr<Tshisanhyou1> FScreen;
};

using TCodes = std::vector<std::string>;

TEST_F(TrialBalanceTest, PagesShowTheirStatementAndTheZeroFilterKeepsRowsWithAFigure) {
  FillBooks();
  Show();
  EXPECT_TRUE(FSink.Shown.empty());
  // Debit side first, then by code.
  EXPECT_EQ(Codes(0), (TCodes{"1110", "1120", "1130", "1900", "2110", "3800"}));
  const TCodes activity{"4110", "4120", "4130", "4900", "6900"};
  EXPECT_EQ(Codes(1), activity);
  EXPECT_EQ(Codes(2), activity);
  // "しない": zero balance but an opening (1130), a prior year (4120) or a
  // budget (4130) still shows on its page.
  FScreen->SetZeroRows(1);
  EXPECT_EQ(Codes(0), (TCodes{"1110", "1130", "1900", "2110", "3800"}));
  EXPECT_EQ(Codes(1), (TCodes{"4110", "4120", "4900", "6900"}));
  EXPECT_EQ(Codes(2), (TCodes{"4110", "4130", "4900", "6900"}));
  // The filter stays through a change of period.
  FScreen->ChangePeriod([] {});
  EXPECT_EQ(Codes(0).size(), 5u);
  FScreen->SetZeroRows(0);
  EXPECT_EQ(Codes(0).size(), 6u);
  // Money is shown with separators and zero as nothing.
  korval::TKORVALQuery& page = FScreen->Page(0);
  page.First();
  EXPECT_EQ(page.FieldByName("残高合計")->DisplayText(), "130,000");
  EXPECT_EQ(page.FieldByName("前残高")->DisplayText(), "40,000");
  page.Next();
  EXPECT_EQ(page.FieldByName("借方")->DisplayText(), "");
}

TEST_F(TrialBalanceTest, RowColoursAndDrillDownTargets) {
  FillBooks();
  Show();
  struct TCase {
    int Page;
    const char* Code;
    TRowColour Colour;
    const char* SubAccountKey;
    bool Description;
  };
  const TCase cases[] = {
      {0, "1110", TRowColour::Normal, "00000", true},
      {0, "1120", TRowColour::Red, "1120", true},
      {0, "3800", TRowColour::Red, "3800", false},
      {1, "4900", TRowColour::Blue, "00000", false},
      {1, "4110", TRowColour::Normal, "00000", true},
      // The budget page hands over nothing of its row.
      {2, "4110", TRowColour::Normal, "00000", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Page) + " " + c.Code);
    korval::TKORVALQuery& page = FScreen->Page(c.Page);
    ASSERT_TRUE(page.Locate("code", fw::Variant(std::string(c.Code)), {}));
    EXPECT_EQ(RowColour(page), c.Colour);
    EXPECT_EQ(FScreen->SubAccountKey(c.Page), c.SubAccountKey);
    const auto account = FScreen->DescriptionAccount(c.Page);
    ASSERT_EQ(account.has_value(), c.Description);
    if (account) {
      EXPECT_EQ(account->Code, c.Code);
    }
  }
}

TEST_F(TrialBalanceTest, CrossCheckShowsBothFiguresAndWarnsWhenTheyDiffer) {
  FillBooks(110000);
  Show();
  EXPECT_EQ(FScreen->NetAssetsText(), "120000");
  EXPECT_EQ(FScreen->CarriedForwardText(), "110000");
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], Tshisanhyou1::MismatchText);
  // A cancelled period dialog changes nothing but still checks again.
  FSink.Shown.clear();
  FScreen->ChangePeriod([] {});
  EXPECT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FScreen->CarriedForwardText(), "110000");
  // A change of period re-runs the check on what the tables now hold.
  FSink.Shown.clear();
  FScreen->ChangePeriod([this] { FillBooks(); });
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_EQ(FScreen->CarriedForwardText(), "120000");
}

// The period shown follows what a change of period stored.
TEST_F(TrialBalanceTest, PeriodIsReadAgainAfterAChangeOfPeriod) {
  auto store = [this](int month) {
    auto head = Open(FDM->Work(), "Head");
    if (head->IsEmpty()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName("自期日")->SetAsDateTime(totals::testing::Day(month, 1));
    head->FieldByName("至期日")->SetAsDateTime(totals::testing::Day(month, 30));
    head->Post();
  };
  store(4);
  FillBooks();
  Show();
  const std::string april = FScreen->PeriodFromText();
  EXPECT_NE(april, "");
  FScreen->ChangePeriod([&] { store(6); });
  EXPECT_NE(FScreen->PeriodFromText(), april);
  EXPECT_EQ(FScreen->PeriodToText(), rtl::DateToStr(totals::testing::Day(6, 30)));
}

// A chart without the two rows shows 0 for both, also after a run that
// had them: nothing survives from the previous check.
TEST_F(TrialBalanceTest, CrossCheckFiguresStartFromZeroOnEveryRun) {
  FillBooks(110000);
  Show();
  FSink.Shown.clear();
  FScreen->ChangePeriod([this] { Fill({{"1110", "現金", 0, 1, 0}}); });
  EXPECT_EQ(FScreen->NetAssetsText(), "0");
  EXPECT_EQ(FScreen->CarriedForwardText(), "0");
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(TrialBalanceTest, CaptionNamesTheDataFolderAndTheDepartment) {
  FDM->State().BumonName = "本部";
  FillBooks();
  Show();
  EXPECT_EQ(FScreen->Caption(), "データパス名【" + FDM->State().DataPathName + "】本部");
}

}  // namespace
}  // namespace app::reports
