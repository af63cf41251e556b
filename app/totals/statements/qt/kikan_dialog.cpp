/*
 * Ties the model's from-date check to the from-day spin box losing focus. The filter copies the
 * fields into the model, asks CheckFromDate() and takes the focus back on a false answer; the
 * event then goes on to the base filter in either case.
 */
#include "app/totals/statements/qt/kikan_dialog.h"

#include <QEvent>
#include <QSpinBox>

#include "app/shell/dialogs/dialog_parts.h"

namespace app::totals {

namespace {

TPeriodDialogLook Look() {
  TPeriodDialogLook look;
  look.SeiriItems = {TKikan::SeiriItems[0], TKikan::SeiriItems[1]};
  return look;
}

}  // namespace

TKikanDialog::TKikanDialog(TKikan& model, QWidget* parent)
    : TPeriodDialogWidget(model, Look(), parent), FModel(model) {}

bool TKikanDialog::eventFilter(QObject* watched, QEvent* event) {
  QSpinBox* fromDay = DateField(TPeriodField::FromDay);
  if (event->type() == QEvent::FocusOut && watched == fromDay && !FChecking && isVisible()) {
    // Leaving the from-day: a from-date that names no day keeps the focus.
    FModel.From = FromFields();
    FChecking = true;
    // Starts true so that the focus moves back only after the check has really answered false.
    bool valid = true;
    Guarded([&] { valid = FModel.CheckFromDate(); });
    if (!valid) fromDay->setFocus();
    FChecking = false;
  }
  return TPeriodDialogWidget::eventFilter(watched, event);
}

}  // namespace app::totals
