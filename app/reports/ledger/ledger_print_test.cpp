// The ledger print laid out headless: titles, the ledgers each range
// keeps, the two-sided page rule, page numbers and the checks of the
// dialog's fields.
#include "app/reports/ledger/ledger_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/testing/small_year.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"

namespace app::reports {
namespace {

using V = std::vector<std::string>;

// The texts of one page, in drawing order, joined by "|".
std::string PageText(const fw::TRenderedPage& page) {
  std::string text;
  for (const fw::TTextRun& run : page.Texts) text += run.Text + "|";
  return text;
}
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LedgerPrintTest : public testing::TSmallYearFixture {
protected:
  void SetUp() override {
    TSmallYearFixture::SetUp();
    FDM->State().Houjinmei = "特定非営利活動法人みつばち会";
    FScreen = std::make_unique<Tmotocyou>(*FDM, FSink, FState, *FPeriod);
    FScreen->FormActivate();
    FScreen->AccountChosen("1110", "0", "現金");
  }
  void TearDown() override {
    FScreen->FormClose();
    FScreen.reset();
    TSmallYearFixture::TearDown();
  }
  // Prints with `options`; the pages, or none when nothing was printed.
  fw::TRenderedDocument Print(const TLedgerPrintOptions& options) {
    TLedgerPrint print(*FScreen);
    fw::TRenderedDocument document;
    if (std::unique_ptr<TLedgerPrintJob> job = print.Prepare(options)) {
      const fw::TFixedPitchMeasurer measurer;
      fw::PrepareReport(job->Report, measurer, document);
    }
    print.Finish();
    return document;
  }
  // Each page's ledger code line ("" on a page without a header).
  static V CodeLines(const fw::TRenderedDocument& document) {
    V lines;
    for (const fw::TRenderedPage& page : document.Pages()) {
      std::string line;
      for (const fw::TTextRun& run : page.Texts)
        if (Has(run.Text, "科目コード (") || Has(run.Text, "科目ｺｰﾄﾞ (")) line = run.Text;
      lines.push_back(line);
    }
    return lines;
  }
  std::unique_ptr<Tmotocyou> FScreen;
};

TEST_F(LedgerPrintTest, PrintsTheLedgerOnScreen) {
  const fw::TRenderedDocument document = Print({});
  ASSERT_EQ(document.PageCount(), 1u);
  const std::string text = PageText(document.Page(0));
  for (const char* part :
       {"総勘定元帳　【現金/】", "科目ｺｰﾄﾞ (1110)", "特定非営利活動法人みつばち会", "繰り越し",
        "65,000", "25-05-10", "2-1", "寄付金", "4120", "30,000", "95,000", "12,000", "83,000",
        " ＊＊ 05 月　計　＊＊", "　　　　合　　　計", "1 of 1"})
    EXPECT_TRUE(Has(text, part)) << part;
  // The right-end columns are left out unless asked for.
  EXPECT_FALSE(Has(text, "|部門|"));
  TLedgerPrintOptions options;
  options.RightEnd = 0;
  options.PageNumbers = 1;
  const std::string withDepartments = PageText(Print(options).Page(0));
  EXPECT_TRUE(Has(withDepartments, "|部門|"));
  EXPECT_FALSE(Has(withDepartments, "1 of 1"));
  // The screen is back on its ledger.
  EXPECT_EQ(Ledger().size(), 5u);
  EXPECT_EQ(FState.MotoCode, "1110");
}

TEST_F(LedgerPrintTest, TitlesMarkTheSlipOptions) {
  FDM->State().SeiriMode = 2;
  EXPECT_TRUE(Has(PageText(Print({}).Page(0)), "決算整理 総勘定元帳　【現金/】"));
  FDM->State().SeiriMode = 1;
  EXPECT_TRUE(Has(PageText(Print({}).Page(0)), "総勘定元帳　【現金/】 【整理伝票を除く】"));
}

// The ledgers of every account: those without lines only when asked and
// with a balance; the totals of the ledgers printed are the trial
// balance's.
TEST_F(LedgerPrintTest, AllAccountsKeepTheLedgersWithLinesOrABalance) {
  TLedgerPrintOptions options;
  options.Range = 3;
  fw::TRenderedDocument document = Print(options);
  EXPECT_EQ(CodeLines(document), (V{"科目コード (1110)", "科目コード (2110)", "科目コード (4120)",
                                    "科目コード (5110)"}));
  options.NoLines = 0;
  document = Print(options);
  EXPECT_EQ(CodeLines(document),
            (V{"科目コード (1110)", "科目コード (2110)", "科目コード (3110)", "科目コード (4110)",
               "科目コード (4120)", "科目コード (5110)"}));

  // Debit and credit of the ledgers' total rows against the trial balance.
  rtl::TCurrency debit, credit, tbDebit, tbCredit;
  FState.MotoMode = 1;
  FScreen->BuildAccount();
  for (const TLedgerRow& row : ReadLedgerRows(*FDM)) {
    if (row.Tekiyou1 != ledger_text::Total) continue;
    debit += *row.Lkingaku;
    credit += *row.Rkingaku;
  }
  auto kamoku = Open(FDM->Work(), "kamoku");
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    // The net-assets change (110, 100) is figured, not posted: no print
    // shows its ledger.
    const int32_t flgG = kamoku->FieldByName("FlgG")->AsInteger();
    if (kamoku->FieldByName("FlgA")->AsInteger() != 0 || flgG == 110 || flgG == 100) continue;
    tbDebit += kamoku->FieldByName("借方")->AsCurrency();
    tbCredit += kamoku->FieldByName("貸方")->AsCurrency();
  }
  EXPECT_EQ(FormatYen(debit), "47,000");
  EXPECT_EQ(debit, tbDebit);
  EXPECT_EQ(credit, tbCredit);
}

TEST_F(LedgerPrintTest, TwoSidedPrintStartsEveryLedgerOnAnOddPage) {
  TLedgerPrintOptions options;
  options.Range = 3;
  options.TwoSided = true;
  const fw::TRenderedDocument document = Print(options);
  const V lines = CodeLines(document);
  ASSERT_EQ(lines.size(), 7u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].empty(), i % 2 == 1) << "page " << i + 1;
    if (i % 2 == 1) {
      EXPECT_FALSE(Has(PageText(document.Page(i)), "総勘定元帳")) << i + 1;
    }
  }
  EXPECT_TRUE(Has(PageText(document.Page(2)), "3 of 7"));
  // Without the option the ledgers follow one per page.
  options.TwoSided = false;
  EXPECT_EQ(Print(options).PageCount(), 4u);
  // Without page breaks they share a page.
  options.NoPageBreak = true;
  EXPECT_EQ(Print(options).PageCount(), 1u);
}

