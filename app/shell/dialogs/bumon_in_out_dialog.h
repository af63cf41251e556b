#pragma once
// TBumonInOutDialog: the departments in a grid where a 1 in "マーク" marks
// them, a folder, and the export of the marked departments into it or
// their import from it. Over TBumonInOut; the folder is remembered when the
// dialog closes.
//
// Use: `TBumonInOutDialog dialog(context, dm.Data()); dialog.exec();`
// (Accepted after an export or an import).

#include <QDialog>
#include <memory>

#include "app/shell/bumon_in_out.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/dataset/data_link.h"

class QLineEdit;
class QPushButton;

namespace korval {
class TKORVALTable;
}

namespace app {

class TLibXGrid;

class TBumonInOutDialog : public QDialog {
public:
  static constexpr const char* ManualQuestion = "インターネットへ接続　説明書を表示します。";

  // `data` is the books' database ("AAA").
  TBumonInOutDialog(TFolderContext context, korval::TKORVALDatabase& data,
                    QWidget* parent = nullptr);
  ~TBumonInOutDialog() override;

  // Replaceable for tests.
  TChooser Browse = BrowseFolder;

  TLibXGrid* Grid() const noexcept { return FGrid; }
  QLineEdit* FolderEdit() const noexcept { return FFolder; }
  QPushButton* BrowseButton() const noexcept { return FBrowse; }
  QPushButton* ExportButton() const noexcept { return FExport; }
  QPushButton* ImportButton() const noexcept { return FImport; }
  TClickLabel* ManualLabel() const noexcept { return FManual; }
  // The departments under the grid ("code>0").
  korval::TKORVALTable& Departments() const noexcept { return *FBumon; }

  // Closing keeps the grid's marks and remembers the folder.
  void done(int result) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void PostPending();
  void NextRow();
  void BrowseClick();
  // Export or import with the marks and the folder on screen.
  void Transfer(bool exporting);
  void ManualClick();
  // Posts the marks and lets go of the grid's table, once; `remember`
  // also stores the folder.
  void CloseGrid(bool remember);

  TFolderContext FContext;
  TBumonInOut FModel;
  std::unique_ptr<korval::TKORVALTable> FBumon;  // "code>0"
  fw::TDataSource FSource;
  TLibXGrid* FGrid;
  QLineEdit* FFolder;
  QPushButton* FBrowse;
  QPushButton* FExport;
  QPushButton* FImport;
  TClickLabel* FManual;
  bool FClosed = false;
};

}  // namespace app
