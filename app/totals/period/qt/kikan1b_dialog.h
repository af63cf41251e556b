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

#include <QDialog>
#include <array>

#include "app/totals/period/kikan1b.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace app {
class TRadioGroup;
}

namespace app::totals {

class TKikan1BDialog : public QDialog {
public:
  explicit TKikan1BDialog(TKikan1B& model, QWidget* parent = nullptr);
  ~TKikan1BDialog() override;

  // The six date fields in focus order (from year, month, day, to year,
  // month, day).
  QSpinBox* DateField(TPeriodField field) const { return FDates[size_t(field)]; }
  QLabel* FiscalStartLabel() const noexcept { return FLabel10; }
  TRadioGroup* SeiriGroup() const noexcept { return FRadioGroup1; }
  TRadioGroup* MikessaiGroup() const noexcept { return FRadioGroup2; }
  QProgressBar* Progress() const noexcept { return FProgressBar1; }
  QPushButton* ExecuteButton() const noexcept { return FButton1; }
  QPushButton* CancelButton() const noexcept { return FBitBtn1; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ExecuteClick();

  TKikan1B& FModel;
  QLabel* FLabel10;
  std::array<QSpinBox*, 6> FDates{};
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup2;
  QProgressBar* FProgressBar1;
  QPushButton* FButton1;
  QPushButton* FBitBtn1;
};

}  // namespace app::totals
