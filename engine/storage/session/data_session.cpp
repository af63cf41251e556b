#include "engine/storage/session/data_session.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/text_utils.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// Servers from this engine version take the keep-tables-open flag of a
// database open.
constexpr int64_t KEEP_TABLES_OPEN_VERSION = 41700;

std::atomic<TDataDirectoryFactory> DataDirectoryFactory{nullptr};

// A folder text trimmed and ending in "\"; empty when only blanks.
AnsiString TrimmedFolder(std::string_view path) { return AddTrailingBackslash(path); }

bool SameName(std::string_view a, std::string_view b) {
  return rtl::SameTextMbcs(TrimAnsi(a), TrimAnsi(b));
}

// A disk database is known by its folder spelled as on disk, so that two
// folders whose names differ only in case are two databases. The in-memory
// database's folder is a name only, compared without regard to case.
bool SameFolder(std::string_view registered, std::string_view path, bool inMemory) {
  return inMemory ? SameName(registered, path) : TrimAnsi(registered) == TrimAnsi(path);
}

}  // namespace

TDataDirectoryFactory SetDataDirectoryFactory(TDataDirectoryFactory factory) noexcept {
  return DataDirectoryFactory.exchange(factory);
}

// ---------------------------------------------------------------------------
// TDataPassword

TEngineHooks& TDataPassword::Hooks() const {
  if (FDataSession != nullptr) return FDataSession->Hooks();
  if (TEngineHooks* active = ActiveEngineHooks()) return *active;
  static TEngineHooks builtIn;  // no engine: the built-in cipher
  return builtIn;
}

void TDataPassword::Initialize(std::string_view password) {
  const TMD5Digest digest = MD5DigestString(password);
  uint8_t key[MD5DigestBytes];
  EncodeMD5Digest(digest, key);
  std::unique_ptr<TCipherState> data = Hooks().CryptoInit(key, int32_t(MD5DigestBytes));
  FPassword = AnsiString(password);
  FDigest = digest;
  FOwnedData = std::move(data);
  FData = FOwnedData.get();
}

bool TDataPassword::CompareDigest(const TMD5Digest& value) const {
  if (FData == nullptr) return false;
  uint8_t bytes[MD5DigestBytes];
  EncodeMD5Digest(value, bytes);
  Hooks().Decrypt(FData, bytes, int32_t(MD5DigestBytes));
  return DecodeMD5Digest(bytes) == FDigest;
}

bool TDataPassword::ComparePassword(std::string_view value) const noexcept {
  return FPassword == value;
}

void TDataPassword::Copy(const TDataPassword& value) {
  if (&value == this) return;
  FPassword = value.FPassword;
  FDigest = value.FDigest;
  FData = value.FData;
  // A state this object owns stays alive while something refers to it.
  if (FOwnedData.get() != FData) FOwnedData.reset();
}

// ---------------------------------------------------------------------------
// TDataSession: life cycle and settings

TDataSession::TDataSession(TDataEngine* owner, TEngineHooks& hooks)
    : FDataEngine(owner),
      FHooks(&hooks),
      FPrivateDirectory(GetTempDirectory()),
      FPingTimer(std::make_unique<TThreadTimer>()) {}

TDataSession::~TDataSession() {
  // The spare result table goes with its use of the private folder first.
  FSpareResult.reset();
  // Databases first: their tables refer to the passwords' cipher states.
  // Every database is reset without its cursors, then with them; one that
  // fails to reset is still freed, and its own destructor releases what it
  // holds.
  for (const bool resetCursors : {false, true}) {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FDataDirectories.NextObject(handle, object)) {
      try {
        static_cast<TDataDirectoryBase*>(object)->Reset(resetCursors);
      } catch (...) {}
    }
  }
  // The keep-alive thread ends before anything it may touch goes.
  FPingTimer.reset();
  if (FRemoteChannel) {
    try {
      FRemoteChannel->Disconnect();
    } catch (...) {}
    FRemoteChannel.reset();
  }
  FDataDirectories.FreeObjects();
  FPasswordList.clear();
  FPasswordStack.clear();
}

AnsiString TDataSession::GetPrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return TrimmedFolder(GetCurrentDirectoryText());
}

void TDataSession::SetPrivateDirectory(std::string_view value) {
  // A text of blanks only clears it too.
  AnsiString folder = TrimmedFolder(value);
  if (folder == FPrivateDirectory) return;
  FPrivateDirectory = std::move(folder);
  ReleasePrivateUse();
}

