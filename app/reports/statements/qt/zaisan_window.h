#pragma once
// TZaisanWindow: the inventory of assets ("財産目録"), a thin widget over
// Tzaisan. Shown, it refreshes the inventory (a damaged table closes the
// window after its message); the grid edits "zaisan" directly (code, name,
// note; the year-end balance is read-only and shaded), a navigator moves,
// inserts, deletes and posts lines, Enter moves to the next column and
// wraps from the balance to the code. "印　刷" prints the lines with a
// balance through Output (the preview by default), "エクセル出力" copies the
// grid.
//
// Use: `TZaisanWindow window(model, dm, sink); window.exec();`

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "app/reports/statements/statement_print.h"

class QLabel;
class QLineEdit;
class QPushButton;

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

class Tzaisan;

class TZaisanWindow : public QDialog {
public:
  using TOutput = std::function<void(TStatementPrint& print, const QString& title)>;

  TZaisanWindow(Tzaisan& model, TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TZaisanWindow() override;

  TOutput Output;

  TLibXGrid* Grid() const noexcept { return FGrid; }
  // First, prior, next, last, insert, delete, edit, post, cancel.
  const std::vector<QPushButton*>& Navigator() const noexcept { return FNavigator; }
  QPushButton* PrintButton() const noexcept { return FButton2; }
  QLineEdit* RowHeightEdit() const noexcept { return FEdit1; }
  QLineEdit* StartPageEdit() const noexcept { return FEdit2; }
  TRadioGroup* PageNumbersGroup() const noexcept { return FRadioGroup5; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void PrintClick();
  void ShowStartPage();

  Tzaisan& FModel;
  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<fw::TDataSource> FSource;
  bool FShown = false;
  TLibXGrid* FGrid;
  std::vector<QPushButton*> FNavigator;
  QPushButton* FButton2;
  QPushButton* FButton3;
  QLineEdit* FEdit1;
  QLineEdit* FEdit2;
  QLabel* FStartLabel;
  TRadioGroup* FRadioGroup3;
  TRadioGroup* FRadioGroup4;
  TRadioGroup* FRadioGroup5;
};

}  // namespace app::reports
