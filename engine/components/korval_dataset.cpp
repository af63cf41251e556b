// TKORVALDataSet: opening and closing, record buffers, reading, navigation,
// bookmarks, counts, field values and record changes.

#include "engine/components/korval_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/definitions.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_blob_stream.h"
#include "engine/components/korval_record_dataset.h"
#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/transfer/cached_updates.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/table/record_layout.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_defs.h"

namespace korval {

using fw::TBookmarkFlag;
using fw::TDataSetState;
using fw::TGetMode;
using fw::TGetResult;
using fw::TRecordBuffer;

namespace {

bool IsBlobType(const TFieldDefinition& definition) { return definition.DataType == DATATYPE_BLOB; }

}  // namespace

// --- TKORVALBaseDataSet ----------------------------------------------------------------

void TKORVALBaseDataSet::AddFieldDefinition(const TFieldDefinition& definition) {
  // An engine type with no counterpart in the framework gets no definition, and therefore no
  // field, instead of failing the open.
  if (EngineTypeToFieldType(definition.DataType, definition.SubType) == fw::TFieldType::ftUnknown) {
    return;
  }
  // The conversion works in a temporary collection, so the dataset's own definitions receive just
  // the finished copy.
  TKORVALFieldDefs converted(this);
  TKORVALFieldDef* def = ConvertFieldDefinition(definition, converted);
  // A blank auto-increment value must not be stopped by a required-field check before the record
  // reaches the engine.
  if (def->DataType() == fw::TFieldType::ftAutoInc) def->SetRequired(false);
  FieldDefs().AddFieldDef()->Assign(*def);
}

// --- Construction --------------------------------------------------------------------------

TKORVALDataSet::TKORVALDataSet(fw::TComponent* owner) : TKORVALBaseDataSet(owner) {}

TKORVALDataSet::~TKORVALDataSet() {
  // Set before closing because InternalCancel swallows its errors while the dataset is being
  // destroyed; otherwise a failing cancel could throw out of this destructor. Virtual calls made
  // by this Close no longer reach overrides in derived classes.
  SetDestroying();
  if (Active()) Close();
}

// --- Opening and closing ------------------------------------------------------------------

void TKORVALDataSet::OpenCursor(bool infoQuery) {
  // The cursor must exist before the base step, since InternalOpen returns without doing anything
  // when FHandle is null.
  FHandle = CreateHandle();
  if (FHandle == nullptr) fw::DatabaseError("Error creating table handle", this);
  fw::TDataSet::OpenCursor(infoQuery);
}

void TKORVALDataSet::CloseCursor() {
  // Teardown runs opposite to opening: cached updates end while the cursor is still there, the
  // base step follows, and the cursor is freed last. FHandle is then nulled, because many methods
  // take a null handle to mean closed.
  EndCachedUpdates();
  fw::TDataSet::CloseCursor();
  if (FHandle != nullptr) {
    FreeHandle();
    FHandle = nullptr;
  }
}

void TKORVALDataSet::DoBeforeClose() {
  fw::TDataSet::DoBeforeClose();
  // The base step comes first, so an edit that is posted during it is kept. One still pending
  // afterwards is cancelled, not posted.
  if (fw::IsEditMode(State())) Cancel();
}

void TKORVALDataSet::ClearFieldDefinitions() { FieldDefs().Clear(); }

void TKORVALDataSet::InternalInitFieldDefs() {
  ClearFieldDefinitions();
  const uint16_t count =
      FPhysicalFields ? FHandle->Definitions().GetPhysicalFieldCount() : FHandle->FieldCount();
  for (uint16_t i = 1; i <= count; ++i) {
    const TFieldDefinition& definition = FPhysicalFields
                                             ? FHandle->Definitions().GetPhysicalFieldDefinition(i)
                                             : FHandle->Definitions().GetFieldDefinition(i);
    if (definition.Hidden) continue;
    // The framework's field numbers are the cursor's positions.
    TFieldDefinition numbered = definition;
    // If the second of three definitions is hidden, the two fields get numbers 1 and 3. The gap is
    // kept because the number is later used directly as a position in the cursor's definitions.
    numbered.FieldNum = i;
    AddFieldDefinition(numbered);
  }
}

void TKORVALDataSet::GetIndexInfo() {
  // Cleared first, so each early return below leaves "no index". SetFieldData reads a count of 0
  // as leave to accept any engine field in a key buffer.
  FIndexFieldMap.fill(0);
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  FKeySize = 0;
  if (FHandle == nullptr || FHandle->Mode().ResultSet) return;
  uint8_t position = FHandle->Indexes().IndexPos();
  // Physical order has no key fields. A single-record dataset takes index 0 instead, so that it
  // still has a key to work with.
  if (position == PHYSICAL_ORDER_POS) {
    if (!FSingleRecord) return;
    position = 0;
  }
  const TIndexDefinition& index = FHandle->Indexes().GetIndexDefinition(position);
  FCaseInsIndex = index.KeyCaseInsensitive;
  FIndexFieldCount = index.KeyFieldCount;
  // The copy stops at the shorter of the two arrays, while the count is taken over as it is.
  // GetIsIndexField therefore checks both the count and the map's size.
  std::copy_n(index.KeyFields.begin(), std::min(index.KeyFields.size(), FIndexFieldMap.size()),
              FIndexFieldMap.begin());
  FKeySize = index.KeySize;
}

void TKORVALDataSet::ComputeBufferLayout() {
  // A buffer holds the record, the calculated fields, 8 bytes of record information and the
  // bookmark. With a record of 100 bytes, 20 calculated bytes and a 12-byte bookmark, the
  // information starts at 120, the bookmark at 128, and the buffer ends at 140.
  FRecordSize =
      FPhysicalFields ? FHandle->Definitions().GetPhysicalRecordSize() : FHandle->RecordSize();
  SetBookmarkSize(FHandle->Bookmarks().GetBookmarkSize());
  // 32-bit sums: the largest record with its calculated fields and bookmark
  // passes 65 535.
  FRecInfoOfs = FRecordSize + uint32_t(CalcFieldsSize());
  FBookmarkOfs = FRecInfoOfs + 8;
  FRecBufSize = FBookmarkOfs + uint32_t(BookmarkSize());
  // Buffers take the widest bookmark of any order of the table, so that an
  // index switch keeps them.
  uint32_t widestBookmark = uint32_t(std::max(BookmarkSize(), int(PHYSICAL_BOOKMARK_SIZE)));
  if (FHandle->DataTable() != nullptr && !FHandle->Mode().ResultSet) {
    // The bound is inclusive: definitions run from 0 up to and including IndexCount().
    for (uint8_t i = 0; i <= FHandle->DataTable()->IndexCount(); ++i) {
      widestBookmark =
          std::max<uint32_t>(widestBookmark, FHandle->Indexes().GetIndexDefinition(i).KeySize);
    }
  }
  // The size can grow but not shrink while the dataset is open; InternalClose sets it back to 0.
  FAllocSize = std::max(FAllocSize, FBookmarkOfs + widestBookmark);
  // The scratch must hold the widest field of the logical view and, when physical fields are
  // shown, of that view too, because the engine transfers a field at full width. It is at least 8
  // bytes.
  size_t widest = 8;
  for (uint16_t i = 1; i <= FHandle->FieldCount(); ++i) {
    widest = std::max<size_t>(widest, FHandle->Definitions().GetFieldDefinition(i).DataSize);
  }
  if (FPhysicalFields) {
    for (uint16_t i = 1; i <= FHandle->Definitions().GetPhysicalFieldCount(); ++i) {
      widest =
          std::max<size_t>(widest, FHandle->Definitions().GetPhysicalFieldDefinition(i).DataSize);
    }
  }
  FFieldScratch.assign(widest, 0);
  const uint16_t count =
      FPhysicalFields ? FHandle->Definitions().GetPhysicalFieldCount() : FHandle->FieldCount();
  // Slot 0 stays null so that the 1-based field number indexes the vector directly.
  FReadDefinitions.assign(size_t{count} + 1, nullptr);
  for (uint16_t i = 1; i <= count; ++i) {
    FReadDefinitions[i] = FPhysicalFields ? &FHandle->Definitions().GetPhysicalFieldDefinition(i)
                                          : &FHandle->Definitions().GetFieldDefinition(i);
  }
  // The cached pointers refer to this cursor's definitions, so the cursor is noted beside them.
  // InternalClose drops both before the cursor is freed.
  FReadDefinitionsOf = FHandle;
  PlaceFields();
}

void TKORVALDataSet::PlaceFields() {
  // A data field reads the record's not-null byte and DataSize bytes after
  // it (ReadFieldValue): the framework's fields may read those straight.
  // BLOB references (4 bytes, not DataSize) and the pseudo-fields (no
  // not-null byte) keep asking GetFieldData; so does the single-record
  // dataset, whose buffers are not the framework's.
  for (int i = 0; i < FieldCount(); ++i) {
    fw::TField& field = *Fields(i);
    const int fieldNo = field.FieldNo();
    int32_t offset = 0;
    int32_t size = 0;
    if (fieldNo > 0 && size_t(fieldNo) < FReadDefinitions.size()) {
      const TFieldDefinition& definition = *FReadDefinitions[size_t(fieldNo)];
      if (definition.DataType != DATATYPE_BLOB && !IsPseudoField(definition)) {
        offset = int32_t(definition.Offset);
        size = int32_t(definition.DataSize);
      }
    }
    // Fields without a direct place are set too, with offset and size 0, so that a place from an
    // earlier layout cannot survive.
    SetFieldRecordPlace(field, offset, size);
  }
  SetDirectFieldReads(!FSingleRecord);
}

// Looks the definition up in whichever view is in use. The number is narrowed to 16 bits without a
// check, so callers must pass a valid position from 1 upwards.
const TFieldDefinition& TKORVALDataSet::LookUpDefinition(int fieldNo) {
  return FPhysicalFields ? FHandle->Definitions().GetPhysicalFieldDefinition(uint16_t(fieldNo))
                         : FHandle->Definitions().GetFieldDefinition(uint16_t(fieldNo));
}

// Sizes the record from FRecordSize, so ComputeBufferLayout must have run. The engine's
// ClearRecord then makes it a blank record, which plain zero bytes need not be.
void TKORVALDataSet::InitKeyBuffer(TKeyBuffer& buffer) {
  buffer.Modified = false;
  buffer.FieldCount = 0;
  buffer.Record.assign(FRecordSize, 0);
  FHandle->Values().ClearRecord(buffer.Record.data());
}

void TKORVALDataSet::OpenFields() {
  // The order matters: definitions are read before fields are created from them, fields are bound
  // before labels and origins are set, and the layout comes last because it needs the size of the
  // calculated fields and gives each field its place.
  FieldDefs().SetUpdated(false);
  InternalInitFieldDefs();
  FieldDefs().SetUpdated(true);
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetFieldDisplayLabels();
  SetFieldOrigins();
  ComputeBufferLayout();
}

void TKORVALDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FCanModify = !FHandle->Mode().ReadOnly;
  OpenFields();
  // OpenFields has to come first, since it sets FAllocSize and FRecordSize, which size this buffer
  // and the key buffers.
  FOldRecordBuffer.assign(FAllocSize, 0);
  for (TKeyBuffer& buffer : FKeyBuffers) InitKeyBuffer(buffer);
  for (TKeyBuffer& buffer : FSaveKeyBuffers) InitKeyBuffer(buffer);
  FHandle->SetRecordsToRead(FRemoteReadSize);
  FHandle->Counts().SetReadAheadRecords(FLocalReadSize);
  // The index is selected and filters are activated before the move to the beginning, so the
  // cursor starts at the first record of that order and filter.
  SelectCurrentIndex();
  if (Filtered()) ActivateFilters();
  FHandle->Navigation().SetToBegin();
}

