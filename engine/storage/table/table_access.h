#pragma once
// What a table object offers the users that work on it through a seam of
// their own (the cursors): the header counters as one record, the update
// stamps, its locks, and the flushing and freeing of its buffers. TDataTable
// implements the two interfaces itself, so that a lock or buffer operation
// added here is implemented once; a user's seam hands the table's
// implementation out (or a test's own).

#include <cstdint>
#include <span>

#include "engine/storage/table/flush_options.h"

namespace korval {

// The data header's counters, read and written as one record. Writing a
// record back changes (and marks dirty) only the counters that differ.
struct TTableCounters {
  int32_t RecordCount = 0;
  // The head of the free chain of record slots; 0 when it is empty.
  int32_t NextFreeRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t LastBlobSignature = 0;
};

// The update stamps of the three headers as the table last read them (0 for
// the BLOB file of a table without BLOB fields).
struct TTableStamps {
  int32_t Data = 0;
  int32_t Index = 0;
  int32_t Blob = 0;

  bool operator==(const TTableStamps&) const = default;
};

// The record, table and semaphore locks a table object holds, and its write
// lock in the database lock file. Lock results: true when taking the lock
// found another process's change (the caches are dropped then). A record
// lock that returns registers one use of the table read lock, which the
// caller gives back when its operation ends.
class TTableLocks {
public:
  virtual bool LockRecord(int32_t recordNumber) = 0;
  // LockRecord of the slot an append takes past the table's end. A table in
  // a transaction may put its byte off until the commit: no other process
  // reaches such a slot before then (the transaction byte keeps their
  // writers out, and the slot is theirs to read only once committed).
  virtual bool LockNewRecord(int32_t recordNumber) { return LockRecord(recordNumber); }
  virtual void UnlockRecord(int32_t recordNumber) = 0;
  // Inside a transaction, the bytes of records `recordNumbers` (ascending)
  // taken ahead of the writes that will lock them, a kernel call per run of
  // neighbouring records: each is then held as a record this transaction
  // locked and let go, so that the writes' own locks make no kernel call,
  // and all are released when the transaction ends. Records this object
  // holds already are left to their own locks. Outside a transaction, or
  // while the table lock is held, nothing.
  virtual void LockRecordsAhead(std::span<const int32_t> /*recordNumbers*/) {}
  // Inside a transaction, LockRecord of a record this transaction holds
  // already, locked and let go (or locked ahead): the record is in use again
  // with no kernel call, no change detection (its byte has been held all
  // along) and no use of the read lock registered. False, with nothing
  // done, for any other record, which takes LockRecord.
  virtual bool RetakeHeldRecord(int32_t /*recordNumber*/) { return false; }
  // Whether RetakeHeldRecord would retake the record, with nothing done.
  virtual bool HoldsForTransaction(int32_t /*recordNumber*/) const { return false; }
  virtual bool RecordIsLocked(int32_t recordNumber) const = 0;
  // The table lock (10241 when it cannot be had).
  virtual bool LockTable() = 0;
  virtual void UnlockTable() = 0;
  virtual bool TableIsLocked() const noexcept = 0;
  virtual bool LockSemaphore(int32_t semaphoreToLock) = 0;
  virtual bool UnlockSemaphore(int32_t semaphoreToUnlock) = 0;
  virtual bool WriteLockTable() = 0;
  virtual void WriteUnlockTable() = 0;
  // This table object holds the write lock now (a read under it needs no
  // read lock of its own).
  virtual bool WriteLocked() const noexcept = 0;

protected:
  ~TTableLocks() = default;
};

// Flushing and freeing the table's buffers.
class TTableFlushing {
public:
  // Writes the dirty buffers and the chosen headers (inside a transaction
  // only the stamps advance).
  virtual void FlushBuffers(const TFlushOptions& options) = 0;
  // Advances the chosen headers' update stamps, leaving the buffers cached.
  virtual void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                                  bool updateBlobHeader) = 0;
  virtual void FreeBuffers(const TFreeOptions& options) = 0;
  virtual void FlushOSBuffers() = 0;
  // Some of the table's changes reached the file ahead of its flush (an
  // exclusive table whose cache filled): only a flush makes them whole.
  virtual bool WritesAhead() const = 0;
  // The session forces each write to the disk and no transaction runs: a
  // record write ends with a flush, also on an exclusive table.
  virtual bool FlushesEachWrite() const = 0;

protected:
  ~TTableFlushing() = default;
};

}  // namespace korval
