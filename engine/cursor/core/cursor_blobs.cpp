// The cursor's open BLOBs: the BLOB calls by field number, and what the
// open-BLOB list asks of its cursor.

#include "engine/cursor/core/cursor_blobs.h"

#include <algorithm>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

// ---------------------------------------------------------------------------
// Operations

TBlobSet& TCursorBlobs::OpenSet() { return FCursor.FOpenBlobs; }

const TFieldDefinition& TCursorBlobs::BlobField(uint16_t fieldNum, bool usePhysicalFields) {
  FCursor.RequireOpen();
  return usePhysicalFields ? FCursor.Definitions().GetPhysicalFieldDefinition(fieldNum)
                           : FCursor.Definitions().GetFieldDefinition(fieldNum);
}

std::span<uint8_t> TCursorBlobs::BlobRecord(uint8_t* recordBuffer, bool usePhysicalFields) const {
  return {recordBuffer,
          usePhysicalFields ? FCursor.Definitions().GetPhysicalRecordSize() : FCursor.RecordSize()};
}

int32_t TCursorBlobs::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, TBlobOpenMode mode,
                               bool usePhysicalFields, bool systemBlob) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return FCursor.FOpenBlobs.OpenBlob(field, BlobRecord(recordBuffer, usePhysicalFields), mode,
                                     systemBlob);
}

void TCursorBlobs::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  FCursor.FOpenBlobs.FreeBlob(field, BlobRecord(recordBuffer, usePhysicalFields));
}

int32_t TCursorBlobs::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset,
                              int32_t readBytes, uint8_t* buffer, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return OpenSet().GetBlob(field, BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields),
                           offset, readBytes, buffer);
}

void TCursorBlobs::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset,
                           const uint8_t* buffer, int32_t writeBytes, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  // A negative count cannot describe the source bytes.
  if (writeBytes < 0) FCursor.Raise(KORVAL_INVALIDBLOBLEN, FCursor.Names());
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

void TCursorBlobs::CancelAllBlobs(uint8_t* recordBuffer) {
  FCursor.FOpenBlobs.CancelAllBlobs(FCursor.FFields.All(), BlobRecord(recordBuffer, false));
}

void TCursorBlobs::FreeAllBlobs(bool forceFree) { FCursor.FOpenBlobs.FreeAllBlobs(forceFree); }

void TCursorBlobs::CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
  FCursor.RequireOpen();
  FCursor.FOpenBlobs.CreateBlobCopies(
      usePhysicalFields ? FCursor.FDataTable->Fields() : FCursor.FFields.All(),
      BlobRecord(recordBuffer, usePhysicalFields));
}

void TCursorBlobs::ReleaseRecordBlobHandles(uint8_t* recordBuffer, bool usePhysicalFields) {
  FCursor.RequireOpen();
  TOpenBlobs& open = FCursor.FOpenBlobs;
  const std::span<uint8_t> record = BlobRecord(recordBuffer, usePhysicalFields);
  for (const TFieldDefinition& field :
       usePhysicalFields ? FCursor.FDataTable->Fields() : FCursor.FFields.All())
    if (field.DataType == DATATYPE_BLOB && open.ValidBlobHandle(field, record))
      open.FreeBlob(field, record);
}

int64_t TCursorBlobs::GetBlobSpaceUsed() {
  FCursor.RequireOpen();
  return FCursor.FOpenBlobs.GetBlobSpaceUsed(FCursor.FDataTable->Fields());
}

// ---------------------------------------------------------------------------
// TOpenBlobsHost

TBlobFile& TCursorBlobHost::BlobFile() {
  FCursor.RequireOpen();
  TBlobFile* file = FCursor.FDataTable->BlobFieldFile();
  if (file == nullptr) FCursor.Raise(KORVAL_MEMOCORRUPT, FCursor.Names());
  return *file;
}

TErrorNames TCursorBlobHost::BlobErrorNames() const { return FCursor.Names(); }

// The read protocol of TReadScope, split in two for the open-BLOB list.
void TCursorBlobHost::BeginBlobRead() {
  if (FCursor.FReadScopeDepth == 0) FCursor.Changes().ReadLockForChangeDetection();
  ++FCursor.FReadScopeDepth;
}

void TCursorBlobHost::EndBlobRead() noexcept {
  if (--FCursor.FReadScopeDepth == 0) FCursor.Changes().ReadUnlockTable();
}

void TCursorBlobHost::DetectBlobChange() { FCursor.TryReadLockTable(); }

bool TCursorBlobHost::FetchStoredRecord(int32_t recordNumber, std::span<uint8_t> record) {
  FCursor.RequireOpen();
  TCursorTable& table = *FCursor.FDataTable;
  if (recordNumber < 1 || recordNumber > table.PhysicalRecordsUsed()) return false;
  // A fetch that met another process's change delivered nothing: once more.
  return table.GetRecord(&FCursor, recordNumber, false, DirectionNone, record) ||
         table.GetRecord(&FCursor, recordNumber, false, DirectionNone, record);
}

int32_t TCursorBlobHost::NextBlobSignature() { return FCursor.Counters().GetNextBlobSignature(); }

bool TCursorBlobHost::IsTextIndexField(const TFieldDefinition& field) const {
  const TIndexDefinition& text = FCursor.FDataTable->GetIndexDefinition(FULLTEXT_INDEX_POS);
  const auto* first = text.KeyFields.begin();
  return std::find(first, first + text.KeyFieldCount, field.FieldNum) != first + text.KeyFieldCount;
}

void TCursorBlobHost::VisitRecordSlots(const std::function<void(std::span<const uint8_t>)>& visit) {
  FCursor.RequireOpen();
  TCursorTable& table = *FCursor.FDataTable;
  std::vector<uint8_t> record(table.RecordLength());
  const int32_t used = table.PhysicalRecordsUsed();
  for (int32_t n = 1; n <= used; ++n) {
    if (!table.GetRecord(&FCursor, n, true, DirectionForward, record) &&
        !table.GetRecord(&FCursor, n, true, DirectionForward, record))
      continue;
    visit(record);
  }
}

}  // namespace korval
