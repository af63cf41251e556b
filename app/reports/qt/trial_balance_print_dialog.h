#pragma once
// TShisanhyou1PDialog: the trial balance print dialog ("試算表印刷"), a thin
// widget over Tshisanhyou1PForm. The report list, the options, the three
// typed numbers and the buttons of print A, B ("補助科目での集計") and C
// ("摘要名による集計"); each print shows the preview of its report. The
// options are read when the dialog is shown and stored when it closes.
//
// Use: `Tshisanhyou1PForm form(dm, sink); form.ReportKind = page;
// TShisanhyou1PDialog dialog(form, parent); dialog.exec();`

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace app {
class TRadioGroup;
}

namespace app::reports {

class Tshisanhyou1PForm;
struct TPrintedReport;
enum class TTrialBalancePrint : uint8_t;

class TShisanhyou1PDialog : public QDialog {
public:
  explicit TShisanhyou1PDialog(Tshisanhyou1PForm& model, QWidget* parent = nullptr);

  // Shows a report that was made; the preview unless a test replaces it.
  std::function<void(TPrintedReport& report, const QString& title)> Preview;

  TRadioGroup* ReportGroup() const noexcept { return FRadioGroup3; }
  TRadioGroup* ZeroAccountsGroup() const noexcept { return FRadioGroup1; }
  TRadioGroup* RangeGroup() const noexcept { return FRadioGroup2; }
  TRadioGroup* ZeroDisplayGroup() const noexcept { return FRadioGroup4; }
  TRadioGroup* ZeroMajorGroup() const noexcept { return FRadioGroup1B; }
  TRadioGroup* ShadingGroup() const noexcept { return FRadioGroup8; }
  TRadioGroup* PrintDateGroup() const noexcept { return FRadioGroup14; }
  QLineEdit* RowHeightEdit() const noexcept { return FEdit1; }
  QLineEdit* FontSizeEdit() const noexcept { return FEdit2; }
  QLineEdit* LeftMarginEdit() const noexcept { return FEdit4; }
  QPushButton* PrintButton(int index) const { return FPrints[index]; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FromModel();
  void ToModel();
  void ApplyVisibility();
  void Print(TTrialBalancePrint print);

  Tshisanhyou1PForm& FModel;
  bool FShown = false;
  TRadioGroup* FRadioGroup3;
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup2;
  TRadioGroup* FRadioGroup4;
  TRadioGroup* FRadioGroup1B;
  TRadioGroup* FRadioGroup8;
  TRadioGroup* FRadioGroup14;
  QLineEdit* FEdit1;
  QLineEdit* FEdit2;
  QLineEdit* FEdit4;
  QPushButton* FPrints[3];
};

}  // namespace app::reports
