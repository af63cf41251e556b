#pragma once
// The dialogs of the journal's CSV files, thin over their models:
// TCSV_OutDialog "ＣＳＶ入力・出力" (export of a slip-number range and its
// import in the chosen mode) and TCSV_denpyoDialog "CSV伝票入力" (import of
// one entry per line into the chosen department). The file dialogs go
// through choosers that tests replace.

#include <QDialog>

#include "app/journal/csv/slip_csv.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace app::journal {

class TCSV_OutDialog : public QDialog {
public:
  // The model outlives the dialog; its department fields are filled.
  explicit TCSV_OutDialog(TCSV_Out& model, QWidget* parent = nullptr);

  QLineEdit& FromEdit() const noexcept { return *FFrom; }
  QLineEdit& ToEdit() const noexcept { return *FTo; }
  QPushButton& ExportButton() const noexcept { return *FExport; }
  QPushButton& ImportButton() const noexcept { return *FImport; }
  QRadioButton& OverwriteOption() const noexcept { return *FOverwrite; }
  QRadioButton& AppendOption() const noexcept { return *FAppend; }
  QLineEdit& DepartmentName() const noexcept { return *FDepartment; }

  TFileChooser ChooseSaveFile, ChooseOpenFile;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Guarded(const std::function<void()>& step);

  TCSV_Out& FModel;
  QLineEdit* FFrom = nullptr;
  QLineEdit* FTo = nullptr;
  QPushButton* FExport = nullptr;
  QRadioButton* FOverwrite = nullptr;
  QRadioButton* FAppend = nullptr;
  QPushButton* FImport = nullptr;
  QLabel* FDepartmentLabel = nullptr;
  QLineEdit* FDepartment = nullptr;
  bool FActivated = false;
};

class TCSV_denpyoDialog : public QDialog {
public:
  explicit TCSV_denpyoDialog(TCSV_denpyo& model, QWidget* parent = nullptr);

  QComboBox& DepartmentList() const noexcept { return *FDepartments; }
  QPushButton& RunButton() const noexcept { return *FRun; }

  TFileChooser ChooseOpenFile;

protected:
  void showEvent(QShowEvent* event) override;

private:
  TCSV_denpyo& FModel;
  QComboBox* FDepartments = nullptr;
  QPushButton* FRun = nullptr;
  bool FActivated = false;
};

}  // namespace app::journal
