#pragma once
// TTableLockSet (TDataTable::Locks()): the locks one table object holds and
// their bookkeeping: record, table and semaphore locks (the table's lock
// bytes, TTableFileWork::LockBytes(), each attempt with the session's
// retries), the table's read and write locks in the database lock file, and
// the change detection that taking a lock runs. The bodies are in
// data_table_locks.cpp.
//
// Bookkeeping:
//   FRecordLocks             records locked through this object and in use
//   FTransactionRecordLocks  records unlocked during a transaction: the
//                            operating-system lock stays until it ends
//   FPutOffRecordBytes       records of either set whose operating-system
//                            lock an append put off until the commit
// A record is in at most one of the two; FTableLock and
// FTransactionTableLock follow the same rule for the table lock, and while
// either is set no record lock is taken or released.
//
// Escalation: a transaction that holds more than EscalationRecordLocks
// record locks asks once, with a record lock's retries, for the bytes of
// every record up to the table's end (or the highest record it holds, when
// higher): the bytes between those it holds, a run each. Had, they stand for
// the record locks of those records until the transaction ends: the records
// are still booked, but no byte is taken for them, and other processes are
// refused every record of the table instead of the locked ones (reads take
// no record byte and go on). Records past them (appended later) are locked
// as before. At the end every byte of the range goes, but for the records
// still locked and in use. Refused, the transaction goes on with record
// locks and does not ask again. Records locked ahead that would take it
// past that many ask first, once and without waiting, before any of their
// bytes is taken; refused then, they are locked and the transaction asks
// as above.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/table/record_lock_bytes.h"
#include "engine/storage/table/record_number_set.h"
#include "engine/storage/table/table_access.h"
#include "engine/storage/table/table_database.h"

namespace korval {

class TDataTable;

// Record locks one transaction holds on one table beyond which it asks for
// the whole table's bytes: the kernel keeps a file's byte locks in one list
// that each new lock walks, so each held lock makes the next dearer.
inline constexpr int32_t EscalationRecordLocks = 1000;

class TTableLockSet final : public TTableLocks {
public:
  // `table` owns this object.
  explicit TTableLockSet(TDataTable& table);
  TTableLockSet(const TTableLockSet&) = delete;
  TTableLockSet& operator=(const TTableLockSet&) = delete;

  // Lock results: true when change detection found that another process
  // changed the table (the caches are dropped).
  bool LockRecord(int32_t recordToLock) override;
  bool LockNewRecord(int32_t recordToLock) override;
  void UnlockRecord(int32_t recordToUnlock) override;
  void LockRecordsAhead(std::span<const int32_t> recordNumbers) override;
  bool RetakeHeldRecord(int32_t recordNumber) override;
  bool HoldsForTransaction(int32_t recordNumber) const override;
  void UnlockAll(bool transactionLocks);
  bool CheckForRecordLock(int32_t recordNum) const;
  bool CheckForTransactionRecordLock(int32_t recordNum) const;
  bool RecordIsLocked(int32_t recordNum) const override;
  bool LockTable() override;
  void UnlockTable() override;
  bool TableIsLocked() const noexcept override { return FTableLock; }
  // The table's bytes stand for the transaction's record locks.
  bool RecordLocksEscalated() const noexcept { return FEscalatedLast > 0; }
  bool LockSemaphore(int32_t semaphoreToLock) override;
  bool UnlockSemaphore(int32_t semaphoreToUnlock) override;
  void UnlockAllSemaphores();
  // The table's read lock in the lock file is one per table object, while
  // several users (cursors, a record lock) may rely on it at once: each
  // ReadLockTable, and each LockRecord that returns, registers one use; each
  // ReadUnlockTable gives one back, and the byte goes with the last.
  bool ReadLockTable();
  void ReadUnlockTable();
  int32_t ReadLockUses() const noexcept { return FReadLockUses; }
  // The read byte an open took to read the headers stays for the first
  // read: one registered use, given back together with that read's own
  // (so the byte goes when the read ends), or by EndOpenReadLock. The first
  // read then looks for no changes: nobody could write since the headers
  // were read.
  void KeepOpenReadLock() noexcept;
  // Gives back the open's use when no read has taken it yet.
  void EndOpenReadLock();
  bool HoldsOpenReadLock() const noexcept { return FOpenReadUse; }
  bool WriteLockTable() override;
  void WriteUnlockTable() override;
  // The write lock is held through WriteLockTable.
  bool WriteLocked() const noexcept override { return FWriteLocked; }
  // Looks for other processes' changes (and first for their crashed
  // commits, which it rolls back or waits for): true when the caches went.
  bool PerformChangeDetection();
  // TCacheTable::UnchangedSinceLastCheck: the data header's stamp on disk,
  // looked at without the lock, is the one the last detection read.
  bool UnchangedSinceLastCheck();
  // Another process's crashed commit named a file of this table and was
  // rolled back by name: the next change detection drops the caches even
  // though the header's stamp may be the one they were read under.
  void MarkRolledBackUnderneath() noexcept { FRolledBackUnderneath = true; }
  bool RolledBackUnderneath() const noexcept { return FRolledBackUnderneath; }

private:
  // The table opens, closes and ends transactions with the books.
  friend class TDataTable;

