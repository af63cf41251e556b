/*
 * Runs two entry dialogs: one for opening balances or prior-year figures, chosen by TKind, and one
 * for a two-page budget. Each connects its widgets to an entry object that holds the rows, while
 * table models display them. Refresh follows a change to the entry, because it resets the models
 * and brings labels and totals into line. Open must be called after construction, since it selects
 * the department, fills the grid and places the cursor. Closing by any route ends in done, where
 * the entry gets its last call before the dialog finishes.
 */
#include "app/reports/budget/qt/entry_windows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/reports/budget/budget_prints.h"
#include "app/reports/budget/qt/print_dialogs.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/budget/department_choice.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

using totals::TAccountRow;

namespace {

// Starts hidden; each window's Refresh decides whether it shows for the department in use.
QLabel* YellowLabel(QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(totals::TFiguresEntry::SUMMARY_LABEL), parent);
  label->setStyleSheet(QStringLiteral("background: yellow; color: black; padding: 4px;"));
  label->setVisible(false);
  return label;
}

// Adds codes and items in the same order, so combo index i stands for codes[i]. The vector is
// appended to, so it must arrive empty for the two to line up.
QComboBox* DepartmentCombo(TDM& dm, std::vector<int32_t>& codes, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (const totals::TDepartmentEntry& entry : totals::Departments(dm)) {
    codes.push_back(entry.Code);
    combo->addItem(QString::fromStdString(entry.Name));
  }
  combo->setMaxVisibleItems(20);
  return combo;
}

int IndexOf(const std::vector<int32_t>& codes, int32_t code) {
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return int(i);
  }
  // As a combo index, -1 means no selection, so an unlisted department leaves the combo blank.
  return -1;
}

QString CaptionOf(TDM& dm) {
  return QStringLiteral("データパス名【") + QString::fromStdString(dm.State().DataPathName) +
         QStringLiteral("】");
}

void SetUpGrid(TEnterTableView* grid) {
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // AnyKeyPressed lets typing over a cell start the editor at once; cells whose flags lack
  // ItemIsEditable still ignore it.
  grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::EditKeyPressed);
  grid->verticalHeader()->setDefaultSectionSize(22);
  grid->verticalHeader()->hide();
}

// Tkurikoshi2: the sub-accounts of one account with their opening balances.
class TSubAccountModel : public QAbstractTableModel {
public:
  // `row` is the parent account's row in the openings, not a row of this list, and must keep
  // meaning the same account while the model lives.
  TSubAccountModel(totals::Tkurikoshi& openings, fw::TMessageSink& sink, size_t row,
                   QObject* parent)
      : QAbstractTableModel(parent), FOpenings(openings), FSink(sink), FRow(row) {
    // The list is read once and never resized, so a valid index of this model stays in range in
    // data and setData.
    FList = FOpenings.SubAccounts(FRow);
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(FList.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 3;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const totals::TSubAccountRow& sub = FList[size_t(index.row())];
    if (role == Qt::TextAlignmentRole && index.column() == 2) {
      return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    if (index.column() == 0) return QString::fromStdString(sub.Code);
    if (index.column() == 1) return QString::fromStdString(sub.Name);
    // A stored zero opens the editor with "0". An empty amount falls through to AmountText, which
    // returns an empty string, so both roles then show nothing.
    if (role == Qt::EditRole && sub.Amount) {
      return QString::number(sub.Amount->Raw() / rtl::TCurrency::Scale);
    }
    return AmountText(sub.Amount);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const char* titles[3] = {"コード番号", "補助科目名", "期首繰越"};
    return QString::fromUtf8(titles[section]);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The right to edit is asked for the list as a whole, so the amount column is open on every
    // row or on none.
    if (index.column() == 2 && FOpenings.CanEditSubAccounts()) flags |= Qt::ItemIsEditable;
    return flags;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    totals::TAmount amount;
    if (!totals::ParseAmountText(value.toString().trimmed().toStdString(), amount)) {
      FSink.Show("金額は数字で入力してください。", "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      return false;
    }
    totals::TSubAccountRow& sub = FList[size_t(index.row())];
    // The openings are written first, under the sub-account's code. The local copy follows only on
    // success, so after a refusal the grid still shows the old amount.
    if (!FOpenings.SetSubAccount(FRow, sub.Code, amount)) return false;
    sub.Amount = amount;
    emit dataChanged(index, index);
    return true;
  }

private:
  totals::Tkurikoshi& FOpenings;
  fw::TMessageSink& FSink;
  size_t FRow;
  std::vector<totals::TSubAccountRow> FList;
};

}  // namespace

TEnterTableView::TEnterTableView(QWidget* parent) : QTableView(parent) {
  // Enter inside an editor commits it; the row formula and the move follow.
  connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // The default delegate gives this hint for Enter, while Tab and Escape give others, so
            // only Enter moves down. It commits the data before closing the editor, so setData has
            // already run when EnterOn is called. The connection is to the delegate present at
            // construction; a replacement would need its own.
            if (hint == QAbstractItemDelegate::SubmitModelCache) EnterOn(currentIndex().row());
          });
}

