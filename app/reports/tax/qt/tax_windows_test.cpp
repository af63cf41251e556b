// The consumption-tax screens driven through their widgets over a small
// year: the period dialog builds the tables, the statement shows the sheet
// with its tinted ratio fields, switches the method, hides the spreadsheet
// button on the sheet and prints each page. With TAX_SHOTS naming a folder
// it also saves a picture of the dialogs and of every page, and the PDF of
// every print, there.
#include "app/reports/tax/qt/tax_windows.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/controls/lib_xgrid.h"
#include "app/reports/tax/simplified_statement.h"
#include "app/reports/tax/tax_statement.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/tax/tax_dialogs.h"
#include "app/totals/tax/testing/tax_fixture.h"
#include "platform/ui/testing/qt_test_application.h"
#include "platform/ui/ui_services.h"

namespace app::reports::tax {
namespace {

using totals::tax::testing::Day;

// Without the variable getenv gives null, which fromLocal8Bit turns into a null QString; isEmpty()
// is then true and the pictures are skipped.
QString Shots() { return QString::fromLocal8Bit(std::getenv("TAX_SHOTS")); }

void Shoot(QWidget& widget, const char* name) {
  if (Shots().isEmpty()) return;
  widget.grab().save(Shots() + "/" + QString::fromUtf8(name) + ".png");
}

// Fixture for the screens: one department, five accounts, a work head and six journal lines,
// written before each test. RunPeriod then drives the period dialog so that a test can start from
// built working tables.
class TaxWindowsTest : public totals::tax::testing::TTaxFixture {
protected:
  void SetUp() override {
    TTaxFixture::SetUp();
    AddDepartment(1, "本部", true, 1);
    AddAccounts({1}, {
                         {"1110", "現金", 0, 1, 0},
                         {"4110", "事業収益", 0, 2, 1},
                         {"4120", "受取会費", 0, 2, 1},
                         {"4130", "受取補助金", 0, 2, 1},
                         {"5110", "仕入", 0, 2, 0},
                     });
    SetTaxAttribute({"4110", "4120"}, 1);
    FDM->WkamokuCopy();
    // The single row of "Head" supplies the corporation and facility names that the print headings
    // read through HeadText. Append starts the row and Post stores it, so the fields are set in
    // between.
    auto head = Open(FDM->Work(), "Head");
    head->Append();
    head->FieldByName("法人名")->SetAsString("特定非営利活動法人みつばち");
    head->FieldByName("施設名")->SetAsString("本部");
    head->Post();
    FDM->State().SeirekiFlg = 1;
    // The sales and purchases fall on both sides of October 2019, when the rate rose from 8 % to
    // 10 %: 1,080,000 is 1,000,000 plus 8 %, 1,100,000 is 1,000,000 plus 10 %. The four lines with
    // code "1" are the ones the taxed list must hold; the fee ("0") and the subsidy ("4") stay out
    // of it.
    AddTaxLines({{1, Day(5, 1, 2019), "1110", "", "4110", "1", 1080000, 1, "売上"},
                 {2, Day(11, 1, 2019), "1110", "", "4110", "1", 1100000, 1, "売上"},
                 {3, Day(6, 1, 2019), "1110", "", "4120", "0", 500000, 1, "会費"},
                 {4, Day(7, 1, 2019), "1110", "", "4130", "4", 300000, 1, "補助金"},
                 {5, Day(8, 1, 2019), "5110", "1", "1110", "", 540000, 1, "仕入"},
                 {6, Day(12, 1, 2019), "5110", "1", "1110", "", 220000, 1, "仕入"}});
  }