void TKORVALDataSet::InternalClose() {
  FAllocSize = 0;
  // These are pointers into the cursor's definitions, so they must go before CloseCursor frees the
  // cursor.
  FReadDefinitions.clear();
  FReadDefinitionsOf = nullptr;
  // The engine filters go with the cursor.
  FFuncFilter = 0;
  FExprFilter = 0;
  // Dropped before the key buffers are emptied, so that GetActiveRecordBuffer gives null in the
  // key state and not a stale record.
  FKeyBuffer = nullptr;
  for (TKeyBuffer& buffer : FKeyBuffers) buffer = {};
  for (TKeyBuffer& buffer : FSaveKeyBuffers) buffer = {};
  FOldRecordBuffer.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCanModify = false;
  FCaseInsIndex = false;
}

// Calls `apply` with each field that has an engine number and the cursor's definition at that
// position. Calculated and lookup fields, numbered 0 or below, are passed over, and without a
// cursor nothing happens.
template <class TApply>
void TKORVALDataSet::ForEachEngineField(TApply&& apply) {
  if (FHandle == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    fw::TField* field = Fields(i);
    if (field->FieldNo() <= 0) continue;
    apply(*field, FHandle->Definitions().GetFieldDefinition(uint16_t(field->FieldNo())));
  }
}

