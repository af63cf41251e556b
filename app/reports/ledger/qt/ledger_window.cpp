/*
 * Lays out the ledger screen and carries each choice from a hook to the model. An action that can
 * change the ledger table ends with Rebind, which makes the grid read the table again, and
 * Refresh, which copies the model's texts into the fields. The grid reads the model's table
 * through a data source owned here, so the model must outlive the window. The first showing goes
 * straight into the account choice.
 */
#include "app/reports/ledger/qt/ledger_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/journal/screens/input3_window.h"
#include "app/reports/ledger/index_tabs.h"
#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/qt/ledger_output.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

const QColor SUBTOTAL_SHADE(0xE0, 0xE0, 0xE0);
const QColor NOTE_PANEL(0xFF, 0xFF, 0x80);
const Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;

QPushButton* Button(const char* caption, QWidget* parent) {
  return new QPushButton(QString::fromUtf8(caption), parent);
}

QLineEdit* ReadOnlyEdit(QWidget* parent, int width, bool right = false) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setFixedWidth(width);
  if (right) edit->setAlignment(RIGHT);
  return edit;
}

// The field names must match the ledger table's. Only the second tekiyou column varies in width:
// 80 or 236, by the room in the window.
std::vector<fw::TGridColumn> Columns(int tekiyou2Width) {
  return {{"Denpyou_No", "伝票番号", 70, RIGHT},
          {"hizuke", "日付", 80},
          {"zei", "税区分", 50},
          {"aitekamoku", "相手科目", 150},
          {"tekiyou1", "摘要名１", 240},
          {"tekiyou2", "摘要名２", tekiyou2Width},
          {"Lkingaku", "借　　方", 110, RIGHT},
          {"Rkingaku", "貸　　方", 110, RIGHT},
          {"zandaka", "残　　高", 110, RIGHT},
          {"FlgT", "部門コード", 70, RIGHT},
          {"FlgU", "決算整理", 60, RIGHT}};
}

}  // namespace

