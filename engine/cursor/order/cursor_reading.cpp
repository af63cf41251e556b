// Records leaving the cursor: the current, next and prior records, blocks of
// records with their bookmarks, single field values, definition look-ups,
// bookmarks and positioning on another cursor's record.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

namespace {

const TFieldDefinition& RecordIDField() {
  static const TFieldDefinition field = MakeRecordIDField();
  return field;
}

const TFieldDefinition& RecordHashField() {
  static const TFieldDefinition field = MakeRecordHashField();
  return field;
}

// The pseudo-field of a number, or nullptr.
inline const TFieldDefinition* PseudoField(uint16_t fieldNum) {
  if (fieldNum < RECORDHASH_FIELD_NUM) return nullptr;
  if (fieldNum == RECORDID_FIELD_NUM) return &RecordIDField();
  if (fieldNum == RECORDHASH_FIELD_NUM) return &RecordHashField();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Single records

void TDataCursor::ClearRecord(uint8_t* recordBuffer) const {
  std::memset(recordBuffer, 0, RecordSize());
}

void TDataCursor::LockRecord(int32_t recordNumber, bool newSlot) {
  if (FMode.Exclusive || FMarkedReadOnly) return;
  // Outside strict change detection the record lock takes the read lock
  // itself and lets it go while it waits for the record; a use this cursor
  // kept from a cache miss would hold the byte through that wait, so it is
  // handed to the record lock.
  if (FReadLockHeld && !FDataDirectory.StrictChangeDetection()) Changes().ReadUnlockTable();
  const bool changed = newSlot ? FDataTable->Locks().LockNewRecord(recordNumber)
                               : FDataTable->Locks().LockRecord(recordNumber);
  // The resynchronisation reads under the lock's use; outside a read scope
  // the use ends with this call. When it fails, the record goes back with
  // the error: the caller never learns that it holds it. A cursor whose
  // change detection the SQL executor switched off (its statement holds the
  // table in its transaction and is the one changing it) is not
  // resynchronised.
  try {
    if (!Changes().NoCursorChangeDetection() && (changed || Changes().PerformChangeDetection()))
      Changes().ForceRefresh();
  } catch (...) {
    KeepReadLockUse(false);
    try {
      FDataTable->Locks().UnlockRecord(recordNumber);
    } catch (...) {}
    throw;
  }
  KeepReadLockUse(false);
}

void TDataCursor::UnlockRecord(int32_t recordNumber) {
  if (FMode.Exclusive || FMarkedReadOnly) return;
  FDataTable->Locks().UnlockRecord(recordNumber);
}

void TDataCursor::StartEdit(const uint8_t* recordBuffer) {
  // The before-image is taken only once the edit holds its lock: a
  // CancelRecord after a failed start must not release a lock another
  // cursor of the table holds on the record.
  const std::vector<uint8_t> image = FCurrentRecord;
  const int32_t number = CurrentSlot();
  const bool pessimistic = FDataDirectory.LockProtocol() == lpPessimistic;
  if (pessimistic) LockRecord(number);
  // The lock may have brought the record up to date.
  const bool gone = GetRecordStatus(FCurrentRecord.data()) == RECORD_DELETED ||
                    GetRecordNo(FCurrentRecord.data()) != GetRecordNo(image.data());
  const bool changed = recordBuffer != nullptr && !FMode.Exclusive &&
                       GetRecordHash(recordBuffer) != GetRecordHash(FCurrentRecord.data());
  if (!gone && !changed) {
    TakeBeforeImage(image);
    return;
  }
  if (pessimistic) UnlockRecord(number);
  Raise(KORVAL_KEYORRECDELETED, Names());
}

uint16_t TCursorNavigation::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
  TDataCursor::TReadScope scope(FCursor);
  if (lockIt && FCursor.CurrentSlot() != 0 && !(FCursor.IsBOF() && FCursor.IsEOF()))
    FCursor.StartEdit(recordBuffer);
  uint16_t result = 0;
  if (FCursor.IsBOF() && FCursor.IsEOF())
    result = KORVAL_NOCURRREC;
  else if (FCursor.IsBOF())
    result = KORVAL_BOF;
  else if (FCursor.IsEOF())
    result = KORVAL_EOF;
  if (recordBuffer == nullptr) return result;
  if (result != 0)
    FCursor.ClearRecord(recordBuffer);
  else
    std::memcpy(recordBuffer, FCursor.FCurrentRecord.data(), FCursor.RecordSize());
  return result;
}

uint16_t TCursorNavigation::CloneCurrentRecord(uint8_t* recordBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
  if (FCursor.IsBOF() && FCursor.IsEOF()) return KORVAL_NOCURRREC;
  if (recordBuffer == nullptr) return 0;
  FCursor.ClearRecord(recordBuffer);
  std::vector<uint8_t> value;
  for (uint16_t pos = 1; pos <= FCursor.FieldCount(); ++pos) {
    const TFieldDefinition& field = *FCursor.FFields.ByPos(pos);
    bool isBlank = true;
    value.assign(std::max<size_t>(field.DataSize, 4), 0);
    ReadFieldValue(field, FCursor.FCurrentRecord.data(), isBlank, value.data());
    if (isBlank) continue;
    // An auto-increment value is the original's; the duplicate gets its own
    // when it is appended.
    if (field.DataType == DATATYPE_INTEGER && field.SubType == SUBTYPE_AUTOINC) continue;
    if (field.DataType == DATATYPE_BLOB)
      FCursor.CloneBlob(field, recordBuffer);
    else
      FCursor.ResolveFieldWrite(field, recordBuffer, value.data(), true, false);
  }
  return 0;
}

// A BLOB reference names the original's chain, which the duplicate must
// never share (a write of either would change both): the duplicate gets an
// open BLOB of its own, written with the original's contents, stored as a
// new chain when the duplicate is appended.
void TDataCursor::CloneBlob(const TFieldDefinition& field, uint8_t* recordBuffer) {
  const std::span<uint8_t> source(FCurrentRecord);
  const std::span<uint8_t> target(recordBuffer, RecordSize());
  const int32_t size = FOpenBlobs.OpenBlob(field, source, TBlobOpenMode::ReadOnly, true);
  try {
    std::vector<uint8_t> contents(static_cast<size_t>(size));
    FOpenBlobs.GetBlob(field, source, 0, size, contents.data());
    FOpenBlobs.OpenBlob(field, target, TBlobOpenMode::ReadWrite, false);
    FOpenBlobs.PutBlob(field, target, 0, contents);
  } catch (...) {
    FOpenBlobs.FreeBlob(field, source);
    throw;
  }
  FOpenBlobs.FreeBlob(field, source);
}

uint16_t TCursorNavigation::GetNextRecord(uint8_t* recordBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  if (FCursor.IsBOF())
    PositionAtFirst();
  else
    MoveBy(1);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (FCursor.IsEOF()) {
    if (recordBuffer != nullptr) FCursor.ClearRecord(recordBuffer);
    return KORVAL_EOF;
  }
  if (recordBuffer != nullptr)
    std::memcpy(recordBuffer, FCursor.FCurrentRecord.data(), FCursor.RecordSize());
  return 0;
}

uint16_t TCursorNavigation::GetPriorRecord(uint8_t* recordBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  if (FCursor.IsEOF())
    PositionAtLast();
  else
    MoveBy(-1);
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  if (FCursor.IsBOF()) {
    if (recordBuffer != nullptr) FCursor.ClearRecord(recordBuffer);
    return KORVAL_BOF;
  }
  if (recordBuffer != nullptr)
    std::memcpy(recordBuffer, FCursor.FCurrentRecord.data(), FCursor.RecordSize());
  return 0;
}

// ---------------------------------------------------------------------------
// Record blocks

namespace {

// The checks of a block's steps end with the block, however it ends.
struct TBlockStepChecksEnd {
  std::optional<uint32_t>& Changes;
  ~TBlockStepChecksEnd() { Changes.reset(); }
};

// What one run of a forward block read holds at most.
constexpr size_t BLOCK_RUN_BYTES = 64 * 1024;

}  // namespace

bool TCursorOrder::TakeRunRecord(int32_t number, uint8_t* dest) {
  if (!FRunActive) return false;
  // A record the filters' last scan passed and kept, with the change checks
  // of a read (cursor_filters.h): the table is not read a second time.
  if (FCursor.FFilterList != nullptr && FCursor.FFilterList->TakeKeptRecord(number, dest))
    return true;
  if (number < FRunFirst || number >= FRunFirst + FRunCount ||
      FRunChangesSeen != FCursor.FTableChangesSeen) {
    FRunCount = 0;
    const size_t length = FCursor.FDataTable->RecordLength();
    const auto limit = static_cast<int32_t>(BLOCK_RUN_BYTES / std::max<size_t>(length, 1));
    const int32_t count = std::min(FCursor.RecordReadAheadCount(DirectionForward, limit),
                                   FCursor.FDataTable->PhysicalRecordsUsed() - number + 1);
    if (count <= 1) return false;
    // Only grows: the bytes are overwritten by the read.
    if (FRunRecords.size() < static_cast<size_t>(count) * length)
      FRunRecords.resize(static_cast<size_t>(count) * length);
    if (!FCursor.FDataTable->GetRecords(&FCursor, number, count, FRunRecords.data())) return false;
    FRunFirst = number;
    FRunCount = count;
    FRunChangesSeen = FCursor.FTableChangesSeen;
    FRunLength = length;
  }
  std::memcpy(dest, FRunRecords.data() + static_cast<size_t>(number - FRunFirst) * FRunLength,
              FRunLength);
  return true;
}

// A step that moved takes its position from the tree in this read protocol:
// until the table is found changed, its leaf entry is its record's key.
void TCursorOrder::BeginBlockStepChecks(bool stepped) noexcept {
  if (stepped)
    FBlockStepChanges = FCursor.FTableChangesSeen;
  else
    FBlockStepChanges.reset();
}

uint16_t TCursorNavigation::ReadRecordsForward(int32_t first, int32_t& last, uint8_t* recordsBuffer,
                                               uint8_t* bookmarksBuffer) {
  const size_t recordSize = FCursor.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FCursor.GetBookmarkSize());
  if (last < first) {
    last = first - 1;
    return 0;
  }
  uint16_t result = 0;
  int32_t filled = first - 1;
  // The leaf the steps walk along stays held for the whole block.
  TLeafWalk held;
  TBlockStepChecksEnd checksEnd{FCursor.FOrder->FBlockStepChanges};
  struct TRunEnd {
    TCursorOrder& Order;
    ~TRunEnd() {
      Order.FRunActive = false;
      Order.FRunCount = 0;
    }
  } runEnd{*FCursor.FOrder};
  FCursor.FOrder->FRunActive = true;
  FCursor.FOrder->FRunCount = 0;
  for (int32_t k = first; k <= last; ++k) {
    const bool steps = FCursor.IsBOF() || !FCursor.IsEOF();
    FCursor.FOrder->FStepBound = 0;
    if (FCursor.IsBOF())
      PositionAtFirst();
    else if (!FCursor.IsEOF())
      MoveBy(1, held);
    FCursor.FOrder->BeginBlockStepChecks(steps);
    RefreshCurrentRecord(DirectionForward);
    VerifyCurrentRecord(DirectionForward);
    uint8_t* record = recordsBuffer + (k - 1) * recordSize;
    uint8_t* bookmark = bookmarksBuffer + (k - 1) * bookmarkSize;
    if (FCursor.IsEOF()) {
      std::memset(record, 0, recordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = KORVAL_EOF;
      break;
    }
    std::memcpy(record, FCursor.FCurrentRecord.data(), recordSize);
    FCursor.GetBookmark(bookmark);
    filled = k;
  }
  last = filled;
  return result;
}

uint16_t TCursorNavigation::ReadRecordsBackward(int32_t& count, uint8_t* recordsBuffer,
                                                bool compact, uint8_t* bookmarksBuffer) {
  const size_t recordSize = FCursor.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FCursor.GetBookmarkSize());
  uint16_t result = 0;
  int32_t read = 0;
  TLeafWalk held;
  TBlockStepChecksEnd checksEnd{FCursor.FOrder->FBlockStepChanges};
  for (int32_t k = count; k >= 1; --k) {
    const bool steps = FCursor.IsEOF() || !FCursor.IsBOF();
    FCursor.FOrder->FStepBound = 0;
    if (FCursor.IsEOF())
      PositionAtLast();
    else if (!FCursor.IsBOF())
      MoveBy(-1, held);
    FCursor.FOrder->BeginBlockStepChecks(steps);
    RefreshCurrentRecord(DirectionBackward);
    VerifyCurrentRecord(DirectionBackward);
    uint8_t* record = recordsBuffer + (k - 1) * recordSize;
    uint8_t* bookmark = bookmarksBuffer + (k - 1) * bookmarkSize;
    if (FCursor.IsBOF()) {
      std::memset(record, 0, recordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = KORVAL_BOF;
      break;
    }
    std::memcpy(record, FCursor.FCurrentRecord.data(), recordSize);
    FCursor.GetBookmark(bookmark);
    ++read;
  }
  if (read < count && compact && read > 0) {
    const int32_t from = count - read;
    std::memmove(recordsBuffer, recordsBuffer + from * recordSize, read * recordSize);
    std::memmove(bookmarksBuffer, bookmarksBuffer + from * bookmarkSize, read * bookmarkSize);
  }
  count = read;
  return result;
}

uint16_t TCursorNavigation::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                 uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  PositionAtFirst();
  MoveBy(-1);
  return ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  return ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                 uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  return ReadRecordsBackward(numRecords, recordsBuffer, true, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  PositionAtLast();
  MoveBy(1);
  return ReadRecordsBackward(numRecords, recordsBuffer, true, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                                    uint8_t* recordsBuffer,
                                                    uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  const int32_t before = readOffset - 1;
  if (FCursor.FMode.ResultSet && FCursor.FMode.SourceTable) {
    // A live result in physical order has no record numbers to go to: it
    // walks, from the nearer end, to the record before the block, so that
    // the block starts with record readOffset as for every other cursor.
    const int32_t count = FCursor.Counts().RecordCount();
    if (before < 1) {
      PositionAtFirst();
      MoveBy(-1);
    } else if (before > count / 2) {
      PositionAtLast();
      MoveBy(before - count);
    } else {
      PositionAtFirst();
      MoveBy(before - 1);
    }
    RefreshCurrentRecord(DirectionForward);
    VerifyCurrentRecord(DirectionForward);
  } else {
    SetToRecordNumber(before);
  }
  return ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadBookmarkRecordBlock(int32_t readOffset,
                                                    const uint8_t* bookmarkBuffer,
                                                    bool resetPosition, int32_t& numRecords,
                                                    uint8_t* recordsBuffer,
                                                    uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  if (!FCursor.SetToBookmark(bookmarkBuffer, false, true)) {
    numRecords = 0;
    return KORVAL_EOF;
  }
  uint16_t result = 0;
  try {
    // One record short of the start: the forward read steps onto it (from
    // BOF onto the first record).
    MoveBy(readOffset - 1);
    FCursor.FTree->FEOF = false;
    result = ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
  } catch (...) {
    if (resetPosition) FCursor.SetToBookmark(bookmarkBuffer, true, true);
    throw;
  }
  if (resetPosition) FCursor.SetToBookmark(bookmarkBuffer, true, true);
  return result;
}

void TCursorNavigation::RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                                           uint8_t* bookmarksBuffer) {
  TDataCursor::TReadScope scope(FCursor);
  if (!FCursor.FDataDirectory.StrictChangeDetection()) FCursor.Changes().Refresh();
  const size_t recordSize = FCursor.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FCursor.GetBookmarkSize());
  for (int32_t k = 0; k < numRecords; ++k) {
    uint8_t* record = recordsBuffer + k * recordSize;
    uint8_t* bookmark = bookmarksBuffer + k * bookmarkSize;
    try {
      if (!FCursor.SetToBookmark(bookmark, false, true)) {
        std::memset(record, 0, recordSize);
        PutRecordStatus(RECORD_DELETED, record);
        PutRecordNo(KORVAL_KEYORRECDELETED, record);
        continue;
      }
      GetCurrentRecord(record);
      PutRecordStatus(RECORD_LIVE, record);
      FCursor.GetBookmark(bookmark);
    } catch (const std::exception& e) {
      PutRecordStatus(RECORD_FAILED, record);
      PutRecordNo(ConvertExceptionToCode(e), record);
    }
  }
}

// ---------------------------------------------------------------------------
// Field values

void TDataCursor::RaiseFieldError(std::string_view what) const {
  RaiseError(KORVAL_OUTOFRANGE, TErrorNames()
                                    .Database(GetProperDataDirectoryName())
                                    .Table(FTableName)
                                    .Field(AnsiString(what)));
}

void TDataCursor::ResolveFieldWrite(const TFieldDefinition& field, uint8_t* recordBuffer,
                                    const uint8_t* fieldBuffer, bool writeToExpressions,
                                    bool blobEmpty) {
  if (field.ExpressionField && !writeToExpressions) return;
  if (!WriteFieldValue(field, recordBuffer, blobEmpty, fieldBuffer)) return;
  // Expression fields follow every change of the fields they are computed from.
  if (!field.ExpressionField) CalculateExpressionFields(recordBuffer);
}

void TDataCursor::GetField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                           bool& isBlank) {
  // A field of the list by position, as walks read them: straight from the
  // list. Pseudo-field numbers and numbering by field number take the
  // look-up.
  const std::span<const TFieldDefinition> fields = FFields.All();
  if (!FMode.AlteringStructure && fieldNum >= 1 && fieldNum <= fields.size() &&
      PseudoField(fieldNum) == nullptr)
    return ReadFieldValue(fields[fieldNum - 1u], recordBuffer, isBlank, fieldBuffer);
  ReadFieldValue(GetFieldDefinition(fieldNum), recordBuffer, isBlank, fieldBuffer);
}

