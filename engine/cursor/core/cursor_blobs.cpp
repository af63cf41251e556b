// The cursor's open BLOBs: the operations on them by field number, and what
// the open-BLOB list asks of its cursor.

#include <algorithm>

#include "engine/cursor/core/data_cursor.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

// ---------------------------------------------------------------------------
// Operations

const TFieldDefinition& TDataCursor::BlobField(uint16_t fieldNum, bool usePhysicalFields) {
  RequireOpen();
  return usePhysicalFields ? GetPhysicalFieldDefinition(fieldNum) : GetFieldDefinition(fieldNum);
}

std::span<uint8_t> TDataCursor::BlobRecord(uint8_t* recordBuffer, bool usePhysicalFields) const {
  return {recordBuffer, usePhysicalFields ? GetPhysicalRecordSize() : RecordSize()};
}

int32_t TDataCursor::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, TBlobOpenMode mode,
                              bool usePhysicalFields, bool systemBlob) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return FOpenBlobs.OpenBlob(field, BlobRecord(recordBuffer, usePhysicalFields), mode, systemBlob);
}

void TDataCursor::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  FOpenBlobs.FreeBlob(field, BlobRecord(recordBuffer, usePhysicalFields));
}

int32_t TDataCursor::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset,
                             int32_t readBytes, uint8_t* buffer, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return Blobs().GetBlob(field, BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields),
                         offset, readBytes, buffer);
}

void TDataCursor::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset,
                          const uint8_t* buffer, int32_t writeBytes, bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  // A negative count cannot describe the source bytes.
  if (writeBytes < 0) Raise(KORVAL_INVALIDBLOBLEN, Names());
  Blobs().PutBlob(field, BlobRecord(recordBuffer, usePhysicalFields), offset,
                  {buffer, static_cast<size_t>(writeBytes)});
}

void TDataCursor::TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                               bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  Blobs().TruncateBlob(field, BlobRecord(recordBuffer, usePhysicalFields), newBytes);
}

int32_t TDataCursor::GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer,
                                 bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return Blobs().GetBlobSize(field,
                             BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields));
}

bool TDataCursor::ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer,
                                  bool usePhysicalFields) {
  const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
  return Blobs().ValidBlobHandle(field,
                                 BlobRecord(const_cast<uint8_t*>(recordBuffer), usePhysicalFields));
}

void TDataCursor::CancelAllBlobs(uint8_t* recordBuffer) {
  FOpenBlobs.CancelAllBlobs(FFields.All(), BlobRecord(recordBuffer, false));
}

void TDataCursor::CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
  RequireOpen();
  FOpenBlobs.CreateBlobCopies(usePhysicalFields ? FDataTable->Fields() : FFields.All(),
                              BlobRecord(recordBuffer, usePhysicalFields));
}

void TDataCursor::ReleaseRecordBlobHandles(uint8_t* recordBuffer, bool usePhysicalFields) {
  RequireOpen();
  const std::span<uint8_t> record = BlobRecord(recordBuffer, usePhysicalFields);
  for (const TFieldDefinition& field : usePhysicalFields ? FDataTable->Fields() : FFields.All())
    if (field.DataType == DATATYPE_BLOB && FOpenBlobs.ValidBlobHandle(field, record))
      FOpenBlobs.FreeBlob(field, record);
}

int64_t TDataCursor::GetBlobSpaceUsed() {
  RequireOpen();
  return FOpenBlobs.GetBlobSpaceUsed(FDataTable->Fields());
}

// ---------------------------------------------------------------------------
// TOpenBlobsHost

TBlobFile& TDataCursor::BlobFile() {
  RequireOpen();
  TBlobFile* file = FDataTable->BlobFile();
  if (file == nullptr) Raise(KORVAL_MEMOCORRUPT, Names());
  return *file;
}

// The read protocol of TReadScope, split in two for the open-BLOB list.
void TDataCursor::BeginBlobRead() {
  if (FReadScopeDepth == 0) ReadLockForChangeDetection();
  ++FReadScopeDepth;
}

void TDataCursor::EndBlobRead() noexcept {
  if (--FReadScopeDepth == 0) ReadUnlockTable();
}

bool TDataCursor::FetchStoredRecord(int32_t recordNumber, std::span<uint8_t> record) {
  RequireOpen();
  if (recordNumber < 1 || recordNumber > FDataTable->PhysicalRecordsUsed()) return false;
  // A fetch that met another process's change delivered nothing: once more.
  return FDataTable->GetRecord(this, recordNumber, false, DirectionNone, record) ||
         FDataTable->GetRecord(this, recordNumber, false, DirectionNone, record);
}

bool TDataCursor::IsTextIndexField(const TFieldDefinition& field) const {
  const TIndexDefinition& text = FDataTable->GetIndexDefinition(FULLTEXT_INDEX_POS);
  const auto* first = text.KeyFields.begin();
  return std::find(first, first + text.KeyFieldCount, field.FieldNum) != first + text.KeyFieldCount;
}

void TDataCursor::VisitRecordSlots(const std::function<void(std::span<const uint8_t>)>& visit) {
  RequireOpen();
  std::vector<uint8_t> record(FDataTable->RecordLength());
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  for (int32_t n = 1; n <= used; ++n) {
    if (!FDataTable->GetRecord(this, n, true, DirectionForward, record) &&
        !FDataTable->GetRecord(this, n, true, DirectionForward, record))
      continue;
    visit(record);
  }
}

}  // namespace korval
