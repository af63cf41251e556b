// The cursor's open BLOBs: the BLOB calls by field number, and what the
// open-BLOB list asks of its cursor.

#include "engine/cursor/core/cursor_blobs.h"

#include <algorithm>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

// ---------------------------------------------------------------------------
// Operations

TBlobSet& TCursorBlobs::OpenSet() { return FState.FOpenBlobs; }

// Every call by field number resolves its field here first, so a closed cursor is refused before
// the record buffer or the open BLOBs are touched. fieldNum counts in the list the flag selects,
// so the same number can name different fields with and without usePhysicalFields.
const TFieldDefinition& TCursorBlobs::BlobField(uint16_t fieldNum, bool usePhysicalFields) {
  FState.RequireOpen();
  return usePhysicalFields ? FState.FDefinitions.GetPhysicalFieldDefinition(fieldNum)
                           : FState.FDefinitions.GetFieldDefinition(fieldNum);
}

// The raw pointer carries no length, so the size is taken from the chosen layout and the caller
// must supply at least that many bytes. The flag has to match the one given to BlobField, because
// the field's offset is applied inside this span. There is no open check here; callers make it
// beforehand.
std::span<uint8_t> TCursorBlobs::BlobRecord(uint8_t* recordBuffer, bool usePhysicalFields) const {
  return {recordBuffer,
          usePhysicalFields ? FState.FDefinitions.GetPhysicalRecordSize() : FState.FFields.RecordSize()};
}

int32_t TCursorBlobs::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, TBlobOpenMode mode,
                               bool usePhysicalFields, bool systemBlob) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  // Goes to the cursor's own open BLOBs rather than OpenSet(): opening and freeing are overridden
  // as whole calls, while the content calls below are redirected through OpenSet() alone.
  return FState.FOpenBlobs.OpenBlob(field, BlobRecord(recordBuffer, usePhysicalFields), mode,
                                    systemBlob);
}

void TCursorBlobs::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  FState.FOpenBlobs.FreeBlob(field, BlobRecord(recordBuffer, usePhysicalFields));
}

int32_t TCursorBlobs::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset,
                              int32_t readBytes, uint8_t* buffer, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  // The const_cast is needed because BlobRecord has one signature, taking a writable buffer, for
  // reading and writing calls alike.
  return OpenSet().GetBlob(field, BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields),
                           offset, readBytes, buffer);
}

void TCursorBlobs::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset,
                           const uint8_t* buffer, int32_t writeBytes, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  // A negative count cannot describe the source bytes.
  if (writeBytes < 0) FState.Raise(KORVAL_INVALIDBLOBLEN, FState.Names());
  // The cast to size_t relies on the check above: a count of -1 would otherwise become an enormous
  // span length. A count of 0 passes and gives an empty source.
  OpenSet().PutBlob(field, BlobRecord(recordBuffer, usePhysicalFields), offset,
                    {buffer, static_cast<size_t>(writeBytes)});
}

void TCursorBlobs::TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                                bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  OpenSet().TruncateBlob(field, BlobRecord(recordBuffer, usePhysicalFields), newBytes);
}

int32_t TCursorBlobs::GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer,
                                  bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return OpenSet().GetBlobSize(field,
                               BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields));
}

bool TCursorBlobs::ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer,
                                   bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return OpenSet().ValidBlobHandle(
      field, BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields));
}

// Works on the cursor's own field list and record size only; there is no variant for a record in
// the table's layout.
void TCursorBlobs::CancelAllBlobs(uint8_t* recordBuffer) {
  FState.FOpenBlobs.CancelAllBlobs(FState.FFields.All(), BlobRecord(recordBuffer, false));
}

void TCursorBlobs::FreeAllBlobs(bool forceFree) { FState.FOpenBlobs.FreeAllBlobs(forceFree); }

void TCursorBlobs::CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
  FState.RequireOpen();
  // Field list and buffer size switch together, so the offsets of the fields walked fit the record
  // they are applied to.
  FState.FOpenBlobs.CreateBlobCopies(
      usePhysicalFields ? FState.FDataTable->Fields() : FState.FFields.All(),
      BlobRecord(recordBuffer, usePhysicalFields));
}

