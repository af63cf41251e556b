// The cursor's lock operations and flushes. Exclusive and marked-read-only
// cursors take no locks (semaphores excepted): their calls return at once.
// A lock that finds another process's change resynchronises the cursor.

#include "engine/cursor/core/data_cursor.h"

namespace korval {

bool TDataCursor::RecordIsLocked() const {
  RequireOpen();
  const int32_t number = GetRecordNo(FCurrentRecord.data());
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

void TDataCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  RequireOpen();
  FDataTable->Flushing().FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

void TDataCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                               bool forceIndexHeader, bool forceBlobHeader) {
  RequireOpen();
  // An exclusive cursor keeps its changes cached: only the stamps advance.
  if (forceFlush || !FMode.Exclusive)
    FDataTable->Flushing().FlushBuffers(adjustBuffers, forceDataHeader, forceIndexHeader,
                                        forceBlobHeader, false);
  else
    FDataTable->Flushing().UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
  // The cursor's own change is not another's.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  RequireOpen();
  FDataTable->Flushing().FlushOSBuffers();
}

}  // namespace korval
