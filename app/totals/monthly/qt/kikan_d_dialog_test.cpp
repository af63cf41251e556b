// The monthly period dialog driven through its widget over the real
// calculators: what it proposes, a refused period of thirteen months, a
// completed run. With MONTHLY_SHOTS naming a folder it saves a picture of
// the dialog there.
#include "app/totals/monthly/qt/kikan_d_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>

#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/monthly/testing/monthly_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::totals {
namespace {

using testing::Day;

class KikanDDialogTest : public testing::TMonthlyFixture {
protected:
  void SetUp() override {
    // The base fixture comes first, since the lines below already use FDM.
    TMonthlyFixture::SetUp();
    auto head = Open(FDM->Work(), "Head");
    head->Append();
    head->FieldByName("自期日")->SetAsDateTime(Day(7, 1));
    head->FieldByName("至期日")->SetAsDateTime(Day(9, 30));
    head->Post();
    // Each object keeps or uses the one made before it: the model takes the calculator run, the
    // widget takes the model.
    FRun = std::make_unique<TCalculatorRun>(*FDM);
    FModel = std::make_unique<TkikanD>(*FDM, FSink, *FRun);
    FDialog = std::make_unique<TkikanDDialog>(*FModel);
    FDialog->show();
    FDialog->activateWindow();
    // QApplication::focusWidget reports a widget only while a window of the application is active,
    // so the focus check below would fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
  }
  void TearDown() override {
    // Taken down in reverse order, the widget before the model it refers to, and all of them
    // before the base fixture.
    FDialog.reset();
    FModel.reset();
    FRun.reset();
    TMonthlyFixture::TearDown();
  }
  QSpinBox* Field(TPeriodField field) const { return FDialog->DateField(field); }

  std::unique_ptr<TCalculatorRun> FRun;
  std::unique_ptr<TkikanD> FModel;
  std::unique_ptr<TkikanDDialog> FDialog;
};

TEST_F(KikanDDialogTest, ProposesTheFiscalStartAndRefusesThirteenMonths) {
  EXPECT_EQ(FDialog->FiscalStartLabel()->text().toStdString(), "会計期首　2025/04/01");
  // The start month is the fiscal 4, not the 7 stored in SetUp; the end month 9 is the stored one.
  EXPECT_EQ(Field(TPeriodField::FromMonth)->value(), 4);
  EXPECT_EQ(Field(TPeriodField::FromDay)->value(), 1);
  EXPECT_EQ(Field(TPeriodField::ToMonth)->value(), 9);
  EXPECT_EQ(FDialog->SeiriGroup()->ItemIndex(), 0);

  // With the month set next, the period runs from April 2025 to April 2026: 12 * 1 + 0 + 1 = 13
  // months, one too many.
  Field(TPeriodField::ToYear)->setValue(2026);
  Field(TPeriodField::ToMonth)->setValue(4);
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_TRUE(FDialog->isVisible());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], TkikanD::PeriodTooLongText);
  EXPECT_EQ(QApplication::focusWidget(), Field(TPeriodField::ToYear));
  // The button must work again after a refusal, because the same dialog is corrected and run once
  // more below.
  EXPECT_TRUE(FDialog->ExecuteButton()->isEnabled());

  // March 2026 brings the period to twelve months, which gives the 18 + 12 + 1 = 31 fields checked
  // at the end.
  Field(TPeriodField::ToMonth)->setValue(3);
  Field(TPeriodField::ToDay)->setValue(31);
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_FALSE(FDialog->isVisible());
  EXPECT_EQ(FDialog->result(), TPeriodDialog::ModalOk);
  EXPECT_EQ(FieldNames("Mtukibetu").size(), 31u);
}

TEST_F(KikanDDialogTest, Picture) {
  const char* folder = std::getenv("MONTHLY_SHOTS");
  // An empty value counts as not set, so ordinary runs skip the picture and write no file.
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "MONTHLY_SHOTS is not set";
  EXPECT_TRUE(FDialog->grab().save(QString::fromUtf8(folder) + "/kikan_d.png"));
}

}  // namespace
}  // namespace app::totals
