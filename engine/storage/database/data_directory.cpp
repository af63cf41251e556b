#include "engine/storage/database/data_directory.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/text_utils.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// A table name as the list keeps it: trimmed, at most 60 bytes.
AnsiString TableKey(std::string_view tableName) {
  return rtl::LeftStrMbcs(TrimAnsi(tableName), MaxTableNameLength);
}

int CompareTableNames(std::string_view a, std::string_view b) {
  return rtl::CompareTextMbcs(TrimAnsi(a), TrimAnsi(b));
}

// Sets a flag for the lifetime of the guard and restores its old value.
class TFlagGuard {
public:
  TFlagGuard(bool& flag, bool value) : FFlag(flag), FOld(flag) { FFlag = value; }
  ~TFlagGuard() { FFlag = FOld; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
  bool& FFlag;
  bool FOld;
};

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, const AnsiString& name,
                               const AnsiString& directory, TDirectoryTableFactory tables,
                               TLockFileTimings timings)
    : FDataSession(session),
      FName(rtl::LeftStrMbcs(name, MaxTableNameLength)),
      FInMemory(IsMemoryDatabaseName(FName)),
      FDirectory(directory),
      FTables(std::move(tables)) {
  if (session.IsRemote()) {
    FRemoteHost = std::make_unique<TRemoteDirectoryHost>(*this);
    FHost = FRemoteHost.get();
    FProperName = FHost->ProperName();
    return;
  }
  FProperName = FHost->ProperName();
  FLocks = std::make_unique<TDataDirectoryLocks>(
      DataEngine(), TDataDirectoryPlace{FDirectory, GetProperDataDirectoryName(), GetInMemory()},
      timings);
  FLocks->Open();
  FReadOnly = FLocks->ReadOnly();
  if (FReadOnly || GetInMemory() || FDirectory.empty()) return;
  // What a commit cut off by a crash left goes back before any table of the
  // folder is read.
  TRollbackJournal::RecoverFolder(FDirectory);
  FJournal = std::make_unique<TRollbackJournal>(FDirectory);
  // Another process's crashed commit rolled back by this object (at a table
  // lock, or when it took its slot) may have put back blocks that tables of
  // this database cached from the cut-off state.
  FJournal->SetRecoveredHandler([this](const std::vector<AnsiString>& files) {
    for (const auto& table : FDataTableList) {
      TDataTable* shared = table->SharedTable();
      if (shared != nullptr && std::any_of(files.begin(), files.end(), [&](const AnsiString& file) {
            return shared->UsesFile(file);
          }))
        shared->Locks().MarkRolledBackUnderneath();
    }
  });
  // The lock file's update count tells the looks for crashed commits
  // whether any process took a journal slot since their last look.
  FJournal->SetSlotMark([this](int32_t& mark) { return FLocks->ReadUpdateCountOnDisk(mark); },
                        [this] { FLocks->MarkJournalSlotTaken(); });
}

TDataDirectory::~TDataDirectory() {
  try {
    Reset(false);
  } catch (...) {
    // A database that is freed cannot report; its tables drop what they
    // hold when they are freed below.
  }
  FFreeing = true;
  FQueryStatementList.clear();
  FDataCursorList.clear();
  FTransactionDataTableList.clear();
  FParkedTables.clear();
  // Tables before the lock file: a table gives its locks back through it.
  while (!FDataTableList.empty()) FDataTableList.pop_back();
  FJournal.reset();
  FLocks.reset();
}

AnsiString TDataDirectory::ProperName() const {
  AnsiString name = StripTrailingBackslash(FDirectory);
  return name.empty() ? FName : name;
}

void TDataDirectory::RaiseTableError(int32_t code, const AnsiString& tableName) const {
  RaiseError(static_cast<uint16_t>(code),
             TErrorNames().Database(GetProperDataDirectoryName()).Table(tableName));
}

