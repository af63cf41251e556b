// The cursor's lock operations and flushes. Exclusive and marked-read-only
// cursors take no locks (semaphores excepted): their calls return at once.
// A lock that finds another process's change resynchronises the cursor.

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/write/record_writer.h"

namespace korval {

bool TRecordWriter::RecordIsLocked() const {
  FCursor.RequireOpen();
  const int32_t number = FCursor.CurrentSlot();
  return number != 0 && FCursor.FDataTable->Locks().RecordIsLocked(number);
}

bool TRecordWriter::TableIsLocked() const {
  FCursor.RequireOpen();
  return FCursor.FDataTable->Locks().TableIsLocked();
}

void TRecordWriter::LockRecord(int32_t recordNumber, bool newSlot) {
  FCursor.LockRecord(recordNumber, newSlot);
}

void TRecordWriter::UnlockRecord(int32_t recordNumber) { FCursor.UnlockRecord(recordNumber); }

void TRecordWriter::LockTable() {
  FCursor.RequireOpen();
  if (FCursor.FMode.Exclusive || FCursor.FMarkedReadOnly) return;
  if (!FCursor.FDataTable->Locks().LockTable()) return;
  // A lock whose resynchronisation fails goes back with the error: the
  // caller never learns that it holds it, so nobody else would release it.
  try {
    FCursor.Changes().ForceRefresh();
  } catch (...) {
    try {
      FCursor.FDataTable->Locks().UnlockTable();
    } catch (...) {}
    throw;
  }
}

void TRecordWriter::UnlockTable() {
  FCursor.RequireOpen();
  if (FCursor.FMode.Exclusive || FCursor.FMarkedReadOnly) return;
  FCursor.FDataTable->Locks().UnlockTable();
}

void TRecordWriter::WriteLockTable() {
  FCursor.RequireOpen();
  if (FCursor.FMode.Exclusive || FCursor.FMarkedReadOnly) return;
  // A read lock kept from reads outside any operation ends here: the write
  // lock's change detection covers what it protected.
  if (FCursor.FReadScopeDepth == 0) FCursor.Changes().ReadUnlockTable();
  const bool heldBefore = FCursor.FDataTable->Locks().WriteLocked();
  if (!FCursor.FDataTable->Locks().WriteLockTable() && !FCursor.Changes().PerformChangeDetection())
    return;
  try {
    FCursor.Changes().ForceRefresh();
  } catch (...) {
    // As for the table lock; a write lock held before this call stays.
    if (!heldBefore) {
      try {
        FCursor.FDataTable->Locks().WriteUnlockTable();
      } catch (...) {}
    }
    throw;
  }
}

void TRecordWriter::WriteUnlockTable() {
  FCursor.RequireOpen();
  if (FCursor.FMode.Exclusive || FCursor.FMarkedReadOnly) return;
  FCursor.FDataTable->Locks().WriteUnlockTable();
}

bool TRecordWriter::LockSemaphore(int32_t semaphoreToLock) {
  FCursor.RequireOpen();
  return FCursor.FDataTable->Locks().LockSemaphore(semaphoreToLock);
}

bool TRecordWriter::UnlockSemaphore(int32_t semaphoreToUnlock) {
  FCursor.RequireOpen();
  return FCursor.FDataTable->Locks().UnlockSemaphore(semaphoreToUnlock);
}

void TRecordWriter::FreeBuffers(const TFreeOptions& options) {
  FCursor.RequireOpen();
  FCursor.FDataTable->Flushing().FreeBuffers(options);
}

void TRecordWriter::FlushBuffers(const TFlushOptions& options, bool forceFlush) {
  FCursor.RequireOpen();
  if (!forceFlush && FCursor.FMode.Exclusive && !FCursor.FDataTable->Flushing().WritesAhead()) {
    // An exclusive cursor keeps its changes cached: only the stamps advance.
    // (When its full cache wrote some of them ahead, the flush below makes
    // the write whole.)
    FCursor.FDataTable->Flushing().UpdateHeaderStamps(
        options.ForceDataHeader, options.ForceIndexHeader, options.ForceBlobHeader);
  } else {
    try {
      FCursor.FDataTable->Flushing().FlushBuffers(options);
    } catch (...) {
      // A shared table's write outside a transaction stopped part-way:
      // what the caches hold is no longer what any process will read. They
      // go, and the headers come again from the disk, while this write
      // still holds the write lock, so that this process goes on from what
      // the disk holds. (An exclusive table keeps its unwritten blocks
      // queued for the next flush.)
      if (!FCursor.FMode.Exclusive && !FCursor.FDataTable->InTransaction()) {
        try {
          FCursor.FDataTable->Flushing().FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
        } catch (...) {
          // The flush's error is the one to report.
        }
      }
      throw;
    }
  }
  // The cursor's own change is not another's.
  FCursor.Changes().SynchLastUpdateStamps();
}

void TRecordWriter::FlushOSBuffers() {
  FCursor.RequireOpen();
  FCursor.FDataTable->Flushing().FlushOSBuffers();
}

}  // namespace korval