void TDataCursor::GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer,
                                   uint8_t* fieldBuffer, bool& isBlank) {
  ReadFieldValue(GetPhysicalFieldDefinition(fieldNum), recordBuffer, isBlank, fieldBuffer);
}

void TDataCursor::PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                           bool writeToExpressions, bool blobEmpty) {
  ResolveFieldWrite(GetFieldDefinition(fieldNum), recordBuffer, fieldBuffer, writeToExpressions,
                    blobEmpty);
}

void TDataCursor::PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer,
                                   const uint8_t* fieldBuffer, bool blobEmpty) {
  WriteFieldValue(GetPhysicalFieldDefinition(fieldNum), recordBuffer, blobEmpty, fieldBuffer);
}

int32_t TDataCursor::GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer,
                                      bool usePhysicalFields) {
  const TFieldDefinition& field =
      usePhysicalFields ? GetPhysicalFieldDefinition(fieldNum) : GetFieldDefinition(fieldNum);
  return korval::GetBlobSignature(field, recordBuffer);
}

void TDataCursor::PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer, int32_t blobSignature,
                                   bool usePhysicalFields) {
  const TFieldDefinition& field =
      usePhysicalFields ? GetPhysicalFieldDefinition(fieldNum) : GetFieldDefinition(fieldNum);
  korval::PutBlobSignature(field, recordBuffer, blobSignature);
}

