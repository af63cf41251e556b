/*
 * Shows the fiscal years in a grid that reaches the model's table only through FSource. The button
 * handlers first post the row being edited, then hand the action to the model. Activate connects
 * table, source and grid, and CloseList disconnects them before the model closes. A successful
 * selection ends the dialog through accept; otherwise the list is opened again.
 */
#include "app/shell/dialogs/path_rec_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/shell/app_state.h"
#include "engine/components/korval_table.h"

namespace app {

// FContext is declared before FModel, so it is copied from `context` before the move may empty
// that parameter; swapping the two members would break this.
TPathRecDialog::TPathRecDialog(TFolderContext context, QWidget* parent)
    : QDialog(parent), FContext(context), FModel(std::move(context)) {
  setWindowTitle(QString::fromUtf8("データパス名の記録"));
  auto* layout = new QVBoxLayout(this);
  auto* current = new QHBoxLayout;
  current->addWidget(new QLabel(QString::fromUtf8("変更前のデータパス名"), this));
  FCurrent = new QLineEdit(this);
  FCurrent->setReadOnly(true);
  current->addWidget(FCurrent, 1);
  layout->addLayout(current);
  layout->addWidget(new QLabel(QString::fromUtf8("（例）"), this));
  layout->addWidget(new QLabel(
      QString::fromUtf8("　１　　　２００７年度会計　　　　　　　　　　　　　2007/"), this));
  FGrid = new TLibXGrid(this);
  FGrid->SetColumns({fw::TGridColumn("No", "No", 50), fw::TGridColumn("会計年度", "会計年度", 260),
                     fw::TGridColumn("データパス名", "データパス名", 320)});
  FGrid->setMinimumSize(680, 260);
  layout->addWidget(FGrid, 1);
  auto* buttons = new QHBoxLayout;
  FAdd = new QPushButton(QString::fromUtf8("追　　加"), this);
  FDelete = new QPushButton(QString::fromUtf8("削　　除"), this);
  FSelect = new QPushButton(QString::fromUtf8("選　　択"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  for (QPushButton* button : {FAdd, FDelete, FSelect, cancel}) {
    // QDialog makes its push buttons auto-default, so Enter could otherwise press one of them
    // while the user works in the grid.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  connect(FAdd, &QPushButton::clicked, this, [this] { Guarded([this] { AddClick(); }); });
  connect(FDelete, &QPushButton::clicked, this, [this] { Guarded([this] { DeleteClick(); }); });
  connect(FSelect, &QPushButton::clicked, this, [this] { Guarded([this] { SelectClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Activate();
}

TPathRecDialog::~TPathRecDialog() { CloseList(); }

void TPathRecDialog::Activate() {
  FCurrent->setText(ToQ(FContext.State.DataPathName));
  // The model opens a new table component: the grid lets go of the old one.
  FGrid->SetDataSource(nullptr);
  FSource.SetDataSet(nullptr);
  FModel.FormActivate();
  FSource.SetDataSet(&FModel.Table());
  FGrid->SetDataSource(&FSource);
}

void TPathRecDialog::PostPending() {
  // In any state but edit or insert this does nothing. When Post throws, the calling handler stops
  // before its own action.
  const fw::TDataSetState state = FModel.Table().State();
  if (state == fw::TDataSetState::dsEdit || state == fw::TDataSetState::dsInsert) {
    FModel.Table().Post();
  }
}

void TPathRecDialog::AddClick() {
  PostPending();
  FModel.Add();
  // The year's name is typed next.
  FGrid->View()->setFocus();
  // Column 1 is the year's name, as counting starts at 0 with "No".
  FGrid->View()->setCurrentIndex(FGrid->Model().index(FGrid->Model().CurrentRow(), 1));
}

void TPathRecDialog::DeleteClick() {
  PostPending();
  FModel.Delete();
}

void TPathRecDialog::SelectClick() {
  PostPending();
  if (FModel.Select()) {
    accept();
    return;
  }
  Activate();
}

void TPathRecDialog::CloseList() {
  if (FClosed) return;
  // Set before the closing work, so the destructor's call after done returns at once and FormClose
  // runs a single time, even when it fails.
  FClosed = true;
  FGrid->SetDataSource(nullptr);
  FSource.SetDataSet(nullptr);
  Guarded([this] { FModel.FormClose(); });
}

void TPathRecDialog::done(int result) {
  CloseList();
  QDialog::done(result);
}

}  // namespace app