TmotocyouWindow::TmotocyouWindow(Tmotocyou& model, std::function<void()> periodDialog,
                                 QWidget* parent)
    : QDialog(parent), FModel(model), FPeriodDialog(std::move(periodDialog)) {
  setWindowTitle(QString::fromUtf8("総勘定元帳"));
  TDM& dm = model.DataModule();
  PickAccount = [this, &dm](const std::string& start) -> std::optional<TPickedAccount> {
    // The qualified name is needed: plain PickAccount would find the hook itself. The function
    // returns a plain value, so this optional is always filled, and callers also test for an empty
    // Code.
    return reports::PickAccount(dm, start, this);
  };
  PickSubAccount = [this, &dm](const std::string& start) -> std::optional<TPickedSubAccount> {
    return reports::PickSubAccount(dm, start, this);
  };
  SlipScreen = [this, &model](const std::string& slipNo) {
    journal::TInput3Window slips(model.DataModule(), model.Sink(), this);
    // The mode and the slip number are set before Open, whose result decides whether the screen is
    // run at all.
    slips.Buffer().State().Input3NewMode = 0;
    slips.Buffer().State().Input3DenpyoNo = slipNo;
    if (slips.Open()) slips.exec();
  };
  PrintDialog = [this](TLedgerPrintOptions& options) {
    // The range ends are chosen through the window's hooks, looked up at each click, so a replaced
    // hook serves this dialog too.
    TLedgerPrintDialog dialog(
        options, [this] { return PickAccount("00000"); },
        [this] { return PickSubAccount("00000"); }, this);
    return dialog.exec() == QDialog::Accepted;
  };
  ShowReport = [this](TLedgerPrintJob& job) { PreviewLedger(job, this); };
  IndexForm = [this, &model] {
    TIndex index(model.DataModule(), model.Sink());
    TIndexDialog dialog(
        index, [this](TIndexJob& job) { PreviewIndex(job, this); }, this);
    dialog.exec();
  };
  AskCsvName = [this](const std::string& proposed) { return AskCsvFileName(proposed, this); };

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FButton1 = Button("科目選択", this);
  FButton3 = Button("補助科目", this);
  FButton2 = Button("期間変更", this);
  FButton7 = Button("印　　刷", this);
  FButton5 = Button("エクセル出力", this);
  FButton10 = Button("全科目エクセル", this);
  FButton6 = Button("インデックス", this);
  FButton6->setToolTip(QString::fromUtf8("インデックスのタックシール印刷"));
  FButton9 = Button("CSV出力", this);
  // Hidden until the blank label FLabel6 is double-clicked; nothing hides it again afterwards.
  FButton9->setVisible(false);
  for (QPushButton* b :
       {FButton1, FButton3, FButton2, FButton7, FButton5, FButton10, FButton6, FButton9})
    top->addWidget(b);
  FLabel6 = new TClickLabel(QStringLiteral("    "), this);
  FLabel6->OnDoubleClick = [this] { FButton9->setVisible(true); };
  top->addWidget(FLabel6);
  top->addStretch();
  auto* close = Button("閉じる", this);
  top->addWidget(close);
  layout->addLayout(top);
  connect(FButton1, &QPushButton::clicked, this, [this] { Guarded([this] { ChooseAccount(); }); });
  connect(FButton3, &QPushButton::clicked, this,
          [this] { Guarded([this] { ChooseSubAccount(); }); });
  connect(FButton2, &QPushButton::clicked, this, [this] { Guarded([this] { ChangePeriod(); }); });
  connect(FButton7, &QPushButton::clicked, this, [this] { Guarded([this] { Print(); }); });
  connect(FButton5, &QPushButton::clicked, this, [this] { FGrid->CopyExcel(); });
  connect(FButton10, &QPushButton::clicked, this, [this] { Guarded([this] { CopyAll(); }); });
  connect(FButton6, &QPushButton::clicked, this, [this] { IndexForm(); });
  connect(FButton9, &QPushButton::clicked, this, [this] { Guarded([this] { WriteCsv(); }); });
  // QDialog::reject goes through done, so the model's FormClose runs for this button too.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* names = new QHBoxLayout;
  FEdit1 = ReadOnlyEdit(this, 220);
  FEdit2 = ReadOnlyEdit(this, 180);
  FDBEdit1 = ReadOnlyEdit(this, 130);
  FDBEdit2 = ReadOnlyEdit(this, 130);
  names->addWidget(FEdit1);
  names->addWidget(FEdit2);
  names->addSpacing(16);
  names->addWidget(FDBEdit1);
  names->addWidget(new QLabel(QString::fromUtf8("～"), this));
  names->addWidget(FDBEdit2);
  names->addSpacing(16);
  names->addWidget(new QLabel(QString::fromUtf8("件数"), this));
  FEdit3 = ReadOnlyEdit(this, 70, true);
  names->addWidget(FEdit3);
  names->addSpacing(16);
  names->addWidget(new QLabel(QString::fromUtf8(Tmotocyou::TaxLegend), this));
  names->addStretch();
  layout->addLayout(names);

  auto* note = new QWidget(this);
  // A plain child widget does not paint its own background; without this the palette colour below
  // would not show.
  note->setAutoFillBackground(true);
  QPalette palette = note->palette();
  palette.setColor(QPalette::Window, NOTE_PANEL);
  note->setPalette(palette);
  auto* noteLayout = new QHBoxLayout(note);
  FButton4 = Button("伝票の訂正", note);
  noteLayout->addWidget(FButton4);
  noteLayout->addWidget(new QLabel(QString::fromUtf8(Tmotocyou::CorrectionNote), note));
  noteLayout->addStretch();
  layout->addWidget(note);
  connect(FButton4, &QPushButton::clicked, this, [this] { Guarded([this] { CorrectSlip(); }); });

  FGrid = new TLibXGrid(this);
  FSource = std::make_unique<fw::TDataSource>();
  FSource->SetDataSet(&FModel.Table());
  FGrid->SetDataSource(FSource.get());
  FGrid->SetColumns(Columns(80));
  FGrid->SetReadOnly(true);
  FGrid->View()->setSelectionBehavior(QAbstractItemView::SelectRows);
  korval::TKORVALTable* table = &FModel.Table();
  FGrid->OnDrawColumnCell = [this, table](QPainter& painter, const QRect& rect, int,
                                          fw::TField* field, bool selected) {
    // A null Flg means an ordinary row, left as the grid draws it, and so is a selected row, which
    // keeps its selection colour. Flg is read from the table's current record, so the table must
    // stand on the row being drawn.
    if (field == nullptr || selected || table->FieldByName("Flg")->IsNull()) return;
    // A month subtotal: the cell again on its shade.
    painter.fillRect(rect.adjusted(1, 1, -1, -1), SUBTOTAL_SHADE);
    painter.setPen(this->palette().color(QPalette::Text));
    const bool number = field->DataType() != fw::TFieldType::ftString;
    painter.drawText(rect.adjusted(4, 0, -4, 0),
                     int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
                     QString::fromStdString(field->DisplayText()));
  };
  layout->addWidget(FGrid, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(new QLabel(QString::fromUtf8("累計合計"), this));
  FEditEx1 = ReadOnlyEdit(this, 140, true);
  FEditEx2 = ReadOnlyEdit(this, 140, true);
  FEditEx3 = ReadOnlyEdit(this, 140, true);
  bottom->addWidget(FEditEx1);
  bottom->addWidget(FEditEx2);
  bottom->addWidget(FEditEx3);
  layout->addLayout(bottom);
  resize(1280, 760);
}

// The grid is a child widget, deleted by the base class after the members. FSource is gone by
// then, so the grid has to let go of it first.
TmotocyouWindow::~TmotocyouWindow() { FGrid->SetDataSource(nullptr); }

// Runs at each showing, so the caption and the correction button follow the model's state as of
// the last show. Column widths are set here too: a window 1050 wide gets 236 for the second
// tekiyou column, one 1049 wide gets 80, and a later resize changes nothing.
void TmotocyouWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const bool first = FModel.FormActivate();
  setWindowTitle(ToQ(FModel.Caption()));
  FButton4->setEnabled(FModel.CorrectionEnabled());
  FGrid->SetColumns(Columns(width() > 1049 ? 236 : 80));
  Refresh();
  if (first && !FShown) {
    // Set before the picker runs, so a showing while it is open, or after it failed, does not
    // start it again.
    FShown = true;
    Guarded([this] { ChooseAccount(); });
  }
}

