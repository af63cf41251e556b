/*
 * Keeps a dataset's hold on its database as bits of one 16-bit word. SetDBFlag finds the word at
 * zero, resolves the names through the session, opens the database and registers for its
 * disconnect callback. ReleaseDBFlag brings the word back to zero and tears down in a fixed order:
 * the derived class's DatabaseReleasing, the cursor directory, then the database. A closing
 * cursor, a disconnecting database and the destructor all go through that release, while
 * Notification does the same clearing without calling the component that is going away.
 */
#include "engine/components/korval_db_dataset.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/storage/cursor_storage.h"

namespace korval {

TKORVALDBDataSet::TKORVALDBDataSet(fw::TComponent* owner) : TKORVALDataSet(owner) {
  if (const TKORVALSession* session = AutoNamedSessionOf(owner))
    FSessionName = session->SessionName();
}

TKORVALDBDataSet::~TKORVALDBDataSet() {
  // The derived part is already destroyed here, so virtual calls reach this class's own versions,
  // such as the empty DatabaseReleasing. A derived class that holds a statement or cursors must
  // let them go in its own destructor.
  SetDestroying();
  if (Active()) Close();
  for (int flag = 0; flag < 16; ++flag) ReleaseDBFlag(flag);
}

TDataDirectory* TKORVALDBDataSet::DBHandle() const {
  return FDatabase != nullptr ? FDatabase->Handle() : nullptr;
}

TKORVALSession* TKORVALDBDataSet::DBSession() const {
  if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
  TKORVALSession* session = GetEngineRegistry().FindSession(FSessionName);
  return session != nullptr ? session : &GetEngineRegistry().GlobalSession();
}

std::string WithBackslashes(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

void TKORVALDBDataSet::SetDatabaseName(std::string_view value) {
  std::string name = WithBackslashes(value);
  // Compared after the slashes are turned, so "a/b" over a stored "a\b" is no change and passes
  // even on an open dataset.
  if (name == FDatabaseName) return;
  CheckInactive();
  // A closed dataset can still hold its database through another flag, such as that of a prepared
  // query.
  if (FDatabase != nullptr) {
    fw::DatabaseError("Cannot perform this operation on an open database", this);
  }
  FDatabaseName = std::move(name);
  DataEvent(fw::TDataEvent::dePropertyChange, 0);
}

void TKORVALDBDataSet::SetSessionName(std::string_view value) {
  if (value == FSessionName) return;
  CheckInactive();
  // A prepared query lets its statement and database go first.
  Disconnect();
  FSessionName = value;
  DataEvent(fw::TDataEvent::dePropertyChange, 0);
}

void TKORVALDBDataSet::CheckDatabaseSession() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  TKORVALSession* session = registry.FindSession(FSessionName);
  if (session == nullptr || session->LookupDatabase(FDatabaseName) != nullptr) return;
  TKORVALDatabase* database = registry.GlobalSession().LookupDatabase(FDatabaseName);
  if (database != nullptr) database->BindSession(true);
}

TKORVALDatabase* TKORVALDBDataSet::OpenDatabase() {
  return GetEngineRegistry().GetSession(FSessionName)->OpenDatabase(FDatabaseName);
}

void TKORVALDBDataSet::CloseDatabase(TKORVALDatabase* database) noexcept {
  if (database == nullptr || database->Session() == nullptr) return;
  try {
    database->Session()->CloseDatabase(database);
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
}

// Returns the flag's former state, so a caller can undo only what it set itself. With no flags,
// setting 3 opens the database and gives 0x0008; setting 0 then gives 0x0009 without opening
// again. The bit is stored last, so a failed open leaves the word at zero. A flag outside 0 to 15
// changes nothing.
bool TKORVALDBDataSet::SetDBFlag(int flag, bool value) {
  if (flag < 0 || flag > 15) return false;
  const bool previous = DBFlag(flag);
  if (!value) {
    if (previous) ReleaseDBFlag(flag);
    return previous;
  }
  if (previous) return true;
  if (FDBFlags == 0) {
    CheckDatabaseSession();
    FDatabase = OpenDatabase();
    FDatabase->RegisterDataSet(this);
    FDatabase->RegisterClient(this, [this](bool connecting) {
      if (!connecting) DatabaseDisconnecting();
    });
  }
  FDBFlags = uint16_t(FDBFlags | (1u << flag));
  return false;
}

void TKORVALDBDataSet::ReleaseDBFlag(int flag) noexcept {
  if (!DBFlag(flag)) return;
  FDBFlags = uint16_t(FDBFlags & ~(1u << flag));
  if (FDBFlags != 0) return;
  DatabaseReleasing();
  // Every cursor of the dataset has gone: its directory may go too.
  FCursorDirectory.reset();
  // The member is cleared before the calls below, so whatever they call back into finds no
  // database held here.
  TKORVALDatabase* database = FDatabase;
  FDatabase = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (!FDatabaseGoing) CloseDatabase(database);
}

void TKORVALDBDataSet::DatabaseDisconnecting() noexcept {
  // Set before Disconnect, which may itself clear the last flag and must then not close the
  // database a second time.
  FDatabaseGoing = true;
  try {
    Disconnect();
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
  // Clears what Disconnect left set, also when it threw.
  for (int flag = 0; flag < 16; ++flag) ReleaseDBFlag(flag);
  FDatabaseGoing = false;
}

void TKORVALDBDataSet::Notification(fw::TComponent* component, fw::TOperation operation) {
  TKORVALDataSet::Notification(component, operation);
  if (operation != fw::TOperation::opRemove || component != FDatabase) return;
  DatabaseReleasing();
  FCursorDirectory.reset();
  FDatabase = nullptr;
  // With no bit left, a later ReleaseDBFlag returns at its first test and never touches the freed
  // component.
  FDBFlags = 0;
}

TStorageDirectory& TKORVALDBDataSet::CursorDirectory() {
  if (FDatabase == nullptr || FDatabase->Handle() == nullptr) {
    fw::DatabaseError("Database is not open", this);
  }
  // Made at the first request and reused until the last flag goes, so repeated executions get the
  // same directory.
  if (!FCursorDirectory)
    FCursorDirectory = std::make_unique<TStorageDirectory>(*FDatabase->Handle());
  return *FCursorDirectory;
}

void TKORVALDBDataSet::OpenCursor(bool infoQuery) {
  const bool previous = SetDBFlag(dbOpen, true);
  try {
    TKORVALDataSet::OpenCursor(infoQuery);
  } catch (...) {
    // A caller such as ExecSQL may have set the flag before opening; then it stays that caller's
    // to clear.
    if (!previous) ReleaseDBFlag(dbOpen);
    throw;
  }
}

void TKORVALDBDataSet::CloseCursor() {
  // The cursor closes first, because releasing the last flag frees the directory it lives in.
  TKORVALDataSet::CloseCursor();
  ReleaseDBFlag(dbOpen);
}

}  // namespace korval
