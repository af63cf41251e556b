/*
 * Routes a push button's keys, wheel and focus changes to a shared navigation helper and leaves
 * the rest to QPushButton. Focus events tell the helper when the button is entered and left; key
 * events record the key first and then ask for the move.
 */
#include "app/controls/lib_btbtn.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace app {

TLibBtBtn::TLibBtBtn(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), FNavigation(this) {
  SetOriginalStyle(true);
}

void TLibBtBtn::SetOriginalStyle(bool value) {
  FOriginalStyle = value;
  // False just stores the flag: font, colours and height stay as they are.
  if (!value) return;
  setDefault(false);
  setAutoDefault(false);
  QFont bold = parentWidget() != nullptr ? parentWidget()->font() : font();
  bold.setPixelSize(16);
  bold.setBold(true);
  setFont(bold);
  QPalette colors = palette();
  colors.setColor(QPalette::ButtonText, colors.color(QPalette::WindowText));
  setPalette(colors);
  setFixedHeight(24);
}

void TLibBtBtn::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      // The click comes before the move, so its slots run while the button still has the focus.
      click();
      // Without a target that can take the focus the button stays.
      if (FNavigation.Record(TEditKey::Enter)) FNavigation.Move(TFocusMove::Next);
      return;
    case Qt::Key_Up:
      event->accept();
      // The result of Record is not asked here: unlike Enter, Up and Down move with or without a
      // target.
      FNavigation.Record(TEditKey::Up);
      FNavigation.Move(TFocusMove::Prior);
      return;
    case Qt::Key_Down:
      event->accept();
      FNavigation.Record(TEditKey::Down);
      FNavigation.Move(TFocusMove::Next);
      return;
    default:
      QPushButton::keyPressEvent(event);
  }
}

void TLibBtBtn::focusInEvent(QFocusEvent* event) {
  FNavigation.Entered();
  QPushButton::focusInEvent(event);
}

void TLibBtBtn::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  FNavigation.Left();
}

void TLibBtBtn::wheelEvent(QWheelEvent* event) {
  if (FNavigation.Wheel(event->angleDelta().y())) {
    event->accept();
    return;
  }
  QPushButton::wheelEvent(event);
}

}  // namespace app
