// The trial balance screen's model over a hand-filled work account table.
#include "app/reports/trial_balance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

using totals::testing::Yen;

struct TWorkRow {
  const char* Code;
  const char* Name;
  int32_t FlgA, FlgB, FlgC;
  std::optional<int32_t> FlgD = std::nullopt, FlgG = std::nullopt;
  int64_t Before = 0, Balance = 0, Budget = 0, Prior = 0;
};

class TrialBalanceTest : public totals::testing::TBookFixture {
protected:
  void Fill(const std::vector<TWorkRow>& rows) {
    auto kamoku = Open(FDM->Work(), "kamoku");
    while (!kamoku->IsEmpty()) {
      kamoku->First();
      kamoku->Delete();
    }
    for (const TWorkRow& row : rows) {
      kamoku->Append();
      kamoku->FieldByName("code")->SetAsString(row.Code);
      kamoku->FieldByName("科目名")->SetAsString(row.Name);
      kamoku->FieldByName("FlgA")->SetAsInteger(row.FlgA);
      kamoku->FieldByName("FlgB")->SetAsInteger(row.FlgB);
      kamoku->FieldByName("FlgC")->SetAsInteger(row.FlgC);
      if (row.FlgD) kamoku->FieldByName("FlgD")->SetAsInteger(*row.FlgD);
      if (row.FlgG) kamoku->FieldByName("FlgG")->SetAsInteger(*row.FlgG);
      kamoku->FieldByName("前残高")->SetAsCurrency(Yen(row.Before));
      kamoku->FieldByName("残高合計")->SetAsCurrency(Yen(row.Balance));
      kamoku->FieldByName("予算")->SetAsCurrency(Yen(row.Budget));
      kamoku->FieldByName("前年実績")->SetAsCurrency(Yen(row.Prior));
      kamoku->Post();
    }
  }
  // A balance sheet and an activity statement whose net assets agree.
  void FillBooks(int64_t carriedForward = 120000) {
    Fill({
        {"1110", "現金", 0, 1, 0, std::nullopt, std::nullopt, 40000, 130000},
        {"1120", "普通預金", 0, 1, 0, 1},  // all zero, keeps sub-accounts
        {"1130", "小口現金", 0, 1, 0, std::nullopt, std::nullopt, 500, 0},
        {"1900", "資産合計", 4, 1, 0, std::nullopt, std::nullopt, 40000, 130000},
        {"2110", "未払金", 0, 1, 1, std::nullopt, std::nullopt, 0, 10000},
        {"3800", "正味財産合計", 3, 1, 1, 1, 140, 40000, 120000},  // red wins over blue
        {"4110", "受取会費", 0, 2, 1, std::nullopt, std::nullopt, 0, 100000, 80000, 90000},
        {"4120", "寄付金", 0, 2, 1, std::nullopt, std::nullopt, 0, 0, 0, 5000},
        {"4130", "雑収益", 0, 2, 1, std::nullopt, std::nullopt, 0, 0, 3000, 0},
        {"4900", "経常収益計", 3, 2, 1, std::nullopt, std::nullopt, 0, 100000},
        {"6900", "次期繰越正味財産額", 6, 2, 1, std::nullopt, 141, 0, carriedForward},
    });
  }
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
    TBookFixture::TearDown();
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
  // A change of period re-runs the check on what the tables now hold.
  FSink.Shown.clear();
  FScreen->ChangePeriod([this] { FillBooks(); });
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_EQ(FScreen->CarriedForwardText(), "120000");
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
