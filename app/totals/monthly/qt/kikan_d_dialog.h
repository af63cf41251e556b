#pragma once
// TkikanDDialog: the monthly report's period dialog ("集計期間"), a thin
// widget over TkikanD. Shown, it proposes the fiscal start and the stored
// period end; "実    行" runs the calculators and the monthly tables and
// closes with result 1 when they completed; a refused date or a period of
// more than twelve months keeps it open with the focus on the field to
// correct; the cancel button closes with result 2.
//
// Use: `TkikanDDialog dialog(model); if (dialog.exec() == 1) ...`

#include "app/totals/monthly/kikan_d.h"
#include "app/totals/period/qt/period_dialog_widget.h"

namespace app::totals {

class TkikanDDialog : public TPeriodDialogWidget {
public:
  explicit TkikanDDialog(TkikanD& model, QWidget* parent = nullptr);

protected:
  void ActivateModel() override { FModel.Activate(); }
  bool ExecuteModel() override { return FModel.Execute(); }
  void ExecuteFailed() override;

private:
  TkikanD& FModel;
};

}  // namespace app::totals
