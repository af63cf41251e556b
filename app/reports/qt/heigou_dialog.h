#pragma once
// THeigouDialog: the combined-department dialog ("heigou"), a thin widget
// over totals::THeigou. The departments in a grid ("集計対象=1" and
// "非表示=1" editable, the rows combined into the total in light red), the
// name of the total, "実　　行" (recompute and close as executed) and the
// cancel button. The name is stored on every close; the caller reads the
// model's HeigouC (cancelled until 実行 is pressed).
//
// THeigouDialogChooser shows it for the data module when a summary
// department is chosen.

#include <QDialog>
#include <memory>

#include "app/shell/data_module.h"

class QLineEdit;
class QPushButton;

namespace fw {
class TDataSource;
}

namespace korval {
class TKORVALTable;
}

namespace app {
class TLibXGrid;
}

namespace app::totals {
class THeigou;
}

namespace app::reports {

class THeigouDialog : public QDialog {
public:
  THeigouDialog(totals::THeigou& model, TDM& dm, QWidget* parent = nullptr);
  ~THeigouDialog() override;

  TLibXGrid* Grid() const noexcept { return FGrid; }
  QLineEdit* NameEdit() const noexcept { return FName; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }
  QPushButton* CancelButton() const noexcept { return FCancel; }
  korval::TKORVALTable& Departments() const noexcept { return *FBumon; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void PostGrid();
  void Reload();

  totals::THeigou& FModel;
  std::unique_ptr<korval::TKORVALTable> FBumon;
  std::unique_ptr<fw::TDataSource> FSource;
  bool FShown = false;
  TLibXGrid* FGrid;
  QLineEdit* FName;
  QPushButton* FExecute;
  QPushButton* FCancel;
};

class THeigouDialogChooser : public THeigouChooser {
public:
  THeigouDialogChooser(TDM& dm, QWidget* parent) : FDM(dm), FParent(parent) {}
  bool Choose() override;

private:
  TDM& FDM;
  QWidget* FParent;
};

}  // namespace app::reports
