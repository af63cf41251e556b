/*
 * Lays out the department window and forwards its buttons to the TBumonM model, which holds the
 * rules and the data. Nearly every button handler runs through Guarded, which catches exceptions
 * and then calls Refresh, so the visible controls follow the model's state after each action. The
 * model is started on the first show, not in the constructor, and only then is the grid bound to
 * its dataset through FSource. Books without accounts show the template choice, books with
 * accounts the move panel. An event filter adds the double-click on the spare label and the Enter
 * key in the grid.
 */
#include "app/shell/departments/qt/bumon_window.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/controls/lib_btbtn.h"
#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "platform/dataset/component.h"
#include "platform/dataset/dataset.h"

namespace app {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TBumonMWindow::TBumonMWindow(TBumonM& model, QWidget* parent) : QDialog(parent), FModel(model) {
  setWindowTitle(Q("部門登録"));
  resize(740, 700);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  FHint = new QLabel(this);
  FHint->setWordWrap(true);
  FHint->setMinimumWidth(300);
  top->addWidget(FHint, 1);
  auto* help = new QPlainTextEdit(Q(TBumonM::HelpText), this);
  help->setReadOnly(true);
  help->setFixedHeight(170);
  top->addWidget(help, 1);
  layout->addLayout(top);

  auto* choice = new QHBoxLayout;
  FTemplateLabel = new QLabel(Q("ひな形科目の選択"), this);
  FTemplate = new QComboBox(this);
  for (const char* name : TBumonM::TemplateNames) FTemplate->addItem(Q(name));
  choice->addWidget(FTemplateLabel);
  choice->addWidget(FTemplate);
  choice->addStretch(1);
  FSpare = new QLabel(this);
  FSpare->setFixedSize(40, 20);
  // A plain label has no double-click signal, so the window watches its events in eventFilter.
  FSpare->installEventFilter(this);
  choice->addWidget(FSpare);
  layout->addLayout(choice);

  FGrid = new TLibXGrid(this);
  // The code column is read-only, since codes change only through the model's add, insert, delete
  // and exchange. Width 0 keeps F12 among the columns without showing it.
  FGrid->SetColumns({fw::TGridColumn("code", "code", 50, {}, true),
                     fw::TGridColumn("Bumonmei", "部門の名称", 320),
                     fw::TGridColumn("F4", "部門区分", 80), fw::TGridColumn("F1", "入力区分=1", 90),
                     fw::TGridColumn("F12", "集計=1", 0)});
  layout->addWidget(FGrid, 1);

