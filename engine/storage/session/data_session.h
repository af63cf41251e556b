#pragma once
// Sessions and table passwords.
//
// A session is the context in which a client works: its open databases, the
// table passwords it knows, its private folder for temporary tables, and the
// lock and change-detection settings every table and cursor of the session
// obeys. The engine object creates sessions and owns them
// (TDataEngine::StartDataSession).
//
// A table password carries its text, the MD5 digest of the text, and a
// cipher state keyed with the 16 digest bytes. An encrypted table stores the
// digest enciphered under that same key, so only the right password deciphers
// it back to its own digest (CompareDigest).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/support/handle_objects.h"
#include "engine/storage/support/thread_timer.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataEngine;

// How TDataSession::OpenDataDirectory opens a database; the defaults are
// the ordinary open.
struct TOpenDirectoryOptions {
  // The database keeps its shared tables open when their last user closes
  // them.
  bool KeepSharedTablesOpen = false;
  bool CompareNames = false;
  bool NoRemoteCall = false;
};

class TDataSession;

// ---------------------------------------------------------------------------
// Table passwords

class TDataPassword {
public:
  explicit TDataPassword(TDataSession* owner) noexcept : FDataSession(owner) {}
  // Frees the cipher state when this object owns it.
  ~TDataPassword() = default;
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text (case and blanks unchanged), its digest and a cipher
  // state keyed with the digest. On failure the object is as before.
  void Initialize(std::string_view password);

  // True when the 16 stored bytes of `value`, deciphered with this
  // password's state, give this password's digest. `value` is not changed.
  bool CompareDigest(const TMD5Digest& value) const;
  // True when `value` is exactly this password's text (case-sensitive).
  bool ComparePassword(std::string_view value) const noexcept;

  // Takes over the text, digest and cipher state of `value` without owning
  // the state: a table's private password refers to its session's.
  void Copy(const TDataPassword& value);

  TDataSession* DataSession() const noexcept { return FDataSession; }
  const AnsiString& Password() const noexcept { return FPassword; }
  const TMD5Digest& Digest() const noexcept { return FDigest; }
  // The cipher state for the engine's Encrypt/Decrypt; nullptr before
  // Initialize or Copy.
  TCipherState* Data() const noexcept { return FData; }
  // True when this object owns its state (Initialize), false when it only
  // refers to another password's (Copy).
  bool OwnsData() const noexcept { return FOwnedData != nullptr; }

private:
  // The hooks of the owning session; without one the active engine's.
  TEngineHooks& Hooks() const;

  TDataSession* FDataSession;
  AnsiString FPassword;
  TMD5Digest FDigest;
  TCipherState* FData = nullptr;
  std::unique_ptr<TCipherState> FOwnedData;
};

// ---------------------------------------------------------------------------
// Open databases of a session

// An open database as its session keeps it. The databases code derives its
// database class from this; the session registers each under a handle
// (1 and up while registered, else 0), counts its users and resets and frees
// it when the last user closes it.
class TDataDirectoryBase : public THandleObject {
public:
  // The database's folder (an engine path ending in "\"; empty for the
  // in-memory database without a folder) and its name.
  virtual const AnsiString& DirectoryPath() const noexcept = 0;
  virtual const AnsiString& DirectoryName() const noexcept = 0;
  // Whether shared tables stay open when no cursor uses them.
  virtual void SetKeepTablesOpen(bool value) = 0;
  // True while the database is in the middle of its own reset: a close then
  // only lowers the use count.
  virtual bool InReset() const noexcept = 0;
  // Rolls back an open transaction and resets statements, and with
  // `resetCursors` the cursors too.
  virtual void Reset(bool resetCursors) = 0;

  // A database of a remote session marked read-only by the server's open
  // reply: its tables refuse writes before any request goes out.
  virtual void SetRemoteReadOnly(bool value) noexcept = 0;

  // Number of opens not yet matched by a close.
  int32_t UseCount() const noexcept { return FUseCount; }
  // The database's identifier on the server (remote sessions; 0 otherwise).
  int32_t RemoteID() const noexcept { return FRemoteID; }
  void SetRemoteID(int32_t value) noexcept { FRemoteID = value; }

private:
  friend class TDataSession;
  int32_t FUseCount = 0;
  int32_t FRemoteID = 0;
};

