/*
 * Runs the edits inside a live dialog with simulated keys, wheel turns and pastes, and checks
 * where the focus lands, what the edits show and what reaches the sink. It covers what the model
 * alone cannot show: that its answers become real focus moves and insertions, and that handled
 * keys do not reach the dialog. The dialog must be the active window before focus can be checked,
 * so the setup waits for that and starts each test in the first edit. Formatted text is read from
 * edits without the focus, since a focused one holds the text as typed.
 */
#include "app/controls/lib_edit.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/controls/testing/lib_edit_test_support.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app {
namespace {

// A dialog with three edits, a hidden one and a default button that counts
// its clicks.
class LibEditWidget : public ::testing::Test {
protected:
  void SetUp() override {
    FDialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(FDialog.get());
    for (TLibEdit*& edit : FEdits) {
      edit = new TLibEdit(FDialog.get());
      layout->addWidget(edit);
    }
    FHidden = new TLibEdit(FDialog.get());
    layout->addWidget(FHidden);
    FButton = new QPushButton("OK", FDialog.get());
    // A Return key that an edit let through would press this button, and the click count would
    // show it.
    FButton->setDefault(true);
    layout->addWidget(FButton);
    QObject::connect(FButton, &QPushButton::clicked, [this] { ++FClicks; });
    FDialog->show();
    FHidden->hide();
    FDialog->activateWindow();
    // Activation comes from the window system and takes time. The fatal assertion skips the test
    // body if it never happens, as no edit could then hold the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
    FEdits[0]->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), FEdits[0]);
  }
  // The dialog is the parent of the edits and the button, so this one reset deletes them all while
  // the sink still exists.
  void TearDown() override { FDialog.reset(); }

  static QWidget* Focused() { return QApplication::focusWidget(); }

  // The delta goes in as the angle, in units of 120 per notch. sendEvent delivers at once, so the
  // focus can be checked straight after the call.
  static void Wheel(QWidget* target, int delta) {
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }

  testing::TRecordingSink FSink;
  std::unique_ptr<QDialog> FDialog;
  TLibEdit* FEdits[3] = {};
  TLibEdit* FHidden = nullptr;
  QPushButton* FButton = nullptr;
  int FClicks = 0;
};

TEST_F(LibEditWidget, EnterUpDownAndTheWheelMoveTheFocusNotTheDefaultButton) {
  QTest::keyClick(FEdits[0], Qt::Key_Return);
  EXPECT_EQ(Focused(), FEdits[1]);
  QTest::keyClick(FEdits[1], Qt::Key_Enter);
  EXPECT_EQ(Focused(), FEdits[2]);
  QTest::keyClick(FEdits[2], Qt::Key_Up);
  EXPECT_EQ(Focused(), FEdits[1]);
  QTest::keyClick(FEdits[1], Qt::Key_Down);
  EXPECT_EQ(Focused(), FEdits[2]);
  Wheel(FEdits[2], 120);
  EXPECT_EQ(Focused(), FEdits[1]);
  Wheel(FEdits[1], -120);
  EXPECT_EQ(Focused(), FEdits[2]);
  // The dialog must have seen none of these keys: no click, still open, and no result set.
  EXPECT_EQ(FClicks, 0);
  EXPECT_TRUE(FDialog->isVisible());
  EXPECT_EQ(FDialog->result(), 0);
}

TEST_F(LibEditWidget, DesignatedTargetsAndAHiddenOneThatCountsAsUnset) {
  FEdits[0]->SetTabStopEnter(FEdits[2]);
  QTest::keyClick(FEdits[0], Qt::Key_Return);
  EXPECT_EQ(Focused(), FEdits[2]);
  FEdits[2]->SetTabStopDown(FEdits[0]);
  QTest::keyClick(FEdits[2], Qt::Key_Down);
  EXPECT_EQ(Focused(), FEdits[0]);
  // The target is set but hidden, so Enter takes the ordinary order and reaches the second edit.
  FEdits[0]->SetTabStopEnter(FHidden);
  QTest::keyClick(FEdits[0], Qt::Key_Return);
  EXPECT_EQ(Focused(), FEdits[1]);
}

TEST_F(LibEditWidget, TypingGoesThroughTheKeyFilterAndShowsFormattedWhenLeft) {
  TLibEdit* amount = FEdits[0];
  amount->SetEditType(TEditType::Numin);
  // The a is refused with one beep, and the digits around it go in unchanged.
  QTest::keyClicks(amount, "98a76543");
  EXPECT_EQ(amount->text().toStdString(), "9876543");
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  QTest::keyClick(amount, Qt::Key_Return);
  EXPECT_EQ(amount->ShownText(), "9,876,543");
  EXPECT_EQ(amount->ExitText(), "9876543");
  // Back in it: everything selected, the first key replaces the amount.
  QTest::keyClick(FEdits[1], Qt::Key_Up);
  ASSERT_EQ(Focused(), amount);
  QTest::keyClicks(amount, "5");
  EXPECT_EQ(amount->text().toStdString(), "5");
  // Home at the start empties it; elsewhere it only moves.
  QTest::keyClick(amount, Qt::Key_Home);
  EXPECT_EQ(amount->text().toStdString(), "5");
  QTest::keyClick(amount, Qt::Key_Home);
  EXPECT_EQ(amount->text().toStdString(), "");
}

