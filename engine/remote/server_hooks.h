#pragma once
// The hooks by which a database server reports its events to the component
// layer: server start and stop, its log, client connections and logins,
// scheduled events and server procedures. The component layer installs
// them once (engine_events.h); only a server calls them, and this engine
// never runs as one, so a client process installs them and never sees
// them fire.
//
// As with the engine's other hooks (engine_hooks.h), the server calls the
// TServerHooks method of the event, which does nothing while no callback is
// installed; a callback's exception propagates to the server code that
// fired the event. Installing a null callback removes the hook. Texts are
// CP932.
//
// User data: an object of the program's own that the connect event may
// hand the server and the later events of that connection give back. The
// server keeps the pointer and never frees what it points to.

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/remote/remote_admin.h"
#include "engine/storage/session/remote_channel.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataSession;
class THookSession;

// What the server keeps for the procedure calls of one of its sessions on
// behalf of the procedure hook, and frees with that session.
class TServerCallbackObject {
public:
  virtual ~TServerCallbackObject() = default;
};

using pServerNotifyCallback = bool (*)(void* clientData);
using pServerLogEventCallback = bool (*)(void* clientData, const TDataLogRecord& logRecord);
using pServerLogCountCallback = bool (*)(void* clientData, int32_t& logCount);
using pServerLogRecordCallback = bool (*)(void* clientData, int32_t number,
                                          TDataLogRecord& logRecord);
using pServerConnectCallback = bool (*)(void* clientData, bool isEncrypted,
                                        const rtl::AnsiString& connectAddress, void*& userData);
using pServerReconnectCallback = bool (*)(void* clientData, bool isEncrypted,
                                          const rtl::AnsiString& connectAddress, void* userData);
using pServerLoginCallback = bool (*)(void* clientData, const rtl::AnsiString& userName,
                                      void* userData);
using pServerLogoutCallback = bool (*)(void* clientData, void*& userData);
using pServerDisconnectCallback = bool (*)(void* clientData, void* userData,
                                           const rtl::AnsiString& lastConnectAddress);
using pServerScheduledEventCallback = bool (*)(void* clientData, const rtl::AnsiString& eventName,
                                               bool& completed);
// One server procedure of `session`: `callbackObject` is the session's slot
// for the hook's own object (the server frees it with the session);
// `outgoing` starts empty and is the procedure's reply.
using pServerProcedureCallback = bool (*)(void* clientData, TDataSession* session,
                                          std::unique_ptr<TServerCallbackObject>& callbackObject,
                                          const rtl::AnsiString& procedureName,
                                          const TParameterList& incoming, TParameterList& outgoing);

class TServerHooks {
public:
  TServerHooks() = default;
  TServerHooks(const TServerHooks&) = delete;
  TServerHooks& operator=(const TServerHooks&) = delete;

  void SetServerStartCallback(void* clientData, pServerNotifyCallback callback) noexcept;
  void SetServerStopCallback(void* clientData, pServerNotifyCallback callback) noexcept;
  void SetServerLogEventCallback(void* clientData, pServerLogEventCallback callback) noexcept;
  void SetServerLogCountCallback(void* clientData, pServerLogCountCallback callback) noexcept;
  void SetServerLogRecordCallback(void* clientData, pServerLogRecordCallback callback) noexcept;
  void SetServerConnectCallback(void* clientData, pServerConnectCallback callback) noexcept;
  void SetServerReconnectCallback(void* clientData, pServerReconnectCallback callback) noexcept;
  void SetServerLoginCallback(void* clientData, pServerLoginCallback callback) noexcept;
  void SetServerLogoutCallback(void* clientData, pServerLogoutCallback callback) noexcept;
  void SetServerDisconnectCallback(void* clientData, pServerDisconnectCallback callback) noexcept;
  void SetServerScheduledEventCallback(void* clientData,
                                       pServerScheduledEventCallback callback) noexcept;
  void SetServerProcedureCallback(void* clientData, pServerProcedureCallback callback) noexcept;

  // The events. The var arguments come back as the callback left them.
  void ServerStart();
  void ServerStop();
  void ServerLogEvent(const TDataLogRecord& logRecord);
  void ServerLogCount(int32_t& logCount);
  void ServerLogRecord(int32_t number, TDataLogRecord& logRecord);
  void ServerConnect(bool isEncrypted, const rtl::AnsiString& connectAddress, void*& userData);
  void ServerReconnect(bool isEncrypted, const rtl::AnsiString& connectAddress, void* userData);
  void ServerLogin(const rtl::AnsiString& userName, void* userData);
  void ServerLogout(void*& userData);
  void ServerDisconnect(void* userData, const rtl::AnsiString& lastConnectAddress);
  void ServerScheduledEvent(const rtl::AnsiString& eventName, bool& completed);
  // Empties `outgoing`, then, with a callback installed, runs it with the
  // session marked inside the engine (unmarked afterwards, also when it
  // throws, unless it was marked before).
  void ServerProcedure(THookSession& session,
                       std::unique_ptr<TServerCallbackObject>& callbackObject,
                       const rtl::AnsiString& procedureName, const TParameterList& incoming,
                       TParameterList& outgoing);

private:
  template <class TCallback>
  struct THook {
    void* ClientData = nullptr;
    TCallback Callback = nullptr;
  };
  // A copy of the hook, taken under the lock: server events fire on the
  // server's threads while the component layer may install or remove.
  template <class TCallback>
  THook<TCallback> Take(const THook<TCallback>& hook) const {
    std::lock_guard lock(FLock);
    return hook;
  }
  template <class TCallback>
  void Put(THook<TCallback>& hook, void* clientData, TCallback callback) noexcept {
    std::lock_guard lock(FLock);
    hook.ClientData = callback != nullptr ? clientData : nullptr;
    hook.Callback = callback;
  }

  mutable std::mutex FLock;
  THook<pServerNotifyCallback> FServerStart;
  THook<pServerNotifyCallback> FServerStop;
  THook<pServerLogEventCallback> FServerLogEvent;
  THook<pServerLogCountCallback> FServerLogCount;
  THook<pServerLogRecordCallback> FServerLogRecord;
  THook<pServerConnectCallback> FServerConnect;
  THook<pServerReconnectCallback> FServerReconnect;
  THook<pServerLoginCallback> FServerLogin;
  THook<pServerLogoutCallback> FServerLogout;
  THook<pServerDisconnectCallback> FServerDisconnect;
  THook<pServerScheduledEventCallback> FServerScheduledEvent;
  THook<pServerProcedureCallback> FServerProcedure;
};

// The server hooks of the process.
TServerHooks& GetServerHooks() noexcept;

}  // namespace korval
