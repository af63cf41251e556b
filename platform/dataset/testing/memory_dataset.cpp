/*
 * Keeps a table's rows in memory and serves them to TDataSet through a cursor. FData holds the
 * records end to end and FIds one id for each, so both must change together. The cursor is FPos
 * with FOnRow: either on row FPos or in the gap before it. GetRecord moves it and passes each
 * candidate through LoadAndAccept, which applies the master link and the filter; counting and
 * searching use the same test. Field values live in record buffers and reach the rows when a post
 * or add copies the buffer in. BLOB slots hold a handle into FBlobs.
 */
#include "platform/dataset/testing/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/strings.h"

namespace fw::testing {

namespace {

// Bytes of a definition's value in the record (after its not-null byte).
int NativeSize(const TFieldDef& def) {
  switch (def.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftGuid:
      // One byte more than the declared size: a string of size 10 takes 11.
      return def.Size() + 1;
    case TFieldType::ftWideString:
      return 2 * def.Size() + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
      return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
      return 4;
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
      return 8;
    case TFieldType::ftBCD:
      return 34;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return def.Size();
    default:
      return 4;  // BLOB handle
  }
}

uint32_t LoadId(std::span<const uint8_t> bookmark) {
  uint32_t id = 0;
  // A bookmark shorter than four bytes is not read and gives id 0.
  if (bookmark.size() >= 4) std::memcpy(&id, bookmark.data(), 4);
  return id;
}

// A BLOB's content as a stream; a writable one stores every change in the
// active record at once.
class TMemoryBlobStream : public TMemoryStream {
public:
  TMemoryBlobStream(TMemoryDataSet& dataSet, TField& field, bool writable)
      : FDataSet(dataSet), FField(field), FWritable(writable) {}
  int64_t Write(std::span<const uint8_t> buffer) override {
    if (!FWritable) return 0;
    const int64_t written = TMemoryStream::Write(buffer);
    // Data() is the whole content so far, not just this buffer, so the record's value is complete
    // after each write.
    FDataSet.StoreBlob(FField, Data());
    return written;
  }
  void SetSize(int64_t size) override {
    TMemoryStream::SetSize(size);
    if (FWritable) FDataSet.StoreBlob(FField, Data());
  }

private:
  TMemoryDataSet& FDataSet;
  TField& FField;
  bool FWritable;
};

}  // namespace

TMemoryDataSet::TMemoryDataSet(TComponent* owner) : TDataSet(owner), FMasterLink(this) {
  SetBookmarkSize(4);
  FBlobs.emplace_back();  // handle 0: no content
  FMasterLink.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this](TMasterDataLink&) { MasterChanged(); };
}

TMemoryDataSet::~TMemoryDataSet() {
  // Closing belongs in this destructor: virtual calls made by Close still reach this class here,
  // but would not from the base destructor.
  SetDestroying();
  FMasterLink.SetDataSource(nullptr);
  if (Active()) Close();
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // Refused before linking, since a data set that followed itself would have no end to its
  // updates.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(msg::SCircularDataLink, this);
  FMasterLink.SetDataSource(source);
}

void TMemoryDataSet::MasterChanged() {
  // Another master row selects other detail rows, so the old position has no meaning.
  if (Active()) First();
}

// --- Opening -----------------------------------------------------------------------

void TMemoryDataSet::InternalInitFieldDefs() {
  if (FieldDefs().Count() > 0) return;
  // No definitions: the declared data fields describe the record.
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    if (field->FieldKind() != TFieldKind::fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

void TMemoryDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FOffsets.clear();
  FSlotSizes.clear();
  int offset = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    FOffsets.push_back(offset);
    FSlotSizes.push_back(NativeSize(*FieldDefs().Items(i)));
    // Each slot is a not-null byte followed by the value. An ftInteger and then an ftString of
    // size 10 get offsets 0 and 5, sizes 4 and 11, and a record of 17 bytes.
    offset += 1 + FSlotSizes.back();
  }
  if (offset != FRecordSize) {  // another layout: the old rows mean nothing
    FData.clear();
    FIds.clear();
  }
  FRecordSize = offset;
  FOldRecord.assign(size_t(RecBufSize()), 0);
  FScratch.assign(size_t(RecBufSize()), 0);
  // This is the gap before row 0, so the first gmNext reads row 0.
  FPos = 0;
  FOnRow = false;
  FCursorOpen = true;
}

void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // FData and FIds are left alone, so the rows are still there when the same layout is opened
  // again.
  FCursorOpen = false;
}

