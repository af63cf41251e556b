/*
 * Puts the amounts choice and a second progress bar into the shared period dialog widget. The base
 * class calls the overrides to copy the choice between the model and the radio group and to redraw
 * the bar; the figures stay in the model.
 */
#include "app/totals/breakdown/qt/kikan3c_dialog.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/dialogs/dialog_parts.h"

namespace app::totals {

namespace {

TPeriodDialogLook Look() {
  TPeriodDialogLook look;
  look.Title = TKikan3C::Caption;
  look.Size = {620, 380};
  look.SeiriItems = {"含める", "整理伝票を除く"};
  look.SeiriAlign = Qt::AlignTop;
  look.EnterMovesDates = false;
  look.RejectAsCancel = false;
  return look;
}

}  // namespace

TKikan3CDialog::TKikan3CDialog(TKikan3C& model, QWidget* parent)
    : TPeriodDialogWidget(model, Look(), parent), FModel(model) {
  FRadioGroup3 = new TRadioGroup(QString::fromUtf8("集計金額の選択"),
                                 {TKikan3C::AmountItems[0], TKikan3C::AmountItems[1]}, this);
  OptionsRow()->addWidget(FRadioGroup3, 0, Qt::AlignTop);
  FProgressBar2 = NewProgressBar();
  ProgressColumn()->addWidget(FProgressBar2);
}

void TKikan3CDialog::OptionsToControls() { FRadioGroup3->SetItemIndex(FModel.Amounts); }

void TKikan3CDialog::OptionsFromControls() { FModel.Amounts = FRadioGroup3->ItemIndex(); }

void TKikan3CDialog::ProgressChanged() {
  // The maximum is kept at 1 or more because Qt shows a busy animation for the range 0 to 0, and
  // the line counter is reset to 0 of 0 after the last line.
  FProgressBar2->setRange(0, std::max(FModel.LinesMax(), 1));
  FProgressBar2->setValue(FModel.LinesPosition());
  FProgressBar2->repaint();
}

}  // namespace app::totals
