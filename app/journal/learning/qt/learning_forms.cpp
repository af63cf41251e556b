/*
 * Shows model datasets in grids and turns key presses and button clicks into calls on a model that
 * the caller owns and must keep alive longer than the form. Each constructor builds the widgets
 * and puts the form itself as event filter on the grid's view, so the filter sees keys before the
 * view does. Showing a form resets its state, so one form can be opened repeatedly. Answers are
 * stored before accept() or reject(), and the caller reads them afterwards. Each destructor
 * detaches the grid first, because the data sources are members and die before the child widgets.
 */
#include "app/journal/learning/qt/learning_forms.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/journal/learning/tekiyou_dictionary.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// Decodes UTF-8 and turns each CR LF pair into a single LF, the line break Qt's widgets expect.
QString Text(const char* utf8) { return QString::fromUtf8(utf8).replace("\r\n", "\n"); }

// The label belongs to `parent`, which deletes it. Word wrap lets a long hint grow downwards
// instead of widening the dialog.
QLabel* Hint(const char* text, QWidget* parent) {
  auto* label = new QLabel(Text(text), parent);
  label->setWordWrap(true);
  return label;
}

// An auto-repeat of Enter: a key held down since before the list opened.
bool HeldEnter(const QKeyEvent& key) {
  // The first press of a key is not an auto-repeat, so an Enter struck after the list opened
  // passes. Both the main and the keypad Enter count.
  return key.isAutoRepeat() && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
}

// The character a key gives the models: '\r' Enter, '\x1b' Esc, a digit;
// 0 for the keys the grid keeps.
char ModelKey(const QKeyEvent& key) {
  // Enter and Esc are told by key code, since their text differs between platforms and keys.
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return '\r';
    case Qt::Key_Escape:
      return '\x1b';
    default:
      break;
  }
  // Digits are told by their text, so the main row and the keypad give the same answer: "5" gives
  // '5'. A letter, a full-width digit or a key without text gives 0. The range check also keeps
  // the narrowing to char lossless.
  const QString text = key.text();
  if (text.size() == 1 && text[0] >= QChar('0') && text[0] <= QChar('9'))
    return char(text[0].unicode());
  return 0;
}

// Whether a cell editor of `view` has the focus: keys it passes on to the
// view are its own (its text reaches the row after them).
bool CellEditorOpen(const QTableView& view) {
  // Focus may be nowhere, hence the null test. An editor is a child of the view's viewport, not of
  // the view directly, which is why the ancestor test is used; the view itself is excluded because
  // then no cell is open.
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && focus != &view && view.isAncestorOf(focus);
}

// The grid keeps using `source` after the return, so the calling form holds it as a member and
// detaches the grid in its destructor.
TLibXGrid* NewGrid(QWidget* parent, fw::TDataSource& source, fw::TDataSet& dataSet) {
  auto* grid = new TLibXGrid(parent);
  grid->SetSelectLine(true);
  source.SetDataSet(&dataSet);
  grid->SetDataSource(&source);
  return grid;
}

}  // namespace

// TLearnedAccountsForm

TLearnedAccountsForm::TLearnedAccountsForm(TLearnedAccounts& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  // The side is read once here, so a form serves the side its model had at construction. It
  // selects the caption and the code column: "code1" for debit, "code2" for credit.
  const bool debit = model.Side() == TLearnedSide::Debit;
  setWindowTitle(Text(debit ? learned_text::DEBIT_CAPTION : learned_text::CREDIT_CAPTION));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Hint(learned_text::HINT, this));
  layout->addWidget(Hint(learned_text::HINT2, this));
  FGrid = NewGrid(this, FSource, model.Table());
  FGrid->SetReadOnly(true);
  FGrid->SetColumns({{debit ? "code1" : "code2", debit ? "科目ｺｰﾄﾞ" : "科目コード", 80},
                     {"kamokumei", "科目名", 300}});
  // Keys are delivered to the inner view, not to the grid around it, so the filter has to sit
  // there.
  FGrid->View()->installEventFilter(this);
  layout->addWidget(FGrid, 1);
  auto* buttons = new QHBoxLayout;
  FList = new QPushButton(Text(learned_text::LIST_BUTTON), this);
  FDelete = new QPushButton(Text(learned_text::DELETE_BUTTON), this);
  FCancel = new QPushButton(Text("キャンセル"), this);
  for (QPushButton* button : {FList, FDelete, FCancel}) {
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then click one
    // of them instead of choosing a row.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  connect(FList, &QPushButton::clicked, this, [this] { Finish(FModel.ListAccounts()); });
  // Deleting gives no answer and leaves the dialog open. The click took the focus to the button,
  // so it is handed back for the next key to reach the list.
  connect(FDelete, &QPushButton::clicked, this, [this] {
    FModel.DeleteCurrent();
    FGrid->View()->setFocus();
  });
  connect(FCancel, &QPushButton::clicked, this, [this] { Finish(FModel.Cancel()); });
  resize(440, 520);
}

