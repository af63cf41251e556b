// TDataTable: record, table and semaphore locks, the lock-file read and
// write locks, change detection, transactions and writing the caches.
//
// Lock bookkeeping:
//   FRecordLocks             records locked through this object and in use
//   FTransactionRecordLocks  records unlocked during a transaction: the
//                            operating-system lock stays until it ends
//   FPutOffRecordBytes       records of either set whose operating-system
//                            lock an append put off until the commit
// A record is in at most one of the two; FTableLock and
// FTransactionTableLock follow the same rule for the table lock, and while
// either is set no record lock is taken or released.

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <utility>

#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/base_file.h"
#include "engine/storage/os/os_sync.h"
#include "engine/storage/table/data_table.h"

namespace korval {

namespace {

bool InRange(const TDataBitmap& bitmap, int32_t n) { return n >= 1 && n <= bitmap.BitCount(); }

bool IsSet(const TDataBitmap& bitmap, int32_t n) { return InRange(bitmap, n) && bitmap.BitSet(n); }

void Clear(TDataBitmap& bitmap, int32_t n) {
  if (InRange(bitmap, n)) bitmap.ClearBit(n);
}

// Sets bit n, growing the bitmap (at least doubling it) when n lies beyond.
void SetGrowing(TDataBitmap& bitmap, int32_t n) {
  if (n > bitmap.BitCount()) {
    const int64_t doubled = int64_t{bitmap.BitCount()} * 2;
    bitmap.SetBitCount(static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(doubled, n), std::numeric_limits<int32_t>::max())));
  }
  bitmap.SetBit(n);
}

// The operating system's flush of one open file to disk; false when it
// failed, so that a forced write is never reported done while its data may
// still be lost.
bool SyncToDisk(TEngineFile& file) {
  return file.BaseFile() == nullptr || file.BaseFile()->Flush(file.Handle());
}

// Runs `detect` (change detection right after a lock was taken); when it
// fails, gives the lock back with `release` and raises the detection's
// error: the caller never learns the lock was taken, so nobody else would
// give it back.
template <typename TDetect, typename TRelease>
bool DetectOrRelease(TDetect&& detect, TRelease&& release) {
  try {
    return detect();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      release();
    } catch (...) {}
    std::rethrow_exception(error);
  }
}

// Runs every step, even after one failed, and raises the first failure.
template <typename... TSteps>
void RunAll(TSteps&&... steps) {
  std::exception_ptr first;
  const auto run = [&](auto& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  (run(steps), ...);
  if (first) std::rethrow_exception(first);
}

}  // namespace

uint8_t TDataTable::LockRetries() const { return Session().LockRetries(); }

uint16_t TDataTable::LockWait() const { return Session().LockWait(); }

// ---------------------------------------------------------------------------
// Record locks

bool TDataTable::CheckForRecordLock(int32_t recordNum) const {
  return IsSet(FRecordLocks, recordNum);
}

bool TDataTable::CheckForTransactionRecordLock(int32_t recordNum) const {
  return IsSet(FTransactionRecordLocks, recordNum);
}

bool TDataTable::RecordIsLocked(int32_t recordNum) const {
  return recordNum != 0 && CheckForRecordLock(recordNum);
}

