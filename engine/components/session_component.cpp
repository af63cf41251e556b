/*
 * Connects a session component to an engine session, local or remote, and keeps the list of
 * databases that work through it. Settings are held in the component's own fields, copied to the
 * engine session when it opens and passed on directly while it is open; those that decide how it
 * connects can change only while it is closed. Engine callbacks come back through static functions
 * that get the component as client data and call its handlers. Databases are opened and closed by
 * reference count, and temporary ones are made on demand. Closing goes in reverse: databases,
 * remote link, engine session, then the shutdown handler.
 */
#include "engine/components/session_component.h"

#include <algorithm>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_db_dataset.h"
#include "engine/components/query_params.h"
#include "engine/remote/parameter_list.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "platform/dataset/names.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace korval {

namespace {

[[noreturn]] void SessionError(const char* message) { throw rtl::EDatabaseError(message); }

// Looks among the owner's components for a session other than `self`. With autoNamedOnly, sessions
// named by hand do not count.
bool OwnerHoldsOtherSession(const fw::TComponent* owner, const TKORVALSession* self,
                            bool autoNamedOnly) {
  if (owner == nullptr) return false;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    const auto* other = dynamic_cast<const TKORVALSession*>(owner->Components(i));
    if (other != nullptr && other != self && (!autoNamedOnly || other->AutoSessionName())) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Returns the first match. The constructor and SetAutoSessionName refuse a second session beside
// an auto-named one, so the first is enough.
TKORVALSession* AutoNamedSessionOf(const fw::TComponent* owner) noexcept {
  if (owner == nullptr) return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKORVALSession*>(owner->Components(i));
    if (session != nullptr && session->AutoSessionName()) return session;
  }
  return nullptr;
}

namespace {

// The pointer must have been registered as a TKORVALSession*, since the cast back from void*
// cannot check or adjust it.
TKORVALSession& SessionOf(void* clientData) { return *static_cast<TKORVALSession*>(clientData); }

bool RemoteLogin(void* clientData, AnsiString& userName, AnsiString& password) {
  TKORVALSession& session = SessionOf(clientData);
  // Without a handler there is no login dialog in this layer: no.
  if (!session.OnRemoteLogin) return false;
  std::string user = FromEngineText(userName);
  std::string secret = FromEngineText(password);
  // Starts as true, so a handler that just fills in the name and password goes on with the login.
  // It has to set false to give up.
  bool continueLogin = true;
  session.OnRemoteLogin(session, user, secret, continueLogin);
  // Written back even when the handler declines, because the engine reads its answer from these
  // same variables.
  userName = ToEngineText(user);
  password = ToEngineText(secret);
  return continueLogin;
}

// Without a handler, stayConnected keeps the value the engine passed in. The reconnect and
// procedure progress callbacks below treat their flags the same way.
void RemoteTimeout(void* clientData, bool& stayConnected) {
  TKORVALSession& session = SessionOf(clientData);
  if (session.OnRemoteTimeout) session.OnRemoteTimeout(session, stayConnected);
}

void RemoteSendProgress(void* clientData, int32_t numBytes, uint16_t percentDone) {
  TKORVALSession& session = SessionOf(clientData);
  if (session.OnRemoteSendProgress) session.OnRemoteSendProgress(session, numBytes, percentDone);
}

void RemoteReceiveProgress(void* clientData, int32_t numBytes, uint16_t percentDone) {
  TKORVALSession& session = SessionOf(clientData);
  if (session.OnRemoteReceiveProgress) {
    session.OnRemoteReceiveProgress(session, numBytes, percentDone);
  }
}

void RemoteTrace(void* clientData, const TDataTraceRecord& record) {
  TKORVALSession& session = SessionOf(clientData);
  if (session.OnRemoteTrace) session.OnRemoteTrace(session, record);
}

void RemoteReconnect(void* clientData, bool& doContinue, bool& stopAsking) {
  TKORVALSession& session = SessionOf(clientData);
  if (session.OnRemoteReconnect) session.OnRemoteReconnect(session, doContinue, stopAsking);
}

void RemoteProcedureProgress(void* clientData, const AnsiString& status, uint16_t percentDone,
                             bool& abort) {
  TKORVALSession& session = SessionOf(clientData);
  if (session.OnRemoteProcedureProgress) {
    session.OnRemoteProcedureProgress(session, FromEngineText(status), percentDone, abort);
  }
}

}  // namespace

// Sets or, with a null client, removes the six callbacks together. The session must have a remote
// channel. The login callback is not among them, because it is set just for the time of a login.
void TKORVALSession::SetRemoteHooks(TDataSession& session, TKORVALSession* client) {
  auto& channel = static_cast<TRemoteClientSession&>(*session.RemoteChannel());
  const bool on = client != nullptr;
  channel.SetSendCallback(client, on ? &RemoteSendProgress : nullptr);
  channel.SetReceiveCallback(client, on ? &RemoteReceiveProgress : nullptr);
  channel.SetTraceCallback(client, on ? &RemoteTrace : nullptr);
  channel.SetTimeoutCallback(client, on ? &RemoteTimeout : nullptr);
  channel.SetReconnectCallback(client, on ? &RemoteReconnect : nullptr);
  channel.SetProcedureProgressCallback(client, on ? &RemoteProcedureProgress : nullptr);
}

TKORVALSession::TKORVALSession(fw::TComponent* owner)
    : fw::TComponent(owner), FRemoteParams(std::make_unique<TKORVALParams>(this)) {
  // Refuses a new session, whether auto-named or not, when the owner already holds an auto-named
  // one, since that one must stay alone.
  if (OwnerHoldsOtherSession(owner, this, true)) SessionError("This auto-session already exists");
  FPrivateDir = FromEnginePath(GetTempDirectory());
  GetEngineRegistry().AddSession(this);
}

TKORVALSession::~TKORVALSession() {
  SetDestroying();
  // Runs while the databases are still linked to this session, so they close through a live engine
  // session.
  CloseSession();
  // Databases that outlive their session forget its name and fall back to
  // the global session when they open again.
  while (!FDatabases.empty()) {
    TKORVALDatabase* database = FDatabases.back();
    database->FSessionName.clear();
    // LeaveSession must take the database out of FDatabases, or this loop would not end. The name
    // is cleared directly in the field, without the setter.
    database->LeaveSession();
  }
  if (FAutoSessionName) GetEngineRegistry().FreeSessionNumber(FSessionNumber);
  GetEngineRegistry().RemoveSession(this);
}

// Opens the session on first use, so asking for the handle can throw whatever opening can throw.
TDataSession* TKORVALSession::Handle() {
  if (FHandle == nullptr) Open();
  return FHandle;
}

void TKORVALSession::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    OpenSession();
  } else {
    CloseSession();
  }
}

