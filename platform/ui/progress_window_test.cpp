// The Qt progress window: its parts, the Cancel button and the parent form.

#include "platform/ui/progress_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/testing/qt_test_application.h"

namespace fw {
namespace {

// Walks one window through a whole run over a real form: open, count, cancel, close, then a second
// Open without a callback.
TEST(QtProgressWindowTest, DisablesTheFormShowsTheCountAndCancels) {
  QWidget form;
  form.show();
  // Declared after the form, so it goes first: its destructor closes the dialog opened last and
  // enables a form that still exists.
  TQtProgressWindow window(&form);
  int cancels = 0;
  window.Open("データ出力中", [&] { ++cancels; });
  QDialog* dialog = window.Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QString("データ出力中"));
  EXPECT_EQ(dialog->size(), QSize(200, 110));
  EXPECT_FALSE(form.isEnabled());
  window.SetMax(3);
  window.Step();
  window.Step();
  EXPECT_EQ(window.Position(), 2);
  window.SetLabel("2 / 3");
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), QString("2 / 3"));
  EXPECT_EQ(dialog->findChild<QProgressBar*>()->geometry(), QRect(11, 10, 170, 16));
  auto* button = dialog->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QString("キャンセル"));
  // click() emits the signal at once, so the count is 1 before any event runs.
  button->click();
  window.ProcessMessages();
  EXPECT_EQ(cancels, 1);
  window.Close();
  EXPECT_EQ(window.Dialog(), nullptr);
  EXPECT_TRUE(form.isEnabled());
  window.Close();  // harmless twice

  // nullptr gives an empty std::function, which tests false in Open.
  window.Open("データ出力中", nullptr);  // no Cancel button
  EXPECT_EQ(window.Dialog()->findChild<QPushButton*>(), nullptr);
}

}  // namespace
}  // namespace fw