// --- The cursor ----------------------------------------------------------------------

bool TMemoryDataSet::MatchesMaster(TRecordBuffer buffer) {
  // Without an active link or without field names on either side there is nothing to compare, and
  // every row belongs.
  if (!FMasterLink.Active() || FMasterLink.Fields().empty() || FDetailFields.empty()) return true;
  const std::vector<TField*> details = GetFieldList(FDetailFields);
  // The state and FFilterBuffer make the detail fields read the candidate row rather than the
  // active record.
  TStateGuard guard(*this, TDataSetState::dsFilter);
  FFilterBuffer = buffer;
  for (size_t i = 0; i < details.size() && i < FMasterLink.Fields().size(); ++i) {
    const TField* master = FMasterLink.Fields()[i];
    // Null matches only null; once both have values they are compared as text.
    if (master->IsNull() != details[i]->IsNull()) return false;
    if (!master->IsNull() && master->AsString() != details[i]->AsString()) return false;
  }
  return true;
}

bool TMemoryDataSet::LoadAndAccept(int index, TRecordBuffer buffer) {
  // The buffer is overwritten even if the row is then refused, so callers must not pass one whose
  // content they still need.
  std::memcpy(buffer, Row(index), size_t(FRecordSize));
  if (!MatchesMaster(buffer)) return false;
  if (!(Filtered() || FSearching) || !OnFilterRecord()) return true;
  TStateGuard guard(*this, TDataSetState::dsFilter);
  FFilterBuffer = buffer;
  // A row is accepted unless the handler says otherwise. If the handler throws and the exception
  // call returns, accept keeps whatever it held at that moment.
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (const std::exception& error) {
    InternalHandleException(error);
  }
  return accept;
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  if (!FCursorOpen) return TGetResult::grError;
  const int count = RowCount();
  switch (mode) {
    case TGetMode::gmCurrent:
      if (!FOnRow || FPos >= count || !LoadAndAccept(FPos, buffer)) return TGetResult::grError;
      break;
    case TGetMode::gmNext: {
      // In the gap, row FPos itself comes next; on a row, the one after it. So FPos 3 starts at 3
      // after a delete but at 4 after a normal read.
      int i = FOnRow ? FPos + 1 : FPos;
      while (i < count && !LoadAndAccept(i, buffer)) ++i;
      if (i >= count) {
        FPos = count;
        FOnRow = false;
        return TGetResult::grEOF;
      }
      FPos = i;
      FOnRow = true;
      break;
    }
    case TGetMode::gmPrior: {
      // The row before FPos is right in both cases. After InternalLast with 5 rows FPos is 5 and
      // the scan starts at 4.
      int i = std::min(FPos, count) - 1;
      while (i >= 0 && !LoadAndAccept(i, buffer)) --i;
      if (i < 0) {
        FPos = 0;
        FOnRow = false;
        return TGetResult::grBOF;
      }
      FPos = i;
      FOnRow = true;
      break;
    }
  }
  SetRecInfoRecNo(buffer, FPos);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
  // The bookmark is the row's id, not its index, so it still finds the row after others are
  // inserted or deleted before it.
  const uint32_t id = FIds[size_t(FPos)];
  SetBookmarkData(buffer, std::span(reinterpret_cast<const uint8_t*>(&id), 4));
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

void TMemoryDataSet::InternalFirst() {
  FPos = 0;
  FOnRow = false;
}

void TMemoryDataSet::InternalLast() {
  FPos = RowCount();
  FOnRow = false;
}

int TMemoryDataSet::FindRow(uint32_t id) const {
  // The row under the cursor is tried first to save the scan of all ids. A deleted row's id gives
  // -1.
  if (FPos < RowCount() && FIds[size_t(FPos)] == id) return FPos;
  const auto it = std::find(FIds.begin(), FIds.end(), id);
  return it == FIds.end() ? -1 : static_cast<int>(it - FIds.begin());
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  const int index = FindRow(LoadId(bookmark));
  if (index < 0) DatabaseError(msg::SBookmarkNotFound, this);
  FPos = index;
  FOnRow = true;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  TBookmark bookmark(4);
  GetBookmarkData(buffer, bookmark);
  InternalGotoBookmark(bookmark);
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!FCursorOpen || bookmark.empty()) return false;
  const int index = FindRow(LoadId(bookmark));
  CursorPosChanged();
  // A row that exists but is hidden by the filter or the master does not count as valid. FScratch
  // takes the copy, so no record buffer is disturbed.
  return index >= 0 && LoadAndAccept(index, FScratch.data());
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  const int ia = FindRow(LoadId(a));
  const int ib = FindRow(LoadId(b));
  // Order is that of the rows, not of the ids: with ids 1, 3, 2 the bookmark of 3 comes before
  // that of 2.
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// --- Counting --------------------------------------------------------------------------

int TMemoryDataSet::VisiblePosition(int rowIndex) {
  const bool filtering =
      (Filtered() && OnFilterRecord()) || (FMasterLink.Active() && !FMasterLink.Fields().empty());
  // Every row is visible, so the position follows from the index; -1, passed for an empty table,
  // gives 0.
  if (!filtering) return rowIndex + 1;
  int position = 0;
  for (int i = 0; i <= rowIndex && i < RowCount(); ++i) {
    // If only rows 1, 3 and 4 of five are accepted, row 3 has position 2 and GetRecordCount,
    // asking for row 4, gets 3. Each call runs the filter over all rows up to rowIndex.
    if (LoadAndAccept(i, FScratch.data())) ++position;
  }
  return position;
}

int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  return VisiblePosition(RowCount() - 1);
}

int TMemoryDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields
                             ? CalcBuffer()
                             : (IsEmpty() ? nullptr : ActiveBuffer());
  // A buffer not loaded from a stored row, such as one being inserted, has no number yet.
  if (buffer == nullptr || GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) return -1;
  TBookmark bookmark(4);
  GetBookmarkData(buffer, bookmark);
  const int index = FindRow(LoadId(bookmark));
  return index < 0 ? -1 : VisiblePosition(index);
}

void TMemoryDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  int position = 0;
  for (int i = 0; i < RowCount(); ++i) {
    // The position counts accepted rows only, as the increment is skipped for a refused one. A
    // value beyond the last visible row ends the loop with the cursor unmoved.
    if (!LoadAndAccept(i, FScratch.data()) || ++position != value) continue;
    DoBeforeScroll();
    FPos = i;
    FOnRow = true;
    Resync({.rmExact = false, .rmCenter = true});
    DoAfterScroll();
    return;
  }
}

// --- Field values ------------------------------------------------------------------------

TRecordBuffer TMemoryDataSet::GetActiveRecordBuffer() {
  // The old values are the copy made by InternalEdit, or all null for a new record.
  if (State() == TDataSetState::dsOldValue) return FOldRecord.data();
  return TDataSet::GetActiveRecordBuffer();
}

bool TMemoryDataSet::GetFieldData(TField& field, std::span<uint8_t> buffer) {
  // Fields with no number have no slot in the record, and FieldNo counts from 1 while the slot
  // arrays count from 0.
  if (field.FieldNo() <= 0) return TDataSet::GetFieldData(field, buffer);
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  const uint8_t* slot = record + SlotOffset(field);
  if (slot[0] == 0) return false;
  // An empty buffer only asks whether the field has a value.
  if (!buffer.empty()) {
    const size_t size = std::min(buffer.size(), size_t(FSlotSizes[size_t(field.FieldNo() - 1)]));
    std::memcpy(buffer.data(), slot + 1, size);
  }
  return true;
}

void TMemoryDataSet::StoreFieldData(TField& field, std::span<const uint8_t> buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return;
  uint8_t* slot = record + SlotOffset(field);
  const size_t size = size_t(FSlotSizes[size_t(field.FieldNo() - 1)]);
  // Clearing the whole slot first leaves no tail of a longer earlier value, and also makes the
  // field null when the buffer is empty.
  std::memset(slot, 0, size + 1);
  if (buffer.empty()) return;
  slot[0] = 1;
  std::memcpy(slot + 1, buffer.data(), std::min(buffer.size(), size));
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  const bool writable = mode != TBlobStreamMode::bmRead;
  if (writable && !IsEditMode(State())) DatabaseError(msg::SNotEditModes, this);
  auto stream = std::make_unique<TMemoryBlobStream>(*this, field, writable);
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record != nullptr && field.FieldNo() > 0) {
    const uint8_t* slot = record + SlotOffset(field);
    uint32_t handle = 0;
    std::memcpy(&handle, slot + 1, 4);
    if (slot[0] != 0 && handle < FBlobs.size()) {
      // The qualified call bypasses the override, which would store the content again under a new
      // handle, or write nothing at all for a read-only stream. The position then goes back to 0
      // for the caller.
      stream->TMemoryStream::Write(FBlobs[handle]);
      stream->SetPosition(0);
    }
  }
  return stream;
}