// Opens in a fixed order: registry, startup handler, global session, engine session, settings and,
// for a remote type, connection and login. Any failure after the engine session exists is undone
// by CloseSession and thrown on.
void TKORVALSession::OpenSession() {
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  registry.SetActive(true);
  // Runs while the session is still inactive and before the name check, so a handler can still
  // change settings that need a closed session.
  if (OnStartup) OnStartup();
  if (FSessionName.empty()) SessionError("Session name is missing");
  TKORVALSession& global = registry.GlobalSession();
  // The global session opens before any other. The comparison keeps it from opening itself again
  // without end.
  if (&global != this) global.Open();
  TDataEngine& engine = registry.Instance().Handle();
  TDataSession* session = nullptr;
  engine.StartDataSession(session);
  // Set before the settings are applied, because CloseSession does nothing while FHandle is null
  // and the catch below relies on it to free the engine session.
  FHandle = session;
  try {
    // The number is added as it is, while an auto name uses the number plus one. A component named
    // Main with number 0 has the session name "Main_1" and the engine session name "Main_1_0".
    session->SetName(ToEngineText(FSessionName + "_" + std::to_string(FSessionNumber)));
    ApplySettings(*session);
    session->SetPasswordCallback(this, &TKORVALSession::PasswordCallback);
    if (FSessionType == TSessionType::stRemote) {
      TDataSession::TRemoteSettings& remote = session->RemoteSettings();
      remote.IsEncrypted = FRemote.Encryption;
      remote.EncryptPassword = ToEngineText(FRemote.EncryptionPassword);
      remote.Compression = FRemote.Compression;
      remote.Host = ToEngineText(FRemote.Host);
      remote.Address = ToEngineText(FRemote.Address);
      remote.Port = static_cast<uint16_t>(FRemote.Port);
      remote.Service = ToEngineText(FRemote.Service);
      remote.UserName = ToEngineText(FRemote.User);
      remote.Password = ToEngineText(FRemote.Password);
      remote.TimeOut = FRemote.Timeout;
      session->SetPing(FRemote.Ping);
      session->SetPingInterval(FRemote.PingInterval);
      // Must come before RemoteChannel is used below. It also makes CloseSession log out and
      // remove the hooks if a later step fails.
      session->SetIsRemote(true);
      auto& client = static_cast<TRemoteClientSession&>(*session->RemoteChannel());
      client.SetTracing(FRemote.Trace);
      client.Connect();
      // Hooks go in after Connect and before Login, so the handlers can already be called during
      // the login.
      SetRemoteHooks(*session, this);
      client.SetLoginCallback(this, &RemoteLogin);
      try {
        client.Login();
      } catch (...) {
        // The login callback is taken away on failure as well as on success, so that it is in
        // place just during this call to Login.
        client.SetLoginCallback(nullptr, nullptr);
        throw;
      }
      client.SetLoginCallback(nullptr, nullptr);
      client.SetSessionParams();
    }
  } catch (...) {
    CloseSession();
    throw;
  }
}