// Must come before the members go: FSource is destroyed ahead of the grid, which the QDialog base
// deletes later as a child.
TLearnedAccountsForm::~TLearnedAccountsForm() { FGrid->SetDataSource(nullptr); }

// Each opening starts without an answer, so a cancelled second use cannot return the account
// chosen in the first.
void TLearnedAccountsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FChosen = {};
  FModel.Activate();
  FGrid->View()->setFocus();
}

// The one way the model's answers close the dialog. A step without Close leaves it open and the
// stored answer untouched. FChosen is set before accept() or reject(), so whoever is notified of
// the closing already reads the new value; an empty code counts as a cancel.
void TLearnedAccountsForm::Finish(const TLearnedStep& step) {
  if (!step.Close) return;
  FChosen = step.Chosen;
  if (FChosen.Code.empty())
    reject();
  else
    accept();
}

bool TLearnedAccountsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    // The repeats of the Enter held down in the slip's field that opened
    // the list choose nothing: only a press made in the list does.
    if (HeldEnter(*static_cast<QKeyEvent*>(event))) return true;
    // Returning true keeps Enter, Esc and digits from the view and from QDialog's own handling of
    // them. Keys that map to 0, such as the arrows, go on to the view and move the current row.
    const char key = ModelKey(*static_cast<QKeyEvent*>(event));
    if (key != 0) {
      Finish(FModel.KeyPress(key));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// TTekiyouForm

TTekiyouForm::TTekiyouForm(TTekiyouDictionary& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(Text("摘要"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Hint(tekiyou_text::HINT, this));
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(new QLabel(Text(tekiyou_text::SEARCH_LABEL), this));
  FSearch = new QLineEdit(this);
  FSearch->installEventFilter(this);
  searchRow->addWidget(FSearch, 1);
  layout->addLayout(searchRow);
  // Both sources are filled here but the grid is attached to neither yet; ShowRows, run on each
  // showing, picks one.
  FTableSource.SetDataSet(&model.Table());
  FResultsSource.SetDataSet(&model.Results());
  FGrid = new TLibXGrid(this);
  FGrid->SetSelectLine(true);
  FGrid->View()->installEventFilter(this);
  // Enter in a cell being typed chooses the row once the text is in it.
  connect(FGrid->View()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // Qt's delegates give this hint for Enter, after the text was committed to the model.
            // Tab, Esc and loss of focus close the editor with other hints and must not choose a
            // row.
            if (hint != QAbstractItemDelegate::SubmitModelCache) return;
            // The choice is taken first; ShowRows then asks again whether the model is searching
            // and attaches the grid accordingly.
            FChosen = FModel.Choose();
            ShowRows();
            accept();
          });
  layout->addWidget(FGrid, 1);
  auto* buttons = new QHBoxLayout;
  FInsert = new QPushButton(Text(tekiyou_text::INSERT_BUTTON), this);
  FDelete = new QPushButton(Text(tekiyou_text::DELETE_BUTTON), this);
  for (QPushButton* button : {FInsert, FDelete}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  layout->addWidget(Hint(tekiyou_text::HELP, this));
  // ShowRows comes before the index is built, because it may switch the grid to the other source
  // and its read-only state. The new row must be current before edit(), which opens the editor on
  // the current cell.
  connect(FInsert, &QPushButton::clicked, this, [this] {
    FModel.Insert();
    ShowRows();
    FGrid->View()->setFocus();
    FGrid->View()->setCurrentIndex(FGrid->Model().index(FGrid->Model().CurrentRow(), 0));
    FGrid->View()->edit(FGrid->View()->currentIndex());
  });
  connect(FDelete, &QPushButton::clicked, this, [this] {
    // While search results are shown the button does nothing.
    if (FModel.Searching()) return;
    FModel.DeleteCurrent();
    FGrid->View()->setFocus();
  });
  resize(520, 560);
}

// Whichever of the two sources is attached, the grid lets go of it before both are destroyed.
TTekiyouForm::~TTekiyouForm() { FGrid->SetDataSource(nullptr); }

// Has to run after each model call that can begin or end a search, or the grid would keep showing
// the former source. Search results are read-only; the columns are set again after each switch.
void TTekiyouForm::ShowRows() {
  FGrid->SetDataSource(FModel.Searching() ? &FResultsSource : &FTableSource);
  FGrid->SetReadOnly(FModel.Searching());
  FGrid->SetColumns({{"摘要名", "摘要名", 420}});
}

// Unlike the other two dialogs, this one does not activate its model: the caller does so before
// showing it. The text in the search field is left as it was.
void TTekiyouForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FChosen.clear();
  ShowRows();
  FGrid->View()->setFocus();
}

bool TTekiyouForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == FSearch) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // toStdString gives UTF-8, the encoding of the program's strings. Focus stays in the field,
      // so the search can be refined at once; Down leads to the rows.
      FModel.Search(FSearch->text().toStdString());
      ShowRows();
      return true;
    }
    if (key->key() == Qt::Key_Down) {
      FGrid->View()->setFocus();
      return true;
    }
  } else if (watched == FGrid->View() && !CellEditorOpen(*FGrid->View())) {
    // As in the accounts list, repeats are swallowed so that an Enter held down from before cannot
    // choose the first row.
    if (HeldEnter(*key)) return true;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        FChosen = FModel.Choose();
        ShowRows();
        accept();
        return true;
      // The pending cell edit is cancelled before the form closes, and the empty answer tells the
      // caller that nothing was chosen.
      case Qt::Key_Escape:
        FChosen.clear();
        FGrid->Model().CancelEdit();
        reject();
        return true;
      case Qt::Key_Up: {
        // Up on the first row goes back to the search field.
        fw::TDataSet* rows = FGrid->Model().DataSet();
        // Only a browsing dataset is moved here; while a row is being edited or inserted, Up is
        // left to the view.
        if (rows == nullptr || rows->State() != fw::TDataSetState::dsBrowse) break;
        // The step is tried first and Bof asked afterwards. The key is consumed either way,
        // otherwise the view would move up once more.
        rows->Prior();
        if (rows->Bof()) FSearch->setFocus();
        return true;
      }
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// TShiwakeMemForm

TShiwakeMemForm::TShiwakeMemForm(TJournalPatterns& model, std::vector<TPatternLine>& lines,
                                 QWidget* parent)
    : QDialog(parent), FModel(model), FLines(lines) {
  // `lines` is kept by reference, so the caller's vector must outlive the form; Select and
  // Register work on it directly.
  setWindowTitle(Text(pattern_text::CAPTION));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Hint(pattern_text::HINT, this));
  auto* bar = new QWidget(this);
  AddNavigator(bar);
  layout->addWidget(bar);
  FGrid = NewGrid(this, FSource, model.Headers());
  FGrid->SetColumns({{"ID", pattern_text::ID_TITLE, 100},
                     {"Name", pattern_text::NAME_TITLE, 260},
                     {"GID", pattern_text::GID_TITLE, 80, {}, true}});
  FGrid->View()->installEventFilter(this);
  layout->addWidget(FGrid, 1);
  // Enter on the ID column: the department's 10000s, then on to the name;
  // Enter on the name: the next row's ID.
  connect(FGrid->View()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            QTableView* view = FGrid->View();
            const QModelIndex at = view->currentIndex();
            // Enter on the ID column only. IdEntered needs the committed text: in department 3,
            // for example, a typed 5 becomes 30005. Other hints and columns are left to the view.
            if (hint == QAbstractItemDelegate::SubmitModelCache && at.column() == 0) {
              FModel.IdEntered();
              view->setCurrentIndex(at.sibling(at.row(), 1));
            }
          });

  auto* choices = new QHBoxLayout;
  // Radio buttons exclude each other within one parent, so each pair needs its own box; in a
  // common parent, picking an amount option would clear the department choice.
  auto* choiceBox = new QGroupBox(Text(pattern_text::CHOICE), this);
  auto* choiceRow = new QHBoxLayout(choiceBox);
  FAll = new QRadioButton(Text(pattern_text::CHOICE_ALL), choiceBox);
  FBumon = new QRadioButton(Text(pattern_text::CHOICE_BUMON), choiceBox);
  choiceRow->addWidget(FAll);
  choiceRow->addWidget(FBumon);
  FChoiceBox = choiceBox;
  auto* amountBox = new QGroupBox(this);
  auto* amountRow = new QHBoxLayout(amountBox);
  FAmountsKept = new QRadioButton(Text(pattern_text::AMOUNTS_KEPT), amountBox);
  FAmountsZero = new QRadioButton(Text(pattern_text::AMOUNTS_ZERO), amountBox);
  amountRow->addWidget(FAmountsKept);
  amountRow->addWidget(FAmountsZero);
  choices->addWidget(choiceBox);
  choices->addWidget(amountBox);
  layout->addLayout(choices);
  // One button of each pair is enough: FBumon also toggles, with false, when FAll is picked. The
  // same holds for the amounts.
  connect(FBumon, &QRadioButton::toggled, this, [this](bool on) { FModel.SetPerBumon(on); });
  connect(FAmountsZero, &QRadioButton::toggled, this,
          [this](bool on) { FModel.SetAmountsZero(on); });

  auto* moveRow = new QHBoxLayout;
  FMove = new QPushButton(Text(pattern_text::MOVE_BUTTON), this);
  FMoveTarget = new QLineEdit(this);
  FMoveTarget->setPlaceholderText(Text(pattern_text::MOVE_TARGET));
  FMoveTarget->setInputMethodHints(Qt::ImhDigitsOnly);
  FMoveTarget->setMaximumWidth(120);
  moveRow->addWidget(FMove);
  moveRow->addWidget(FMoveTarget);
  moveRow->addStretch(1);
  // A label has no click signal; its double-click is caught in eventFilter. The fixed size gives
  // the empty label an area to hit.
  FRebuild = new QLabel(this);
  FRebuild->setFixedSize(16, 16);
  FRebuild->installEventFilter(this);
  moveRow->addWidget(FRebuild);
  layout->addLayout(moveRow);
  connect(FMove, &QPushButton::clicked, this, [this] {
    bool ok = false;
    // The digits-only setting above is merely a hint to input methods, so the text is still
    // checked: " 12 " gives 12, while an empty field or "1a" moves nothing.
    const int target = FMoveTarget->text().trimmed().toInt(&ok);
    if (ok) FModel.MoveToDepartment(target);
  });

  auto* buttons = new QHBoxLayout;
  FSelect = new QPushButton(Text(pattern_text::SELECT_BUTTON), this);
  FRegister = new QPushButton(Text(pattern_text::REGISTER_BUTTON), this);
  FCancel = new QPushButton(Text("キャンセル"), this);
  buttons->addStretch(1);
  for (QPushButton* button : {FSelect, FRegister, FCancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  // The model fills the lines before accept(), because accept() runs done(), which closes the
  // model. Register keeps the same order.
  connect(FSelect, &QPushButton::clicked, this, [this] {
    FModel.Select(FLines);
    accept();
  });
  connect(FRegister, &QPushButton::clicked, this, [this] {
    FModel.Register(FLines);
    accept();
  });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FModel.Cancel();
    reject();
  });
  resize(590, 600);
}

