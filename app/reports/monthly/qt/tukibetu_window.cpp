/*
 * Shows the month-by-month account figures in one read-only grid per page and passes the user's
 * choices to the model, which does the computing. The constructor builds the widgets and binds
 * each grid to its page's query; showEvent then has the model compute and open the queries before
 * titles and columns are filled in. A choice that recomputes also reopens the queries, so
 * ApplyColumns has to run after it, and SyncCarryBox runs after a change of page or view. done
 * closes the model and lets the next show run FormShow again.
 */
#include "app/reports/monthly/qt/tukibetu_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "app/controls/lib_xgrid.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/reports/qt/account_row_colours.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/heigou.h"
#include "app/totals/monthly/monthly_tables.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

const QColor ROW_COLOR2(0xF0, 0xF0, 0xF0);
const Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;

// A Japanese serif face for the figures when one is installed.
QFont DataFont(const QFont& base) {
  // The list is in order of preference and the first installed family wins; with none of them
  // installed the base font comes back unchanged.
  QFont font = base;
  for (const char* family : {"IPAMincho", "IPA明朝", "Noto Serif CJK JP"}) {
    if (QFontDatabase::families().contains(Q(family))) {
      font.setFamily(Q(family));
      break;
    }
  }
  return font;
}

}  // namespace

TtukibetuWindow::TtukibetuWindow(Ttukibetu& model, TPrint print, QWidget* parent)
    : QDialog(parent), FModel(model), FPrint(std::move(print)) {
  setWindowTitle(Q("月別集計"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FRadioGroup1 =
      new TRadioGroup(Q("表示"), {Ttukibetu::ViewItems[0], Ttukibetu::ViewItems[1]}, this);
  FRadioGroup1->SetItemIndex(0);
  FRadioGroup2 = new TRadioGroup(Q("０円科目の表示"),
                                 {Ttukibetu::ZeroRowsItems[0], Ttukibetu::ZeroRowsItems[1]}, this);
  FRadioGroup2->SetItemIndex(0);
  FCheckBox1 = new QCheckBox(Q(Ttukibetu::CarryCaption), this);
  FCheckBox1->setVisible(false);
  FButton2 = new QPushButton(Q("印　　刷"), this);
  FButton3 = new QPushButton(Q("エクセル出力"), this);
  auto* close = new QPushButton(Q("閉じる"), this);
  for (QWidget* w : std::initializer_list<QWidget*>{FRadioGroup1, FRadioGroup2, FCheckBox1}) {
    top->addWidget(w);
  }
  top->addStretch();
  for (QPushButton* b : {FButton2, FButton3, close}) {
    b->setMinimumWidth(110);
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press one of
    // them.
    b->setAutoDefault(false);
    top->addWidget(b);
  }
  layout->addLayout(top);

  FPageControl1 = new QTabWidget(this);
  for (int page = 0; page < Ttukibetu::PageCount; ++page) {
    auto* grid = new TLibXGrid(FPageControl1);
    // The window owns the data sources and the grids hold plain pointers to them, which is why the
    // destructor has to detach the grids.
    FSources[size_t(page)] = std::make_unique<fw::TDataSource>();
    FSources[size_t(page)]->SetDataSet(&FModel.Page(page));
    grid->SetDataSource(FSources[size_t(page)].get());
    grid->SetReadOnly(true);
    grid->SetRowColor2(ROW_COLOR2);
    grid->SetFixedCols(2);
    grid->View()->setFont(DataFont(grid->View()->font()));
    grid->View()->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShowAccountRowColours(*grid, FModel.Page(page));
    FGrids[size_t(page)] = grid;
    FPageControl1->addTab(grid, QString());
  }
  layout->addWidget(FPageControl1, 1);

  connect(FRadioGroup1->Buttons(), &QButtonGroup::idClicked, this, [this] { ViewClick(); });
  // This choice filters rows and leaves the fields alone, so the columns need no rebuilding here.
  connect(FRadioGroup2->Buttons(), &QButtonGroup::idClicked, this,
          [this] { Guarded([this] { FModel.RadioGroup2Click(FRadioGroup2->ItemIndex()); }); });
  connect(FCheckBox1, &QCheckBox::clicked, this, [this](bool checked) {
    Guarded([this, checked] { FModel.CheckBox1Click(checked); });
    ApplyColumns();
  });
  // Connected after the tabs are added, because adding the first tab already emits currentChanged.
  // The tab index doubles as the model's page number.
  connect(FPageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    FModel.PageControl1Change(page);
    SyncCarryBox();
  });
  connect(FButton2, &QPushButton::clicked, this, [this] {
    if (FPrint) FPrint(FModel.ActivePage(), FModel.View());
  });
  connect(FButton3, &QPushButton::clicked, this, [this] {
    FButton3->setEnabled(false);
    FGrids[size_t(FPageControl1->currentIndex())]->CopyExcel();
    FButton3->setEnabled(true);
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  resize(1280, 760);
}

TtukibetuWindow::~TtukibetuWindow() {
  // The grids are child widgets, deleted by the QWidget base after the members, FSources among
  // them, are gone. Detaching here keeps them from reaching a destroyed source.
  for (TLibXGrid* grid : FGrids) grid->SetDataSource(nullptr);
}

void TtukibetuWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt can send further show events while the dialog is open, for example on restoring a minimized
  // window; those must not recompute.
  if (FShown) return;
  FShown = true;
  Guarded([this] { FModel.FormShow(); });
  setWindowTitle(QString::fromStdString(FModel.Caption()));
  for (int page = 0; page < Ttukibetu::PageCount; ++page) {
    FPageControl1->setTabText(page, QString::fromStdString(FModel.PageCaption(page)));
  }
  ApplyColumns();
  SyncCarryBox();
}

void TtukibetuWindow::ViewClick() {
  Guarded([this] { FModel.RadioGroup1Click(FRadioGroup1->ItemIndex()); });
  ApplyColumns();
  SyncCarryBox();
}

void TtukibetuWindow::ApplyColumns() {
  for (int page = 0; page < Ttukibetu::PageCount; ++page) {
    korval::TKORVALQuery& query = FModel.Page(page);
    if (!query.Active()) continue;
    std::vector<fw::TGridColumn> columns = {{"code", "code", 64}, {"科目名", "科目名", 250}};
    // The fields between the name and TukiStartCol stay out of the grid. The raw field name binds
    // the column, while the heading gets the trimmed form.
    for (int i = totals::TukiStartCol; i < query.FieldCount(); ++i) {
      const std::string name = query.Fields(i)->FieldName();
      columns.push_back({name, totals::NormalizeSpacesTrim(name), 112, RIGHT});
    }
    FGrids[size_t(page)]->SetColumns(std::move(columns));
  }
}

void TtukibetuWindow::SyncCarryBox() { FCheckBox1->setVisible(FModel.CheckBox1Visible()); }

void TtukibetuWindow::done(int result) {
  // Closes the queries before the dialog finishes, whichever way it was dismissed through done.
  FModel.FormClose();
  FShown = false;
  QDialog::done(result);
}

}  // namespace app::reports