void TEnterTableView::keyPressEvent(QKeyEvent* event) {
  // Handles both the main and the keypad Enter when no editor is open. During editing the key goes
  // to the base class, and the closeEditor connection takes over the move.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state() != QAbstractItemView::EditingState) {
    EnterOn(currentIndex().row());
    return;
  }
  QTableView::keyPressEvent(event);
}

// Runs the owner's callback, then moves one row down in the same column. With 10 rows, Enter on
// row 4 goes to row 5, while on row 9 the test 10 < 10 fails and no move is made. A negative row
// means there is no current cell.
void TEnterTableView::EnterOn(int row) {
  if (row < 0) return;
  // Read before the callback, because OnEnter may reset the model, which clears the current index
  // and would leave column -1.
  const int column = currentIndex().column();
  if (OnEnter) OnEnter(row);
  // The row count is taken after the callback, so the limit fits the rows as they are then.
  if (model() != nullptr && row + 1 < model()->rowCount()) {
    setCurrentIndex(model()->index(row + 1, column));
  }
}

TFiguresWindow::TFiguresWindow(TDM& dm, fw::TMessageSink& sink, TKind kind, QWidget* parent)
    : QDialog(parent), FDM(dm), FSink(sink), FKind(kind), FCopy(dm, this) {
  QString amountTitle;
  std::function<bool(const totals::TAccountRow&)> blue;
  if (kind == TKind::Openings) {
    auto openings = std::make_unique<totals::Tkurikoshi>(dm, sink);
    // Taken before the move empties the unique_ptr. FEntry owns the object; this pointer only
    // gives access to the calls of the concrete type, and the other methods test it against null
    // to tell which kind of window this is.
    FOpenings = openings.get();
    FEntry = std::move(openings);
    amountTitle = QStringLiteral("期首繰越");
    blue = [](const totals::TAccountRow& row) { return !row.Level(0); };
  } else {
    auto prior = std::make_unique<totals::Tzenjitu>(dm, sink);
    FPriorYear = prior.get();
    FEntry = std::move(prior);
    amountTitle = QStringLiteral("前年度実績");
    blue = [](const totals::TAccountRow& row) {
      // Rows with FlgG 112 or 132 are kept out of the total colouring here, though the openings
      // window would colour them.
      return !row.Level(0) && row.FlgG != 112 && row.FlgG != 132;
    };
  }
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FDepartments = DepartmentCombo(dm, FCodes, this);
  top->addWidget(new QLabel(QStringLiteral("部門"), this));
  top->addWidget(FDepartments);
  auto* recalc = new QPushButton(QStringLiteral("再計算"), this);
  top->addWidget(recalc);
  auto* showZero = new QRadioButton(QStringLiteral("する"), this);
  auto* hideZero = new QRadioButton(QStringLiteral("しない"), this);
  // Checked before the toggled handler is connected, so this neither changes the entry nor
  // triggers a refresh.
  showZero->setChecked(true);
  top->addWidget(new QLabel(
      kind == TKind::Openings ? QStringLiteral("0円表示") : QStringLiteral("0円表示(印刷)"), this));
  top->addWidget(showZero);
  top->addWidget(hideZero);
  top->addStretch();
  layout->addLayout(top);
  FSummary = YellowLabel(this);
  layout->addWidget(FSummary);
  FGrid = new TEnterTableView(this);
  // The model keeps a reference to the entry, so FEntry must be set by now and not be replaced
  // later.
  FModel = new TFiguresTableModel(*FEntry, sink, amountTitle, blue, this);
  FGrid->setModel(FModel);
  SetUpGrid(FGrid);
  FGrid->setColumnWidth(0, 70);
  FGrid->setColumnWidth(1, 260);
  FGrid->setColumnWidth(2, 140);
  layout->addWidget(FGrid, 1);
  auto* bottom = new QHBoxLayout;
  if (kind == TKind::Openings) {
    FDebit = new QLineEdit(this);
    FCredit = new QLineEdit(this);
    for (QLineEdit* box : {FDebit, FCredit}) {
      box->setReadOnly(true);
      box->setAlignment(Qt::AlignRight);
    }
    bottom->addWidget(new QLabel(QStringLiteral("借方合計"), this));
    bottom->addWidget(FDebit);
    bottom->addWidget(new QLabel(QStringLiteral("貸方合計"), this));
    bottom->addWidget(FCredit);
    FSubAccounts = new QPushButton(QStringLiteral("補助科目繰越金設定"), this);
    FSubAccounts->setVisible(false);
    bottom->addWidget(FSubAccounts);
    connect(FSubAccounts, &QPushButton::clicked, this, [this] { SubAccounts(); });
    // SubAccounts tests the row itself, so a double click on an account without sub-accounts opens
    // no dialog.
    connect(FGrid, &QTableView::doubleClicked, this, [this] { SubAccounts(); });
  }
  bottom->addStretch();
  auto* print = new QPushButton(QStringLiteral("印　　刷"), this);
  bottom->addWidget(print);
  connect(print, &QPushButton::clicked, this, [this] { Print(); });
  FExcel = new QPushButton(
      kind == TKind::Openings ? QStringLiteral("エクセル出力") : QStringLiteral("エクセル"), this);
  bottom->addWidget(FExcel);
  connect(FExcel, &QPushButton::clicked, this, [this] { CopyExcel(); });
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  setWindowTitle(CaptionOf(dm));
  resize(720, 720);

  // Only the openings react to Enter with a calculation and a refresh; in the prior-year window
  // the callback does nothing and the grid just moves down.
  FGrid->OnEnter = [this](int) {
    if (FOpenings != nullptr) {
      FOpenings->Enter();
      Refresh();
    }
  };
  // The activated signal comes from a user's choice and not from setCurrentIndex, so
  // ChooseDepartment can set the combo without calling itself again.
  connect(FDepartments, &QComboBox::activated, this,
          [this](int index) { ChooseDepartment(index); });
  connect(recalc, &QPushButton::clicked, this, [this] {
    FEntry->Recalculate();
    Refresh();
  });
  // Radio buttons under one parent exclude each other, so choosing the second switches this one
  // off and a single connection covers both directions.
  connect(showZero, &QRadioButton::toggled, this, [this](bool on) {
    FEntry->SetShowZero(on);
    Refresh();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Must come after setModel, which gives the view a new selection model.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (FSubAccounts != nullptr) {
              // The button is created only for the openings, so FOpenings is set whenever this
              // branch runs.
              FSubAccounts->setVisible(FOpenings->HasSubAccounts(size_t(current.row())));
            }
          });
}

