#pragma once
// TanbunsetteWindow: the ratio window over Tanbunsette. The "合計" column
// is light blue, the columns of departments without input light green and
// read-only; rows of accounts with fixed ratios are drawn blue. Enter in an
// editable row totals it; closing is refused while a row is incomplete.

#include <QDialog>
#include <functional>

#include "app/shell/departments/ratio_form.h"
#include "platform/dataset/data_link.h"

class QLabel;
class QPushButton;

namespace app {

class TLibGrid;

class TanbunsetteWindow : public QDialog {
public:
  // The model outlives the window. `chooseFile` asks for the CSV file to
  // write (true) or read (false); empty when cancelled.
  using TFileChooser = std::function<std::string(bool save)>;
  TanbunsetteWindow(Tanbunsette& model, TFileChooser chooseFile, QWidget* parent = nullptr);
  ~TanbunsetteWindow() override;

  TLibGrid& Grid() const noexcept { return *FGrid; }
  QPushButton& RecalcButton() const noexcept { return *FRecalc; }
  QPushButton& AutoSetButton() const noexcept { return *FAutoSet; }
  QPushButton& NewTableButton() const noexcept { return *FNewTable; }

  // A colour value as the screens store it (0x00BBGGRR).
  static QColor ColorOf(uint32_t value);

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Guarded(const std::function<void()>& step);
  void ApplyColumns();

  Tanbunsette& FModel;
  TFileChooser FChooseFile;
  fw::TDataSource FSource;
  TLibGrid* FGrid = nullptr;
  QLabel* FSpare = nullptr;
  QPushButton* FRecalc = nullptr;
  QPushButton* FAutoSet = nullptr;
  QPushButton* FNewTable = nullptr;
  QPushButton* FCsvOut = nullptr;
  QPushButton* FCsvIn = nullptr;
  bool FActivated = false;
};

}  // namespace app