void TKORVALDataSet::SetFieldDisplayLabels() {
  if (!FAutoDisplayLabels) return;
  ForEachEngineField([](fw::TField& field, const TFieldDefinition& definition) {
    // A column without a description keeps the label it already has.
    if (!definition.Description.empty()) {
      field.SetDisplayLabel(FromEngineText(definition.Description));
    }
  });
}

void TKORVALDataSet::SetFieldOrigins() {
  ForEachEngineField([](fw::TField& field, const TFieldDefinition& definition) {
    field.SetOrigin(FromEngineText(definition.FieldOrigin));
  });
}

void TKORVALDataSet::SetAutoDisplayLabels(bool value) {
  if (value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = value;
  // Switching the option on applies it to the open fields at once. Switching it off leaves the
  // labels already set as they are.
  if (value && Active()) SetFieldDisplayLabels();
}

void TKORVALDataSet::SetRemoteReadSize(int32_t value) {
  // Values below 1 are ignored without an error. A value set while closed is kept, and
  // InternalOpen hands it to the new cursor.
  if (value < 1 || value == FRemoteReadSize) return;
  FRemoteReadSize = value;
  if (FHandle != nullptr) FHandle->SetRecordsToRead(value);
}

void TKORVALDataSet::SetLocalReadSize(int32_t value) {
  if (value < 1 || value == FLocalReadSize) return;
  FLocalReadSize = value;
  if (FHandle != nullptr) FHandle->Counts().SetReadAheadRecords(value);
}

void TKORVALDataSet::SetBlockReadSize(int value) {
  fw::TDataSet::SetBlockReadSize(value);
  // A block size of 0 still reaches the base class, but SetRemoteReadSize ignores it, so the
  // previous remote read size stays in force.
  SetRemoteReadSize(value);
}

void TKORVALDataSet::FlushBuffers() {
  CheckActive();
  // The engine's own buffers are written out only for an exclusive cursor with no transaction
  // running; the operating system's buffers are flushed in either case.
  if (FHandle->Mode().Exclusive && !FHandle->Guards().InTransaction()) {
    FHandle->Writer().FlushBuffers({}, true);
  }
  FHandle->Writer().FlushOSBuffers();
}

// --- Record buffers -----------------------------------------------------------------------

TRecordBuffer TKORVALDataSet::AllocRecordBuffer() {
  // Paired with FreeRecordBuffer: the framework's buffer list owns it.
  return new uint8_t[FAllocSize]();
}

void TKORVALDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // The array form matches the new[] in AllocRecordBuffer. The caller's pointer is nulled through
  // the reference, so it cannot dangle.
  delete[] buffer;
  buffer = nullptr;
}

