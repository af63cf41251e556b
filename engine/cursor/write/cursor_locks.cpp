// The cursor's lock operations and flushes. Exclusive and marked-read-only
// cursors take no locks (semaphores excepted): their calls return at once.
// A lock that finds another process's change resynchronises the cursor.

#include "engine/cursor/core/data_cursor.h"

namespace korval {

bool TDataCursor::RecordIsLocked() const {
  RequireOpen();
  const int32_t number = GetRecordNo(FCurrentRecord.data());
  return number != 0 && FDataTable->RecordIsLocked(number);
}

bool TDataCursor::TableIsLocked() const {
  RequireOpen();
  return FDataTable->TableIsLocked();
}

void TDataCursor::LockTable() {
  if (IsRemote()) return RemoteSimpleRequest(REQUEST_LOCKTABLE);
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  if (!FDataTable->LockTable()) return;
  // A lock whose resynchronisation fails goes back with the error: the
  // caller never learns that it holds it, so nobody else would release it.
  try {
    ForceRefresh();
  } catch (...) {
    try {
      FDataTable->UnlockTable();
    } catch (...) {}
    throw;
  }
}

void TDataCursor::UnlockTable() {
  if (IsRemote()) return RemoteSimpleRequest(REQUEST_UNLOCKTABLE);
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  FDataTable->UnlockTable();
}

void TDataCursor::WriteLockTable() {
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  // A read lock kept from reads outside any operation ends here: the write
  // lock's change detection covers what it protected.
  if (FReadScopeDepth == 0) ReadUnlockTable();
  const bool heldBefore = FDataTable->WriteLocked();
  if (!FDataTable->WriteLockTable() && !PerformChangeDetection()) return;
  try {
    ForceRefresh();
  } catch (...) {
    // As for the table lock; a write lock held before this call stays.
    if (!heldBefore) {
      try {
        FDataTable->WriteUnlockTable();
      } catch (...) {}
    }
    throw;
  }
}

void TDataCursor::WriteUnlockTable() {
  RequireOpen();
  if (FMode.Exclusive || FMarkedReadOnly) return;
  FDataTable->WriteUnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t semaphoreToLock) {
  if (IsRemote()) return RemoteSemaphore(REQUEST_LOCKSEMAPHORE, semaphoreToLock);
  RequireOpen();
  return FDataTable->LockSemaphore(semaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t semaphoreToUnlock) {
  if (IsRemote()) return RemoteSemaphore(REQUEST_UNLOCKSEMAPHORE, semaphoreToUnlock);
  RequireOpen();
  return FDataTable->UnlockSemaphore(semaphoreToUnlock);
}

void TDataCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
  RequireOpen();
  FDataTable->FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

void TDataCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                               bool forceIndexHeader, bool forceBlobHeader) {
  if (IsRemote()) return RemoteFlushBuffers(forceFlush);
  RequireOpen();
  // An exclusive cursor keeps its changes cached: only the stamps advance.
  if (forceFlush || !FMode.Exclusive)
    FDataTable->FlushBuffers(adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader,
                             false);
  else
    FDataTable->UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
  // The cursor's own change is not another's.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  if (IsRemote()) return RemoteSimpleRequest(REQUEST_FLUSHOSBUFFERS);
  RequireOpen();
  FDataTable->FlushOSBuffers();
}

}  // namespace korval