// Copies the stored settings to a newly opened engine session. A setting added with
// SetSessionParam must be added here too, or values set while closed would be lost.
void TKORVALSession::ApplySettings(TDataSession& session) {
  session.SetPrivateDirectory(ToEnginePath(FPrivateDir));
  session.SetStrictChangeDetection(FStrictChangeDetection);
  session.SetForceBufferFlush(FForceBufferFlush);
  session.SetLockRetries(FLockRetryCount);
  session.SetLockWait(FLockWaitTime);
  session.SetLockProtocol(FLockProtocol);
  session.SetProgress(FProgressSteps);
}

// Does nothing on a closed session, so the destructor and a failed open can both call it freely.
// Exceptions from databases and from the shutdown handler are swallowed so that the rest still
// closes.
void TKORVALSession::CloseSession() noexcept {
  if (FHandle == nullptr) return;
  // Databases last first: temporary ones are freed, the others closed.
  const std::vector<TKORVALDatabase*> databases = FDatabases;
  // Walks a copy of the list, because destroying a database can change FDatabases during the loop.
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TKORVALDatabase* database = *it;
    // A database marked as handed over is left open, since it is not this session's to close.
    if (database->FHandedOver) continue;
    try {
      if (database->Temporary() && database->Owner() == this) {
        DestroyComponent(database);
      } else {
        database->Close();
      }
    } catch (...) {
      // The engine session's close below frees what the database held.
    }
  }
  TDataSession* session = FHandle;
  // Cleared before the engine session goes, so a nested call returns at once and the shutdown
  // handler sees a closed session.
  FHandle = nullptr;
  if (FHandedOver) {
    // The engine session belongs to someone else and stays open. Resetting the flag means a later
    // Open gets a session that this component does close.
    FHandedOver = false;
  } else {
    if (session->IsRemote()) {
      // Log out first while the channel still has its hooks, then remove them, so that no callback
      // can reach this component afterwards.
      static_cast<TRemoteClientSession&>(*session->RemoteChannel()).Logout();
      SetRemoteHooks(*session, nullptr);
    }
    session->SetPasswordCallback(nullptr, nullptr);
    GetEngineRegistry().Instance().Handle().CloseDataSession(session);
  }
  if (OnShutdown) {
    try {
      OnShutdown();
    } catch (...) {
      // Closing does not fail because a handler did.
    }
  }
}

// An empty name is accepted here and refused when the session opens. Any other name must not be in
// use by another registered session.
void TKORVALSession::SetSessionName(std::string_view value) {
  if (value == FSessionName) return;
  // An auto name can be changed just by MakeAutoSessionName, which sets FApplyingAutoName around
  // its call.
  if (FAutoSessionName && !FApplyingAutoName) {
    SessionError("Cannot perform this operation on the active auto-session");
  }
  CheckInactive();
  if (!value.empty()) {
    TKORVALSession* other = GetEngineRegistry().FindSession(value);
    if (other != nullptr && other != this) {
      throw rtl::EDatabaseError(rtl::Format("Session name '%s' already exists", {value}));
    }
  }
  FSessionName = std::string(value);
}

