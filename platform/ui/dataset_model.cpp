/*
 * Turns data link events into Qt model signals, and calls from the views into moves and edits of
 * the dataset. A change of layout or activity goes through ResetAll, which rebuilds the columns
 * inside a model reset; a change of the window goes through SyncRows, which brings FRowCount in
 * step with the link. Cell reads switch the link's active record for a moment, and moves, cancels
 * and writes run inside Guarded. FColumns and FFields run in parallel and must be rebuilt
 * together.
 */
#include "platform/ui/dataset_model.h"

#include <algorithm>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field_kinds.h"

namespace fw {

// The model's window on the dataset; every event becomes a model call.
class TDataSetModel::TLink : public TDataLink {
public:
  explicit TLink(TDataSetModel& model) : FModel(model) {}

protected:
  void ActiveChanged() override { FModel.LinkActiveChanged(); }
  void DataSetChanged() override { FModel.LinkWindowChanged(); }
  // The distance is not needed, because SyncRows reports the whole window as changed.
  void DataSetScrolled(int) override { FModel.LinkWindowChanged(); }
  // Fields may have come or gone: the columns are resolved again.
  void LayoutChanged() override { FModel.LinkActiveChanged(); }
  void RecordChanged(TField*) override { FModel.LinkRecordChanged(); }
  void EditingChanged() override { FModel.LinkEditingChanged(); }

private:
  TDataSetModel& FModel;
};

namespace {

// Makes one row of the window the active buffer for a read and puts the
// old one back on every exit.
class TActiveRowGuard {
public:
  // The old row is saved in the initialiser list, before the body replaces it.
  TActiveRowGuard(TDataLink& link, int row) : FLink(link), FSaved(link.ActiveRecord()) {
    link.SetActiveRecord(row);
  }
  ~TActiveRowGuard() { FLink.SetActiveRecord(FSaved); }
  TActiveRowGuard(const TActiveRowGuard&) = delete;
  TActiveRowGuard& operator=(const TActiveRowGuard&) = delete;

private:
  TDataLink& FLink;
  int FSaved;
};

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A null field fails the cast as well, so a column without a field is aligned left.
Qt::Alignment DefaultAlignment(const TField* field) {
  const bool number = dynamic_cast<const TNumericField*>(field) != nullptr;
  return (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

// The link only stores the reference here, so it can be handed a model that is still under
// construction.
TDataSetModel::TDataSetModel(QObject* parent)
    : QAbstractTableModel(parent), FLink(std::make_unique<TLink>(*this)) {}

// Defined here because unique_ptr needs the complete TLink to delete it, and the header only
// declares that class.
TDataSetModel::~TDataSetModel() = default;

TDataSource* TDataSetModel::DataSource() const { return FLink->DataSource(); }

void TDataSetModel::SetDataSource(TDataSource* source) {
  FLink->SetDataSource(source);
  // An already inactive link fires nothing; the columns still change.
  ResetAll();
}

TDataSet* TDataSetModel::DataSet() const { return FLink->DataSet(); }

bool TDataSetModel::Active() const { return FLink->Active(); }

int TDataSetModel::VisibleRows() const { return FLink->BufferCount(); }

void TDataSetModel::SetVisibleRows(int rows) {
  // The dataset fetches into its new buffers without telling the links.
  FLink->SetBufferCount(std::max(1, rows));
  SyncRows();
}

void TDataSetModel::SetColumns(std::vector<TGridColumn> columns) {
  FCustomColumns = std::move(columns);
  ResetAll();
}

TField* TDataSetModel::ColumnField(int column) const {
  if (column < 0 || size_t(column) >= FFields.size()) return nullptr;
  return FFields[size_t(column)];
}

void TDataSetModel::SetColumnWidth(int column, int width) {
  if (column < 0 || size_t(column) >= FColumns.size()) return;
  FColumns[size_t(column)].Width = std::max(0, width);
  // RebuildColumns starts again from the custom list, so the width must be stored there too or the
  // next reset would lose it.
  if (size_t(column) < FCustomColumns.size()) FCustomColumns[size_t(column)].Width = width;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void TDataSetModel::RebuildColumns() {
  FColumns.clear();
  FFields.clear();
  // With a closed dataset, custom columns remain with null fields, while columns made from the
  // fields disappear.
  TDataSet* dataSet = Active() ? DataSet() : nullptr;
  if (!FCustomColumns.empty()) {
    for (const TGridColumn& custom : FCustomColumns) {
      // A copy is stored, so the defaults filled in below never reach FCustomColumns and are
      // worked out afresh at the next rebuild.
      FColumns.push_back(custom);
      FFields.push_back(dataSet != nullptr ? dataSet->FindField(custom.FieldName) : nullptr);
    }
  } else if (dataSet != nullptr) {
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
      TField* field = dataSet->Fields(i);
      if (!field->Visible()) continue;
      FColumns.push_back(TGridColumn(field->FieldName()));
      FFields.push_back(field);
    }
  }
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TGridColumn& column = FColumns[i];
    const TField* field = FFields[i];
    if (column.Title.empty() && field != nullptr) column.Title = field->DisplayName();
    if (column.Width < 0) {
      // A display width of 10 gives 10 * 8 + 4 = 84 pixels, which is also the default without a
      // field.
      column.Width = (field != nullptr ? field->DisplayWidth() : 10) * GRID_CHAR_WIDTH + 4;
    }
    if (column.Alignment == Qt::Alignment{}) column.Alignment = DefaultAlignment(field);
  }
}

void TDataSetModel::ResetAll() {
  // Columns and row count may change only between the begin and end calls, so that views never see
  // a mix of old and new shape.
  beginResetModel();
  RebuildColumns();
  FRowCount = FLink->RecordCount();
  endResetModel();
  NotifyCurrent();
}

void TDataSetModel::SyncRows() {
  // A view may react to a change by asking for another (a resize that
  // changes the rows on screen): that one waits until this one is told.
  if (FSyncing) {
    FSyncAgain = true;
    return;
  }
  FSyncing = true;
  do {
    // Cleared before the count is read, so a request made during the signals below sets it again
    // and causes another pass.
    FSyncAgain = false;
    const int count = FLink->RecordCount();
    // Rows are added or dropped at the end of the window, whichever record really came or went;
    // the dataChanged below makes the views read the contents again. Going from 4 rows to 7
    // inserts rows 4 to 6. FRowCount changes inside the brackets, as Qt expects.
    if (count > FRowCount) {
      beginInsertRows({}, FRowCount, count - 1);
      FRowCount = count;
      endInsertRows();
    } else if (count < FRowCount) {
      beginRemoveRows({}, count, FRowCount - 1);
      FRowCount = count;
      endRemoveRows();
    }
    if (FRowCount > 0) {
      // Without columns there is no last cell to build an index for, but the row headers still
      // need the signal.
      if (!FColumns.empty()) {
        emit dataChanged(index(0, 0), index(FRowCount - 1, int(FColumns.size()) - 1));
      }
      emit headerDataChanged(Qt::Vertical, 0, FRowCount - 1);
    }
  } while (FSyncAgain);
  // Cleared before NotifyCurrent, so a handler that changes the window starts a new pass instead
  // of leaving a request that no loop would pick up.
  FSyncing = false;
  NotifyCurrent();
}

void TDataSetModel::NotifyCurrent() {
  // Calling an empty std::function throws, so an unset callback is skipped.
  if (OnCurrentChanged) OnCurrentChanged();
}

void TDataSetModel::LinkActiveChanged() { ResetAll(); }

void TDataSetModel::LinkWindowChanged() { SyncRows(); }

void TDataSetModel::LinkRecordChanged() {
  const int row = CurrentRow();
  // The row comes from the link, which may be ahead of the rows the views were told of, hence the
  // check against FRowCount.
  if (row >= 0 && row < FRowCount && !FColumns.empty()) {
    emit dataChanged(index(row, 0), index(row, int(FColumns.size()) - 1));
  }
}

void TDataSetModel::LinkEditingChanged() {
  const int row = CurrentRow();
  if (row >= 0 && row < FRowCount) emit headerDataChanged(Qt::Vertical, row, row);
  NotifyCurrent();
}

void TDataSetModel::ReadRow(int row, const std::function<void()>& read) const {
  if (!Active() || row < 0 || row >= FLink->RecordCount()) return;
  // The guard also restores the old row when the callback throws; the exception itself goes on to
  // the caller.
  TActiveRowGuard guard(*FLink, row);
  read();
}

int TDataSetModel::RowRecNo(int row) const {
  const int current = CurrentRow();
  if (current < 0) return 0;
  const int recNo = DataSet()->RecNo();
  // Counts from the current record: if window row 2 is record 10, row 0 is 10 - 2 + 0 = 8.
  return recNo > 0 ? recNo - current + row : 0;
}

int TDataSetModel::CurrentRow() const {
  if (!Active() || FLink->RecordCount() == 0) return -1;
  return FLink->ActiveRecord();
}

bool TDataSetModel::Editing() const { return FLink->Editing(); }

bool TDataSetModel::Guarded(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    // The exception stops here; the false result tells the caller that the step did not finish.
    HandleException(error);
    return false;
  }
}

void TDataSetModel::SetCurrentRow(int row) {
  const int current = CurrentRow();
  // Asking for the row that is already current does nothing, so its pending edit stays open.
  if (current < 0 || row < 0 || row >= FLink->RecordCount() || row == current) return;
  Guarded([&] { DataSet()->MoveBy(row - current); });
}

void TDataSetModel::MoveBy(int distance) {
  if (!Active() || distance == 0) return;
  Guarded([&] { DataSet()->MoveBy(distance); });
}

void TDataSetModel::CancelEdit() {
  if (!Active()) return;
  Guarded([&] { DataSet()->Cancel(); });
}

int TDataSetModel::ScrollMax() const {
  if (!Active() || DataSet()->IsEmpty()) return 0;
  TDataSet* dataSet = DataSet();
  return dataSet->RecNo() > 0 ? dataSet->RecordCount() : 3;
}

int TDataSetModel::ScrollPosition() const {
  if (!Active() || DataSet()->IsEmpty()) return 0;
  TDataSet* dataSet = DataSet();
  const int recNo = dataSet->RecNo();
  if (recNo > 0) return recNo;
  // Bof is asked before Eof, so a dataset that is at both ends at once reports the first position.
  if (dataSet->Bof()) return 1;
  return dataSet->Eof() ? 3 : 2;
}

void TDataSetModel::ScrollTo(int position) {
  if (!Active() || DataSet()->IsEmpty()) return;
  TDataSet* dataSet = DataSet();
  Guarded([&] {
    if (dataSet->RecNo() > 0) {
      dataSet->SetRecNo(std::clamp(position, 1, dataSet->RecordCount()));
    } else if (position <= 1) {
      dataSet->First();
    } else if (position >= 3) {
      dataSet->Last();
    }
  });
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRowCount;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FColumns.size());
}

bool TDataSetModel::IsCell(const QModelIndex& index) const {
  // Besides foreign indexes, this turns away one kept from before the window shrank or the columns
  // changed.
  return index.isValid() && index.model() == this && !index.parent().isValid() &&
         index.row() < FRowCount && size_t(index.column()) < FColumns.size();
}

QVariant TDataSetModel::CellText(int row, int column, bool display) const {
  TField* field = ColumnField(column);
  // Checked against the link and not FRowCount, since the link may already have fewer rows than
  // the views were told of.
  if (field == nullptr || !Active() || row >= FLink->RecordCount()) return QString();
  TActiveRowGuard guard(*FLink, row);
  try {
    return ToQString(display ? field->DisplayText() : field->Text());
  } catch (const std::exception&) {
    return QString();  // a value that cannot be shown paints blank
  }
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!IsCell(index)) return {};
  switch (role) {
    case Qt::DisplayRole:
      return CellText(index.row(), index.column(), true);
    case Qt::EditRole:
      return CellText(index.row(), index.column(), false);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(FColumns[size_t(index.column())].Alignment);
    default:
      return {};
  }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (section < 0 || size_t(section) >= FColumns.size()) return {};
    const TGridColumn& column = FColumns[size_t(section)];
    if (role == Qt::DisplayRole) return ToQString(column.Title);
    if (role == Qt::BackgroundRole && column.TitleColor.isValid()) return column.TitleColor;
    return {};
  }
  if (role != Qt::DisplayRole || section < 0 || section >= FRowCount) return {};
  // Passing this test means that CurrentRow is not -1, so the link is active and the state below
  // can be read.
  if (section != CurrentRow()) return QString();
  switch (DataSet()->State()) {
    case TDataSetState::dsEdit:
      return QString::fromUtf8(EDIT_MARK);
    case TDataSetState::dsInsert:
      return QString::fromUtf8(INSERT_MARK);
    default:
      return QString::fromUtf8(BROWSE_MARK);
  }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!IsCell(index)) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TField* field = ColumnField(index.column());
  // The field, the column and the link must all allow editing; setData relies on this same answer.
  if (field != nullptr && !FColumns[size_t(index.column())].ReadOnly && !FLink->ReadOnly() &&
      field->CanModify()) {
    result |= Qt::ItemIsEditable;
  }
  return result;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The flags of an invalid index or a column without a field lack ItemIsEditable, so past this
  // line the field is not null.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  TField* field = ColumnField(index.column());
  bool written = false;
  Guarded([&] {
    const int current = CurrentRow();
    // The move comes first because the text is written to the current record: from row 0 to row 2
    // is MoveBy(2).
    if (index.row() != current) DataSet()->MoveBy(index.row() - current);
    // A refused edit returns without an exception, so Guarded reports success; only `written`
    // tells whether the text was stored.
    if (!FLink->Edit()) return;
    // The named array keeps the bytes alive for the string_view passed to SetText.
    const QByteArray text = value.toString().toUtf8();
    field->SetText(std::string_view(text.constData(), size_t(text.size())));
    written = true;
  });
  return written;
}

}  // namespace fw
