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

#include <QDialog>
#include <array>

#include "app/totals/statements/kikan.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace app {
class TRadioGroup;
}

namespace app::totals {

class TKikanDialog : public QDialog {
public:
  explicit TKikanDialog(TKikan& model, QWidget* parent = nullptr);
  ~TKikanDialog() override;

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

  TKikan& FModel;
  QLabel* FLabel10;
  std::array<QSpinBox*, 6> FDates{};
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup2;
  QProgressBar* FProgressBar1;
  QPushButton* FButton1;
  QPushButton* FBitBtn1;
  // While the from-date message is up, its own focus changes go unchecked.
  bool FChecking = false;
};

}  // namespace app::totals