void TCursorBlobs::ReleaseRecordBlobHandles(uint8_t* recordBuffer, bool usePhysicalFields) {
  FState.RequireOpen();
  TOpenBlobs& open = FState.FOpenBlobs;
  const std::span<uint8_t> record = BlobRecord(recordBuffer, usePhysicalFields);
  // The handle test comes first because a BLOB field may hold a value that names no open BLOB, and
  // such a field must not reach FreeBlob. A record with two BLOB fields of which one is open gets
  // one FreeBlob call.
  for (const TFieldDefinition& field :
       usePhysicalFields ? FState.FDataTable->Fields() : FState.FFields.All())
    if (field.DataType == DATATYPE_BLOB && open.ValidBlobHandle(field, record))
      open.FreeBlob(field, record);
}

int64_t TCursorBlobs::GetBlobSpaceUsed() {
  FState.RequireOpen();
  // Measured over the table's fields, whichever fields the cursor itself lists. The result counts
  // whole blocks, so a memo of 1000 bytes in 10 blocks of 128 gives 1280.
  return FState.FOpenBlobs.GetBlobSpaceUsed(FState.FDataTable->Fields());
}

// ---------------------------------------------------------------------------
// TOpenBlobsHost

TBlobFile& TCursorBlobHost::BlobFile() {
  FState.RequireOpen();
  TBlobFile* file = FState.FDataTable->BlobFieldFile();
  // A table without a BLOB file ends here with an error, so callers can use the returned reference
  // without a null test.
  if (file == nullptr) FState.Raise(KORVAL_MEMOCORRUPT, FState.Names());
  return *file;
}

TErrorNames TCursorBlobHost::BlobErrorNames() const { return FState.Names(); }

// The read protocol of TReadScope, split in two for the open-BLOB list.
void TCursorBlobHost::BeginBlobRead() {
  // Only the outermost read takes the lock. The depth is raised after locking, so if the lock call
  // throws, the depth is unchanged and no unlock is owed.
  if (FState.FReadScopeDepth == 0) FState.FChanges->ReadLockForChangeDetection();
  ++FState.FReadScopeDepth;
}

void TCursorBlobHost::EndBlobRead() noexcept {
  // Must pair with one BeginBlobRead. With two nested reads the depth goes 1, 2, 1, 0, and the
  // table is unlocked only at the final step.
  if (--FState.FReadScopeDepth == 0) FState.FChanges->ReadUnlockTable();
}

void TCursorBlobHost::DetectBlobChange() { FState.FCacheCursor.TryReadLockTable(); }

bool TCursorBlobHost::FetchStoredRecord(int32_t recordNumber, std::span<uint8_t> record) {
  FState.RequireOpen();
  TCursorTable& table = *FState.FDataTable;
  // Record numbers start at 1. With 2 records used, 1 and 2 are fetched, while 0 and 3 return
  // false without reaching the table.
  if (recordNumber < 1 || recordNumber > table.PhysicalRecordsUsed()) return false;
  // A fetch that met another process's change delivered nothing: once more.
  return table.GetRecord(&FState.FCacheCursor, recordNumber, false, DirectionNone, record) ||
         table.GetRecord(&FState.FCacheCursor, recordNumber, false, DirectionNone, record);
}

int32_t TCursorBlobHost::NextBlobSignature() {
  return TCursorCounters(FState.FDataTable).GetNextBlobSignature();
}

bool TCursorBlobHost::IsTextIndexField(const TFieldDefinition& field) const {
  const TIndexDefinition& text = FState.FDataTable->GetIndexDefinition(FULLTEXT_INDEX_POS);
  const auto* first = text.KeyFields.begin();
  // Only the first KeyFieldCount entries are searched, so whatever lies beyond them in KeyFields
  // cannot match. With a count of 0 the range is empty and the answer is false.
  return std::find(first, first + text.KeyFieldCount, field.FieldNum) != first + text.KeyFieldCount;
}

void TCursorBlobHost::VisitRecordSlots(const std::function<void(std::span<const uint8_t>)>& visit) {
  FState.RequireOpen();
  TCursorTable& table = *FState.FDataTable;
  std::vector<uint8_t> record(table.RecordLength());
  // Read once before the loop, so slots added while visiting are not seen. At 0 the visitor is not
  // called.
  const int32_t used = table.PhysicalRecordsUsed();
  for (int32_t n = 1; n <= used; ++n) {
    // The second attempt runs only if the first delivers nothing; a slot that fails both is passed
    // over and the walk goes on.
    if (!table.GetRecord(&FState.FCacheCursor, n, true, DirectionForward, record) &&
        !table.GetRecord(&FState.FCacheCursor, n, true, DirectionForward, record))
      continue;
    // One buffer serves all slots and is overwritten by the next fetch, so the visitor must copy
    // anything it wants to keep beyond its call.
    visit(record);
  }
}

}  // namespace korval
