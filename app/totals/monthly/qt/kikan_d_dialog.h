#pragma once
// TkikanDDialog: the monthly report's period dialog ("集計期間"), a thin
// widget over TkikanD. Shown, it proposes the fiscal start and the stored
// period end; "実    行" runs the calculators and the monthly tables and
// closes with result 1 when they completed; a refused date or a period of
// more than twelve months keeps it open with the focus on the field to
// correct; the cancel button closes with result 2.
//
// Use: `TkikanDDialog dialog(model); if (dialog.exec() == 1) ...`

#include <QDialog>
#include <array>

#include "app/totals/monthly/kikan_d.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace app {
class TRadioGroup;
}

namespace app::totals {

class TkikanDDialog : public QDialog {
public:
  explicit TkikanDDialog(TkikanD& model, QWidget* parent = nullptr);
  ~TkikanDDialog() override;

  QSpinBox* DateField(TPeriodField field) const { return FDates[size_t(field)]; }
  QLabel* FiscalStartLabel() const noexcept { return FLabel1; }
  TRadioGroup* SeiriGroup() const noexcept { return FSeiri; }
  TRadioGroup* MikessaiGroup() const noexcept { return FMikessai; }
  QProgressBar* Progress() const noexcept { return FProgressBar1; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }
  QPushButton* CancelButton() const noexcept { return FCancel; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ExecuteClick();

  TkikanD& FModel;
  QLabel* FLabel1;
  std::array<QSpinBox*, 6> FDates{};
  TRadioGroup* FSeiri;
  TRadioGroup* FMikessai;
  QProgressBar* FProgressBar1;
  QPushButton* FExecute;
  QPushButton* FCancel;
};

}  // namespace app::totals
