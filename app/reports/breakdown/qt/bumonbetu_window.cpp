/*
 * Presents the breakdown model in four tabbed grids that share one column list and one set of
 * title colours. Each grid reads its page's query through a data source owned by the window. The
 * first show opens the model and only then fills in the caption and period, which depend on it;
 * done() closes the model again and lets a later show repeat this. The model must outlive the
 * window, which keeps references into it.
 */
#include "app/reports/breakdown/qt/bumonbetu_window.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/reports/breakdown/bumonbetu.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
// QColor ignores the alpha bits of a QRgb, so 0xFFDFDF becomes an opaque colour with red 255,
// green 223 and blue 223.
QColor Colour(TColour rgb) { return QColor(QRgb(rgb)); }

// A display box only: it cannot be edited, and without a focus policy the Tab key passes over it.
QLineEdit* PeriodEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignCenter);
  edit->setFixedWidth(160);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, Qt::blue);
  palette.setColor(QPalette::Text, Qt::white);
  edit->setPalette(palette);
  return edit;
}

QLabel* LegendLabel(const char* caption, TColour colour, QWidget* parent) {
  auto* label = new QLabel(Q(caption), parent);
  // A label does not normally paint its own background, so without this the tier colour set below
  // would not show.
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Colour(colour));
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  label->setFrameShape(QFrame::Box);
  label->setContentsMargins(8, 2, 8, 2);
  label->setFixedHeight(26);
  return label;
}

}  // namespace

// The colours are indexed by logical column, and an entry without a value asks for the normal
// header look.
TTierHeader::TTierHeader(std::vector<std::optional<QColor>> colours, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), FColours(std::move(colours)) {
  setSectionsClickable(false);
}

void TTierHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The code, name and total columns have no title colour, and an index beyond the list has none
  // either; Qt paints those sections as usual.
  if (logicalIndex < 0 || size_t(logicalIndex) >= FColours.size() ||
      !FColours[size_t(logicalIndex)]) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  // The painter is shared with the sections drawn after this one, so its pen is restored at the
  // end.
  painter->save();
  painter->fillRect(rect, *FColours[size_t(logicalIndex)]);
  painter->setPen(palette().color(QPalette::Mid));
  // A one-pixel outline reaches one pixel past the given width and height. Shrinking by 1 keeps it
  // inside: a section 120 wide gets a rectangle of 119, whose outline covers exactly 120.
  painter->drawRect(rect.adjusted(0, 0, -1, -1));
  painter->setPen(Qt::black);
  const QString text = model()->headerData(logicalIndex, Qt::Horizontal).toString();
  painter->drawText(rect.adjusted(4, 0, -4, 0), int(Qt::AlignCenter), text);
  painter->restore();
}

