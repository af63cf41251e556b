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

#include <QDialog>
#include <array>

#include "app/totals/breakdown/kikan3c.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace app {
class TRadioGroup;
}

namespace app::totals {

class TKikan3CDialog : public QDialog {
public:
  explicit TKikan3CDialog(TKikan3C& model, QWidget* parent = nullptr);
  ~TKikan3CDialog() override;

  QSpinBox* DateField(TPeriodField field) const { return FDates[size_t(field)]; }
  TRadioGroup* AmountsGroup() const noexcept { return FRadioGroup3; }
  QProgressBar* Progress() const noexcept { return FProgressBar1; }
  QProgressBar* LinesProgress() const noexcept { return FProgressBar2; }
  QPushButton* ExecuteButton() const noexcept { return FButton1; }
  QPushButton* CancelButton() const noexcept { return FBitBtn1; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ExecuteClick();

  TKikan3C& FModel;
  QLabel* FLabel10;
  std::array<QSpinBox*, 6> FDates{};
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup2;
  TRadioGroup* FRadioGroup3;
  QProgressBar* FProgressBar1;
  QProgressBar* FProgressBar2;
  QPushButton* FButton1;
  QPushButton* FBitBtn1;
};

}  // namespace app::totals
