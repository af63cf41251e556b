/*
 * Builds the password dialog and runs it modally for the login: Ask presets the edit, waits, and
 * returns the text or nullopt.
 */
#include "app/shell/startup/qt/pw_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

TPW::TPW(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(TPassChk::Caption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8(TPassChk::Prompt), this));
  FEdit1 = new QLineEdit(this);
  FEdit1->setObjectName("Edit1");
  // Five characters leave room for the longer view-only password.
  FEdit1->setMaxLength(5);
  FEdit1->setEchoMode(QLineEdit::Password);
  layout->addWidget(FEdit1);
  layout->addWidget(new QLabel(QString::fromUtf8(DefaultLabel), this));
  FOk = new QPushButton(QStringLiteral("OK"), this);
  FOk->setDefault(true);
  layout->addWidget(FOk, 0, Qt::AlignHCenter);
  connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TPW::SetPreset(const std::string& text) {
  FEdit1->setText(QString::fromStdString(text));
  // Selected, so the first key typed replaces the preset, while "OK" alone submits it.
  FEdit1->selectAll();
  FEdit1->setFocus();
}

std::optional<std::string> TQtPasswordPrompt::Ask(const std::string& preset) {
  TPW dialog(FParent);
  dialog.SetPreset(preset);
  // Escape or the window's close button ends here; StartInt then stops without a message.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Edit1()->text().toStdString();
}

}  // namespace app
