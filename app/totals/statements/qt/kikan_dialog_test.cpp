// The statements period dialog driven through its widget: the two-item slip
// option, the from-date checked when its day field is left, and a run that
// closes the dialog with result 1.
#include "app/totals/statements/qt/kikan_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/shell/dialogs/dialog_parts.h"
#include "app/shell/form_settings.h"
#include "app/totals/period/testing/period_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::totals {
namespace {

// Succeeds at once and counts its calls, so a test can tell that the run got as far as the
// statement step.
class TNoStatements : public TStatementRun {
public:
  TRunError CalcC2() override {
    ++Runs;
    return {};
  }
  int Runs = 0;
};

// Drives the real model and widget over the fake calculators, in a window that is really shown.
class KikanDialogTest : public testing::TPeriodFixture {
protected:
  void SetUp() override {
    TPeriodFixture::SetUp();
    SetStoredPeriod(rtl::EncodeDate(2025, 4, 1), rtl::EncodeDate(2026, 3, 31));
    // The third item's value, 2, is stored before the dialog exists, because showing the dialog
    // loads the options.
    TFormSettings settings(FDM->Program(), TKikan::RegistID);
    settings.SetP(1, 2);
    settings.Save();
    ChooseDepartment(1, true);
    FModel = std::make_unique<TKikan>(*FDM, FSink, FRun, FStatements);
    FDialog = std::make_unique<TKikanDialog>(*FModel);
    FDialog->show();
    FDialog->activateWindow();
    // Focus events reach the spin boxes only in an active window, so without this wait the focus
    // tests would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
  }
  void TearDown() override {
    // The widget keeps a reference to the model, and the model keeps references to fixture
    // members, so they are destroyed in that order.
    FDialog.reset();
    FModel.reset();
    TPeriodFixture::TearDown();
  }
  QSpinBox* Field(TPeriodField field) const { return FDialog->DateField(field); }

  TNoStatements FStatements;
  std::unique_ptr<TKikan> FModel;
  std::unique_ptr<TKikanDialog> FDialog;
};

TEST_F(KikanDialogTest, ShowsTwoSlipItemsWithTheRememberedThirdAsTheLast) {
  EXPECT_EQ(FDialog->SeiriGroup()->Buttons()->buttons().size(), 2);
  EXPECT_EQ(FDialog->SeiriGroup()->ItemIndex(), 1);
}

TEST_F(KikanDialogTest, AnInvalidFromDateKeepsTheFocusOnTheFromDay) {
  // The from-day must own the focus first, since the check hangs on its losing it. Setting the
  // month to 2 and the day to 30 makes 2025-02-30, and moving to the to-year then triggers the
  // message.
  Field(TPeriodField::FromDay)->setFocus();
  Field(TPeriodField::FromMonth)->setValue(2);
  Field(TPeriodField::FromDay)->setValue(30);
  Field(TPeriodField::ToYear)->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"日付に誤りがあります。"}));
  EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField::FromDay));

  FSink.Shown.clear();
  // 28 February 2025 exists, so the same move now succeeds without a message, which also shows
  // that the earlier refusal did not leave the check switched off.
  Field(TPeriodField::FromDay)->setValue(28);
  Field(TPeriodField::ToYear)->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField::ToYear));
}

TEST_F(KikanDialogTest, ARunClosesWithResultOneAfterTheStatementTable) {
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FDialog->result(), TPeriodDialog::ModalOk);
  EXPECT_EQ(FStatements.Runs, 1);
  EXPECT_TRUE(FDialog->ExecuteButton()->isEnabled());
}

}  // namespace
}  // namespace app::totals
