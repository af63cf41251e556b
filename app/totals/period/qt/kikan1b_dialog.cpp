/*
 * Supplies the three slip captions for the shared period widget and hands it the TKikan1B model.
 */
#include "app/totals/period/qt/kikan1b_dialog.h"

namespace app::totals {

namespace {

TPeriodDialogLook Look() {
  TPeriodDialogLook look;
  look.SeiriItems = {"含める", "整理伝票を除く", "整理伝票のみ"};
  return look;
}

}  // namespace

TKikan1BDialog::TKikan1BDialog(TKikan1B& model, QWidget* parent)
    : TPeriodDialogWidget(model, Look(), parent) {}

}  // namespace app::totals
