// The general ledger screen driven through its widget over a small year
// totalled by the real period dialog: the first showing's account choice,
// the figures shown, the slip correction, the CSV button behind its label,
// the print through the preview hook and the PDF file with its progress.
// With LEDGER_SHOTS naming a folder it also saves a picture of the screen.
#include "app/reports/ledger/qt/ledger_window.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/controls/lib_xgrid.h"
#include "app/reports/ledger/index_tabs.h"
#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/qt/ledger_output.h"
#include "app/reports/ledger/testing/small_year.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/report/testing/command_output.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using V = std::vector<std::string>;

// A progress window that presses "キャンセル" at its `CancelAt`th step.
class TFakeProgress : public fw::TProgressWindow {
public:
  void Open(const std::string&, std::function<void()> onCancel) override {
    FOnCancel = std::move(onCancel);
    Opened = true;
  }
  void SetMax(int max) override { Max = max; }
  // Step is not overridden here, so steps are counted only because the base class's Step ends up
  // in this method.
  void SetPosition(int position) override { FPosition = position; }
  int Position() const override { return FPosition; }
  void SetLabel(const std::string&) override {}
  // A click on the cancel button would arrive while messages are processed, so the callback runs
  // here. With CancelAt left at 0 the run is never cancelled.
  void ProcessMessages() override {
    if (CancelAt > 0 && FPosition >= CancelAt && FOnCancel) FOnCancel();
  }
  void Close() override { Closed = true; }
  int Max = 0, CancelAt = 0;
  bool Opened = false, Closed = false;

private:
  int FPosition = 0;
  std::function<void()> FOnCancel;
};