  auto* buttons = new QHBoxLayout;
  FAdd = new TLibBtBtn(Q("部門の新規追加"), this);
  FEditTemplate = new TLibBtBtn(Q("科目編集"), this);
  // Stays hidden until eventFilter sees a double-click on FSpare.
  FEditTemplate->hide();
  FExcel = new TLibBtBtn(Q("エクセル出力"), this);
  FApply = new TLibBtBtn(Q("実　行"), this);
  FCancel = new TLibBtBtn(Q("キャンセル"), this);
  FCancel->setToolTip(Q("データフォルダを作成しないで終了します。"));
  for (QPushButton* button : {FAdd, FEditTemplate, FExcel}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(FApply);
  buttons->addWidget(FCancel);
  layout->addLayout(buttons);

  FMovePanel = new QWidget(this);
  auto* panel = new QGridLayout(FMovePanel);
  FBum1 = new TLibEdit(FMovePanel);
  FBum2 = new TLibEdit(FMovePanel);
  FBum1->SetTabStopEnter(FBum2);
  for (TLibEdit* edit : {FBum1, FBum2}) edit->setFixedWidth(60);
  FMove = new TLibBtBtn(Q("部門移動の実行"), FMovePanel);
  FInsert = new TLibBtBtn(Q("部門挿入"), FMovePanel);
  FDelete = new TLibBtBtn(Q("部門削除"), FMovePanel);
  panel->addWidget(new QLabel(Q("部門"), FMovePanel), 0, 0);
  panel->addWidget(FBum1, 0, 1);
  panel->addWidget(new QLabel(Q("と部門"), FMovePanel), 0, 2);
  panel->addWidget(FBum2, 0, 3);
  panel->addWidget(new QLabel(Q("を入れ替えます"), FMovePanel), 0, 4);
  panel->addWidget(FMove, 0, 5);
  panel->addWidget(FInsert, 1, 5);
  panel->addWidget(FDelete, 2, 5);
  panel->setColumnStretch(4, 1);
  layout->addWidget(FMovePanel);

  FGrid->View()->installEventFilter(this);
  connect(FAdd, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (!FModel.AddDepartment()) return;
      // The new row waits for its name.
      fw::TDataSetModel& rows = FGrid->Model();
      // Column 1 is Bumonmei in the SetColumns order above; moving that column means changing this
      // index too.
      FGrid->View()->setCurrentIndex(rows.index(rows.CurrentRow(), 1));
      FGrid->View()->setFocus();
    });
  });
  connect(FApply, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // The model doesn't watch the combo box, so the index is handed over before the call that
      // uses it. The dialog closes only when Apply returns true; otherwise it stays open for
      // corrections.
      FModel.TemplateChoice = FTemplate->currentIndex();
      if (FModel.Apply()) accept();
    });
  });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FModel.Cancel();
    reject();
  });
  connect(FExcel, &QPushButton::clicked, this, [this] { Guarded([this] { FGrid->CopyExcel(); }); });
  connect(FEditTemplate, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      FModel.TemplateChoice = FTemplate->currentIndex();
      FModel.EditTemplate();
    });
  });
  connect(FMove, &QPushButton::clicked, this, [this] {
    Guarded([this] { FModel.Exchange(FBum1->text().toStdString(), FBum2->text().toStdString()); });
  });
  connect(FInsert, &QPushButton::clicked, this,
          [this] { Guarded([this] { FModel.InsertAtCurrent(); }); });
  connect(FDelete, &QPushButton::clicked, this,
          [this] { Guarded([this] { FModel.DeleteCurrent(); }); });
}

// FSource is a member and is destroyed before QWidget's destructor deletes the child grid, so the
// grid must let go of it first.
TBumonMWindow::~TBumonMWindow() { FGrid->SetDataSource(nullptr); }

// Refresh runs after a failed step too, as the step may have changed part of the model's state
// before it threw.
void TBumonMWindow::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
  Refresh();
}

void TBumonMWindow::Refresh() {
  FCancel->setEnabled(FModel.CancelEnabled);
  const bool hasAccounts = FModel.HasAccounts();
  // The hint comes with CR LF line ends; the label gets plain line feeds.
  FHint->setText(QString::fromUtf8(FModel.Hint()).replace("\r\n", "\n"));
  FTemplateLabel->setVisible(!hasAccounts);
  FTemplate->setVisible(!hasAccounts);
  FMovePanel->setVisible(hasAccounts);
}

void TBumonMWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt sends a show event each time the window is shown again. The flag is set before the model
  // starts, so a start that throws isn't repeated by a later show.
  if (FActivated) return;
  FActivated = true;
  Guarded([this] {
    FModel.FormShow();
    FModel.FormActivate();
    // Binding comes after FormShow and FormActivate, so the grid first reads the dataset once the
    // model has prepared it.
    FSource.SetDataSet(&FModel.Departments());
    FGrid->SetDataSource(&FSource);
  });
}

bool TBumonMWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSpare && event->type() == QEvent::MouseButtonDblClick) {
    FEditTemplate->show();
    FAdd->hide();
    return true;
  }
  // Enter moves to the next department; past the last one nothing is added.
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key, Key_Enter the one on the keypad. Returning true keeps the key
    // from the view's own handling.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      FGrid->Model().MoveBy(1);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
