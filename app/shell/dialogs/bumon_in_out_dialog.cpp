/*
 * Lets the user mark departments in a grid and export them to, or import them from, a folder. The
 * constructor loads the remembered folder into the model and binds the grid to a filtered table
 * the dialog opens for itself; marks are written straight into that table's rows. A mark still
 * being edited is not in the table yet, so moving down, leaving the grid, a transfer and closing
 * each post the row first. Every close goes through CloseGrid, which does its work once and
 * unbinds the grid before the table closes.
 */
#include "app/shell/dialogs/bumon_in_out_dialog.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_mail.h"
#include "app/controls/lib_xgrid.h"
#include "app/shell/app_state.h"
#include "app/shell/data_folders.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/ui/ui_services.h"

namespace app {

// FContext is declared before FModel, so it takes its copy before the same parameter is moved into
// the model. Swapping the two members would make it copy a moved-from context.
TBumonInOutDialog::TBumonInOutDialog(TFolderContext context, korval::TKORVALDatabase& data,
                                     QWidget* parent)
    : QDialog(parent), FContext(context), FModel(std::move(context), data) {
  setWindowTitle(ToQ("データパス名【" + FContext.State.DataPathName + "】"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QString::fromUtf8("選択は 1 を入れる"), this));
  top->addStretch();
  FManual = new TClickLabel(QString::fromUtf8("詳細な説明はここをダブルクリック"), this);
  FManual->setStyleSheet(QStringLiteral("color: #0000c0;"));
  top->addWidget(FManual);
  layout->addLayout(top);
  FGrid = new TLibXGrid(this);
  FGrid->SetColumns(
      {fw::TGridColumn("Bumonmei", "部門名", 260, {}, true), fw::TGridColumn("F15", "マーク", 60)});
  FGrid->setMinimumSize(380, 260);
  layout->addWidget(FGrid, 1);
  auto* folder = new QHBoxLayout;
  folder->addWidget(new QLabel(QString::fromUtf8("データフォルダ"), this));
  FFolder = new QLineEdit(this);
  FFolder->setMinimumWidth(360);
  folder->addWidget(FFolder, 1);
  FBrowse = new QPushButton(QString::fromUtf8("参照"), this);
  folder->addWidget(FBrowse);
  layout->addLayout(folder);
  auto* buttons = new QHBoxLayout;
  FExport = new QPushButton(QString::fromUtf8("エクスポート（出力）"), this);
  FImport = new QPushButton(QString::fromUtf8("インポート（入力）"), this);
  auto* close = new QPushButton(QString::fromUtf8("閉じる"), this);
  for (QPushButton* button : {FExport, FImport, close}) {
    // QDialog lets Enter press an auto-default button, so Enter typed in the folder field could
    // start a transfer or close the dialog. All four buttons have this switched off.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  FBrowse->setAutoDefault(false);
  layout->addLayout(buttons);

  // Must run before the folder field is filled, because the field takes its text from
  // FModel.Folder.
  FModel.FormActivate();
  FFolder->setText(ToQ(FModel.Folder));
  FBumon = std::make_unique<korval::TKORVALTable>();
  FBumon->SetSessionName(data.SessionName());
  FBumon->SetDatabaseName(data.DatabaseName());
  FBumon->SetTableName("BUMON");
  // Leaves out the row with code 0, which holds the total and is no department.
  FBumon->SetFilter("code>0");
  FBumon->SetFilteredValue(true);
  FBumon->Open();
  FSource.SetDataSet(FBumon.get());
  FGrid->SetDataSource(&FSource);

  FGrid->View()->installEventFilter(this);
  // Enter inside a cell goes to the cell's editor and never reaches eventFilter. The delegate then
  // closes the editor with SubmitModelCache, and that hint moves the grid on just as Enter on the
  // view does; Escape and Tab close with other hints and stay out of this.
  connect(FGrid->View()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache) NextRow();
          });
  connect(FBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(FExport, &QPushButton::clicked, this, [this] { Transfer(true); });
  connect(FImport, &QPushButton::clicked, this, [this] { Transfer(false); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  FManual->OnDoubleClick = [this] { ManualClick(); };
}

TBumonInOutDialog::~TBumonInOutDialog() { CloseGrid(false); }

void TBumonInOutDialog::PostPending() {
  if (FBumon == nullptr || !FBumon->Active()) return;
  // Post is valid only while a row is being edited or inserted; in browse state there is nothing
  // to write.
  const fw::TDataSetState state = FBumon->State();
  if (state == fw::TDataSetState::dsEdit || state == fw::TDataSetState::dsInsert) FBumon->Post();
}

// Enter goes down the list (posting the row it leaves).
void TBumonInOutDialog::NextRow() {
  Guarded([this] {
    // Posting comes first: if it throws, the move is skipped and the grid stays on the row that
    // could not be stored.
    PostPending();
    FGrid->Model().MoveBy(1);
  });
}

bool TBumonInOutDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid->View()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // While a cell is edited the keys go to its editor, not here.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        NextRow();
        // Swallows the key so that the view does not handle Enter a second time.
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      Guarded([this] { PostPending(); });
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TBumonInOutDialog::BrowseClick() {
  const std::string chosen = Browse(this);
  if (!chosen.empty()) FFolder->setText(ToQ(WithTrailingSlash(chosen)));
}

void TBumonInOutDialog::Transfer(bool exporting) {
  bool done = false;
  Guarded([&] {
    PostPending();
    FModel.Folder = FromQ(FFolder->text());
    // The flag turns true only when the model reports success. After a refusal or an error the
    // dialog stays open with its marks and folder.
    done = exporting ? FModel.Export() : FModel.Import();
  });
  if (done) accept();
}

void TBumonInOutDialog::ManualClick() {
  if (FContext.Sink.Show(ManualQuestion, "", fw::TMsgKind::Warning,
                         {fw::TMsgButton::Yes, fw::TMsgButton::Cancel}) != fw::TMsgButton::Yes) {
    return;
  }
  TLibMail mail;
  mail.SetHomePageAddress(std::string(HELP_SITE) + "Manual/bumonInOut.pdf");
  mail.GoHomePage();
}

void TBumonInOutDialog::CloseGrid(bool remember) {
  if (FClosed) return;
  // Set before any work, so the destructor's call after done() returns at once and nothing is
  // posted or stored twice.
  FClosed = true;
  Guarded([this] { PostPending(); });
  // The grid is a child widget, deleted only after the members FSource and FBumon are gone. It
  // therefore has to let go of them here, grid first, then source, then table.
  FGrid->SetDataSource(nullptr);
  FSource.SetDataSet(nullptr);
  FBumon->Close();
  if (!remember) return;
  FModel.Folder = FromQ(FFolder->text());
  Guarded([this] { FModel.FormClose(); });
}

// Accept and reject both end here, so the folder is remembered after a cancel too. A dialog
// destroyed without passing through here still posts its marks but leaves the stored folder alone.
void TBumonInOutDialog::done(int result) {
  CloseGrid(true);
  QDialog::done(result);
}

}  // namespace app
