#pragma once
// TDataPathDialog: types or browses the data folder and creates it. Over
// TDataPath; a refused folder leaves the dialog open and nothing stored.
//
// Use: `TDataPathDialog dialog(context); if (dialog.exec() == QDialog::Accepted)`
// the books moved to DataPathName and the main window opens them again.

#include <QDialog>

#include "app/shell/data_path.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/rtl/date_time.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TDataPathDialog : public QDialog {
public:
  explicit TDataPathDialog(TFolderContext context, QWidget* parent = nullptr);

  // Replaceable for tests.
  TChooser Browse = BrowseFolder;
  std::function<rtl::TDateTime()> Today = rtl::Date;

  QLineEdit* FolderEdit() const noexcept { return FEdit; }
  QPushButton* BrowseButton() const noexcept { return FBrowse; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }
  // Fills the example labels and the edit.
  void Activate();

private:
  void BrowseClick();
  void ExecuteClick();

  TFolderContext FContext;
  TDataPath FModel;
  QLabel* FExamples[3];
  QLabel* FProgram;
  QLineEdit* FEdit;
  QPushButton* FBrowse;
  QPushButton* FExecute;
};

}  // namespace app
