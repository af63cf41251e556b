#pragma once
// TDataDirectory: one database, a folder of tables or the in-memory database
// "Memory", opened by a session. It keeps the one shared table object per
// open table (sorted by name, trimmed and without regard to case), owns the
// folder's lock file, registers the cursors and statements working in it,
// and runs transactions over its tables.
//
// Transactions. At most one runs; starting one while one runs, or on a
// read-only database, does nothing.
// - Unrestricted (no table list): every table takes part, also tables
//   opened later. The database transaction lock holds every table's
//   transaction byte; a commit takes the commit lock (every table's area)
//   while it writes.
// - Restricted (a table list): only the listed tables take part, each with
//   its own transaction byte, taken in lock-file ID order (tables without a
//   lock entry first) so that two databases never wait on each other.
// Changes stay in the tables' caches until the commit. Tables are committed
// and rolled back last first. A commit that fails part-way leaves the
// database in its transaction with every table still in the rollback set;
// WrittenTables() names the tables that were written before the failure;
// the folder's rollback journal has put them back already (WrittenTables-
// Restored()), so every table's files are as before the commit.
//
// Whole commits: a commit begins the folder's rollback journal
// (cache/rollback_journal.h), writes every table keeping its locks, ends the
// journal (synced first when the commit is forced or the session forces
// writes), and only then releases the tables' locks. A journal that a crash
// left is rolled back when the folder is next opened as a database.
// A rollback rolls back every table even when one of them fails, gives back
// the transaction lock, leaves the transaction and then raises the first
// error.
//
// Remote sessions: the database mirrors one on the server (RemoteID). It
// has no lock file; listing tables, asking for a table that is not open here
// and the three transaction steps go to the server first (the last three
// unless noRemoteCall), then the same bookkeeping of table objects, flags and
// triggers runs without lock-file locks. The database chooses where its
// tables live once, when it is made (directory_host.h): the server's side is
// TRemoteDirectoryHost (data_directory_remote.cpp). A server
// that refuses a start or a commit leaves the transaction as it was; one
// that refuses a rollback still has the local side rolled back, then its
// error is raised.
//
// Transaction triggers: kind 0 at the start (with the table list of a
// restricted transaction), 1 after a commit that releases the locks, 2
// after a rollback.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/database/data_directory_locks.h"
#include "engine/storage/database/directory_host.h"
#include "engine/storage/database/directory_table.h"
#include "engine/storage/database/table_modes.h"
#include "engine/storage/session/data_session.h"

namespace korval {

// Trigger kinds of the transaction trigger.
enum TTransactionTriggerKind : uint8_t {
  ttStartTransaction = 0,
  ttCommitTransaction = 1,
  ttRollbackTransaction = 2,
};

// Table names are cut to this many bytes (never inside a character).
inline constexpr size_t MaxTableNameLength = 60;

class TDataDirectory;

// What the shared table objects of a database see of it.
class TDirectoryTableDatabase final : public TTableDatabase {
public:
  explicit TDirectoryTableDatabase(TDataDirectory& directory) : FDirectory(directory) {}
  TDataSession& Session() const override;
  AnsiString DirectoryPath() const override;
  AnsiString ProperName() const override;
  bool InMemory() const override;
  bool ReadOnly() const override;
  bool KeepTablesOpen() const override;
  bool ParksClosedTables() const override;
  bool KeepOpenReadLocks() const override;
  bool RestrictedTransaction() const override;
  TTableLockFileLocks* AddDataTable(std::string_view tableName) override;
  TRollbackJournal* RollbackJournal() const override;

private:
  TDataDirectory& FDirectory;
};

class TDataDirectory : public TDataDirectoryBase, private TDirectoryHost {
public:
  // Stores the first 60 bytes of the name and the folder (an engine path
  // ending in "\", or empty for "Memory" without one); on a local session
  // opens or creates the folder's lock file and takes its read-only state.
  TDataDirectory(TDataSession& session, const AnsiString& name, const AnsiString& directory,
                 TDirectoryTableFactory tables, TLockFileTimings timings = {});
  // Resets without cursors, then frees the registered statements and
  // cursors, the table objects (each closes itself) and the lock file.
  ~TDataDirectory() override;

