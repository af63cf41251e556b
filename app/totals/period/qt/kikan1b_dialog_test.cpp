// The period dialog driven through its widget on books made by the shell's
// schema: what it shows, Enter between the date fields, a refused date,
// a completed and a failed run, and cancel. With PERIOD_DIALOG_SHOTS naming
// a folder it also saves a picture of the dialog there.
#include "app/totals/period/qt/kikan1b_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>

#include "app/shell/dialogs/dialog_parts.h"
#include "app/shell/form_settings.h"
#include "app/totals/period/testing/period_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::totals {
namespace {

// Each test starts with a visible, active dialog on an input department, with May 2025 stored and
// the second item of both option groups remembered.
class Kikan1BDialogTest : public testing::TPeriodFixture {
protected:
  void SetUp() override {
    TPeriodFixture::SetUp();
    SetStoredPeriod(rtl::EncodeDate(2025, 5, 1), rtl::EncodeDate(2025, 5, 31));
    // The options and the period must be stored before the dialog is shown, because showing it
    // loads them.
    TFormSettings settings(FDM->Program(), TKikan1B::RegistID);
    settings.SetP(1, 1);
    settings.SetP(2, 1);
    settings.Save();
    ChooseDepartment(1, true);
    FModel = std::make_unique<TKikan1B>(*FDM, FSink, FRun);
    FDialog = std::make_unique<TKikan1BDialog>(*FModel);
    FDialog->show();
    FDialog->activateWindow();
    // Keyboard focus exists only in an active window, and the tests below rely on
    // QApplication::focusWidget().
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
  }
  void TearDown() override {
    // The widget refers to the model and the model to the fixture's data module, so they are
    // destroyed in that order before the base class cleans up.
    FDialog.reset();
    FModel.reset();
    TPeriodFixture::TearDown();
  }

  QSpinBox* Field(TPeriodField field) const { return FDialog->DateField(field); }
  void SetTo(int year, int month, int day) {
    Field(TPeriodField::ToYear)->setValue(year);
    Field(TPeriodField::ToMonth)->setValue(month);
    Field(TPeriodField::ToDay)->setValue(day);
  }
  // Walks the enum in focus order, 0 to 5; index 3 is the to-year, where the separator between the
  // two dates belongs.
  std::string Fields() const {
    std::string text;
    for (int i = 0; i < 6; ++i) {
      text += (i == 0 ? "" : i == 3 ? ".." : "-") + std::to_string(Field(TPeriodField(i))->value());
    }
    return text;
  }

  std::unique_ptr<TKikan1B> FModel;
  std::unique_ptr<TKikan1BDialog> FDialog;
};

TEST_F(Kikan1BDialogTest, ShowsTheFiscalStartThePeriodAndTheRememberedOptions) {
  EXPECT_EQ(FDialog->windowTitle().toStdString(), "集計期間");
  EXPECT_EQ(FDialog->size(), QSize(590, 335));
  EXPECT_EQ(FDialog->FiscalStartLabel()->text().toStdString(), "会計期首　2025/04/01");
  EXPECT_EQ(Fields(), "2025-5-1..2025-5-31");
  EXPECT_EQ(FDialog->SeiriGroup()->ItemIndex(), 1);
  EXPECT_EQ(FDialog->MikessaiGroup()->ItemIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField::FromYear));
}

// Five presses lead from the from-year to the to-day. The sixth has no field left to go to and
// must neither move the focus nor start a run.
TEST_F(Kikan1BDialogTest, EnterMovesThroughTheDateFieldsAndPressesNoButton) {
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField(i + 1))) << i;
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField::ToDay));
  EXPECT_TRUE(FDialog->isVisible());
  EXPECT_TRUE(FRun.Calls.empty());
}

TEST_F(Kikan1BDialogTest, ThirtyFirstOfFebruaryIsRefusedAndTheDialogStaysOpen) {
  const std::string before = StoredPeriod();
  // Each number is acceptable to its own field; only the combination names no date, so the refusal
  // has to come from Execute().
  SetTo(2026, 2, 31);
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"日付に誤りがあります。"}));
  EXPECT_TRUE(FDialog->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField::ToDay));
  EXPECT_TRUE(FDialog->ExecuteButton()->isEnabled());
  EXPECT_EQ(StoredPeriod(), before);
  EXPECT_TRUE(FRun.Calls.empty());
}

// The same widget goes through a failed and then a successful run, showing that a failure leaves
// it usable and that only success closes it.
TEST_F(Kikan1BDialogTest, ExecuteEnabledAgainAfterAFailureThenClosesWithOne) {
  FRun.FailAt = "Calc2";
  SetTo(2025, 6, 30);
  // Changes the remembered item 1 to 2, which the checks on SeiriMode and the saved row look for.
  FDialog->SeiriGroup()->Buttons()->button(2)->click();
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"補助科目が正しくありません。"}));
  EXPECT_TRUE(FDialog->isVisible());
  EXPECT_TRUE(FDialog->ExecuteButton()->isEnabled());
  // The failed run had moved the bar before Calc2 stopped it; Execute() sets it back to 0.
  EXPECT_EQ(FDialog->Progress()->value(), 0);

  FRun.FailAt.clear();
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_FALSE(FDialog->isVisible());
  EXPECT_EQ(FDialog->result(), 1);
  EXPECT_EQ(StoredPeriod(), "2025/05/01..2025/06/30");
  EXPECT_EQ(FDM->State().SeiriMode, 2);
  // Read through a new settings object, so the value comes from what closing the dialog saved.
  EXPECT_EQ(TFormSettings(FDM->Program(), TKikan1B::RegistID).P(1, -1), 2);
}

// Cancelling discards the edited dates but keeps the edited options, since only Execute() stores a
// period while closing saves the options.
TEST_F(Kikan1BDialogTest, CancelClosesWithTwoKeepsThePeriodAndRemembersTheOptions) {
  const std::string before = StoredPeriod();
  SetTo(2025, 12, 31);
  FDialog->MikessaiGroup()->Buttons()->button(0)->click();
  QTest::mouseClick(FDialog->CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(FDialog->isVisible());
  EXPECT_EQ(FDialog->result(), 2);
  EXPECT_EQ(StoredPeriod(), before);
  // SetUp() stored 1 here, so a 0 shows that cancelling wrote the row.
  EXPECT_EQ(TFormSettings(FDM->Program(), TKikan1B::RegistID).P(2, -1), 0);
  EXPECT_TRUE(FRun.Calls.empty());
}

// A picture to look at: the dialog as shown, in IPA Gothic.
TEST_F(Kikan1BDialogTest, Picture) {
  const char* folder = std::getenv("PERIOD_DIALOG_SHOTS");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "PERIOD_DIALOG_SHOTS is not set";
  const int id = QFontDatabase::addApplicationFont(
      QString::fromUtf8("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
  // addApplicationFont returns -1 when the file cannot be loaded; the picture is then taken in the
  // default font.
  if (id >= 0) {
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(13);
    QApplication::setFont(font);
  }
  // A second widget over the same model, created after the font is set so that it is built with
  // it.
  TKikan1BDialog dialog(*FModel);
  dialog.show();
  // Runs the event loop briefly so that the window is laid out and painted before it is grabbed.
  QTest::qWait(50);
  EXPECT_TRUE(dialog.grab().save(QString::fromUtf8(folder) + "/kikan1b.png"));
}

}  // namespace
}  // namespace app::totals
