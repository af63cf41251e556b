#pragma once
// TLibBtBtn: a push button with the typed edit's keyboard navigation.
// Enter clicks it (and moves on to its Enter target when one is set), Up
// and Down move to the previous and the next control (or their targets),
// and the mouse wheel moves as in the edit. It is never a dialog's default
// button, so Enter in another control never clicks it.

#include <QPushButton>

#include "app/controls/lib_navigation.h"

namespace app {

class TLibBtBtn : public QPushButton {
public:
  explicit TLibBtBtn(const QString& caption = {}, QWidget* parent = nullptr);

  bool OriginalStyle() const noexcept { return FOriginalStyle; }
  // True applies the preset: not default, bold 12-point text in the window
  // text colour, 24 pixels high, the parent's font family.
  void SetOriginalStyle(bool value);

  void SetTabStopEnter(QWidget* target) { FNavigation.SetTabStopEnter(target); }
  void SetTabStopUp(QWidget* target) { FNavigation.SetTabStopUp(target); }
  void SetTabStopDown(QWidget* target) { FNavigation.SetTabStopDown(target); }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  bool FOriginalStyle = false;
  TLibNavigation FNavigation;
};

}  // namespace app
