#pragma once
// TKORVALSession: the component that owns one engine session (table
// passwords, record-lock behaviour, the private folder of temporary tables,
// progress steps) and the database components of that session.
//
// Names: the global session "Default" exists from the start; the program
// places one more, "BBB". The engine session is named SessionName + "_" +
// the session number ("BBB_-1" without automatic naming). Names are compared
// with ASCII letters folded.
//
// The private folder is a native path; by default the user's cache folder
// $XDG_CACHE_HOME/mitsubachi/tmp/ (mode 0700, created when missing), where
// the engine keeps temporary tables.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/session/data_session.h"
#include "platform/dataset/component.h"

namespace korval {

class TKORVALDatabase;
class TKORVALParams;
struct TDataTraceRecord;

enum class TSessionType : uint8_t { stLocal, stRemote };

class TKORVALSession;
// The session component with AutoSessionName on among `owner`'s
// components; null when none. Datasets and databases made on that owner
// take its session.
TKORVALSession* AutoNamedSessionOf(const fw::TComponent* owner) noexcept;

class TKORVALSession : public fw::TComponent {
public:
  // With an owner that holds an automatically named session already: "This
  // auto-session already exists".
  explicit TKORVALSession(fw::TComponent* owner = nullptr);
  // Closes, gives its session number back and leaves the registry.
  ~TKORVALSession() override;

