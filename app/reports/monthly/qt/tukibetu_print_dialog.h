#pragma once
// TtukibetuPFormDialog: the monthly report's print dialog, a thin widget
// over TtukibetuPForm. Shown, it reads the remembered options; "印　　刷"
// makes the report and hands it to Show (by default the preview, from
// which the user prints or saves a PDF); closing, whatever was done,
// remembers the options.
//
// Use: `TtukibetuPFormDialog dialog(model, page, view, parent); dialog.exec();`

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace app {
class TRadioGroup;
}

namespace app::reports {

class TMonthlyReport;
class TtukibetuPForm;

class TtukibetuPFormDialog : public QDialog {
public:
  using TShow = std::function<void(TMonthlyReport& report, const QString& title)>;

  TtukibetuPFormDialog(TtukibetuPForm& model, int reportKind, int view, QWidget* parent = nullptr);

  TShow Show;  // default: the preview

  TRadioGroup* ReportGroup() const noexcept { return FRadioGroup3; }
  TRadioGroup* ZeroRowsGroup() const noexcept { return FRadioGroup1; }
  TRadioGroup* BigZeroGroup() const noexcept { return FRadioGroup1B; }
  TRadioGroup* RangeGroup() const noexcept { return FRadioGroup2; }
  TRadioGroup* OrientationGroup() const noexcept { return FRadioGroup10; }
  TRadioGroup* PaperGroup() const noexcept { return FRadioGroup11; }
  QLineEdit* RowSpacingEdit() const noexcept { return FEdit1; }
  QLineEdit* FontSizeEdit() const noexcept { return FEdit2; }
  QLineEdit* MarginEdit() const noexcept { return FEdit4; }
  QPushButton* PrintButton() const noexcept { return FButton2; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void PrintClick();

  TtukibetuPForm& FModel;
  int FReportKind, FView;
  TRadioGroup* FRadioGroup3;
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup1B;
  TRadioGroup* FRadioGroup2;
  TRadioGroup* FRadioGroup4;
  TRadioGroup* FRadioGroup8;
  TRadioGroup* FRadioGroup10;
  TRadioGroup* FRadioGroup11;
  QLineEdit* FEdit1;
  QLineEdit* FEdit2;
  QLineEdit* FEdit4;
  QPushButton* FButton2;
};

// The report in the preview.
void PreviewMonthlyReport(TMonthlyReport& report, const QString& title, QWidget* parent);
// The report written to a PDF file; the number of pages.
int WriteMonthlyReportPdf(TMonthlyReport& report, const QString& fileName, const QString& title);

}  // namespace app::reports
