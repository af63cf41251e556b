// The breakdown screen's and print dialog's models over a breakdown run of
// the hand-checked book, and the two prints laid out with the PDF fonts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <algorithm>
#include <memory>

#include "app/reports/breakdown/bumon_print.h"
#include "app/reports/breakdown/bumonbetu.h"
#include "app/totals/breakdown/kikan3c.h"
#include "app/totals/breakdown/testing/breakdown_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::reports {
namespace {

using totals::testing::Day;

// Tests build a small book with the inherited helpers, run the breakdown to fill the working
// tables, and hand the resulting column list to the screen or print model. The column list and the
// tables belong together, so both must come from the same run.
class BreakdownScreenTest : public totals::testing::TBreakdownFixture {
protected:
  // Qt keeps referring to argc and argv for as long as the application object lives, so they are
  // static and not locals of this call. FApp is set only when the suite creates the application
  // itself; otherwise it stays null and the delete at the end does nothing.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "app_reports_breakdown_tests";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) FApp = new QGuiApplication(argc, argv);
  }
  // The application goes with the suite, so the font libraries release what
  // they hold before the process ends.
  static void TearDownTestSuite() {
    delete FApp;
    FApp = nullptr;
  }

  // The book needs a Head row with the start of the year, here 1 April. The corporation's name set
  // here is the one looked for on the printed pages.
  void SetUp() override {
    TBreakdownFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
    FDM->State().Houjinmei = "特定非営利活動法人みつばち会";
  }

  // The breakdown of the current summary over the whole year.
  totals::TBreakdownColumns RunBreakdown() {
    // Drives the period dialog's model without a window. The dates are set after Activate, so
    // Execute sees these and not whatever the activation left there.
    totals::TKikan3C dialog(*FDM, FSink);
    dialog.Activate();
    dialog.From = {2025, 4, 1};
    dialog.To = {2026, 3, 31};
    // An EXPECT is needed because the method returns a value; a fatal ASSERT works only in
    // functions returning void.
    EXPECT_TRUE(dialog.Execute());
    return dialog.Columns();
  }

