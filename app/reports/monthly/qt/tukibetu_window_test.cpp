// The monthly report screen and its print dialog driven through their
// widgets over a small year run through the period dialog: the month
// columns, the view and row choices, the carry box, the print with a
// refused number and the PDF's text. With MONTHLY_SHOTS naming a folder it
// also saves pictures of the screen, the print dialog and the first page
// of the print there.
#include "app/reports/monthly/qt/tukibetu_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/controls/lib_xgrid.h"
#include "app/reports/monthly/monthly_report.h"
#include "app/reports/monthly/qt/tukibetu_print_dialog.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/reports/monthly/tukibetu_print.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/monthly/testing/monthly_fixture.h"
#include "platform/report/testing/command_output.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::testing::Day;

// Runs a window over a real model on the fixture's data, with a print callback that records page
// and view in Printed instead of opening a dialog.
class TukibetuWindowTest : public totals::testing::TMonthlyFixture {
protected:
  void SetUp() override {
    TMonthlyFixture::SetUp();
    TAppState& state = FDM->State();
    state.TitleBS = "貸借対照表";
    state.TitlePL = "活動計算書";
    state.Houjinmei = "特定非営利活動法人みつばち";
    // On the activity statement the two 41xxx lines bring in 300 + 1,234,567 and the two 51100
    // lines take away 100 + 2,500, which leaves the 1,232,267 the PDF test looks for.
    AddLines({{1, Day(4, 10), "11100", "41100", 300},
              {2, Day(5, 20), "51100", "11100", 100},
              {3, Day(6, 5), "11100", "41200", 1234567},
              {4, Day(3, 2, 2026), "51100", "11100", 2500}});
    // April to the following March gives the twelve month columns the tests count on. The window
    // computes from this period, so it has to be set before the window is shown.
    ASSERT_TRUE(RunPeriod(Day(4, 1), Day(3, 31, 2026)));
    FModel = std::make_unique<Ttukibetu>(*FDM, FSink);
    FWindow = std::make_unique<TtukibetuWindow>(*FModel, [this](int page, int view) {
      Printed.push_back({page, view});
    });
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }
  void TearDown() override {
    // The window goes first because it refers to the model, and the model before the fixture's
    // data module, which it refers to in turn.
    FWindow.reset();
    FModel.reset();
    TMonthlyFixture::TearDown();
  }
  // A real click makes the button group emit idClicked, so the dialogs' own handlers run; the
  // button id is the item index.
  static void Click(TRadioGroup* group, int index) { group->Buttons()->button(index)->click(); }
  QString Header(int page, int column) const {
    return FWindow->Grid(page)->View()->model()->headerData(column, Qt::Horizontal).toString();
  }
  // A variable that is set but empty counts as not set, so no pictures are saved.
  static const char* Shots() {
    const char* folder = std::getenv("MONTHLY_SHOTS");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
  }

  std::unique_ptr<Ttukibetu> FModel;
  std::unique_ptr<TtukibetuWindow> FWindow;
  std::vector<std::pair<int, int>> Printed;
};

TEST_F(TukibetuWindowTest, MonthColumnsViewsAndTheCarryBox) {
  EXPECT_EQ(FWindow->Pages()->tabText(0).toStdString(), "貸借対照表");
  EXPECT_EQ(FWindow->Pages()->tabText(1).toStdString(), "活動計算書");
  auto* model = FWindow->Grid(0)->View()->model();
  // Code and name, twelve months and "計" make 15 columns. Month k, counted from April as 0, is
  // column 2 + k, so January (k = 9) is column 11 and the total is column 14.
  ASSERT_EQ(model->columnCount(), 2 + 12 + 1);
  EXPECT_EQ(Header(0, 1).toStdString(), "科目名");
  EXPECT_EQ(Header(0, 2).toStdString(), "4月");
  EXPECT_EQ(Header(0, 11).toStdString(), "1月");
  EXPECT_EQ(Header(0, 14).toStdString(), "計");
  EXPECT_FALSE(FWindow->CarryBox()->isVisible());
  if (const char* folder = Shots()) {
    FWindow->resize(1600, 700);
    QTest::qWait(50);
    EXPECT_TRUE(FWindow->grab().save(QString::fromUtf8(folder) + "/tukibetu.png"));
  }

  // Changing the tab in code emits currentChanged as a click would, so the model learns of page 1
  // and the carry box appears.
  FWindow->Pages()->setCurrentIndex(1);
  EXPECT_TRUE(FWindow->CarryBox()->isVisible());
  // The cumulative view takes the carry box away even on the activity page, and the recomputed
  // table still has its 15 columns.
  Click(FWindow->ViewGroup(), 1);
  EXPECT_EQ(FModel->View(), 1);
  EXPECT_FALSE(FWindow->CarryBox()->isVisible());
  EXPECT_EQ(FWindow->Grid(1)->View()->model()->columnCount(), 15);
  Click(FWindow->ViewGroup(), 0);
  ASSERT_TRUE(FWindow->CarryBox()->isVisible());
  QTest::mouseClick(FWindow->CarryBox(), Qt::LeftButton);
  EXPECT_TRUE(FModel->CarryChecked());

  QTest::mouseClick(FWindow->PrintButton(), Qt::LeftButton);
  ASSERT_EQ(Printed.size(), 1u);
  // Page 1 is the activity statement and view 0 the monthly changes, the state the clicks above
  // left behind.
  EXPECT_EQ(Printed[0], (std::pair{1, 0}));

  EXPECT_TRUE(FSink.Shown.empty());
}

