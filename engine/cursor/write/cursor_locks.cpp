// The cursor's lock operations and flushes. Exclusive and marked-read-only
// cursors take no locks (semaphores excepted): their calls return at once.
// A lock that finds another process's change resynchronises the cursor.

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/write/record_writer.h"

namespace korval {

bool TRecordWriter::RecordIsLocked() const {
  FState.RequireOpen();
  const int32_t number = FState.FSteps->CurrentSlot();
  return number != 0 && FState.FDataTable->Locks().RecordIsLocked(number);
}

bool TRecordWriter::TableIsLocked() const {
  FState.RequireOpen();
  return FState.FDataTable->Locks().TableIsLocked();
}

void TRecordWriter::LockRecord(int32_t recordNumber, bool newSlot) {
  FState.FSteps->LockRecord(recordNumber, newSlot);
}

void TRecordWriter::UnlockRecord(int32_t recordNumber) {
  FState.FSteps->UnlockRecord(recordNumber);
}

void TRecordWriter::LockRecordsAhead(std::span<const int32_t> recordNumbers) {
  FState.RequireOpen();
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  FState.FDataTable->Locks().LockRecordsAhead(recordNumbers);
}

void TRecordWriter::LockTable() {
  FState.RequireOpen();
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  if (!FState.FDataTable->Locks().LockTable()) return;
  // A lock whose resynchronisation fails goes back with the error: the
  // caller never learns that it holds it, so nobody else would release it.
  try {
    FState.FChanges->ForceRefresh();
  } catch (...) {
    try {
      FState.FDataTable->Locks().UnlockTable();
    } catch (...) {}
    throw;
  }
}

void TRecordWriter::UnlockTable() {
  FState.RequireOpen();
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  FState.FDataTable->Locks().UnlockTable();
}

void TRecordWriter::WriteLockTable() {
  FState.RequireOpen();
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  // A read lock kept from reads outside any operation ends here: the write
  // lock's change detection covers what it protected.
  if (FState.FReadScopeDepth == 0) FState.FChanges->ReadUnlockTable();
  const bool heldBefore = FState.FDataTable->Locks().WriteLocked();
  if (!FState.FDataTable->Locks().WriteLockTable() &&
      !FState.FChanges->PerformChangeDetection())
    return;
  try {
    FState.FChanges->ForceRefresh();
  } catch (...) {
    // As for the table lock; a write lock held before this call stays.
    if (!heldBefore) {
      try {
        FState.FDataTable->Locks().WriteUnlockTable();
      } catch (...) {}
    }
    throw;
  }
}

void TRecordWriter::WriteUnlockTable() {
  FState.RequireOpen();
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  FState.FDataTable->Locks().WriteUnlockTable();
}

bool TRecordWriter::LockSemaphore(int32_t semaphoreToLock) {
  FState.RequireOpen();
  return FState.FDataTable->Locks().LockSemaphore(semaphoreToLock);
}

bool TRecordWriter::UnlockSemaphore(int32_t semaphoreToUnlock) {
  FState.RequireOpen();
  return FState.FDataTable->Locks().UnlockSemaphore(semaphoreToUnlock);
}

void TRecordWriter::FreeBuffers(const TFreeOptions& options) {
  FState.RequireOpen();
  FState.FDataTable->Flushing().FreeBuffers(options);
}

void TRecordWriter::FlushBuffers(const TFlushOptions& options, bool forceFlush) {
  FState.RequireOpen();
  TTableFlushing& flushing = FState.FDataTable->Flushing();
  if (!forceFlush && FState.FMode.Exclusive && !flushing.WritesAhead() &&
      !flushing.FlushesEachWrite()) {
    // An exclusive cursor keeps its changes cached: only the stamps advance.
    // (When its full cache wrote some of them ahead, or the session forces
    // each write to the disk, the flush below makes the write whole and
    // durable before it returns.)
    flushing.UpdateHeaderStamps(options.ForceDataHeader, options.ForceIndexHeader,
                                options.ForceBlobHeader);
  } else {
    try {
      flushing.FlushBuffers(options);
    } catch (...) {
      // A shared table's write outside a transaction stopped part-way:
      // what the caches hold is no longer what any process will read. They
      // go, and the headers come again from the disk, while this write
      // still holds the write lock, so that this process goes on from what
      // the disk holds. (An exclusive table keeps its unwritten blocks
      // queued for the next flush.)
      if (!FState.FMode.Exclusive && !FState.FDataTable->InTransaction()) {
        try {
          FState.FDataTable->Flushing().FreeBuffers(
              {.AdjustBuffers = true, .ReadHeaders = true});
        } catch (...) {
          // The flush's error is the one to report.
        }
      }
      throw;
    }
  }
  // The cursor's own change is not another's.
  FState.FChanges->SynchLastUpdateStamps();
}

void TRecordWriter::FlushOSBuffers() {
  FState.RequireOpen();
  FState.FDataTable->Flushing().FlushOSBuffers();
}

}  // namespace korval
