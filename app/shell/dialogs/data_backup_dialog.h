#pragma once
// TdataBackUpBDialog: copies the current data folder into a backup folder,
// time-stamped or over the last copy. Over TdataBackUpB; the destination
// and the mode are remembered when the dialog closes.
//
// Use: `TdataBackUpBDialog dialog(context); dialog.exec();` (Accepted when
// the copy was made).

#include <QDialog>

#include "app/shell/data_backup.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/rtl/date_time.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TdataBackUpBDialog : public QDialog {
public:
  explicit TdataBackUpBDialog(TFolderContext context, QWidget* parent = nullptr);

  // Replaceable for tests.
  TChooser Browse = BrowseFolder;
  std::function<rtl::TDateTime()> Now = rtl::Now;

  QLabel* Source() const noexcept { return FSource; }
  QLineEdit* DestinationEdit() const noexcept { return FDestination; }
  TRadioGroup* ModeGroup() const noexcept { return FMode; }
  // "Edit1": the folder the copy goes into.
  QLineEdit* FinalEdit() const noexcept { return FFinal; }
  QPushButton* BrowseButton() const noexcept { return FBrowse; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }
  // Shows the folder the copy goes into, from the destination and the mode.
  void ShowFinal();

  // Closing remembers the destination and the mode.
  void done(int result) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BrowseClick();
  void ExecuteClick();
  void Remember();

  TFolderContext FContext;
  TdataBackUpB FModel;
  QLabel* FSource;
  QLineEdit* FDestination;
  TRadioGroup* FMode;
  QLineEdit* FFinal;
  QPushButton* FBrowse;
  QPushButton* FExecute;
  bool FClosed = false;
};

}  // namespace app
