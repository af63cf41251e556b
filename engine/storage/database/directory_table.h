#pragma once
// What a database needs of the shared table objects it keeps, and of the
// cursors and statements registered in it.
//
// A database keeps one shared table object per open table of its folder;
// every cursor of the database on that table shares its files, caches and
// locks. The database decides when a table object is made, opened, joins a
// transaction, commits, rolls back and is freed; the table object does the
// file work. The table objects come from a factory the database is given,
// so the database's bookkeeping does not depend on how a table stores
// itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/table/data_table.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataDirectory;

// How a commit ends; the defaults are the ordinary commit.
struct TCommitOptions {
  // Also the operating system's buffers of every file written are flushed.
  bool ForceFlush = false;
  // The transaction's locks are given back and the transaction left.
  bool ReleaseLocks = true;
  // A database of a remote session asks its server nothing (the server
  // committed already); tables do not read it.
  bool NoRemoteCall = false;
};

class TDirectoryTable {
public:
  // Closes the table's files (a temporary table's files are deleted).
  // Never throws.
  virtual ~TDirectoryTable() = default;

  virtual const AnsiString& TableName() const noexcept = 0;

  // Opens not yet closed (system opens do not count), and the opens by
  // clients among them.
  virtual int32_t UseCount() const noexcept = 0;
  virtual int32_t ClientUseCount() const noexcept = 0;
  virtual void IncClientUseCount() noexcept = 0;
  // Not below 0.
  virtual void DecClientUseCount() noexcept = 0;

  virtual bool Exclusive() const noexcept = 0;
  virtual void SetExclusive(bool value) noexcept = 0;
  virtual bool Temporary() const noexcept = 0;
  virtual void SetTemporary(bool value) noexcept = 0;
  virtual bool InTransaction() const noexcept = 0;
  // The table's ID in the database's lock file; 0 while it has no entry
  // there (an exclusive table, or a table marked read-only).
  virtual int32_t LockTableID() const noexcept = 0;

  // Creates the table's files; on failure removes what it created. The
  // table is then open with one use.
  virtual void CreateTable(const TTableCreateParams& params) = 0;
  // A system open does not count a use.
  virtual void OpenTable(bool systemOpen, bool doHeaderChecks) = 0;
  virtual void CloseTable(bool freeIfTemporary, bool systemOpen) = 0;
  // Gives the table's files new names: in newDirectory under newName, or
  // under the backup extensions.
  virtual void RenameTable(TDataDirectory* newDirectory, const AnsiString& newName,
                           bool backupExtensions) = 0;
  virtual void DeleteTable() = 0;

  // Takes the table's transaction byte (unless the database transaction
  // lock holds it) and looks for other processes' changes.
  virtual void StartTransaction() = 0;
  // Writes the changed blocks and headers under the table's write lock;
  // with ForceFlush also the operating system's buffers of every file it
  // wrote; with ReleaseLocks gives back the transaction's record and table
  // locks and the transaction byte and leaves the transaction. A write that
  // fails drops the table's caches, re-reads its headers, gives back those
  // locks, leaves the transaction and passes the error on.
  virtual void CommitTransaction(TCommitOptions options) = 0;
  // Saves in the commit's journal what the commit will overwrite, before
  // any table of the commit is written.
  virtual void JournalCommitWrites(TRollbackJournal&) {}
  // Ends a commit that wrote everything with releaseLocks false because the
  // database's rollback journal had to end first: gives back the locks and
  // leaves the transaction; there is nothing left to write.
  virtual void FinishCommit(bool forceFlush) { CommitTransaction({.ForceFlush = forceFlush}); }
  // Drops the changed blocks, re-reads the headers and gives back the
  // transaction's locks. Nothing when the table is not in a transaction.
  virtual void RollbackTransaction() = 0;

  // Closed to everyone, its files kept for the database's next open of it
  // (TDataTable::Parked); such a table is listed but counts as closed.
  virtual bool Parked() const noexcept { return false; }
  // Parks a table with no use left once its transaction has ended
  // (TDataTable::ParkUnused); false when it stays as it is.
  virtual bool ParkUnused() { return false; }
  // The name errors show, for an open that takes a parked table back.
  virtual void SetErrorTableName(const AnsiString& /*errorTableName*/) {}

  // The shared table object cursors work with; nullptr for an object that
  // is not a real table.
  virtual TDataTable* SharedTable() noexcept { return nullptr; }
};

// How a new table object is made.
struct TDirectoryTableSpec {
  AnsiString TableName;
  AnsiString ErrorTableName;  // the name errors show
  bool Exclusive = false;
  bool Temporary = false;
  bool ReadOnly = false;  // the database's
};

using TDirectoryTableFactory = std::function<std::unique_ptr<TDirectoryTable>(
    TDataDirectory& dataDirectory, const TDirectoryTableSpec& spec)>;

// A cursor or statement registered in a database: the database resets it
// and passes its callback changes on, and frees those still registered when
// it is freed itself.
class TDirectoryMember {
public:
  virtual ~TDirectoryMember() = default;
  virtual void Reset() = 0;
  // The client object of stepped-progress callbacks changed.
  virtual void CheckCallbacks(void* newClientData) = 0;
};

class TRegisteredCursor : public TDirectoryMember {
public:
  // The cursor's identifier on a database server; 0 for a local cursor.
  virtual int32_t RemoteID() const noexcept = 0;
};

// A query statement of the SQL layer.
class TRegisteredStatement : public TDirectoryMember {};

}  // namespace korval