  // The texts of every page, in order.
  std::vector<std::vector<std::string>> Render(TBreakdownPrint& print, const char* pdf) {
    const fw::TReportFonts fonts;
    // Measuring and writing share one set of fonts, so the PDF is drawn with the widths its layout
    // was computed from.
    const fw::TQtTextMeasurer measurer(fonts);
    fw::TRenderedDocument document;
    fw::PrepareReport(print.Report, measurer, document);
    // With KEEP_PDF_DIR set, the PDFs go to that folder, where they can be looked at afterwards;
    // otherwise they go under the fixture's own folder.
    const char* keep = getenv("KEEP_PDF_DIR");
    const std::string path = (keep != nullptr ? std::string(keep) + "/" : FRoot) + pdf;
    fw::TReportPdfWriter::Write(document, QString::fromStdString(path), fonts);
    std::vector<std::vector<std::string>> pages;
    for (const fw::TRenderedPage& page : document.Pages()) {
      std::vector<std::string> texts;
      for (const fw::TTextRun& run : page.Texts) {
        // Amounts are padded by their format; the figure itself counts.
        std::string text = run.Text;
        // A run of blanks alone becomes empty: the search then returns npos, and erase removes
        // everything.
        text.erase(0, text.find_first_not_of(' '));
        texts.push_back(text);
      }
      pages.push_back(std::move(texts));
    }
    return pages;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // Summary 30 over input departments 1 … n with one salary line each.
  totals::TBreakdownColumns ManyDepartments(int32_t n) {
    // Department d gets a single line of 1000 * d, so department 3 has 3000 and each column
    // differs. The summary has code 90, so n has to stay below 90.
    for (int32_t d = 1; d <= n; ++d) {
      AddDepartment(d, ("部門" + std::to_string(d)).c_str(), true, 2, 1);
    }
    AddDepartment(90, "全体", false, 1);
    std::vector<totals::testing::TAccountDef> chart = HandChart();
    std::vector<int32_t> all = {0};
    for (int32_t d = 1; d <= n; ++d) all.push_back(d);
    AddAccounts(all, chart);
    std::vector<totals::testing::TLineDef> lines;
    for (int32_t d = 1; d <= n; ++d) lines.push_back({d, Day(5, 1), "5110", "1110", 1000 * d, d});
    AddLines(lines);
    SelectSummary(90);
    return RunBreakdown();
  }

  static QGuiApplication* FApp;
};

QGuiApplication* BreakdownScreenTest::FApp = nullptr;

TEST_F(BreakdownScreenTest, ScreenShowsTheDepartmentsAndTheTotal) {
  MakeHandBook();
  const totals::TBreakdownColumns columns = RunBreakdown();
  Tbumonbetu screen(*FDM, FSink, columns);
  screen.FormShow();
  std::vector<std::string> titles;
  for (const TBreakdownColumn& c : screen.Columns()) titles.push_back(c.Title);
  // The account code and name come first, then one column per department, then the total; the
  // indexes 2 and 4 below rely on this order.
  EXPECT_EQ(titles, (std::vector<std::string>{"code", "科目名", "事業 Ａ", "事業Ｂ", "合計"}));
  EXPECT_EQ(screen.Columns()[2].TitleColour, Tbumonbetu::TierColours[1]);
  EXPECT_EQ(screen.Columns()[4].CellColour, Tbumonbetu::TotalColour);
  EXPECT_EQ(screen.Columns()[4].TitleColour, std::nullopt);

  korval::TKORVALQuery& bs = screen.Page(0);
  std::vector<std::string> codes;
  for (bs.First(); !bs.Eof(); bs.Next()) codes.push_back(bs.FieldByName("code")->AsString());
  EXPECT_EQ(codes, (std::vector<std::string>{"1100", "1110", "1900"}));
  ASSERT_TRUE(bs.Locate("code", fw::Variant(std::string("1110")), {}));
  // Column 部門0 is the total of the others: -10,000 + 130,000 = 120,000.
  EXPECT_EQ(bs.FieldByName("部門1")->DisplayText(), "-10,000");
  EXPECT_EQ(bs.FieldByName("部門2")->DisplayText(), "130,000");
  EXPECT_EQ(bs.FieldByName("部門0")->DisplayText(), "120,000");
  EXPECT_FALSE(bs.FieldByName("naitori")->Visible());

  korval::TKORVALQuery& pl = screen.Page(1);
  auto count = [](korval::TKORVALQuery& page) {
    int n = 0;
    for (page.First(); !page.Eof(); page.Next()) ++n;
    return n;
  };
  EXPECT_EQ(count(pl), 4);
  screen.SetZeroRows(1);  // the transfer accounts carry nothing
  // One call acts on both pages: the second drops from 4 rows to 2, while the first keeps all 3.
  EXPECT_EQ(count(pl), 2);
  EXPECT_EQ(count(bs), 3);  // the heading row stays
  screen.FormClose();
}

TEST_F(BreakdownScreenTest, ABreakdownWithoutDepartmentsShowsOnlyTheTotal) {
  AddDepartment(4, "計", false, 1, {}, 1);
  AddAccounts({0}, HandChart());
  totals::TUtiwake calc(*FDM, FSink);
  // False is the result that lets the test go on. No calculation step follows, since only the
  // columns matter here and not the figures.
  ASSERT_FALSE(calc.utiwakeCreateTable(0, false));
  calc.utiwakeZero();
  Tbumonbetu screen(*FDM, FSink, calc.Columns());
  screen.FormShow();
  std::vector<std::string> fields;
  for (const TBreakdownColumn& c : screen.Columns()) fields.push_back(c.Field);
  // With only the summary in the book there is no department column, and the total stands directly
  // after the name.
  EXPECT_EQ(fields, (std::vector<std::string>{"code", "科目名", "部門0"}));
  screen.FormClose();
}

TEST_F(BreakdownScreenTest, BothPrintsShowTheScreensFigures) {
  MakeHandBook();
  const totals::TBreakdownColumns columns = RunBreakdown();
  // Choice 0 prints the balance sheet breakdown and 1 the activity statement; both reports are
  // made for each.
  for (int32_t choice : {0, 1}) {
    SCOPED_TRACE(choice);
    TBumonPForm dialog(*FDM, FSink, columns, choice);
    dialog.FormShow();
    // 0 keeps accounts without figures in the print, and 1 leaves them out.
    dialog.ZeroAccounts = 0;
    auto band = dialog.Button1Click();
    ASSERT_NE(band, nullptr);
    // Two departments and the total.
    EXPECT_EQ(band->Columns, 3);
    EXPECT_EQ(band->ColumnWidthMm, 38);  // trunc((210 - 15 - 80) / 3)
    auto cross = dialog.Button2Click();
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(cross->ColumnWidthMm, 40);  // trunc((210 - 15 - 75) / 3)
    const std::string suffix = std::to_string(choice) + ".pdf";
    // The band report and the cross-tab pass the same checks, so the two layouts cannot drift
    // apart in their figures.
    for (const auto& pages :
         {Render(*band, ("band" + suffix).c_str()), Render(*cross, ("cross" + suffix).c_str())}) {
      ASSERT_EQ(pages.size(), 1u);
      const std::vector<std::string>& texts = pages[0];
      EXPECT_TRUE(Has(texts, choice == 0 ? "貸借対照表内訳表" : "活動計算書内訳表"));
      EXPECT_TRUE(Has(texts, "特定非営利活動法人みつばち会"));
      EXPECT_TRUE(Has(texts, "事業 Ａ"));
      if (choice == 0) {
        for (const char* figure : {"-10,000", "130,000", "120,000"}) {
          EXPECT_TRUE(Has(texts, figure)) << figure;
        }
      } else {
        // Each of these amounts has to appear in two places, so they are counted; looking for one
        // occurrence would miss a lost cell.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "60,000"), 2);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "100,000"), 2);
      }
    }
  }
}

TEST_F(BreakdownScreenTest, TwentyColumnsFitTheBandReportTwentyOneDoNot) {
  const totals::TBreakdownColumns columns = ManyDepartments(20);
  TBumonPForm dialog(*FDM, FSink, columns, 1);
  dialog.FormShow();
  // This orientation and paper give the 420 mm page width used in the column calculation below.
  dialog.Orientation = 1;
  dialog.Paper = 1;
  dialog.ZeroAccounts = 0;
  // 20 departments and the total: one too many for the band report.
  EXPECT_EQ(dialog.Button1Click(), nullptr);
  // The message ends with the number of columns asked for, here 20 + 1.
  EXPECT_EQ(FSink.Shown.back(), std::string(TBumonPForm::TooManyText) + "21");
  // Without one department the 20 columns fit.
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"F3\" = 1 WHERE \"code\" = 20");
  auto band = dialog.Button1Click();
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->Columns, 20);
  EXPECT_EQ(band->ColumnWidthMm, 16);  // trunc((420 - 15 - 80) / 20)
  Render(*band, "band20.pdf");

  // The cross-tab of every department splits its columns across pages,
  // each with the account names again.
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"F3\" = NULL WHERE \"code\" = 20");
  dialog.Orientation = 0;
  dialog.Paper = 0;
  auto cross = dialog.Button2Click();
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(cross->Columns, 21);
  // An even share of the narrow page would be trunc((210 - 15 - 75) / 21) = 5 mm. The columns are
  // 20 mm instead, and 21 of them need 420 mm, so they must run over several pages.
  EXPECT_EQ(cross->ColumnWidthMm, 20);
  const auto pages = Render(*cross, "cross20.pdf");
  ASSERT_GE(pages.size(), 3u);
  // The account name is looked for on all pages, because a page with later columns would be
  // unreadable without it.
  for (const auto& texts : pages) EXPECT_TRUE(Has(texts, "給料"));
  EXPECT_TRUE(Has(pages.front(), "部門1"));
  EXPECT_TRUE(Has(pages.back(), "合計"));
}