// A shown ledger window over the fixture's small year. The account picker always answers 1110 and
// notes where it was asked to start, and the period dialog is only a counter, so neither opens a
// modal form that would block a test.
class LedgerWindowTest : public testing::TSmallYearFixture {
protected:
  void SetUp() override {
    TSmallYearFixture::SetUp();
    FDM->State().BumonName = "本部";
    FModel = std::make_unique<Tmotocyou>(*FDM, FSink, FState, *FPeriod);
    FWindow = std::make_unique<TmotocyouWindow>(*FModel, [this] { ++FPeriodRuns; });
    // Replaced before show, because the first show event already runs the picker.
    FWindow->PickAccount = [this](const std::string& start) -> std::optional<TPickedAccount> {
      FPickerStarts.push_back(start);
      return TPickedAccount{"1110", "0", "現金"};
    };
    // Checks the grid's model for consistency as it changes, rebinds included, and aborts at the
    // first error.
    FTester = std::make_unique<QAbstractItemModelTester>(
        &FWindow->Grid()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    FWindow->resize(1600, 800);
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }
  void TearDown() override {
    // Each object goes before the one it refers to: the tester before the grid's model, the window
    // before the ledger model.
    FTester.reset();
    FWindow.reset();
    FModel.reset();
    TSmallYearFixture::TearDown();
  }
  std::string Text(QLineEdit* edit) { return FromQ(edit->text()); }

  std::unique_ptr<Tmotocyou> FModel;
  std::unique_ptr<TmotocyouWindow> FWindow;
  std::unique_ptr<QAbstractItemModelTester> FTester;
  V FPickerStarts;
  int FPeriodRuns = 0;
};

TEST_F(LedgerWindowTest, OpensOnTheAccountPickerAndShowsTheLedger) {
  EXPECT_EQ(FPickerStarts, V{"00000"});
  // The grid has more rows than entries: 5 rows, while LinesEdit below counts 2.
  EXPECT_EQ(FWindow->Grid()->Model().rowCount(), 5);
  EXPECT_EQ(Text(FWindow->AccountEdit()), "現金");
  EXPECT_EQ(Text(FWindow->LinesEdit()), "2");
  EXPECT_EQ(Text(FWindow->DebitEdit()), "30,000");
  EXPECT_EQ(Text(FWindow->CreditEdit()), "12,000");
  // An opening 65,000 plus 30,000 less 12,000 gives 83,000.
  EXPECT_EQ(Text(FWindow->BalanceEdit()), "83,000");
  EXPECT_FALSE(Text(FWindow->FromEdit()).empty());
  EXPECT_FALSE(FWindow->CsvButton()->isVisible());
  if (const char* folder = std::getenv("LEDGER_SHOTS")) {
    FWindow->grab().save(QString::fromUtf8(folder) + "/ledger_screen.png");
  }
  // A second showing does not open the picker again.
  FWindow->hide();
  FWindow->show();
  EXPECT_EQ(FPickerStarts.size(), 1u);
  // The period change runs the dialog, then the picker from the account shown.
  QTest::mouseClick(FWindow->PeriodButton(), Qt::LeftButton);
  EXPECT_EQ(FPeriodRuns, 1);
  // The outer brackets keep the macro from splitting the list at its comma.
  EXPECT_EQ(FPickerStarts, (V{"00000", "1110"}));
  EXPECT_EQ(FWindow->Grid()->Model().rowCount(), 5);
}

// The program's pickers, closed as soon as they show: the row they were
// opened on is taken.
TEST_F(LedgerWindowTest, PickersOpenOnTheCodeAsked) {
  const auto closeWhenShown = [] {
    // The picker blocks in its own event loop, so the close is queued beforehand and fires once
    // that loop runs.
    QTimer::singleShot(0, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
  };
  closeWhenShown();
  const TPickedAccount account = PickAccount(*FDM, "4111", FWindow.get());
  // 4111 is not in the chart, so the picker stands on the next code, 4120.
  EXPECT_EQ(account.Code, "4120");
  EXPECT_EQ(account.Name, "寄付金");
  EXPECT_EQ(account.FlgC, "1");
  closeWhenShown();
  const TPickedSubAccount sub = PickSubAccount(*FDM, "1110", FWindow.get());
  EXPECT_EQ(sub.Code + "/" + sub.Hojo + "/" + sub.FlgC, "1110/001/0");
  EXPECT_EQ(sub.Name, "補助001");
}

TEST_F(LedgerWindowTest, CorrectsTheSlipOfTheCurrentRow) {
  korval::TKORVALTable& table = FModel->Table();
  table.First();
  table.Next();
  table.Next();  // 05-20, slip 3
  std::string asked;
  // Stands in for the slip screen by changing the entry in the journal table itself, with 15,000
  // on both sides so that the line still balances.
  FWindow->SlipScreen = [&](const std::string& slipNo) {
    asked = slipNo;
    auto journal = Open(FDM->Data(), "denpyou1");
    ASSERT_TRUE(journal->FindKey({fw::Variant(int32_t(3)), fw::Variant(int32_t(1))}));
    journal->Edit();
    journal->FieldByName("Lkingaku")->SetAsCurrency(testing::Yen(15000));
    journal->FieldByName("Rkingaku")->SetAsCurrency(testing::Yen(15000));
    journal->Post();
  };
  QTest::mouseClick(FWindow->CorrectButton(), Qt::LeftButton);
  EXPECT_EQ(asked, "3");
  EXPECT_EQ(Text(FWindow->CreditEdit()), "15,000");
  // The credit rose by 3,000, so the balance falls from 83,000 to 80,000.
  EXPECT_EQ(Text(FWindow->BalanceEdit()), "80,000");
  // The correction builds the ledger again, so this checks the position kept afterwards and not
  // only the figures.
  EXPECT_EQ(table.FieldByName("SNo")->AsInteger(), 2);
  // On the total row: only the message.
  table.Last();
  // Cleared so that an empty value below proves the hook was not called.
  asked.clear();
  QTest::mouseClick(FWindow->CorrectButton(), Qt::LeftButton);
  EXPECT_EQ(asked, "");
  // The whole list is compared, so the first correction must have shown no message.
  EXPECT_EQ(FSink.Shown, V{Tmotocyou::NoSlipText});
}

TEST_F(LedgerWindowTest, CorrectionIsOffForViewOnlyLogins) {
  // The button's state is read only in the show event, so the window is hidden before the login
  // changes and then shown again.
  FWindow->hide();
  FDM->State().ViewOnlyLogin = 1;
  FWindow->show();
  EXPECT_FALSE(FWindow->CorrectButton()->isEnabled());
}

TEST_F(LedgerWindowTest, CsvButtonAppearsOnADoubleClickOfItsLabel) {
  QTest::mouseDClick(FWindow->CsvLabel(), Qt::LeftButton);
  ASSERT_TRUE(FWindow->CsvButton()->isVisible());
  // Kept in the test's own folder; the proposed path is only looked at, not written.
  const std::string file = FRoot + "元帳.CSV";
  std::string proposed;
  FWindow->AskCsvName = [&](const std::string& name) -> std::optional<std::string> {
    proposed = name;
    return file;
  };
  QTest::mouseClick(FWindow->CsvButton(), Qt::LeftButton);
  EXPECT_EQ(std::filesystem::path(proposed).filename().string(), "元帳.CSV");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(LedgerWindowTest, PrintsThroughThePreviewAndToPdf) {
  std::string pdf = FRoot + "ledger.pdf";
  int previews = 0;
  FWindow->PrintDialog = [](TLedgerPrintOptions& options) {
    options.Range = 3;
    options.TwoSided = true;
    return true;
  };
  // The job exists only while Print runs, so the PDF is written inside the hook.
  FWindow->ShowReport = [&](TLedgerPrintJob& job) {
    ++previews;
    TFakeProgress progress;
    // Four ledger pages, 1, 3, 5 and 7, with three blank ones between make 7; a 0 would mean
    // cancelled.
    EXPECT_EQ(WriteLedgerPdf(job, pdf, progress), 7);
    EXPECT_TRUE(progress.Opened);
    EXPECT_TRUE(progress.Closed);
  };
  QTest::mouseClick(FWindow->PrintButton(), Qt::LeftButton);
  EXPECT_EQ(previews, 1);
  // The screen is back on cash.
  EXPECT_EQ(FWindow->Grid()->Model().rowCount(), 5);
  const std::string text = fw::testing::CommandOutput("pdftotext -layout '" + pdf + "' -");
  // 95,000 is 65,000 plus 30,000, the figure before 12,000 comes off to leave 83,000.
  for (const char* part : {"総勘定元帳", "現金", "65,000", "30,000", "95,000", "12,000", "83,000",
                           "1 of 7", "科目コード (1110)"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // Each ledger on an odd page: pages 2, 4 and 6 are blank.
  for (int page : {2, 4, 6}) {
    // Giving the same first and last page takes the text of that page alone; the missing title
    // shows it is blank.
    const std::string blank =
        fw::testing::CommandOutput("pdftotext -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " '" + pdf + "' -");
    EXPECT_EQ(blank.find("総勘定元帳"), std::string::npos) << page;
  }
  if (const char* folder = std::getenv("LEDGER_SHOTS")) {
    std::filesystem::copy_file(pdf, std::string(folder) + "/ledger.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST_F(LedgerWindowTest, PrintDialogTakesTheRangeEnds) {
  TLedgerPrintOptions options;
  int picks = 0;
  TLedgerPrintDialog dialog(
      options,
      [&]() -> std::optional<TPickedAccount> {
        // The first call answers for the start and the second for the end, so the buttons must be
        // clicked in that order.
        return ++picks == 1 ? TPickedAccount{"1110", "0", "現金"}
                            : TPickedAccount{"5110", "0", "事業費"};
      },
      [&]() -> std::optional<TPickedSubAccount> {
        return TPickedSubAccount{"1110", "0", "001", "補助001"};
      });
  dialog.show();
  EXPECT_FALSE(dialog.RangePanel()->isVisible());
  EXPECT_FALSE(dialog.NoLinesGroup()->isVisible());
  // The button's id is also the value that options.Range gets.
  dialog.RangeGroup()->Buttons()->button(1)->click();
  EXPECT_TRUE(dialog.RangePanel()->isVisible());
  EXPECT_TRUE(dialog.NoLinesGroup()->isVisible());
  QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
  QTest::mouseClick(dialog.EndButton(), Qt::LeftButton);
  // Labels count from 1: label 2 shows the start's name and label 4 the end's.
  EXPECT_EQ(FromQ(dialog.Label(2)->text()), "現金");
  EXPECT_EQ(FromQ(dialog.Label(4)->text()), "事業費");
  if (const char* folder = std::getenv("LEDGER_SHOTS")) {
    dialog.grab().save(QString::fromUtf8(folder) + "/ledger_print_dialog.png");
  }
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(options.Range, 1);
  EXPECT_EQ(options.StartCode + "-" + options.EndCode, "1110-5110");
  EXPECT_EQ(options.NoLines, 1);
  // The sub-account ends: account and sub-account codes.
  TLedgerPrintDialog subs(
      options, [] { return std::optional<TPickedAccount>(); },
      [] {
        return std::optional<TPickedSubAccount>(TPickedSubAccount{"1110", "0", "001", "補助"});
      });
  subs.show();
  subs.RangeGroup()->Buttons()->button(2)->click();
  QTest::mouseClick(subs.StartButton(), Qt::LeftButton);
  // QDialog::accept ends in the dialog's own done, so the options are filled without a click on
  // the OK button.
  subs.accept();
  EXPECT_EQ(options.Range, 2);
  // For sub-accounts StartCode holds the sub-account, 001, and StartAccount its account, 1110; in
  // the account range above StartCode held the account code itself.
  EXPECT_EQ(options.StartAccount + "/" + options.StartCode, "1110/001");
}

TEST_F(LedgerWindowTest, IndexTabsPrintTheAccountNamesVertically) {
  TIndex index(*FDM, FSink);
  TIndexOptions options;
  std::unique_ptr<TIndexJob> job = index.Prepare(options);
  ASSERT_NE(job, nullptr);
  // The used accounts: moved in the period or holding a balance.
  EXPECT_EQ(job->Names, (V{"現金", "未払金", "正味財産", "当期正味財産増減額", "受取会費", "寄付金",
                           "事業費"}));
  const std::string pdf = FRoot + "index.pdf";
  // The seven names fit on one page.
  EXPECT_EQ(WriteReportPdf(job->Report, pdf), 1);
  // Vertical text comes out one character a line.
  const std::string text = fw::testing::CommandOutput("pdftotext '" + pdf + "' -");
  // The text was taken without the -layout switch used for the ledger, and each character is
  // expected on its own line.
  for (const char* part : {"現\n金", "未\n払\n金", "事\n業\n費"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  if (const char* folder = std::getenv("LEDGER_SHOTS")) {
    std::filesystem::copy_file(pdf, std::string(folder) + "/index.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST_F(LedgerWindowTest, CancellingThePdfLeavesNoFile) {
  TLedgerPrint print(*FModel);
  TLedgerPrintOptions options;
  options.Range = 3;
  std::unique_ptr<TLedgerPrintJob> job = print.Prepare(options);
  ASSERT_NE(job, nullptr);
  // Enough rows for the progress to step.
  for (int i = 0; i < 2000; ++i)
    job->Rows.AddRow({"9999", int64_t(i + 1), fw::TReportValue(), "", "", "", "", "行", "", "",
                      rtl::TCurrency::FromInt(1), fw::TReportValue(), fw::TReportValue(),
                      fw::TReportValue(), fw::TReportValue(), fw::TReportValue()});
  const std::string pdf = FRoot + "cancelled.pdf";
  TFakeProgress progress;
  // The third step comes at row 3 x 256 = 768. That is inside the first walk over the 2000 added
  // rows, so the run stops while the pages are still being counted.
  progress.CancelAt = 3;
  EXPECT_EQ(WriteLedgerPdf(*job, pdf, progress), 0);
  EXPECT_TRUE(progress.Closed);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_FALSE(std::filesystem::exists(pdf + ".part"));
  // The window's Print does this itself; a test that uses TLedgerPrint directly has to.
  print.Finish();
}

}  // namespace
}  // namespace app::reports
