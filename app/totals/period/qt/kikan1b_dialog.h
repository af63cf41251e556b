#pragma once
// TKikan1BDialog: the period dialog of the trial balance and the general
// ledger ("集計期間"), a thin widget over TKikan1B. Shown, it proposes the
// period and the remembered options; "実    行" runs the calculators and
// closes with result 1 when they completed; the cancel button closes with
// result 2. Closing, whatever the result, remembers the options.
//
// The model outlives the widget: the ledger runs the model's Execute()
// without showing the dialog.
//
// Use: `TKikan1BDialog dialog(model); if (dialog.exec() == 1) ...`

#include "app/totals/period/kikan1b.h"
#include "app/totals/period/qt/period_dialog_widget.h"

namespace app::totals {

class TKikan1BDialog : public TPeriodDialogWidget {
public:
  explicit TKikan1BDialog(TKikan1B& model, QWidget* parent = nullptr);
};

}  // namespace app::totals