// Same order as in the other forms: the grid is detached while FSource still exists.
TShiwakeMemForm::~TShiwakeMemForm() { FGrid->SetDataSource(nullptr); }

void TShiwakeMemForm::AddNavigator(QWidget* bar) {
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  fw::TDataSet& headers = FModel.Headers();
  // The order is relied on by SetMode: entries 0 to 3 only move, entries 4 to 7 change data.
  // `headers` refers to the model's dataset, not to a local object, so the functions stay valid
  // after this method returns.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"|◀", [&headers] { headers.First(); }},
      {"◀", [&headers] { headers.Prior(); }},
      {"▶", [&headers] { headers.Next(); }},
      {"▶|", [&headers] { headers.Last(); }},
      {"＋", [&headers] { headers.Append(); }},
      {"－", [this] { FModel.DeleteCurrent(); }},
      {"▲", [&headers] { headers.Edit(); }},
      {"✔",
       [&headers] {
         // In browse state there is no pending row, and the click does nothing.
         if (headers.State() != fw::TDataSetState::dsBrowse) headers.Post();
       }},
  };
  for (const auto& [caption, step] : steps) {
    auto* button = new QPushButton(QString::fromUtf8(caption), bar);
    button->setAutoDefault(false);
    button->setFixedWidth(40);
    // connect stores its own copy of the function, so the local table may go out of scope.
    connect(button, &QPushButton::clicked, this, step);
    row->addWidget(button);
    FNavigator.push_back(button);
  }
  row->addStretch(1);
}