  // TDataDirectoryBase
  const AnsiString& DirectoryPath() const noexcept override { return FDirectory; }
  const AnsiString& DirectoryName() const noexcept override { return FName; }
  void SetKeepTablesOpen(bool value) override { FKeepTablesOpen = value; }
  bool InReset() const noexcept override { return FResetting; }
  // Rolls back a running transaction, resets every statement and with
  // resetCursors every cursor. They stay registered.
  void Reset(bool resetCursors) override;

  TDataSession& DataSession() const noexcept { return FDataSession; }
  TDataEngine& DataEngine() const noexcept { return *FDataSession.DataEngine(); }
  // The lock file; only on a local session.
  TDataDirectoryLocks& Locks() noexcept { return *FLocks; }
  bool HasLockFile() const noexcept { return FLocks != nullptr; }
  bool GetIsRemote() const noexcept { return FDataSession.IsRemote(); }
  // The server's engine version (44200 is 4.42); 0 on a local session.
  int64_t GetRemoteEngineVersion() const { return FHost->EngineVersion(); }
  // The connection to the server is encrypted.
  bool GetIsEncrypted() const noexcept { return FDataSession.RemoteSettings().IsEncrypted; }
  // The database's identifier on the server.
  void SetRemoteReadOnly(bool value) noexcept override { FReadOnly = value; }
  // The database as its shared table objects see it.
  TTableDatabase& TableDatabase() noexcept { return FTableDatabase; }
  bool KeepTablesOpen() const noexcept { return FKeepTablesOpen; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  bool InTransaction() const noexcept { return FInTransaction; }
  bool RestrictedTransaction() const noexcept { return FRestrictedTransaction; }
  bool SuppressTriggers() const noexcept { return FSuppressTriggers; }
  void SetSuppressTriggers(bool value) noexcept { FSuppressTriggers = value; }
  // The name error texts use: on a remote session the database name, else
  // the folder without its trailing "\" (the name when there is none).
  const AnsiString& GetProperDataDirectoryName() const noexcept { return FProperName; }
  bool GetInMemory() const noexcept { return FInMemory; }
  bool GetHasOpenTables() const noexcept { return DataTableCount() > 0; }
  int32_t GetProgressPercent() const noexcept { return FDataSession.GetProgressPercent(); }

  // -------------------------------------------------------------------------
  // Registered cursors and statements (owned while registered)

  TRegisteredCursor* AddDataCursor(std::unique_ptr<TRegisteredCursor> cursor);
  // Gives the cursor back to the caller; nullptr when it is not registered
  // or the database is freeing its members.
  std::unique_ptr<TRegisteredCursor> RemoveDataCursor(TRegisteredCursor* cursor);
  TRegisteredStatement* AddQueryStatement(std::unique_ptr<TRegisteredStatement> statement);
  std::unique_ptr<TRegisteredStatement> RemoveQueryStatement(TRegisteredStatement* statement);
  TRegisteredCursor* FindCursorByRemoteID(int32_t id) const noexcept;
  void CheckCallbacks(void* newClientData);

  // -------------------------------------------------------------------------
  // Tables

  // The names (without folder and extension) of the data files of the
  // folder; with partialDirectory of every folder whose name starts with
  // this folder's name.
  void ListTableNames(std::vector<AnsiString>& tableNames, bool partialDirectory) const;
  // A new table's files, the object open with one use and exclusive. 11013
  // on a read-only database and for a listed table in use or in a
  // transaction.
  TDirectoryTable* CreateDataTable(const AnsiString& tableName, bool isTemporary,
                                   const TTableCreateParams& params);
  // The shared object of a table, opened once more. 11013 when an exclusive
  // open meets a table in use, or any open an exclusive one.
  TDirectoryTable* OpenDataTable(const AnsiString& existingTableName,
                                 const AnsiString& existingErrorTableName,
                                 const TTableOpenMode& mode);
  // One use less; a table without users that is not in a transaction and
  // not kept open is freed. 11010 for an object that is not listed.
  void CloseDataTable(TDirectoryTable* existingDataTable, const TTableCloseMode& mode);
  // The next exclusive open of `created` (just made by CreateDataTable, its
  // one use held) takes the object as it stands, files open and headers
  // in memory, with the creation's use instead of a use more: a temporary
  // table, whose files go with their last handle, is not closed between
  // its creation and its first open.
  void HandOverCreatedTable(TDirectoryTable* created) noexcept { FHandedOver = created; }
  // A hand-over no open took: the creation's use is given back (closing
  // the table when it was the last).
  void TakeBackCreatedTable(TDirectoryTable* created, const TTableCloseMode& mode);
  // 11013 on a read-only database and for a listed table in use or in a
  // transaction. A kept-open table is closed first. The files are renamed
  // and deleted by a table object made for the purpose.
  void RenameDataTable(const AnsiString& existingTableName, TDataDirectory* newDataDirectory,
                       const AnsiString& newTableName, bool backupExtensions);
  void DeleteDataTable(const AnsiString& existingTableName);
  // Listed here, or (unless openOnly) its data file exists.
  bool DataTableExists(const AnsiString& searchTableName, bool openOnly, bool isTemporary) const;
  // The first free name of the five leading digits of the thread's ID, a
  // counter (0 … 65535) and the temporary data extension; 11013 when all
  // are taken.
  AnsiString GetTempDataTableName() const;
  // The listed table object of that name, or nullptr (also for a parked
  // one: it counts as closed).
  TDirectoryTable* FindDataTable(std::string_view tableName) const;
  // The open tables (parked ones are closed).
  size_t DataTableCount() const noexcept { return FDataTableList.size() - FParkedTables.size(); }
  // Parked tables: a shared table of a local folder whose last use closes
  // stays listed, closed to everyone, with its files kept for the next open
  // here (TDataTable::Parked), up to MaxParkedTables of them, the least
  // recently parked closing first. Each is closed for real before anything
  // that needs its files closed (creating, renaming, deleting, an exclusive,
  // temporary or system open), when idle tables close, and with the
  // database.
  static constexpr size_t MaxParkedTables = 8;
  bool ParksClosedTables() const noexcept;
  size_t ParkedTableCount() const noexcept { return FParkedTables.size(); }
  // 11013 naming the table on a read-only database.
  void CheckNotReadOnly(const AnsiString& tableName) const;

  // -------------------------------------------------------------------------
  // Transactions

  // Commits a running transaction with forced flush, releasing its locks.
  void CheckTransaction();
  void StartTransaction(const std::vector<AnsiString>& tablesList = {}, bool noRemoteCall = false);
  void CommitTransaction(TCommitOptions options = {});
  void RollbackTransaction(bool noRemoteCall = false);
  // The tables the last commit wrote, in the order it wrote them.
  const std::vector<AnsiString>& WrittenTables() const noexcept { return FWrittenTables; }
  // The last commit failed and its journal put the written tables back.
  bool WrittenTablesRestored() const noexcept { return FWrittenTablesRestored; }
  // The folder's rollback journal, or nullptr (remote, in-memory, read-only).
  TRollbackJournal* RollbackJournal() const noexcept { return FJournal.get(); }
  // Closes every table object that has no users left.
  void CloseIdleDataTables();

  // -------------------------------------------------------------------------
  // Opens that read at once

  // While a hold runs, a table this database opens keeps the read lock it
  // read its headers under until its first read ends: a statement that
  // opens its tables and reads them straight away takes each read lock
  // once. The end of the outermost hold gives back what no read took, so
  // nothing is held past it.
  class TOpenReadHold {
  public:
    explicit TOpenReadHold(TDataDirectory& directory) noexcept : FDirectory(directory) {
      ++FDirectory.FOpenReadHolds;
    }
    ~TOpenReadHold() {
      if (--FDirectory.FOpenReadHolds == 0) FDirectory.EndOpenReadLocks();
    }
    TOpenReadHold(const TOpenReadHold&) = delete;
    TOpenReadHold& operator=(const TOpenReadHold&) = delete;

  private:
    TDataDirectory& FDirectory;
  };
  bool KeepOpenReadLocks() const noexcept { return FOpenReadHolds > 0; }

private:
  struct TFound {
    bool Found = false;
    size_t Position = 0;  // of the entry, or where the name belongs
  };
  TFound Locate(std::string_view tableName) const;
  void InsertDataTable(std::unique_ptr<TDirectoryTable> table);
  std::unique_ptr<TDirectoryTable> TakeDataTable(TDirectoryTable* table);
  std::unique_ptr<TDirectoryTable> MakeTable(const TDirectoryTableSpec& spec);
  // Closes (frees) the parked table of that name, if any.
  void CloseParkedTable(std::string_view tableName);
  // Lists a table that its close parked; the oldest beyond the bound goes.
  void KeepParked(TDirectoryTable* table);
  // 11013 for a listed table in use or in a transaction; frees a listed
  // table kept open for nobody, so its files can be renamed or deleted.
  void ReleaseForFileWork(const AnsiString& tableName);
  // The tables of the running transaction, in start order.
  std::vector<TDirectoryTable*> TransactionTables() const;
  void StartRestricted(const std::vector<AnsiString>& tablesList);
  void StartUnrestricted();
  void FireTransactionTrigger(TTransactionTriggerKind kind, const std::vector<AnsiString>* tables);
  [[noreturn]] void RaiseTableError(int32_t code, const AnsiString& tableName) const;
  // Gives back the open read locks no read took. Never throws.
  void EndOpenReadLocks() noexcept;

  // TDirectoryHost: a folder of this machine (or nothing to do); on a
  // remote session FRemoteHost serves instead.
  AnsiString ProperName() const override;
  void ListTableFiles(std::vector<AnsiString>& tableNames, bool partialDirectory) const override;
  bool TableFileExists(const AnsiString& searchTableName, const AnsiString& extension,
                       bool isTemporary) const override;
  void StartOnServer(const std::vector<AnsiString>&) override {}
  void CommitOnServer(bool, bool) override {}
  void RollbackOnServer() override {}
  bool RollsBackOnReset() const override { return true; }
  int64_t EngineVersion() const override { return 0; }

  TDataSession& FDataSession;
  AnsiString FName;
  // The name is that of the memory database: asked at every table's open
  // and close, so worked out once (the name never changes).
  const bool FInMemory;
  AnsiString FDirectory;
  TDirectoryTableFactory FTables;
  TDirectoryTableDatabase FTableDatabase{*this};
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  int32_t FOpenReadHolds = 0;  // TOpenReadHold objects running
  TDirectoryTable* FHandedOver = nullptr;       // see HandOverCreatedTable
  std::unique_ptr<TDataDirectoryLocks> FLocks;  // null on a remote session
  // Outlives the tables: closing one may still write through it.
  std::unique_ptr<TRollbackJournal> FJournal;
  bool FFreeing = false;
  std::vector<std::unique_ptr<TDirectoryTable>> FDataTableList;
  std::vector<TDirectoryTable*> FTransactionDataTableList;
  // The parked tables of FDataTableList, least recently parked first.
  std::vector<TDirectoryTable*> FParkedTables;
  std::vector<std::unique_ptr<TRegisteredCursor>> FDataCursorList;
  std::vector<std::unique_ptr<TRegisteredStatement>> FQueryStatementList;
  bool FResetting = false;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  bool FSuppressTriggers = false;
  std::vector<AnsiString> FWrittenTables;
  bool FWrittenTablesRestored = false;
  // Null on a local session.
  std::unique_ptr<TRemoteDirectoryHost> FRemoteHost;
  // This object, or FRemoteHost.
  TDirectoryHost* FHost = this;
  AnsiString FProperName;  // FHost->ProperName(), which never changes
};

// The shared table objects of real tables (table/data_table.h).
TDirectoryTableFactory SharedDirectoryTables();

// Makes TDataSession::OpenDataDirectory create TDataDirectory objects whose
// tables come from `tables`; an empty factory unregisters. Installed with
// the shared tables when the program starts.
void InstallDataDirectories(TDirectoryTableFactory tables = SharedDirectoryTables());

}  // namespace korval