TEST_F(LedgerPrintTest, SubAccountTitlesUseTheirOwnAccount) {
  FScreen->SubAccountChosen("1110", "0", "001", "補助001");
  // A ledger without lines but with no balance either: printed when asked.
  TLedgerPrintOptions options;
  const fw::TRenderedDocument shown = Print(options);
  ASSERT_EQ(shown.PageCount(), 1u);
  EXPECT_TRUE(Has(PageText(shown.Page(0)), "総勘定元帳　【現金/補助001】"));
  options.Range = 4;
  options.NoLines = 1;
  EXPECT_EQ(Print(options).PageCount(), 0u);
  EXPECT_EQ(FSink.Shown.back(), TLedgerPrint::NothingText);
  options.NoLines = 0;
  FDM->Work().Execute("UPDATE hojokamoku SET \"前残高\"=700");
  const fw::TRenderedDocument all = Print(options);
  ASSERT_EQ(all.PageCount(), 1u);
  EXPECT_TRUE(Has(PageText(all.Page(0)), "総勘定元帳　【現金/補助001】"));
  EXPECT_EQ(CodeLines(all), V{"科目コード (1110-001)"});
}

// After any print the screen shows the ledger it showed before.
TEST_F(LedgerPrintTest, ComesBackToTheLedgerShown) {
  WorkSubAccount("4120", "002", "寄付甲", 0);
  FScreen->SubAccountChosen("1110", "0", "001", "補助001");
  const V shown = Ledger();
  for (int32_t range : {1, 3, 4}) {
    TLedgerPrintOptions options;
    options.Range = range;
    options.StartCode = "1110";
    options.EndCode = "5110";
    Print(options);
    EXPECT_EQ(Ledger(), shown) << range;
    EXPECT_EQ(FState.MotoHojoCode, "001");
    EXPECT_EQ(FState.MotoKind, 2);
  }
}