void TShiwakeMemForm::SetMode() {
  // Value 1 means reading a pattern into the slip; anything else means registering. Exactly one of
  // the two main buttons is visible.
  const bool reading = FModel.shinki == 1;
  FSelect->setVisible(reading);
  FRegister->setVisible(!reading);
  // New headers are added and names edited only while registering.
  FGrid->SetReadOnly(reading);
  // Of the eight buttons, insert, delete, edit and post are disabled while reading; the four
  // moving ones stay usable.
  for (size_t i = 4; i < FNavigator.size(); ++i) FNavigator[i]->setEnabled(!reading);
  FChoiceBox->setVisible(FModel.ChoiceShown());
  // Moving to another department is offered only while reading and only when the department choice
  // itself is shown.
  const bool moving = reading && FModel.ChoiceShown();
  FMove->setVisible(moving);
  FMoveTarget->setVisible(moving);
}

void TShiwakeMemForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Activate comes first, so the buttons and SetMode reflect the state it leaves. The mode is set
  // on each showing because the caller may change `shinki` in between.
  FModel.Activate();
  (FModel.PerBumon() ? FBumon : FAll)->setChecked(true);
  (FModel.AmountsZero() ? FAmountsZero : FAmountsKept)->setChecked(true);
  SetMode();
  FGrid->View()->setFocus();
}

// accept(), reject() and closing the window all end here, so the model is closed on each of these
// ways out, after the button's own work is done.
void TShiwakeMemForm::done(int result) {
  FModel.Close();
  QDialog::done(result);
}

bool TShiwakeMemForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FRebuild && event->type() == QEvent::MouseButtonDblClick) {
    FModel.RebuildDepartments();
    return true;
  }
  // Keys that an open cell editor passes on belong to that editor: its
  // text reaches the row only after the key.
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress &&
      !CellEditorOpen(*FGrid->View())) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      QTableView* view = FGrid->View();
      const QModelIndex at = view->currentIndex();
      // Enter on an ID that is not being edited does the same as finishing its editor. Otherwise,
      // also when no cell is current (column -1), the dataset advances, and the row is read back
      // afterwards because on the last row it may not have moved.
      if (at.column() == 0) {
        FModel.IdEntered();
        view->setCurrentIndex(at.sibling(at.row(), 1));
      } else {
        FGrid->Model().MoveBy(1);
        view->setCurrentIndex(view->model()->index(FGrid->Model().CurrentRow(), 0));
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