// The six settings below go to the server of a remote session as soon as one
// changes (the channel sends them only while logged in).
template <typename T>
void TDataSession::SetSessionParam(T& field, T value) {
  if (field == value) return;
  field = value;
  if (FIsRemote && FRemoteChannel) FRemoteChannel->SessionParamsChanged();
}

void TDataSession::SetProgress(uint16_t value) { SetSessionParam(FProgress, value); }
void TDataSession::SetForceBufferFlush(bool value) { SetSessionParam(FForceBufferFlush, value); }
void TDataSession::SetStrictChangeDetection(bool value) {
  SetSessionParam(FStrictChangeDetection, value);
}
void TDataSession::SetLockRetries(uint8_t value) { SetSessionParam(FLockRetries, value); }
void TDataSession::SetLockWait(uint16_t value) { SetSessionParam(FLockWait, value); }
void TDataSession::SetLockProtocol(TLockProtocol value) { SetSessionParam(FLockProtocol, value); }

void TDataSession::SetPing(bool value) {
  if (FRemoteSettings.Ping == value) return;
  FRemoteSettings.Ping = value;
  if (FIsRemote && FRemoteChannel) FRemoteChannel->PingSettingsChanged();
}

void TDataSession::SetPingInterval(uint32_t seconds) {
  if (FRemoteSettings.PingInterval == seconds) return;
  FRemoteSettings.PingInterval = seconds;
  if (FIsRemote && FRemoteChannel) FRemoteChannel->PingSettingsChanged();
}

void TDataSession::SetIsRemote(bool value) {
  if (value == FIsRemote) return;
  if (value) {
    const AnsiString& location =
        FRemoteSettings.Host.empty() ? FRemoteSettings.Address : FRemoteSettings.Host;
    FRemoteChannel = CreateRemoteChannel(this, location);
    FIsRemote = true;
    return;
  }
  std::unique_ptr<TRemoteChannel> channel = std::move(FRemoteChannel);
  FIsRemote = false;
  channel->Disconnect();
}

AnsiString TDataSession::GetRemoteLocation() const {
  if (!FIsRemote) return AnsiString();
  return FRemoteSettings.Host.empty() ? FRemoteSettings.Address : FRemoteSettings.Host;
}

// ---------------------------------------------------------------------------
// Callbacks

void TDataSession::SetPasswordCallback(void* clientData, TPasswordCallback callback) noexcept {
  FPasswordClientData = clientData;
  FPasswordCallback = callback;
}

bool TDataSession::AskForPassword() {
  if (FPasswordCallback == nullptr) return false;
  return FPasswordCallback(FPasswordClientData);
}

void TDataSession::SetGetPathCallback(void* clientData, TGetPathCallback callback) noexcept {
  FGetPathClientData = clientData;
  FGetPathCallback = callback;
}

void TDataSession::DoGetPath(const AnsiString& dataDirectoryName, AnsiString& path) {
  if (FGetPathCallback != nullptr) FGetPathCallback(FGetPathClientData, dataDirectoryName, path);
}

void TDataSession::SetRightsCallbacks(void* clientData, TGetRightsCallback getRights,
                                      TCheckRightsCallback checkRights) noexcept {
  FRightsClientData = clientData;
  FGetRightsCallback = getRights;
  FCheckRightsCallback = checkRights;
}

void TDataSession::DoGetRights(const AnsiString& dataDirectoryName, uint32_t& rights) {
  if (FGetRightsCallback != nullptr)
    FGetRightsCallback(FRightsClientData, dataDirectoryName, rights);
}

bool TDataSession::DoCheckRights(TDataDirectoryBase* dataDirectory, uint32_t rightToCheck) {
  if (FCheckRightsCallback == nullptr) return true;
  return FCheckRightsCallback(FRightsClientData, dataDirectory, rightToCheck);
}

void TDataSession::SetInsideEngine(bool value) noexcept {
  if (value == FInsideEngine) return;
  FInsideEngine = value;
  if (value) {
    FSavedPasswordClientData = FPasswordClientData;
    FSavedPasswordCallback = FPasswordCallback;
  } else {
    FPasswordClientData = FSavedPasswordClientData;
    FPasswordCallback = FSavedPasswordCallback;
  }
}

// ---------------------------------------------------------------------------
// Passwords

TDataPassword* TDataSession::TakeStackedPassword(std::string_view value) {
  auto it = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                         [value](const auto& p) { return p->ComparePassword(value); });
  if (it == FPasswordStack.end()) return nullptr;
  FPasswordList.reserve(FPasswordList.size() + 1);
  TDataPassword* password = it->get();
  FPasswordList.push_back(std::move(*it));
  FPasswordStack.erase(it);
  return password;
}

