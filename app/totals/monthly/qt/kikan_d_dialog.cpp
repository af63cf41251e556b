/*
 * Gives the shared period dialog the monthly report's captions and puts the focus after a failed
 * run: on the end year when the period was too long, otherwise where the base widget puts it.
 */
#include "app/totals/monthly/qt/kikan_d_dialog.h"

#include <QSpinBox>

namespace app::totals {

namespace {

TPeriodDialogLook Look() {
  TPeriodDialogLook look;
  look.PeriodCaption = "集計期間（１２ヶ月以内）";
  look.SeiriItems = {"含める", "整理伝票は除く"};
  look.MikessaiAlign = {};
  return look;
}

}  // namespace

TkikanDDialog::TkikanDDialog(TkikanD& model, QWidget* parent)
    : TPeriodDialogWidget(model, Look(), parent), FModel(model) {}

void TkikanDDialog::ExecuteFailed() {
  if (FModel.PeriodTooLong()) {
    DateField(TPeriodField::ToYear)->setFocus();
  } else {
    TPeriodDialogWidget::ExecuteFailed();
  }
}

}  // namespace app::totals