void TDataDirectory::CheckNotReadOnly(const AnsiString& tableName) const {
  if (FReadOnly) RaiseTableError(KORVAL_OSEACCES, tableName);
}

// ---------------------------------------------------------------------------
// Reset and registered members

void TDataDirectory::Reset(bool resetCursors) {
  TFlagGuard resetting(FResetting, true);
  if (FInTransaction && FHost->RollsBackOnReset()) RollbackTransaction();
  for (auto& statement : FQueryStatementList) statement->Reset();
  if (resetCursors) {
    for (auto& cursor : FDataCursorList) cursor->Reset();
  }
}

namespace {

template <class T>
T* AddMember(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> member) {
  list.push_back(std::move(member));
  return list.back().get();
}

template <class T>
std::unique_ptr<T> RemoveMember(std::vector<std::unique_ptr<T>>& list, T* member, bool freeing) {
  if (freeing) return nullptr;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.get() == member; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<T> result = std::move(*it);
  list.erase(it);
  return result;
}

}  // namespace

TRegisteredCursor* TDataDirectory::AddDataCursor(std::unique_ptr<TRegisteredCursor> cursor) {
  return AddMember(FDataCursorList, std::move(cursor));
}

std::unique_ptr<TRegisteredCursor> TDataDirectory::RemoveDataCursor(TRegisteredCursor* cursor) {
  return RemoveMember(FDataCursorList, cursor, FFreeing);
}

TRegisteredStatement* TDataDirectory::AddQueryStatement(
    std::unique_ptr<TRegisteredStatement> statement) {
  return AddMember(FQueryStatementList, std::move(statement));
}

std::unique_ptr<TRegisteredStatement> TDataDirectory::RemoveQueryStatement(
    TRegisteredStatement* statement) {
  return RemoveMember(FQueryStatementList, statement, FFreeing);
}

TRegisteredCursor* TDataDirectory::FindCursorByRemoteID(int32_t id) const noexcept {
  for (const auto& cursor : FDataCursorList) {
    if (cursor->RemoteID() == id) return cursor.get();
  }
  return nullptr;
}

void TDataDirectory::CheckCallbacks(void* newClientData) {
  for (auto& cursor : FDataCursorList) cursor->CheckCallbacks(newClientData);
  for (auto& statement : FQueryStatementList) statement->CheckCallbacks(newClientData);
}

// ---------------------------------------------------------------------------
// The table list

TDataDirectory::TFound TDataDirectory::Locate(std::string_view tableName) const {
  const AnsiString key = TableKey(tableName);
  size_t low = 0;
  size_t high = FDataTableList.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = CompareTableNames(FDataTableList[middle]->TableName(), key);
    if (order == 0) return {true, middle};
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return {false, low};
}

TDirectoryTable* TDataDirectory::FindDataTable(std::string_view tableName) const {
  const TFound found = Locate(tableName);
  if (!found.Found || FDataTableList[found.Position]->Parked()) return nullptr;
  return FDataTableList[found.Position].get();
}

bool TDataDirectory::ParksClosedTables() const noexcept {
  return FLocks != nullptr && !FReadOnly && !FDirectory.empty() && !GetInMemory();
}

void TDataDirectory::CloseParkedTable(std::string_view tableName) {
  const TFound found = Locate(tableName);
  if (found.Found && FDataTableList[found.Position]->Parked())
    TakeDataTable(FDataTableList[found.Position].get());
}

void TDataDirectory::KeepParked(TDirectoryTable* table) {
  FParkedTables.push_back(table);
  if (FParkedTables.size() > MaxParkedTables) TakeDataTable(FParkedTables.front());
}

void TDataDirectory::InsertDataTable(std::unique_ptr<TDirectoryTable> table) {
  const TFound found = Locate(table->TableName());
  FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(found.Position),
                        std::move(table));
}

