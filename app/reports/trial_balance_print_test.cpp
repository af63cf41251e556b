// The trial balance print dialog's model over hand-filled work tables: the
// typed numbers it refuses, the options it keeps, and what prints A, B and
// C lay out.
#include "app/reports/trial_balance_print.h"

#include <string>
#include <vector>

#include "app/reports/testing/print_text.h"
#include "app/reports/testing/trial_balance_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

using testing::LinesFrom;
using testing::ReportLines;
using Lines = std::vector<std::string>;

// Matches a part of a line, so a heading can be found without knowing what else is printed beside
// it.
bool Has(const Lines& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Fills the books, the header row and two sub-accounts for every test, then prints through a fresh
// form that each test adjusts with Configure.
class TrialBalancePrintTest : public testing::TTrialBalanceFixture {
protected:
  void SetUp() override {
    TTrialBalanceFixture::SetUp();
    TAppState& state = FDM->State();
    state.TitleBS = "貸借対照表";
    state.TitlePL = "活動計算書";
    FillBooks();
    auto head = Open(FDM->Work(), "Head");
    head->First();
    // The header is one row: it is edited when the fixture already made it and appended when the
    // table is empty.
    if (head->Eof()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName("法人名")->SetAsString("特定非営利活動法人みつばち");
    head->FieldByName("施設名")->SetAsString("本部");
    head->FieldByName("自期日")->SetAsDateTime(totals::testing::Day(4, 1));
    head->FieldByName("至期日")->SetAsDateTime(totals::testing::Day(3, 31, 2026));
    head->FieldByName("職印１")->SetAsString("理事長");
    head->Post();
    // Both sub-accounts belong to 1110 and add up to its balance, 80,000 + 50,000 = 130,000. Their
    // other amounts are left unset.
    auto hojo = Open(FDM->Work(), "hojokamoku");
    for (const auto& [hojo_CD, name, balance] :
         {std::tuple{"001", "みずほ", 80000}, std::tuple{"002", "ゆうちょ", 50000}}) {
      hojo->Append();
      hojo->FieldByName("kamoku_CD")->SetAsString("1110");
      hojo->FieldByName("hojo_CD")->SetAsString(hojo_CD);
      hojo->FieldByName("補助科目名")->SetAsString(name);
      hojo->FieldByName("残高合計")->SetAsCurrency(totals::testing::Yen(balance));
      hojo->Post();
    }
  }

  // FormShow is not called, so stored options play no part. Zero accounts are kept by default, and
  // Configure runs last so that a test can override anything set here.
  std::unique_ptr<TPrintedReport> Print(TTrialBalancePrint print, int32_t kind = 0) {
    Tshisanhyou1PForm form(*FDM, FSink);
    form.ReportKind = kind;
    form.ZeroAccounts = 0;
    Configure(form);
    return form.Print(print);
  }
  // Does nothing until a test assigns its own, which then applies to every later Print of that
  // test.
  std::function<void(Tshisanhyou1PForm&)> Configure = [](Tshisanhyou1PForm&) {};
};

TEST_F(TrialBalancePrintTest, RefusesTypedNumbersThatAreNotWholeNumbersInRange) {
  // Each case spoils one field and leaves the other two valid, so the message must name exactly
  // that field. Together they cover letters, an empty text, a value below the minimum, a decimal,
  // a full-width digit, a value above the maximum, a sign and a trailing letter.
  const struct {
    const char *RowHeight, *FontSize, *LeftMargin, *Field;
  } cases[] = {
      {"a", "9", "15", "「行間隔」"},          {"", "9", "15", "「行間隔」"},
      {"0", "9", "15", "「行間隔」"},          {"5.5", "9", "15", "「行間隔」"},
      {"5", "９", "15", "「フォントサイズ」"}, {"5", "99", "15", "「フォントサイズ」"},
      {"5", "9", "-1", "「左余白」"},          {"5", "9", "1e", "「左余白」"},
  };
  for (const auto& c : cases) {
    // The sink is shared by all cases; without clearing it the count of one message below would
    // fail from the second case on.
    FSink.Shown.clear();
    Configure = [&c](Tshisanhyou1PForm& form) {
      form.RowHeight = c.RowHeight;
      form.FontSize = c.FontSize;
      form.LeftMargin = c.LeftMargin;
    };
    EXPECT_EQ(Print(TTrialBalancePrint::A), nullptr) << c.RowHeight << c.FontSize << c.LeftMargin;
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_NE(FSink.Shown[0].find(c.Field), std::string::npos) << FSink.Shown[0];
  }
}

TEST_F(TrialBalancePrintTest, TypedNumbersReachTheLayoutAsNumbers) {
  // Covers the margin's three paths: 25 is cut to 19, 0 is accepted as the lower limit, and " 7"
  // is trimmed before it is read.
  for (const auto& [typed, margin] : {std::pair{"25", 19.0}, {"0", 0.0}, {" 7", 7.0}}) {
    // The explicit copy is needed because a structured binding cannot be captured by its plain
    // name before C++20.
    Configure = [typed = typed](Tshisanhyou1PForm& form) {
      form.LeftMargin = typed;
      form.RowHeight = "8";
      form.FontSize = "12";
    };
    std::unique_ptr<TPrintedReport> report = Print(TTrialBalancePrint::A);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Report.FindPage("page1").Margins.Left, margin);
    fw::TBand& band = report->Report.FindBand("MasterData1");
    EXPECT_EQ(band.Height, 30.0);  // Trunc(8 × 3.7795) pixels
    EXPECT_EQ(band.Font.SizePt, 12.0);
    // The shading shape must be as tall as the row, or it would leave a gap or reach into the next
    // one.
    EXPECT_EQ(report->Report.FindShape("ShapeColor").Height, 30.0);
  }
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(TrialBalancePrintTest, KeepsItsOptionsInItsSettingsRow) {
  {
    Tshisanhyou1PForm form(*FDM, FSink);
    // Nothing is stored yet, so the form must still show its declared defaults.
    form.FormShow();
    EXPECT_EQ(form.ZeroAccounts, 1);
    EXPECT_EQ(form.LeftMargin, "15");
    // Every option gets a value different from its default, so one that is not stored or not read
    // back shows up as a mismatch below.
    form.ZeroAccounts = 0;
    form.Range = 3;
    form.ZeroDisplay = 0;
    form.ZeroMajor = 0;
    form.Shading = 1;
    form.PrintDate = 1;
    form.RowHeight = "7";
    form.FontSize = "11";
    form.LeftMargin = "12";
    form.FormClose();
  }
  // A second form starts from the defaults again, so the values it shows can only come from the
  // settings row.
  Tshisanhyou1PForm again(*FDM, FSink);
  again.FormShow();
  EXPECT_EQ(std::tuple(again.ZeroAccounts, again.Range, again.ZeroDisplay, again.ZeroMajor,
                       again.Shading, again.PrintDate),
            std::tuple(0, 3, 0, 0, 1, 1));
  EXPECT_EQ(std::tuple(again.RowHeight, again.FontSize, again.LeftMargin),
            std::tuple("7", "11", "12"));
}

TEST_F(TrialBalancePrintTest, PrintAListsTheAccountsUnderTheirHeading) {
  // Mode 2 selects the third suffix, checked in the title line below.
  FDM->State().SeiriMode = 2;
  std::unique_ptr<TPrintedReport> report = Print(TTrialBalancePrint::A);
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> lines = ReportLines(report->Report);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "貸借対照表 【整理伝票のみ】");
  EXPECT_TRUE(Has(lines, "理事長"));
  EXPECT_TRUE(Has(lines, "コード 科　目　名 前 残 高 借　　方 貸　　方 当 残 高 増　　減"));
  // Zero amounts print blank ("０円表示" しない); the debit side first.
  EXPECT_EQ(LinesFrom(lines, "1110", 6),
            (Lines{"1110 現金 40,000 100,000 10,000 130,000", "1120 普通預金",
                   "1130 小口現金 500 500", "1900 資産合計 40,000 100,000 10,000 130,000",
                   "2110 未払金 10,000 10,000", "3800 正味財産合計 40,000 120,000"}));
  // The sub-accounts exist in the table, but print A must not show them.
  EXPECT_FALSE(Has(lines, "みずほ"));
}

TEST_F(TrialBalancePrintTest, PrintBAddsTheSubAccountsUnderTheirAccount) {
  // With zeros shown, account 1120 prints its zeros, while the unset amounts of the sub-accounts
  // stay blank.
  Configure = [](Tshisanhyou1PForm& form) { form.ZeroDisplay = 0; };
  std::unique_ptr<TPrintedReport> report = Print(TTrialBalancePrint::B);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(LinesFrom(ReportLines(report->Report), "1110", 4),
            (Lines{"1110 現金 40,000 100,000 10,000 130,000", "みずほ 80,000", "ゆうちょ 50,000",
                   "1120 普通預金 0 0 0 0"}));
}

TEST_F(TrialBalancePrintTest, PrintCAddsTheDescriptionsAndIsNotOfferedForTheBudget) {
  // The description table is created and filled by hand here, with just the fields print C reads
  // and its key.
  FDM->Work().Execute(
      "CREATE TABLE \"WTBL7\" (\"code\" VARCHAR(5), \"FlgC\" INTEGER, \"tekiyoumei\" "
      "VARCHAR(40), \"kin0\" MONEY, \"kinL\" MONEY, \"kinR\" MONEY, \"kin1\" MONEY, \"kin2\" "
      "MONEY, \"Cnt\" INTEGER, PRIMARY KEY (\"code\", \"FlgC\", \"tekiyoumei\"))");
  auto wtbl7 = Open(FDM->Work(), "WTBL7");
  wtbl7->Append();
  wtbl7->FieldByName("code")->SetAsString("4110");
  wtbl7->FieldByName("FlgC")->SetAsInteger(1);
  wtbl7->FieldByName("tekiyoumei")->SetAsString("正会員会費");
  wtbl7->FieldByName("kinR")->SetAsCurrency(totals::testing::Yen(100000));
  wtbl7->FieldByName("kin1")->SetAsCurrency(totals::testing::Yen(100000));
  wtbl7->FieldByName("Cnt")->SetAsInteger(4);
  wtbl7->Post();
  std::unique_ptr<TPrintedReport> report = Print(TTrialBalancePrint::C, 1);
  ASSERT_NE(report, nullptr);
  // The description's kinR and kin1 land in the credit and balance columns, repeating the
  // account's 100,000, and the count of 4 prints with its unit.
  EXPECT_EQ(LinesFrom(ReportLines(report->Report), "4110", 2),
            (Lines{"4110 受取会費 100,000 100,000", "正会員会費 100,000 100,000 4件"}));
  // The typed numbers are valid here, so the null comes from the refusal of print C for the budget
  // alone.
  EXPECT_EQ(Print(TTrialBalancePrint::C, 2), nullptr);
}

TEST_F(TrialBalancePrintTest, ShadesTheMajorTotalsOnlyWhenAsked) {
  // The option is a radio index, so 0 means shaded and 1 means not.
  for (int32_t shading : {0, 1}) {
    Configure = [shading](Tshisanhyou1PForm& form) { form.Shading = shading; };
    std::unique_ptr<TPrintedReport> report = Print(TTrialBalancePrint::A);
    fw::TRenderedDocument document;
    ReportLines(report->Report, &document);
    int grey = 0;
    for (const fw::TRectItem& rect : document.Page(0).Rects) {
      // Other rows may be filled with white, so only the grey rectangles are counted.
      if (rect.Filled && rect.Fill == fw::FromTColor(0x00E0E0E0)) ++grey;
    }
    // "3800" is the one level-3 row of the balance sheet.
    EXPECT_EQ(grey, shading == 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace app::reports