void TKORVALDataSet::InternalInitRecord(TRecordBuffer buffer) {
  FHandle->Writer().InitRecord(buffer);
}

void TKORVALDataSet::InitRecord(TRecordBuffer buffer) {
  fw::TDataSet::InitRecord(buffer);
  // The base step fills the record part; these two lines fill the information behind it. With the
  // flag bfInserted, GetRecNo answers −1 for such a record, and the 0 is not shown as its number.
  SetRecInfoRecNo(buffer, 0);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TKORVALDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Clears just the stretch between the record and the record information, leaving the number,
  // flag and bookmark intact.
  std::memset(buffer + FRecordSize, 0, size_t(CalcFieldsSize()));
}

// --- Reading --------------------------------------------------------------------------------

TGetResult TKORVALDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (FHandle == nullptr) return TGetResult::grError;
  uint16_t code = 0;
  // With doCheck false, a failing read is reported as grError and nothing is thrown, whether the
  // engine raised an exception or returned a code.
  try {
    switch (mode) {
      case TGetMode::gmCurrent:
        code = FHandle->Navigation().GetCurrentRecord(buffer, false);
        break;
      case TGetMode::gmNext:
        code = FHandle->Navigation().GetNextRecord(buffer);
        break;
      case TGetMode::gmPrior:
        code = FHandle->Navigation().GetPriorRecord(buffer);
        break;
    }
  } catch (const std::exception&) {
    if (doCheck) throw;
    return TGetResult::grError;
  }
  // Running off either end is an ordinary result, so these two codes are sorted out before the
  // rest are treated as errors.
  if (code == KORVAL_BOF) return TGetResult::grBOF;
  if (code == KORVAL_EOF) return TGetResult::grEOF;
  if (code != 0) {
    if (doCheck) FHandle->Guards().CheckError(code);
    return TGetResult::grError;
  }
  // The record information as the framework lays it out (RecInfoOffset):
  // the record's number, then its bookmark flag. Finding the number costs a
  // call into the cursor (with filters, index reads), and a walk seldom asks
  // for it: GetRecNo finds it when asked. Calculated fields may ask while
  // the cursor still stands on the record, so they get it here.
  const int32_t recNo = CalcFieldsSize() > 0 ? FHandle->Navigation().RecordNumber() : UnknownRecNo;
  std::memcpy(buffer + FRecInfoOfs, &recNo, sizeof recNo);
  buffer[FRecInfoOfs + 4] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
  // The bookmark is taken from the cursor's present place, so this must happen before anything
  // moves the cursor off the record just read.
  FHandle->Bookmarks().GetBookmark(buffer + FBookmarkOfs);
  // Calculated fields are filled last, when the record number, flag and bookmark they may ask for
  // are all in the buffer.
  if (CalcFieldsSize() > 0) GetCalcFields(buffer);
  return TGetResult::grOK;
}

bool TKORVALDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (FHandle == nullptr || IsEmpty() ||
      GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent)
    return false;
  // Filling the buffers may have left the cursor on another record, so it is brought back to the
  // active one before reading.
  UpdateCursorPos();
  return FHandle->Navigation().GetCurrentRecord(buffer, false) == 0;
}

namespace {

// While the framework fills its buffers, a remote cursor fetches a
// buffer-full per request; the setting comes back afterwards.
class TFetchSizeScope {
public:
  TFetchSizeScope(TDataCursor* cursor, int bufferCount)
      : FCursor(cursor), FSaved(cursor != nullptr ? cursor->RecordsToRead() : 1) {
    // The size is only ever raised: with 25 buffers a setting of 1 becomes 25, while 100 stays
    // 100.
    if (FCursor != nullptr && FSaved < bufferCount) FCursor->SetRecordsToRead(bufferCount);
  }
  ~TFetchSizeScope() {
    // Runs on exceptions as well, so a failed fetch does not leave the larger size behind.
    if (FCursor != nullptr) FCursor->SetRecordsToRead(FSaved);
  }
  TFetchSizeScope(const TFetchSizeScope&) = delete;
  TFetchSizeScope& operator=(const TFetchSizeScope&) = delete;

private:
  TDataCursor* FCursor;
  int32_t FSaved;
};

}  // namespace

int TKORVALDataSet::GetNextRecords() {
  // The scope sets the size on the cursor directly and not through SetRemoteReadSize, so the
  // dataset's own FRemoteReadSize is untouched.
  TFetchSizeScope scope(FHandle, BufferCount());
  return fw::TDataSet::GetNextRecords();
}

int TKORVALDataSet::GetPriorRecords() {
  TFetchSizeScope scope(FHandle, BufferCount());
  return fw::TDataSet::GetPriorRecords();
}

// --- Navigation and bookmarks --------------------------------------------------------------

