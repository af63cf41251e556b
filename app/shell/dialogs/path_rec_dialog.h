#pragma once
// TPathRecDialog: the list of fiscal years ("PathRec") in a grid, with
// rows added, deleted and chosen. Over TPathRec; a refused row leaves the
// dialog open and nothing stored.
//
// Use: `TPathRecDialog dialog(context); if (dialog.exec() == QDialog::Accepted)`
// the books moved to DataPathName and the main window opens them again.

#include <QDialog>

#include "app/shell/data_path.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/dataset/data_link.h"

class QLineEdit;
class QPushButton;

namespace app {

class TLibXGrid;

class TPathRecDialog : public QDialog {
public:
  explicit TPathRecDialog(TFolderContext context, QWidget* parent = nullptr);
  ~TPathRecDialog() override;

  TLibXGrid* Grid() const noexcept { return FGrid; }
  QLineEdit* CurrentFolder() const noexcept { return FCurrent; }
  QPushButton* AddButton() const noexcept { return FAdd; }
  QPushButton* DeleteButton() const noexcept { return FDelete; }
  QPushButton* SelectButton() const noexcept { return FSelect; }
  // The table under the grid (open while the dialog is).
  korval::TKORVALTable& Table() const noexcept { return FModel.Table(); }

  // Closing keeps the grid's pending edit.
  void done(int result) override;

private:
  // Opens the list on the current folder's row.
  void Activate();
  void PostPending();
  // Posts the grid's edit and closes the list, once.
  void CloseList();
  void AddClick();
  void DeleteClick();
  void SelectClick();

  TFolderContext FContext;
  TPathRec FModel;
  fw::TDataSource FSource;
  TLibXGrid* FGrid;
  QLineEdit* FCurrent;
  QPushButton* FAdd;
  QPushButton* FDelete;
  QPushButton* FSelect;
  bool FClosed = false;
};

}  // namespace app