  // The engine session; reading it opens the session when needed.
  TDataSession* Handle();
  bool Active() const noexcept { return FHandle != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  const std::string& SessionName() const noexcept { return FSessionName; }
  void SetSessionName(std::string_view value);
  bool AutoSessionName() const noexcept { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  // The component's name; with AutoSessionName on, the automatic session
  // name follows it (and the owner's datasets and databases follow that).
  void SetName(std::string name);
  int32_t SessionNumber() const noexcept { return FSessionNumber; }
  bool KeepConnections() const noexcept { return FKeepConnections; }
  void SetKeepConnections(bool value) noexcept { FKeepConnections = value; }

  // Stored; while active also passed to the engine session.
  const std::string& PrivateDir() const noexcept { return FPrivateDir; }
  void SetPrivateDir(std::string_view nativePath);
  uint16_t ProgressSteps() const noexcept { return FProgressSteps; }
  // A value above 100 is ignored.
  void SetProgressSteps(uint16_t value);
  bool ForceBufferFlush() const noexcept { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const noexcept { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const noexcept { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const noexcept { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const noexcept { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value);
  // Changes only while inactive.
  TSessionType SessionType() const noexcept { return FSessionType; }
  void SetSessionType(TSessionType value);

  // Remote settings. Host, address, port, service, user, password and the
  // encryption settings change only while inactive; the others are passed
  // on at once while active.
  struct TRemoteSettings {
    bool Encryption = false;
    std::string EncryptionPassword{"quorumbakes"};
    uint8_t Compression = 0;
    std::string Host;
    std::string Address{"127.0.0.1"};
    int32_t Port = 12005;
    std::string Service;
    bool Trace = false;
    std::string User;
    std::string Password;
    uint16_t Timeout = 300;  // seconds, at least 60
    bool Ping = false;
    uint16_t PingInterval = 60;  // seconds, at least 30
    bool operator==(const TRemoteSettings&) const = default;
  };
  const TRemoteSettings& Remote() const noexcept { return FRemote; }
  // Applies the minimums; refused while active when a setting that needs an
  // inactive session changes.
  void SetRemote(const TRemoteSettings& value);

  // Parameters of remote procedure calls.
  TKORVALParams& RemoteParams() noexcept { return *FRemoteParams; }
  // Runs the server procedure `procedureName` (active session) with
  // RemoteParams as its arguments; what the procedure returns replaces
  // them. A local session has no server: RemoteParams comes back empty.
  // The server's progress reports reach OnRemoteProcedureProgress.
  void CallRemoteProcedure(std::string_view procedureName);

  // Events of a remote session, installed while it is open; each gets the
  // session. Login: asked when the server refuses the user or none is
  // given; `continueLogin` starts true, and the changed user and password
  // are tried. Without a handler a refused login is the silent abort.
  std::function<void(TKORVALSession&, std::string& user, std::string& password,
                     bool& continueLogin)>
      OnRemoteLogin;
  std::function<void(TKORVALSession&, bool& stayConnected)> OnRemoteTimeout;
  std::function<void(TKORVALSession&, int32_t numBytes, uint16_t percentDone)> OnRemoteSendProgress,
      OnRemoteReceiveProgress;
  // Only while the remote trace setting is on.
  std::function<void(TKORVALSession&, const TDataTraceRecord&)> OnRemoteTrace;
  std::function<void(TKORVALSession&, bool& doContinue, bool& stopAsking)> OnRemoteReconnect;
  std::function<void(TKORVALSession&, const std::string& status, uint16_t percentDone, bool& abort)>
      OnRemoteProcedureProgress;

  std::function<void()> OnStartup, OnShutdown;
  // Asked when a table needs a password the session does not know; the
  // handler adds one with AddPassword and sets `continueTrying`.
  std::function<void(bool& continueTrying)> OnPassword;

  // -------------------------------------------------------------------------
  // Databases

  int DatabaseCount() const noexcept { return static_cast<int>(FDatabases.size()); }
  TKORVALDatabase* Databases(int index) const { return FDatabases.at(size_t(index)); }
  // The first database of that name (ASCII letters folded) that has a name
  // or is temporary; null when none.
  TKORVALDatabase* FindDatabase(std::string_view databaseName) const;
  // The database of that name; a temporary database is made (a path name
  // becomes its folder) and opened when none exists. One more user.
  TKORVALDatabase* OpenDatabase(std::string_view databaseName);
  // One user less; the last closes a database without KeepConnection and
  // frees a temporary one.
  void CloseDatabase(TKORVALDatabase* database);
  // Frees every temporary database without users.
  void DropConnections();
  // Names of the non-temporary databases, sorted.
  std::vector<std::string> GetDatabaseNames() const;
  std::vector<std::string> GetTableNames(std::string_view databaseName);

  // Table passwords (need an active session).
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  bool GetPassword();

  void CheckActive() const;
  void CheckInactive() const;

  // Used by the database components and the engine events.
  void AddDatabase(TKORVALDatabase* database);
  void RemoveDatabase(TKORVALDatabase* database) noexcept;
  TKORVALDatabase* LookupDatabase(std::string_view databaseName) const;
  // Binds this component to an engine session the engine hands over; it is
  // released, never closed, by this component.
  void AttachEngineSession(TDataSession* session);

private:
  void OpenSession();
  void CloseSession() noexcept;
  void ApplySettings(TDataSession& session);
  void MakeAutoSessionName();
  // Datasets and databases on the same owner take this session's name.
  void PropagateSessionName();
  template <typename T>
  void SetSessionParam(T& field, T value, void (TDataSession::*setter)(T));
  static bool PasswordCallback(void* clientData);
  // The hooks of a remote session (null procedures remove them).
  static void SetRemoteHooks(TDataSession& session, TKORVALSession* client);

  TDataSession* FHandle = nullptr;
  bool FHandedOver = false;
  std::vector<TKORVALDatabase*> FDatabases;
  bool FKeepConnections = true;
  bool FAutoSessionName = false;
  bool FApplyingAutoName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
  std::string FPrivateDir;
  uint16_t FProgressSteps = DefaultProgressSteps;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = DefaultSessionLockRetries;
  uint16_t FLockWaitTime = DefaultSessionLockWait;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = TSessionType::stLocal;
  TRemoteSettings FRemote;
  std::unique_ptr<TKORVALParams> FRemoteParams;
};

}  // namespace korval