void TMemoryDataSet::StoreBlob(TField& field, const std::vector<uint8_t>& content) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return;
  // Each change gets a new handle, so a cancelled edit leaves the stored
  // row's content untouched.
  const uint32_t handle = static_cast<uint32_t>(FBlobs.size());
  FBlobs.push_back(content);
  uint8_t* slot = record + SlotOffset(field);
  // Empty content makes the field null.
  slot[0] = content.empty() ? 0 : 1;
  std::memcpy(slot + 1, &handle, 4);
  DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

// --- Changing rows -----------------------------------------------------------------------

void TMemoryDataSet::InternalEdit() {
  std::memcpy(FOldRecord.data(), ActiveBuffer(), size_t(FRecordSize));
}

void TMemoryDataSet::DoOnNewRecord() {
  // Zeroed not-null bytes make every old value of a new record null.
  std::fill(FOldRecord.begin(), FOldRecord.end(), uint8_t{0});
  if (FMasterLink.Active() && !FDetailFields.empty()) {
    const std::vector<TField*> details = GetFieldList(FDetailFields);
    for (size_t i = 0; i < details.size() && i < FMasterLink.Fields().size(); ++i) {
      // The new row takes the master's values, without which MatchesMaster would hide it once
      // posted.
      details[i]->Assign(*FMasterLink.Fields()[i]);
    }
  }
  TDataSet::DoOnNewRecord();
}

void TMemoryDataSet::InsertRow(TRecordBuffer buffer, int index) {
  FIds.insert(FIds.begin() + index, FNextId++);
  // Row i starts at byte i * FRecordSize: with 17-byte records, index 2 inserts at byte 34. The id
  // above goes in at the same index.
  FData.insert(FData.begin() + ptrdiff_t(index) * FRecordSize, buffer, buffer + FRecordSize);
  FPos = index;
  FOnRow = true;
}

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  // The forced failure comes before any row is touched, so a failed post leaves the stored data as
  // it was.
  if (FFailPosts > 0) {
    --FFailPosts;
    throw EDatabaseError("書き込みに失敗しました (試験)");
  }
  if (State() == TDataSetState::dsEdit) {
    // The row is overwritten in place and keeps its id, so its bookmarks stay good. The cursor
    // must stand on the edited row.
    std::memcpy(Row(FPos), ActiveBuffer(), size_t(FRecordSize));
    FOnRow = true;
  } else {
    // The cursor stands on the row the new one goes before (or at the end).
    InsertRow(ActiveBuffer(), std::min(FPos, RowCount()));
  }
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  InsertRow(buffer, append ? RowCount() : std::min(FPos, RowCount()));
}

void TMemoryDataSet::InternalDelete() {
  FIds.erase(FIds.begin() + FPos);
  const auto start = FData.begin() + ptrdiff_t(FPos) * FRecordSize;
  FData.erase(start, start + FRecordSize);
  // FPos now names the row that moved up, and clearing FOnRow makes gmNext return it instead of
  // skipping it. After deleting the last row FPos equals the count, and gmNext reports the end.
  FOnRow = false;
}

// --- Filters and searching -----------------------------------------------------------------

void TMemoryDataSet::SetFiltered(bool value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(value);
  // The current row may no longer be visible, so reading starts again at the first.
  if (Active()) First();
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  // While no filter is in force a new handler changes no visible row, so the position can stay.
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  First();
}

bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // Brings the cursor to the active record, from which a search without restart goes on.
  UpdateCursorPos();
  CursorPosChanged();
  // Lets LoadAndAccept call the filter handler although Filtered is off. It must be cleared on
  // every way out, or ordinary reading would go on filtering.
  FSearching = !Filtered();
  TGetResult result;
  try {
    if (goForward) {
      if (restart) InternalFirst();
      result = GetRecord(TempBuffer(), TGetMode::gmNext, true);
    } else {
      if (restart) InternalLast();
      result = GetRecord(TempBuffer(), TGetMode::gmPrior, true);
    }
  } catch (...) {
    FSearching = false;
    throw;
  }
  FSearching = false;
  // Only a hit resyncs the buffers to the new cursor row; otherwise Found stays false.
  if (result == TGetResult::grOK) {
    Resync({.rmExact = true, .rmCenter = true});
    SetFound(true);
    DoAfterScroll();
  }
  return Found();
}

}  // namespace fw::testing
