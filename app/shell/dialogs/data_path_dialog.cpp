/*
 * Builds the form for the data folder's name and hands the text to FModel, which does the checking
 * and storing. The constructor ends in Activate(), which fills the example labels and the edit.
 * Browsing only replaces the text in the edit; the model receives a name only when the execute
 * button is clicked, and the dialog is accepted only if the model says yes.
 */
#include "app/shell/dialogs/data_path_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"

namespace app {

// FContext must stay declared ahead of FModel: members initialise in that order, so the copy is
// taken before context is moved from.
TDataPathDialog::TDataPathDialog(TFolderContext context, QWidget* parent)
    : QDialog(parent), FContext(context), FModel(std::move(context)) {
  setWindowTitle(QString::fromUtf8("データパス名の設定"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("データパス名"), this));
  auto* row = new QHBoxLayout;
  FEdit = new QLineEdit(this);
  FEdit->setMinimumWidth(420);
  FBrowse = new QPushButton(QString::fromUtf8("参照"), this);
  row->addWidget(FEdit);
  row->addWidget(FBrowse);
  layout->addLayout(row);
  for (QLabel*& example : FExamples) {
    example = new QLabel(this);
    layout->addWidget(example);
  }
  FProgram = new QLabel(this);
  FProgram->setWordWrap(true);
  layout->addWidget(FProgram);
  auto* buttons = new QHBoxLayout;
  FExecute = new QPushButton(QString::fromUtf8("実　行"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  FExecute->setAutoDefault(false);
  FBrowse->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(FBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // This run uses the default Today; a caller that replaces Today must call Activate() again,
  // which also overwrites the text in the edit.
  Activate();
}

void TDataPathDialog::Activate() {
  // Read once, so the examples and the suggested name come from the same date.
  const rtl::TDateTime today = Today();
  const int year = ExampleFiscalYear(today);
  for (int n = 0; n < 3; ++n) FExamples[n]->setText(ToQ(TDataPath::Example(n + 1, year)));
  FProgram->setText(QString::fromUtf8("相対パスのフォルダはこの下に作成されます：") +
                    ToQ(FContext.State.ProgPathName));
  FEdit->setText(ToQ(FModel.FormActivate(today)));
}

void TDataPathDialog::BrowseClick() {
  const std::string chosen = Browse(this);
  if (chosen.empty()) return;
  FEdit->setText(ToQ(RelativeToProgram(chosen, FContext.State.ProgPathName)));
}

void TDataPathDialog::ExecuteClick() {
  // A refusal keeps the typed name in the edit, so it can be corrected.
  if (FModel.Execute(FromQ(FEdit->text()))) accept();
}

}  // namespace app
