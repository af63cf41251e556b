#include "app/controls/lib_grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>

#include "platform/dataset/dataset.h"

namespace app {

// The table view: its rows are the model's window, so moving goes through
// the dataset rather than through the view's own scrolling.
class TLibGrid::TView : public QTableView {
public:
  explicit TView(TLibGrid& grid) : QTableView(&grid), FGrid(grid) { ShowHighlight(false); }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    fw::TDataSetModel& model = FGrid.Model();
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
      case Qt::Key_Up:
        model.MoveBy(-1);
        return;
      case Qt::Key_Down:
        model.MoveBy(1);
        return;
      case Qt::Key_PageUp:
        model.MoveBy(-model.VisibleRows());
        return;
      case Qt::Key_PageDown:
        model.MoveBy(model.VisibleRows());
        return;
      case Qt::Key_Home:
      case Qt::Key_End:
        if (!control) break;
        model.ScrollTo(event->key() == Qt::Key_Home ? 1 : model.ScrollMax());
        return;
      case Qt::Key_Escape:
        model.CancelEdit();
        return;
      default:
        break;
    }
    QTableView::keyPressEvent(event);
  }

  void wheelEvent(QWheelEvent* event) override {
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) FGrid.Model().MoveBy(-notches);
    event->accept();
  }

  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    FGrid.PlaceFixedView();
    // Not from inside the layout code that resized us: the rows change
    // once it has finished.
    QMetaObject::invokeMethod(
        this, [this] { FGrid.Model().SetVisibleRows(FittingRows()); }, Qt::QueuedConnection);
  }

  int FittingRows() const {
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
  }

  // The fixed columns are never scrolled out of sight.
  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    if (index.column() >= FGrid.FFixedCols) QTableView::scrollTo(index, hint);
  }

  void paintEvent(QPaintEvent* event) override {
    QTableView::paintEvent(event);
    if (!FGrid.FSelectLine || !currentIndex().isValid()) return;
    const QRect cell = visualRect(currentIndex());
    QPainter painter(viewport());
    painter.setPen(FGrid.FSelectedLine);
    painter.drawLine(0, cell.bottom(), cell.right(), cell.bottom());
  }

  void scrollContentsBy(int dx, int dy) override {
    QTableView::scrollContentsBy(dx, dy);
    if (FGrid.FSelectLine) viewport()->update();
  }

  // The current cell takes the highlight colours only while the grid has
  // the focus; otherwise it paints like the others.
  void ShowHighlight(bool focused) {
    QPalette colours = FGrid.palette();
    if (!focused) {
      for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, colours.color(group, QPalette::Base));
        colours.setColor(group, QPalette::HighlightedText, colours.color(group, QPalette::Text));
      }
    }
    setPalette(colours);
  }
  void focusInEvent(QFocusEvent* event) override {
    ShowHighlight(true);
    QTableView::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    ShowHighlight(false);
    QTableView::focusOutEvent(event);
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTableView::currentChanged(current, previous);
    if (FGrid.FSyncing || !current.isValid()) return;
    if (current.row() != FGrid.Model().CurrentRow()) FGrid.Model().SetCurrentRow(current.row());
  }

private:
  TLibGrid& FGrid;
};

// Cell drawing: highlight only while focused, the second row colour, then
// the grid's draw event on the cell's record.
class TLibGrid::TDelegate : public QStyledItemDelegate {
public:
  explicit TDelegate(TLibGrid& grid) : QStyledItemDelegate(&grid), FGrid(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!FGrid.OnDrawColumnCell) return;
    const bool selected = Highlighted(option);
    fw::TField* field = FGrid.Model().ColumnField(index.column());
    FGrid.Model().ReadRow(index.row(), [&] {
      painter->save();
      FGrid.OnDrawColumnCell(*painter, option.rect, index.column(), field, selected);
      painter->restore();
    });
  }

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (FGrid.FRowColor2 && !Highlighted(*option)) {
      const int recNo = FGrid.Model().RowRecNo(index.row());
      const int ordinal = recNo > 0 ? recNo - 1 : index.row();
      if (ordinal % 2 == 1) option->backgroundBrush = *FGrid.FRowColor2;
    }
  }

private:
  bool Highlighted(const QStyleOptionViewItem& option) const {
    return (option.state & QStyle::State_Selected) && FGrid.FView->hasFocus();
  }

  TLibGrid& FGrid;
};

TLibGrid::TLibGrid(QWidget* parent)
    : QWidget(parent), FModel(std::make_unique<fw::TDataSetModel>()), FSelectedLine(Qt::black) {
  FView = new TView(*this);
  FView->setModel(FModel.get());
  FView->setItemDelegate(new TDelegate(*this));
  FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FView->setSelectionMode(QAbstractItemView::SingleSelection);
  FView->setSelectionBehavior(QAbstractItemView::SelectItems);
  FView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FView->horizontalHeader()->setSectionsMovable(false);
  FScrollBar = new QScrollBar(Qt::Vertical, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FView);
  layout->addWidget(FScrollBar);

  FModel->OnCurrentChanged = [this] { SyncFromModel(); };
  QObject::connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!FSyncing) FModel->ScrollTo(value);
  });
  QObject::connect(FModel.get(), &QAbstractItemModel::modelReset, this, [this] { ApplyColumns(); });
  QObject::connect(FModel.get(), &QAbstractItemModel::headerDataChanged, this,
                   [this](Qt::Orientation orientation, int, int) {
                     if (orientation == Qt::Horizontal) ApplyColumns();
                   });
  QObject::connect(FView->horizontalHeader(), &QHeaderView::sectionResized, this,
                   [this](int column, int, int size) {
                     if (!FSyncing && size > 0) FModel->SetColumnWidth(column, size);
                   });
}

