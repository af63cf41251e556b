#pragma once
// TtukibetuWindow: the monthly report screen ("月別集計"), a thin widget
// over Ttukibetu. Two tabs of read-only grids (balance sheet, activity
// statement) showing code, name, the months and "計"; the view
// ("月別増減", "月別累計"), "０円科目の表示", "増減＋繰越額" (on the activity
// tab of the changes view), the print dialog and the spreadsheet copy of
// the active grid. Rows of level-3 totals are drawn blue, accounts with
// sub-accounts red.
//
// Use: `TtukibetuWindow screen(model, print, parent); screen.exec();` where
// `print(page, view)` opens the print dialog.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace fw {
class TDataSource;
}

namespace app {
class TLibXGrid;
class TRadioGroup;
}  // namespace app

namespace app::reports {

class Ttukibetu;

class TtukibetuWindow : public QDialog {
public:
  using TPrint = std::function<void(int page, int view)>;

  TtukibetuWindow(Ttukibetu& model, TPrint print, QWidget* parent = nullptr);
  ~TtukibetuWindow() override;

  QTabWidget* Pages() const noexcept { return FPageControl1; }
  TLibXGrid* Grid(int page) const { return FGrids[size_t(page)]; }
  TRadioGroup* ViewGroup() const noexcept { return FRadioGroup1; }
  TRadioGroup* ZeroRowsGroup() const noexcept { return FRadioGroup2; }
  QCheckBox* CarryBox() const noexcept { return FCheckBox1; }
  QPushButton* PrintButton() const noexcept { return FButton2; }
  QPushButton* ExcelButton() const noexcept { return FButton3; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ViewClick();
  void ApplyColumns();
  void SyncCarryBox();

  Ttukibetu& FModel;
  TPrint FPrint;
  bool FShown = false;
  std::array<std::unique_ptr<fw::TDataSource>, 2> FSources;
  std::array<TLibXGrid*, 2> FGrids{};
  QTabWidget* FPageControl1;
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup2;
  QCheckBox* FCheckBox1;
  QPushButton* FButton2;
  QPushButton* FButton3;
};

}  // namespace app::reports
