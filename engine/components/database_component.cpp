/*
 * Connects a component to an engine database through a session and carries transactions, SQL
 * scripts and backups over to it. FHandle is the open state: DoConnect or AttachEngineDatabase
 * sets it, DoDisconnect clears it, and the property setters and operations test it first. The
 * session is looked up by FSessionName and may change at connect time, so BindSession must run
 * before the session's engine handle is used. Names and paths are converted to engine text on the
 * way in, which makes a bad character an exception before the engine is called.
 */
#include "engine/components/database_component.h"

#include <algorithm>
#include <memory>

#include "engine/components/component_text.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/query_params.h"
#include "engine/components/session_component.h"
#include "engine/cursor/transfer/database_backup.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_paths.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/names.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace korval {

namespace {

// Converts the whole list before the engine gets any of it, so one name that CP932 cannot hold
// stops the operation before it starts.
std::vector<AnsiString> EngineTableNames(const std::vector<std::string>& tables) {
  std::vector<AnsiString> names;
  names.reserve(tables.size());
  for (const std::string& table : tables) names.push_back(ToEngineText(table));
  return names;
}

[[noreturn]] void DatabaseError(const char* pattern, std::string_view name) {
  throw rtl::EDatabaseError(rtl::Format(pattern, {name}));
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Outer separators off (blanks first).
std::string StripOuterSlashes(std::string_view text) {
  // Only the ends are stripped: " /books/ " gives "books" and "a/b" stays whole. A text of nothing
  // but separators gives an empty string.
  std::string result = Trimmed(text);
  const size_t first = result.find_first_not_of("/\\");
  if (first == std::string::npos) return {};
  const size_t last = result.find_last_not_of("/\\");
  return result.substr(first, last - first + 1);
}

}  // namespace

TKORVALDatabase::TKORVALDatabase(fw::TComponent* owner) : fw::TCustomConnection(owner) {
  auto* session = dynamic_cast<TKORVALSession*>(owner);
  // The owner itself is tried first, then the session AutoNamedSessionOf finds for it, then the
  // global one. The name is kept as well, because BindSession looks the session up again by name.
  if (session == nullptr) session = AutoNamedSessionOf(owner);
  if (session == nullptr) session = &GetGlobalSession();
  FSessionName = session->SessionName();
  JoinSession(session);
}

TKORVALDatabase::~TKORVALDatabase() {
  // Set before closing so that a BindSession reached from here on only leaves the session. The
  // session is left last, since DoDisconnect still needs it to close the engine database, and no
  // exception may escape a destructor.
  SetDestroying();
  try {
    Close();
  } catch (...) {
    // The session's close frees what is left.
  }
  LeaveSession();
}

void TKORVALDatabase::JoinSession(TKORVALSession* session) {
  FSession = session;
  if (session != nullptr) session->AddDatabase(this);
}

void TKORVALDatabase::LeaveSession() noexcept {
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = nullptr;
}

// Moves the component to the session that FSessionName names now. Connecting asks the registry
// through GetSession, a mere property change through FindSession; if neither gives a session, the
// present one is kept.
void TKORVALDatabase::BindSession(bool connecting) {
  if (Destroying()) {
    LeaveSession();
    return;
  }
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  TKORVALSession* session =
      connecting ? registry.GetSession(FSessionName) : registry.FindSession(FSessionName);
  if (session != nullptr && session != FSession) {
    LeaveSession();
    JoinSession(session);
  }
  try {
    // The name may already be taken in the session just joined. It is then cleared before the
    // exception goes on, so two databases do not share a name there.
    ValidateName(FDatabaseName);
  } catch (...) {
    FDatabaseName.clear();
    throw;
  }
  // DoConnect uses the session's engine handle right after this call, so the session has to be
  // open by then.
  if (connecting && FSession != nullptr) FSession->Open();
}

void TKORVALDatabase::ValidateName(std::string_view name) {
  if (name.empty() || FSession == nullptr) return;
  TKORVALDatabase* other = FSession->FindDatabase(name);
  if (other == nullptr || other == this) return;
  // A temporary database that the session owns and nobody holds gives way: it is destroyed and its
  // name becomes free. Any other holder of the name makes the call fail.
  if (other->Temporary() && other->FRefCount == 0 && other->Owner() == FSession) {
    FSession->DestroyComponent(other);
    return;
  }
  DatabaseError("Database name '%s' already exists", name);
}

void TKORVALDatabase::CheckActive() const {
  if (FHandle == nullptr) DatabaseError("Cannot perform this operation on a closed database", "");
}

void TKORVALDatabase::CheckInactive() const {
  if (FHandle != nullptr) DatabaseError("Cannot perform this operation on an open database", "");
}

void TKORVALDatabase::CheckDatabaseName() const {
  // A temporary database may go without a name; any other must have one before it connects.
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name is missing", "");
}

void TKORVALDatabase::SetDatabaseName(std::string_view value) {
  std::string name(value);
  // Replaced before the comparison and the check, so "a/b" is treated as "a\b" and refused as a
  // path unless the database is temporary. Setting the present name again returns early and is
  // allowed even while open.
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name == FDatabaseName) return;
  CheckInactive();
  if (!name.empty() && !FTemporary && name.find_first_of(":\\") != std::string::npos) {
    DatabaseError("Database name '%s' is not valid", name);
  }
  ValidateName(name);
  FDatabaseName = std::move(name);
}