void TKORVALDataSet::InternalFirst() { FHandle->Navigation().SetToBegin(); }

void TKORVALDataSet::InternalLast() {
  // Post sets the flag while it appends. The state is tested too, so a move to the end that is
  // requested after the insert state is over, but before the flag is cleared, still takes place.
  if (FPostingAppend && State() == TDataSetState::dsInsert) return;
  FHandle->Navigation().SetToEnd();
}

void TKORVALDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  FHandle->Bookmarks().SetToBookmark(buffer + FBookmarkOfs, false);
}

void TKORVALDataSet::InternalGotoBookmark(const fw::TBookmark& bookmark) {
  // The engine is handed a bare pointer without a length, so a bookmark that is too short must be
  // refused here.
  if (bookmark.size() < size_t(BookmarkSize())) {
    fw::DatabaseError(fw::msg::SBookmarkNotFound, this);
  }
  FHandle->Bookmarks().SetToBookmark(bookmark.data(), false);
}

bool TKORVALDataSet::BookmarkValid(const fw::TBookmark& bookmark) {
  if (FHandle == nullptr || bookmark.empty() || bookmark.size() < size_t(BookmarkSize()))
    return false;
  // The check really moves the cursor to the bookmark. The framework is told beforehand that its
  // idea of the position no longer holds, so that it repositions before relying on it.
  CursorPosChanged();
  return FHandle->Bookmarks().SetToBookmark(bookmark.data(), false);
}

int TKORVALDataSet::CompareBookmarks(const fw::TBookmark& a, const fw::TBookmark& b) {
  if (!a.empty() && !b.empty()) {
    // Bookmarks too short for the present order cannot be compared and count as equal.
    if (FHandle == nullptr || a.size() < size_t(BookmarkSize()) ||
        b.size() < size_t(BookmarkSize())) {
      return 0;
    }
    const int result = FHandle->Bookmarks().CompareBookmarks(a.data(), b.data());
    // Reduced to the sign: an engine result of −7 becomes −1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  // With exactly one bookmark empty, the filled one sorts first; two empty ones are equal.
  if (!a.empty()) return -1;
  if (!b.empty()) return 1;
  return 0;
}

// --- Counting and numbering ----------------------------------------------------------------

int TKORVALDataSet::GetRecordCount() {
  CheckActive();
  if (FHandle == nullptr) return 0;
  // A live result is a result set that has a source table. For it, and for a filtered cursor, the
  // total is returned unless the engine is set to filter record counts.
  const bool liveResult = FHandle->Mode().ResultSet && FHandle->Mode().SourceTable;
  if (!GetEngineRegistry().FilterRecordCounts() &&
      (FHandle->Filtering().FiltersInEffect() || liveResult)) {
    return FHandle->Counts().TotalRecordCount();
  }
  return FHandle->Counts().RecordCount();
}

bool TKORVALDataSet::IsSequenced() {
  if (FHandle == nullptr) return false;
  if (!GetEngineRegistry().FilterRecordCounts()) return true;
  // This is reached only when record counts are filtered. The dataset then counts as sequenced
  // unless filters are in effect or the result is live.
  return !FHandle->Filtering().FiltersInEffect() &&
         !(FHandle->Mode().ResultSet && FHandle->Mode().SourceTable);
}

int TKORVALDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer()
                         : IsEmpty()                            ? nullptr
                                                                : ActiveBuffer();
  // No record, or one not yet stored in the table, has no number: the answer is −1.
  if (buffer == nullptr || GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) return -1;
  int32_t recNo = RecInfoRecNo(buffer);
  if (recNo != UnknownRecNo) return recNo;
  // Fetched without its number: the cursor goes back to the record (the
  // active one, when it was the last fetched, is where the cursor stands)
  // and the number is kept in the buffer for the next question.
  if (buffer == ActiveBuffer()) {
    UpdateCursorPos();
  } else {
    // The record being calculated need not be the active one. Moving the cursor to it behind the
    // framework's back requires this notice first, so that the next fetch does not start from the
    // wrong place.
    CursorPosChanged();
    InternalSetToRecord(buffer);
  }
  recNo = FHandle->Navigation().RecordNumber();
  SetRecInfoRecNo(buffer, recNo);
  return recNo;
}

void TKORVALDataSet::SetRecNo(int value) {
  // A pending edit is settled before the move. If the number is already the current one, the
  // method returns with no scroll events.
  CheckBrowseMode();
  if (value == RecNo()) return;
  DoBeforeScroll();
  FHandle->Navigation().SetToRecordNumber(value);
  // The buffers are refilled around the cursor's new place. With rmExact false a neighbouring
  // record is accepted, and rmCenter asks for the record in the middle of the buffers.
  Resync({.rmExact = false, .rmCenter = true});
  DoAfterScroll();
}

int32_t TKORVALDataSet::RecordID() {
  CheckActive();
  // While calculated fields are being filled, the record in question is in the calculation buffer,
  // which may differ from the active one. SetRecordID and RecordHash choose in the same way.
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return GetRecordID(buffer);
}

void TKORVALDataSet::SetRecordID(int32_t value) {
  CheckActive();
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  PutRecordID(value, buffer);
}

