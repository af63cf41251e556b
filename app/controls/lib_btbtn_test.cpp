/*
 * Checks the button's preset and its keyboard and wheel navigation in a real, active dialog. The
 * fixture puts the button between two edits, adds a further edit as an explicit target, and counts
 * clicks, so a test can tell a click from a focus move.
 */
#include "app/controls/lib_btbtn.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/controls/lib_edit.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app {
namespace {

class LibBtBtnWidget : public ::testing::Test {
protected:
  void SetUp() override {
    FDialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(FDialog.get());
    FBefore = new TLibEdit(FDialog.get());
    FButton = new TLibBtBtn("登録", FDialog.get());
    FAfter = new TLibEdit(FDialog.get());
    FTarget = new TLibEdit(FDialog.get());
    // The widgets were created in this same order, which is Qt's default tab order: FBefore and
    // FAfter are the button's neighbours, and FTarget is reached from it by an explicit target.
    for (QWidget* w : std::initializer_list<QWidget*>{FBefore, FButton, FAfter, FTarget}) {
      layout->addWidget(w);
    }
    QObject::connect(FButton, &QPushButton::clicked, [this] { ++FClicks; });
    FDialog->show();
    FDialog->activateWindow();
    // QApplication::focusWidget() tells the focus of the active window, so the tests cannot start
    // before the dialog is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
    FButton->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), FButton);
  }

  std::unique_ptr<QDialog> FDialog;
  TLibEdit* FBefore = nullptr;
  TLibBtBtn* FButton = nullptr;
  TLibEdit* FAfter = nullptr;
  TLibEdit* FTarget = nullptr;
  int FClicks = 0;
};

TEST_F(LibBtBtnWidget, ThePresetIsNoDefaultButtonInBold) {
  EXPECT_FALSE(FButton->isDefault());
  EXPECT_FALSE(FButton->autoDefault());
  EXPECT_TRUE(FButton->font().bold());
  EXPECT_EQ(FButton->height(), 24);
}

TEST_F(LibBtBtnWidget, EnterWithoutATargetClicksAndStays) {
  QTest::keyClick(FButton, Qt::Key_Return);
  EXPECT_EQ(FClicks, 1);
  EXPECT_EQ(QApplication::focusWidget(), FButton);
}

TEST_F(LibBtBtnWidget, EnterWithATargetClicksAndMovesThere) {
  FButton->SetTabStopEnter(FTarget);
  // The keypad's Enter is used here and Return in the other presses, so both key codes are
  // covered.
  QTest::keyClick(FButton, Qt::Key_Enter);
  EXPECT_EQ(FClicks, 1);
  EXPECT_EQ(QApplication::focusWidget(), FTarget);
  // A hidden target counts as none.
  FButton->setFocus();
  FTarget->hide();
  QTest::keyClick(FButton, Qt::Key_Return);
  EXPECT_EQ(FClicks, 2);
  EXPECT_EQ(QApplication::focusWidget(), FButton);
}

TEST_F(LibBtBtnWidget, UpDownAndTheWheelMoveLikeTheEdit) {
  QTest::keyClick(FButton, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), FAfter);
  FButton->setFocus();
  QTest::keyClick(FButton, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), FBefore);
  FButton->setFocus();
  // The explicit target must win over the neighbour FAfter, where Down went before.
  FButton->SetTabStopDown(FTarget);
  QTest::keyClick(FButton, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), FTarget);
  FButton->setFocus();
  // A positive angle of 120 is one notch away from the user and must act like Up.
  QWheelEvent wheel(QPointF(5, 5), FButton->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(FButton, &wheel);
  EXPECT_EQ(QApplication::focusWidget(), FBefore);
  EXPECT_EQ(FClicks, 0);
}

}  // namespace
}  // namespace app