TRemoteChannel& TDataSession::ConnectedChannel() const {
  if (FRemoteChannel == nullptr) RaiseError(KORVAL_REMOTECONNECT);
  return *FRemoteChannel;
}

// The server keeps a remote session's passwords: each change is one request
// with the password text (none for removing all).
void TDataSession::SendPasswordRequest(uint16_t requestCode, std::string_view value) {
  TRemoteRequest request(ConnectedChannel(), requestCode);
  if (requestCode != REQUEST_DELALLPASSWORDS) request.PackString(value);
  request.Exchange();
}

void TDataSession::AddPassword(std::string_view value) {
  if (FIsRemote) return SendPasswordRequest(REQUEST_ADDPASSWORD, value);
  if (value.empty() || CheckForPassword(value)) return;
  if (TakeStackedPassword(value) != nullptr) return;
  auto password = std::make_unique<TDataPassword>(this);
  password->Initialize(value);
  FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(std::string_view value) {
  if (FIsRemote) return SendPasswordRequest(REQUEST_DELPASSWORD, value);
  auto it = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                         [value](const auto& p) { return p->ComparePassword(value); });
  if (it == FPasswordList.end()) return;
  FPasswordStack.reserve(FPasswordStack.size() + 1);
  FPasswordStack.push_back(std::move(*it));
  FPasswordList.erase(it);
}