void TDataCursor::ResetBlobNull(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) {
  const TFieldDefinition& field =
      usePhysicalFields ? GetPhysicalFieldDefinition(fieldNum) : GetFieldDefinition(fieldNum);
  recordBuffer[field.Offset] = 1;
}

// ---------------------------------------------------------------------------
// Definitions

uint16_t TDataCursor::GetPhysicalRecordSize() const {
  RequireOpen();
  return FDataTable->RecordLength();
}

uint16_t TDataCursor::GetPhysicalFieldCount() const {
  RequireOpen();
  return static_cast<uint16_t>(FDataTable->Fields().size());
}

uint16_t TDataCursor::GetBlobFieldCount() const {
  RequireOpen();
  return FDataTable->BlobFieldCount();
}

const TFieldDefinition& TDataCursor::GetFieldDefinition(uint16_t fieldNum) {
  return FieldDefinition(fieldNum, false, FMode.AlteringStructure);
}

const TFieldDefinition& TDataCursor::GetPhysicalFieldDefinition(uint16_t fieldNum) {
  return FieldDefinition(fieldNum, true, FMode.AlteringStructure);
}

const TFieldDefinition& TDataCursor::FieldDefinition(uint16_t key, bool physical, bool byNumber) {
  if (physical) RequireOpen();
  if (const TFieldDefinition* pseudo = PseudoField(key)) return *pseudo;
  const TFieldDefinition* field = physical
                                      ? TCursorFields::Find(FDataTable->Fields(), key, byNumber)
                                  : byNumber ? FFields.ByNumber(key)
                                             : FFields.ByPos(key);
  if (field == nullptr) RaiseFieldError(std::to_string(key));
  return *field;
}

