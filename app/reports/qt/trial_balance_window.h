#pragma once
// TShisanhyou1Window: the trial balance screen ("試算表"), a thin widget
// over Tshisanhyou1. Three tabs of read-only grids over the model's pages,
// the period between two blue edits, "集計期間の変更" (runs the period
// dialog the caller gives and shows what the tables then hold), the
// zero-row choice, the spreadsheet copy of the active grid, and the two
// cross-check figures at the bottom; and the doors to the print dialog (on
// the active page), the sub-account and description drill-downs (on the
// current row) and the check list, each shown modally.
//
// Use: `TShisanhyou1Window screen(model, periodDialog, parent);
// screen.exec();` (showing it activates the model; closing closes it).

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace fw {
class TDataSource;
}

namespace app {
class TLibEdit;
class TLibXGrid;
class TRadioGroup;
}  // namespace app

namespace app::reports {

class Tshisanhyou1;

class TShisanhyou1Window : public QDialog {
public:
  TShisanhyou1Window(Tshisanhyou1& model, std::function<void()> periodDialog,
                     QWidget* parent = nullptr);
  ~TShisanhyou1Window() override;

  QTabWidget* Pages() const noexcept { return FPageControl; }
  TLibXGrid* Grid(int page) const { return FGrids[size_t(page)]; }
  QPushButton* PeriodButton() const noexcept { return FButton1; }
  QPushButton* ExcelButton() const noexcept { return FButton3; }
  QPushButton* SubAccountButton() const noexcept { return FButton4; }
  QPushButton* DescriptionButton() const noexcept { return FButton5; }
  QPushButton* PrintButton() const noexcept { return FButton7; }
  QPushButton* CheckButton() const noexcept { return FButton8; }

  // Runs a form this screen opens; exec() unless a test looks at it instead.
  std::function<void(QDialog& form)> ExecModal = [](QDialog& form) { form.exec(); };
  TRadioGroup* ZeroRowsGroup() const noexcept { return FRadioGroup1; }
  QLineEdit* PeriodFrom() const noexcept { return FFrom; }
  QLineEdit* PeriodTo() const noexcept { return FTo; }
  QLabel* NetAssetsLabel() const noexcept { return FLabel1; }
  QLabel* CarriedForwardLabel() const noexcept { return FLabel2; }
  TLibEdit* NetAssetsEdit() const noexcept { return FEdit1; }
  TLibEdit* CarriedForwardEdit() const noexcept { return FEdit2; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FillPanels();
  void ChangePeriod();
  void CopyExcel();
  void OpenSubAccounts();
  void OpenDescriptions();
  void OpenPrint();
  void OpenCheck();

  Tshisanhyou1& FModel;
  std::function<void()> FPeriodDialog;
  bool FActivated = false;
  std::array<std::unique_ptr<fw::TDataSource>, 3> FSources;
  std::array<TLibXGrid*, 3> FGrids{};
  QTabWidget* FPageControl;
  QPushButton* FButton1;
  QPushButton* FButton3;
  QPushButton* FButton4;
  QPushButton* FButton5;
  QPushButton* FButton7;
  QPushButton* FButton8;
  TRadioGroup* FRadioGroup1;
  QLineEdit* FFrom;
  QLineEdit* FTo;
  QLabel* FLabel1;
  QLabel* FLabel2;
  TLibEdit* FEdit1;
  TLibEdit* FEdit2;
};

}  // namespace app::reports