std::string TKORVALDatabase::Directory() const { return FromEnginePath(FDirectory); }

void TKORVALDatabase::SetDirectory(std::string_view nativePath) {
  const std::string trimmed = Trimmed(nativePath);
  // In CP932 the second byte of a two-byte character can equal "\"; "表" is 95 5C. The trail byte
  // test keeps such a character whole, while "/books//" still becomes "\books".
  AnsiString path = ToEnginePath(trimmed);
  // Every trailing separator off, but the root stays the root.
  while (path.size() > 1 && path.back() == '\\' && !rtl::IsTrailByteAt(path, path.size() - 1)) {
    path.pop_back();
  }
  if (path == FDirectory) return;
  CheckInactive();
  FDirectory = std::move(path);
}

void TKORVALDatabase::SetRemoteDatabase(std::string_view value) {
  std::string name = StripOuterSlashes(value);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name == FRemoteDatabase) return;
  CheckInactive();
  FRemoteDatabase = std::move(name);
}

void TKORVALDatabase::SetSessionName(std::string_view value) {
  if (value == FSessionName) return;
  CheckInactive();
  FSessionName = std::string(value);
  // Joins the named session if it is already known, without opening it. Otherwise the old session
  // stays until the next connect looks the name up again.
  BindSession(false);
}

void TKORVALDatabase::SetKeepConnection(bool value) {
  if (value == FKeepConnection) return;
  FKeepConnection = value;
  // With a reference still counted the database stays open; only the flag changes here.
  if (!value && FRefCount == 0) Close();
}

void TKORVALDatabase::SetKeepTablesOpen(bool value) {
  CheckInactive();
  FKeepTablesOpen = value;
}

bool TKORVALDatabase::InTransaction() const noexcept {
  return FHandle != nullptr && FHandle->InTransaction();
}

// Picks the name and folder by kind of database: a remote one sends only its remote name, "Memory"
// asks the session for its folder, and a local one uses FDirectory. BindSession has to come first,
// as it may replace FSession.
void TKORVALDatabase::DoConnect() {
  if (FHandle != nullptr) return;
  CheckDatabaseName();
  BindSession(true);
  TDataSession* session = FSession->Handle();
  AnsiString name;
  AnsiString folder;
  if (session->IsRemote()) {
    name = ToEngineText(FRemoteDatabase);
  } else if (fw::SameName(StripOuterSlashes(FDatabaseName), "Memory")) {
    name = "Memory";
    session->DoGetPath(name, folder);
  } else {
    name = ToEngineText(StripOuterSlashes(FDatabaseName));
    folder = FDirectory;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    // Asked only for local databases, since a remote or in-memory one has no folder of this
    // component to look for.
    CheckFolderExists();
  }
  auto* directory = static_cast<TDataDirectory*>(
      session->OpenDataDirectory(name, folder, {.KeepSharedTablesOpen = FKeepTablesOpen}));
  // Assigned only once the engine has opened the database, so an exception above leaves the
  // component closed. FHandedOver is cleared so that DoDisconnect closes what was opened here.
  FHandle = directory;
  FHandedOver = false;
}