std::unique_ptr<TDirectoryTable> TDataDirectory::TakeDataTable(TDirectoryTable* table) {
  auto it = std::find_if(FDataTableList.begin(), FDataTableList.end(),
                         [&](const auto& t) { return t.get() == table; });
  if (it == FDataTableList.end()) return nullptr;
  std::unique_ptr<TDirectoryTable> result = std::move(*it);
  FDataTableList.erase(it);
  std::erase(FTransactionDataTableList, table);
  std::erase(FParkedTables, table);
  if (FHandedOver == table) FHandedOver = nullptr;
  return result;
}

std::unique_ptr<TDirectoryTable> TDataDirectory::MakeTable(const TDirectoryTableSpec& spec) {
  if (!FTables) throw rtl::Exception("No table support is registered with the database");
  return FTables(*this, spec);
}

void TDataDirectory::ListTableNames(std::vector<AnsiString>& tableNames,
                                    bool partialDirectory) const {
  FHost->ListTableFiles(tableNames, partialDirectory);
}

void TDataDirectory::ListTableFiles(std::vector<AnsiString>& tableNames,
                                    bool partialDirectory) const {
  const AnsiString& extension = DataEngine().Settings().DataExtension;
  const AnsiString mask = partialDirectory ? StripTrailingBackslash(FDirectory) + "*\\*" + extension
                                           : FDirectory + "*" + extension;
  DataEngine().FileRegistry().GetFileNames(GetInMemory(), mask, false, true, tableNames);
  for (AnsiString& name : tableNames) name = TableNameFromFileName(name, extension);
}

TDirectoryTable* TDataDirectory::CreateDataTable(const AnsiString& tableName, bool isTemporary,
                                                 const TTableCreateParams& params) {
  CheckNotReadOnly(tableName);
  CloseParkedTable(tableName);
  if (TDirectoryTable* listed = FindDataTable(tableName)) {
    if (listed->UseCount() > 0 || listed->InTransaction())
      RaiseTableError(KORVAL_OSEACCES, listed->TableName());
    listed->SetExclusive(true);
    listed->SetTemporary(isTemporary);
    listed->CreateTable(params);
    return listed;
  }
  const AnsiString key = TableKey(tableName);
  std::unique_ptr<TDirectoryTable> table = MakeTable({key, key, true, isTemporary, FReadOnly});
  table->CreateTable(params);
  TDirectoryTable* result = table.get();
  InsertDataTable(std::move(table));
  return result;
}

