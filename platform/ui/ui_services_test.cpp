/*
 * Checks service replacement with a counting fake, and the Qt services against real widgets. The
 * message box test answers its own modal box from a timer, the focus test needs an active window,
 * and the opener is given texts it refuses, so no application starts. The replacement test puts
 * the default back, since the installed slots are shared by the whole process.
 */
#include "platform/ui/ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/testing/qt_test_application.h"
#include "platform/ui/ui_services_qt.h"

namespace fw {
namespace {

class TCountingSink final : public TMessageSink {
public:
  TMsgButton Show(const std::string&, const std::string&, TMsgKind,
                  const std::vector<TMsgButton>&) override {
    return TMsgButton::Yes;
  }
  void Beep() override { ++Beeps; }
  int Beeps = 0;
};

TEST(UiServices, InstallReplacesAndNullRestoresTheQtService) {
  TCountingSink fake;
  TMessageSink* previous = InstallMessageSink(&fake);
  EXPECT_NE(previous, nullptr);
  MessageSink().Beep();
  EXPECT_EQ(fake.Beeps, 1);
  // Has to happen before the fake leaves its scope, as the slot keeps a plain pointer to it.
  EXPECT_EQ(InstallMessageSink(nullptr), &fake);
  EXPECT_NE(dynamic_cast<TQtMessageSink*>(&MessageSink()), nullptr);
  EXPECT_NE(dynamic_cast<TQtOpener*>(&Opener()), nullptr);
  EXPECT_NE(dynamic_cast<TQtFocusMover*>(&FocusMover()), nullptr);
}

TEST(UiServices, MessageBoxShowsJapaneseButtonsAndReportsTheOneClicked) {
  QStringList captions;
  // Show blocks in an event loop of its own, so the click is queued beforehand; the timer fires
  // inside that loop, when the box is the active modal widget.
  QTimer::singleShot(0, [&captions] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QAbstractButton* no = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      captions << button->text();
      if (button->text() == QString::fromUtf8("いいえ")) no = button;
    }
    ASSERT_NE(no, nullptr);
    no->click();
  });
  TQtMessageSink sink;
  EXPECT_EQ(sink.Show("削除しますか？", "確認", TMsgKind::Confirmation,
                      {TMsgButton::Yes, TMsgButton::No, TMsgButton::Cancel}),
            TMsgButton::No);
  // The box orders its buttons by role and platform, so both lists are sorted before they are
  // compared.
  captions.sort();
  QStringList expected{QString::fromUtf8("はい"), QString::fromUtf8("いいえ"),
                       QString::fromUtf8("キャンセル")};
  expected.sort();
  EXPECT_EQ(captions, expected);
}

TEST(UiServices, FocusMovesAlongTheTabOrderPassingHiddenAndDisabledControls) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  QLineEdit* edits[5];
  for (QLineEdit*& edit : edits) {
    edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
  }
  dialog.show();
  dialog.activateWindow();
  // focusWidget() reports a widget of the active window, so the moves below need the activation
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  edits[1]->hide();
  edits[2]->setEnabled(false);
  TQtFocusMover mover;
  // Forward from 0, 1 is hidden and 2 disabled, so 3 is reached; backward from 3 the same two are
  // passed.
  EXPECT_EQ(NextFocusTarget(edits[0], true), edits[3]);
  EXPECT_EQ(NextFocusTarget(edits[3], false), edits[0]);
  mover.Next(edits[0]);
  EXPECT_EQ(QApplication::focusWidget(), edits[3]);
  mover.Prior(edits[3]);
  EXPECT_EQ(QApplication::focusWidget(), edits[0]);
  // The chain is a ring: past the last control comes the first.
  EXPECT_EQ(NextFocusTarget(edits[4], true), edits[0]);
}

TEST(UiServices, OpenerRefusesEmptyTextAndTextWithoutScheme) {
  TQtOpener opener;
  EXPECT_FALSE(opener.Open(""));
  EXPECT_FALSE(opener.Open("no such relative file"));
}

}  // namespace
}  // namespace fw
