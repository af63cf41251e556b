// The record-block forms of the writes: one record per call from packed
// values, the outcome reported in the record's system bytes.

#include <cstring>

#include "engine/cursor/blobs/cursor_blob_writes.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

namespace {

// The error code takes the place of the record number, so a caller must look for RECORD_FAILED
// before it reads that number as a record's.
void ReportFailure(uint8_t* record, const std::exception& e) {
  PutRecordStatus(RECORD_FAILED, record);
  PutRecordNo(ConvertExceptionToCode(e), record);
}

// The bookmark's record is gone: the slot is zeroed and marked.
void ReportGone(uint8_t* record, size_t recordSize) {
  // The zeroing comes first because the status and the code are written into the same buffer and
  // would be wiped by it.
  std::memset(record, 0, recordSize);
  PutRecordStatus(RECORD_DELETED, record);
  PutRecordNo(KORVAL_KEYORRECDELETED, record);
}

}  // namespace

void TRecordWriter::StorePackedValues(const uint8_t* paramRecordBuffer, uint8_t* recordBuffer) {
  // Values lie back to back in field position order, without padding. With a 4-byte integer
  // followed by a BLOB, the integer has its flag at byte 0 and its data at 1 to 4; the BLOB starts
  // at 5, with its length at 6 and its data pointer at 10.
  const uint8_t* value = paramRecordBuffer;
  for (uint16_t pos = 1; pos <= FState.FFields.Count(); ++pos) {
    const TFieldDefinition& field = *FState.FFields.ByPos(pos);
    if (field.DataType == DATATYPE_BLOB) {
      int32_t length = 0;
      const uint8_t* data = nullptr;
      // Copied bytewise because packed values need not be aligned. The pointer leads to the
      // caller's own memory, which must stay valid during the call.
      std::memcpy(&length, value + 1, sizeof(length));
      std::memcpy(&data, value + 5, sizeof(data));
      if (FBlobWrites != nullptr) FBlobWrites->WriteBlobValue(pos, recordBuffer, data, length);
      value += TRecordWriter::PACKED_BLOB_VALUE_SIZE;
      continue;
    }
    // A zero flag makes the field blank, yet its data bytes are still present and stepped over.
    FState.FValues.PutField(pos, recordBuffer, value[0] != 0 ? value + 1 : nullptr);
    value += 1 + static_cast<size_t>(field.DataSize);
  }
}

void TRecordWriter::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                                   uint8_t* recordBuffer, uint8_t* bookmarkBuffer) {
  recordsAdded = 0;
  try {
    StorePackedValues(paramRecordBuffer, recordBuffer);
    AppendRecord(recordBuffer);
    PutRecordStatus(RECORD_LIVE, recordBuffer);
    FState.FBookmarks->GetBookmark(bookmarkBuffer);
    recordsAdded = 1;
    if (FBlobWrites != nullptr) FBlobWrites->CancelAllBlobs();
  } catch (const std::exception& e) {
    // An error from the cancel itself is dropped, so that the record reports what made the append
    // fail.
    try {
      CancelRecord();
    } catch (...) {}
    if (FBlobWrites != nullptr) FBlobWrites->CancelAllBlobs();
    ReportFailure(recordBuffer, e);
  }
}

void TRecordWriter::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                      uint8_t* recordBuffer, uint8_t* bookmarkBuffer) {
  recordsUpdated = 0;
  try {
    if (!FState.FBookmarks->SetToBookmark(bookmarkBuffer, false, true)) {
      ReportGone(recordBuffer, FState.FFields.RecordSize());
      return;
    }
    // The caller's record is the one it read: the edit-start check applies.
    const uint16_t code = FState.FNavigation->GetCurrentRecord(recordBuffer, true);
    // Raising the code sends a failed edit start through the same handler as a thrown error.
    if (code != 0) FState.Raise(code, FState.Names());
    // The edit has begun by now, so a value that cannot be stored must end it before the error is
    // reported.
    try {
      StorePackedValues(paramRecordBuffer, recordBuffer);
    } catch (...) {
      CancelRecord();
      throw;
    }
    ModifyRecord(recordBuffer);
    PutRecordStatus(RECORD_LIVE, recordBuffer);
    FState.FBookmarks->GetBookmark(bookmarkBuffer);
    recordsUpdated = 1;
  } catch (const std::exception& e) {
    ReportFailure(recordBuffer, e);
  }
}

void TRecordWriter::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted,
                                      uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
  recordsDeleted = 0;
  const size_t recordSize = FState.FFields.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FState.FBookmarks->GetBookmarkSize());
  for (int32_t k = 0; k < numRecords; ++k) {
    uint8_t* record = recordsBuffer + k * recordSize;
    uint8_t* bookmark = bookmarksBuffer + k * bookmarkSize;
    // Each record has its own handler: if the second of three fails, the third is still tried and
    // the count ends at 2.
    try {
      if (!FState.FBookmarks->SetToBookmark(bookmark, false)) {
        ReportGone(record, recordSize);
        continue;
      }
      DeleteRecord(record, true);
      FState.FNavigation->MoveBy(-1);
      // A record already gone gets this status too, but it is zeroed, carries
      // KORVAL_KEYORRECDELETED and is not counted.
      PutRecordStatus(RECORD_DELETED, record);
      ++recordsDeleted;
    } catch (const std::exception& e) {
      ReportFailure(record, e);
    }
  }
}

}  // namespace korval