// Creates the database object of a folder for a session; it opens or creates
// the database's lock file and raises the engine's error when it cannot.
using TDataDirectoryFactory = std::unique_ptr<TDataDirectoryBase> (*)(TDataSession& session,
                                                                      const AnsiString& path,
                                                                      const AnsiString& name);

// The databases code registers its factory here (nullptr unregisters);
// returns the one registered before.
TDataDirectoryFactory SetDataDirectoryFactory(TDataDirectoryFactory factory) noexcept;

// ---------------------------------------------------------------------------
// Sessions

// Record locking protocol of cursors.
enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Asked when no known password opens an encrypted table; returns true when
// the user supplied one (the caller has added it to the session by then).
using TPasswordCallback = bool (*)(void* clientData);
// Gives the folder of a database known by name (the in-memory database
// "Memory"); may change `path`.
using TGetPathCallback = void (*)(void* clientData, const AnsiString& dataDirectoryName,
                                  AnsiString& path);
// Rights of a database server's sessions: a bit per right. Only a server's
// sessions ask these.
using TGetRightsCallback = void (*)(void* clientData, const AnsiString& dataDirectoryName,
                                    uint32_t& rights);
using TCheckRightsCallback = bool (*)(void* clientData, TDataDirectoryBase* dataDirectory,
                                      uint32_t rightToCheck);

// Something a layer above keeps with the session between its uses: the
// spare result table a finished statement leaves for the next one. It may
// hold a use of the private folder's database, so it is freed before the
// session's databases are.
class TSessionKeepsake {
public:
  virtual ~TSessionKeepsake() = default;
};

inline constexpr int32_t MaxDataDirectories = 512;
inline constexpr uint16_t DefaultProgressSteps = 20;
inline constexpr uint8_t DefaultSessionLockRetries = 15;
inline constexpr uint16_t DefaultSessionLockWait = 100;  // milliseconds

class TDataSession : public THookSession {
public:
  // Sets the defaults; the private folder starts as the engine's temporary
  // folder. Passwords cipher through `hooks`, the owner's.
  TDataSession(TDataEngine* owner, TEngineHooks& hooks);
  // Resets every database (first without, then with cursors), frees them,
  // and only then frees the passwords, so no table outlives the cipher state
  // it refers to. Never throws.
  virtual ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine* DataEngine() const noexcept { return FDataEngine; }
  TEngineHooks& Hooks() const noexcept { return *FHooks; }

  const AnsiString& Name() const noexcept { return FName; }
  void SetName(std::string_view value) { FName = AnsiString(value); }

  // The folder of the session's temporary tables: the stored folder, or when
  // none is stored the current folder, always ending in "\". Setting the
  // empty text clears it; any other text is stored trimmed, with "\" added
  // when missing.
  AnsiString GetPrivateDirectory() const;
  void SetPrivateDirectory(std::string_view value);

  // The spare result table kept for the session's next statement (null:
  // none); the taker owns it. Keeping one frees the one kept before. A
  // change of the private folder frees it.
  std::unique_ptr<TSessionKeepsake> TakeSpareResult() noexcept { return std::move(FSpareResult); }
  void KeepSpareResult(std::unique_ptr<TSessionKeepsake> spare) noexcept {
    FSpareResult = std::move(spare);
  }

  // Number of progress steps long operations report (backup, restore,
  // optimise, alter, copy), and the percentage of one step: 100 div steps,
  // 100 for 0 steps.
  uint16_t Progress() const noexcept { return FProgress; }
  void SetProgress(uint16_t value);
  int32_t GetProgressPercent() const noexcept { return FProgress == 0 ? 100 : 100 / FProgress; }