// Turning it on takes a number and builds the name. Turning it off gives the number back but
// leaves the last built name in place.
void TKORVALSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  CheckInactive();
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  if (value) {
    // Stricter than the constructor: here any other session of the owner is a reason to refuse,
    // even one named by hand.
    if (OwnerHoldsOtherSession(Owner(), this, false)) {
      SessionError("The active auto-session can be the only active session");
    }
    FSessionNumber = registry.AllocSessionNumber();
    // Set before the name is built, so the component already counts as auto-named when its new
    // name is passed on.
    FAutoSessionName = true;
    MakeAutoSessionName();
  } else {
    registry.FreeSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TKORVALSession::SetName(std::string name) {
  if (name == Name()) return;
  // The base class takes the new name first, because MakeAutoSessionName builds the session name
  // from Name().
  fw::TComponent::SetName(std::move(name));
  if (FAutoSessionName) MakeAutoSessionName();
}

void TKORVALSession::MakeAutoSessionName() {
  FApplyingAutoName = true;
  try {
    // With the component name Session and number 0 this gives "Session_1".
    SetSessionName(rtl::Format("%s_%d", {Name(), FSessionNumber + 1}));
  } catch (...) {
    // The flag is reset on failure too. If it stayed set, callers could change an auto name by
    // hand.
    FApplyingAutoName = false;
    throw;
  }
  FApplyingAutoName = false;
  PropagateSessionName();
}

// Gives the new session name to the datasets and databases of the same owner. Without an owner
// there is nothing to tell.
void TKORVALSession::PropagateSessionName() {
  fw::TComponent* owner = Owner();
  if (owner == nullptr) return;
  // Through their own setters: an open dataset refuses, and a database
  // moves into this session's list.
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    fw::TComponent* component = owner->Components(i);
    if (auto* dataSet = dynamic_cast<TKORVALDBDataSet*>(component)) {
      // Components that already carry the name are left alone, so an open dataset that needs no
      // change does not raise an error.
      if (!fw::SameName(dataSet->SessionName(), FSessionName)) {
        dataSet->SetSessionName(FSessionName);
      }
    } else if (auto* database = dynamic_cast<TKORVALDatabase*>(component)) {
      if (!fw::SameName(database->SessionName(), FSessionName)) {
        database->SetSessionName(FSessionName);
      }
    }
  }
}

// Shared body of the simple setters: an equal value does nothing, a new one is stored and, if the
// session is open, passed on at once. While it is closed the value waits for ApplySettings.
template <typename T>
void TKORVALSession::SetSessionParam(T& field, T value, void (TDataSession::*setter)(T)) {
  if (field == value) return;
  field = value;
  if (FHandle != nullptr) (FHandle->*setter)(value);
}

void TKORVALSession::SetPrivateDir(std::string_view nativePath) {
  if (nativePath == FPrivateDir) return;
  // Converted before the field is assigned, so a path that cannot be converted leaves the old
  // directory in place.
  const AnsiString path = ToEnginePath(nativePath);
  FPrivateDir = std::string(nativePath);
  if (FHandle != nullptr) FHandle->SetPrivateDirectory(path);
}

void TKORVALSession::SetProgressSteps(uint16_t value) {
  // Values above 100 are ignored without an error: 101 leaves the old setting, 100 is accepted.
  if (value > 100) return;
  SetSessionParam(FProgressSteps, value, &TDataSession::SetProgress);
}
void TKORVALSession::SetForceBufferFlush(bool value) {
  SetSessionParam(FForceBufferFlush, value, &TDataSession::SetForceBufferFlush);
}
void TKORVALSession::SetStrictChangeDetection(bool value) {
  SetSessionParam(FStrictChangeDetection, value, &TDataSession::SetStrictChangeDetection);
}
void TKORVALSession::SetLockRetryCount(uint8_t value) {
  SetSessionParam(FLockRetryCount, value, &TDataSession::SetLockRetries);
}
void TKORVALSession::SetLockWaitTime(uint16_t value) {
  SetSessionParam(FLockWaitTime, value, &TDataSession::SetLockWait);
}
void TKORVALSession::SetLockProtocol(TLockProtocol value) {
  SetSessionParam(FLockProtocol, value, &TDataSession::SetLockProtocol);
}

void TKORVALSession::SetSessionType(TSessionType value) {
  if (value == FSessionType) return;
  // The type decides how OpenSession connects and how OpenDatabase sets up a temporary database,
  // so it must not change in between.
  CheckInactive();
  FSessionType = value;
}