void TDataSession::DeleteAllPasswords() {
  if (FIsRemote) return SendPasswordRequest(REQUEST_DELALLPASSWORDS, {});
  FPasswordStack.reserve(FPasswordStack.size() + FPasswordList.size());
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TDataSession::CheckForPassword(std::string_view value) const noexcept {
  return GetDataPassword(value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(std::string_view value) const noexcept {
  for (const auto& password : FPasswordList) {
    if (password->ComparePassword(value)) return password.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::FindPasswordByDigest(const TMD5Digest& value) const {
  for (const auto& password : FPasswordList) {
    if (password->CompareDigest(value)) return password.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Databases

TDataDirectoryBase* TDataSession::OpenDataDirectory(std::string_view dataDirectoryName,
                                                    std::string_view dataDirectoryPath,
                                                    TOpenDirectoryOptions options) {
  const bool keepSharedTablesOpen = options.KeepSharedTablesOpen;
  const bool compareNames = options.CompareNames;
  const bool noRemoteCall = options.NoRemoteCall;
  if (FIsRemote)
    return OpenRemoteDataDirectory(dataDirectoryName, keepSharedTablesOpen, noRemoteCall);
  const bool inMemory = IsMemoryDatabaseName(dataDirectoryName);
  AnsiString path;
  if (!TrimAnsi(dataDirectoryPath).empty()) {
    path = TrimmedFolder(dataDirectoryPath);
  } else if (!inMemory) {
    path = TrimmedFolder(GetCurrentDirectoryText());
  }
  if (!inMemory) {
    AnsiString resolved;
    if (!ResolveFileName(path, resolved)) {
      RaiseError(static_cast<uint16_t>(OSError()),
                 TErrorNames().Database(AnsiString(dataDirectoryName)));
    }
    path = std::move(resolved);
  }

  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FDataDirectories.NextObject(handle, object)) {
    auto* directory = static_cast<TDataDirectoryBase*>(object);
    if (!SameFolder(directory->DirectoryPath(), path, inMemory)) continue;
    if (compareNames && !SameName(directory->DirectoryName(), dataDirectoryName)) continue;
    ++directory->FUseCount;
    return directory;
  }
  TDataDirectoryBase* opened = RegisterDataDirectory(path, dataDirectoryName, keepSharedTablesOpen);
  if (!inMemory && FPrivateUse == nullptr && IsPrivateFolder(path)) {
    // The private folder's database stays open with the session: each
    // statement's result table is opened there, and opening a folder
    // (its lock file, the look for crashed commits) costs far more than
    // the statement.
    ++opened->FUseCount;
    FPrivateUse = opened;
  }
  return opened;
}

bool TDataSession::IsPrivateFolder(const AnsiString& resolvedPath) const {
  AnsiString resolved;
  return ResolveFileName(TrimmedFolder(GetPrivateDirectory()), resolved) &&
         SameFolder(resolved, resolvedPath, false);
}

void TDataSession::ReleasePrivateUse() {
  FSpareResult.reset();
  TDataDirectoryBase* held = std::exchange(FPrivateUse, nullptr);
  if (held != nullptr) CloseDataDirectory(held);
}

// Request: the database name, then (servers from KEEP_TABLES_OPEN_VERSION)
// the keep-tables-open flag. Reply: the database's identifier on the server
// and its read-only flag.
TDataDirectoryBase* TDataSession::OpenRemoteDataDirectory(std::string_view dataDirectoryName,
                                                          bool keepSharedTablesOpen,
                                                          bool noRemoteCall) {
  int32_t remoteID = 0;
  bool readOnly = false;
  if (!noRemoteCall) {
    TRemoteChannel& channel = ConnectedChannel();
    TRemoteRequest request(channel, REQUEST_OPENDATADIR);
    request.PackString(dataDirectoryName);
    if (channel.PeerVersion() >= KEEP_TABLES_OPEN_VERSION)
      request.PackBoolean(keepSharedTablesOpen);
    request.Exchange();
    remoteID = UnpackInteger(channel);
    readOnly = UnpackBoolean(channel);
  }

  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FDataDirectories.NextObject(handle, object)) {
    auto* directory = static_cast<TDataDirectoryBase*>(object);
    if (!SameName(directory->DirectoryName(), dataDirectoryName)) continue;
    ++directory->FUseCount;
    return directory;
  }
  TDataDirectoryBase* directory = nullptr;
  try {
    directory = RegisterDataDirectory(AnsiString(), dataDirectoryName, keepSharedTablesOpen);
  } catch (...) {
    // The server holds the database open for nobody: let it go again.
    if (!noRemoteCall) CloseRemoteDataDirectory(remoteID);
    throw;
  }
  directory->SetRemoteID(remoteID);
  directory->SetRemoteReadOnly(readOnly);
  return directory;
}

TDataDirectoryBase* TDataSession::RegisterDataDirectory(const AnsiString& path,
                                                        std::string_view name,
                                                        bool keepSharedTablesOpen) {
  const TDataDirectoryFactory factory = DataDirectoryFactory.load();
  if (factory == nullptr) throw rtl::Exception("No database support is registered with the engine");
  std::unique_ptr<TDataDirectoryBase> directory = factory(*this, path, AnsiString(name));
  directory->SetKeepTablesOpen(keepSharedTablesOpen);
  // A full handle list raises here and the new database is freed again.
  TDataDirectoryBase* result = FDataDirectories.AddObject(directory, false);
  result->FUseCount = 1;
  return result;
}

// Request: the database's identifier on the server. The local database goes
// whatever the server answers, so every failure is swallowed.
void TDataSession::CloseRemoteDataDirectory(int32_t remoteID) noexcept {
  try {
    TRemoteChannel* channel = FRemoteChannel.get();
    if (channel == nullptr) return;
    TRemoteRequest request(*channel, REQUEST_CLOSEDATADIR);
    request.PackInteger(remoteID);
    request.Exchange();
  } catch (...) {}
}

void TDataSession::CloseDataDirectory(TDataDirectoryBase* existingDataDirectory,
                                      bool noRemoteCall) {
  if (existingDataDirectory == nullptr) return;
  if (FDataDirectories.FindObject(existingDataDirectory->Handle()) != existingDataDirectory) return;
  if (existingDataDirectory->FUseCount <= 0) return;
  --existingDataDirectory->FUseCount;
  if (existingDataDirectory->FUseCount > 0 || existingDataDirectory->InReset()) return;

  FDataDirectories.RemoveObject(*existingDataDirectory, false);
  if (existingDataDirectory == FPrivateUse) FPrivateUse = nullptr;
  // Freed also when the reset fails; the failure then goes to the caller.
  std::unique_ptr<TDataDirectoryBase> directory(existingDataDirectory);
  if (FIsRemote && !noRemoteCall) CloseRemoteDataDirectory(directory->RemoteID());
  directory->Reset(false);
}

void TDataSession::ResetDataDirectories(bool resetCursors) {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FDataDirectories.NextObject(handle, object)) {
    static_cast<TDataDirectoryBase*>(object)->Reset(resetCursors);
  }
}

bool TDataSession::GetHasOpenDirectories() const noexcept {
  return FDataDirectories.NumObjects() > 0;
}

TDataDirectoryBase* TDataSession::FindDataDirectory(int32_t handle) const noexcept {
  return static_cast<TDataDirectoryBase*>(FDataDirectories.FindObject(handle));
}

}  // namespace korval
