#pragma once
// TShinnendoDialog: "新年度更新処理", a thin widget over TShinnendo. Shown,
// it proposes the current folder as the new folder's name (to be edited)
// and the old year's last day; "実    行" runs the new year with the gauge
// and the department being recomputed in view, and closes the dialog with
// Accepted whatever the outcome (the main window then reopens the current
// books); the cancel button closes it without running.
//
// Use: `TShinnendoDialog dialog(model); dialog.exec();`

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace app {
class TClickLabel;
}

namespace app::totals::newyear {

class TShinnendo;

class TShinnendoDialog : public QDialog {
public:
  explicit TShinnendoDialog(TShinnendo& model, QWidget* parent = nullptr);
  ~TShinnendoDialog() override;

  QLabel* OldFolderLabel() const noexcept { return FOldFolder; }
  QLineEdit* PathEdit() const noexcept { return FPath; }
  // Year, month, day of the old year's last day.
  QSpinBox* DateField(int index) const { return FDate[size_t(index)]; }
  QProgressBar* Gauge() const noexcept { return FGauge; }
  QLabel* DepartmentLabel() const noexcept { return FDepartment; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }
  QPushButton* CancelButton() const noexcept { return FCancel; }
  TClickLabel* HelpLabel() const noexcept { return FHelp; }
  // Whether the last run made the new year current.
  bool Completed() const noexcept { return FCompleted; }

  // Fills the fields from the current books.
  void Activate();

private:
  void ExecuteClick();

  TShinnendo& FModel;
  QLabel* FOldFolder;
  QLineEdit* FPath;
  std::array<QSpinBox*, 3> FDate{};
  QProgressBar* FGauge;
  QLabel* FDepartment;
  QPushButton* FExecute;
  QPushButton* FCancel;
  TClickLabel* FHelp;
  bool FCompleted = false;
};

}  // namespace app::totals::newyear