const TFieldDefinition& TDataCursor::GetFieldDefinitionByName(std::string_view nameOfField) {
  const TFieldDefinition* field = FFields.ByName(nameOfField);
  if (field == nullptr) RaiseFieldError(nameOfField);
  return *field;
}

bool TDataCursor::FieldExists(std::string_view nameOfField) {
  return FFields.ByName(nameOfField) != nullptr;
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view nameOfField) {
  const TFieldDefinition& field = GetFieldDefinitionByName(nameOfField);
  if (field.OriginFieldNum == 0) return nullptr;
  return &FieldDefinition(field.OriginFieldNum, true, false);
}

void TDataCursor::UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& buffer) {
  TFieldDefinition* field = FFields.ByPos(fieldIndex);
  if (field == nullptr) RaiseFieldError(std::to_string(fieldIndex));
  *field = buffer;
}

const TIndexDefinition& TDataCursor::GetIndexDefinition(uint8_t curIndexPos) const {
  RequireOpen();
  return FDataTable->GetIndexDefinition(curIndexPos);
}

// ---------------------------------------------------------------------------
// Bookmarks

void TDataCursor::GetBookmark(uint8_t* bookmarkBuffer) const {
  if (GetIsPhysicalNavigation()) {
    EncodeFixed32(bookmarkBuffer, static_cast<uint32_t>(FCurRecordNumber));
    return;
  }
  const TPage& page = FTree->FCurrentPage;
  const int32_t pos = FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys())
    ClearBookmark(bookmarkBuffer);
  else
    std::memcpy(bookmarkBuffer, page.GetKey(pos), Keys().KeySize());
}