void TKORVALSession::SetRemote(const TRemoteSettings& value) {
  TRemoteSettings next = value;
  // The lower limits are applied before comparing. A timeout of 10 becomes 60, so setting 10 again
  // is no change and returns early.
  next.Timeout = std::max<uint16_t>(next.Timeout, 60);
  next.PingInterval = std::max<uint16_t>(next.PingInterval, 30);
  if (next == FRemote) return;
  // These fields are used to connect and log in, so changing one needs a closed session.
  // Compression, timeout, ping, ping interval and tracing are left out because they can change on
  // an open one.
  const bool connectionChanged = next.Encryption != FRemote.Encryption ||
                                 next.EncryptionPassword != FRemote.EncryptionPassword ||
                                 next.Host != FRemote.Host || next.Address != FRemote.Address ||
                                 next.Port != FRemote.Port || next.Service != FRemote.Service ||
                                 next.User != FRemote.User || next.Password != FRemote.Password;
  if (connectionChanged) CheckInactive();
  // Reached after the check, so a refused change leaves the old settings whole.
  FRemote = next;
  if (FHandle != nullptr && FHandle->IsRemote()) {
    FHandle->RemoteSettings().Compression = FRemote.Compression;
    FHandle->RemoteSettings().TimeOut = FRemote.Timeout;
    FHandle->SetPing(FRemote.Ping);
    FHandle->SetPingInterval(FRemote.PingInterval);
    static_cast<TRemoteClientSession&>(*FHandle->RemoteChannel()).SetTracing(FRemote.Trace);
  }
}

// ---------------------------------------------------------------------------
// Databases

void TKORVALSession::AddDatabase(TKORVALDatabase* database) { FDatabases.push_back(database); }

void TKORVALSession::RemoveDatabase(TKORVALDatabase* database) noexcept {
  std::erase(FDatabases, database);
}

namespace {

// Database names compare with "/" as "\", as their setter stores them. A
// name that is a folder compares exactly: folders whose names differ only
// in case are two folders here, so two databases.
bool SameDatabaseName(std::string_view stored, std::string_view name) {
  // Only the given name is converted. "C:/Data" becomes "C:\Data" and then has to equal the stored
  // name exactly, while "Sales" has no path character and goes to SameName.
  std::string given(name);
  std::replace(given.begin(), given.end(), '/', '\\');
  if (given.find_first_of(":\\") != std::string::npos) return stored == given;
  return fw::SameName(stored, given);
}

}  // namespace

// Passes over databases without a name unless they are temporary. Returns null when nothing
// matches.
TKORVALDatabase* TKORVALSession::FindDatabase(std::string_view databaseName) const {
  for (TKORVALDatabase* database : FDatabases) {
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        SameDatabaseName(database->DatabaseName(), databaseName)) {
      return database;
    }
  }
  return nullptr;
}

TKORVALDatabase* TKORVALSession::LookupDatabase(std::string_view databaseName) const {
  for (TKORVALDatabase* database : FDatabases) {
    if (SameDatabaseName(database->DatabaseName(), databaseName)) return database;
  }
  return FindDatabase(databaseName);
}

// Opens the session if needed, finds or makes the database, opens it and counts one use. A
// successful call must be matched by one CloseDatabase.
TKORVALDatabase* TKORVALSession::OpenDatabase(std::string_view databaseName) {
  Open();
  TKORVALDatabase* database = LookupDatabase(databaseName);
  bool created = false;
  if (database == nullptr) {
    database = fw::TComponent::Create<TKORVALDatabase>(*this);
    created = true;
    try {
      database->SetTemporary(true);
      database->SetDatabaseName(databaseName);
      const bool isPath = databaseName.find_first_of(":\\/") != std::string_view::npos;
      if (FSessionType == TSessionType::stRemote) {
        // In a remote session the name means a database on the server, so it is not turned into a
        // local folder even if it looks like a path.
        database->SetRemoteDatabase(databaseName);
      } else if (isPath && !fw::SameName(databaseName, "Memory")) {
        // A dataset's DatabaseName holds its folder with "\" for "/".
        database->SetDirectory(NativeFromNamePath(databaseName));
      }
      database->SetKeepConnection(FKeepConnections);
    } catch (...) {
      DestroyComponent(database);
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    // A database made by this call is destroyed again if it cannot open. One that was there before
    // is left for its owner.
    if (created) DestroyComponent(database);
    throw;
  }
  // Counted after the open succeeded, so a failed call needs no CloseDatabase.
  ++database->FRefCount;
  return database;
}

// Takes back one use. Null, or a database whose count is already 0, is ignored, so an extra call
// cannot make the count negative.
void TKORVALSession::CloseDatabase(TKORVALDatabase* database) {
  if (database == nullptr || database->FRefCount <= 0) return;
  // With two users the count goes from 2 to 1 and the database stays open. At 0 it closes, unless
  // it keeps its connection, and then it waits open for the next use or for DropConnections.
  if (--database->FRefCount > 0 || database->KeepConnection()) return;
  if (database->Temporary() && database->Owner() == this) {
    // A database that is already being destroyed must not be destroyed a second time from here.
    if (!database->Destroying()) DestroyComponent(database);
  } else {
    database->Close();
  }
}

// Frees the temporary databases that nobody uses but that were kept open. It works on a copy of
// the list, newest first, like CloseSession.
void TKORVALSession::DropConnections() {
  const std::vector<TKORVALDatabase*> databases = FDatabases;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if ((*it)->Temporary() && (*it)->FRefCount == 0 && (*it)->Owner() == this) {
      DestroyComponent(*it);
    }
  }
}