// A margin in letters prints nothing and says which field; a good one
// prints the screen's figures, read back from the PDF.
TEST_F(TukibetuWindowTest, PrintDialogChecksAndWritesThePdf) {
  TtukibetuPForm form(*FDM, FSink);
  TtukibetuPFormDialog dialog(form, 1, 0);
  std::string pdf = fw::testing::TempFileName("monthly", "pdf");
  int shown = 0;
  dialog.Show = [&](TMonthlyReport& report, const QString& title) {
    // The title is checked on the first print alone, because the picture branch below prints the
    // balance sheet through the same callback.
    if (++shown == 1) {
      EXPECT_EQ(title.toStdString(), "活動計算書の月別増減");
    }
    EXPECT_EQ(WriteMonthlyReportPdf(report, QString::fromStdString(pdf), title), 1);
  };
  FWindow->hide();
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.ReportGroup()->ItemIndex(), 1);
  EXPECT_TRUE(dialog.BigZeroGroup()->isVisible());
  Click(dialog.ZeroRowsGroup(), 0);
  // The second zero-row choice has an effect just when rows without amounts are hidden, so showing
  // them all hides its group.
  EXPECT_FALSE(dialog.BigZeroGroup()->isVisible());
  Click(dialog.OrientationGroup(), 1);

  dialog.MarginEdit()->setText(QString::fromUtf8("ab"));
  QTest::mouseClick(dialog.PrintButton(), Qt::LeftButton);
  // Letters make CheckNumbers refuse the margin, so there is no report and Show is not called. The
  // one message begins with the field's name, which rfind at position 0 tests.
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0].rfind("左余白", 0), 0u);

  dialog.MarginEdit()->setText("15");
  QTest::mouseClick(dialog.PrintButton(), Qt::LeftButton);
  ASSERT_EQ(shown, 1);
  // The figures are read back as text, so thousands separators and the net total are checked as
  // printed.
  const std::string text = fw::testing::CommandOutput("pdftotext -layout " + pdf + " -");
  for (const char* expected : {"活動計算書の月別増減", "特定非営利活動法人みつばち", "受取会費",
                               "1,234,567", "2,500", "1,232,267", "計", "3月"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  if (const char* folder = Shots()) {
    EXPECT_TRUE(dialog.grab().save(QString::fromUtf8(folder) + "/tukibetu_print.png"));
    // Copied before the next print, which writes to the same temporary file.
    std::filesystem::copy_file(pdf, std::string(folder) + "/tukibetu.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    // The balance sheet too, for a look at its two sides.
    Click(dialog.ReportGroup(), 0);
    QTest::mouseClick(dialog.PrintButton(), Qt::LeftButton);
    std::filesystem::copy_file(pdf, std::string(folder) + "/tukibetu_bs.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Closing the dialog stores the options, so it has to come before the second form reads them.
  dialog.close();
  std::filesystem::remove(pdf);
  // The options chosen are remembered.
  TtukibetuPForm again(*FDM, FSink);
  // Landscape and "show zero rows" were clicked above; a new form on the same data module gets
  // them from the stored settings alone.
  again.FormShow(0, 0);
  EXPECT_EQ(again.Options.Orientation, 1);
  EXPECT_EQ(again.Options.ZeroRows, 0);
}

}  // namespace
}  // namespace app::reports