TBumonbetuWindow::TBumonbetuWindow(Tbumonbetu& model, std::function<void(int page)> print,
                                   QWidget* parent)
    : QDialog(parent), FModel(model), FPrint(std::move(print)) {
  setWindowTitle(Q(Tbumonbetu::FormCaption));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  FFrom = PeriodEdit(this);
  FTo = PeriodEdit(this);
  top->addWidget(FFrom);
  top->addWidget(new QLabel(Q("～"), this));
  top->addWidget(FTo);
  FRadioGroup1 = new TRadioGroup(
      Q("０円科目の表示"), {Tbumonbetu::ZeroRowsItems[0], Tbumonbetu::ZeroRowsItems[1]}, this);
  // Item 0, "する", matches the model's initial state, in which no filter is set.
  FRadioGroup1->SetItemIndex(0);
  connect(FRadioGroup1->Buttons(), &QButtonGroup::idClicked, this,
          [this] { FModel.SetZeroRows(FRadioGroup1->ItemIndex()); });
  top->addWidget(FRadioGroup1);
  FButton2 = new QPushButton(Q("印　　刷"), this);
  connect(FButton2, &QPushButton::clicked, this, [this] {
    if (FPrint) FPrint(FPageControl->currentIndex());
  });
  top->addWidget(FButton2);
  FButton3 = new QPushButton(Q("エクセル出力"), this);
  connect(FButton3, &QPushButton::clicked, this, [this] { CopyExcel(); });
  top->addWidget(FButton3);
  top->addStretch();
  // Captions and colours share one index, and the titles take their colours from the same table,
  // so the legend agrees with the headers.
  for (int k = 0; k < 4; ++k) {
    top->addWidget(LegendLabel(Tbumonbetu::TierCaptions[k], Tbumonbetu::TierColours[k], this), 0,
                   Qt::AlignVCenter);
  }
  auto* close = new QPushButton(Q("閉じる"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  layout->addLayout(top);

  std::vector<fw::TGridColumn> columns;
  std::vector<std::optional<QColor>> titleColours;
  for (const TBreakdownColumn& c : FModel.Columns()) {
    // The code column gets 60 pixels, the name 240, and each amount column 120.
    const int width = c.Field == "code" ? 60 : c.Field == "科目名" ? 240 : 120;
    columns.push_back({c.Field, c.Title, width});
    titleColours.push_back(c.TitleColour ? std::optional<QColor>(Colour(*c.TitleColour))
                                         : std::nullopt);
  }
  FPageControl = new QTabWidget(this);
  for (int page = 0; page < Tbumonbetu::PageCount; ++page) {
    auto* grid = new TLibXGrid(FPageControl);
    // The header first: the grid then sizes and hides its sections.
    grid->View()->setHorizontalHeader(new TTierHeader(titleColours, grid->View()));
    // The grid is given only a raw pointer, so the window keeps the data source alive for it.
    FSources[size_t(page)] = std::make_unique<fw::TDataSource>();
    FSources[size_t(page)]->SetDataSet(&FModel.Page(page));
    grid->SetDataSource(FSources[size_t(page)].get());
    grid->SetColumns(columns);
    grid->SetReadOnly(true);
    grid->SetFixedCols(2);
    grid->SetRowColor2(Colour(Tbumonbetu::AlternateRowColour));
    const std::vector<TBreakdownColumn>* views = &FModel.Columns();
    // Shades the total column. Cells without a field, selected cells and columns without a cell
    // colour return early and are left as they are.
    grid->OnDrawColumnCell = [this, views](QPainter& painter, const QRect& rect, int column,
                                           fw::TField* field, bool selected) {
      if (field == nullptr || selected || column < 0 || size_t(column) >= views->size()) return;
      const std::optional<TColour> shade = (*views)[size_t(column)].CellColour;
      if (!shade) return;
      // The fill stops one pixel short of each edge. It covers the cell's content, so the amount
      // has to be drawn again on top of it.
      painter.fillRect(rect.adjusted(1, 1, -1, -1), Colour(*shade));
      painter.setPen(palette().color(QPalette::Text));
      painter.drawText(rect.adjusted(4, 0, -4, 0), int(Qt::AlignRight | Qt::AlignVCenter),
                       QString::fromStdString(field->DisplayText()));
    };
    FGrids[size_t(page)] = grid;
    FPageControl->addTab(grid, Q(Tbumonbetu::PageCaptions[page]));
  }
  layout->addWidget(FPageControl, 1);
  resize(1280, 760);
}

TBumonbetuWindow::~TBumonbetuWindow() {
  // The data sources are members and are destroyed before the base class deletes the child grids.
  // Detaching first keeps the grids from pointing at sources that no longer exist.
  for (TLibXGrid* grid : FGrids) grid->SetDataSource(nullptr);
}

void TBumonbetuWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can get further show events while it is open, for example when restored after being
  // minimised; the flag keeps those from loading everything again.
  if (FShown) return;
  FShown = true;
  Guarded([this] { FModel.FormShow(); });
  // The frozen code and name columns were placed before the rows came,
  // when the row indicator had no width yet; lay the grids out with their
  // rows and place them again over their own columns.
  for (TLibXGrid* grid : FGrids) {
    grid->View()->doItemsLayout();
    grid->SetFixedCols(2);
  }
  // The caption is built by FormShow and the period texts need the header table it opens, so these
  // lines must follow it.
  setWindowTitle(QString::fromStdString(FModel.Caption()));
  FFrom->setText(QString::fromStdString(FModel.PeriodFromText()));
  FTo->setText(QString::fromStdString(FModel.PeriodToText()));
}

void TBumonbetuWindow::CopyExcel() {
  // The copy reports nothing, whatever happens.
  try {
    // The tab index is also the grid index, so the copy takes the page the user is looking at.
    FGrids[size_t(FPageControl->currentIndex())]->CopyExcel();
  } catch (...) {}
}

// Reached from the close button through reject(). Clearing the flag makes the next show open the
// pages that FormClose has just closed.
void TBumonbetuWindow::done(int result) {
  Guarded([this] { FModel.FormClose(); });
  FShown = false;
  QDialog::done(result);
}

}  // namespace app::reports