void TmotocyouWindow::Rebind() {
  // The table is closed and opened again by every build: the grid reads it
  // afresh.
  FSource->SetDataSet(nullptr);
  FSource->SetDataSet(&FModel.Table());
}

// Only copies texts the model has ready, so it must come after the model call; the grid is left to
// Rebind.
void TmotocyouWindow::Refresh() {
  FEdit1->setText(ToQ(FModel.AccountName()));
  FEdit2->setText(ToQ(FModel.SubAccountName()));
  FDBEdit1->setText(ToQ(FModel.PeriodFromText()));
  FDBEdit2->setText(ToQ(FModel.PeriodToText()));
  FEdit3->setText(ToQ(FModel.LinesText()));
  FEditEx1->setText(ToQ(FModel.DebitText()));
  FEditEx2->setText(ToQ(FModel.CreditText()));
  FEditEx3->setText(ToQ(FModel.BalanceText()));
}

// No pick, or one with an empty Code, leaves the model on its account; the views are brought up to
// date either way.
void TmotocyouWindow::ChooseAccount() {
  FButton7->setEnabled(true);
  const std::optional<TPickedAccount> picked = PickAccount(FModel.PickerStart());
  if (picked && !picked->Code.empty())
    FModel.AccountChosen(picked->Code, picked->FlgC, picked->Name);
  Rebind();
  Refresh();
}

void TmotocyouWindow::ChooseSubAccount() {
  const std::optional<TPickedSubAccount> picked = PickSubAccount(FModel.PickerStart());
  if (picked && !picked->Code.empty())
    FModel.SubAccountChosen(picked->Code, picked->FlgC, picked->Hojo, picked->Name);
  Rebind();
  Refresh();
}

void TmotocyouWindow::ChangePeriod() {
  // The model decides when to run the dialog and the picker. The picker callback skips Rebind and
  // Refresh, which follow once the model call returns.
  FModel.ChangePeriod(FPeriodDialog, [this] {
    const std::optional<TPickedAccount> picked = PickAccount(FModel.PickerStart());
    if (picked && !picked->Code.empty())
      FModel.AccountChosen(picked->Code, picked->FlgC, picked->Name);
  });
  Rebind();
  Refresh();
}

// TLedgerPrint::Finish has to run on every path, cancel and error included, so that the screen is
// back on its own account afterwards. The job lives in the inner block, so it is gone before
// Finish runs.
void TmotocyouWindow::Print() {
  TLedgerPrintOptions options;
  TLedgerPrint print(FModel);
  try {
    if (PrintDialog(options)) {
      setCursor(Qt::WaitCursor);
      std::unique_ptr<TLedgerPrintJob> job = print.Prepare(options);
      unsetCursor();
      if (job) ShowReport(*job);
    }
  } catch (...) {
    unsetCursor();
    print.Finish();
    Rebind();
    Refresh();
    throw;
  }
  print.Finish();
  Rebind();
  Refresh();
}

void TmotocyouWindow::CopyAll() {
  FModel.CopyAllAccounts([this] {
    // CopyExcel works from the grid, so the grid is bound to the table afresh before each copy.
    Rebind();
    FGrid->CopyExcel();
  });
  Rebind();
  Refresh();
}

// The model finds the slip number of the current row; without one, as on the total row, it does
// not call the hook.
void TmotocyouWindow::CorrectSlip() {
  // The slip screen opens over the ledger, modally.
  FModel.CorrectSlip([this](const std::string& slipNo) { SlipScreen(slipNo); });
  Rebind();
  Refresh();
}

void TmotocyouWindow::WriteCsv() {
  const std::optional<std::string> name = AskCsvName(Tmotocyou::DefaultCsvPath());
  if (name) FModel.ExportCsv(*name);
}

// Accept, reject and the window's close box all come through here. Destroying the window without
// closing it does not.
void TmotocyouWindow::done(int result) {
  FModel.FormClose();
  QDialog::done(result);
}

}  // namespace app::reports