  // Runs the period dialog through its widget; true when it closed with 1.
  bool RunPeriod(totals::TPeriodDialog& model, std::function<void()> activate,
                 totals::tax::TSyohizei2* simplified, const char* shot) {
    TTaxPeriodDialog dialog(model, std::move(activate), simplified);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Showing the dialog ran `activate`, so the fields already hold the proposed period. Fields 0
    // to 2 are the year, month and day of the start, 3 to 5 those of the end, here 2020/3/31.
    EXPECT_EQ(dialog.DateField(0)->value(), 2019);
    EXPECT_EQ(dialog.DateField(3)->value(), 2020);
    EXPECT_EQ(dialog.DateField(4)->value(), 3);
    EXPECT_EQ(dialog.DateField(5)->value(), 31);
    Shoot(dialog, shot);
    // The click is handled before click() returns, so the result can be read on the next line
    // while the dialog object still exists.
    dialog.ExecuteButton()->click();
    return dialog.result() == totals::TPeriodDialog::ModalOk;
  }
};

// Walks the whole standard method in the order a user would: period, sheet under both calculation
// methods, each page with its print, then the spreadsheet copy. Later checks rely on the state
// left by earlier ones.
TEST_F(TaxWindowsTest, StandardMethodSheetAndPrints) {
  totals::tax::TSyohizei period(*FDM, FSink);
  ASSERT_TRUE(RunPeriod(
      period, [&] { period.FormActivate(); }, nullptr, "period_dialog"));

  // The statement gets a pointer to the period's lists, so `period` must outlive both `model` and
  // `window`. It also needs the tables that RunPeriod has just had built.
  Tsyohizei_fm model(*FDM, FSink, &period.Lists());
  TSyohizeiFmWindow window(model);
  // The testers abort on an inconsistent model signal. They are attached before the window is
  // shown, so they also watch the lists being filled later. Page 2 is the sheet and has no grid to
  // test.
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
  for (int page : {0, 1, 3, 4}) {
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        &window.Grid(page)->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
  }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The sheet first, X below 95 % in yellow, Y above 5 % in yellow.
  EXPECT_EQ(window.Pages()->currentIndex(), Tsyohizei_fm::SheetPage);
  EXPECT_FALSE(window.ExcelButton()->isVisible());
  // The figure is what results when both sales are netted at 8 %, the rate at the period start:
  // 2,180,000 / 1.08 = 2,018,518, and 2,018,518 / (2,018,518 + 500,000 of fees) = 80.147 %,
  // rounded to 80.15.
  EXPECT_EQ(window.Field("E1")->text(), QString("80.15000"));
  EXPECT_EQ(window.Field("E1")->palette().color(QPalette::Base), QColor(Qt::yellow));
  // The subsidy of 300,000 against 2,818,518 of total income is about 10.6 %, over the 5 % limit.
  EXPECT_EQ(window.Field("E4")->palette().color(QPalette::Base), QColor(Qt::yellow));
  EXPECT_EQ(window.Field("E23")->text(), QString("121000"));
  // The journal lists wait until a list page is shown.
  EXPECT_TRUE(model.ListsOwed());
  // The grid of the detail list is empty while the lists are owed; the account page already has
  // its three income accounts.
  EXPECT_EQ(window.Grid(3)->Model().rowCount(), 0);
  EXPECT_EQ(window.Grid(0)->Model().rowCount(), 3);
  EXPECT_EQ(window.Caption("F11")->text(), QString::fromUtf8("①課税売上に係る税額"));
  EXPECT_TRUE(window.PanelA()->isVisible());
  EXPECT_FALSE(window.PanelB()->isVisible());
  Shoot(window, "sheet_method_a");

  // Method B: its panel, the same ratios.
  window.MethodGroup()->Buttons()->button(1)->click();
  EXPECT_FALSE(window.PanelA()->isVisible());
  EXPECT_TRUE(window.PanelB()->isVisible());
  EXPECT_EQ(window.Field("E12a")->text(), QString("35532"));
  EXPECT_EQ(window.Caption("E12b")->text(), QString::fromUtf8("個別対応の部分"));
  // The ratios come from the income alone, so changing the method must leave them as they were.
  EXPECT_EQ(window.Field("E1")->text(), QString("80.15000"));
  Shoot(window, "sheet_method_b");

  // Each page prints; the sheet has no spreadsheet copy.
  std::vector<QString> printed;
  const std::string folder = FRoot + "pdf/";
  std::filesystem::create_directories(folder);
  // Replaces the default preview, which would open a window in the middle of the test, by writing
  // a numbered PDF. The title is recorded to check which print arrived.
  window.OnPrint = [&](TTaxPrint& print, const QString& title) {
    printed.push_back(title);
    const QString name = QString::number(printed.size()) + ".pdf";
    EXPECT_GE(WriteTaxPrintPdf(print, QString::fromStdString(folder) + name, title), 1);
    if (!Shots().isEmpty()) WriteTaxPrintPdf(print, Shots() + "/print_" + name, title);
  };
  for (int page = 0; page < Tsyohizei_fm::PageCount; ++page) {
    window.Pages()->setCurrentIndex(page);
    // Gives the event loop time to handle what the page change posted before the state is checked.
    QTest::qWait(20);
    // Showing the first list page writes both lists.
    EXPECT_EQ(model.ListsOwed(), page < Tsyohizei_fm::DetailPage) << page;
    if (page == Tsyohizei_fm::DetailPage) {
      EXPECT_EQ(window.Grid(3)->Model().rowCount(), 6);
      EXPECT_EQ(model.Page(Tsyohizei_fm::TaxedPage)->RecordCount(), 4);
    }
    EXPECT_EQ(window.ExcelButton()->isVisible(), page != Tsyohizei_fm::SheetPage) << page;
    if (page != Tsyohizei_fm::SheetPage) {
      Shoot(window, ("page" + std::to_string(page)).c_str());
    }
    window.PrintButton()->click();
  }
  // An ASSERT rather than an EXPECT, because printed[2] and printed[4] are read below.
  ASSERT_EQ(printed.size(), 5u);

  // The spreadsheet copy of an account page opens a workbook of its rows.
  struct TRecordingOpener : fw::TOpener {
    bool Open(const std::string& pathOrUrl) override {
      Opened.push_back(pathOrUrl);
      return true;
    }
    std::vector<std::string> Opened;
  } opener;
  // Catches the request to open the workbook, so that no spreadsheet program is started by the
  // test.
  fw::TOpener* previous = fw::InstallOpener(&opener);
  window.Pages()->setCurrentIndex(0);
  // The copy file is written in the current folder: the test's own.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(FRoot);
  window.ExcelButton()->click();
  // The folder and the opener are put back before the next ASSERT, which would leave the function
  // at once and keep a pointer to the local `opener` installed.
  std::filesystem::current_path(here);
  fw::InstallOpener(previous);
  ASSERT_EQ(opener.Opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(opener.Opened[0]).extension(), ".xlsx");
  // The current folder is already restored, so the path handed to the opener has to be valid from
  // there too.
  EXPECT_TRUE(std::filesystem::exists(opener.Opened[0]));
  std::error_code ignored;
  std::filesystem::remove(opener.Opened[0], ignored);
  EXPECT_EQ(printed[2], QString::fromUtf8("消費税本則計算"));
  EXPECT_EQ(printed[4], QString::fromUtf8("仕訳明細書（２）"));
  // MakeTaxPrint moves a page's query to its end and back to the first row; the grids must show
  // the same rows afterwards.
  EXPECT_EQ(window.Grid(0)->Model().rowCount(), 3);
  EXPECT_EQ(window.Grid(3)->Model().rowCount(), 6);
  EXPECT_EQ(window.Grid(4)->Model().rowCount(), 4);
  window.reject();
}

// The print of a list page never shown writes the lists first.
TEST_F(TaxWindowsTest, PrintingAnUnshownListWritesItFirst) {
  totals::tax::TSyohizei period(*FDM, FSink);
  ASSERT_TRUE(RunPeriod(
      period, [&] { period.FormActivate(); }, nullptr, "period_dialog"));
  Tsyohizei_fm model(*FDM, FSink, &period.Lists());
  TSyohizeiFmWindow window(model);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  size_t rows = 0;
  // Only the number of rows is kept, since the print object belongs to the caller.
  window.OnPrint = [&](TTaxPrint& print, const QString&) { rows = print.Rows->RowCount(); };
  {
    // The tab changes with its signal held: the print alone must write.
    const QSignalBlocker quiet(window.Pages());
    window.Pages()->setCurrentIndex(Tsyohizei_fm::TaxedPage);
  }
  EXPECT_TRUE(model.ListsOwed());
  window.PrintButton()->click();
  EXPECT_FALSE(model.ListsOwed());
  EXPECT_EQ(rows, 4u);
  // One run writes both lists, so the detail list is full although only the taxed page was
  // selected.
  EXPECT_EQ(model.Page(Tsyohizei_fm::DetailPage)->RecordCount(), 6);
  window.reject();
}

// A refused date must keep the dialog open, with the message shown and a result other than
// ModalOk.
TEST_F(TaxWindowsTest, ImpossibleDateBuildsNothing) {
  totals::tax::TSyohizei period(*FDM, FSink);
  TTaxPeriodDialog dialog(
      period, [&] { period.FormActivate(); }, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Makes the end 2020/2/30. Each field accepts its value by itself; only the three together are
  // impossible, which is found at execution.
  dialog.DateField(4)->setValue(2);
  dialog.DateField(5)->setValue(30);
  dialog.ExecuteButton()->click();
  EXPECT_NE(dialog.result(), totals::TPeriodDialog::ModalOk);
  EXPECT_EQ(FSink.Shown.back(), totals::TPeriodDialog::BadDateText);
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
}

// The help label opens the configured document on a double click, and
// nothing while none is configured.
TEST_F(TaxWindowsTest, HelpLabelOpensTheConfiguredDocument) {
  struct TRecordingOpener : fw::TOpener {
    bool Open(const std::string& pathOrUrl) override {
      Opened.push_back(pathOrUrl);
      return true;
    }
    std::vector<std::string> Opened;
  } opener;
  fw::TOpener* previous = fw::InstallOpener(&opener);
  totals::tax::TSyohizei period(*FDM, FSink);
  // The empty `activate` leaves the period work out, as the help label does not depend on it.
  TTaxPeriodDialog dialog(
      period, [] {}, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseDClick(dialog.HelpLabel(), Qt::LeftButton);
  EXPECT_TRUE(opener.Opened.empty());
  // Set after the dialog is shown: the address is read at the time of the double click.
  dialog.HelpAddress = "https://example.org/tax.html";
  QTest::mouseDClick(dialog.HelpLabel(), Qt::LeftButton);
  EXPECT_EQ(opener.Opened, std::vector<std::string>{"https://example.org/tax.html"});
  dialog.reject();
  fw::InstallOpener(previous);
}

TEST_F(TaxWindowsTest, SimplifiedMethodDialogAndReports) {
  totals::tax::TSyohizei2 period(*FDM, FSink);
  bool completed = false;
  {
    // The same object is passed twice, as the period model and as the receiver of the report
    // choice. Without the second one there would be no report group.
    TTaxPeriodDialog dialog(
        period, [&] { period.FormActivate(); }, &period);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(dialog.ReportGroup(), nullptr);
    Shoot(dialog, "simplified_dialog");
    dialog.ReportGroup()->Buttons()->button(1)->click();
    dialog.ExecuteButton()->click();
    // Carried out of the block because the dialog is destroyed at its end, while `period` keeps
    // the choice.
    completed = dialog.result() == totals::TPeriodDialog::ModalOk;
  }
  ASSERT_TRUE(completed);
  EXPECT_EQ(period.Report, 1);
  TSimplifiedStatement statement(*FDM);
  statement.Load();
  // Both reports are laid out whatever was chosen in the dialog, as they read the same loaded
  // statement.
  for (int report : {0, 1}) {
    auto print = MakeSimplifiedPrint(statement, report);
    const std::string name = FRoot + "simplified" + std::to_string(report) + ".pdf";
    EXPECT_EQ(WriteTaxPrintPdf(*print, QString::fromStdString(name), "tax"), 1);
    if (!Shots().isEmpty()) {
      WriteTaxPrintPdf(*MakeSimplifiedPrint(statement, report),
                       Shots() + "/simplified" + QString::number(report) + ".pdf", "tax");
    }
  }
}

}  // namespace
}  // namespace app::reports::tax