TEST_F(BreakdownScreenTest, TypedNumbersAreCheckedBeforeAnythingIsPrinted) {
  MakeHandBook();
  const totals::TBreakdownColumns columns = RunBreakdown();
  TBumonPForm dialog(*FDM, FSink, columns, 1);
  dialog.FormShow();
  struct TCase {
    // A pointer to member lets one table of cases fill a different text field each time.
    std::string TBumonPForm::*Field;
    const char* Text;
    const char* Name;
  };
  // The refused texts cover a fraction, trailing characters, zero, letters, a negative number and
  // an empty field; Name is the label the message must contain.
  const TCase cases[] = {{&TBumonPForm::RowHeight, "5.5", "行間隔"},
                         {&TBumonPForm::FontSize, "9;end", "フォントサイズ"},
                         {&TBumonPForm::FontSize, "0", "フォントサイズ"},
                         {&TBumonPForm::LeftMargin, "abc", "左余白"},
                         {&TBumonPForm::StartPage, "-1", "開始ページ番号"},
                         {&TBumonPForm::StartPage, "", "開始ページ番号"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new form for each case, so exactly one field is wrong and the others hold what FormShow
    // gave them.
    TBumonPForm probe(*FDM, FSink, columns, 1);
    probe.FormShow();
    probe.*c.Field = c.Text;
    FSink.Shown.clear();
    EXPECT_EQ(probe.Button1Click(), nullptr);
    EXPECT_EQ(probe.Button2Click(), nullptr);
    // Each of the two buttons shows one message, so both check the input themselves.
    ASSERT_EQ(FSink.Shown.size(), 2u);
    EXPECT_NE(FSink.Shown[0].find(c.Name), std::string::npos) << FSink.Shown[0];
  }
  // The start page offsets the printed page numbers.
  dialog.StartPage = "7";
  auto band = dialog.Button1Click();
  ASSERT_NE(band, nullptr);
  EXPECT_TRUE(Has(Render(*band, "start.pdf")[0], "- 7 -"));
}

TEST_F(BreakdownScreenTest, TierChoiceAndHiddenDepartmentsPickTheColumns) {
  // Tier 2 departments 1, 2 under class-1 summary 4; 3 is of tier 3.
  AddDepartment(1, "Ａ", true, 2, {}, 1);
  AddDepartment(2, "Ｂ", true, 2, {}, 1);
  AddDepartment(3, "Ｃ", true, 3, {}, 1);
  AddDepartment(4, "計", false, 1, {}, 1);
  AddAccounts({0}, HandChart());
  totals::TUtiwake calc(*FDM, FSink);
  ASSERT_FALSE(calc.utiwakeCreateTable(0, false));
  TBumonPForm dialog(*FDM, FSink, calc.Columns(), 1);
  dialog.FormShow();
  dialog.TierLimit = 0;
  // "選択した階層のみ" with a first column of tier 2: tier 3 and deeper go.
  EXPECT_EQ(dialog.PrintedColumns(), (std::vector<int32_t>{0, 1, 3}));
  // The limit of 0 has been replaced by the tier of the first column.
  EXPECT_EQ(dialog.TierLimit, 2);
  dialog.TierMode = 1;
  dialog.TierLimit = 0;
  // In mode 1 a limit of 0 leaves out no tier.
  EXPECT_EQ(dialog.PrintedColumns(), (std::vector<int32_t>{0, 1, 2, 3}));
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"F3\" = 1 WHERE \"code\" = 2");
  // Hiding department 2 removes position 1 and does not renumber the rest.
  EXPECT_EQ(dialog.PrintedColumns(), (std::vector<int32_t>{0, 2, 3}));
  // Nothing left to print: a message and no report from either button.
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"F3\" = 1");
  // A row with code 0 is added and marked as well, and then no column is left, not even the total.
  AddDepartment(0, "法人", false, 0);
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"F3\" = 1 WHERE \"code\" = 0");
  EXPECT_EQ(dialog.Button1Click(), nullptr);
  EXPECT_EQ(FSink.Shown.back(), TBumonPForm::NoColumnText);
  EXPECT_EQ(dialog.Button2Click(), nullptr);
  EXPECT_EQ(FSink.Shown.back(), TBumonPForm::NoColumnText);
}

