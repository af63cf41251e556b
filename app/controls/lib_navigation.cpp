/*
 * Moves the keyboard focus in two steps: Record notes a key's target, and Move or Left later takes
 * it and clears the record. Both steps test the target, since it can be hidden, disabled or
 * destroyed in between.
 */
#include "app/controls/lib_navigation.h"

#include <QMetaObject>

#include "platform/ui/ui_services.h"

namespace app {

bool TLibNavigation::CanTakeFocus(const QWidget* target) {
  return target != nullptr && target->isVisible() && target->isEnabled() &&
         target->focusPolicy() != Qt::NoFocus;
}

bool TLibNavigation::Record(TEditKey key) {
  QWidget* target = key == TEditKey::Enter  ? FTabStopEnter.data()
                    : key == TEditKey::Up   ? FTabStopUp.data()
                    : key == TEditKey::Down ? FTabStopDown.data()
                                            : nullptr;
  // A refused key leaves an earlier record in place.
  if (!CanTakeFocus(target)) return false;
  FTabStopControl = target;
  return true;
}

void TLibNavigation::Move(TFocusMove move) {
  if (move == TFocusMove::None) return;
  QWidget* target = FTabStopControl.data();
  // Cleared before the focus moves, so a Left call made during the change finds no target to take
  // over a second time.
  FTabStopControl = nullptr;
  if (CanTakeFocus(target)) {
    target->setFocus(Qt::TabFocusReason);
  } else if (move == TFocusMove::Next) {
    fw::FocusMover().Next(FOwner);
  } else {
    fw::FocusMover().Prior(FOwner);
  }
}

bool TLibNavigation::Wheel(int delta) {
  const TFocusMove move = TLibEditModel::Wheel(delta);
  if (move == TFocusMove::None) return false;
  Move(move);
  return true;
}

void TLibNavigation::Left() {
  QPointer<QWidget> target = FTabStopControl;
  FTabStopControl = nullptr;
  if (!CanTakeFocus(target)) return;
  // Qt is still handing the focus to another widget; take it over after.
  QMetaObject::invokeMethod(
      target.data(),
      [target] {
        if (target) target->setFocus(Qt::TabFocusReason);
      },
      Qt::QueuedConnection);
}

}  // namespace app