std::string TKORVALDataSet::RecordHash() {
  CheckActive();
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // The 16 bytes as the record stores them, two digits each.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < MD5DigestBytes; ++i) {
    const uint8_t byte = buffer[RECORD_HASH_OFFSET + i];
    // The high half of the byte comes first: 0xA7 gives "A7", and 16 bytes give 32 characters.
    text += HEX[byte >> 4];
    text += HEX[byte & 15];
  }
  return text;
}

// --- Field values -------------------------------------------------------------------------

TRecordBuffer TKORVALDataSet::GetActiveRecordBuffer() {
  // Chooses the buffer that field reads and writes work on, so in the key state a field assignment
  // lands in the key buffer and leaves the table's record alone. Null means there is no record,
  // and callers must test for it.
  switch (State()) {
    case TDataSetState::dsSetKey:
      return FKeyBuffer != nullptr ? FKeyBuffer->Record.data() : nullptr;
    case TDataSetState::dsOldValue:
      return FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
    case TDataSetState::dsInactive:
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return fw::TDataSet::GetActiveRecordBuffer();
  }
}

// Returns true when the field has a value; the bytes in the buffer mean something only then. A
// 2-byte buffer for a 4-byte field goes through the scratch and receives the first 2 bytes.
bool TKORVALDataSet::ReadField(int fieldNo, const uint8_t* record, std::span<uint8_t> buffer) {
  const TFieldDefinition& definition = ReadDefinition(fieldNo);
  bool isBlank = true;
  // The engine writes DataSize bytes (4 for a BLOB's reference): straight
  // into a buffer that holds them, else through the scratch, cut to fit.
  if (buffer.size() >= std::max<size_t>(definition.DataSize, 4)) {
    ReadFieldValue(definition, record, isBlank, buffer.data());
  } else if (buffer.empty()) {
    // An empty buffer asks just whether the field is blank, so no bytes are fetched.
    ReadFieldValue(definition, record, isBlank, nullptr);
  } else {
    ReadFieldValue(definition, record, isBlank, FFieldScratch.data());
    std::memcpy(buffer.data(), FFieldScratch.data(), std::min(buffer.size(), FFieldScratch.size()));
  }
  return !isBlank;
}

bool TKORVALDataSet::GetFieldData(int fieldNo, std::span<uint8_t> buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || FHandle == nullptr) return false;
  return ReadField(fieldNo, record, buffer);
}

bool TKORVALDataSet::GetFieldData(fw::TField& field, std::span<uint8_t> buffer) {
  // Every data field's read comes this way: no second virtual call, and
  // while browsing the active buffer as GetActiveRecordBuffer gives it (the
  // record dataset, which keeps its buffers elsewhere, reads its own way).
  if (field.FieldNo() > 0) {
    if (State() == TDataSetState::dsBrowse && FHandle != nullptr) {
      // An empty dataset answers false here, which callers see as a blank field.
      return !IsEmpty() && ReadField(field.FieldNo(), ActiveBuffer(), buffer);
    }
    return TKORVALDataSet::GetFieldData(field.FieldNo(), buffer);
  }
  // Calculated and lookup fields hold values only in the states that fill
  // them; elsewhere (a filter's or key's record has no calculated area) they
  // read blank.
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead:
      break;
    case TDataSetState::dsFilter:
      // The one exception in the filter state: while FLookupReading is set, the calculated area is
      // read.
      if (FLookupReading) break;
      return false;
    default:
      return false;
  }
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || CalcFieldsSize() == 0) return false;
  return ReadCalcField(record, field, buffer);
}

void TKORVALDataSet::SetFieldData(fw::TField& field, std::span<const uint8_t> buffer) {
  CheckFieldWriteState();
  const TDataSetState state = State();
  // A key may hold only fields of the index in use, and never calculated ones. With no index known
  // (FIndexFieldCount is 0), any field of the engine is accepted.
  if (state == TDataSetState::dsSetKey &&
      (field.FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(field)))) {
    fw::DatabaseErrorFmt(fw::msg::SNotIndexField, {field.DisplayName()}, this);
  }
  TRecordBuffer record = GetActiveRecordBuffer();
  if (field.FieldNo() < 1) {
    // Only buffers of the framework's layout have a calculated area.
    if (record != nullptr && state != TDataSetState::dsSetKey)
      WriteCalcField(record, field, buffer);
  } else {
    // While calculated fields are being filled, a handler may store into those but not into data
    // fields.
    if (state == TDataSetState::dsCalcFields) fw::DatabaseError(fw::msg::SNotEditModes, this);
    // Read-only protects the stored record, so it does not apply to key and filter buffers.
    if (field.ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter) {
      fw::DatabaseErrorFmt(fw::msg::SFieldReadOnly, {field.DisplayName()}, this);
    }
    // Validation comes before storing: if it throws, the record is left unchanged.
    field.Validate(buffer);
    if (field.FieldKind() != fw::TFieldKind::fkInternalCalc && record != nullptr) {
      StoreFieldValue(field, buffer, record);
    }
  }
  // No change event goes out in these states; otherwise each value stored during a calculation
  // would notify the controls.
  if (state == TDataSetState::dsCalcFields || state == TDataSetState::dsFilter ||
      state == TDataSetState::dsNewValue) {
    return;
  }
  DataEvent(fw::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
  if (field.FieldNo() < 1 || FPhysicalFields || !FHandle->Fields().HasExpressionFields()) return;
  // Controls showing computed columns follow every change of a data field.
  for (int i = 0; i < FieldCount(); ++i) {
    fw::TField* other = Fields(i);
    if (other == &field || other->FieldNo() < 1) continue;
    if (FHandle->Definitions().GetFieldDefinition(uint16_t(other->FieldNo())).ExpressionField) {
      DataEvent(fw::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(other));
    }
  }
}