// Leaves out temporary databases. The sort is by plain string comparison, so upper-case ASCII
// letters come before lower-case ones.
std::vector<std::string> TKORVALSession::GetDatabaseNames() const {
  std::vector<std::string> names;
  for (const TKORVALDatabase* database : FDatabases) {
    if (!database->Temporary()) names.push_back(database->DatabaseName());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Borrows the database for one listing. Both the normal and the failing path give the use back, so
// a temporary database made for this call does not stay counted.
std::vector<std::string> TKORVALSession::GetTableNames(std::string_view databaseName) {
  TKORVALDatabase* database = OpenDatabase(databaseName);
  std::vector<std::string> names;
  try {
    std::vector<AnsiString> tables;
    database->Handle()->ListTableNames(tables, false);
    for (const AnsiString& table : tables) names.push_back(FromEngineText(table));
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
  return names;
}

// ---------------------------------------------------------------------------
// Passwords

void TKORVALSession::AddPassword(std::string_view password) {
  CheckActive();
  FHandle->AddPassword(ToEngineText(password));
}

void TKORVALSession::RemovePassword(std::string_view password) {
  CheckActive();
  FHandle->DeletePassword(ToEngineText(password));
}

void TKORVALSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TKORVALSession::GetPassword() {
  // Without a handler, and without a password dialog in this layer, the
  // answer is no.
  if (!OnPassword) return false;
  // Starts as false, the opposite of the remote login: a handler must say yes explicitly for the
  // engine to try again.
  bool continueTrying = false;
  OnPassword(continueTrying);
  return continueTrying;
}

// Static because the engine takes a plain function with client data. OpenSession registers it with
// `this`, and CloseSession removes it.
bool TKORVALSession::PasswordCallback(void* clientData) {
  return static_cast<TKORVALSession*>(clientData)->GetPassword();
}

void TKORVALSession::CheckActive() const {
  if (FHandle == nullptr) SessionError("Cannot perform this operation on an inactive session");
}

void TKORVALSession::CheckInactive() const {
  if (FHandle != nullptr) SessionError("Cannot perform this operation on an active session");
}

void TKORVALSession::CallRemoteProcedure(std::string_view procedureName) {
  CheckActive();
  // Arguments are copied out before the call, and the parameters are replaced after it returns. If
  // the call throws, FRemoteParams still holds the arguments.
  const TParameterList arguments = ToParameterList(*FRemoteParams);
  auto* client =
      FHandle->IsRemote() ? static_cast<TRemoteClientSession*>(FHandle->RemoteChannel()) : nullptr;
  const TParameterList results =
      korval::CallRemoteProcedure(client, ToEngineText(procedureName), arguments);
  LoadParameterList(*FRemoteParams, results);
}

// Puts this component on an engine session that is already open and owned elsewhere. FHandedOver
// makes CloseSession let go of it without closing it.
void TKORVALSession::AttachEngineSession(TDataSession* session) {
  FHandle = session;
  FHandedOver = true;
  // The fields are filled directly from the engine session, the reverse of ApplySettings.
  // SetSessionName would refuse here, because with FHandle set the component counts as active.
  FSessionName = FromEngineText(session->Name());
  FPrivateDir = FromEnginePath(session->GetPrivateDirectory());
  FStrictChangeDetection = session->StrictChangeDetection();
  FForceBufferFlush = session->ForceBufferFlush();
  FLockRetryCount = session->LockRetries();
  FLockWaitTime = session->LockWait();
  FLockProtocol = session->LockProtocol();
  FProgressSteps = session->Progress();
}

}  // namespace korval
