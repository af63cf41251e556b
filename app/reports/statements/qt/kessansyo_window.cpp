/*
 * Presents the statement pages as tabs of read-only grids and opens the footnote, print and
 * inventory dialogs from its buttons. The constructor binds each grid to its query; the first
 * showEvent opens the data through the model and only then fills the tab titles and the period.
 * Closing goes through done, which closes the data and clears FActivated, so a window shown again
 * loads afresh. The three dialogs are reached through replaceable function members.
 */
#include "app/reports/statements/qt/kessansyo_window.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/reports/qt/account_row_colours.h"
#include "app/reports/statements/footnote.h"
#include "app/reports/statements/kessansyo.h"
#include "app/reports/statements/qt/cyuki_dialog.h"
#include "app/reports/statements/qt/kessansyo_print_dialog.h"
#include "app/reports/statements/qt/zaisan_window.h"
#include "app/reports/statements/statement_print.h"
#include "app/reports/statements/zaisan.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

const QColor ROW_COLOR2(0xF0, 0xF0, 0xF0);
const Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;

QPushButton* Button(const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  // Keeps Enter from pressing a button by Qt's auto-default rule.
  button->setAutoDefault(false);
  return button;
}

QLineEdit* PeriodEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  // Read-only alone would still let the field take the focus by click or Tab.
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignCenter);
  edit->setFixedWidth(140);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, Qt::blue);
  palette.setColor(QPalette::Text, Qt::white);
  edit->setPalette(palette);
  QFont font = edit->font();
  font.setBold(true);
  edit->setFont(font);
  return edit;
}

// Widths add up to 70 + 300 + 3 × 130 = 760 for the balance sheet's five columns and 890 for a
// page of six.
std::vector<fw::TGridColumn> GridColumns(int page) {
  std::vector<fw::TGridColumn> columns;
  for (const TStatementColumn& c : Tkessansyo1::Columns(page)) {
    // Copied to a std::string so that == compares the text; on two char pointers it would compare
    // addresses.
    const std::string field = c.Field;
    const bool text = field == "code" || field == "科目名";
    columns.push_back({c.Field, c.Title,
                       field == "科目名" ? 300
                       : field == "code" ? 70
                                         : 130,
                       text ? Qt::Alignment() : RIGHT});
  }
  return columns;
}

}  // namespace