TDirectoryTable* TDataDirectory::OpenDataTable(const AnsiString& existingTableName,
                                               const AnsiString& existingErrorTableName,
                                               const TTableOpenMode& mode) {
  // Cursors that are pure result sets or pure source tables are no clients.
  const bool clientUse = mode.IsResultSet == mode.IsSourceTable;
  const bool joinsTransaction = FInTransaction && !FRestrictedTransaction && !mode.IsResultSet;
  // A parked table is taken back by a plain shared open; any other open
  // needs its files closed first.
  if (mode.IsSystemOpen || mode.IsExclusive || mode.IsTemporary)
    CloseParkedTable(existingTableName);
  const TFound found = Locate(existingTableName);
  const bool parked = found.Found && FDataTableList[found.Position]->Parked();
  if (found.Found) {
    TDirectoryTable* table = FDataTableList[found.Position].get();
    if (mode.IsSystemOpen) return table;
    if (parked) {
      std::erase(FParkedTables, table);
      table->SetErrorTableName(existingErrorTableName.empty() ? table->TableName()
                                                              : existingErrorTableName);
    }
    // A parked table whose open fails is closed, as a new one would be.
    const auto openFound = [&] {
      try {
        table->OpenTable(false, mode.DoHeaderChecks);
      } catch (...) {
        if (parked && table->UseCount() == 0 && !table->InTransaction()) TakeDataTable(table);
        throw;
      }
    };
    // A table handed over by its creation is open already, with the
    // creation's use for this open.
    const bool handedOver = table == FHandedOver && mode.IsExclusive;
    if (handedOver) FHandedOver = nullptr;
    if (!handedOver && (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen)) {
      if ((table->Exclusive() || mode.IsExclusive) &&
          (table->UseCount() > 0 || !table->InTransaction()))
        RaiseTableError(KORVAL_OSEACCES, existingErrorTableName);
      openFound();
      if (clientUse) table->IncClientUseCount();
      return table;
    }
    if (!handedOver) {
      table->SetExclusive(mode.IsExclusive);
      table->SetTemporary(mode.IsTemporary);
      openFound();
    }
    if (clientUse) table->IncClientUseCount();
    if (joinsTransaction) {
      try {
        table->StartTransaction();
      } catch (...) {
        try {
          CloseDataTable(table,
                         {.IsResultSet = mode.IsResultSet, .IsSourceTable = mode.IsSourceTable});
        } catch (...) {
          // The start's error is the one to report.
        }
        throw;
      }
    }
    return table;
  }

  const AnsiString key = TableKey(existingTableName);
  const AnsiString errorName = existingErrorTableName.empty() ? key : existingErrorTableName;
  const auto openNew = [&] {
    std::unique_ptr<TDirectoryTable> table =
        MakeTable({key, errorName, mode.IsExclusive, mode.IsTemporary, FReadOnly});
    table->OpenTable(mode.IsSystemOpen, mode.DoHeaderChecks);
    return table;
  };
  std::unique_ptr<TDirectoryTable> table;
  try {
    table = openNew();
  } catch (const EKORVALEngineError& error) {
    // Parked tables hold descriptors that no one uses: when the system has
    // none left, they are given back and the open is tried once more.
    if ((error.ErrorCode() != KORVAL_OSEMFILE && error.OSErrorCode() != KORVAL_OSEMFILE) ||
        FParkedTables.empty())
      throw;
    while (!FParkedTables.empty()) TakeDataTable(FParkedTables.front());
    table = openNew();
  }
  if (!mode.IsSystemOpen && clientUse) table->IncClientUseCount();
  if (joinsTransaction) table->StartTransaction();
  TDirectoryTable* result = table.get();
  InsertDataTable(std::move(table));
  return result;
}

void TDataDirectory::CloseDataTable(TDirectoryTable* existingDataTable,
                                    const TTableCloseMode& mode) {
  const bool listed = std::any_of(FDataTableList.begin(), FDataTableList.end(),
                                  [&](const auto& t) { return t.get() == existingDataTable; });
  // An object that is not listed may be gone already: its name is not read.
  if (!listed) RaiseTableError(KORVAL_OSENOENT, {});
  TDirectoryTable* table = existingDataTable;
  const bool wasParked = table->Parked();
  if (mode.IsSystemOpen) {
    table->CloseTable(mode.FreeIfTemporary, true);
    if (table->UseCount() == 0 && !table->InTransaction()) TakeDataTable(table);
    return;
  }
  if (table->UseCount() > 0) table->CloseTable(mode.FreeIfTemporary, false);
  const bool clientUse = mode.IsResultSet == mode.IsSourceTable;
  if (table->UseCount() == 0 && !table->InTransaction() &&
      (!FKeepTablesOpen || table->Exclusive())) {
    // Parked by this close: listed for the next open. Closing a table
    // parked already closes it for real.
    if (!wasParked && table->Parked()) {
      if (clientUse) table->DecClientUseCount();
      KeepParked(table);
    } else {
      TakeDataTable(table);
    }
  } else if (clientUse) {
    table->DecClientUseCount();
  }
}

void TDataDirectory::TakeBackCreatedTable(TDirectoryTable* created, const TTableCloseMode& mode) {
  if (created == nullptr || FHandedOver != created) return;
  FHandedOver = nullptr;
  CloseDataTable(created, mode);
}

