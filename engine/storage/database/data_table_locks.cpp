#include "engine/storage/database/data_table_locks.h"

#include <utility>

#include "engine/storage/database/data_directory_locks.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_sync.h"

namespace korval {

namespace {

// Writers poll for the write lock, so a process that has just let it go
// takes it again long before a waiting process next looks, and under steady
// writing the others would starve. The queue makes waiting visible: a writer
// whose attempt failed holds one random byte of the table's queue while it
// polls, and a writer that finds a queue byte held before its first attempt
// joins the queue and lets the waiting ones go first for one wait time.
// Peers that do not know the queue still take the locks as before; they are
// only not deferred to.
class TWriterQueue {
public:
  TWriterQueue(TDataDirectoryLocks& locks, TLockRegion queue, uint16_t waitTime)
      : FLocks(locks), FQueue(queue), FWaitTime(waitTime) {
    if (FLocks.ReadOnly()) return;
    // Nobody queues when the whole queue can be had.
    if (FLocks.LockRange(0, 0, FQueue)) {
      FLocks.UnlockRange(FQueue);
      return;
    }
    Join();
    SleepMilliseconds(FWaitTime);
  }
  ~TWriterQueue() {
    if (FQueued) FLocks.UnlockSlotByte(FSlot, FQueue.Start);
  }
  TWriterQueue(const TWriterQueue&) = delete;
  TWriterQueue& operator=(const TWriterQueue&) = delete;

  // LockRange with the queue: retries + 1 attempts, queued from the first
  // failure on.
  bool LockRange(uint16_t retries, TLockRegion region) {
    if (FLocks.LockRange(0, 0, region)) return true;
    if (retries == 0) return false;
    Join();
    SleepMilliseconds(FWaitTime);
    return FLocks.LockRange(static_cast<uint16_t>(retries - 1), FWaitTime, region);
  }

private:
  // One attempt at a byte: a collision leaves the other waiter's byte to
  // show that somebody waits.
  void Join() {
    if (!FQueued) FQueued = FLocks.LockRandomByte(FSlot, 0, 0, FQueue.Start);
  }

  TDataDirectoryLocks& FLocks;
  TLockRegion FQueue;
  uint16_t FWaitTime;
  uint16_t FSlot = 0;
  bool FQueued = false;
};

}  // namespace

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, int32_t tableID, AnsiString tableName)
    : FDataDirectoryLocks(owner), FTableID(tableID), FTableName(std::move(tableName)) {}

void TDataTableLocks::RaiseLockError(int32_t code) const {
  RaiseError(static_cast<uint16_t>(code),
             TErrorNames().Database(FDataDirectoryLocks.DatabaseName()).Table(FTableName));
}

bool TDataTableLocks::ReadLock() {
  if (Has(lsReadLocked | lsWriteLocked | lsTransLocked)) return false;
  const TEngineSettings& settings = FDataDirectoryLocks.Settings();
  if (!FDataDirectoryLocks.LockRandomByte(
          FReadLockSlot, settings.ReadLockRetries, settings.ReadLockWaitTime,
          TableAreaRegion(FDataDirectoryLocks.Layout(), FTableID).Start))
    RaiseLockError(KORVAL_READLOCK);
  Set(lsReadLocked);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!Has(lsReadLocked)) return;
  if (!FDataDirectoryLocks.UnlockSlotByte(
          FReadLockSlot, TableAreaRegion(FDataDirectoryLocks.Layout(), FTableID).Start))
    RaiseLockError(KORVAL_READUNLOCK);
  Clear(lsReadLocked);
}

bool TDataTableLocks::WriteLock(bool transLock) {
  if (Has(lsWriteLocked)) return false;
  const TEngineSettings& settings = FDataDirectoryLocks.Settings();
  const TLockLayout& layout = FDataDirectoryLocks.Layout();
  TWriterQueue queue(FDataDirectoryLocks, TableWriterQueueRegion(layout, FTableID),
                     settings.WriteLockWaitTime);
  bool tookTransByte = false;
  if (transLock && !Has(lsTransLocked)) {
    if (!queue.LockRange(settings.WriteLockRetries, TableTransLockRegion(layout, FTableID)))
      RaiseLockError(KORVAL_WRITELOCK);
    Set(lsTransLocked);
    tookTransByte = true;
  }
  if (!queue.LockRange(settings.WriteLockRetries, TableAreaRegion(layout, FTableID))) {
    // Only what this call took goes back: a transaction byte held before
    // (the table is inside a transaction) stays held.
    if (tookTransByte) {
      FDataDirectoryLocks.UnlockRange(TableTransLockRegion(layout, FTableID));
      Clear(lsTransLocked);
    }
    RaiseLockError(KORVAL_WRITELOCK);
  }
  Set(lsWriteLocked);
  return tookTransByte;
}

void TDataTableLocks::WriteUnlock(bool transUnlock) {
  if (!Has(lsWriteLocked)) return;
  const TLockLayout& layout = FDataDirectoryLocks.Layout();
  // What a database-wide range holds (the commit lock: every area; the
  // database transaction lock: every transaction byte) is given back only
  // by that range's own unlock: unlocking a piece of it would fail, or free
  // a table the database still holds.
  if (!FDataDirectoryLocks.CommitLocked()) {
    if (!FDataDirectoryLocks.UnlockRange(TableAreaRegion(layout, FTableID)))
      RaiseLockError(KORVAL_WRITEUNLOCK);
    Clear(lsWriteLocked);
  }
  if (transUnlock && Has(lsTransLocked) && !FDataDirectoryLocks.DatabaseTransLocked()) {
    if (!FDataDirectoryLocks.UnlockRange(TableTransLockRegion(layout, FTableID)))
      RaiseLockError(KORVAL_WRITEUNLOCK);
    Clear(lsTransLocked);
  }
}

bool TDataTableLocks::TransLock() {
  if (Has(lsTransLocked)) return false;
  const TEngineSettings& settings = FDataDirectoryLocks.Settings();
  if (!FDataDirectoryLocks.LockRange(settings.TransLockRetries, settings.TransLockWaitTime,
                                     TableTransLockRegion(FDataDirectoryLocks.Layout(), FTableID)))
    RaiseLockError(KORVAL_TRANSLOCK);
  Set(lsTransLocked);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!Has(lsTransLocked)) return;
  if (!FDataDirectoryLocks.UnlockRange(
          TableTransLockRegion(FDataDirectoryLocks.Layout(), FTableID)))
    RaiseLockError(KORVAL_TRANSUNLOCK);
  Clear(lsTransLocked);
}

void TDataTableLocks::ReleaseAll() noexcept {
  const TLockLayout& layout = FDataDirectoryLocks.Layout();
  if (Has(lsReadLocked))
    FDataDirectoryLocks.UnlockSlotByte(FReadLockSlot, TableAreaRegion(layout, FTableID).Start);
  if (Has(lsWriteLocked)) FDataDirectoryLocks.UnlockRange(TableAreaRegion(layout, FTableID));
  if (Has(lsTransLocked)) FDataDirectoryLocks.UnlockRange(TableTransLockRegion(layout, FTableID));
  FLockStates = 0;
}

}  // namespace korval
