#pragma once
// TBumonbetuWindow: the department breakdown screen ("部門別集計"), a thin
// widget over Tbumonbetu: the period between two blue boxes, the zero-row
// choice, "印　　刷" (the print dialog, on the active page), "エクセル出力"
// (the active grid to the spreadsheet; a failed copy says nothing), the
// tier legend, and four tabs of read-only grids whose column titles take
// their department's tier colour and whose total column is shaded.
//
// Use: `TBumonbetuWindow screen(model, print, parent); screen.exec();`
// where `print(page)` shows the print dialog for page `page`.

#include <QDialog>
#include <QHeaderView>
#include <array>
#include <functional>
#include <memory>

class QLineEdit;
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

class Tbumonbetu;

// A grid header that paints each section in its column's title colour.
class TTierHeader : public QHeaderView {
public:
  TTierHeader(std::vector<std::optional<QColor>> colours, QWidget* parent);

protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
  std::vector<std::optional<QColor>> FColours;
};

class TBumonbetuWindow : public QDialog {
public:
  TBumonbetuWindow(Tbumonbetu& model, std::function<void(int page)> print,
                   QWidget* parent = nullptr);
  ~TBumonbetuWindow() override;

  QTabWidget* Pages() const noexcept { return FPageControl; }
  TLibXGrid* Grid(int page) const { return FGrids[size_t(page)]; }
  TRadioGroup* ZeroRowsGroup() const noexcept { return FRadioGroup1; }
  QPushButton* PrintButton() const noexcept { return FButton2; }
  QPushButton* ExcelButton() const noexcept { return FButton3; }
  QLineEdit* PeriodFrom() const noexcept { return FFrom; }
  QLineEdit* PeriodTo() const noexcept { return FTo; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void CopyExcel();

  Tbumonbetu& FModel;
  std::function<void(int)> FPrint;
  bool FShown = false;
  std::array<std::unique_ptr<fw::TDataSource>, 4> FSources;
  std::array<TLibXGrid*, 4> FGrids{};
  QTabWidget* FPageControl;
  TRadioGroup* FRadioGroup1;
  QPushButton* FButton2;
  QPushButton* FButton3;
  QLineEdit* FFrom;
  QLineEdit* FTo;
};

}  // namespace app::reports
