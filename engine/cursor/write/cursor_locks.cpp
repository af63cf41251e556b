// The cursor's lock operations and flushes. Exclusive and marked-read-only
// cursors take no locks (semaphores excepted): their calls return at once.
// A lock that finds another process's change resynchronises the cursor.

#include "engine/cursor/core/data_cursor.h"

namespace korval {

bool TDataCursor::RecordIsLocked() const {
  RequireOpen();
  const int32_t number = CurrentSlot();
  return number != 0 && FDataTable->Locks().RecordIsLocked(number);
}

bool TDataCursor::TableIsLocked() const {
  RequireOpen();
  return FDataTable->Locks().TableIsLocked();
}

void TDataCursor::LockTable() {
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  if (!FDataTable->Locks().LockTable()) return;
  // A lock whose resynchronisation fails goes back with the error: the
  // caller never learns that it holds it, so nobody else would release it.
  try {
    ForceRefresh();
  } catch (...) {
    try {
      FDataTable->Locks().UnlockTable();
    } catch (...) {}
    throw;
  }
}

void TDataCursor::UnlockTable() {
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  FDataTable->Locks().UnlockTable();
}

void TDataCursor::WriteLockTable() {
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  // A read lock kept from reads outside any operation ends here: the write
  // lock's change detection covers what it protected.
  if (FReadScopeDepth == 0) ReadUnlockTable();
  const bool heldBefore = FDataTable->Locks().WriteLocked();
  if (!FDataTable->Locks().WriteLockTable() && !PerformChangeDetection()) return;
  try {
    ForceRefresh();
  } catch (...) {
    // As for the table lock; a write lock held before this call stays.
    if (!heldBefore) {
      try {
        FDataTable->Locks().WriteUnlockTable();
      } catch (...) {}
    }
    throw;
  }
}

void TDataCursor::WriteUnlockTable() {
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  FDataTable->Locks().WriteUnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t semaphoreToLock) {
  RequireOpen();
  return FDataTable->Locks().LockSemaphore(semaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t semaphoreToUnlock) {
  RequireOpen();
  return FDataTable->Locks().UnlockSemaphore(semaphoreToUnlock);
}

void TDataCursor::FreeBuffers(const TFreeOptions& options) {
  RequireOpen();
  FDataTable->Flushing().FreeBuffers(options);
}

void TDataCursor::FlushBuffers(const TFlushOptions& options, bool forceFlush) {
  RequireOpen();
  if (!forceFlush && FMode.Exclusive && !FDataTable->Flushing().WritesAhead()) {
    // An exclusive cursor keeps its changes cached: only the stamps advance.
    // (When its full cache wrote some of them ahead, the flush below makes
    // the write whole.)
    FDataTable->Flushing().UpdateHeaderStamps(options.ForceDataHeader, options.ForceIndexHeader,
                                              options.ForceBlobHeader);
  } else {
    try {
      FDataTable->Flushing().FlushBuffers(options);
    } catch (...) {
      // A shared table's write outside a transaction stopped part-way:
      // what the caches hold is no longer what any process will read. They
      // go, and the headers come again from the disk, while this write
      // still holds the write lock, so that this process goes on from what
      // the disk holds. (An exclusive table keeps its unwritten blocks
      // queued for the next flush.)
      if (!FMode.Exclusive && !FDataTable->InTransaction()) {
        try {
          FDataTable->Flushing().FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
        } catch (...) {
          // The flush's error is the one to report.
        }
      }
      throw;
    }
  }
  // The cursor's own change is not another's.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  RequireOpen();
  FDataTable->Flushing().FlushOSBuffers();
}

}  // namespace korval
