#pragma once
// TKikanDialog: the period dialog of the financial statements ("集計期間"),
// a thin widget over TKikan. Shown, it proposes the period and the
// remembered options; leaving the from-day field checks the from-date and
// keeps the focus there when it names no date; "実    行" runs the
// calculators and the statement table and closes with result 1 when they
// completed; the cancel button closes with result 2. Closing, whatever the
// result, remembers the options.
//
// Use: `TKikanDialog dialog(model); if (dialog.exec() == 1) ...`

#include "app/totals/period/qt/period_dialog_widget.h"
#include "app/totals/statements/kikan.h"

namespace app::totals {

class TKikanDialog : public TPeriodDialogWidget {
public:
  explicit TKikanDialog(TKikan& model, QWidget* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TKikan& FModel;
  // While the from-date message is up, its own focus changes go unchecked.
  bool FChecking = false;
};

}  // namespace app::totals
