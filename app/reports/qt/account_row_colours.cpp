#include "app/reports/qt/account_row_colours.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <utility>
#include <vector>

#include "app/controls/lib_grid.h"
#include "app/reports/trial_balance.h"
#include "platform/dataset/field.h"
#include "platform/ui/dataset_model.h"

namespace app::reports {

namespace {

// The view being painted: the fixed columns have a view of their own over
// the grid's left edge.
QTableView* PaintedView(QPainter& painter, TLibGrid& grid) {
  auto* viewport = dynamic_cast<QWidget*>(painter.device());
  auto* view = viewport != nullptr ? qobject_cast<QTableView*>(viewport->parentWidget()) : nullptr;
  return view != nullptr ? view : grid.View();
}

// The grid's row of a cell being painted.
int RowOf(const QTableView& view, const QRect& rect) { return view.rowAt(rect.center().y()); }

// The background the grid paints under a record: the second row colour on
// every other record, counted as the grid counts.
QColor RowBackground(TLibGrid& grid, const QTableView& view, int row) {
  const QColor base = view.palette().color(QPalette::Base);
  if (!grid.RowColor2()) return base;
  const int recNo = grid.Model().RowRecNo(row);
  const int ordinal = recNo > 0 ? recNo - 1 : row;
  return ordinal % 2 == 1 ? *grid.RowColor2() : base;
}

// Draws the cell as the grid's default drawing does, over `back` (or the
// view's highlight when `selected`), with `text` as its text colour.
void DrawCell(QPainter& painter, const QTableView& view, const QRect& rect, int column,
              const fw::TField& field, bool selected, const QColor& back,
              const std::optional<QColor>& text) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.state &= ~QStyle::State_HasFocus;
  if (selected) option.state |= QStyle::State_Selected;
  option.showDecorationSelected = true;
  option.rect = rect;
  option.font = view.font();
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = QString::fromStdString(field.DisplayText());
  option.textElideMode = view.textElideMode();
  option.backgroundBrush = back;
  Qt::Alignment alignment = {};
  if (const auto* model = dynamic_cast<const fw::TDataSetModel*>(view.model())) {
    const std::vector<fw::TGridColumn>& columns = model->Columns();
    if (column >= 0 && size_t(column) < columns.size())
      alignment = columns[size_t(column)].Alignment;
  }
  if ((alignment & Qt::AlignHorizontal_Mask) == 0) {
    alignment |= field.DataType() == fw::TFieldType::ftString ? Qt::AlignLeft : Qt::AlignRight;
  }
  option.displayAlignment = alignment | Qt::AlignVCenter;
  if (text) {
    option.palette.setColor(QPalette::Text, *text);
    option.palette.setColor(QPalette::HighlightedText, *text);
  }
  option.widget = &view;
  view.style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &view);
}

}  // namespace

void ShowAccountRowColours(TLibGrid& grid, const fw::TDataSet& page, TColumnTint tint) {
  grid.OnDrawColumnCell = [&grid, &page, tint = std::move(tint)](
                              QPainter& painter, const QRect& rect, int column, fw::TField* field,
                              bool highlighted) {
    if (field == nullptr) return;
    const TRowColour colour = RowColour(page);
    const std::optional<QColor> columnTint = tint ? tint(column, *field) : std::nullopt;
    // `highlighted`: the selected row of the focused grid. A plain row
    // keeps its default drawing; a tint shows wherever the highlight does not.
    if (colour == TRowColour::Normal && (!columnTint || highlighted)) return;
    const QTableView& view = *PaintedView(painter, grid);
    const int row = RowOf(view, rect);
    std::optional<QColor> text;
    if (colour == TRowColour::Red) text = QColor(Qt::red);
    if (colour == TRowColour::Blue) text = QColor(Qt::blue);
    if (columnTint && !highlighted) {
      DrawCell(painter, view, rect, column, *field, false, *columnTint, text);
      return;
    }
    // The selection as the view has it: off the focus the grid's highlight
    // colours are its plain ones.
    const QItemSelectionModel* selection = view.selectionModel();
    const bool rowSelected =
        selection != nullptr && selection->isSelected(view.model()->index(row, column));
    DrawCell(painter, view, rect, column, *field, rowSelected, RowBackground(grid, view, row),
             text);
  };
}

}  // namespace app::reports