bool TDataTable::AcquireRecordBytes(int32_t first, int32_t last) {
  bool changed = false;
  int32_t failures = 0;
  while (!FDataFile->LockRecords(first, last)) {
    // Never wait for a record while holding the read lock its owner may
    // need for writing: the byte is let go between attempts. When more
    // than the caller's use is registered, another user of this object is
    // inside an operation that relies on the byte, and it stays.
    const bool yield = FReadLockUses == 1;
    if (yield && FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
    if (++failures > LockRetries()) RaiseTableError(KORVAL_RECLOCKFAILED);
    SleepMilliseconds(LockWait());
    if (yield && TakeReadByte()) changed = true;
  }
  return changed;
}

bool TDataTable::LockRecord(int32_t recordToLock) {
  if (FTableLock || FTransactionTableLock) {
    ++FReadLockUses;
    return false;
  }
  if (recordToLock <= 0 || CheckForRecordLock(recordToLock)) RaiseTableError(KORVAL_RECLOCKFAILED);
  const bool lockByte = !CheckForTransactionRecordLock(recordToLock) && !IsRemote();
  // Outside strict change detection a record lock takes the read lock
  // first; with it the caller holds the read lock already, and the use is
  // only counted once the record is had (so that the wait above may yield
  // the caller's byte).
  const bool takesReadLock = lockByte && !Session().StrictChangeDetection();
  bool changed = takesReadLock && ReadLockTable();
  try {
    if (lockByte && AcquireRecordBytes(recordToLock, recordToLock)) changed = true;
    SetGrowing(FRecordLocks, recordToLock);
  } catch (...) {
    if (takesReadLock) ReadUnlockTable();
    throw;
  }
  Clear(FTransactionRecordLocks, recordToLock);
  if (!takesReadLock) ++FReadLockUses;
  return changed;
}

// A slot past the table's end as the disk holds it: inside a transaction
// only this object can reach it before the commit, which takes the bytes of
// all such records in runs (TakePutOffRecordBytes) before anyone else can
// see them. Everything else is LockRecord's: the books, the use of the read
// lock (which the transaction byte stands for), the errors.
bool TDataTable::LockNewRecord(int32_t recordToLock) {
  if (!FInTransaction || IsRemote() || FDataTableLocks == nullptr || FTableLock ||
      FTransactionTableLock || FFirstNewRecord <= 0 || recordToLock < FFirstNewRecord ||
      CheckForTransactionRecordLock(recordToLock))
    return LockRecord(recordToLock);
  if (CheckForRecordLock(recordToLock)) RaiseTableError(KORVAL_RECLOCKFAILED);
  SetGrowing(FPutOffRecordBytes, recordToLock);
  SetGrowing(FRecordLocks, recordToLock);
  ++FReadLockUses;
  return false;
}

void TDataTable::TakePutOffRecordBytes() {
  for (int32_t first = 0; FPutOffRecordBytes.NextBitSet(first);) {
    int32_t last = first;
    for (int32_t next = last; FPutOffRecordBytes.NextBitSet(next) && next == last + 1;) last = next;
    AcquireRecordBytes(first, last);
    for (int32_t n = first; n <= last; ++n) FPutOffRecordBytes.ClearBit(n);
    first = last;
  }
  if (FDataFile->IsOpen()) FFirstNewRecord = FDataFile->IOBlocksUsed() + 1;
}

void TDataTable::UnlockRecord(int32_t recordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  if (recordToUnlock <= 0 ||
      (!CheckForRecordLock(recordToUnlock) && !CheckForTransactionRecordLock(recordToUnlock)))
    RaiseTableError(KORVAL_UNLOCKFAILED);
  if (FInTransaction) {
    SetGrowing(FTransactionRecordLocks, recordToUnlock);
  } else {
    if (IsSet(FPutOffRecordBytes, recordToUnlock))
      FPutOffRecordBytes.ClearBit(recordToUnlock);
    else if (!IsRemote() && !FDataFile->UnlockRecord(recordToUnlock))
      RaiseTableError(KORVAL_UNLOCKFAILED);
    Clear(FTransactionRecordLocks, recordToUnlock);
  }
  Clear(FRecordLocks, recordToUnlock);
}

void TDataTable::UnlockAll(bool transactionLocks) {
  TDataBitmap& locks = transactionLocks ? FTransactionRecordLocks : FRecordLocks;
  if (!FInTransaction && !FTableLock && !FTransactionTableLock && !IsRemote())
    ReleaseRecordBytes(locks);
  for (int32_t n = 0; locks.NextBitSet(n);) UnlockRecord(n);
  if (transactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

// What UnlockRecord does for every record of `locks` outside a transaction,
// with the record bytes released together: a transaction may end holding a
// lock on every record it wrote, and one kernel call per run of neighbouring
// bytes is what keeps its end from costing as much again as its writes.
void TDataTable::ReleaseRecordBytes(TDataBitmap& locks) {
  // Records whose byte was put off just leave the books.
  for (int32_t n = 0; FPutOffRecordBytes.NextBitSet(n);) {
    if (!IsSet(locks, n)) continue;
    Clear(FRecordLocks, n);
    Clear(FTransactionRecordLocks, n);
    FPutOffRecordBytes.ClearBit(n);
  }
  // Highest number first (the bytes in ascending order), a batch at a time.
  std::array<int32_t, 1024> numbers;
  for (int32_t n = locks.BitCount() + 1;;) {
    size_t count = 0;
    while (count < numbers.size() && locks.PriorBitSet(n)) numbers[count++] = n;
    if (count == 0) return;
    const size_t released = FDataFile->UnlockRecords(std::span(numbers.data(), count));
    for (size_t i = 0; i < released; ++i) {
      Clear(FRecordLocks, numbers[i]);
      Clear(FTransactionRecordLocks, numbers[i]);
    }
    if (released < count) RaiseTableError(KORVAL_UNLOCKFAILED);
  }
}

// ---------------------------------------------------------------------------
// The table lock

bool TDataTable::LockTable() {
  if (FTableLock || FRecordLocks.TotalBitsSet() > 0 || FTransactionRecordLocks.TotalBitsSet() > 0)
    RaiseTableError(KORVAL_LOCKED);
  bool changed = false;
  if (!FTransactionTableLock && !IsRemote()) {
    int32_t failures = 0;
    while (!FDataFile->LockTable()) {
      if (++failures > LockRetries()) RaiseTableError(KORVAL_LOCKED);
      SleepMilliseconds(LockWait());
    }
    // A read, write or transaction lock of the lock file already ran
    // change detection when it was taken.
    if (FDataTableLocks == nullptr || !FDataTableLocks->HoldsLock())
      changed = DetectOrRelease([&] { return PerformChangeDetection(); },
                                [&] { FDataFile->UnlockTable(); });
  }
  FTableLock = true;
  FTransactionTableLock = false;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseTableError(KORVAL_UNLOCKFAILED);
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (!IsRemote() && !FDataFile->UnlockTable()) RaiseTableError(KORVAL_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

// ---------------------------------------------------------------------------
// Semaphores: independent of transactions; they never raise.

bool TDataTable::LockSemaphore(int32_t semaphoreToLock) {
  if (semaphoreToLock < 1 || semaphoreToLock > MaxSemaphores) return false;
  if (!IsRemote()) {
    int32_t failures = 0;
    while (!FDataFile->LockSemaphore(semaphoreToLock)) {
      if (++failures > LockRetries()) return false;
      SleepMilliseconds(LockWait());
    }
  }
  FSemaphoreLocks.SetBit(semaphoreToLock);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t semaphoreToUnlock) {
  if (semaphoreToUnlock < 1 || semaphoreToUnlock > MaxSemaphores) return false;
  if (!IsRemote() && !FDataFile->UnlockSemaphore(semaphoreToUnlock)) return false;
  FSemaphoreLocks.ClearBit(semaphoreToUnlock);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (int32_t s = 0; FSemaphoreLocks.NextBitSet(s);) UnlockSemaphore(s);
}

// ---------------------------------------------------------------------------
// Lock-file locks

bool TDataTable::TakeReadByte() {
  if (FDataTableLocks == nullptr || FTableLock || FTransactionTableLock) return false;
  if (!FDataTableLocks->ReadLock()) return false;
  return DetectOrRelease([&] { return PerformChangeDetection(); },
                         [&] { FDataTableLocks->ReadUnlock(); });
}

bool TDataTable::ReadLockTable() {
  ++FReadLockUses;
  try {
    return TakeReadByte();
  } catch (...) {
    --FReadLockUses;
    throw;
  }
}

void TDataTable::ReadUnlockTable() {
  if (FReadLockUses > 0 && --FReadLockUses > 0) return;
  if (FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
}

bool TDataTable::WriteLockTable() {
  if (FDataTableLocks == nullptr || FTableLock || FTransactionTableLock) return false;
  // A read byte this object holds for its users lies inside the area the
  // write lock takes, which would wait for it in vain. The write lock
  // protects all that the read lock does, so the byte is put aside while it
  // is held; WriteUnlockTable takes it back when those uses remain. (Uses
  // registered under the write lock need no byte: their reads are done.)
  const bool readByteAside = FReadLockUses > 0;
  if (readByteAside) FDataTableLocks->ReadUnlock();
  FReadByteAside = readByteAside;
  bool tookTransByte = false;
  try {
    tookTransByte = FDataTableLocks->WriteLock(!FInTransaction);
    FWriteLocked = true;
  } catch (...) {
    FReadByteAside = false;
    if (readByteAside) {
      try {
        TakeReadByte();
      } catch (...) {
        // The write lock's error is the one to report.
      }
    }
    throw;
  }
  if (!tookTransByte) return false;
  // True only when the transaction byte was taken too: both go back.
  return DetectOrRelease([&] { return PerformChangeDetection(); },
                         [&] {
                           FDataTableLocks->WriteUnlock(true);
                           FWriteLocked = false;
                           if (std::exchange(FReadByteAside, false)) TakeReadByte();
                         });
}

void TDataTable::WriteUnlockTable() {
  if (FDataTableLocks == nullptr || FTableLock || FTransactionTableLock) return;
  FDataTableLocks->WriteUnlock(!FInTransaction);
  FWriteLocked = false;
  if (std::exchange(FReadByteAside, false) && FReadLockUses > 0) TakeReadByte();
}

void TDataTable::ReleaseAllLocks() {
  FReadLockUses = 0;
  FReadByteAside = false;
  FWriteLocked = false;
  RunAll([&] { UnlockAll(false); }, [&] { UnlockAllSemaphores(); },
         [&] {
           if (FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
         },
         [&] {
           if (FDataTableLocks != nullptr) FDataTableLocks->WriteUnlock(true);
         });
}

// ---------------------------------------------------------------------------
// Change detection

bool TDataTable::PerformChangeDetection() {
  if (IsRemote() || !FDataFile->IsOpen()) return false;
  LookForCrashedCommits();
  // Any write of any of the three files gives the data header a new stamp,
  // so this one comparison covers them all. A rollback by name puts the old
  // header back with the old stamp, under which blocks of the cut-off
  // commit may have been cached here: those go all the same.
  if (!FDataFile->CheckForChanges()) {
    if (!std::exchange(FRolledBackUnderneath, false)) return false;
    FDataFile->ReadHeader();
  }
  FRolledBackUnderneath = false;
  FDataFile->FreeBuffers();
  if (FIndexFile && FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (HasBlobFields() && FBlobFile && FBlobFile->IsOpen()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
    FBlobFile->DropPendingBlocks();
  }
  return true;
}

// A lock just taken guards this table against writers, but not against a
// commit of another process that crashed before the lock was free: its
// journal is rolled back before anything is read. While another process
// rolls one back, the look is repeated (the roller waits for nobody, so
// waiting with the lock held cannot deadlock).
void TDataTable::LookForCrashedCommits() {
  TRollbackJournal* journal = Journal();
  if (journal == nullptr) return;
  constexpr int32_t MAX_WAITS = 5000;  // of 1 ms
  for (int32_t waits = 0;
       journal->RollBackCrashedCommits() == TRollbackJournal::TCrashedCommits::InProgress;
       ++waits) {
    if (waits >= MAX_WAITS) RaiseTableError(KORVAL_LOCKED);
    SleepMilliseconds(1);
  }
}

bool TDataTable::UsesFile(const AnsiString& path) const {
  for (const TBufferedFile* file : OpenFiles())
    if (file->FileName() == path) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Transactions

void TDataTable::StartTransaction() {
  if (FReadOnly || FInTransaction) return;
  if (!IsRemote()) {
    // Exclusive tables write lazily: what they hold now belongs before the
    // transaction.
    if (FExclusive) FlushBuffers();
    if (FDataTableLocks != nullptr) {
      if (FDataDirectory.RestrictedTransaction()) {
        // A start that fails here is no transaction: no rollback would
        // give the byte back.
        if (FDataTableLocks->TransLock())
          DetectOrRelease([&] { return PerformChangeDetection(); },
                          [&] { FDataTableLocks->TransUnlock(); });
      } else {
        FDataTableLocks->MarkTransLocked();
        PerformChangeDetection();
      }
      // From here the transaction byte keeps other writers out, so a read
      // byte held for users since before protects nothing more; kept, it
      // would lie in the area the commit write-locks (the table's write lock
      // or the database's commit lock), which would wait for it in vain.
      // The uses stay counted; a read lock after the transaction takes a new
      // byte. A refused release leaves the byte, and the commit reports it.
      try {
        FDataTableLocks->ReadUnlock();
      } catch (...) {}
    }
    if (FDataFile->IsOpen()) FFirstNewRecord = FDataFile->IOBlocksUsed() + 1;
  }
  FInTransaction = true;
}

void TDataTable::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  const bool restricted = FDataTableLocks != nullptr && FDataDirectory.RestrictedTransaction();
  RunAll(
      [&] {
        if (!IsRemote()) FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
      },
      [&] { TakePutOffRecordBytes(); }, [&] { UnlockAll(true); },
      [&] {
        // A commit that failed may leave the write lock it took for all
        // its tables.
        if (restricted && !IsRemote()) FDataTableLocks->WriteUnlock(true);
      },
      [&] {
        if (restricted && !IsRemote()) FDataTableLocks->TransUnlock();
      });
}

void TDataTable::CommitTransaction(bool forceFlush, bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  // Before other processes see the new records.
  TakePutOffRecordBytes();
  FInTransaction = false;
  const bool restricted =
      !IsRemote() && FDataTableLocks != nullptr && FDataDirectory.RestrictedTransaction();
  if (!releaseLocks) {
    // The transaction goes on: everything it changed is written, every lock
    // stays. A write lock held already was taken by the database for the
    // whole commit (with those of its other tables) and stays until the
    // database gives it back.
    try {
      if (restricted && !FDataTableLocks->WriteLocked()) {
        FDataTableLocks->WriteLock(false);
        RunAll([&] { FlushBuffers({.ForceOSFlush = forceFlush}); },
               [&] { FDataTableLocks->WriteUnlock(false); });
      } else {
        FlushBuffers({.ForceOSFlush = forceFlush});
      }
    } catch (...) {
      FInTransaction = true;
      throw;
    }
    FInTransaction = true;
    return;
  }
  if (restricted) {
    try {
      FDataTableLocks->WriteLock(false);
    } catch (...) {
      FInTransaction = true;
      throw;
    }
  }
  try {
    FlushBuffers({.AdjustBuffers = true, .ForceOSFlush = forceFlush});
  } catch (...) {
    // The write failed part-way: what is cached is neither committed nor
    // safe to keep. The table leaves the transaction as a rollback would,
    // with the headers as they are on disk now.
    RunAll([&] { FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true}); },
           [&] { UnlockAll(true); },
           [&] {
             if (restricted) FDataTableLocks->WriteUnlock(true);
           });
    throw;
  }
  RunAll(
      [&] {
        if (restricted) FDataTableLocks->WriteUnlock(true);
      },
      [&] { UnlockAll(true); });
}

// ---------------------------------------------------------------------------
// Writing and dropping the caches

void TDataTable::UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                                    bool updateBlobHeader) {
  if (updateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (updateIndexHeader && FIndexFile && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (updateBlobHeader && HasBlobFields() && FBlobFile && FBlobFile->IsOpen())
    FBlobFile->UpdateHeaderStamp();
}

void TDataTable::FlushBuffers(const TFlushOptions& options) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(options.ForceDataHeader, options.ForceIndexHeader, options.ForceBlobHeader);
    return;
  }
  const bool osFlush = options.ForceOSFlush || Session().ForceBufferFlush();
  // Every overwrite is journaled first. A commit has begun the journal for
  // all its tables; a write outside a transaction journals itself (going on
  // with the journal its early writes began), and puts the files back when
  // it fails. Another table's early writes are made whole first.
  TRollbackJournal* journal = Journal();
  if (journal != nullptr) journal->FinishEarlyWrites(this);
  const bool held = journal != nullptr && journal->EarlyHolder() == this;
  if (journal != nullptr && (!journal->Active() || held)) {
    if (!held) journal->Begin(osFlush);
    try {
      JournalQueuedWrites(*journal);
      journal->Write();
      FlushFiles(options, osFlush);
      journal->End();
    } catch (...) {
      try {
        journal->Rollback();
      } catch (...) {
        // The journal stays for the next open; the first error passes on.
      }
      // Blocks this flush (or an early write) cleaned are no longer on the
      // disk: the cache goes, and the table goes on from its last whole
      // flush. (A shared table's cursor drops the caches itself.)
      if (held || FExclusive) {
        try {
          FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
        } catch (...) {
          // The flush's error is the one to report.
        }
      }
      throw;
    }
    return;
  }
  // The commit's journal: saved ahead with the commit's other tables.
  if (journal != nullptr && FJournaledIn != journal->Serial()) {
    JournalQueuedWrites(*journal);
    journal->Write();
  }
  FlushFiles(options, osFlush);
}

bool TDataTable::HoldJournalForEarlyWrite() {
  TRollbackJournal* journal = Journal();
  if (journal == nullptr || FReadOnly || IsRemote()) return true;
  if (FInTransaction || !FExclusive) return false;
  if (journal->EarlyHolder() == this) return true;
  if (journal->Active()) return false;
  journal->Begin(Session().ForceBufferFlush());
  journal->HoldForEarlyWrites(this, [this] { FlushBuffers({}); });
  return true;
}

bool TDataTable::WritesAhead() const {
  const TRollbackJournal* journal = Journal();
  return journal != nullptr && journal->EarlyHolder() == this;
}

void TDataTable::JournalQueuedWrites(TRollbackJournal& journal) {
  if (FReadOnly || IsRemote()) return;
  FJournaledIn = journal.Serial();
  bool any = false;
  for (TBufferedFile* file : OpenFiles()) {
    if (file == FBlobFile.get() && !HasBlobFields()) continue;
    any = file->JournalQueuedWrites(journal) || any;
    if (file == FBlobFile.get() && FBlobFile->JournalPendingBlocks(journal)) {
      FBlobFile->JournalHeader(journal);
      any = true;
    }
  }
  // A change of any file rewrites the data header (its stamp).
  if (any && FDataFile->IsOpen()) FDataFile->JournalHeader(journal);
}

void TDataTable::FlushFiles(const TFlushOptions& options, bool osFlush) {
  // Blocks first, then the header that counts them, then the definitions.
  const auto flush = [&](TBufferedFile& file, bool forceHeader, const auto& writeDefinitions,
                         bool& headerWritten) {
    bool wrote = file.FlushBuffers();
    headerWritten = file.WriteHeader(forceHeader || wrote);
    wrote = writeDefinitions() || headerWritten || wrote;
    if (wrote && osFlush && !SyncToDisk(file)) RaiseTableError(KORVAL_WRITEERR);
    if (options.AdjustBuffers) file.AdjustBuffers();
  };
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (FDataFile->IsOpen()) {
    flush(
        *FDataFile, options.ForceDataHeader, [&] { return FDataFile->WriteFieldDefinitions(); },
        dataHeaderWritten);
  }
  if (FIndexFile && FIndexFile->IsOpen()) {
    bool written = false;
    flush(
        *FIndexFile, options.ForceIndexHeader,
        [&] { return FIndexFile->WriteIndexDefinitions(false); }, written);
    otherHeaderWritten = written;
  }
  if (HasBlobFields() && FBlobFile && FBlobFile->IsOpen()) {
    bool written = false;
    // BLOB blocks a transaction wrote go first, then the header that counts
    // them.
    const bool pending = FBlobFile->WritePendingBlocks();
    flush(
        *FBlobFile, options.ForceBlobHeader || pending, [] { return false; }, written);
    otherHeaderWritten = otherHeaderWritten || written;
  }
  // Readers look at the data header's stamp alone: a change of the index or
  // BLOB file must give it a new one.
  if (FDataFile->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    FDataFile->WriteHeader(true);
    if (osFlush && !SyncToDisk(*FDataFile)) RaiseTableError(KORVAL_WRITEERR);
  }
}

void TDataTable::FreeBuffers(const TFreeOptions& options) {
  if (FBlobFile) FBlobFile->DropPendingBlocks();
  for (TBufferedFile* file : OpenFiles()) {
    if (file == FBlobFile.get() && !HasBlobFields()) continue;
    file->FreeBuffers();
    if (options.AdjustBuffers) file->AdjustBuffers();
    if (options.ReadHeaders) file->ReadHeader();
    if (options.ReadIndexes && file == FIndexFile.get()) FIndexFile->ReadIndexDefinitions();
  }
}

void TDataTable::FlushOSBuffers() {
  if (FReadOnly || Session().ForceBufferFlush()) return;
  for (TBufferedFile* file : OpenFiles()) {
    if (file == FBlobFile.get() && !HasBlobFields()) continue;
    if (!SyncToDisk(*file)) RaiseTableError(KORVAL_WRITEERR);
  }
}

}  // namespace korval
