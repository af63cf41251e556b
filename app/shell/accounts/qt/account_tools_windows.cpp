/*
 * Qt dialogs for maintaining the chart: editing an account's sub-accounts, editing a department's
 * names for them, and starting the renumbering or name alignment. The dialogs hold no accounting
 * logic; they connect grids, fields and buttons to list and renumbering objects that do the work
 * on the data. Both grid dialogs filter the key presses of their grid to steer Enter through the
 * cells, and close their list in done() before the dialog ends. Button actions that may fail
 * mostly run through one guard that turns exceptions into messages.
 */
#include "app/shell/accounts/qt/account_tools_windows.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>

#include "app/controls/lib_xgrid.h"
#include "app/shell/accounts/account_renumber.h"
#include "app/shell/accounts/account_work.h"
#include "app/shell/accounts/sub_accounts.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

namespace {

// Runs a button's action and keeps its exceptions from reaching Qt's event loop. EAbort ends the
// action silently, as a cancelled operation needs no message; its handler comes first so that the
// general one does not show it.
void Guarded(fw::TMessageSink& sink, const std::function<void()>& step) {
  try {
    step();
  } catch (const rtl::EAbort&) {
  } catch (const std::exception& e) {
    sink.Show(e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
}

// Returns 0 for anything but a key press, which matches no key tested here. The type is checked
// first because the cast is valid only for key events.
int PressedKey(const QEvent& event) {
  if (event.type() != QEvent::KeyPress) return 0;
  return static_cast<const QKeyEvent&>(event).key();
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Moves the record by `rowsDown` (storing the row left) and puts the
// grid's cell on `column` of the record then current.
void MoveToCell(TLibXGrid& grid, int rowsDown, int column) {
  fw::TDataSetModel& model = grid.Model();
  if (rowsDown != 0) model.MoveBy(rowsDown);
  // The row is read after the move, so the cell follows the record actually reached. A negative
  // row, when there is no current one, is raised to 0.
  grid.View()->setCurrentIndex(model.index(std::max(model.CurrentRow(), 0), column));
}

}  // namespace

// A null `chart` selects the books. `sink` is captured by reference in the button handlers and
// must therefore outlive the window.
THojokamokuWindow::THojokamokuWindow(TDM& dm, const std::string& account, fw::TMessageSink& sink,
                                     QWidget* parent, korval::TKORVALDatabase* chart)
    : QDialog(parent), FList(std::make_unique<THojokamokuList>(dm, account, sink, chart)) {
  setWindowTitle("Hojokamoku");
  auto* layout = new QHBoxLayout(this);
  FGrid = new TLibXGrid(this);
  FSource.SetDataSet(&FList->Table());
  FGrid->SetDataSource(&FSource);
  FGrid->SetColumns(
      {{"hojo_CD", "コード", 60, Qt::AlignCenter}, {"補助科目名", "補助科目名", 220}});
  FGrid->setMinimumSize(320, 360);
  layout->addWidget(FGrid, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel("科目の追加は［↓］キーを押してください。", this));
  side->addWidget(new QLabel("コード　科目名\n001  　　○○○\n002　　　□□□\n003　　　◇◇◇", this));
  auto* remove = new QPushButton("削    除", this);
  auto* close = new QPushButton("閉じる", this);
  side->addWidget(remove);
  FCount = new QSpinBox(this);
  FCount->setRange(1, 999);
  FCount->hide();
  // A flat button without a caption. Clicking it reveals the count field and the button that
  // creates that many rows, both hidden until then.
  auto* secret = new QPushButton(this);
  secret->setFlat(true);
  secret->setFixedSize(24, 24);
  auto* create = new QPushButton("作成", this);
  create->hide();
  side->addWidget(secret);
  side->addWidget(FCount);
  side->addWidget(create);
  side->addStretch();
  side->addWidget(close);
  layout->addLayout(side);
  // Done once FGrid is set, because the filter compares the watched object with the grid's view.
  FGrid->View()->installEventFilter(this);
  connect(remove, &QPushButton::clicked, this,
          [this, &sink] { Guarded(sink, [this] { FList->DeleteCurrent(); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(secret, &QPushButton::clicked, this, [this, create] {
    FCount->show();
    create->show();
  });
  connect(create, &QPushButton::clicked, this,
          [this, &sink] { Guarded(sink, [this] { FList->CreateRows(FCount->value()); }); });
}

// Defined here rather than in the header, where the list class is only declared: unique_ptr needs
// the complete type to delete it.
THojokamokuWindow::~THojokamokuWindow() = default;

// Accepting, Escape and the window's close button all arrive here, so the list is closed on each
// way out. An error while closing does not keep the dialog open.
void THojokamokuWindow::done(int result) {
  try {
    FList->Close();
  } catch (const std::exception&) {
    // A row that cannot be stored stays unstored, as the grid showed it.
  }
  QDialog::done(result);
}

bool THojokamokuWindow::eventFilter(QObject* watched, QEvent* event) {
  const int key = PressedKey(*event);
  if (key == 0 || watched != FGrid->View()) return QDialog::eventFilter(watched, event);
  QTableView& view = *FGrid->View();
  if (IsEnter(key)) {
    // A cell's typed text is in its row by now: the grid stores it on Enter.
    if (view.currentIndex().column() <= 0) {
      MoveToCell(*FGrid, 0, 1);
    } else {
      MoveToCell(*FGrid, 1, 0);
    }
    return true;
  }
  korval::TKORVALTable& table = FList->Table();
  // While a new row is being inserted, Down is left to the grid, so that a second row is not
  // appended on top of an unfinished one.
  if (key == Qt::Key_Down && table.State() != fw::TDataSetState::dsInsert) {
    // A new sub-account is added by moving down past the last one.
    FGrid->Model().MoveBy(1);
    // With rows 001 and 002, Down on 001 reaches 002 and adds nothing; Down on 002 runs into the
    // end and appends. Requiring the browse state means that a row still being edited after the
    // move does not lead to an append.
    if (table.Eof() && table.State() == fw::TDataSetState::dsBrowse) {
      try {
        table.Append();
      } catch (const std::exception& error) {
        // The error is reported here, and the cell is then placed on whichever record is current.
        fw::HandleException(error);
      }
      MoveToCell(*FGrid, 0, 0);
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TKamokuHojoWindow::TKamokuHojoWindow(TDM& dm, const std::string& account, QWidget* parent)
    : QDialog(parent), FNames(std::make_unique<TKamokuHojo>(dm, account)) {
  setWindowTitle("kamoku_hojo");
  // Comes before the department list, the current department and the table are used below.
  FNames->Activate();
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  FDepartments = new QComboBox(this);
  // Items are added in list order, so an item's index in the box is the department index that
  // Choose() receives.
  for (const std::string& name : FNames->Departments()) {
    FDepartments->addItem(QString::fromStdString(name));
  }
  FDepartments->setCurrentIndex(FNames->Current());
  left->addWidget(FDepartments);
  FGrid = new TLibXGrid(this);
  FSource.SetDataSet(&FNames->Table());
  FGrid->SetDataSource(&FSource);
  FGrid->SetColumns(
      {{"hojo_CD", "コード", 60, Qt::AlignCenter, true}, {"補助科目名", "補助科目名", 220}});
  FGrid->setMinimumSize(320, 320);
  left->addWidget(FGrid, 1);
  layout->addLayout(left, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(
      new QLabel("補助科目名の変更しか出来ません。\n　\n補助科目の追加をしたい場合は、\n"
                 "勘定科目の設定画面で追加してから\nこの画面に再度入ってください。\n  \n"
                 "補助科目名を空白にすると、共通の\n補助科目名になります。\n　\n"
                 "補助科目名を表示させたくない場合は\n空白のスペースを一文字入れてください。",
                 this));
  auto* close = new QPushButton("閉じる", this);
  side->addStretch();
  side->addWidget(close);
  layout->addLayout(side);
  FGrid->View()->installEventFilter(this);
  // activated is emitted only for a choice by the user, so setting the initial index above does
  // not trigger Choose().
  connect(FDepartments, &QComboBox::activated, this, [this](int index) { FNames->Choose(index); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

TKamokuHojoWindow::~TKamokuHojoWindow() = default;

// As in the sub-account window, the names are closed on every way out and a failure does not stop
// the dialog from closing.
void TKamokuHojoWindow::done(int result) {
  try {
    FNames->Close();
  } catch (const std::exception&) {}
  QDialog::done(result);
}

bool TKamokuHojoWindow::eventFilter(QObject* watched, QEvent* event) {
  // Enter goes straight down the name column, whichever column it was pressed in, since names are
  // all that is edited here. Other keys keep their usual handling.
  if (watched == FGrid->View() && IsEnter(PressedKey(*event))) {
    MoveToCell(*FGrid, 1, 1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// `dm` and `sink` are captured by reference in the handlers and must outlive this window.
TKamokuWorkWindow::TKamokuWorkWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("kamoku_Work");
  auto* layout = new QVBoxLayout(this);
  auto* renumber = new QPushButton("総勘定科目ｺｰﾄﾞﾘﾅﾝﾊﾞﾘﾝｸﾞ", this);
  auto* indent = new QPushButton("P/L科目字頭揃え", this);
  indent->setToolTip("科目挿入が出来なくなったら実行してください。");
  auto* close = new QPushButton("閉じる", this);
  layout->addWidget(renumber);
  layout->addWidget(indent);
  layout->addWidget(close);
  connect(renumber, &QPushButton::clicked, this, [this, &dm, &sink] {
    // The window lives on the stack and exec() blocks until it is closed, so it is destroyed when
    // the handler returns.
    TRenumberWindow window(dm, sink, this);
    window.exec();
  });
  connect(indent, &QPushButton::clicked, this,
          [&dm, &sink] { Guarded(sink, [&dm] { ReindentNames(dm.Data()); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

TRenumberWindow::TRenumberWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FDM(dm), FSink(sink) {
  setWindowTitle("kamoku_Renumber");
  auto* layout = new QGridLayout(this);
  layout->addWidget(
      new QLabel("この処理を実行すると、科目ｺｰﾄﾞは１０番刻みでﾘﾅﾝﾊﾞﾘﾝｸﾞされます。", this), 0, 0, 1,
      5);
  layout->addWidget(new QLabel("開始番号　　　　　　　　　終了番号", this), 1, 0, 1, 3);
  // Taken by reference to the pointer, so that the new field is stored in the array. Positions 0
  // to 3 are old start, old end, new start and step; Execute() and the header's accessors rely on
  // that order.
  for (QLineEdit*& field : FFields) {
    field = new QLineEdit(this);
    field->setMaxLength(5);
    field->setFixedWidth(80);
  }
  FFields[3]->setText("10");
  layout->addWidget(FFields[0], 2, 0);
  layout->addWidget(new QLabel("～", this), 2, 1);
  layout->addWidget(FFields[1], 2, 2);
  layout->addWidget(new QLabel("⇒", this), 2, 3);
  layout->addWidget(new QLabel("新しい開始番号", this), 1, 4);
  layout->addWidget(FFields[2], 2, 4);
  layout->addWidget(new QLabel("Step", this), 3, 3);
  layout->addWidget(FFields[3], 3, 4);
  auto* run = new QPushButton("実　　行", this);
  layout->addWidget(run, 4, 4);
  connect(run, &QPushButton::clicked, this, [this] { Execute(); });
}

// The texts are passed on trimmed but otherwise unchecked, so a blank field arrives as an empty
// string. `done` is set only when the renumbering returns; after an exception it is still false,
// and Guarded has already dealt with the error. The window stays open either way.
bool TRenumberWindow::Execute() {
  bool done = false;
  Guarded(FSink, [this, &done] {
    TRenumberInput input;
    input.OldStart = FFields[0]->text().trimmed().toStdString();
    input.OldEnd = FFields[1]->text().trimmed().toStdString();
    input.NewStart = FFields[2]->text().trimmed().toStdString();
    input.Step = FFields[3]->text().trimmed().toStdString();
    done = TKamokuRenumber(FDM.Data(), FDM.Work(), FSink).Execute(input);
  });
  return done;
}

}  // namespace app::accounts
