#include "app/controls/lib_grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>

#include "platform/dataset/data_link.h"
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

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    FGrid.EditorOpened(editor, const_cast<TDelegate*>(this));
    return editor;
  }

  // A redraw of the row (a refresh, a resize) leaves typed text alone.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const auto* line = qobject_cast<QLineEdit*>(editor);
    if (line != nullptr && line->isModified()) return;
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    FGrid.StoreEditor(editor, [&] { QStyledItemDelegate::setModelData(editor, model, index); });
  }

  // The view lets go of an editor here, however it was ended.
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    FGrid.EditorClosed(editor);
    QStyledItemDelegate::destroyEditor(editor, index);
  }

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
  // Enter in a line editor stores its text at once, before the key goes on
  // to the grid and its owner, and closes the editor once the key has been
  // handled, as the base class does. An editor that the owner's handling of
  // the key has ended already (by moving the record) is not closed again:
  // the owner has acted on this Enter.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* line = qobject_cast<QLineEdit*>(object);
    if (event->type() != QEvent::KeyPress || line == nullptr || !line->hasAcceptableInput()) {
      return QStyledItemDelegate::eventFilter(object, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
      return QStyledItemDelegate::eventFilter(object, event);
    }
    emit commitData(line);
    QMetaObject::invokeMethod(
        this, [this, editor = QPointer<QWidget>(line)] { FGrid.CloseEnteredEditor(editor, *this); },
        Qt::QueuedConnection);
    return false;
  }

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

// Hears the dataset before it leaves the current record (a move, a refresh,
// an insert, a cancel) and when it posts: the open cell editor's text goes
// into the record first.
class TLibGrid::TEditorLink : public fw::TDataLink {
public:
  explicit TEditorLink(TLibGrid& grid) : FGrid(grid) {}

protected:
  void CheckBrowseMode() override { FGrid.EndCellEdit(); }
  void UpdateData() override { FGrid.EndCellEdit(); }

private:
  TLibGrid& FGrid;
};

TLibGrid::TLibGrid(QWidget* parent)
    : QWidget(parent),
      FModel(std::make_unique<fw::TDataSetModel>()),
      FSelectedLine(Qt::black),
      FEditorLink(std::make_unique<TEditorLink>(*this)) {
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
  QObject::connect(FModel.get(), &QAbstractItemModel::modelReset, this, [this] {
    // The model may have been given its source directly.
    if (FEditorLink->DataSource() != FModel->DataSource()) {
      FEditorLink->SetDataSource(FModel->DataSource());
    }
    ApplyColumns();
  });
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
  FEditorLink->SetDataSource(nullptr);
  if (FClosingWindow != nullptr) FClosingWindow->removeEventFilter(this);
  FModel->OnCurrentChanged = nullptr;
  // The views call back into this grid (focus, resize, painting): they go
  // while it still stands, not with the base class's children.
  delete FView;  // the fixed-column view with it
  FView = nullptr;
  FFixedView = nullptr;
  delete FScrollBar;
  FScrollBar = nullptr;
}

void TLibGrid::SetDataSource(fw::TDataSource* source) {
  EndCellEdit();
  FModel->SetDataSource(source);
  FEditorLink->SetDataSource(source);
}

void TLibGrid::EditorOpened(QWidget* editor, QAbstractItemDelegate* delegate) {
  FEditor = editor;
  FEditorDelegate = delegate;
  FEditorStored = false;
}

void TLibGrid::StoreEditor(QWidget* editor, const std::function<void()>& store) {
  if (editor != FEditor) {
    store();
    return;
  }
  if (FEditorStored || FStoring) return;
  // Storing moves the dataset back onto the editor's row and puts it into
  // edit state: the checks this fires must not store the text again.
  FStoring = true;
  try {
    store();
  } catch (...) {
    FStoring = false;
    throw;
  }
  FStoring = false;
  FEditorStored = true;
}

void TLibGrid::EditorClosed(QWidget* editor) {
  if (editor == FEditor) FEditor = nullptr;
}

void TLibGrid::CloseEnteredEditor(const QPointer<QWidget>& editor,
                                  QAbstractItemDelegate& delegate) {
  if (editor == nullptr || editor != FEditor) return;
  emit delegate.closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
}

void TLibGrid::EndCellEdit() {
  if (FEditor == nullptr || FStoring) return;
  QPointer<QWidget> editor = FEditor;
  QAbstractItemDelegate* delegate = FEditorDelegate;
  // Through the view, which knows the editor's cell.
  if (!FEditorStored) emit delegate->commitData(editor);
  if (editor != nullptr) emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
  FEditor = nullptr;
}

void TLibGrid::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's close comes before the form's own closing code, which may
  // post the record or close the dataset.
  if (window() != FClosingWindow) {
    if (FClosingWindow != nullptr) FClosingWindow->removeEventFilter(this);
    FClosingWindow = window();
    FClosingWindow->installEventFilter(this);
  }
}

void TLibGrid::hideEvent(QHideEvent* event) {
  EndCellEdit();
  QWidget::hideEvent(event);
}

bool TLibGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FClosingWindow && event->type() == QEvent::Close) EndCellEdit();
  return QWidget::eventFilter(watched, event);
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