void TKORVALDataSet::StoreFieldValue(fw::TField& field, std::span<const uint8_t> buffer,
                                     uint8_t* record) {
  // The cursor reads the field's whole width: a shorter value is padded.
  const uint8_t* value = nullptr;
  // An empty buffer reaches the cursor as a null pointer, which keeps it distinct from a value
  // made of zero bytes.
  if (!buffer.empty()) {
    // The scratch still holds bytes of an earlier field, so it is cleared whole: a 3-byte value in
    // a 10-byte field is followed by seven zeros and not by leftovers.
    std::fill(FFieldScratch.begin(), FFieldScratch.end(), uint8_t{0});
    std::memcpy(FFieldScratch.data(), buffer.data(), std::min(buffer.size(), FFieldScratch.size()));
    value = FFieldScratch.data();
  }
  const uint16_t fieldNo = uint16_t(field.FieldNo());
  if (FPhysicalFields) {
    FHandle->Values().PutPhysicalField(fieldNo, record, value, false);
  } else {
    FHandle->Values().PutField(fieldNo, record, value, false, false);
  }
}

void TKORVALDataSet::SetStateFieldValue(TDataSetState state, fw::TField& field,
                                        const fw::Variant& value) {
  // Old values are a snapshot of the record from before the change, so assigning to them is
  // refused.
  if (state == TDataSetState::dsOldValue) {
    fw::DatabaseErrorFmt(fw::msg::SFieldReadOnly, {field.DisplayName()}, this);
  }
  fw::TDataSet::SetStateFieldValue(state, field, value);
}

bool TKORVALDataSet::GetIsIndexField(fw::TField& field) {
  if (field.FieldNo() <= 0) return false;
  for (int i = 0; i < FIndexFieldCount && i < int(FIndexFieldMap.size()); ++i) {
    if (FIndexFieldMap[size_t(i)] == field.FieldNo()) return true;
  }
  return false;
}

// Returns the BLOB's length, which need not be the buffer's size because the buffer only grows: a
// 30-byte BLOB read into a 100-byte buffer leaves it at 100 and returns 30. Callers must use the
// result as the length.
int TKORVALDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || FHandle == nullptr) return 0;
  const uint16_t number = uint16_t(fieldNo);
  // Opened outside the try block, since a failed open leaves nothing to free. After it succeeds,
  // both the normal and the exception path free the BLOB, even one of size 0.
  const int32_t size =
      FHandle->Blobs().OpenBlob(number, record, TBlobOpenMode::ReadOnly, FPhysicalFields);
  try {
    if (size > 0) {
      if (buffer.size() < size_t(size)) buffer.resize(size_t(size));
      FHandle->Blobs().GetBlob(number, record, 0, size, buffer.data(), FPhysicalFields);
    }
  } catch (...) {
    FHandle->Blobs().FreeBlob(number, record, FPhysicalFields);
    throw;
  }
  FHandle->Blobs().FreeBlob(number, record, FPhysicalFields);
  return size;
}

std::unique_ptr<fw::TStream> TKORVALDataSet::CreateBlobStream(fw::TField& field,
                                                              fw::TBlobStreamMode mode) {
  return std::make_unique<TKORVALBlobStream>(*this, field, mode);
}

void TKORVALDataSet::CloseBlob(fw::TField& field) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || FHandle == nullptr || field.FieldNo() <= 0) return;
  const TFieldDefinition& definition =
      FPhysicalFields ? FHandle->Definitions().GetPhysicalFieldDefinition(uint16_t(field.FieldNo()))
                      : FHandle->Definitions().GetFieldDefinition(uint16_t(field.FieldNo()));
  // Fields of other types are passed over, so a caller may name any field.
  if (IsBlobType(definition))
    FHandle->Blobs().FreeBlob(uint16_t(field.FieldNo()), record, FPhysicalFields);
}

// --- Changing records ------------------------------------------------------------------------

void TKORVALDataSet::InternalEdit() {
  // The record is read again into the active buffer, so the edit starts from what the table holds
  // now and not from what was fetched earlier.
  const uint16_t code = FHandle->Navigation().GetCurrentRecord(ActiveBuffer(), true);
  // Only the record part is kept as old values; calculated fields, record information and bookmark
  // are not copied. The read's code is checked after the copy.
  std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
  FHandle->Guards().CheckError(code);
}