// A listed table must be free: not in use and, so that no uncommitted
// change is written under another name, not in a transaction. A kept-open
// one is closed (freed) first, then a table object made for the purpose does
// the file work.
void TDataDirectory::ReleaseForFileWork(const AnsiString& tableName) {
  CheckNotReadOnly(tableName);
  CloseParkedTable(tableName);
  TDirectoryTable* listed = FindDataTable(tableName);
  if (listed == nullptr) return;
  if (listed->UseCount() > 0 || listed->InTransaction())
    RaiseTableError(KORVAL_OSEACCES, listed->TableName());
  TFlagGuard keepOpen(FKeepTablesOpen, false);
  CloseDataTable(listed, {});
}

void TDataDirectory::RenameDataTable(const AnsiString& existingTableName,
                                     TDataDirectory* newDataDirectory,
                                     const AnsiString& newTableName, bool backupExtensions) {
  ReleaseForFileWork(existingTableName);
  const AnsiString key = TableKey(existingTableName);
  MakeTable({key, key, true, false, FReadOnly})
      ->RenameTable(newDataDirectory, newTableName, backupExtensions);
}

void TDataDirectory::DeleteDataTable(const AnsiString& existingTableName) {
  ReleaseForFileWork(existingTableName);
  const AnsiString key = TableKey(existingTableName);
  MakeTable({key, key, true, false, FReadOnly})->DeleteTable();
}

bool TDataDirectory::DataTableExists(const AnsiString& searchTableName, bool openOnly,
                                     bool isTemporary) const {
  const TEngineSettings& settings = DataEngine().Settings();
  const AnsiString& extension = isTemporary ? settings.DataTempExtension : settings.DataExtension;
  const AnsiString name =
      rtl::LeftStrMbcs(TableNameFromFileName(searchTableName, extension), MaxTableNameLength);
  if (FindDataTable(name) != nullptr) return true;
  if (openOnly) return false;
  return FHost->TableFileExists(searchTableName, extension, isTemporary);
}

bool TDataDirectory::TableFileExists(const AnsiString& searchTableName, const AnsiString& extension,
                                     bool isTemporary) const {
  const AnsiString fileName =
      FDirectory + ReplaceFileExtension(searchTableName, extension, extension);
  // Temporary tables have the engine's own names (GetTempDataTableName).
  if (isTemporary && !GetInMemory())
    return DataEngine().FileRegistry().TemporaryFileExists(fileName);
  return DataEngine().FileRegistry().FileExists(fileName, GetInMemory());
}

AnsiString TDataDirectory::GetTempDataTableName() const {
  const int64_t threadID = static_cast<int32_t>(CurrentThreadID());
  const std::string prefix = std::to_string(std::llabs(threadID)).substr(0, 5);
  const AnsiString& extension = DataEngine().Settings().DataTempExtension;
  for (uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
    AnsiString name = prefix + std::to_string(counter) + extension;
    if (!DataTableExists(name, false, true)) return name;
  }
  // Every name of this thread's prefix is taken: none is handed out twice.
  RaiseTableError(KORVAL_OSEACCES, prefix + "65535" + extension);
}

// ---------------------------------------------------------------------------
// Transactions

void TDataDirectory::FireTransactionTrigger(TTransactionTriggerKind kind,
                                            const std::vector<AnsiString>* tables) {
  if (FSuppressTriggers) return;
  FDataSession.Hooks().TransactionTrigger(kind, &FDataSession, this, tables);
}

std::vector<TDirectoryTable*> TDataDirectory::TransactionTables() const {
  std::vector<TDirectoryTable*> tables;
  if (FRestrictedTransaction) {
    for (TDirectoryTable* table : FTransactionDataTableList) {
      if (table->InTransaction()) tables.push_back(table);
    }
  } else {
    for (const auto& table : FDataTableList) {
      if (table->InTransaction()) tables.push_back(table.get());
    }
  }
  return tables;
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction({.ForceFlush = true});
}

