#pragma once
// TDataTableLocks: one table's entry of the lock file as one database object
// sees it, and the table locks that object holds through it.
//
// How the locks combine (the positions are in lock_positions.h):
// - A reader holds one random byte of the table's area; readers coexist as
//   long as their bytes differ (a collision is a failed attempt that retries
//   with a new byte). A writer locks the whole area, so it waits for every
//   reader and excludes new ones.
// - A writer outside a transaction also takes the table's transaction byte.
//   A process inside a transaction holds that byte (its own table's, or all
//   of them through the database transaction lock), so other processes'
//   writers wait until the transaction ends, while their readers still see
//   the last committed data.
// - The commit lock covers the areas of all tables: a committing process
//   excludes every reader and writer of the database.
//
// The flags record only what this object holds; a lock that is held already
// is not taken twice. The Boolean results say whether the call newly took a
// lock (the caller then looks for other processes' changes). A lock that
// cannot be had after its retries raises its error and leaves the flags as
// they were; a failed write lock gives back only what that call took.

#include <cstdint>

#include "engine/storage/table/table_database.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataDirectoryLocks;

// TLockStates bits.
enum : uint8_t {
  lsReadLocked = 1,
  lsWriteLocked = 2,
  lsTransLocked = 4,
};

class TDataTableLocks final : public TTableLockFileLocks {
public:
  TDataTableLocks(TDataDirectoryLocks& owner, int32_t tableID, AnsiString tableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  // The table read lock: false without locking when this object holds a
  // read, write or transaction lock of the table. 10225 when exhausted.
  bool ReadLock() override;
  // Only when read-locked. 10226 when the system refuses.
  void ReadUnlock() override;
  // The table write lock; with transLock also the transaction byte, unless
  // held already. True when the transaction byte was taken by this call;
  // false also when the write lock is held already. 10227 when exhausted.
  bool WriteLock(bool transLock) override;
  // Only when write-locked; with transUnlock also the transaction byte.
  // What the commit lock or the database transaction lock holds stays held.
  // 10228 when the system refuses.
  void WriteUnlock(bool transUnlock) override;
  // The table's transaction byte: false when held already. 10229.
  bool TransLock() override;
  // Only when held. 10230.
  void TransUnlock() override;

  bool HoldsLock() const override { return FLockStates != 0; }
  bool WriteLocked() const override { return Has(lsWriteLocked); }
  // The database transaction lock holds this table's byte too.
  void MarkTransLocked() override { Set(lsTransLocked); }

  int32_t TableID() const noexcept { return FTableID; }
  const AnsiString& TableName() const noexcept { return FTableName; }
  uint8_t LockStates() const noexcept { return FLockStates; }
  bool Has(uint8_t state) const noexcept { return (FLockStates & state) != 0; }

private:
  friend class TDataDirectoryLocks;
  void Set(uint8_t state) noexcept { FLockStates |= state; }
  void Clear(uint8_t state) noexcept { FLockStates &= static_cast<uint8_t>(~state); }
  // Gives back what the flags say this entry holds of its own (not the
  // database-wide locks). Never throws.
  void ReleaseAll() noexcept;
  // Every lock error names the database and the table.
  [[noreturn]] void RaiseLockError(int32_t code) const;

  TDataDirectoryLocks& FDataDirectoryLocks;
  int32_t FTableID;
  AnsiString FTableName;
  uint8_t FLockStates = 0;
  uint16_t FReadLockSlot = 0;  // the random k of the held read lock
};

}  // namespace korval
