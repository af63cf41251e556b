#pragma once
// TDataSetModel: a Qt table model served straight from a dataset, the way a
// query model is served from a cursor. Its rows are the window of a data link
// whose BufferCount is the number of rows on screen, so the model holds
// nothing per record: memory stays the same at a thousand rows or a million.
//
// Rows. Row r of the model is row r of the link's window; data() makes that
// buffer the active one for the read and puts the old one back. The window
// follows the dataset (scrolls, inserts, deletes, edits); the rows the views
// were told of (FRowCount) are brought in step with begin/end insert and
// remove brackets, then the whole window is reported changed.
//
// Scroll bar. A grid's scroll bar does not scroll these rows: it stands for
// the dataset's record number. ScrollPosition is RecNo in 1..ScrollMax; a
// dataset without record numbers gets three positions (first, middle, last).
//
// Editing. setData moves to the row (posting the edit of the row it leaves),
// puts the dataset into edit state and writes the field's text. Leaving the
// row posts, CancelEdit (Esc) cancels. Failures go to the application's
// default exception handler, never through Qt.

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fw {

class TDataSource;
class TDataSet;
class TField;

// One grid column. Width is in pixels; 0 hides the column.
struct TGridColumn {
  TGridColumn(std::string fieldName = {}, std::string title = {}, int width = -1,
              Qt::Alignment alignment = {}, bool readOnly = false)
      : FieldName(std::move(fieldName)),
        Title(std::move(title)),
        Width(width),
        Alignment(alignment),
        ReadOnly(readOnly) {}

  std::string FieldName;
  std::string Title;             // empty: the field's display name
  int Width = -1;                // -1: from the field's display width
  Qt::Alignment Alignment = {};  // empty: numbers right, other fields left
  bool ReadOnly = false;
  QColor TitleColor;  // the title cell's background; invalid: the header's own
};

// Pixels per character of a field's display width, for default widths.
inline constexpr int GRID_CHAR_WIDTH = 8;

class TDataSetModel : public QAbstractTableModel {
public:
  // The marks of the current row in the vertical header.
  static constexpr const char* BROWSE_MARK = "\u25B6";  // ▶
  static constexpr const char* EDIT_MARK = "I";
  static constexpr const char* INSERT_MARK = "*";

  explicit TDataSetModel(QObject* parent = nullptr);
  ~TDataSetModel() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const;

  // The rows on screen: the link's BufferCount (at least 1).
  int VisibleRows() const;
  void SetVisibleRows(int rows);

  // Explicit columns; an empty list means one column per visible field.
  void SetColumns(std::vector<TGridColumn> columns);
  bool CustomColumns() const noexcept { return !FCustomColumns.empty(); }
  // The columns in force, with titles, widths and alignments resolved.
  const std::vector<TGridColumn>& Columns() const noexcept { return FColumns; }
  // The field of a column (null: none, or the dataset is closed).
  TField* ColumnField(int column) const;
  // Changes one column's width (0 hides it); keeps the other settings.
  void SetColumnWidth(int column, int width);

  // Runs `read` with row `row` of the window as the dataset's active
  // buffer (fields read that row), then puts the current row back: how a
  // grid's draw event sees the record it draws.
  void ReadRow(int row, const std::function<void()>& read) const;
  // The record number of a window row; 0 when the dataset has none.
  int RowRecNo(int row) const;

  // The dataset's current row inside the window; -1 when there is none.
  int CurrentRow() const;
  // Makes row `row` of the window current (a pending edit of the row left
  // is posted). Failures go to the default exception handler.
  void SetCurrentRow(int row);
  // Moves the current record by `distance` records (the grid's arrow and
  // page keys); same failure handling.
  void MoveBy(int distance);
  void CancelEdit();
  bool Editing() const;

  int ScrollMax() const;
  int ScrollPosition() const;
  void ScrollTo(int position);

  // Called after the current row, the edit state or the window changed.
  std::function<void()> OnCurrentChanged;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
  class TLink;
  friend class TLink;

  // Link events.
  void LinkActiveChanged();
  void LinkWindowChanged();
  void LinkRecordChanged();
  void LinkEditingChanged();

  void RebuildColumns();
  void ResetAll();
  void SyncRows();
  void NotifyCurrent();
  // Runs `step`; an exception goes to the default exception handler.
  bool Guarded(const std::function<void()>& step);
  bool IsCell(const QModelIndex& index) const;
  // The text of a cell: the field's display (or edit) text in the row.
  QVariant CellText(int row, int column, bool display) const;

  std::unique_ptr<TLink> FLink;
  std::vector<TGridColumn> FCustomColumns;
  std::vector<TGridColumn> FColumns;
  std::vector<TField*> FFields;  // per column, not owned
  int FRowCount = 0;             // rows the views were told of
  bool FSyncing = false;         // inside SyncRows
  bool FSyncAgain = false;       // a change arrived meanwhile
};

}  // namespace fw
