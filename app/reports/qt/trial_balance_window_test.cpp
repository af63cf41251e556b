// The trial balance screen driven through its widget over a hand-filled
// work account table: what it shows, the zero-row choice, a change of
// period and closing. With TRIAL_BALANCE_SHOTS naming a folder it also
// saves a picture of each tab there.
#include "app/reports/qt/trial_balance_window.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>

#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "app/reports/testing/trial_balance_fixture.h"
#include "app/reports/trial_balance.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_query.h"
#include "platform/rtl/date_text.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

class TrialBalanceWindowTest : public testing::TTrialBalanceFixture {
protected:
  void SetUp() override {
    TTrialBalanceFixture::SetUp();
    FDM->State().BumonName = "本部";
    FillBooks();
    // The work Head row supplies the period the window displays; the tests expect its 自期日 back in
    // PeriodFrom.
    auto head = Open(FDM->Work(), "Head");
    head->Append();
    head->FieldByName("自期日")->SetAsDateTime(totals::testing::Day(4, 1));
    head->FieldByName("至期日")->SetAsDateTime(totals::testing::Day(3, 31, 2026));
    head->Post();
    head->Close();
    FModel = std::make_unique<Tshisanhyou1>(*FDM, FSink);
    // Stands in for the period dialog: it counts its runs and lets a test change the tables at the
    // moment the user would. The check is needed because calling an empty std::function throws.
    FWindow = std::make_unique<TShisanhyou1Window>(*FModel, [this] {
      ++FPeriodRuns;
      if (OnPeriod) OnPeriod();
    });
    // Attached before the window is shown, so the model changes caused by activation are checked
    // too. Fatal mode aborts the run at the first inconsistent signal or index.
    for (int page = 0; page < Tshisanhyou1::PageCount; ++page) {
      FTesters.push_back(std::make_unique<QAbstractItemModelTester>(
          &FWindow->Grid(page)->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }
  void TearDown() override {
    // Order matters: the testers watch models reached through the window's grids, the window holds
    // a reference to FModel, and FModel was built on FDM and FSink, which the base fixture handles
    // last.
    FTesters.clear();
    FWindow.reset();
    FModel.reset();
    TTrialBalanceFixture::TearDown();
  }
  // Counts by walking the query, so rows hidden by the zero-row choice are not counted. It leaves
  // the cursor at the end.
  int Rows(int page) {
    korval::TKORVALQuery& query = FModel->Page(page);
    int rows = 0;
    for (query.First(); !query.Eof(); query.Next()) ++rows;
    return rows;
  }

  std::unique_ptr<Tshisanhyou1> FModel;
  std::unique_ptr<TShisanhyou1Window> FWindow;
  std::vector<std::unique_ptr<QAbstractItemModelTester>> FTesters;
  int FPeriodRuns = 0;
  // Runs inside the click on the period button; left empty, the dialog changes nothing.
  std::function<void()> OnPeriod;
};

TEST_F(TrialBalanceWindowTest, ShowsThePagesThePeriodAndTheTwoFigures) {
  EXPECT_EQ(FWindow->windowTitle().toStdString(),
            "データパス名【" + FDM->State().DataPathName + "】本部");
  QTabWidget* pages = FWindow->Pages();
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->tabText(0).toStdString(), "貸借対照表");
  EXPECT_EQ(pages->tabText(1).toStdString(), "活動計算書（前年差異）");
  EXPECT_EQ(pages->tabText(2).toStdString(), "活動計算書（予算差異）");
  EXPECT_EQ(FWindow->Grid(0)->Model().columnCount(), 6);
  EXPECT_EQ(FWindow->Grid(1)->Model().columnCount(), 9);
  EXPECT_EQ(FWindow->Grid(2)->Model().columnCount(), 9);
  EXPECT_EQ(FWindow->Grid(0)->Model().headerData(5, Qt::Horizontal).toString().toStdString(),
            "当 残 高");
  EXPECT_EQ(FWindow->NetAssetsLabel()->text().toStdString(), "正味財産の部合計（B/S）");
  EXPECT_EQ(FWindow->CarriedForwardLabel()->text().toStdString(), "次期繰越正味財産額（P/L）");
  // Both figures are 120000, so they agree and the sink must have stayed empty.
  EXPECT_EQ(FWindow->NetAssetsEdit()->Value(), "120000");
  EXPECT_EQ(FWindow->CarriedForwardEdit()->Value(), "120000");
  EXPECT_TRUE(FSink.Shown.empty());
  // Six rows with zero rows included; the zero-row test gets five from the same books.
  EXPECT_EQ(Rows(0), 6);
  EXPECT_EQ(FWindow->PeriodFrom()->text().toStdString(),
            rtl::DateToStr(totals::testing::Day(4, 1)));

  const char* folder = std::getenv("TRIAL_BALANCE_SHOTS");
  // Without a folder the test ends here, its checks already done; the rest only saves pictures.
  if (folder == nullptr || *folder == '\0') return;
  for (int page = 0; page < 3; ++page) {
    pages->setCurrentIndex(page);
    // Lets the event loop lay out and paint the newly chosen tab before it is grabbed.
    QTest::qWait(50);
    EXPECT_TRUE(FWindow->grab().save(QString::fromUtf8(folder) + "/trial_balance_" +
                                     QString::number(page) + ".png"));
  }
}

TEST_F(TrialBalanceWindowTest, ZeroRowChoiceFiltersEveryPageAtOnce) {
  // Button id 1 hides zero rows and id 0 shows them again, matching the value of ZeroRows().
  QAbstractButton* hide = FWindow->ZeroRowsGroup()->Buttons()->button(1);
  ASSERT_NE(hide, nullptr);
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_EQ(FModel->ZeroRows(), 1);
  EXPECT_EQ(Rows(0), 5);
  // Page 1 is filtered although its tab was never selected.
  EXPECT_EQ(Rows(1), 4);
  QTest::mouseClick(FWindow->ZeroRowsGroup()->Buttons()->button(0), Qt::LeftButton);
  EXPECT_EQ(Rows(0), 6);
  // Refiltering must leave the displayed period as it was.
  EXPECT_EQ(FWindow->PeriodFrom()->text().toStdString(),
            rtl::DateToStr(totals::testing::Day(4, 1)));
}

TEST_F(TrialBalanceWindowTest, ChangingThePeriodShowsWhatTheTablesThenHold) {
  // The books are refilled during the click, so 90000 can appear only if the window reads the
  // tables again after the dialog returns.
  OnPeriod = [this] { FillBooks(90000); };
  QTest::mouseClick(FWindow->PeriodButton(), Qt::LeftButton);
  EXPECT_EQ(FPeriodRuns, 1);
  EXPECT_EQ(FWindow->CarriedForwardEdit()->Value(), "90000");
  // Exactly one message: opening with equal figures added none, and the refresh reports the
  // mismatch once.
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], Tshisanhyou1::MismatchText);
  EXPECT_TRUE(FModel->Page(0).Active());
}

TEST_F(TrialBalanceWindowTest, ClosingClosesThePages) {
  // reject() reaches the window's done() override. FModel outlives the closed window, so its pages
  // can still be examined.
  FWindow->reject();
  for (int page = 0; page < 3; ++page) EXPECT_FALSE(FModel->Page(page).Active());
}

}  // namespace
}  // namespace app::reports
