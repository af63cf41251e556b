#pragma once
// What a shared table needs of the database that owns it, and of the table's
// entry in the database's lock file. The database layer implements both; the
// table calls nothing else of the database.

#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataSession;
class TRollbackJournal;

// The table's read, write and transaction locks in the database lock file.
// Each call makes its own retries and raises the lock file's error when it
// cannot get the lock.
class TTableLockFileLocks {
public:
  virtual ~TTableLockFileLocks() = default;
  // The table read lock; true when this call took it (false when the entry
  // already held a read, write or transaction lock).
  virtual bool ReadLock() = 0;
  virtual void ReadUnlock() = 0;
  // The table write lock, with the table's transaction byte first when
  // transLock. True when this call took the transaction byte. A failure
  // releases what this call took.
  virtual bool WriteLock(bool transLock) = 0;
  // Releases the write lock, and the transaction byte with transUnlock.
  virtual void WriteUnlock(bool transUnlock) = 0;
  // The table's transaction byte; true when this call took it.
  virtual bool TransLock() = 0;
  virtual void TransUnlock() = 0;
  // The entry holds a read, write or transaction lock.
  virtual bool HoldsLock() const = 0;
  // The entry holds the table's write lock (a restricted commit takes the
  // write locks of all its tables before it writes any).
  virtual bool WriteLocked() const { return false; }
  // Marks the transaction byte held: the database took every table's byte
  // at once for an unrestricted transaction.
  virtual void MarkTransLocked() = 0;
};

// The database of a shared table.
class TTableDatabase {
public:
  virtual ~TTableDatabase() = default;
  virtual TDataSession& Session() const = 0;
  // The folder of the table files, an engine path ending in "\" (empty for
  // the in-memory database without a folder).
  virtual AnsiString DirectoryPath() const = 0;
  // The name that messages carry.
  virtual AnsiString ProperName() const = 0;
  virtual bool InMemory() const = 0;
  virtual bool ReadOnly() const = 0;
  // Shared tables stay open when their last cursor closes.
  virtual bool KeepTablesOpen() const = 0;
  // A shared table whose last use closes may be parked (TDataTable) for
  // the database's next open of it.
  virtual bool ParksClosedTables() const { return false; }
  // An open keeps the read lock it read the headers under for the table's
  // first read (TTableLockSet::KeepOpenReadLock): the database runs a
  // statement that opens its tables and reads them at once.
  virtual bool KeepOpenReadLocks() const { return false; }
  // The running transaction names its tables (restricted): each table takes
  // its own transaction byte. Otherwise the database holds them all.
  virtual bool RestrictedTransaction() const = 0;
  // The table's entry in the lock file, registered when new; owned by the
  // database and valid while the table is open.
  virtual TTableLockFileLocks* AddDataTable(std::string_view tableName) = 0;
  // The folder's rollback journal (cache/rollback_journal.h), owned by the
  // database; nullptr for a database without one (in-memory, remote,
  // read-only).
  virtual TRollbackJournal* RollbackJournal() const { return nullptr; }
};

}  // namespace korval