void TKORVALDataSet::InternalPost() {
  // The base step runs before the writer is called, so if it throws, nothing has been written.
  fw::TDataSet::InternalPost();
  if (State() == TDataSetState::dsEdit) {
    FHandle->Writer().ModifyRecord(ActiveBuffer());
  } else {
    FHandle->Writer().AppendRecord(ActiveBuffer());
  }
}

void TKORVALDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  FHandle->Writer().AppendRecord(buffer);
}

void TKORVALDataSet::InternalCancel() {
  try {
    // Only an edit has a record at the writer to cancel; BLOBs opened in the buffer are dropped
    // for inserts as well. Errors are swallowed only during destruction, where they could not be
    // passed on.
    if (State() == TDataSetState::dsEdit) FHandle->Writer().CancelRecord();
    FHandle->Blobs().CancelAllBlobs(ActiveBuffer());
  } catch (...) {
    if (!Destroying()) throw;
  }
}

void TKORVALDataSet::InternalDelete() {
  // Pending work on this buffer, its open BLOBs included, is let go before the record itself is
  // deleted.
  InternalCancel();
  FHandle->Writer().DeleteRecord(ActiveBuffer(), true);
}

void TKORVALDataSet::DoBeforeDelete() {
  // Old values stay readable while the record is deleted.
  if (ActiveBuffer() != nullptr && !FOldRecordBuffer.empty()) {
    // Copied before the base step, so the old values are already in place for whatever that step
    // sets off.
    std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
  }
  fw::TDataSet::DoBeforeDelete();
}

void TKORVALDataSet::DoBeforeInsert() {
  // Reset first, so that an insert abandoned before DoOnNewRecord cannot make a later one copy
  // stale values.
  FCloneOnNew = false;
  fw::TDataSet::DoBeforeInsert();
  if (!FCopyOnAppend || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent)
    return;
  // The values of the record that is current now, before the framework moves
  // its buffers and the cursor for the new record.
  UpdateCursorPos();
  // FOldRecordBuffer carries the copy over to DoOnNewRecord. A code other than 0 leaves
  // FCloneOnNew false, and the new record starts without copied values.
  FCloneOnNew = FHandle->Navigation().CloneCurrentRecord(FOldRecordBuffer.data()) == 0;
}

void TKORVALDataSet::DoOnNewRecord() {
  if (FCloneOnNew) {
    // The copy also stays in the old-value buffer, so the old values of such an insert are those
    // of the source record; without a copy they are cleared to blank.
    std::memcpy(ActiveBuffer(), FOldRecordBuffer.data(), FRecordSize);
    FCloneOnNew = false;
  } else {
    FHandle->Values().ClearRecord(FOldRecordBuffer.data());
  }
  // The base step comes last, so values set during it replace the copied ones.
  fw::TDataSet::DoOnNewRecord();
}

void TKORVALDataSet::InternalRefresh() {
  if (!FCachingUpdates) {
    FHandle->Changes().Refresh();
    return;
  }
  // The table's own cursor is read again and the cache filled from it.
  FCachedHandle->Changes().Refresh();
  PopulateCachedUpdates(*FCachedHandle);
  // The cache has been filled anew, so the framework may no longer rely on the cursor's former
  // place.
  CursorPosChanged();
}

void TKORVALDataSet::Post() {
  // An appended record goes where its keys put it whatever the cursor
  // stands on, and the append leaves the cursor on it: the framework's move
  // to the table's end before the post (a descent of the index for every
  // record of a bulk append) is left out. A post that fails leaves the
  // cursor's place unknown to the framework, so that a later Cancel still
  // moves to the end first.
  const bool appending = State() == TDataSetState::dsInsert && FHandle != nullptr &&
                         GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfEOF;
  // Only a record flagged bfEOF takes this path; one inserted between others is posted in the
  // ordinary way, with InternalLast working as usual.
  if (appending) {
    FPostingAppend = true;
    try {
      fw::TDataSet::Post();
    } catch (...) {
      // Cleared on failure as well as success, since a flag left set would make InternalLast skip
      // a move that is needed in a later insert.
      FPostingAppend = false;
      CursorPosChanged();
      throw;
    }
    FPostingAppend = false;
  } else {
    fw::TDataSet::Post();
  }
  // If the dataset is in the key state after the base step, there is no table record to write: the
  // key buffer is kept as entered. Cancel takes the same route with false.
  if (State() == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TKORVALDataSet::Cancel() {
  fw::TDataSet::Cancel();
  if (State() == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

void TKORVALDataSet::PostKeyBuffer(bool commit) {
  // Sent first, so that controls can hand over text still being typed before the key is kept or
  // restored.
  DataEvent(fw::TDataEvent::deCheckBrowseMode, 0);
  if (FKeyBuffer != nullptr) {
    // Committing keeps the buffer and notes whether it was modified; cancelling copies back the
    // saved key, undoing what was entered since it was saved.
    if (commit) {
      FKeyBuffer->Modified = Modified();
    } else {
      *FKeyBuffer = KeyBuffer(KeySaved);
    }
  }
  // The state changes before the event goes out, so controls that read again get the browsed
  // record and not the key buffer.
  SetState(TDataSetState::dsBrowse);
  DataEvent(fw::TDataEvent::deDataSetChange, 0);
}

}  // namespace korval