// A database whose folder is missing would open, list no tables and then
// fail each table with a message that does not say why: the open says it,
// naming the folder as the program gave it.
void TKORVALDatabase::CheckFolderExists() const {
  if (FDirectory.empty()) return;  // the process's current folder
  TResolvedPath resolved;
  // A name that cannot be resolved is the engine's to report.
  if (!ResolvePath(FDirectory, resolved) || resolved.Kind == TPathKind::Folder) return;
  // Directory() gives the path with "/" again and ToEngineText changes only the encoding, so the
  // message shows "/home/u/books" and not the engine's form.
  RaiseError(KORVAL_OSENOENT, TErrorNames().Table(ToEngineText(Directory())));
}

void TKORVALDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  // Datasets close while the engine database is still there for them. The handle is cleared before
  // the engine call, so the component counts as closed even if that call throws.
  CloseDataSets();
  TDataDirectory* directory = FHandle;
  FHandle = nullptr;
  FRefCount = 0;
  // A database the engine handed over still belongs to the engine, so it is only forgotten here.
  if (FHandedOver) {
    FHandedOver = false;
    return;
  }
  if (FSession != nullptr && FSession->Active()) {
    FSession->Handle()->CloseDataDirectory(directory);
  }
}

void TKORVALDatabase::CloseDataSets() {
  // Closing a dataset may take it off the list, so the count is read anew each turn and the last
  // entry is taken. The loop ends only because an entry that stays is unregistered by hand.
  while (DataSetCount() > 0) {
    fw::TDataSet* dataSet = DataSets(DataSetCount() - 1);
    dataSet->Close();
    // A dataset that stays registered after closing is let go here.
    if (DataSetCount() > 0 && DataSets(DataSetCount() - 1) == dataSet) UnRegisterClient(dataSet);
  }
}

void TKORVALDatabase::StartTransaction(const std::vector<std::string>& tables) {
  CheckActive();
  if (FHandle->InTransaction()) {
    DatabaseError("Database '%s' already has an active transaction", FDatabaseName);
  }
  // An exception from the event leaves the engine without a transaction, as does a table name that
  // cannot be converted.
  if (OnStartTransaction) OnStartTransaction(*this);
  FHandle->StartTransaction(EngineTableNames(tables));
}

void TKORVALDatabase::Commit(bool forceFlush) {
  CheckActive();
  if (!FHandle->InTransaction()) {
    DatabaseError("Database '%s' has no active transaction", FDatabaseName);
  }
  FHandle->CommitTransaction({.ForceFlush = forceFlush});
  // Reached only when the engine's commit returned normally; the event does not run for a commit
  // that threw.
  if (OnCommit) OnCommit(*this);
}

void TKORVALDatabase::Rollback() {
  CheckActive();
  if (!FHandle->InTransaction()) {
    DatabaseError("Database '%s' has no active transaction", FDatabaseName);
  }
  FHandle->RollbackTransaction();
  if (OnRollback) OnRollback(*this);
}

int32_t TKORVALDatabase::Execute(std::string_view sql, TKORVALParams* params, TKORVALQuery* query) {
  Open();
  std::unique_ptr<TKORVALQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TKORVALQuery>();
    query = own.get();
  }
  // A query passed in is closed, bound to this database and given the new text, so its former SQL
  // and result are lost. Its owner keeps it afterwards.
  query->Close();
  query->SetSessionName(FSessionName);
  query->SetDatabaseName(FDatabaseName);
  query->SetSQL(sql);
  // Given values are matched to the text's markers by name: a list that
  // names a repeated marker once covers each place it stands.
  if (params != nullptr) {
    query->ExecSQLByName(*params);
  } else {
    query->ExecSQL();
  }
  return query->RowsAffected();
}

