// TTableLockSet (table_lock_set.h): record, table and semaphore locks, the
// lock-file read and write locks and change detection; TDataTable:
// transactions and writing the caches.

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/base_file.h"
#include "engine/storage/os/os_sync.h"
#include "engine/storage/table/data_table.h"

namespace korval {

namespace {

// The files of a table a flush wrote, synced together at its end: their
// syncs do not depend on one another, and the journal that covers them is
// ended only after all of them. Sync is false when any failed, so that a
// forced write is never reported done while its data may still be lost.
class TFilesToSync {
public:
  void Add(TEngineFile& file) {
    if (file.BaseFile() == nullptr) return;
    for (size_t i = 0; i < FCount; ++i)
      if (FFiles[i].File == file.BaseFile() && FFiles[i].Handle == file.Handle()) return;
    FFiles.at(FCount++) = {file.BaseFile(), file.Handle()};
  }
  bool Sync() const { return FCount == 0 || FlushTogether({FFiles.data(), FCount}); }

private:
  // The data, index and BLOB files.
  std::array<TOpenBaseFile, 3> FFiles{};
  size_t FCount = 0;
};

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

// Record-lock bitmaps start with room for this many records and grow.
constexpr int32_t InitialRecordLockBits = 8192;

}  // namespace

TTableLockSet::TTableLockSet(TDataTable& table)
    : FTable(table),
      FRecordLocks(InitialRecordLockBits),
      FTransactionRecordLocks(InitialRecordLockBits) {
  FSemaphoreLocks.SetBitCount(MaxSemaphores);
}

uint8_t TTableLockSet::LockRetries() const { return FTable.Session().LockRetries(); }

uint16_t TTableLockSet::LockWait() const { return FTable.Session().LockWait(); }

const TTableLockBytes& TTableLockSet::Bytes() const { return FTable.FFileWork->LockBytes(); }

// ---------------------------------------------------------------------------
// Record locks

bool TTableLockSet::CheckForRecordLock(int32_t recordNum) const {
  return FRecordLocks.Contains(recordNum);
}

bool TTableLockSet::CheckForTransactionRecordLock(int32_t recordNum) const {
  return FTransactionRecordLocks.Contains(recordNum);
}

bool TTableLockSet::RecordIsLocked(int32_t recordNum) const {
  return recordNum != 0 && CheckForRecordLock(recordNum);
}

bool TTableLockSet::AcquireRecordBytes(int32_t first, int32_t last) {
  bool changed = false;
  int32_t failures = 0;
  while (!Bytes().LockRecords(first, last)) {
    // Never wait for a record while holding the read lock its owner may
    // need for writing: the byte is let go between attempts. When more
    // than the caller's use is registered, another user of this object is
    // inside an operation that relies on the byte, and it stays.
    const bool yield = FReadLockUses == 1;
    if (yield && FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
    if (++failures > LockRetries()) FTable.RaiseTableError(KORVAL_RECLOCKFAILED);
    SleepMilliseconds(LockWait());
    if (yield && TakeReadByte()) changed = true;
  }
  return changed;
}

bool TTableLockSet::LockRecord(int32_t recordToLock) {
  if (FTableLock || FTransactionTableLock) {
    ++FReadLockUses;
    return false;
  }
  if (recordToLock <= 0 || CheckForRecordLock(recordToLock))
    FTable.RaiseTableError(KORVAL_RECLOCKFAILED);
  const bool lockByte = !Escalated(recordToLock) && !CheckForTransactionRecordLock(recordToLock);
  // Outside strict change detection a record lock takes the read lock
  // first; with it the caller holds the read lock already, and the use is
  // only counted once the record is had (so that the wait above may yield
  // the caller's byte).
  const bool takesReadLock = lockByte && !FTable.Session().StrictChangeDetection();
  bool changed = takesReadLock && ReadLockTable();
  try {
    if (lockByte && AcquireRecordBytes(recordToLock, recordToLock)) changed = true;
    HoldRecordLock(recordToLock);
  } catch (...) {
    if (takesReadLock) ReadUnlockTable();
    throw;
  }
  FTransactionRecordLocks.Remove(recordToLock);
  if (!takesReadLock) ++FReadLockUses;
  EscalateIfMany();
  return changed;
}

void TTableLockSet::EscalateIfMany() noexcept {
  if (!MayEscalate() ||
      int64_t{FRecordLocks.Count()} + FTransactionRecordLocks.Count() <= EscalationRecordLocks)
    return;
  FEscalationAsked = true;
  // The transaction byte is held: no read byte to give way between
  // attempts.
  Escalate(0, LockRetries());
}

bool TTableLockSet::MayEscalate() const noexcept {
  return FEscalatedLast == 0 && !FEscalationAsked && FTable.FInTransaction &&
         FDataTableLocks != nullptr && !FTableLock && !FTransactionTableLock;
}

bool TTableLockSet::Escalate(int32_t highest, uint8_t retries) noexcept {
  try {
    // The records whose bytes are held: booked, and not put off.
    std::vector<int32_t> held;
    held.reserve(static_cast<size_t>(FRecordLocks.Count() + FTransactionRecordLocks.Count()));
    for (const TRecordNumberSet* set : {&FRecordLocks, &FTransactionRecordLocks})
      for (int32_t n = 0; set->Next(n);)
        if (!FPutOffRecordBytes.Contains(n)) held.push_back(n);
    std::sort(held.begin(), held.end());
    int32_t last = FTable.FDataFile->IsOpen() ? FTable.FDataFile->IOBlocksUsed() : 0;
    last = std::max(last, highest);
    for (const TRecordNumberSet* set : {&FRecordLocks, &FTransactionRecordLocks})
      if (!set->Empty()) last = std::max(last, set->Highest());
    int32_t failures = 0;
    while (!LockRecordsAround(held, last)) {
      if (++failures > retries) return false;
      SleepMilliseconds(LockWait());
    }
    FEscalatedLast = last;
    // Their bytes are held now.
    for (int32_t n = 0; FPutOffRecordBytes.Next(n);) FPutOffRecordBytes.Remove(n);
    return true;
  } catch (...) {
    // Refused in another way: record locks go on.
    return false;
  }
}

bool TTableLockSet::LockRecordsAround(const std::vector<int32_t>& held, int32_t last) {
  int32_t next = 1;  // the first record of the next run
  const auto lockRun = [&](int32_t runLast) {
    if (next <= runLast && !Bytes().LockRecords(next, runLast)) {
      // All or nothing: the runs taken so far go back.
      UnlockRecordsBut(1, next - 1,
                       [&](int32_t n) { return std::binary_search(held.begin(), held.end(), n); });
      return false;
    }
    return true;
  };
  for (const int32_t n : held) {
    if (n > last) break;
    if (!lockRun(n - 1)) return false;
    next = n + 1;
  }
  return lockRun(last);
}

template <typename TKeep>
bool TTableLockSet::UnlockRecordsBut(int32_t first, int32_t last, TKeep&& keep) {
  // Highest number first: the bytes in ascending order, each batch's
  // neighbours released by one kernel call.
  std::array<int32_t, 1024> numbers;
  bool released = true;
  for (int32_t n = last; n >= first;) {
    size_t count = 0;
    for (; count < numbers.size() && n >= first; --n)
      if (!keep(n)) numbers[count++] = n;
    if (count > 0 && Bytes().UnlockRecords(std::span(numbers.data(), count)) < count)
      released = false;
  }
  return released;
}

void TTableLockSet::EndEscalation() {
  FEscalationAsked = false;
  const int32_t last = FEscalatedLast;
  if (last == 0) return;
  // The runs between the records still in use, highest first (the bytes in
  // ascending order), a kernel call each: every byte of a run is held as a
  // record's, so one unlock releases it whatever way its bytes were taken.
  // A refusal leaves the records from the top of the run refused down held
  // and in the books, for a later release to find as it would without
  // escalation.
  std::vector<int32_t> inUse;
  for (int32_t n = 0; FRecordLocks.Next(n) && n <= last;) inUse.push_back(n);
  int32_t held = 0;
  int32_t top = last;
  for (auto below = inUse.rbegin();; ++below) {
    const int32_t bottom = below == inUse.rend() ? 1 : *below + 1;
    if (bottom <= top && !Bytes().UnlockRecordRun(bottom, top)) {
      held = top;
      break;
    }
    if (below == inUse.rend()) break;
    top = *below - 1;
  }
  // The transaction's locks released leave the books.
  for (int32_t n = held; FTransactionRecordLocks.Next(n) && n <= last;)
    FTransactionRecordLocks.Remove(n);
  FEscalatedLast = held;
  if (held > 0) FTable.RaiseTableError(KORVAL_UNLOCKFAILED);
}

// A slot past the table's end as the disk holds it: inside a transaction
// only this object can reach it before the commit, which takes the bytes of
// all such records in runs (TakePutOffRecordBytes) before anyone else can
// see them. Everything else is LockRecord's: the books, the use of the read
// lock (which the transaction byte stands for), the errors.
bool TTableLockSet::LockNewRecord(int32_t recordToLock) {
  if (!FTable.FInTransaction || FDataTableLocks == nullptr || FTableLock || FTransactionTableLock ||
      FFirstNewRecord <= 0 || recordToLock < FFirstNewRecord ||
      CheckForTransactionRecordLock(recordToLock))
    return LockRecord(recordToLock);
  if (CheckForRecordLock(recordToLock)) FTable.RaiseTableError(KORVAL_RECLOCKFAILED);
  if (!Escalated(recordToLock)) FPutOffRecordBytes.Add(recordToLock);
  HoldRecordLock(recordToLock);
  ++FReadLockUses;
  EscalateIfMany();
  return false;
}

void TTableLockSet::TakePutOffRecordBytes() {
  for (int32_t first = 0; FPutOffRecordBytes.Next(first);) {
    // The run ends before the next record not put off (at the bitmap's end
    // when there is none): found a word at a time, where a transaction
    // that appended puts off every record it added.
    int32_t end = first;
    const TDataBitmap& bits = FPutOffRecordBytes.Bits();
    if (!bits.NextBitClear(end)) end = bits.BitCount() + 1;
    const int32_t last = end - 1;
    AcquireRecordBytes(first, last);
    for (int32_t n = first; n <= last; ++n) FPutOffRecordBytes.Remove(n);
    first = last;
  }
  if (FTable.FDataFile->IsOpen()) FFirstNewRecord = FTable.FDataFile->IOBlocksUsed() + 1;
}

// Each run of neighbouring records goes into the transaction's set as soon
// as its bytes are had, so that a failure part-way leaves nothing that the
// transaction's end would not release.
void TTableLockSet::LockRecordsAhead(std::span<const int32_t> recordNumbers) {
  if (!FTable.FInTransaction || FDataTableLocks == nullptr || FTableLock || FTransactionTableLock)
    return;
  const auto wanted = [&](int32_t n) {
    return n > 0 && !CheckForRecordLock(n) && !CheckForTransactionRecordLock(n);
  };
  EscalateAhead(recordNumbers, wanted);
  for (size_t i = 0; i < recordNumbers.size();) {
    const int32_t first = recordNumbers[i++];
    if (!wanted(first)) continue;
    if (Escalated(first)) {
      // Its byte is held already.
      FTransactionRecordLocks.Add(first);
      continue;
    }
    int32_t last = first;
    while (i < recordNumbers.size() && recordNumbers[i] == last + 1 && wanted(recordNumbers[i]) &&
           !Escalated(recordNumbers[i]))
      last = recordNumbers[i++];
    AcquireRecordBytes(first, last);
    for (int32_t n = first; n <= last; ++n) FTransactionRecordLocks.Add(n);
    EscalateIfMany();
  }
}

// Records to lock ahead that would take the transaction past
// EscalationRecordLocks record locks are the count at which it asks for the
// table's bytes anyway: it asks before taking theirs, so that none of them
// costs a kernel call (each would walk the list of the file's locks, which
// they lengthen). One attempt: refused (another object holds a record of the
// table), the records are locked a run at a time, and the transaction asks
// as it would have, with its retries, once it holds that many.
template <typename TWanted>
void TTableLockSet::EscalateAhead(std::span<const int32_t> recordNumbers, TWanted&& wanted) {
  if (!MayEscalate()) return;
  int64_t count = int64_t{FRecordLocks.Count()} + FTransactionRecordLocks.Count();
  int32_t highest = 0;
  for (const int32_t n : recordNumbers) {
    if (!wanted(n)) continue;
    ++count;
    highest = std::max(highest, n);
  }
  if (count <= EscalationRecordLocks) return;
  if (Escalate(highest, 0)) FEscalationAsked = true;
}

// What LockRecord does for a record of FTransactionRecordLocks, less the
// use of the read lock that its caller would give back at once.
bool TTableLockSet::HoldsForTransaction(int32_t recordNumber) const {
  return FTable.FInTransaction && !FTableLock && !FTransactionTableLock &&
         FTransactionRecordLocks.Contains(recordNumber) && !FRecordLocks.Contains(recordNumber);
}

bool TTableLockSet::RetakeHeldRecord(int32_t recordNumber) {
  if (!HoldsForTransaction(recordNumber)) return false;
  HoldRecordLock(recordNumber);
  FTransactionRecordLocks.Remove(recordNumber);
  return true;
}

void TTableLockSet::UnlockRecord(int32_t recordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  if (recordToUnlock <= 0 ||
      (!CheckForRecordLock(recordToUnlock) && !CheckForTransactionRecordLock(recordToUnlock)))
    FTable.RaiseTableError(KORVAL_UNLOCKFAILED);
  if (FTable.FInTransaction) {
    FTransactionRecordLocks.Add(recordToUnlock);
  } else {
    if (FPutOffRecordBytes.Contains(recordToUnlock))
      FPutOffRecordBytes.Remove(recordToUnlock);
    else if (!Bytes().UnlockRecord(recordToUnlock))
      FTable.RaiseTableError(KORVAL_UNLOCKFAILED);
    FTransactionRecordLocks.Remove(recordToUnlock);
  }
  FRecordLocks.Remove(recordToUnlock);
}

void TTableLockSet::HoldRecordLock(int32_t n) { FRecordLocks.Add(n); }

void TTableLockSet::UnlockAll(bool transactionLocks) {
  if (transactionLocks && !FTable.FInTransaction) EndEscalation();
  TRecordNumberSet& locks = transactionLocks ? FTransactionRecordLocks : FRecordLocks;
  // An empty set (a reader's, closing) has nothing to walk; a full one is
  // walked within its bounds only.
  if (!locks.Empty()) {
    if (!FTable.FInTransaction && !FTableLock && !FTransactionTableLock) ReleaseRecordBytes(locks);
    for (int32_t n = 0; locks.Next(n);) UnlockRecord(n);
  }
  if (transactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

// What UnlockRecord does for every record of `locks` outside a transaction,
// with the record bytes released together: a transaction may end holding a
// lock on every record it wrote, and one kernel call per run of neighbouring
// bytes is what keeps its end from costing as much again as its writes.
void TTableLockSet::ReleaseRecordBytes(TRecordNumberSet& locks) {
  // Records whose byte was put off just leave the books.
  for (int32_t n = 0; FPutOffRecordBytes.Next(n);) {
    if (!locks.Contains(n)) continue;
    FRecordLocks.Remove(n);
    FTransactionRecordLocks.Remove(n);
    FPutOffRecordBytes.Remove(n);
  }
  // Highest number first (the bytes in ascending order), a batch at a time.
  // The words are walked down once, from the highest member's, from a copy
  // of the word the walk is in: a batch's bits cleared behind it leave the
  // walk alone. It ends with the last member it counted on, so that a
  // statement's few records cost by themselves, not by the table's size.
  std::array<int32_t, 1024> numbers;
  const uint32_t* words = locks.Bits().Words();
  int32_t left = locks.Count();
  int32_t w = left > 0 ? (locks.Highest() - 1) >> 5 : 0;
  uint32_t word = left > 0 ? words[w] : 0;
  for (;;) {
    size_t count = 0;
    // While members are left, one lies in the word the walk is in or below.
    for (; count < numbers.size() && left > 0; --left) {
      while (word == 0) {
        // Empty words, four at a time: scattered records leave most of the
        // words between them clear.
        while (w >= 4 && (words[w - 1] | words[w - 2] | words[w - 3] | words[w - 4]) == 0) w -= 4;
        word = words[--w];
      }
      const int top = 31 - std::countl_zero(word);
      numbers[count++] = w * 32 + top + 1;
      word &= ~(1u << top);
    }
    if (count == 0) return;
    const size_t released = Bytes().UnlockRecords(std::span(numbers.data(), count));
    for (size_t i = 0; i < released; ++i) {
      FRecordLocks.Remove(numbers[i]);
      FTransactionRecordLocks.Remove(numbers[i]);
    }
    if (released < count) FTable.RaiseTableError(KORVAL_UNLOCKFAILED);
  }
}

// ---------------------------------------------------------------------------
// The table lock

bool TTableLockSet::LockTable() {
  if (FTableLock || !FRecordLocks.Empty() || !FTransactionRecordLocks.Empty())
    FTable.RaiseTableError(KORVAL_LOCKED);
  bool changed = false;
  if (!FTransactionTableLock) {
    int32_t failures = 0;
    while (!Bytes().LockTable()) {
      if (++failures > LockRetries()) FTable.RaiseTableError(KORVAL_LOCKED);
      SleepMilliseconds(LockWait());
    }
    // A read, write or transaction lock of the lock file already ran
    // change detection when it was taken.
    if (FDataTableLocks == nullptr || !FDataTableLocks->HoldsLock())
      changed =
          DetectOrRelease([&] { return PerformChangeDetection(); }, [&] { Bytes().UnlockTable(); });
  }
  FTableLock = true;
  FTransactionTableLock = false;
  return changed;
}

void TTableLockSet::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) FTable.RaiseTableError(KORVAL_UNLOCKFAILED);
  if (FTable.FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (!Bytes().UnlockTable()) FTable.RaiseTableError(KORVAL_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

// ---------------------------------------------------------------------------
// Semaphores: independent of transactions; they never raise.

bool TTableLockSet::LockSemaphore(int32_t semaphoreToLock) {
  if (semaphoreToLock < 1 || semaphoreToLock > MaxSemaphores) return false;
  int32_t failures = 0;
  while (!Bytes().LockSemaphore(semaphoreToLock)) {
    if (++failures > LockRetries()) return false;
    SleepMilliseconds(LockWait());
  }
  FSemaphoreLocks.SetBit(semaphoreToLock);
  return true;
}

bool TTableLockSet::UnlockSemaphore(int32_t semaphoreToUnlock) {
  if (semaphoreToUnlock < 1 || semaphoreToUnlock > MaxSemaphores) return false;
  if (!Bytes().UnlockSemaphore(semaphoreToUnlock)) return false;
  FSemaphoreLocks.ClearBit(semaphoreToUnlock);
  return true;
}

void TTableLockSet::UnlockAllSemaphores() {
  for (int32_t s = 0; FSemaphoreLocks.NextBitSet(s);) UnlockSemaphore(s);
}

// ---------------------------------------------------------------------------
// Lock-file locks

bool TTableLockSet::TakeReadByte() {
  if (FDataTableLocks == nullptr || FTableLock || FTransactionTableLock) return false;
  if (!FDataTableLocks->ReadLock()) return false;
  return DetectOrRelease([&] { return PerformChangeDetection(); },
                         [&] { FDataTableLocks->ReadUnlock(); });
}

bool TTableLockSet::ReadLockTable() {
  ++FReadLockUses;
  try {
    return TakeReadByte();
  } catch (...) {
    --FReadLockUses;
    throw;
  }
}

void TTableLockSet::ReadUnlockTable() {
  // The first read ends the open's use with its own.
  if (std::exchange(FOpenReadUse, false) && FReadLockUses > 1) --FReadLockUses;
  if (FReadLockUses > 0 && --FReadLockUses > 0) return;
  if (FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
}

void TTableLockSet::KeepOpenReadLock() noexcept {
  ++FReadLockUses;
  FOpenReadUse = true;
}

void TTableLockSet::EndOpenReadLock() {
  if (FOpenReadUse) ReadUnlockTable();
}

bool TTableLockSet::WriteLockTable() {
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
    tookTransByte = FDataTableLocks->WriteLock(!FTable.FInTransaction);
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

void TTableLockSet::WriteUnlockTable() {
  if (FDataTableLocks == nullptr || FTableLock || FTransactionTableLock) return;
  FDataTableLocks->WriteUnlock(!FTable.FInTransaction);
  FWriteLocked = false;
  if (std::exchange(FReadByteAside, false) && FReadLockUses > 0) TakeReadByte();
}

void TTableLockSet::ReleaseAllLocks() {
  FReadLockUses = 0;
  FOpenReadUse = false;
  FReadByteAside = false;
  FWriteLocked = false;
  RunAll(
      [&] {
        // Closed inside a transaction: the escalated bytes go with the rest
        // (the records in use below).
        EndEscalation();
      },
      [&] { UnlockAll(false); }, [&] { UnlockAllSemaphores(); },
      [&] {
        if (FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
      },
      [&] {
        if (FDataTableLocks != nullptr) FDataTableLocks->WriteUnlock(true);
      });
  // The books leave at the size of a fresh open: a table kept for its next
  // open (parked) would otherwise walk, at every later commit and release,
  // bitmaps as long as the largest transaction it ever ran.
  FRecordLocks.Shrink(InitialRecordLockBits);
  FTransactionRecordLocks.Shrink(InitialRecordLockBits);
  FPutOffRecordBytes.Shrink(0);
}

// ---------------------------------------------------------------------------
// Change detection

bool TTableLockSet::PerformChangeDetection() {
  if (!FTable.FDataFile->IsOpen()) return false;
  LookForCrashedCommits();
  // Any write of any of the three files gives the data header a new stamp,
  // so this one comparison covers them all. A rollback by name puts the old
  // header back with the old stamp, under which blocks of the cut-off
  // commit may have been cached here: those go all the same.
  if (!FTable.FDataFile->CheckForChanges()) {
    if (!std::exchange(FRolledBackUnderneath, false)) return false;
    FTable.FDataFile->ReadHeader();
  }
  FRolledBackUnderneath = false;
  FTable.FDataFile->FreeBuffers();
  if (FTable.FIndexFile && FTable.FIndexFile->IsOpen()) {
    FTable.FIndexFile->ReadHeader();
    FTable.FIndexFile->FreeBuffers();
  }
  if (FTable.HasBlobFields() && FTable.FBlobFile && FTable.FBlobFile->IsOpen()) {
    FTable.FBlobFile->ReadHeader();
    FTable.FBlobFile->FreeBuffers();
    FTable.FBlobFile->DropPendingBlocks();
  }
  return true;
}

// Any finished write of the table's files has left the data header a new
// stamp (or, rolled back by name here, the mark); a write still under way
// has changed nothing that was read under a check. Inside a transaction the
// stamp held here runs ahead of the disk's, and the check decides.
bool TTableLockSet::UnchangedSinceLastCheck() {
  if (FTable.FInTransaction || FRolledBackUnderneath || !FTable.FDataFile->IsOpen()) return false;
  return FTable.FDataFile->DiskStampUnchanged();
}

// A lock just taken guards this table against writers, but not against a
// commit of another process that crashed before the lock was free: its
// journal is rolled back before anything is read. While another process
// rolls one back, the look is repeated (the roller waits for nobody, so
// waiting with the lock held cannot deadlock).
void TTableLockSet::LookForCrashedCommits() {
  TRollbackJournal* journal = FTable.Journal();
  if (journal == nullptr) return;
  constexpr int32_t MAX_WAITS = 5000;  // of 1 ms
  for (int32_t waits = 0;
       journal->RollBackCrashedCommits() == TRollbackJournal::TCrashedCommits::InProgress;
       ++waits) {
    if (waits >= MAX_WAITS) FTable.RaiseTableError(KORVAL_LOCKED);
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
  FFileWork->EnterTransaction();
  FInTransaction = true;
}

void TDataTable::EnterTransaction() {
  for (TBufferedFile* file : OpenFiles()) file->ResetTransactionMargin();
  // Exclusive tables write lazily: what they hold now belongs before the
  // transaction.
  if (FExclusive) FBuffers.FlushBuffers();
  if (FLocks.FDataTableLocks != nullptr) {
    if (FDataDirectory.RestrictedTransaction()) {
      // A start that fails here is no transaction: no rollback would
      // give the byte back.
      if (FLocks.FDataTableLocks->TransLock())
        DetectOrRelease([&] { return FLocks.PerformChangeDetection(); },
                        [&] { FLocks.FDataTableLocks->TransUnlock(); });
    } else {
      FLocks.FDataTableLocks->MarkTransLocked();
      FLocks.PerformChangeDetection();
    }
    // From here the transaction byte keeps other writers out, so a read
    // byte held for users since before protects nothing more; kept, it
    // would lie in the area the commit write-locks (the table's write lock
    // or the database's commit lock), which would wait for it in vain.
    // The uses stay counted; a read lock after the transaction takes a new
    // byte. A refused release leaves the byte, and the commit reports it.
    try {
      FLocks.FDataTableLocks->ReadUnlock();
    } catch (...) {}
  }
  if (FDataFile->IsOpen()) FLocks.FFirstNewRecord = FDataFile->IOBlocksUsed() + 1;
  // The transaction's reads go through the cache.
  FDataFile->EndStagedViews();
}

void TDataTable::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  const bool restricted =
      FLocks.FDataTableLocks != nullptr && FDataDirectory.RestrictedTransaction();
  RunAll([&] { FBuffers.FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true}); },
         [&] { FLocks.TakePutOffRecordBytes(); }, [&] { FLocks.UnlockAll(true); },
         [&] {
           // A commit that failed may leave the write lock it took for all
           // its tables.
           if (restricted) FLocks.FDataTableLocks->WriteUnlock(true);
         },
         [&] {
           if (restricted) FLocks.FDataTableLocks->TransUnlock();
         });
}

void TDataTable::CommitTransaction(bool forceFlush, bool releaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  // Before other processes see the new records.
  FLocks.TakePutOffRecordBytes();
  FInTransaction = false;
  const bool restricted =
      FLocks.FDataTableLocks != nullptr && FDataDirectory.RestrictedTransaction();
  if (!releaseLocks) {
    // The transaction goes on: everything it changed is written, every lock
    // stays. A write lock held already was taken by the database for the
    // whole commit (with those of its other tables) and stays until the
    // database gives it back.
    try {
      if (restricted && !FLocks.FDataTableLocks->WriteLocked()) {
        FLocks.FDataTableLocks->WriteLock(false);
        RunAll([&] { FBuffers.FlushBuffers({.ForceOSFlush = forceFlush}); },
               [&] { FLocks.FDataTableLocks->WriteUnlock(false); });
      } else {
        FBuffers.FlushBuffers({.ForceOSFlush = forceFlush});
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
      FLocks.FDataTableLocks->WriteLock(false);
    } catch (...) {
      FInTransaction = true;
      throw;
    }
  }
  try {
    FBuffers.FlushBuffers({.AdjustBuffers = true, .ForceOSFlush = forceFlush});
  } catch (...) {
    // The write failed part-way: what is cached is neither committed nor
    // safe to keep. The table leaves the transaction as a rollback would,
    // with the headers as they are on disk now.
    RunAll([&] { FBuffers.FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true}); },
           [&] { FLocks.UnlockAll(true); },
           [&] {
             if (restricted) FLocks.FDataTableLocks->WriteUnlock(true);
           });
    throw;
  }
  RunAll(
      [&] {
        if (restricted) FLocks.FDataTableLocks->WriteUnlock(true);
      },
      [&] { FLocks.UnlockAll(true); });
}

// ---------------------------------------------------------------------------
// Writing and dropping the caches

void TTableBuffers::UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                                       bool updateBlobHeader) {
  if (updateDataHeader && FTable.FDataFile->IsOpen()) FTable.FDataFile->UpdateHeaderStamp();
  if (updateIndexHeader && FTable.FIndexFile && FTable.FIndexFile->IsOpen())
    FTable.FIndexFile->UpdateHeaderStamp();
  if (updateBlobHeader && FTable.HasBlobFields() && FTable.FBlobFile && FTable.FBlobFile->IsOpen())
    FTable.FBlobFile->UpdateHeaderStamp();
}

void TTableBuffers::FlushBuffers(const TFlushOptions& options) {
  if (FTable.FReadOnly) return;
  if (FTable.FInTransaction) {
    UpdateHeaderStamps(options.ForceDataHeader, options.ForceIndexHeader, options.ForceBlobHeader);
    return;
  }
  const bool osFlush = options.ForceOSFlush || FTable.Session().ForceBufferFlush();
  // Every overwrite is journaled first. A commit has begun the journal for
  // all its tables; a write outside a transaction journals itself (going on
  // with the journal its early writes began), and puts the files back when
  // it fails. Another table's early writes are made whole first.
  TRollbackJournal* journal = FTable.Journal();
  if (journal != nullptr) journal->FinishEarlyWrites(&FTable);
  const bool held = journal != nullptr && journal->EarlyHolder() == &FTable;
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
      if (held || FTable.FExclusive) {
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
  if (journal == nullptr || FReadOnly) return true;
  if (FInTransaction || !FExclusive) return false;
  if (journal->EarlyHolder() == this) return true;
  if (journal->Active()) return false;
  journal->Begin(Session().ForceBufferFlush());
  journal->HoldForEarlyWrites(this, [this] { FBuffers.FlushBuffers({}); });
  return true;
}

int64_t TDataTable::LendTransactionMargin(int64_t bytes) {
  return FDataFile != nullptr && FDataFile->IsOpen() ? FDataFile->GiveUpTransactionMargin(bytes)
                                                     : 0;
}

bool TTableBuffers::WritesAhead() const {
  const TRollbackJournal* journal = FTable.Journal();
  return journal != nullptr && journal->EarlyHolder() == &FTable;
}

bool TTableBuffers::FlushesEachWrite() const {
  return !FTable.FReadOnly && !FTable.FInTransaction && FTable.Session().ForceBufferFlush();
}

void TTableBuffers::JournalQueuedWrites(TRollbackJournal& journal) {
  if (FTable.FReadOnly) return;
  FJournaledIn = journal.Serial();
  bool any = false;
  for (TBufferedFile* file : FTable.OpenFiles()) {
    if (file == FTable.FBlobFile.get() && !FTable.HasBlobFields()) continue;
    any = file->Journaling().JournalQueuedWrites(journal) || any;
    if (file == FTable.FBlobFile.get() && FTable.FBlobFile->JournalPendingBlocks(journal)) {
      FTable.FBlobFile->Journaling().JournalHeader(journal);
      any = true;
    }
  }
  // A change of any file rewrites the data header (its stamp).
  if (any && FTable.FDataFile->IsOpen()) FTable.FDataFile->Journaling().JournalHeader(journal);
}

void TTableBuffers::FlushFiles(const TFlushOptions& options, bool osFlush) {
  // Blocks first, then the header that counts them, then the definitions.
  // Definitions written take a header write after them: its new stamp tells
  // other openers (and this process's kept definitions) that they changed.
  // Every file written goes to the disk at the end, all together; a forced
  // flush has the disk start on each file as it writes it.
  TFilesToSync toSync;
  const auto flush = [&](TBufferedFile& file, const auto& writeBlocks, bool forceHeader,
                         const auto& writeDefinitions, bool& headerWritten) {
    TBufferedFile::TForcedWrites forced(file, osFlush);
    bool wrote = writeBlocks();
    headerWritten = file.WriteHeader(forceHeader || wrote);
    if (writeDefinitions()) {
      headerWritten = file.WriteHeader(true) || headerWritten;
      wrote = true;
    }
    forced.End();
    wrote = headerWritten || wrote;
    if (wrote && osFlush) toSync.Add(file);
    if (options.AdjustBuffers) file.AdjustBuffers();
  };
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (FTable.FDataFile->IsOpen()) {
    TDataFile& file = *FTable.FDataFile;
    flush(
        file, [&] { return file.FlushBuffers(); }, options.ForceDataHeader,
        [&] { return file.WriteFieldDefinitions(); }, dataHeaderWritten);
  }
  if (FTable.FIndexFile && FTable.FIndexFile->IsOpen()) {
    TIndexFile& file = *FTable.FIndexFile;
    bool written = false;
    flush(
        file, [&] { return file.FlushBuffers(); }, options.ForceIndexHeader,
        [&] { return file.Definitions().WriteIndexDefinitions(false); }, written);
    otherHeaderWritten = written;
  }
  if (FTable.HasBlobFields() && FTable.FBlobFile && FTable.FBlobFile->IsOpen()) {
    TBlobFile& file = *FTable.FBlobFile;
    bool written = false;
    // BLOB blocks a transaction wrote go first, then the header that counts
    // them.
    flush(
        file,
        [&] {
          const bool pending = file.WritePendingBlocks();
          return file.FlushBuffers() || pending;
        },
        options.ForceBlobHeader, [] { return false; }, written);
    otherHeaderWritten = otherHeaderWritten || written;
  }
  // Readers look at the data header's stamp alone: a change of the index or
  // BLOB file must give it a new one.
  if (FTable.FDataFile->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    FTable.FDataFile->WriteHeader(true);
    if (osFlush) toSync.Add(*FTable.FDataFile);
  }
  if (!toSync.Sync()) FTable.RaiseTableError(KORVAL_WRITEERR);
}

void TTableBuffers::FreeBuffers(const TFreeOptions& options) {
  if (FTable.FBlobFile) FTable.FBlobFile->DropPendingBlocks();
  for (TBufferedFile* file : FTable.OpenFiles()) {
    if (file == FTable.FBlobFile.get() && !FTable.HasBlobFields()) continue;
    file->FreeBuffers();
    if (options.AdjustBuffers) file->AdjustBuffers();
    if (options.ReadHeaders) file->ReadHeader();
    if (options.ReadIndexes && file == FTable.FIndexFile.get())
      FTable.FIndexFile->Definitions().ReadIndexDefinitions();
  }
}

void TTableBuffers::FlushOSBuffers() {
  if (FTable.FReadOnly || FTable.Session().ForceBufferFlush()) return;
  TFilesToSync toSync;
  for (TBufferedFile* file : FTable.OpenFiles()) {
    if (file == FTable.FBlobFile.get() && !FTable.HasBlobFields()) continue;
    toSync.Add(*file);
  }
  if (!toSync.Sync()) FTable.RaiseTableError(KORVAL_WRITEERR);
}

}  // namespace korval