  // Releases the record, table and semaphore locks and the read and write
  // locks of this object (close).
  void ReleaseAllLocks();
  // Locks the bytes of records first .. last (one call) with the session's
  // retries; true when re-taking the read lock between attempts found
  // another's change.
  bool AcquireRecordBytes(int32_t first, int32_t last);
  // The lock-file read byte with change detection, when this object holds
  // no read, write, transaction or table lock yet; uses are not counted.
  bool TakeReadByte();
  void LookForCrashedCommits();
  void ReleaseRecordBytes(TRecordNumberSet& locks);
  // Puts record `n` into FRecordLocks.
  void HoldRecordLock(int32_t n);
  // Asks for the table's bytes when the transaction holds more record locks
  // than EscalationRecordLocks and has not asked yet; never raises (refused
  // or failed, record locks go on).
  void EscalateIfMany() noexcept;
  // The same for the records LockRecordsAhead is about to lock (those
  // `wanted` picks), before it locks any of them.
  template <typename TWanted>
  void EscalateAhead(std::span<const int32_t> recordNumbers, TWanted&& wanted);
  // No escalation yet, none asked for in this transaction, and a transaction
  // of a table with record locks.
  bool MayEscalate() const noexcept;
  // Takes the bytes of every record up to the table's end, the highest
  // record held or `highest`, whichever is last, around those held, with
  // `retries` more attempts; false when refused or failed.
  bool Escalate(int32_t highest, uint8_t retries) noexcept;
  // Locks the bytes of records 1 .. last but `held` (ascending), a run at
  // a time; all or nothing.
  bool LockRecordsAround(const std::vector<int32_t>& held, int32_t last);
  // Unlocks the bytes of records first .. last but those `keep` picks, in
  // batches; false when a release was refused.
  template <typename TKeep>
  bool UnlockRecordsBut(int32_t first, int32_t last, TKeep&& keep);
  // After a transaction (or at close): gives the escalated bytes back but
  // for the records still in use, and forgets the transaction's record
  // locks they stood for.
  void EndEscalation();
  // The record's byte is one of the escalated ones.
  bool Escalated(int32_t n) const noexcept { return n <= FEscalatedLast; }
  // Takes the bytes LockNewRecord put off, a kernel call per run of
  // neighbouring records, so that from here on the kernel holds what it
  // would have held had each been taken at once (before a commit lets
  // other processes see the records).
  void TakePutOffRecordBytes();
  uint8_t LockRetries() const;
  uint16_t LockWait() const;
  // The bytes that stand for the locks, as the table's file work has them.
  const TTableLockBytes& Bytes() const;

  TDataTable& FTable;
  TTableLockFileLocks* FDataTableLocks = nullptr;  // owned by the database
  TRecordNumberSet FRecordLocks;
  TRecordNumberSet FTransactionRecordLocks;
  // Records of either set whose byte LockNewRecord put off; slots from
  // FFirstNewRecord on lay past the table's end when the transaction began
  // (or its last commit that kept it going).
  TRecordNumberSet FPutOffRecordBytes;
  int32_t FFirstNewRecord = 0;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  // Records 1 .. FEscalatedLast have their bytes held by escalation (0:
  // none).
  int32_t FEscalatedLast = 0;
  bool FEscalationAsked = false;  // this transaction asked (had or refused)
  bool FRolledBackUnderneath = false;
  int32_t FReadLockUses = 0;    // registered uses of the lock-file read lock
  bool FOpenReadUse = false;    // one of them is the open's (KeepOpenReadLock)
  bool FReadByteAside = false;  // the read byte was given up for the write lock
  bool FWriteLocked = false;
  TDataBitmap FSemaphoreLocks;
};

}  // namespace korval