  // Flush the operating system's buffers after every write of a table file.
  bool ForceBufferFlush() const noexcept { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  // Detect other processes' changes with the table read lock held.
  bool StrictChangeDetection() const noexcept { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value);
  // Retries of record, table and semaphore locks and the wait between them.
  uint8_t LockRetries() const noexcept { return FLockRetries; }
  void SetLockRetries(uint8_t value);
  uint16_t LockWait() const noexcept { return FLockWait; }
  void SetLockWait(uint16_t value);
  TLockProtocol LockProtocol() const noexcept { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value);

  // -------------------------------------------------------------------------
  // Remote sessions

  // Making a session remote gives it a channel to the database server from
  // the remote subsystem; while none is registered the session stays local
  // and the engine's remote connection error is raised. Making it local
  // again disconnects and frees the channel.
  bool IsRemote() const noexcept { return FIsRemote; }
  void SetIsRemote(bool value);
  // The channel of a remote session, else nullptr.
  TRemoteChannel* RemoteChannel() const noexcept { return FRemoteChannel.get(); }
  // The channel for a request: KORVAL_REMOTECONNECT when there is none.
  TRemoteChannel& ConnectedChannel() const;
  // Never a database server's session here.
  bool GetIsServer() const noexcept { return false; }
  // Error texts name the server of a remote session by its host name, or
  // its address when it has none; empty for a local session.
  AnsiString GetRemoteLocation() const;

  // Settings of the connection, kept for the remote subsystem. Their
  // defaults: loopback address, port 12005, time-out 300 s, a keep-alive
  // ping every 60 s (off), no compression, no encryption with the default
  // encryption password.
  struct TRemoteSettings {
    AnsiString Host;
    AnsiString Address{"127.0.0.1"};
    uint16_t Port = 12005;
    AnsiString Service;
    AnsiString UserName;
    AnsiString Password;
    uint32_t TimeOut = 300;  // seconds
    bool Ping = false;
    uint32_t PingInterval = 60;  // seconds
    uint8_t Compression = 0;
    bool IsEncrypted = false;
    AnsiString EncryptPassword{"quorumbakes"};
  };
  TRemoteSettings& RemoteSettings() noexcept { return FRemoteSettings; }
  // The last auto-increment value this session gave a record (LASTAUTOINC).
  int32_t SessionLastAutoInc() const noexcept { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(int32_t value) noexcept { FSessionLastAutoInc = value; }
  // The keep-alive settings, passed on to a remote session's channel.
  void SetPing(bool value);
  void SetPingInterval(uint32_t seconds);
  const TRemoteSettings& RemoteSettings() const noexcept { return FRemoteSettings; }
  // The keep-alive timer of a remote session; created with the session and
  // stopped (its thread joined) before the session is freed.
  TThreadTimer& PingTimer() noexcept { return *FPingTimer; }

  // -------------------------------------------------------------------------
  // Callbacks into the client

  void SetPasswordCallback(void* clientData, TPasswordCallback callback) noexcept;
  // Calls the password callback; false when none is set.
  bool AskForPassword();
  void SetGetPathCallback(void* clientData, TGetPathCallback callback) noexcept;
  // Lets the get-path callback give the folder of a database named
  // `dataDirectoryName`; without one `path` stays as it is.
  void DoGetPath(const AnsiString& dataDirectoryName, AnsiString& path);
  void SetRightsCallbacks(void* clientData, TGetRightsCallback getRights,
                          TCheckRightsCallback checkRights) noexcept;
  // A server's rights lookup; without a callback `rights` stays as it is.
  void DoGetRights(const AnsiString& dataDirectoryName, uint32_t& rights);
  // A server's rights check; true without a callback.
  bool DoCheckRights(TDataDirectoryBase* dataDirectory, uint32_t rightToCheck);
  // Marks the session while the engine calls back into the client (record
  // and transaction triggers): marking keeps a copy of the password callback
  // and unmarking puts that copy back, so a callback changed inside a trigger
  // does not outlast it. Setting the current value does nothing.
  void SetInsideEngine(bool value) noexcept override;
  bool GetInsideEngine() const noexcept override { return FInsideEngine; }
  TDataSession* HookDataSession() noexcept override { return this; }

  // -------------------------------------------------------------------------
  // Passwords

  // Ignores the empty text and a known one; revives a removed password of
  // the same text (same object, same cipher state) before making a new one.
  // A remote session sends the three changes to the server instead, which
  // opens the tables.
  void AddPassword(std::string_view value);
  // Moves the first matching password to the removed ones; nothing when none
  // matches.
  void DeletePassword(std::string_view value);
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view value) const noexcept;
  TDataPassword* GetDataPassword(std::string_view value) const noexcept;
  // The first known password whose cipher state deciphers `value` (a table's
  // stored digest) to its own digest, or nullptr.
  TDataPassword* FindPasswordByDigest(const TMD5Digest& value) const;
  size_t PasswordCount() const noexcept { return FPasswordList.size(); }

  // -------------------------------------------------------------------------
  // Databases

  // The database of a folder, opened once per session: a registered one with
  // the same folder (and with CompareNames the same name) gets one more
  // user; otherwise a new one is created, registered and given one user.
  // "Memory" is the in-memory database: its folder is the given path, or
  // empty. Any other name without a path means the current folder; its
  // folder is resolved to the spelling on disk (os_paths.h) and compared as
  // spelled, and a folder name that cannot be resolved raises the engine
  // code of the operating-system error.
  // On a remote session the server opens the database by name first (unless
  // NoRemoteCall); databases are matched by name alone and a new one has
  // no folder and takes its identifier and read-only flag from the reply.
  TDataDirectoryBase* OpenDataDirectory(std::string_view dataDirectoryName,
                                        std::string_view dataDirectoryPath,
                                        TOpenDirectoryOptions options = {});
  // One user less; the last user's close unregisters, resets (without
  // cursors) and frees the database, telling the server first on a remote
  // session (unless `noRemoteCall`; a failure there is ignored).
  // Unregistered databases and databases without users are ignored.
  void CloseDataDirectory(TDataDirectoryBase* existingDataDirectory, bool noRemoteCall = false);
  // Resets every registered database, with or without its cursors.
  void ResetDataDirectories(bool resetCursors);
  bool GetHasOpenDirectories() const noexcept;
  // The registered database of a handle, or nullptr.
  TDataDirectoryBase* FindDataDirectory(int32_t handle) const noexcept;

private:
  TDataPassword* TakeStackedPassword(std::string_view value);
  void SendPasswordRequest(uint16_t requestCode, std::string_view value);
  TDataDirectoryBase* OpenRemoteDataDirectory(std::string_view dataDirectoryName,
                                              bool keepSharedTablesOpen, bool noRemoteCall);
  TDataDirectoryBase* RegisterDataDirectory(const AnsiString& path, std::string_view name,
                                            bool keepSharedTablesOpen);
  void CloseRemoteDataDirectory(int32_t remoteID) noexcept;
  bool IsPrivateFolder(const AnsiString& resolvedPath) const;
  void ReleasePrivateUse();
  template <typename T>
  void SetSessionParam(T& field, T value);

  TDataEngine* FDataEngine;
  TEngineHooks* FHooks;
  AnsiString FName;
  // The open databases, owned, by handle.
  THandleObjects FDataDirectories{MaxDataDirectories, false};
  AnsiString FPrivateDirectory;
  // The session's own use of the private folder's database (null until a
  // statement opens it; given back when the private folder changes).
  TDataDirectoryBase* FPrivateUse = nullptr;
  std::unique_ptr<TSessionKeepsake> FSpareResult;
  uint16_t FProgress = DefaultProgressSteps;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetries = DefaultSessionLockRetries;
  uint16_t FLockWait = DefaultSessionLockWait;
  TLockProtocol FLockProtocol = lpPessimistic;
  bool FIsRemote = false;
  bool FInsideEngine = false;
  int32_t FSessionLastAutoInc = 0;
  TRemoteSettings FRemoteSettings;
  std::unique_ptr<TThreadTimer> FPingTimer;
  std::unique_ptr<TRemoteChannel> FRemoteChannel;

  void* FPasswordClientData = nullptr;
  TPasswordCallback FPasswordCallback = nullptr;
  void* FSavedPasswordClientData = nullptr;
  TPasswordCallback FSavedPasswordCallback = nullptr;
  void* FGetPathClientData = nullptr;
  TGetPathCallback FGetPathCallback = nullptr;
  void* FRightsClientData = nullptr;
  TGetRightsCallback FGetRightsCallback = nullptr;
  TCheckRightsCallback FCheckRightsCallback = nullptr;
};

}  // namespace korval