TEST_F(BreakdownScreenTest, PeriodTextsAndTheYearAhead) {
  // 29 February has no counterpart in 2025 and falls back to the 28th; 31 March simply keeps its
  // day.
  EXPECT_EQ(YearLater(Day(2, 29, 2024)), Day(2, 28, 2025));
  EXPECT_EQ(YearLater(Day(3, 31, 2025)), Day(3, 31, 2026));
  auto head = Open(FDM->Work(), "Head");
  head->Append();
  head->FieldByName("自期日")->SetAsDateTime(Day(3, 1, 2024));
  head->FieldByName("至期日")->SetAsDateTime(Day(2, 29, 2024));
  head->Post();
  totals::TBreakdownColumns none;
  TBumonPForm dialog(*FDM, FSink, none, 0);
  // Choice 0 gives only the closing date and leaves the second text empty.
  EXPECT_EQ(dialog.PeriodTexts().first, FDM->dspDate(Day(2, 29, 2024), 0));
  EXPECT_EQ(dialog.PeriodTexts().second, "");
  dialog.Choice = 3;
  // With choice 3 the second text is the closing date a year later, 29 February 2024 becoming 28
  // February 2025.
  EXPECT_EQ(dialog.PeriodTexts().second, FDM->dspDate(Day(2, 28, 2025), 2));
}

