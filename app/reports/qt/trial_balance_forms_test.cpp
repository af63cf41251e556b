// The forms the trial balance screen opens, driven through its buttons:
// the print dialog on the active page (and its PDF), the drill-downs on the
// current row and the check list. With TRIAL_BALANCE_SHOTS naming a folder
// it also saves a picture of each form and the PDF of print A there.
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "app/reports/print_layout.h"
#include "app/reports/qt/drill_down_windows.h"
#include "app/reports/qt/report_output.h"
#include "app/reports/qt/trial_balance_print_dialog.h"
#include "app/reports/qt/trial_balance_window.h"
#include "app/reports/testing/trial_balance_fixture.h"
#include "app/reports/trial_balance.h"
#include "app/reports/trial_balance_print.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_query.h"
#include "platform/report/testing/command_output.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

// Clicks the buttons of the trial balance window and inspects the forms they open. SetUp fills the
// books and the Head record, then shows the window on a fresh model. Select() puts a page on a
// given account, and OpenForm() swaps the window's ExecModal for a callback that shows the form,
// runs the checks, takes an optional picture and rejects it. Its return value counts the forms
// opened, so 0 means the button declined.
class TrialBalanceFormsTest : public testing::TTrialBalanceFixture {
protected:
  void SetUp() override {
    TTrialBalanceFixture::SetUp();
    FDM->State().TitleBS = "貸借対照表";
    FDM->State().TitlePL = "活動計算書";
    FillBooks();
    // The print test looks for this corporation name in the text of the PDF.
    auto head = Open(FDM->Work(), "Head");
    head->Append();
    head->FieldByName("法人名")->SetAsString("特定非営利活動法人みつばち");
    head->FieldByName("自期日")->SetAsDateTime(totals::testing::Day(4, 1));
    head->FieldByName("至期日")->SetAsDateTime(totals::testing::Day(3, 31, 2026));
    head->Post();
    head->Close();
    FModel = std::make_unique<Tshisanhyou1>(*FDM, FSink);
    // The period callback is empty because no test here changes the period.
    FWindow = std::make_unique<TShisanhyou1Window>(*FModel, [] {});
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }
  void TearDown() override {
    // The window refers to the model, so it goes first.
    FWindow.reset();
    FModel.reset();
    TTrialBalanceFixture::TearDown();
  }
  // The current row of `page` moved to `code`.
  void Select(int page, const char* code) {
    // The tab has to change as well as the record, since the drill-downs work on the page that is
    // showing.
    FWindow->Pages()->setCurrentIndex(page);
    korval::TKORVALQuery& query = FModel->Page(page);
    // A linear search that leaves the query on the row found. When no row matches, FAIL() leaves
    // only this helper; the calling test records the failure and runs on.
    for (query.First(); !query.Eof(); query.Next()) {
      if (query.FieldByName("code")->AsString() == code) return;
    }
    FAIL() << code;
  }
  // Shows the form the button opens, lets `look` at it, then closes it.
  template <class Form>
  int OpenForm(QPushButton* button, const std::type_identity_t<std::function<void(Form&)>>& look) {
    int opened = 0;
    // Called while the window's opener is still running, so the form and its model on that stack
    // are alive here. No nested event loop starts, and the click below returns once the callback
    // has.
    FWindow->ExecModal = [&](QDialog& dialog) {
      ++opened;
      // A form of another type gives null and fails the test instead of being inspected wrongly.
      auto* form = dynamic_cast<Form*>(&dialog);
      ASSERT_NE(form, nullptr);
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
      look(*form);
      Shot(dialog);
      // Goes through done(), so the form also does its closing work, such as storing options.
      form->reject();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    return opened;
  }
  static void Shot(QWidget& widget) {
    const char* folder = std::getenv("TRIAL_BALANCE_SHOTS");
    // An unset variable and an empty one both mean that no pictures are wanted.
    if (folder == nullptr || *folder == '\0') return;
    widget.grab().save(QString::fromUtf8(folder) + "/" + widget.windowTitle() + ".png");
  }

  std::unique_ptr<Tshisanhyou1> FModel;
  std::unique_ptr<TShisanhyou1Window> FWindow;
};

TEST_F(TrialBalanceFormsTest, PrintDialogOpensOnTheActivePageAndPrintsToPdf) {
  FWindow->Pages()->setCurrentIndex(1);
  // Filled inside the callbacks and checked after the dialog has closed.
  std::string text;
  const int opened = OpenForm<TShisanhyou1PDialog>(FWindow->PrintButton(), [&](auto& dialog) {
    // The window was on page 1, and the dialog must take that over as its report.
    EXPECT_EQ(dialog.ReportGroup()->ItemIndex(), 1);
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents.
    EXPECT_FALSE(dialog.ZeroMajorGroup()->isHidden());
    EXPECT_FALSE(dialog.PrintButton(2)->isHidden());
    // The budget statement offers print A only.
    QTest::mouseClick(dialog.ReportGroup()->Buttons()->button(2), Qt::LeftButton);
    EXPECT_TRUE(dialog.PrintButton(1)->isHidden());
    EXPECT_TRUE(dialog.PrintButton(2)->isHidden());
    // Back to the first report, which is why the preview title expected below is 貸借対照表.
    QTest::mouseClick(dialog.ReportGroup()->Buttons()->button(0), Qt::LeftButton);
    // "印刷する" zero accounts hide the choice for the major ones.
    QTest::mouseClick(dialog.ZeroAccountsGroup()->Buttons()->button(0), Qt::LeftButton);
    EXPECT_TRUE(dialog.ZeroMajorGroup()->isHidden());

    int previews = 0;
    // Replaces the modal preview, which would wait for a user, with writing the same report to a
    // one-page PDF.
    dialog.Preview = [&](TPrintedReport& report, const QString& title) {
      ++previews;
      EXPECT_EQ(title.toStdString(), "貸借対照表");
      const std::string pdf = fw::testing::TempFileName("trial_balance_a", ".pdf");
      EXPECT_EQ(WritePrintedReportPdf(report, QString::fromStdString(pdf), title), 1);
      // Needs the pdftotext command on the machine running the test. -layout keeps the text in
      // roughly its printed position.
      text = fw::testing::CommandOutput("pdftotext -layout '" + pdf + "' -");
      if (const char* folder = std::getenv("TRIAL_BALANCE_SHOTS"); folder && *folder) {
        std::filesystem::copy_file(pdf, std::string(folder) + "/trial_balance_a.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
      }
      std::filesystem::remove(pdf);
    };
    // The edit accepts letters, so the refusal has to come from the model: no preview, and one
    // message naming 行間隔. With "5" the same button gives exactly one preview.
    dialog.RowHeightEdit()->setText("x");
    QTest::mouseClick(dialog.PrintButton(0), Qt::LeftButton);
    EXPECT_EQ(previews, 0);
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_NE(FSink.Shown[0].find("行間隔"), std::string::npos);
    dialog.RowHeightEdit()->setText("5");
    QTest::mouseClick(dialog.PrintButton(0), Qt::LeftButton);
    EXPECT_EQ(previews, 1);
  });
  EXPECT_EQ(opened, 1);
  EXPECT_NE(text.find("特定非営利活動法人みつばち"), std::string::npos) << text;
  EXPECT_NE(text.find("130,000"), std::string::npos) << text;
  EXPECT_NE(text.find("現金"), std::string::npos) << text;
  // The options were kept when it closed.
  Tshisanhyou1PForm again(*FDM, FSink);
  again.FormShow();
  EXPECT_EQ(again.ZeroAccounts, 0);
}

TEST_F(TrialBalanceFormsTest, DescriptionDrillDownOpensOnInputAccountsOnly) {
  // Account 1900 opens nothing, while 1110 on the same page opens one window.
  Select(0, "1900");
  EXPECT_EQ(OpenForm<TShisanhyou3Window>(FWindow->DescriptionButton(), [](auto&) {}), 0);
  Select(0, "1110");
  EXPECT_EQ(OpenForm<TShisanhyou3Window>(
                FWindow->DescriptionButton(),
                [](auto& form) {
                  EXPECT_EQ(form.AccountLabel()->text().toStdString(), "現金");
                  // Local to the callback, so it is gone before the form and its grid model are
                  // destroyed.
                  QAbstractItemModelTester tester(
                      &form.Grid()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
                  EXPECT_EQ(form.Sum(3)->Value(), "0");
                }),
            1);
  // The click on page 2 opens nothing for 4110 either.
  Select(2, "4110");
  EXPECT_EQ(OpenForm<TShisanhyou3Window>(FWindow->DescriptionButton(), [](auto&) {}), 0);
}

TEST_F(TrialBalanceFormsTest, SubAccountsAndCheckListOpen) {
  Select(0, "1120");  // keeps sub-accounts, none in the work table
  EXPECT_EQ(OpenForm<TShisanhyou2Window>(
                FWindow->SubAccountButton(),
                [](auto& form) {
                  QAbstractItemModelTester tester(
                      &form.Grid()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
                  // The window still opens when there is nothing to list; it just has no rows.
                  EXPECT_EQ(form.Grid()->Model().rowCount(), 0);
                }),
            1);
  EXPECT_EQ(OpenForm<TShisanhyouCHKWindow>(
                FWindow->CheckButton(),
                [](auto& form) {
                  QAbstractItemModelTester tester(
                      &form.Grid()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
                  EXPECT_EQ(form.Grid()->Model().rowCount(), 5);
                }),
            1);
}

}  // namespace
}  // namespace app::reports
