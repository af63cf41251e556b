/*
 * Shows the inventory table in an editable grid and prints it. Grid, navigator buttons and print
 * all work on the one table of the model, which the window borrows and which must outlive it. The
 * first show refreshes the inventory and the closing of the dialog hands control back to the
 * model. A print goes from the typed options to a finished report and then to the replaceable
 * Output. Steps that can fail run through Guarded, so that the lines after them still restore
 * buttons or finish the closing.
 */
#include "app/reports/statements/qt/zaisan_window.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/reports/statements/qt/statement_output.h"
#include "app/reports/statements/zaisan.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Position of the balance in the list given to SetColumns; the shading and the Enter key both rely
// on it, so it changes with that list.
constexpr int BALANCE_COLUMN = 3;
const QColor BALANCE_TINT(0xE8, 0xE8, 0xE8);

}  // namespace

TZaisanWindow::TZaisanWindow(Tzaisan& model, TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FModel(model), FDM(dm), FSink(sink) {
  setWindowTitle(Q("財産目録"));
  // The default is set in the constructor, so a caller may replace it at any time before a print.
  Output = [this](TStatementPrint& print, const QString& title) {
    PreviewStatement(print, title, this);
  };
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  fw::TDataSet& table = FModel.Table();
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"|◀", [&table] { table.First(); }},
      {"◀", [&table] { table.Prior(); }},
      {"▶", [&table] { table.Next(); }},
      {"▶|", [&table] { table.Last(); }},
      {"＋", [&table] { table.Insert(); }},
      {"－", [&table] { table.Delete(); }},
      {"▲", [&table] { table.Edit(); }},
      {"✔",
       [&table] {
         // Post and Cancel are skipped while the table is only being browsed, as there is no
         // changed line to post or drop.
         if (table.State() != fw::TDataSetState::dsBrowse) table.Post();
       }},
      {"✖",
       [&table] {
         if (table.State() != fw::TDataSetState::dsBrowse) table.Cancel();
       }},
  };
  for (const auto& [caption, step] : steps) {
    auto* button = new QPushButton(Q(caption), this);
    button->setFixedWidth(36);
    // In a QDialog, Enter presses an auto-default button. Switched off here and for the buttons
    // below, so that Enter in a field does not move, delete or print anything.
    button->setAutoDefault(false);
    // `step` is captured by copy because the array of steps ends with the constructor, while the
    // connection lasts as long as the button.
    connect(button, &QPushButton::clicked, this, [step] { Guarded(step); });
    FNavigator.push_back(button);
    bar->addWidget(button);
  }
  auto* hints = new QVBoxLayout;
  hints->addWidget(new QLabel(Q("行を追加する場合"), this));
  hints->addWidget(new QLabel(Q("[+]を押して、行挿入をしてください。"), this));
  bar->addLayout(hints);
  bar->addStretch();
  FButton2 = new QPushButton(Q("印　刷"), this);
  FButton3 = new QPushButton(Q("エクセル出力"), this);
  auto* close = new QPushButton(Q("閉じる"), this);
  for (QPushButton* button : {FButton2, FButton3, close}) {
    button->setAutoDefault(false);
    bar->addWidget(button);
  }
  layout->addLayout(bar);

  auto* options = new QHBoxLayout;
  options->addWidget(new QLabel(Q("行間"), this));
  FEdit1 = new QLineEdit(QStringLiteral("5"), this);
  FEdit1->setFixedWidth(50);
  FEdit1->setAlignment(Qt::AlignRight);
  options->addWidget(FEdit1);
  FRadioGroup3 = new TRadioGroup(Q("法人名の印刷"), {"す　る", "しない"}, this);
  FRadioGroup4 = new TRadioGroup(Q("部門名の印刷"), {"す　る", "しない"}, this);
  FRadioGroup5 = new TRadioGroup(Q("ページ数の印刷"), {"す　る", "しない"}, this);
  // In these three groups 0 means print and 1 means do not. Corporation and department start as
  // printed, page numbers as not printed.
  FRadioGroup3->SetItemIndex(0);
  FRadioGroup4->SetItemIndex(0);
  FRadioGroup5->SetItemIndex(1);
  options->addWidget(FRadioGroup3);
  options->addWidget(FRadioGroup4);
  options->addWidget(FRadioGroup5);
  FStartLabel = new QLabel(Q("開始ページ番号"), this);
  FEdit2 = new QLineEdit(QStringLiteral("1"), this);
  FEdit2->setFixedWidth(50);
  FEdit2->setAlignment(Qt::AlignRight);
  options->addWidget(FStartLabel);
  options->addWidget(FEdit2);
  options->addStretch();
  layout->addLayout(options);

  FGrid = new TLibXGrid(this);
  FSource = std::make_unique<fw::TDataSource>();
  // The source is tied to the table before the grid gets it; the window owns the source, the model
  // the table.
  FSource->SetDataSet(&FModel.Table());
  FGrid->SetDataSource(FSource.get());
  FGrid->SetColumns({{"code", "code", 70},
                     {"科目名", "科目名", 260},
                     {"注記", "注記", 460},
                     {"残高", "年度末", 140, Qt::AlignRight | Qt::AlignVCenter, true}});
  FGrid->SetReadOnly(false);
  FGrid->View()->installEventFilter(this);
  FGrid->OnDrawColumnCell = [this](QPainter& painter, const QRect& rect, int column,
                                   fw::TField* field, bool selected) {
    // A selected cell keeps the grid's own drawing, so the selection stays visible on the balance
    // too.
    if (column != BALANCE_COLUMN || field == nullptr || selected) return;
    // The fill covers the text already in the cell, so the amount is drawn again on top. The fill
    // stays one pixel inside to spare the grid lines.
    painter.fillRect(rect.adjusted(1, 1, -1, -1), BALANCE_TINT);
    painter.drawText(rect.adjusted(4, 0, -4, 0), int(Qt::AlignRight | Qt::AlignVCenter),
                     QString::fromStdString(field->DisplayText()));
  };
  layout->addWidget(FGrid, 1);

  connect(FButton2, &QPushButton::clicked, this, [this] { PrintClick(); });
  connect(FButton3, &QPushButton::clicked, this, [this] {
    FButton3->setEnabled(false);
    FGrid->CopyExcel();
    FButton3->setEnabled(true);
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  for (TRadioGroup* group : {FRadioGroup3, FRadioGroup4, FRadioGroup5}) {
    connect(group->Buttons(), &QButtonGroup::idClicked, this, [this] { ShowStartPage(); });
  }
  // Brings the start page field in line with the initial choice; later only clicks call this.
  ShowStartPage();
  resize(1100, 700);
}

// The grid is a child widget and is destroyed after the members, so FSource goes first. Detaching
// it here keeps the grid from being left with a pointer to a destroyed source.
TZaisanWindow::~TZaisanWindow() { FGrid->SetDataSource(nullptr); }

void TZaisanWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can get several show events; the inventory is refreshed for the first only, so hiding
  // and showing again does not repeat it.
  if (FShown) return;
  FShown = true;
  // Stays false also when FormShow ends before it returns a value, so a failed refresh closes the
  // window just like a refused one.
  bool refreshed = false;
  Guarded([&] { refreshed = FModel.FormShow(); });
  if (!refreshed) {
    // A damaged inventory: its message is shown; nothing to edit.
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  // Done after the refresh; a missing field or one that is not numeric fails the cast and simply
  // keeps its format.
  if (auto* balance = dynamic_cast<fw::TNumericField*>(FModel.Table().FindField("残高"))) {
    balance->SetDisplayFormat("#,#;△#,#;#,#");
  }
  // Column 2 is the note, where typing usually starts: code and name come before it.
  FGrid->View()->setCurrentIndex(FGrid->View()->model()->index(0, 2));
  FGrid->View()->setFocus();
}

void TZaisanWindow::ShowStartPage() {
  const bool shown = FRadioGroup5->ItemIndex() == 0;
  FStartLabel->setVisible(shown);
  FEdit2->setVisible(shown);
}

// Turns Enter in the grid into a step to the right within the same row: from the note (2) to the
// balance (3), from the balance back to the code (0). Returning true ends the key there, so
// neither the view nor the dialog acts on it.
bool TZaisanWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      QTableView* view = FGrid->View();
      const QModelIndex at = view->currentIndex();
      const int next = at.column() >= BALANCE_COLUMN ? 0 : at.column() + 1;
      view->setCurrentIndex(at.sibling(at.row(), next));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TZaisanWindow::PrintClick() {
  FButton2->setEnabled(false);
  Guarded([this] {
    fw::TDataSet& table = FModel.Table();
    // The print reads "zaisan" through a separate query, so a line still being edited is posted
    // first. If the post fails, nothing is printed.
    if (table.State() != fw::TDataSetState::dsBrowse) table.Post();
    TInventoryPrintOptions options;
    options.RowHeight = FEdit1->text().toStdString();
    options.CorporationName = FRadioGroup3->ItemIndex();
    options.DepartmentName = FRadioGroup4->ItemIndex();
    options.PageNumbers = FRadioGroup5->ItemIndex();
    // Passed on even while the field is hidden; MakeInventoryPrint looks at it only when page
    // numbers are printed.
    options.StartPage = FEdit2->text().toStdString();
    std::unique_ptr<TStatementPrint> print = MakeInventoryPrint(FDM, options, FSink);
    // No print comes back when a typed number was refused.
    if (print) Output(*print, Q("財産目録"));
  });
  FButton2->setEnabled(true);
}

// The close button, Escape and the title bar all end here through reject(), so FormClose is run
// for each way out. It comes before QDialog::done, and an error in it does not keep the dialog
// open.
void TZaisanWindow::done(int result) {
  Guarded([this] { FModel.FormClose(); });
  QDialog::done(result);
}

}  // namespace app::reports
