#pragma once
// TKessansyo1Window: the financial statements screen ("決算書"), a thin
// widget over Tkessansyo1. Three tabs of read-only grids (the fund
// statement's tab is kept hidden), the period between two blue edits, the
// zero-row choice, and the buttons of the footnote editor, the print
// dialog (for the statement of the tab shown), the spreadsheet copy of the
// tab shown and the inventory of assets.
//
// Use: `TKessansyo1Window screen(model, dm, sink, parent); screen.exec();`
// (showing it activates the model; closing closes it).

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace fw {
class TDataSource;
class TMessageSink;
}  // namespace fw

namespace app {
class TDM;
class TLibXGrid;
class TRadioGroup;
}  // namespace app

namespace app::reports {

class Tkessansyo1;

class TKessansyo1Window : public QDialog {
public:
  TKessansyo1Window(Tkessansyo1& model, TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TKessansyo1Window() override;

  // The windows the buttons open; tests replace them. Each gets this
  // window as its parent.
  std::function<void(QWidget*parent)> OpenFootnote, OpenInventory;
  std::function<void(int32_t statement, QWidget* parent)> OpenPrint;

  QTabWidget* Pages() const noexcept { return FPageControl; }
  TLibXGrid* Grid(int page) const { return FGrids[size_t(page)]; }
  TRadioGroup* ZeroRowsGroup() const noexcept { return FRadioGroup1; }
  QPushButton* FootnoteButton() const noexcept { return FButton17; }
  QPushButton* PrintButton() const noexcept { return FButton2; }
  QPushButton* ExcelButton() const noexcept { return FButton3; }
  QPushButton* InventoryButton() const noexcept { return FButton4; }
  QLineEdit* PeriodFrom() const noexcept { return FFrom; }
  QLineEdit* PeriodTo() const noexcept { return FTo; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  Tkessansyo1& FModel;
  bool FActivated = false;
  std::array<std::unique_ptr<fw::TDataSource>, 4> FSources;
  std::array<TLibXGrid*, 4> FGrids{};
  QTabWidget* FPageControl;
  TRadioGroup* FRadioGroup1;
  QPushButton* FButton17;
  QPushButton* FButton2;
  QPushButton* FButton3;
  QPushButton* FButton4;
  QLineEdit* FFrom;
  QLineEdit* FTo;
};

}  // namespace app::reports