TFiguresWindow::~TFiguresWindow() = default;

void TFiguresWindow::Open() {
  FDepartments->setCurrentIndex(IndexOf(FCodes, FDM.State().BumonNo));
  FEntry->Recalculate();
  Refresh();
  // Placed after Refresh, whose reset would clear the current cell. Column 2 holds the amount, so
  // typing can begin at once.
  FGrid->setCurrentIndex(FModel->index(0, 2));
  FGrid->setFocus();
}

// Shows the entry's present state without recalculating, so callers do any calculation first. The
// debit and credit boxes exist only for the openings.
void TFiguresWindow::Refresh() {
  FModel->Refresh();
  FSummary->setVisible(!FEntry->InputDepartment());
  if (FOpenings != nullptr) {
    // The side totals show 0 rather than nothing.
    const auto total = [](rtl::TCurrency amount) {
      const QString text = AmountText(amount);
      return text.isEmpty() ? QStringLiteral("0") : text;
    };
    FDebit->setText(total(FOpenings->Totals().Debit));
    FCredit->setText(total(FOpenings->Totals().Credit));
  }
}

void TFiguresWindow::ChooseDepartment(int index) {
  if (index < 0 || size_t(index) >= FCodes.size()) return;
  FEntry->DepartmentChange(FCodes[size_t(index)]);
  // Set from the shared state rather than from `index`, so the combo shows the department actually
  // in force after the call.
  FDepartments->setCurrentIndex(IndexOf(FCodes, FDM.State().BumonNo));
  Refresh();
}

