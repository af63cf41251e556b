/*
 * Asks for the corporation's name and hands the typed text to the model, which decides whether it
 * can be stored; the dialog closes as accepted only after the model says so.
 */
#include "app/shell/dialogs/corporation_name_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/dialogs/dialog_parts.h"

namespace app {

TSetUphoujinmeiDialog::TSetUphoujinmeiDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), FModel(dm) {
  setWindowTitle(QString::fromUtf8("法人名登録"));
  auto* layout = new QVBoxLayout(this);
  auto* name = new QHBoxLayout;
  name->addWidget(new QLabel(QString::fromUtf8("法人名"), this));
  FName = new QLineEdit(this);
  FName->setMinimumWidth(360);
  name->addWidget(FName, 1);
  layout->addLayout(name);
  layout->addWidget(new QLabel(QString::fromUtf8("（例）"), this));
  layout->addWidget(new QLabel(QString::fromUtf8("ＮＰＯ法人 ○○会"), this));
  layout->addWidget(new QLabel(QString::fromUtf8("特定非営利活動法人　○○会"), this));
  auto* buttons = new QHBoxLayout;
  FOk = new QPushButton(QStringLiteral("OK"), this);
  // Keeps Enter in the name field from pressing OK, which QDialog would otherwise do for an
  // auto-default button.
  FOk->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(FOk);
  layout->addLayout(buttons);
  connect(FOk, &QPushButton::clicked, this, [this] { OkClick(); });
  FName->setFocus();
}

void TSetUphoujinmeiDialog::OkClick() {
  bool stored = false;
  // The flag stays false when the name is refused or storing it fails, and the dialog then remains
  // open with the text as typed.
  Guarded([&] { stored = FModel.Ok(FromQ(FName->text())); });
  if (stored) accept();
}

}  // namespace app