void TDataCursor::ClearBookmark(uint8_t* bookmarkBuffer) const {
  std::memset(bookmarkBuffer, 0, static_cast<size_t>(GetBookmarkSize()));
}

int TDataCursor::CompareBookmarks(const uint8_t* first, const uint8_t* second) const {
  if (GetIsPhysicalNavigation()) {
    const auto a = static_cast<int32_t>(DecodeFixed32(first));
    const auto b = static_cast<int32_t>(DecodeFixed32(second));
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return Keys().CompareKeys(first, second, Keys().KeySize());
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                                bool suppressChangeDetection) {
  TReadScope scope(*this, !suppressChangeDetection);
  if (GetIsPhysicalNavigation())
    FOrder->SetToPhysicalRecordNumber(static_cast<int32_t>(DecodeFixed32(bookmarkBuffer)));
  else
    FOrder->SeekKeyPosition(bookmarkBuffer, true, nearSet);
  Navigation().RefreshCurrentRecord(DirectionForward);
  Navigation().VerifyCurrentRecord(DirectionForward);
  if (nearSet) return true;
  std::vector<uint8_t> current(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(current.data());
  return CompareBookmarks(current.data(), bookmarkBuffer) == 0;
}

TDataCursor::TPositionMark TDataCursor::MarkPosition() const {
  TPositionMark mark;
  mark.Bookmark.assign(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(mark.Bookmark.data());
  mark.WasBOF = IsBOF();
  mark.WasEOF = IsEOF();
  return mark;
}

void TDataCursor::ReturnToMark(const TPositionMark& mark) {
  SetToBookmark(mark.Bookmark.data(), true, true);
  FTree->FBOF = mark.WasBOF;
  FTree->FEOF = mark.WasEOF;
}

void TDataCursor::VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF) {
  if (FServerSynched) return;
  FTree->FBOF = wasBOF;
  FTree->FEOF = wasEOF;
  std::vector<uint8_t> current(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(current.data());
  try {
    if (CompareBookmarks(current.data(), bookmarkBuffer) != 0) SetToBookmark(bookmarkBuffer, true);
  } catch (...) {
    FServerSynched = true;
    throw;
  }
  FServerSynched = true;
}

void TDataCursor::SetToDataCursor(TDataCursor& source) {
  TReadScope scope(*this);
  bool found = false;
  if (GetIsPhysicalNavigation()) {
    // Physical order has no key to seek by: the record number stands in.
    const int32_t number = source.Navigation().PhysicalRecordNumber();
    FOrder->SetToPhysicalRecordNumber(number);
    Navigation().RefreshCurrentRecord(DirectionNone);
    Navigation().VerifyCurrentRecord(DirectionNone);
    found = number != 0 && !(IsBOF() && IsEOF()) && Navigation().PhysicalRecordNumber() == number;
  } else {
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    Keys().GetKeyValues(source.GetCurrentRecordBuffer(), key.data());
    found = FOrder->SeekKeyPosition(key.data(), false, false);
    Navigation().RefreshCurrentRecord(DirectionNone);
    Navigation().VerifyCurrentRecord(DirectionNone);
    found = found && Navigation().CompareCurrentRecordToKey(key.data(), Keys().KeySize());
  }
  if (!found)
    RaiseError(KORVAL_RECNOTFOUND,
               TErrorNames().Database(GetProperDataDirectoryName()).Table(FTableName));
}

}  // namespace korval
