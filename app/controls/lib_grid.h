#pragma once
// TLibGrid: the data grid of the forms. A thin widget over a TDataSetModel:
// a table view showing the model's window of rows and a scroll bar standing
// for the record number. Keys, the wheel and the scroll bar move the
// dataset; the view follows the dataset's current record.
//
// On top of a plain grid: an optional underline of the current row
// (SelectLine, drawn with the SelectedLine pen from the left edge to the
// right edge of the current cell), columns that cannot be dragged unless
// ColumnDrag is on, the current cell highlighted only while the grid has the
// focus, a second colour for every other record (RowColor2), a read-only
// mode, fixed columns (a second view over the left edge that shares the
// model and the selection), and a draw event after each cell's default drawing that sees that
// cell's record as the dataset's active one.
//
// A cell editor's text goes into the record the editor was opened on, once:
// before the dataset moves, refreshes, posts or cancels (the grid hears
// these through a data link of its own), when Enter is pressed (before the
// key reaches the grid's owner), or when the grid's window is closed. A
// redraw of the row does not replace what the user has typed.

#include <QPen>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/dataset_model.h"

class QAbstractItemDelegate;
class QPainter;
class QScrollBar;
class QTableView;

namespace fw {
class TDataSource;
class TField;
}  // namespace fw

namespace app {

class TLibGrid : public QWidget {
public:
  // Called after a cell was drawn; `field` reads the cell's record.
  using TDrawColumnCellEvent = std::function<void(QPainter& painter, const QRect& rect, int column,
                                                  fw::TField* field, bool selected)>;

  explicit TLibGrid(QWidget* parent = nullptr);
  ~TLibGrid() override;

  fw::TDataSetModel& Model() noexcept { return *FModel; }
  void SetDataSource(fw::TDataSource* source);
  void SetColumns(std::vector<fw::TGridColumn> columns) { FModel->SetColumns(std::move(columns)); }

  bool ColumnDrag() const noexcept { return FColumnDrag; }
  void SetColumnDrag(bool value);
  // Whether a column drag may start: only with ColumnDrag on.
  bool BeginColumnDrag(int& origin, int& destination, const QPoint& mousePt) const;
  bool SelectLine() const noexcept { return FSelectLine; }
  void SetSelectLine(bool value);
  const QPen& SelectedLine() const noexcept { return FSelectedLine; }
  void SetSelectedLine(const QPen& pen);
  const std::optional<QColor>& RowColor2() const noexcept { return FRowColor2; }
  void SetRowColor2(std::optional<QColor> color);
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value);
  // The leftmost columns that stay in place when the grid scrolls sideways.
  int FixedCols() const noexcept { return FFixedCols; }
  void SetFixedCols(int count);

  TDrawColumnCellEvent OnDrawColumnCell;

  QTableView* View() const noexcept { return FView; }
  QScrollBar* ScrollBar() const noexcept { return FScrollBar; }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class TView;
  class TDelegate;
  class TEditorLink;
  friend class TView;
  friend class TDelegate;
  friend class TEditorLink;

  // The cell editor's life: opened by `delegate`, its text stored by
  // `store` (the delegate's own store into the model) unless stored
  // already, closed.
  void EditorOpened(QWidget* editor, QAbstractItemDelegate* delegate);
  void StoreEditor(QWidget* editor, const std::function<void()>& store);
  void EditorClosed(QWidget* editor);
  // The close that follows Enter: only while `editor` is still open.
  void CloseEnteredEditor(const QPointer<QWidget>& editor, QAbstractItemDelegate& delegate);
  // Stores the open editor's text (once) and closes it: the dataset is
  // about to leave its record, or the grid goes.
  void EndCellEdit();

  // The view and the scroll bar take the model's current row and position.
  void SyncFromModel();
  void ApplyColumns();
  // Places the fixed-column view over the left edge of the main view.
  void PlaceFixedView();

  std::unique_ptr<fw::TDataSetModel> FModel;
  QTableView* FView = nullptr;       // a TView, owned by this widget
  QScrollBar* FScrollBar = nullptr;  // owned by this widget
  QTableView* FFixedView = nullptr;  // the fixed columns; owned by the main view
  bool FColumnDrag = false;
  bool FSelectLine = false;
  QPen FSelectedLine;
  std::optional<QColor> FRowColor2;
  bool FReadOnly = false;
  int FFixedCols = 0;
  bool FSyncing = false;                             // the view is being set from the model
  std::unique_ptr<TEditorLink> FEditorLink;          // on the model's data source
  QPointer<QWidget> FEditor;                         // the open cell editor, if any
  QAbstractItemDelegate* FEditorDelegate = nullptr;  // the delegate that made it
  bool FEditorStored = false;                        // its text has gone into its record
  bool FStoring = false;                             // inside the store of its text
  QPointer<QWidget> FClosingWindow;                  // the window whose closing ends the edit
};

}  // namespace app