void TDataDirectory::StartTransaction(const std::vector<AnsiString>& tablesList,
                                      bool noRemoteCall) {
  if (FReadOnly || FInTransaction) return;
  if (!noRemoteCall) FHost->StartOnServer(tablesList);
  FWrittenTables.clear();
  if (tablesList.empty()) {
    StartUnrestricted();
  } else {
    StartRestricted(tablesList);
  }
}

namespace {

// Rolls back the first `count` tables, last first; a table that fails
// does not stop the others, and the error that ended the start is the one
// reported.
void RollBackStarted(const std::vector<TDirectoryTable*>& tables, size_t count) noexcept {
  while (count > 0) {
    try {
      tables[--count]->RollbackTransaction();
    } catch (...) {}
  }
}

}  // namespace

void TDataDirectory::StartRestricted(const std::vector<AnsiString>& tablesList) {
  const AnsiString& extension = DataEngine().Settings().DataExtension;
  std::vector<AnsiString> names;
  for (const AnsiString& listed : tablesList)
    names.push_back(TableKey(TableNameFromFileName(listed, extension)));

  FRestrictedTransaction = true;
  size_t started = 0;
  try {
    // Tables not open yet are held by the transaction without a client use.
    for (const AnsiString& name : names) {
      if (!DataTableExists(name, true, false)) OpenDataTable(name, name, {.IsSystemOpen = true});
    }
    FTransactionDataTableList.clear();
    for (const auto& table : FDataTableList) {
      const bool listed = std::any_of(names.begin(), names.end(), [&](const AnsiString& name) {
        return CompareTableNames(table->TableName(), name) == 0;
      });
      if (listed) FTransactionDataTableList.push_back(table.get());
    }
    // Lock order between databases: tables without a lock entry first, then
    // by lock-file ID.
    std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                     [](const TDirectoryTable* a, const TDirectoryTable* b) {
                       return a->LockTableID() < b->LockTableID();
                     });
    for (TDirectoryTable* table : FTransactionDataTableList) {
      table->StartTransaction();
      ++started;
    }
    FInTransaction = true;
    FireTransactionTrigger(ttStartTransaction, &tablesList);
  } catch (...) {
    RollBackStarted(FTransactionDataTableList, started);
    FTransactionDataTableList.clear();
    FInTransaction = false;
    FRestrictedTransaction = false;
    try {
      CloseIdleDataTables();
    } catch (...) {}
    throw;
  }
}

void TDataDirectory::StartUnrestricted() {
  FRestrictedTransaction = false;
  if (FLocks) FLocks->TransLockDataDirectory();
  // Parked tables are closed: they join when they are opened again.
  std::vector<TDirectoryTable*> tables;
  for (const auto& table : FDataTableList)
    if (!table->Parked()) tables.push_back(table.get());
  size_t started = 0;
  try {
    for (TDirectoryTable* table : tables) {
      table->StartTransaction();
      ++started;
    }
    FInTransaction = true;
    FireTransactionTrigger(ttStartTransaction, nullptr);
  } catch (...) {
    RollBackStarted(tables, started);
    FInTransaction = false;
    try {
      if (FLocks) FLocks->TransUnlockDataDirectory();
    } catch (...) {}
    throw;
  }
}

