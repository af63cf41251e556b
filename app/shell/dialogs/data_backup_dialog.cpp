/*
 * Backs up the current data folder to a destination the user types or browses for, either as a
 * time series or by overwriting. ShowFinal is the hub: it copies destination and mode from the
 * widgets into the model and shows the path that results at this moment. It runs on each change
 * and again before a backup. Closing in whatever way stores both settings once.
 */
#include "app/shell/dialogs/data_backup_dialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"

namespace app {

TdataBackUpBDialog::TdataBackUpBDialog(TFolderContext context, QWidget* parent)
    : QDialog(parent), FContext(context), FModel(std::move(context)) {
  setWindowTitle(QString::fromUtf8("データのバックアップ"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("バックアップ元"), this), 0, 0);
  FSource = new QLabel(this);
  layout->addWidget(FSource, 0, 1, 1, 2);
  layout->addWidget(new QLabel(QString::fromUtf8("保存先"), this), 1, 0);
  FDestination = new QLineEdit(this);
  FDestination->setMinimumWidth(420);
  layout->addWidget(FDestination, 1, 1);
  FBrowse = new QPushButton(QString::fromUtf8("参　照"), this);
  layout->addWidget(FBrowse, 1, 2);
  FMode = new TRadioGroup(QString::fromUtf8("保存方式"), {"時系列保存", "上書保存"}, this);
  layout->addWidget(FMode, 2, 1);
  layout->addWidget(new QLabel(QString::fromUtf8("実際の保存先"), this), 3, 0);
  FFinal = new QLineEdit(this);
  FFinal->setReadOnly(true);
  layout->addWidget(FFinal, 3, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  FExecute = new QPushButton(QString::fromUtf8("実　　行"), this);
  auto* close = new QPushButton(QString::fromUtf8("閉じる"), this);
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(close);
  layout->addLayout(buttons, 4, 0, 1, 3);
  for (QPushButton* button : {FBrowse, FExecute, close}) button->setAutoDefault(false);

  FSource->setText(ToQ(FContext.State.DataPathName));
  // Loads the remembered settings, so it has to precede the lines that copy Destination and Mode
  // into the widgets.
  FModel.FormActivate();
  FDestination->setText(ToQ(FModel.Destination));
  FMode->SetItemIndex(FModel.Mode);
  // The signals are connected only further down, so filling the widgets above has not updated the
  // final path yet.
  ShowFinal();
  // The final path depends on the clock and goes stale while the dialog is open; entering the
  // field works it out afresh.
  FFinal->installEventFilter(this);
  connect(FDestination, &QLineEdit::textChanged, this, [this] { ShowFinal(); });
  connect(FMode->Buttons(), &QButtonGroup::idClicked, this, [this] { ShowFinal(); });
  connect(FBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TdataBackUpBDialog::ShowFinal() {
  FModel.Destination = FromQ(FDestination->text());
  FModel.Mode = FMode->ItemIndex();
  FFinal->setText(ToQ(FModel.FinalDestination(Now())));
}

bool TdataBackUpBDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FFinal && event->type() == QEvent::FocusIn) ShowFinal();
  return QDialog::eventFilter(watched, event);
}

void TdataBackUpBDialog::BrowseClick() {
  const std::string chosen = Browse(this);
  if (chosen.empty()) return;
  // Changing the text fires textChanged, which updates the final path, so no call to ShowFinal is
  // needed here.
  FDestination->setText(ToQ(RelativeToProgram(chosen, FContext.State.ProgPathName)));
}

void TdataBackUpBDialog::ExecuteClick() {
  ShowFinal();
  // Disabled during the run so that another click cannot start a second backup.
  FExecute->setEnabled(false);
  bool done = false;
  Guarded([&] { done = FModel.Execute(Now()); });
  FExecute->setEnabled(true);
  if (done) accept();
}

// FClosed lets only the first call store the settings. The widgets are read again here, so the
// values on screen are the ones kept.
void TdataBackUpBDialog::Remember() {
  if (FClosed) return;
  FClosed = true;
  FModel.Destination = FromQ(FDestination->text());
  FModel.Mode = FMode->ItemIndex();
  Guarded([this] { FModel.FormClose(); });
}

// Cancelling comes through here as well, so a changed destination or mode is remembered even
// without a backup.
void TdataBackUpBDialog::done(int result) {
  Remember();
  QDialog::done(result);
}

}  // namespace app