// `model` is kept by reference, and `dm` and `sink` are captured by reference in the functions
// below, so all three must outlive the window.
TKessansyo1Window::TKessansyo1Window(Tkessansyo1& model, TDM& dm, fw::TMessageSink& sink,
                                     QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(QString::fromUtf8(Tkessansyo1::FormCaption));
  // The folders and department are read at each opening, not when the window is built. `footnote`
  // is declared before the editor that refers to it, so it is destroyed after it.
  OpenFootnote = [&dm, &sink](QWidget* owner) {
    const TAppState& state = dm.State();
    const TFootnote footnote(state.DataPathName, state.ProgPathName, state.BumonCode);
    TCyukiDialog editor(footnote, sink, owner);
    editor.exec();
  };
  // A new form is made for each opening, so options carry over only through what its FormShow
  // reads and its FormClose stores.
  OpenPrint = [&dm, &sink](int32_t statement, QWidget* owner) {
    TkessansyoPForm form(dm, sink);
    TKessansyoPDialog dialog(form, statement, owner);
    dialog.exec();
  };
  OpenInventory = [&dm, &sink](QWidget* owner) {
    Tzaisan inventory(dm, sink);
    TZaisanWindow window(inventory, dm, sink, owner);
    window.exec();
  };

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FFrom = PeriodEdit(this);
  FTo = PeriodEdit(this);
  top->addWidget(FFrom);
  top->addWidget(new QLabel(QString::fromUtf8("～"), this));
  top->addWidget(FTo);
  FRadioGroup1 =
      new TRadioGroup(QString::fromUtf8("０円科目の表示"),
                      {Tkessansyo1::ZeroRowsItems[0], Tkessansyo1::ZeroRowsItems[1]}, this);
  // Matches the 0 a new model starts with, and is set before the click handler is connected.
  FRadioGroup1->SetItemIndex(0);
  connect(FRadioGroup1->Buttons(), &QButtonGroup::idClicked, this,
          [this] { Guarded([this] { FModel.SetZeroRows(FRadioGroup1->ItemIndex()); }); });
  top->addWidget(FRadioGroup1);
  FButton17 = Button("決算書脚注", this);
  FButton2 = Button("印　　刷", this);
  FButton2->setToolTip(QString::fromUtf8(Tkessansyo1::PrintHint));
  FButton3 = Button("エクセル出力", this);
  FButton4 = Button("財産目録", this);
  for (QPushButton* button : {FButton17, FButton2, FButton3, FButton4}) top->addWidget(button);
  top->addStretch();
  auto* close = Button("閉じる", this);
  top->addWidget(close);
  layout->addLayout(top);

  connect(FButton17, &QPushButton::clicked, this, [this] { OpenFootnote(this); });
  // FPageControl is created further down; that is fine because the handler reads the member only
  // when clicked.
  connect(FButton2, &QPushButton::clicked, this, [this] {
    const int page = FPageControl->currentIndex();
    // Pages 0, 1 and 2 pass as their own number; the hidden page 3 would fall back to 0, the
    // balance sheet.
    OpenPrint(page < Tkessansyo1::HiddenPage ? page : 0, this);
  });
  connect(FButton3, &QPushButton::clicked, this, [this] {
    FButton3->setEnabled(false);
    // Copies only the grid of the current tab.
    FGrids[size_t(FPageControl->currentIndex())]->CopyExcel();
    FButton3->setEnabled(true);
  });
  connect(FButton4, &QPushButton::clicked, this, [this] { OpenInventory(this); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  FPageControl = new QTabWidget(this);
  for (int page = 0; page < Tkessansyo1::PageCount; ++page) {
    auto* grid = new TLibXGrid(FPageControl);
    FSources[size_t(page)] = std::make_unique<fw::TDataSource>();
    FSources[size_t(page)]->SetDataSet(&FModel.Page(page));
    // The grid gets a plain pointer; FSources keeps the ownership.
    grid->SetDataSource(FSources[size_t(page)].get());
    grid->SetColumns(GridColumns(page));
    grid->SetReadOnly(true);
    grid->SetRowColor2(ROW_COLOR2);
    grid->View()->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShowAccountRowColours(*grid, FModel.Page(page));
    FGrids[size_t(page)] = grid;
    // The title stays empty until showEvent, which takes it from the model.
    FPageControl->addTab(grid, QString());
  }
  // Hidden rather than removed, so a tab's index remains its page number in FGrids and FSources.
  FPageControl->setTabVisible(Tkessansyo1::HiddenPage, false);
  layout->addWidget(FPageControl, 1);
  resize(1280, 760);
}

// Members are destroyed before the QDialog base deletes its child widgets, so the sources in
// FSources go before the grids. Detaching first keeps a grid from holding a pointer to a source
// already gone.
TKessansyo1Window::~TKessansyo1Window() {
  for (TLibXGrid* grid : FGrids) grid->SetDataSource(nullptr);
}

void TKessansyo1Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt also sends show events when a minimized window is restored; those must not load again. The
  // flag is set before FormActivate, so a show event arriving during the load is ignored too.
  if (FActivated) return;
  FActivated = true;
  Guarded([this] { FModel.FormActivate(); });
  setWindowTitle(QString::fromStdString(FModel.Caption()));
  for (int page = 0; page < Tkessansyo1::PageCount; ++page) {
    FPageControl->setTabText(page, QString::fromStdString(FModel.PageCaption(page)));
  }
  // Must follow FormActivate, since the period texts are "" while the header table is closed.
  FFrom->setText(QString::fromStdString(FModel.PeriodFromText()));
  FTo->setText(QString::fromStdString(FModel.PeriodToText()));
}

void TKessansyo1Window::done(int result) {
  Guarded([this] { FModel.FormClose(); });
  // Without this reset, showing the same window again would leave the grids on closed queries.
  FActivated = false;
  QDialog::done(result);
}

}  // namespace app::reports