void TDataDirectory::CommitTransaction(TCommitOptions options) {
  const bool forceFlush = options.ForceFlush;
  const bool releaseLocks = options.ReleaseLocks;
  if (FReadOnly || !FInTransaction) return;
  if (!options.NoRemoteCall) FHost->CommitOnServer(forceFlush, releaseLocks);
  FWrittenTables.clear();
  FWrittenTablesRestored = false;
  const std::vector<TDirectoryTable*> tables = TransactionTables();
  // With a journal every table is written first, its locks kept, and the
  // locks go only once the journal has ended: a table is never seen or
  // changed by another writer while a rollback of this commit could still
  // put it back.
  const bool journaled = FJournal != nullptr;
  auto writeAll = [&] {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
      (*it)->CommitTransaction(
          {.ForceFlush = forceFlush, .ReleaseLocks = releaseLocks && !journaled});
      FWrittenTables.push_back((*it)->TableName());
    }
  };
  // A restricted commit takes the write locks of all its tables at once,
  // before its journal holds anything, and keeps them until the journal has
  // ended (or rolled back): while a journal of ours is whole its tables are
  // write-locked, and the committer then waits for nobody. A write lock a
  // table holds already (its user's) is not the commit's to give back.
  std::vector<TDataTableLocks*> writeLocked;
  if (journaled && FRestrictedTransaction && FLocks) {
    for (TDirectoryTable* table : tables) {
      const int32_t id = table->LockTableID();
      if (id <= 0) continue;
      TDataTableLocks& entry = FLocks->Entry(static_cast<size_t>(id - 1));
      if (!entry.WriteLocked()) writeLocked.push_back(&entry);
    }
  }
  const auto releaseWriteLocks = [&]() noexcept {
    for (TDataTableLocks* entry : writeLocked) {
      try {
        entry->WriteUnlock(false);
      } catch (...) {
        // The table's own unlock at the end of its transaction tries again.
      }
    }
  };
  auto commitAll = [&] {
    if (!journaled) {
      writeAll();
      return;
    }
    if (!writeLocked.empty()) FLocks->WriteLockTables(writeLocked);
    FJournal->Begin(forceFlush || FDataSession.ForceBufferFlush());
    try {
      // One journal write (and one sync) ahead of every table's writes.
      for (TDirectoryTable* table : tables) table->JournalCommitWrites(*FJournal);
      FJournal->Write();
      writeAll();
      // The moment the commit happens; a failure here still rolls back.
      FJournal->End();
    } catch (...) {
      try {
        FJournal->Rollback();
        FWrittenTablesRestored = true;
      } catch (...) {
        // Left for the next open to roll back; the write error passes on.
      }
      // Tables a rollback could not put back stay write-locked until the
      // transaction's rollback puts them back.
      if (!FJournal->Unfinished()) releaseWriteLocks();
      throw;
    }
    // Each table gives back its write lock with its other locks; a commit
    // that keeps its transaction gives back only the write locks.
    if (!releaseLocks) return releaseWriteLocks();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) (*it)->FinishCommit(forceFlush);
  };
  if (FRestrictedTransaction || !FLocks) {
    commitAll();
  } else {
    FLocks->TransWriteLockDataDirectory();
    try {
      commitAll();
    } catch (...) {
      try {
        FLocks->TransWriteUnlockDataDirectory();
      } catch (...) {}
      throw;
    }
    FLocks->TransWriteUnlockDataDirectory();
    if (releaseLocks) FLocks->TransUnlockDataDirectory();
  }
  if (!releaseLocks) return;
  FInTransaction = false;
  FRestrictedTransaction = false;
  FTransactionDataTableList.clear();
  FireTransactionTrigger(ttCommitTransaction, nullptr);
  CloseIdleDataTables();
}

