#pragma once
// Keyboard navigation shared by the typed edit and the navigating button:
// Enter, Up and Down (and the mouse wheel) move the focus to the next or the
// previous control of the window, or to a designated target when one is set
// and can take the focus.

#include <QPointer>
#include <QWidget>

#include "app/controls/lib_edit_model.h"

namespace app {

class TLibNavigation {
public:
  explicit TLibNavigation(QWidget* owner) : FOwner(owner) {}

  QWidget* TabStopEnter() const { return FTabStopEnter; }
  QWidget* TabStopUp() const { return FTabStopUp; }
  QWidget* TabStopDown() const { return FTabStopDown; }
  void SetTabStopEnter(QWidget* target) { FTabStopEnter = target; }
  void SetTabStopUp(QWidget* target) { FTabStopUp = target; }
  void SetTabStopDown(QWidget* target) { FTabStopDown = target; }

  // A target counts only while it is alive, shown, enabled and focusable.
  static bool CanTakeFocus(const QWidget* target);

  // Records the target of `key` (Enter, Up or Down) when it can take the
  // focus; false when there is none.
  bool Record(TEditKey key);
  // Moves the focus: to the recorded target if any, else along the tab
  // order. The record is used once.
  void Move(TFocusMove move);
  // The mouse wheel: one notch down moves to the next control, one up to
  // the previous; false for other deltas (the widget scrolls as usual).
  bool Wheel(int delta);
  // Entering clears the record.
  void Entered() { FTabStopControl = nullptr; }
  // The focus left by other means: the recorded target takes it.
  void Left();

private:
  QWidget* FOwner;
  QPointer<QWidget> FTabStopEnter;
  QPointer<QWidget> FTabStopUp;
  QPointer<QWidget> FTabStopDown;
  QPointer<QWidget> FTabStopControl;
};

}  // namespace app