TEST_F(BreakdownScreenTest, CrossTabSortsCodesAsTextDigitsFirst) {
  AddDepartment(1, "Ａ", true, 2, {}, 1);
  AddDepartment(4, "計", false, 1, {}, 1);
  // The codes are chosen so that text and number order differ: as text 5110 comes before 520, and
  // A100 follows the digits.
  AddAccounts({0},
              {{"5110", "給料", 0, 2, 0}, {"A100", "雑費", 0, 2, 0}, {"520", "旅費", 0, 2, 0}});
  totals::TUtiwake calc(*FDM, FSink);
  ASSERT_FALSE(calc.utiwakeCreateTable(0, false));
  calc.utiwakeCalc2();
  calc.utiwakeCalc3();
  calc.utiwakeZero();
  TBumonPForm dialog(*FDM, FSink, calc.Columns(), 1);
  dialog.FormShow();
  // No lines were entered, so accounts without figures must be kept or there would be nothing to
  // sort.
  dialog.ZeroAccounts = 0;
  auto cross = dialog.Button2Click();
  ASSERT_NE(cross, nullptr);
  const auto pages = Render(*cross, "codes.pdf");
  std::vector<std::string> names;
  // Only the account names are collected, in the order they were laid out, so the list shows the
  // row order.
  for (const std::string& t : pages[0]) {
    if (t == "給料" || t == "雑費" || t == "旅費") names.push_back(t);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"給料", "旅費", "雑費"}));
  // Nothing to print: a message, no report.
  dialog.ZeroAccounts = 1;
  // None of the three accounts has a figure, so leaving such accounts out empties the report.
  EXPECT_EQ(dialog.Button2Click(), nullptr);
  EXPECT_EQ(FSink.Shown.back(), TBumonPForm::NoRowText);
}

}  // namespace
}  // namespace app::reports