TEST_F(LedgerPrintTest, RefusesWhatItCannotPrint) {
  TLedgerPrintOptions options;
  options.Range = 2;
  options.StartAccount = "5110";
  options.StartCode = "000";
  options.EndAccount = "1110";
  options.EndCode = "999";
  EXPECT_EQ(Print(options).PageCount(), 0u);
  EXPECT_EQ(FSink.Shown, V{TLedgerPrint::NothingText});
  for (const char* size : {"", "9.5", "abc", "5", "21", "-9", "1e1"}) {
    TLedgerPrintOptions bad;
    bad.FontSize = size;
    FSink.Shown.clear();
    EXPECT_EQ(Print(bad).PageCount(), 0u) << size;
    EXPECT_EQ(FSink.Shown, V{TLedgerPrint::FontSizeText}) << size;
  }
}

// Accounts the range prints never show, however many lines they have:
// balance-sheet accounts of classes 901-919 and the net-assets change
// (100, 110). The ledger on screen prints whatever it is.
class LedgerPrintRulesTest : public testing::TLedgerFixture {};

TEST_F(LedgerPrintRulesTest, RangePrintsLeaveOutFiguredAccounts) {
  SetPeriod(testing::Day(4, 1), testing::Day(4, 30));
  WorkAccounts({{"1110", "現金", 0, 1, 0, 100},
                {"1150", "仮払金", 0, 1, 0, 0, 905},
                {"3120", "当期増減", 0, 1, 1, 0, 110},
                {"3130", "前期繰越", 0, 1, 1, 0, 100},
                {"5150", "雑費", 0, 2, 0, 0, 905}});
  WorkLines({{1, testing::Day(4, 2), "1150", "1110", 10, 10},
             {2, testing::Day(4, 3), "3120", "3130", 20, 20},
             {3, testing::Day(4, 4), "5150", "1110", 30, 30}});
  totals::TCalculatorRun calculators(*FDM);
  totals::TKikan1B period(*FDM, FSink, calculators);
  TLedgerState state;
  Tmotocyou screen(*FDM, FSink, state, period);
  screen.FormActivate();
  const auto codes = [&](int32_t range) {
    TLedgerPrint print(screen);
    TLedgerPrintOptions options;
    options.Range = range;
    std::unique_ptr<TLedgerPrintJob> job = print.Prepare(options);
    V keys;
    if (job)
      for (job->Rows.First(); !job->Rows.Eof(); job->Rows.Next())
        if (job->Rows.FieldValue("SNo") == fw::TReportValue(int64_t{0}))
          keys.push_back(job->Rows.FieldValue("Bumonmei").AsText());
    print.Finish();
    return keys;
  };
  EXPECT_EQ(codes(3), (V{"1110", "5150"}));
  screen.AccountChosen("1150", "0", "仮払金");
  EXPECT_EQ(codes(0), V{"1150"});
  screen.AccountChosen("3120", "1", "当期増減");
  EXPECT_EQ(codes(0), V{"3120"});
  screen.FormClose();
}

TEST(LedgerPrintOptionsTest, DialogShowsTheRangeEndsForRanges) {
  TLedgerPrintOptions options;
  const int32_t heights[] = {215, 415, 415, 300, 300};
  for (int32_t range = 0; range < 5; ++range) {
    options.Range = range;
    EXPECT_EQ(options.DialogHeight(), heights[range]);
    EXPECT_EQ(options.RangePanelVisible(), range == 1 || range == 2);
    EXPECT_EQ(options.NoLinesVisible(), range != 0);
  }
}

}  // namespace
}  // namespace app::reports