void TDataDirectory::RollbackTransaction(bool noRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  // The local side is rolled back also when the server refuses, so the
  // database never stays in a transaction that nobody can end.
  std::exception_ptr firstError;
  if (!noRemoteCall) {
    try {
      FHost->RollbackOnServer();
    } catch (...) {
      firstError = std::current_exception();
    }
  }
  // A failed commit whose journal could not put every table back tries
  // again first, so that the tables re-read the headers as they were.
  if (FJournal != nullptr && FJournal->Unfinished()) {
    try {
      FJournal->Rollback();
      FWrittenTablesRestored = true;
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  const std::vector<TDirectoryTable*> tables = TransactionTables();
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    try {
      (*it)->RollbackTransaction();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (!FRestrictedTransaction && FLocks) {
    try {
      FLocks->TransUnlockDataDirectory();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  FInTransaction = false;
  FRestrictedTransaction = false;
  FTransactionDataTableList.clear();
  if (firstError) {
    try {
      CloseIdleDataTables();
    } catch (...) {}
    std::rethrow_exception(firstError);
  }
  FireTransactionTrigger(ttRollbackTransaction, nullptr);
  CloseIdleDataTables();
}

// A table whose last use closed inside the transaction closes now as it
// would have outside it: parked where it can be, so that its caches serve
// the next statement. A parked table is closed already and stays parked.
void TDataDirectory::CloseIdleDataTables() {
  std::vector<TDirectoryTable*> idle;
  for (const auto& table : FDataTableList) {
    if (table->UseCount() == 0 && !table->InTransaction() && !table->Parked())
      idle.push_back(table.get());
  }
  for (TDirectoryTable* table : idle) {
    if (table->ParkUnused())
      KeepParked(table);
    else
      CloseDataTable(table, {.FreeIfTemporary = true});
  }
}

// ---------------------------------------------------------------------------
// Opens that read at once

void TDataDirectory::EndOpenReadLocks() noexcept {
  for (const auto& table : FDataTableList) {
    TDataTable* shared = table->SharedTable();
    if (shared == nullptr || !shared->Locks().HoldsOpenReadLock()) continue;
    try {
      shared->Locks().EndOpenReadLock();
    } catch (...) {
      // Releasing a lock-file byte fails only with the lock file gone; the
      // lock goes with it.
    }
  }
}

// ---------------------------------------------------------------------------
// The database as its tables see it

TDataSession& TDirectoryTableDatabase::Session() const { return FDirectory.DataSession(); }
AnsiString TDirectoryTableDatabase::DirectoryPath() const { return FDirectory.DirectoryPath(); }
AnsiString TDirectoryTableDatabase::ProperName() const {
  return FDirectory.GetProperDataDirectoryName();
}
bool TDirectoryTableDatabase::InMemory() const { return FDirectory.GetInMemory(); }
bool TDirectoryTableDatabase::ReadOnly() const { return FDirectory.ReadOnly(); }
bool TDirectoryTableDatabase::KeepTablesOpen() const { return FDirectory.KeepTablesOpen(); }
bool TDirectoryTableDatabase::ParksClosedTables() const { return FDirectory.ParksClosedTables(); }
bool TDirectoryTableDatabase::KeepOpenReadLocks() const { return FDirectory.KeepOpenReadLocks(); }
bool TDirectoryTableDatabase::RestrictedTransaction() const {
  return FDirectory.RestrictedTransaction();
}
TRollbackJournal* TDirectoryTableDatabase::RollbackJournal() const {
  return FDirectory.RollbackJournal();
}
TTableLockFileLocks* TDirectoryTableDatabase::AddDataTable(std::string_view tableName) {
  return &FDirectory.Locks().AddDataTable(tableName);
}

// ---------------------------------------------------------------------------
// Sessions make their databases here

namespace {

TDirectoryTableFactory& InstalledTables() {
  static TDirectoryTableFactory tables;
  return tables;
}

std::unique_ptr<TDataDirectoryBase> MakeDataDirectory(TDataSession& session, const AnsiString& path,
                                                      const AnsiString& name) {
  return std::make_unique<TDataDirectory>(session, name, path, InstalledTables());
}

}  // namespace

void InstallDataDirectories(TDirectoryTableFactory tables) {
  InstalledTables() = std::move(tables);
  SetDataDirectoryFactory(InstalledTables() ? &MakeDataDirectory : nullptr);
}

namespace {

// Sessions open databases of real tables from the start.
const bool DataDirectoriesInstalled = (InstallDataDirectories(), true);

}  // namespace

}  // namespace korval
