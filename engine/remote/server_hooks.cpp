/*
 * Stores the callbacks for server events and fires them. Each setter writes its slot through Put,
 * and each event method copies the slot through Take, then calls the callback from that copy. The
 * lock guards only the slots and is free again while a callback runs, so a callback may itself
 * install or remove hooks. The callbacks' bool results are ignored; answers come back through
 * reference arguments. Procedure calls additionally mark their session for the duration of the
 * callback.
 */
#include "engine/remote/server_hooks.h"

#include "engine/storage/codec/engine_hooks.h"

namespace korval {

namespace {

// Marks the session inside the engine for one procedure call and leaves
// the mark as it found it.
class TInsideEngineScope {
public:
  // The earlier mark is read in the initializer list, before the body sets it; the other way round
  // it would always read true and the destructor would never unmark.
  explicit TInsideEngineScope(THookSession& session)
      : FSession(session), FWasInside(session.GetInsideEngine()) {
    FSession.SetInsideEngine(true);
  }
  ~TInsideEngineScope() {
    // In a nested call the outer scope owns the mark: clearing it here would leave the rest of the
    // outer callback running unmarked.
    if (FWasInside) return;
    // Destructors are noexcept by default, so an exception leaving this one would end the process,
    // even while a callback's own exception is unwinding.
    try {
      FSession.SetInsideEngine(false);
    } catch (...) {
      // Unmarking only puts back a saved callback; nothing to report from
      // a destructor.
    }
  }
  // A copy would run the destructor twice and could clear the mark while the first scope is still
  // active.
  TInsideEngineScope(const TInsideEngineScope&) = delete;
  TInsideEngineScope& operator=(const TInsideEngineScope&) = delete;

private:
  THookSession& FSession;
  bool FWasInside;
};

}  // namespace

// Data and callback change together under the lock, so an event firing at the same moment sees the
// old pair or the new one, never a mixture. The same holds for the setters below.
void TServerHooks::SetServerStartCallback(void* clientData,
                                          pServerNotifyCallback callback) noexcept {
  Put(FServerStart, clientData, callback);
}
void TServerHooks::SetServerStopCallback(void* clientData,
                                         pServerNotifyCallback callback) noexcept {
  Put(FServerStop, clientData, callback);
}
void TServerHooks::SetServerLogEventCallback(void* clientData,
                                             pServerLogEventCallback callback) noexcept {
  Put(FServerLogEvent, clientData, callback);
}
void TServerHooks::SetServerLogCountCallback(void* clientData,
                                             pServerLogCountCallback callback) noexcept {
  Put(FServerLogCount, clientData, callback);
}
void TServerHooks::SetServerLogRecordCallback(void* clientData,
                                              pServerLogRecordCallback callback) noexcept {
  Put(FServerLogRecord, clientData, callback);
}
void TServerHooks::SetServerConnectCallback(void* clientData,
                                            pServerConnectCallback callback) noexcept {
  Put(FServerConnect, clientData, callback);
}
void TServerHooks::SetServerReconnectCallback(void* clientData,
                                              pServerReconnectCallback callback) noexcept {
  Put(FServerReconnect, clientData, callback);
}
void TServerHooks::SetServerLoginCallback(void* clientData,
                                          pServerLoginCallback callback) noexcept {
  Put(FServerLogin, clientData, callback);
}
void TServerHooks::SetServerLogoutCallback(void* clientData,
                                           pServerLogoutCallback callback) noexcept {
  Put(FServerLogout, clientData, callback);
}
void TServerHooks::SetServerDisconnectCallback(void* clientData,
                                               pServerDisconnectCallback callback) noexcept {
  Put(FServerDisconnect, clientData, callback);
}
void TServerHooks::SetServerScheduledEventCallback(
    void* clientData, pServerScheduledEventCallback callback) noexcept {
  Put(FServerScheduledEvent, clientData, callback);
}
void TServerHooks::SetServerProcedureCallback(void* clientData,
                                              pServerProcedureCallback callback) noexcept {
  Put(FServerProcedure, clientData, callback);
}

// An event that has already taken its copy still calls the callback after another thread removes
// it, so the client data must outlive calls in progress, not just the installation. This applies
// to each event below.
void TServerHooks::ServerStart() {
  if (const auto hook = Take(FServerStart); hook.Callback) hook.Callback(hook.ClientData);
}

void TServerHooks::ServerStop() {
  if (const auto hook = Take(FServerStop); hook.Callback) hook.Callback(hook.ClientData);
}

void TServerHooks::ServerLogEvent(const TDataLogRecord& logRecord) {
  if (const auto hook = Take(FServerLogEvent); hook.Callback)
    hook.Callback(hook.ClientData, logRecord);
}

// Without a callback logCount keeps the value the caller passed in, so the caller must initialize
// it.
void TServerHooks::ServerLogCount(int32_t& logCount) {
  if (const auto hook = Take(FServerLogCount); hook.Callback)
    hook.Callback(hook.ClientData, logCount);
}

// The record is likewise left untouched when no callback is installed.
void TServerHooks::ServerLogRecord(int32_t number, TDataLogRecord& logRecord) {
  if (const auto hook = Take(FServerLogRecord); hook.Callback)
    hook.Callback(hook.ClientData, number, logRecord);
}

// userData is a reference, so the callback can set the pointer for this connection; reconnect,
// login and disconnect receive it by value and cannot replace it.
void TServerHooks::ServerConnect(bool isEncrypted, const rtl::AnsiString& connectAddress,
                                 void*& userData) {
  if (const auto hook = Take(FServerConnect); hook.Callback)
    hook.Callback(hook.ClientData, isEncrypted, connectAddress, userData);
}

void TServerHooks::ServerReconnect(bool isEncrypted, const rtl::AnsiString& connectAddress,
                                   void* userData) {
  if (const auto hook = Take(FServerReconnect); hook.Callback)
    hook.Callback(hook.ClientData, isEncrypted, connectAddress, userData);
}

void TServerHooks::ServerLogin(const rtl::AnsiString& userName, void* userData) {
  if (const auto hook = Take(FServerLogin); hook.Callback)
    hook.Callback(hook.ClientData, userName, userData);
}

// Passed by reference again, so the callback can clear or exchange the pointer at logout, and a
// later disconnect should be given the updated one.
void TServerHooks::ServerLogout(void*& userData) {
  if (const auto hook = Take(FServerLogout); hook.Callback)
    hook.Callback(hook.ClientData, userData);
}

void TServerHooks::ServerDisconnect(void* userData, const rtl::AnsiString& lastConnectAddress) {
  if (const auto hook = Take(FServerDisconnect); hook.Callback)
    hook.Callback(hook.ClientData, userData, lastConnectAddress);
}

// The callback reports through completed; with none installed, the caller's initial value stands.
void TServerHooks::ServerScheduledEvent(const rtl::AnsiString& eventName, bool& completed) {
  if (const auto hook = Take(FServerScheduledEvent); hook.Callback)
    hook.Callback(hook.ClientData, eventName, completed);
}

void TServerHooks::ServerProcedure(THookSession& session,
                                   std::unique_ptr<TServerCallbackObject>& callbackObject,
                                   const rtl::AnsiString& procedureName,
                                   const TParameterList& incoming, TParameterList& outgoing) {
  // Emptied before the hook is looked up, so a reply left from an earlier call does not survive
  // even when no callback is installed. For the same reason incoming must not be the same object
  // as outgoing.
  outgoing = TParameterList();
  const auto hook = Take(FServerProcedure);
  if (!hook.Callback) return;
  // Placed after the early return, so a session is not touched when there is nothing to call; the
  // scope lasts until the callback returns or throws.
  TInsideEngineScope inside(session);
  hook.Callback(hook.ClientData, session.HookDataSession(), callbackObject, procedureName, incoming,
                outgoing);
}

// The object is created on the first call, and the language makes that initialization thread-safe,
// so threads may race to be first.
TServerHooks& GetServerHooks() noexcept {
  static TServerHooks hooks;
  return hooks;
}

}  // namespace korval
