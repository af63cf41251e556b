// The breakdown's three widgets driven offscreen over a breakdown of the
// hand-checked book: the period dialog's run, the screen's grids, colours,
// zero rows and print button, and the print dialog's two buttons. With
// BREAKDOWN_SHOTS naming a folder it also saves pictures there.
#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "app/controls/lib_xgrid.h"
#include "app/reports/breakdown/bumon_print.h"
#include "app/reports/breakdown/bumonbetu.h"
#include "app/reports/breakdown/qt/bumon_print_dialog.h"
#include "app/reports/breakdown/qt/bumonbetu_window.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/shell/form_settings.h"
#include "app/totals/breakdown/qt/kikan3c_dialog.h"
#include "app/totals/breakdown/testing/breakdown_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::testing::Day;

// Adds the data the three widgets need to the breakdown fixture, and helpers that run the modal
// period dialog and save pictures.
class BreakdownWidgetsTest : public totals::testing::TBreakdownFixture {
protected:
  // The fixture's own SetUp comes first because the lines after it already use FDM. The header
  // record supplies the start of the accounting year, 1 April.
  void SetUp() override {
    TBreakdownFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
    FDM->State().BumonName = "法人計";
    MakeHandBook();
  }
  // The period dialog run through its widget.
  int RunDialog(totals::TKikan3C& model, int fromMonth, int fromDay) {
    // Runs the period from the given day in 2025 to 31 March 2026 and returns the dialog's result.
    totals::TKikan3CDialog dialog(model);
    int result = 0;
    // exec() blocks until the dialog closes, so the input is queued beforehand; the zero timer
    // fires once the dialog's event loop is running.
    QTimer::singleShot(0, &dialog, [&] {
      dialog.DateField(totals::TPeriodField::FromYear)->setValue(2025);
      dialog.DateField(totals::TPeriodField::FromMonth)->setValue(fromMonth);
      dialog.DateField(totals::TPeriodField::FromDay)->setValue(fromDay);
      dialog.DateField(totals::TPeriodField::ToYear)->setValue(2026);
      dialog.DateField(totals::TPeriodField::ToMonth)->setValue(3);
      dialog.DateField(totals::TPeriodField::ToDay)->setValue(31);
      QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
      // A refused period leaves the dialog visible, and exec() would then never return. Closing it
      // here makes a refusal come back as ModalCancel.
      if (dialog.isVisible()) dialog.done(totals::TPeriodDialog::ModalCancel);
    });
    result = dialog.exec();
    return result;
  }
  // Does nothing unless the environment variable is set, so a normal run writes no pictures.
  void Shot(QWidget& widget, const char* name) {
    if (const char* folder = std::getenv("BREAKDOWN_SHOTS")) {
      widget.grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
  }
};

TEST_F(BreakdownWidgetsTest, DialogScreenAndPrintsWorkTogether) {
  totals::TKikan3C period(*FDM, FSink);
  // 31 June does not exist: the dialog stays open.
  EXPECT_EQ(RunDialog(period, 6, 31), totals::TPeriodDialog::ModalCancel);
  EXPECT_EQ(FSink.Shown.back(), totals::TPeriodDialog::BadDateText);
  EXPECT_EQ(RunDialog(period, 4, 1), totals::TPeriodDialog::ModalOk);

  // The columns are taken after the accepted run, and the model keeps its own copy of them.
  Tbumonbetu model(*FDM, FSink, period.Columns());
  std::vector<int> printed;
  TBumonbetuWindow screen(model, [&](int page) { printed.push_back(page); });
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  // The testers stay attached through the later filter change, so a model that breaks Qt's item
  // model rules at any step aborts the test.
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
  for (int page = 0; page < Tbumonbetu::PageCount; ++page) {
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        &screen.Grid(page)->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
  }
  QAbstractItemModel& bs = screen.Grid(0)->Model();
  // Five columns are code, name, two departments and the total, so index 2 is the first department
  // and index 4 the total.
  ASSERT_EQ(bs.columnCount(), 5);
  EXPECT_EQ(bs.headerData(2, Qt::Horizontal).toString().toStdString(), "事業 Ａ");
  EXPECT_EQ(bs.headerData(4, Qt::Horizontal).toString().toStdString(), "合計");
  EXPECT_EQ(bs.rowCount(), 3);
  EXPECT_EQ(bs.index(1, 2).data().toString().toStdString(), "-10,000");
  EXPECT_EQ(bs.index(1, 4).data().toString().toStdString(), "120,000");
  EXPECT_FALSE(screen.PeriodFrom()->text().isEmpty());
  // The frozen code and name columns lie exactly over the grid's own, next
  // to the row indicator.
  {
    QTableView* view = screen.Grid(0)->View();
    const QList<QTableView*> frozen = view->findChildren<QTableView*>();
    ASSERT_EQ(frozen.size(), 1);
    EXPECT_EQ(frozen[0]->x(), view->frameWidth() + view->verticalHeader()->width());
    // The position check above would prove little if the row indicator had no width, so a real
    // width is required as well.
    EXPECT_GT(view->verticalHeader()->width(), 0);
    EXPECT_EQ(frozen[0]->width(), view->columnWidth(0) + view->columnWidth(1));
  }
  Shot(screen, "breakdown_bs");

  screen.Pages()->setCurrentIndex(1);
  QAbstractItemModel& pl = screen.Grid(1)->Model();
  // The grid fetches the rows its view shows once it is laid out.
  auto rows = [&pl] {
    QTest::qWait(20);
    return pl.rowCount();
  };
  // The activity page has four rows with zero accounts shown. Clicking button 1, "しない", sets the
  // chk=1 filter through the window's handler and leaves two.
  EXPECT_EQ(rows(), 4);
  screen.ZeroRowsGroup()->Buttons()->button(1)->click();
  EXPECT_EQ(rows(), 2);
  Shot(screen, "breakdown_pl");
  QTest::mouseClick(screen.PrintButton(), Qt::LeftButton);
  // The print callback receives the index of the active tab, which was set to 1 above.
  EXPECT_EQ(printed, std::vector<int>{1});

  // The print dialog on the activity page.
  TBumonPForm printModel(*FDM, FSink, period.Columns(), 1);
  // The print object is only lent to the callback, so the test copies its column count and not a
  // reference to it.
  std::vector<int32_t> outputs;
  TBumonPFormDialog dialog(
      printModel, [&](TBreakdownPrint& print, QWidget*) { outputs.push_back(print.Columns); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The dialog takes its choice from the model, which was built for page 1.
  EXPECT_EQ(dialog.ChoiceGroup()->ItemIndex(), 1);
  EXPECT_TRUE(dialog.ZeroMajorGroup()->isVisible());
  EXPECT_FALSE(dialog.TierLimitGroup()->isVisible());
  Shot(dialog, "breakdown_print");
  QTest::mouseClick(dialog.BandButton(), Qt::LeftButton);
  QTest::mouseClick(dialog.CrossTabButton(), Qt::LeftButton);
  // One click on each button gives two prints, both with three columns.
  EXPECT_EQ(outputs, (std::vector<int32_t>{3, 3}));
  // "x" is not a number, so the band button must hand out nothing: the count stays at two and the
  // message names the row height box.
  dialog.RowHeightEdit()->setText("x");
  QTest::mouseClick(dialog.BandButton(), Qt::LeftButton);
  EXPECT_EQ(outputs.size(), 2u);
  EXPECT_NE(FSink.Shown.back().find("行間隔"), std::string::npos);
  dialog.RowHeightEdit()->setText("6");
  dialog.done(QDialog::Accepted);
  // done() copies the edit boxes into the model before FormClose, so the "6" typed just before
  // closing must be found in the stored settings.
  EXPECT_EQ(TFormSettings(FDM->Program(), TBumonPForm::RegistID).S(1, ""), "6");
  screen.done(QDialog::Accepted);
}

}  // namespace
}  // namespace app::reports