TLibGrid::~TLibGrid() {
  FModel->OnCurrentChanged = nullptr;
  // The views call back into this grid (focus, resize, painting): they go
  // while it still stands, not with the base class's children.
  delete FView;  // the fixed-column view with it
  FView = nullptr;
  FFixedView = nullptr;
  delete FScrollBar;
  FScrollBar = nullptr;
}

void TLibGrid::ApplyColumns() {
  FSyncing = true;
  const auto& columns = FModel->Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = int(i);
    FView->setColumnHidden(column, columns[i].Width == 0);
    if (columns[i].Width > 0 && FView->columnWidth(column) != columns[i].Width) {
      FView->setColumnWidth(column, columns[i].Width);
    }
  }
  FSyncing = false;
  PlaceFixedView();
  SyncFromModel();
}

void TLibGrid::SyncFromModel() {
  FSyncing = true;
  const int row = FModel->CurrentRow();
  if (row >= 0 && row < FModel->rowCount()) {
    const int column = std::max(0, FView->currentIndex().column());
    if (column < FModel->columnCount()) {
      FView->selectionModel()->setCurrentIndex(FModel->index(row, column),
                                               QItemSelectionModel::ClearAndSelect);
    }
  }
  const int max = FModel->ScrollMax();
  FScrollBar->setRange(max > 0 ? 1 : 0, max);
  FScrollBar->setPageStep(std::max(1, FModel->VisibleRows()));
  FScrollBar->setValue(FModel->ScrollPosition());
  FView->viewport()->update();
  FSyncing = false;
}

void TLibGrid::SetFixedCols(int count) {
  FFixedCols = std::max(0, count);
  if (FFixedCols == 0) {
    delete FFixedView;
    FFixedView = nullptr;
    return;
  }
  if (FFixedView == nullptr) {
    FFixedView = new QTableView(FView);
    FFixedView->setModel(FModel.get());
    FFixedView->setSelectionModel(FView->selectionModel());
    FFixedView->setItemDelegate(new TDelegate(*this));
    FFixedView->setFocusPolicy(Qt::NoFocus);
    FFixedView->setEditTriggers(FView->editTriggers());
    FFixedView->verticalHeader()->hide();
    FFixedView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FFixedView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFixedView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFixedView->setFrameShape(QFrame::NoFrame);
    FView->viewport()->stackUnder(FFixedView);
    QObject::connect(FView->horizontalHeader(), &QHeaderView::sectionResized, FFixedView,
                     [this] { PlaceFixedView(); });
    FFixedView->show();
  }
  PlaceFixedView();
}

void TLibGrid::PlaceFixedView() {
  if (FFixedView == nullptr) return;
  int width = 0;
  for (int column = 0; column < FModel->columnCount(); ++column) {
    const bool fixed = column < FFixedCols;
    FFixedView->setColumnHidden(column, !fixed || FView->isColumnHidden(column));
    if (!fixed || FView->isColumnHidden(column)) continue;
    FFixedView->setColumnWidth(column, FView->columnWidth(column));
    width += FView->columnWidth(column);
  }
  FFixedView->horizontalHeader()->setFixedHeight(FView->horizontalHeader()->height());
  FFixedView->setGeometry(FView->verticalHeader()->width() + FView->frameWidth(),
                          FView->frameWidth(), width,
                          FView->viewport()->height() + FView->horizontalHeader()->height());
}

void TLibGrid::SetColumnDrag(bool value) {
  FColumnDrag = value;
  FView->horizontalHeader()->setSectionsMovable(value);
}

bool TLibGrid::BeginColumnDrag(int&, int&, const QPoint&) const { return FColumnDrag; }

void TLibGrid::SetSelectLine(bool value) {
  FSelectLine = value;
  FView->viewport()->update();
}

void TLibGrid::SetSelectedLine(const QPen& pen) {
  FSelectedLine = pen;
  FView->viewport()->update();
}

void TLibGrid::SetRowColor2(std::optional<QColor> color) {
  FRowColor2 = std::move(color);
  FView->viewport()->update();
}

void TLibGrid::SetReadOnly(bool value) {
  FReadOnly = value;
  const QAbstractItemView::EditTriggers triggers = value ? QAbstractItemView::NoEditTriggers
                                                         : QAbstractItemView::DoubleClicked |
                                                               QAbstractItemView::EditKeyPressed |
                                                               QAbstractItemView::AnyKeyPressed;
  FView->setEditTriggers(triggers);
  if (FFixedView != nullptr) FFixedView->setEditTriggers(triggers);
}

}  // namespace app
