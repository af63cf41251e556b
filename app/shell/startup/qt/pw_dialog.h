#pragma once
// TPW: the password dialog of the login. Its edit takes at most five
// characters shown as "*", starts with the default password selected, and
// "OK" closes it.

#include <QDialog>
#include <optional>
#include <string>

#include "app/shell/startup/pass_chk.h"

class QLineEdit;
class QPushButton;

namespace app {

class TPW : public QDialog {
public:
  static constexpr const char* DefaultLabel = "初期パスワードは「8065」です。";

  explicit TPW(QWidget* parent = nullptr);
  QLineEdit* Edit1() const noexcept { return FEdit1; }
  QPushButton* OkButton() const noexcept { return FOk; }
  void SetPreset(const std::string& text);

private:
  QLineEdit* FEdit1;
  QPushButton* FOk;
};

// The login's prompt through TPW shown modally.
class TQtPasswordPrompt final : public TPasswordPrompt {
public:
  explicit TQtPasswordPrompt(QWidget* parent = nullptr) : FParent(parent) {}
  std::optional<std::string> Ask(const std::string& preset) override;

private:
  QWidget* FParent;
};

}  // namespace app