namespace {

// The engine's backup object with the component's events hooked in: the
// engine reports in CP932, the events get UTF-8 and the database as sender.
class TBackupRun {
public:
  // Holds references to the events and gives the engine its own address, so it must stay in place
  // and not outlive the database. Backup and Restore keep it as a local for one call.
  TBackupRun(TKORVALDatabase& database, const TKORVALDatabase::TSteppedProgressEvent& progress,
             const TKORVALDatabase::TLogEvent& log)
      : FDatabase(database), FProgress(progress), FLog(log), FBackup(*database.Handle()) {
    if (FProgress) FBackup.SetSteppedProgressCallback(this, &TBackupRun::Progress);
    if (FLog) FBackup.SetLogCallback(this, &TBackupRun::Log);
  }
  TDatabaseBackup& Engine() noexcept { return FBackup; }

private:
  // Static because the engine calls a plain function with a client pointer, which leads back to
  // the run. The event returns nothing, so the engine is told true each time.
  static bool Progress(void* clientData, std::string_view step, uint16_t percentDone) {
    auto* run = static_cast<TBackupRun*>(clientData);
    run->FProgress(run->FDatabase, FromEngineText(step), percentDone);
    return true;
  }
  static bool Log(void* clientData, std::string_view logMessage) {
    auto* run = static_cast<TBackupRun*>(clientData);
    run->FLog(run->FDatabase, FromEngineText(logMessage));
    return true;
  }

  TKORVALDatabase& FDatabase;
  const TKORVALDatabase::TSteppedProgressEvent& FProgress;
  const TKORVALDatabase::TLogEvent& FLog;
  TDatabaseBackup FBackup;
};

}  // namespace

bool TKORVALDatabase::Backup(std::string_view backupName, std::string_view description,
                             uint8_t compression, const std::vector<std::string>& tables) {
  CheckActive();
  AnsiString fileName = ToEnginePath(backupName);
  AnsiString text = ToEngineText(description);
  std::vector<AnsiString> names = EngineTableNames(tables);
  TBackupRun run(*this, OnBackupProgress, OnBackupLog);
  return run.Engine().Backup(fileName, text, compression, names);
}

bool TKORVALDatabase::BackupInfo(std::string_view backupName, std::string& description,
                                 rtl::TDateTime& backupDateTime, std::vector<std::string>& tables) {
  CheckActive();
  AnsiString fileName = ToEnginePath(backupName);
  // No events belong to this call, so the engine object is used directly. The description and
  // table list are overwritten even when the result is false.
  TDatabaseBackup backup(*FHandle);
  AnsiString text;
  std::vector<AnsiString> names;
  bool done = backup.BackupInfo(fileName, text, backupDateTime, names);
  description = FromEngineText(text);
  tables.clear();
  for (const AnsiString& name : names) tables.push_back(FromEngineText(name));
  return done;
}

bool TKORVALDatabase::Restore(std::string_view backupName, const std::vector<std::string>& tables) {
  CheckActive();
  AnsiString fileName = ToEnginePath(backupName);
  std::vector<AnsiString> names = EngineTableNames(tables);
  TBackupRun run(*this, OnRestoreProgress, OnRestoreLog);
  return run.Engine().Restore(fileName, names);
}

void TKORVALDatabase::AttachEngineDatabase(TDataDirectory* database) {
  // Setting the handle makes the component connected at once, without DoConnect. The name bypasses
  // SetDatabaseName and its checks, and the folder is already an engine path, so it is stored
  // unconverted.
  FHandle = database;
  FHandedOver = true;
  FDatabaseName = FromEngineText(database->DirectoryName());
  AnsiString folder = database->DirectoryPath();
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  FDirectory = folder;
}

}  // namespace korval
