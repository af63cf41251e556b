// The ledger screen's model over a small year totalled by the real period
// dialog: the ledger of cash for May, the account choices, the slip
// correction round trip, the all-accounts copy and the CSV file.
#include "app/reports/ledger/ledger_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/reports/ledger/testing/small_year.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"

namespace app::reports {
namespace {

using testing::Day;
using V = std::vector<std::string>;

class LedgerScreenTest : public testing::TSmallYearFixture {
protected:
  void SetUp() override {
    TSmallYearFixture::SetUp();
    FScreen = std::make_unique<Tmotocyou>(*FDM, FSink, FState, *FPeriod);
    ASSERT_TRUE(FScreen->FormActivate());
    EXPECT_FALSE(FScreen->FormActivate());  // the picker runs on the first activation only
  }
  void TearDown() override {
    FScreen->FormClose();
    FScreen.reset();
    TSmallYearFixture::TearDown();
  }
  // Puts the grid on the first row whose "SNo" is `sno`.
  void GoTo(int32_t sno) {
    korval::TKORVALTable& table = FScreen->Table();
    for (table.First(); !table.Eof(); table.Next())
      if (table.FieldByName("SNo")->AsInteger() == sno) return;
    FAIL() << "no row " << sno;
  }
  std::unique_ptr<Tmotocyou> FScreen;
};

const V CASH_MAY = {"0||繰り越し|||65000|||", "1|05-10|寄付\"特別\"|30000||95000|寄付金|4120|",
                    "2|05-20|事務用品||12000|83000|事業費|5110|",
                    "3|| ＊＊ 05 月　計　＊＊|30000|12000|83000|||1",
                    "4||　　　　合　　　計|30000|12000|83000|||"};

TEST_F(LedgerScreenTest, ShowsTheLedgerOfCashForMay) {
  EXPECT_EQ(FScreen->PickerStart(), "00000");
  FScreen->AccountChosen("1110", "0", "現金");
  EXPECT_EQ(Ledger(), CASH_MAY);
  EXPECT_EQ(FScreen->AccountName(), "現金");
  EXPECT_EQ(FScreen->SubAccountName(), "");
  EXPECT_EQ(FScreen->DebitText(), "30,000");
  EXPECT_EQ(FScreen->CreditText(), "12,000");
  EXPECT_EQ(FScreen->BalanceText(), "83,000");
  EXPECT_EQ(FScreen->LinesText(), "2");
  EXPECT_EQ(FScreen->PickerStart(), "1110");
  // The grid shows money with separators and empty amounts as nothing.
  korval::TKORVALTable& grid = FScreen->Table();
  grid.First();
  EXPECT_EQ(grid.FieldByName("zandaka")->DisplayText(), "65,000");
  EXPECT_EQ(grid.FieldByName("Lkingaku")->DisplayText(), "");
  EXPECT_EQ(FState.MotoPath, "現金/");
  // Codes not above "10000" (as text) keep the path set before.
  FScreen->AccountChosen("10000", "0", "");
  EXPECT_EQ(FState.MotoPath, "現金/");
}

TEST_F(LedgerScreenTest, CorrectsASlipAndComesBackOnTheSameRow) {
  FScreen->AccountChosen("1110", "0", "現金");
  GoTo(2);  // 05-20, slip 3
  TAppState& app = FDM->State();
  std::string asked;
  int32_t departmentDuring = -1;
  ASSERT_TRUE(FScreen->CorrectSlip([&](const std::string& slipNo) {
    asked = slipNo;
    departmentDuring = app.BumonNo;
    // What the slip screen writes: the amount of the line changed.
    auto journal = Open(FDM->Data(), "denpyou1");
    ASSERT_TRUE(journal->FindKey({fw::Variant(int32_t(3)), fw::Variant(int32_t(1))}));
    journal->Edit();
    journal->FieldByName("Lkingaku")->SetAsCurrency(testing::Yen(15000));
    journal->FieldByName("Rkingaku")->SetAsCurrency(testing::Yen(15000));
    journal->Post();
  }));
  EXPECT_EQ(asked, "3");
  EXPECT_EQ(departmentDuring, 1);
  EXPECT_EQ(app.BumonNo, 1);
  EXPECT_EQ(app.BumonCode, "1");
  EXPECT_EQ(Ledger()[2], "2|05-20|事務用品||15000|80000|事業費|5110|");
  EXPECT_EQ(FScreen->Table().FieldByName("SNo")->AsInteger(), 2);
  EXPECT_EQ(FScreen->BalanceText(), "80,000");
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(LedgerScreenTest, CorrectionOnARowWithoutASlipOnlyTellsSo) {
  FScreen->AccountChosen("1110", "0", "現金");
  for (int32_t sno : {0, 3, 4}) {
    GoTo(sno);
    bool called = false;
    EXPECT_FALSE(FScreen->CorrectSlip([&](const std::string&) { called = true; }));
    EXPECT_FALSE(called);
  }
  EXPECT_EQ(FSink.Shown, V(3, Tmotocyou::NoSlipText));
  EXPECT_EQ(FDM->State().BumonNo, 1);
  EXPECT_EQ(Ledger(), CASH_MAY);
}

TEST_F(LedgerScreenTest, AllAccountsCopyEndsOnTheAccountShownBefore) {
  FScreen->AccountChosen("1110", "0", "現金");
  std::vector<std::string> copied;
  FScreen->CopyAllAccounts([&] {
    korval::TKORVALTable& grid = FScreen->Table();
    for (grid.First(); !grid.Eof(); grid.Next())
      if (grid.FieldByName("SNo")->AsInteger() == 0)
        copied.push_back(grid.FieldByName("Bumonmei")->AsString());
  });
  EXPECT_EQ(copied, (V{"1110", "1120", "2110", "3110", "3120", "4110", "4120", "5110"}));
  EXPECT_EQ(Ledger(), CASH_MAY);
  EXPECT_EQ(FScreen->AccountName(), "現金");
  EXPECT_EQ(FState.MotoCode, "1110");
  EXPECT_EQ(FState.MotoMode, 0);
}

TEST_F(LedgerScreenTest, SubAccountChoiceBuildsItsLedger) {
  FScreen->AccountChosen("1110", "0", "現金");
  FScreen->SubAccountChosen("1110", "0", "001", "手許");
  EXPECT_EQ(FScreen->AccountName(), "");
  EXPECT_EQ(FScreen->SubAccountName(), "手許");
  EXPECT_EQ(FState.MotoKind, 2);
  EXPECT_EQ(FState.MotoPath, "現金/");
  // No line carries the sub-account: its carry-forward, subtotal and total.
  EXPECT_EQ(Ledger().size(), 3u);
}

TEST_F(LedgerScreenTest, WritesTheCsvFile) {
  FScreen->AccountChosen("1110", "0", "現金");
  const std::string file = FRoot + "元帳.CSV";
  ASSERT_TRUE(FScreen->ExportCsv(file));
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string expected =
      "\"伝票番号\",\"枝番号\",\"日付\",\"相手科目\",\"相手補助科目\",\"摘要名１\","
      "\"摘要名２\",\"借方金額\",\"貸方金額\",\"残高\"\r\n"
      ",,\"\",\"\",\"\",\"繰り越し\",\"\",,,65000\r\n"
      "2,1,\"2025/05/10\",\"寄付金\",\"\",\"寄付\"\"特別\"\"\",\"\",30000,,95000\r\n"
      "3,1,\"2025/05/20\",\"事業費\",\"\",\"事務用品\",\"\",,12000,83000\r\n"
      ",,\"\",\"\",\"\",\" ＊＊ 05 月　計　＊＊\",\"\",30000,12000,83000\r\n"
      ",,\"\",\"\",\"\",\"　　　　合　　　計\",\"\",30000,12000,83000\r\n";
  EXPECT_EQ(bytes, rtl::Utf8ToCp932(expected));
  EXPECT_TRUE(FSink.Shown.empty());

  // An existing file is overwritten only on Yes.
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(FScreen->ExportCsv(file));
  EXPECT_EQ(FSink.Shown.size(), 1u);
  // A folder that cannot be written to is named; nothing is asked.
  EXPECT_FALSE(FScreen->ExportCsv(FRoot + "missing/元帳.CSV"));
  ASSERT_EQ(FSink.Shown.size(), 2u);
  EXPECT_NE(FSink.Shown[1].find("missing"), std::string::npos);
  EXPECT_EQ(std::filesystem::path(Tmotocyou::DefaultCsvPath()).filename().string(), "元帳.CSV");
  EXPECT_EQ(std::filesystem::path(Tmotocyou::DefaultCsvPath()).parent_path().string(),
            std::string(std::getenv("HOME")));
}

}  // namespace
}  // namespace app::reports