void TFiguresWindow::SubAccounts() {
  const int row = FGrid->currentIndex().row();
  // Guards both ways in, the button and the double click, against the other kind of window, no
  // current row and an account without sub-accounts.
  if (FOpenings == nullptr || row < 0 || !FOpenings->HasSubAccounts(size_t(row))) return;
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("補助科目の繰越金設定"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new TEnterTableView(&dialog);
  // The model and grid are children of the local dialog and go with it. This grid has no OnEnter,
  // so Enter there only moves down.
  auto* model = new TSubAccountModel(*FOpenings, FSink, size_t(row), &dialog);
  grid->setModel(model);
  SetUpGrid(grid);
  grid->setColumnWidth(1, 200);
  grid->setColumnWidth(2, 140);
  layout->addWidget(grid);
  dialog.resize(460, 360);
  grid->setCurrentIndex(model->index(0, 2));
  dialog.exec();
  // Runs however the dialog was closed, because each accepted edit was already written to the
  // openings by setData. The refresh then shows the account row and totals as they now stand.
  FOpenings->SubAccountsClosed(size_t(row));
  Refresh();
}

void TFiguresWindow::Print() {
  if (FPriorYear != nullptr) {
    // Calculated before the report is built from these same rows, so the preview and the refreshed
    // grid show the same figures.
    FPriorYear->CalcB();
    Refresh();
    std::unique_ptr<TStatementReport> report = PriorYearReport(FDM, FPriorYear->Rows());
    PreviewStatement(*report, this);
    return;
  }
  FEntry->Recalculate();
  Refresh();
  TkurikoshiPForm form(FDM, FSink);
  // FormShow comes before the dialog works on the form and FormClose after exec returns; the form
  // is local, so the dialog must be finished by then.
  form.FormShow();
  OpeningsPrintDialog(form, this)->exec();
  form.FormClose();
}

void TFiguresWindow::CopyExcel() {
  const std::string amount = FOpenings != nullptr ? "期首繰越" : "前年実績";
  const std::string sql = FOpenings != nullptr ? OpeningsCopySql(FEntry->ShowZero())
                                               : PriorYearCopySql(FEntry->ShowZero());
  // Keeps a second copy from being started while this one runs.
  FExcel->setEnabled(false);
  // The three names go with the grid's three columns in order, so a change to the model's columns
  // must be matched here.
  Guarded([&] { FCopy.CopyExcel(sql, CopyColumns(*FModel, {"code", "科目名", amount})); });
  FExcel->setEnabled(true);
}

// Accept, reject and the title bar's close button all lead here, so the closing calculation is not
// tied to one button.
void TFiguresWindow::done(int result) {
  if (FPriorYear != nullptr) {
    FPriorYear->CalcB();
  } else {
    FEntry->RecalculateCurrent();
  }
  QDialog::done(result);
}

// Both tabs work on the single FBudget member, each through its own model, so a change made on one
// page is there for the other after Refresh.
TYosanWindow::TYosanWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FDM(dm), FSink(sink), FBudget(dm, sink), FCopy(dm, this) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FDepartments = DepartmentCombo(dm, FCodes, this);
  top->addWidget(new QLabel(QStringLiteral("部門"), this));
  top->addWidget(FDepartments);
  auto* recalc = new QPushButton(QStringLiteral("再計算"), this);
  top->addWidget(recalc);
  auto* sides = new QButtonGroup(this);
  const char* sideNames[3] = {"全科目", "収　入", "支　出"};
  for (int i = 0; i < 3; ++i) {
    FSides[i] = new QRadioButton(QString::fromUtf8(sideNames[i]), this);
    // The button ids 0 to 2 are cast to TBudgetSide on a click and index FSides in Refresh, so the
    // order of names must follow that enum.
    sides->addButton(FSides[i], i);
    top->addWidget(FSides[i]);
  }
  FSides[0]->setChecked(true);
  top->addWidget(new QLabel(QStringLiteral("チェックをはずすと合計されません。"), this));
  const char* checkNames[4] = {"補正額１", "補正額２", "補正額３", "補正４"};
  for (int n = 0; n < 4; ++n) {
    FChecks[n] = new QCheckBox(QString::fromUtf8(checkNames[n]), this);
    top->addWidget(FChecks[n]);
  }
  top->addStretch();
  layout->addLayout(top);
  FSummary = YellowLabel(this);
  layout->addWidget(FSummary);
  FPages = new QTabWidget(this);
  for (int page = 0; page < 2; ++page) {
    FGrids[page] = new TEnterTableView(this);
    // The page number given here is compared with the budget's active page in the model's flags,
    // so it must equal the tab's index.
    FModels[page] = new TBudgetTableModel(FBudget, sink, page, this);
    FGrids[page]->setModel(FModels[page]);
    SetUpGrid(FGrids[page]);
    FGrids[page]->setColumnWidth(0, 60);
    FGrids[page]->setColumnWidth(1, 220);
    for (int c = 2; c < FModels[page]->columnCount(); ++c) FGrids[page]->setColumnWidth(c, 110);
    FGrids[page]->horizontalHeader()->setStretchLastSection(true);
    // The budget needs the row that was entered; Refresh then resets both models, after which the
    // grid moves to the next row.
    FGrids[page]->OnEnter = [this](int row) {
      FBudget.Enter(size_t(row));
      Refresh();
    };
  }
  const std::string title = dm.State().TitleYosan.empty() ? "予算書" : dm.State().TitleYosan;
  const std::string title2 = dm.State().TitleYosan2.empty() ? "予算書" : dm.State().TitleYosan2;
  FPages->addTab(FGrids[0], QString::fromStdString(title));
  FPages->addTab(FGrids[1], QStringLiteral("次年度") + QString::fromStdString(title2));
  layout->addWidget(FPages, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  auto* print = new QPushButton(QStringLiteral("予算書印刷"), this);
  FSupplementary = new QPushButton(QStringLiteral("補正予算書印刷"), this);
  FExcel = new QPushButton(QStringLiteral("エクセル出力"), this);
  bottom->addWidget(print);
  bottom->addWidget(FSupplementary);
  bottom->addWidget(FExcel);
  connect(print, &QPushButton::clicked, this, [this] { PrintStatement(); });
  connect(FSupplementary, &QPushButton::clicked, this, [this] { PrintSupplementary(); });
  connect(FExcel, &QPushButton::clicked, this, [this] { CopyExcel(); });
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  setWindowTitle(QStringLiteral("予算設定 ") + CaptionOf(dm));
  resize(1400, 800);

  connect(FDepartments, &QComboBox::activated, this,
          [this](int index) { ChooseDepartment(index); });
  // Recalculation is choosing the present department again. With nothing selected the index is -1,
  // which ChooseDepartment ignores.
  connect(recalc, &QPushButton::clicked, this,
          [this] { ChooseDepartment(FDepartments->currentIndex()); });
  // The idClicked signal needs a user's click, so the setChecked call in Refresh does not come
  // back here.
  connect(sides, &QButtonGroup::idClicked, this, [this](int id) {
    FBudget.SetSide(static_cast<totals::TBudgetSide>(id));
    Refresh();
  });
  // Corrections count from 1 and the array from 0, so box FChecks[0] reports as correction 1. The
  // number is captured by value because the loop variable is gone when the handler runs.
  for (int n = 1; n <= 4; ++n) {
    connect(FChecks[n - 1], &QCheckBox::toggled, this,
            [this, n](bool on) { FBudget.SetIncluded(n, on); });
  }
  // Connected after the tabs are added: adding the first tab emits currentChanged, and the handler
  // uses FSupplementary, which is created later than that.
  connect(FPages, &QTabWidget::currentChanged, this, [this](int page) {
    FSupplementary->setVisible(page == 0);
    // Must precede Refresh, since the models allow editing only on the budget's active page.
    FBudget.SetPage(page);
    Refresh();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

TYosanWindow::~TYosanWindow() = default;

void TYosanWindow::Open() {
  // Comes first because the check boxes, the side and the rows below are all read from the budget.
  FBudget.FormShow();
  for (int n = 1; n <= 4; ++n) {
    // Without the blocker, setting the box would fire toggled and send the value straight back
    // through SetIncluded.
    const QSignalBlocker block(FChecks[n - 1]);
    FChecks[n - 1]->setChecked(FBudget.Included(n));
  }
  FDepartments->setCurrentIndex(IndexOf(FCodes, FDM.State().BumonNo));
  Refresh();
  FGrids[0]->setCurrentIndex(FModels[0]->index(0, 2));
  FGrids[0]->setFocus();
}

void TYosanWindow::Refresh() {
  // Both models are reset, even the one on the hidden tab, because they show the same budget rows
  // and would otherwise go stale.
  FModels[0]->Refresh();
  FModels[1]->Refresh();
  FSummary->setVisible(FBudget.SummaryDepartment());
  const QSignalBlocker block(FSides[0]);
  FSides[int(FBudget.Side())]->setChecked(true);
}

void TYosanWindow::ChooseDepartment(int index) {
  if (index < 0 || size_t(index) >= FCodes.size()) return;
  FBudget.ChooseDepartment(FCodes[size_t(index)]);
  // As in the figures window, the combo follows the state's department, not the index that was
  // asked for.
  FDepartments->setCurrentIndex(IndexOf(FCodes, FDM.State().BumonNo));
  Refresh();
}

void TYosanWindow::PrintStatement() {
  // Brings the budget up to date before printing, and the grid with it, so paper and screen agree.
  FBudget.RefreshBudget();
  Refresh();
  TyosanPForm form(FDM, FSink);
  form.FormShow();
  // Set after FormShow so that nothing done there can replace it; the print choice starts from the
  // tab on screen, 0 or 1.
  form.Options.Choice = FPages->currentIndex();
  BudgetPrintDialog(form, this)->exec();
  form.FormClose();
}

void TYosanWindow::PrintSupplementary() {
  FBudget.RefreshBudget();
  Refresh();
  // Blocks a second start while the form and its dialog are in use; enabled again only after
  // FormClose.
  FSupplementary->setEnabled(false);
  TyosanPForm2 form(FDM, FSink);
  form.FormShow();
  SupplementaryPrintDialog(form, this)->exec();
  form.FormClose();
  FSupplementary->setEnabled(true);
}

void TYosanWindow::CopyExcel() {
  FExcel->setEnabled(false);
  Guarded([this] {
    // Done inside the guarded call together with the copy, so the budget is refreshed before the
    // query text is made and the columns are taken from the grid.
    FBudget.RefreshBudget();
    Refresh();
    const TBudgetTableModel& grid = *FModels[FPages->currentIndex()];
    std::vector<std::string> fields;
    // Names are gathered in column order through FieldOf, so the list fits whichever page is shown
    // and follows a change in the model's columns.
    for (int c = 0; c < grid.columnCount(); ++c) fields.push_back(BudgetFieldName(grid.FieldOf(c)));
    FCopy.CopyExcel(BudgetCopySql(FBudget.Side()), CopyColumns(grid, fields));
  });
  FExcel->setEnabled(true);
}

void TYosanWindow::done(int result) {
  // Called before the base class hides the dialog and emits finished, so the budget is already
  // closed for whoever waits on the result.
  FBudget.FormClose();
  QDialog::done(result);
}

}  // namespace app::reports
