#include "engine/cursor/write/cursor_record_blobs.h"

#include <memory>
#include <vector>

#include "engine/cursor/core/cursor_state.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// Byte 1 … 4 of a BLOB field's value: its first block, or while open its
// negated handle.
constexpr size_t BLOB_VALUE_OFFSET = 1;

}  // namespace

std::span<const TFieldDefinition> TCursorRecordBlobs::TableFields() const {
  return FState.FDataTable->Fields();
}

std::span<uint8_t> TCursorRecordBlobs::TableRecord(uint8_t* record) const {
  return {record, FState.FDataTable->RecordLength()};
}

void TCursorRecordBlobs::CopyBlobBlocks(const uint8_t* slot, uint8_t* record) {
  const size_t length = FState.FDataTable->RecordLength();
  FState.FOpenBlobs.CopyBlobBlocks(TableFields(), {slot, length}, {record, length});
}

bool TCursorRecordBlobs::StoreBlobs(std::span<uint8_t> record) {
  TOpenBlobs& blobs = FState.FOpenBlobs;
  blobs.UpdateBlobSignatures(record);
  const bool written = blobs.SaveModifiedBlobs(record);
  blobs.UpdateBlobBlocks(record);
  blobs.FreeAllBlobs(false);
  return written;
}

void TCursorRecordBlobs::EmptyBlankBlobs(uint8_t* record) {
  FEmptied.clear();
  FState.FOpenBlobs.EmptyBlankBlobs(TableFields(), TableRecord(record), FEmptied);
}

void TCursorRecordBlobs::FreeEmptiedBlobs(uint8_t* record) noexcept {
  try {
    FState.FOpenBlobs.FreeBlobsOf(TableFields(), TableRecord(record), FEmptied);
  } catch (...) {
    // The write's own error is the one to report.
  }
  FEmptied.clear();
}

bool TCursorRecordBlobs::SaveRecordBlobs(uint8_t* record) {
  // A new record's BLOBs took over the chains of its reused slot in
  // CopyBlobBlocks.
  return StoreBlobs(TableRecord(record));
}

bool TCursorRecordBlobs::DeleteRecordBlobs(uint8_t* record) {
  // The chains stay with the slot, emptied, for the next record stored in it.
  const std::span<uint8_t> table = TableRecord(record);
  FState.FOpenBlobs.DeleteAllBlobs(TableFields(), table);
  return StoreBlobs(table);
}

void TCursorRecordBlobs::WriteBlobValue(uint16_t fieldNum, uint8_t* record, const uint8_t* data,
                                        int32_t length) {
  if (length < 0) length = 0;
  FState.FBlobs->OpenBlob(fieldNum, record, TBlobOpenMode::ReadWrite, false, true);
  FState.FBlobs->TruncateBlob(fieldNum, record, 0, false);
  if (length > 0) FState.FBlobs->PutBlob(fieldNum, record, 0, data, length, false);
}

void TCursorRecordBlobs::CancelAllBlobs() noexcept {
  // The values a record block opened are the engine's; the application's
  // own open BLOBs stay.
  FState.FOpenBlobs.FreeAllBlobs(false);
}

void TCursorRecordBlobs::ReleaseBeforeImageBlobs(const uint8_t* record) noexcept {
  TOpenBlobs& blobs = FState.FOpenBlobs;
  if (blobs.NumObjects() == 0) return;
  try {
    const size_t length = FState.FDataTable->RecordLength();
    std::vector<uint8_t> image(record, record + length);
    for (const TFieldDefinition& field : TableFields()) {
      if (field.DataType != DATATYPE_BLOB || !blobs.ValidBlobHandle(field, image)) continue;
      const auto value =
          static_cast<int32_t>(DecodeFixed32(image.data() + field.Offset + BLOB_VALUE_OFFSET));
      if (blobs.FindBlobBuffer(-value).IsCopy()) blobs.FreeBlob(field, image);
    }
  } catch (...) {
    // A before-image without valid copies holds nothing to release.
  }
}

}  // namespace korval
