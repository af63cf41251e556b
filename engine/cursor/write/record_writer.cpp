// The cursor's record operations handed to its record writer.

#include "engine/cursor/write/record_writer.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/write/cursor_record_blobs.h"
#include "engine/cursor/write/cursor_text_index.h"

namespace korval {

TRecordWriter::TRecordWriter(TDataCursor& cursor)
    : FCursor(cursor),
      FOwnBlobWrites(std::make_unique<TCursorRecordBlobs>(cursor)),
      FBlobWrites(FOwnBlobWrites.get()) {}

TRecordWriter::~TRecordWriter() = default;

void TDataCursor::TRecordWriterDeleter::operator()(TRecordWriter* writer) const noexcept {
  delete writer;
}

std::unique_ptr<TRecordWriter, TDataCursor::TRecordWriterDeleter> TDataCursor::MakeRecordWriter(
    TDataCursor& cursor) {
  return std::unique_ptr<TRecordWriter, TRecordWriterDeleter>(new TRecordWriter(cursor));
}

void TDataCursor::ClearIndexWriters() noexcept { FWriter->ClearIndexWriters(); }

void TDataCursor::AppendRecord(uint8_t* recordBuffer, bool refreshFilter, bool setRecordHash,
                               bool skipKeyChecks, bool skipAutoInc, bool copyRecordNo) {
  FWriter->AppendRecord(recordBuffer, refreshFilter, setRecordHash, skipKeyChecks, skipAutoInc,
                        copyRecordNo);
}

void TDataCursor::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                               bool skipKeyChecks) {
  FWriter->ModifyRecord(recordBuffer, unlockIt, refreshFilter, skipKeyChecks);
}

void TDataCursor::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  FWriter->DeleteRecord(recordBuffer, refreshFilter);
}

void TDataCursor::CancelRecord() { FWriter->CancelRecord(); }

void TDataCursor::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                                 uint8_t* recordBuffer, uint8_t* bookmarkBuffer) {
  FWriter->AddRecordBlock(recordsAdded, paramRecordBuffer, recordBuffer, bookmarkBuffer);
}

void TDataCursor::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                    uint8_t* recordBuffer, uint8_t* bookmarkBuffer) {
  FWriter->UpdateRecordBlock(recordsUpdated, paramRecordBuffer, recordBuffer, bookmarkBuffer);
}

void TDataCursor::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted,
                                    uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
  FWriter->DeleteRecordBlock(numRecords, recordsDeleted, recordsBuffer, bookmarksBuffer);
}

void TDataCursor::FlushBuffers(const TFlushOptions& options, bool forceFlush) {
  FWriter->FlushBuffers(options, forceFlush);
}

void TDataCursor::FlushOSBuffers() { FWriter->FlushOSBuffers(); }

void TDataCursor::LockTable() { FWriter->LockTable(); }

void TDataCursor::UnlockTable() { FWriter->UnlockTable(); }

bool TDataCursor::LockSemaphore(int32_t semaphoreToLock) {
  return FWriter->LockSemaphore(semaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t semaphoreToUnlock) {
  return FWriter->UnlockSemaphore(semaphoreToUnlock);
}

}  // namespace korval
