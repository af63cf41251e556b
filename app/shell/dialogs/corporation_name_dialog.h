#pragma once
// TSetUphoujinmeiDialog: asks for the corporation name once, after the
// first login, when none is stored. Over TSetUphoujinmei; "OK" with a name
// of blanks only keeps the dialog open.
//
// Use: `TSetUphoujinmeiDialog dialog(dm); dialog.exec();` (Accepted once a
// name was stored; the state's Houjinmei then holds it without blanks).

#include <QDialog>

#include "app/shell/corporation_settings.h"

class QLineEdit;
class QPushButton;

namespace app {

class TSetUphoujinmeiDialog : public QDialog {
public:
  explicit TSetUphoujinmeiDialog(TDM& dm, QWidget* parent = nullptr);

  QLineEdit* NameEdit() const noexcept { return FName; }
  QPushButton* OkButton() const noexcept { return FOk; }

private:
  void OkClick();

  TSetUphoujinmei FModel;
  QLineEdit* FName;
  QPushButton* FOk;
};

}  // namespace app
