#pragma once
// TKikan3CDialog: the department breakdown's period dialog ("部門集計"), a
// thin widget over TKikan3C. It shows the fiscal start, the six date
// fields, the two slip options and "集計金額の選択" (the elimination and
// the "FlgH=999" choice stay hidden on their remembered items), a progress
// bar for the steps and one for the journal lines. "実    行" runs the
// breakdown and closes with result 1 when it completed; a refused date or a
// failed run keeps the dialog open. Closing, whatever the result,
// remembers the options.
//
// Use: `TKikan3CDialog dialog(model); if (dialog.exec() == 1) ...`

#include "app/totals/breakdown/kikan3c.h"
#include "app/totals/period/qt/period_dialog_widget.h"

namespace app::totals {

class TKikan3CDialog : public TPeriodDialogWidget {
public:
  explicit TKikan3CDialog(TKikan3C& model, QWidget* parent = nullptr);

  TRadioGroup* AmountsGroup() const noexcept { return FRadioGroup3; }
  QProgressBar* LinesProgress() const noexcept { return FProgressBar2; }

protected:
  void OptionsToControls() override;
  void OptionsFromControls() override;
  void ProgressChanged() override;

private:
  TKikan3C& FModel;
  TRadioGroup* FRadioGroup3;
  QProgressBar* FProgressBar2;
};

}  // namespace app::totals
