#pragma once
// TBumonPFormDialog: the department breakdown's print dialog, a thin
// widget over TBumonPForm: the page to print, the zero-amount, range, tier
// and paper choices, the four number boxes, "印　　　刷" (the band report)
// and "印刷" under "部門数が多い場合" (the cross-tab). A print the model
// lays out goes to `output` (the preview unless a caller gives another).
//
// Use: `TBumonPFormDialog dialog(model, output, parent); dialog.exec();`

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace app {
class TRadioGroup;
}

namespace app::reports {

class TBumonPForm;
struct TBreakdownPrint;

class TBumonPFormDialog : public QDialog {
public:
  using TOutput = std::function<void(TBreakdownPrint& print, QWidget* parent)>;
  // The print on screen, in the report preview.
  static void Preview(TBreakdownPrint& print, QWidget* parent);

  TBumonPFormDialog(TBumonPForm& model, TOutput output, QWidget* parent = nullptr);

  TRadioGroup* ChoiceGroup() const noexcept { return FRadioGroup3; }
  TRadioGroup* ZeroMajorGroup() const noexcept { return FRadioGroup1B; }
  TRadioGroup* TierLimitGroup() const noexcept { return FRadioGroup5; }
  QLineEdit* RowHeightEdit() const noexcept { return FEdit1; }
  QPushButton* BandButton() const noexcept { return FButton1; }
  QPushButton* CrossTabButton() const noexcept { return FButton2; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void UpdateVisibility();
  void Print(bool crossTab);

  TBumonPForm& FModel;
  TOutput FOutput;
  TRadioGroup* FRadioGroup3;
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup1B;
  TRadioGroup* FRadioGroup2;
  TRadioGroup* FRadioGroup4;
  TRadioGroup* FRadioGroup6;
  TRadioGroup* FRadioGroup7;
  TRadioGroup* FRadioGroup5;
  TRadioGroup* FRadioGroup10;
  TRadioGroup* FRadioGroup11;
  TRadioGroup* FRadioGroup9;
  QLineEdit* FEdit5;
  QLineEdit* FEdit1;
  QLineEdit* FEdit2;
  QLineEdit* FEdit4;
  QPushButton* FButton1;
  QPushButton* FButton2;
};

}  // namespace app::reports