TEST_F(LibEditWidget, PastedTextThatCp932CannotHoldIsRefused) {
  TLibEdit* name = FEdits[0];
  QApplication::clipboard()->setText(QString::fromUtf8("caf\u00e9"));
  QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(name->text().toStdString(), "");
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  // Calls the paste directly, without a key press, to show that the check also holds on this path.
  // Refusal is for the whole text: not even the caf part goes in.
  name->paste();  // the context menu's way
  EXPECT_EQ(name->text().toStdString(), "");
  EXPECT_EQ(FSink.TakeBeeps(), 1);
  QApplication::clipboard()->setText(QString::fromUtf8("カフェ"));
  name->paste();
  EXPECT_EQ(name->text().toStdString(), "カフェ");
  EXPECT_EQ(FSink.TakeBeeps(), 0);
}

TEST_F(LibEditWidget, ANegativeAmountAndAReiwaDateAreShownFormatted) {
  FEdits[1]->SetEditType(TEditType::Numin);
  // The focus is in the first edit, so this one shows its value formatted right away.
  FEdits[1]->SetValue("-1234.5");
  EXPECT_EQ(FEdits[1]->ShownText(), "-1,234.5");
  FEdits[2]->SetEditType(TEditType::DayinWa);
  FEdits[2]->SetValue("R6.4.1");
  EXPECT_EQ(FEdits[2]->ShownText(), "令和 06/04/01");
  EXPECT_EQ(FEdits[2]->ExitText(), "2024/04/01");
}

TEST_F(LibEditWidget, InsertSwitchesToOverwrite) {
  TLibEdit* name = FEdits[0];
  QTest::keyClicks(name, "abc");
  // Two steps left take the caret from 3 to 1, in front of the b that X then replaces.
  QTest::keyClick(name, Qt::Key_Left);
  QTest::keyClick(name, Qt::Key_Left);
  QTest::keyClick(name, Qt::Key_Insert);
  EXPECT_TRUE(name->Model().OverWrite());
  EXPECT_EQ(name->Model().BlockCaretChar(), U'b');
  QTest::keyClicks(name, "X");
  EXPECT_EQ(name->text().toStdString(), "aXc");
}

TEST_F(LibEditWidget, AutoReleaseMovesOnWhenFull) {
  FEdits[0]->SetEditType(TEditType::NuminNo);
  FEdits[0]->Model().SetAutoRelease(true);
  QTest::keyClicks(FEdits[0], "1234567");
  EXPECT_EQ(Focused(), FEdits[0]);
  // The eighth digit fills the edit, and the focus moves on without Enter.
  QTest::keyClicks(FEdits[0], "8");
  EXPECT_EQ(Focused(), FEdits[1]);
}

TEST_F(LibEditWidget, TheFocusReturnsWhenTheRecordCannotBeUpdated) {
  fw::testing::TMemoryDataSet data;
  data.FieldDefs().Add("NAME", fw::TFieldType::ftString, 10);
  data.Open();
  data.Append();
  data.FieldByName("NAME")->SetAsString("abc");
  data.Post();
  // Set after the first Post, so abc is stored unchecked and only later writes are judged.
  data.FieldByName("NAME")->OnValidate = [](fw::TField& field) {
    if (field.AsString() == "bad") throw rtl::EDatabaseError("この名称は使えません");
  };
  fw::TDataSource source;
  source.SetDataSet(&data);
  TLibEdit* name = FEdits[0];
  name->Model().SetDataSource(&source);
  name->Model().SetDataField("NAME");
  // The edit already had the focus before it was bound. Leaving and coming back makes it enter
  // again, now with the field in place.
  name->clearFocus();
  name->setFocus();
  EXPECT_EQ(name->text().toStdString(), "abc");
  // End drops any selection made on entry, so each of the three Backspaces removes one letter.
  QTest::keyClick(name, Qt::Key_End);
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClicks(name, "bad");
  QTest::keyClick(name, Qt::Key_Return);
  // Lets queued events run, so that the focus is checked only once it has settled.
  QApplication::processEvents();
  EXPECT_EQ(Focused(), name);
  // Fatal, because the next line reads the first message.
  ASSERT_EQ(FSink.Messages.size(), 1u);
  EXPECT_EQ(FSink.Messages[0], "この名称は使えません");
  // A good value leaves.
  QTest::keyClick(name, Qt::Key_Backspace);
  // Turns bad into bag, which the validation accepts, so the same edit can now be left.
  QTest::keyClicks(name, "g");
  QTest::keyClick(name, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Focused(), FEdits[1]);
  EXPECT_EQ(data.FieldByName("NAME")->AsString(), "bag");
  // The source and the dataset are local and end with this function, while the edit lives until
  // TearDown; unbinding keeps it from outliving what it points to.
  name->Model().SetDataSource(nullptr);
}

}  // namespace
}  // namespace app
