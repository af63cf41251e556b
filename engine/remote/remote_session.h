#pragma once
// The client side of a remote session: one TCP connection to a database
// server, the connection and login exchanges, one request at a time with
// time-outs, progress and trace callbacks, the server's callbacks inside a
// reply, reconnection after a lost connection, logout and the keep-alive.
//
// The storage engine's TDataSession owns one of these as its remote channel
// (RegisterRemoteSessions installs the factory). Settings are read from the
// session when they are used: address, port, credentials, encryption,
// compression, time-out and keep-alive from its remote settings, the six
// session parameters from the session itself.
//
// Threads: the caller's (requests, login, logout), the timer's (keep-alive
// ticks) and the keep-alive thread's (pings). The request lock serialises
// whole exchanges between them. Callbacks run on the thread of the exchange.
//
// Waiting: TimeOut and PingInterval are seconds; one second is WaitUnitMs
// milliseconds (1000; tests set less). Every wait ends: a late reply asks the
// time-out callback each period, and without one the connection is lost.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/remote/message_framing.h"
#include "engine/remote/remote_socket.h"
#include "engine/remote/trace_record.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/support/thread_timer.h"

namespace korval {

// Server callback types a reply may carry in place of its result.
constexpr uint16_t CALLBACK_PASSWORD = 0;
constexpr uint16_t CALLBACK_PROCEDUREPROGRESS = 7;
// Result code of a reply that is a server callback.
constexpr uint16_t RESULT_CALLBACK = 11284;

using pLoginCallback = bool (*)(void* clientData, AnsiString& userName, AnsiString& password);
using pTimeoutCallback = void (*)(void* clientData, bool& stayConnected);
using pSendReceiveCallback = void (*)(void* clientData, int32_t numBytes, uint16_t percentDone);
using pTraceCallback = void (*)(void* clientData, const TDataTraceRecord& record);
using pReconnectCallback = void (*)(void* clientData, bool& doContinue, bool& stopAsking);
using pProcedureProgressCallback = void (*)(void* clientData, const AnsiString& status,
                                            uint16_t percentDone, bool& abort);

class TRemoteClientSession final : public TRemoteChannel {
public:
  explicit TRemoteClientSession(TDataSession& session);
  // Stops the keep-alive and closes the connection.
  ~TRemoteClientSession() override;

  // Seams for tests: how sockets are made, and the length of one second.
  void SetSocketFactory(std::function<std::unique_ptr<TDataSocket>()> factory) {
    FSocketFactory = std::move(factory);
  }
  void SetWaitUnitMs(int ms) noexcept { FWaitUnitMs = ms; }

  // Callbacks (a null procedure removes one).
  void SetLoginCallback(void* data, pLoginCallback cb) noexcept { FLogin = {data, cb}; }
  void SetTimeoutCallback(void* data, pTimeoutCallback cb) noexcept { FTimeout = {data, cb}; }
  void SetSendCallback(void* data, pSendReceiveCallback cb) noexcept { FSend = {data, cb}; }
  void SetReceiveCallback(void* data, pSendReceiveCallback cb) noexcept { FReceive = {data, cb}; }
  void SetTraceCallback(void* data, pTraceCallback cb) noexcept { FTrace = {data, cb}; }
  void SetReconnectCallback(void* data, pReconnectCallback cb) noexcept { FReconnect = {data, cb}; }
  void SetProcedureProgressCallback(void* data, pProcedureProgressCallback cb) noexcept {
    FProcedureProgress = {data, cb};
  }
  void SetTracing(bool value) noexcept { FTracing = value; }

  // Session lifecycle.
  void Connect();
  void Login();
  // Never raises.
  void Logout() noexcept;
  void SetSessionParams();
  void Reconnect();
  void HandleReconnect();

  bool Connected() const noexcept { return FSocket && FSocket->Connected(); }
  bool LoggedIn() const noexcept { return FLoggedIn; }
  int32_t RemoteID() const noexcept { return FRemoteID; }
  int64_t RemoteEngineVersion() const noexcept { return FFraming.PeerVersion(); }
  int32_t RemoteEngineBuildNumber() const noexcept { return FRemoteBuild; }
  const AnsiString& RemoteUniqueID() const noexcept { return FRemoteUniqueID; }
  bool Pinging() const noexcept { return FPinging.load(); }

  TMessageFraming& Framing() noexcept { return FFraming; }

  // TRemoteChannel
  void StartRemoteRequest() override;
  void EndRemoteRequest() override;
  void CheckForConnection(bool interactive) override;
  void SetRequestCode(uint16_t value) override { FFraming.SetRequestCode(value); }
  uint16_t GetRequestCode() const override { return FFraming.GetRequestCode(); }
  void BeginPack() override { FFraming.BeginPack(); }
  void Pack(std::span<const uint8_t> item) override { FFraming.Pack(item); }
  void PackString(std::string_view text) override { FFraming.PackString(text); }
  void EndPack() override { FFraming.EndPack(); }
  void PackParameters(const TParameterList& list) override;
  void SendReceive() override;
  void Send() override;
  // Reads the final reply, serving password and procedure-progress
  // callbacks and, through the channel's handler, the requester's own;
  // `callbackType` is the type of the last callback read.
  void Receive(uint16_t& callbackType) override;
  int32_t GetResultCode() const override { return FFraming.GetResultCode(); }
  std::span<const uint8_t> Unpack() override { return FFraming.Unpack(); }
  AnsiString UnpackString() override { return FFraming.UnpackString(); }
  int32_t SkipUnpack() override { return FFraming.SkipUnpack(); }
  TParameterList UnpackParameters() override;
  int64_t PeerVersion() const override { return FFraming.PeerVersion(); }
  void CheckForException() override { FFraming.CheckForException(); }
  std::span<const uint8_t> GetReceiveBuffer() const override { return FFraming.ReceiveBuffer(); }
  void Disconnect() override;
  void SessionParamsChanged() override;
  void PingSettingsChanged() override;

private:
  template <typename F>
  struct TCallback {
    void* Data = nullptr;
    F Proc = nullptr;
  };
  enum class TReplyOutcome { Received, Lost };

  const TDataSession::TRemoteSettings& Settings() const { return FSession.RemoteSettings(); }
  AnsiString Location() const;
  int TimeOutMs() const;
  void OpenSocket();
  void ExchangeConnectParams();
  void ExchangeReconnect();
  void PackClientIdentity();
  bool AskForLogin(AnsiString& user, AnsiString& password);
  void SendLogin(const AnsiString& user, const AnsiString& password);
  bool SendRequestData();
  bool ReadReplyBytes(int32_t& total);
  TReplyOutcome ReceiveReplyData();
  bool ReadExactly(uint8_t* dest, size_t count, size_t& progressDone, size_t progressTotal,
                   int& lastPercent);
  void StayConnectedOrEnd();
  template <typename F>
  uint8_t AnswerCallback(F&& ask);
  bool ServeRequesterCallback(uint16_t callbackType, std::vector<std::vector<uint8_t>>& answer);
  void ReportProgress(const TCallback<pSendReceiveCallback>& cb, int64_t bytes, int percent);
  void TraceEvent(TTraceEventType type, uint32_t startTicks);
  [[noreturn]] void RaiseLost();
  [[noreturn]] void RaiseWith(uint16_t code);

  void NoteRequestStarted() noexcept;
  void StartPing();
  void StopPing();
  void PingThreadRun();
  bool StartPingRequest();

  TDataSession& FSession;
  TMessageFraming FFraming;
  std::function<std::unique_ptr<TDataSocket>()> FSocketFactory;
  std::unique_ptr<TDataSocket> FSocket;
  std::recursive_timed_mutex FSessionLock;
  int FLockDepth = 0;  // guarded by FSessionLock
  // The thread inside StartRemoteRequest ... EndRemoteRequest, if any.
  std::atomic<std::thread::id> FLockOwner;
  int FWaitUnitMs = 1000;
  bool FTracing = false;
  bool FLoggedIn = false;
  bool FReconnectStopAsking = false;
  int32_t FRemoteID = 0;
  int32_t FRemoteBuild = 0;
  AnsiString FRemoteUniqueID;

  TCallback<pLoginCallback> FLogin;
  TCallback<pTimeoutCallback> FTimeout;
  TCallback<pSendReceiveCallback> FSend;
  TCallback<pSendReceiveCallback> FReceive;
  TCallback<pTraceCallback> FTrace;
  TCallback<pReconnectCallback> FReconnect;
  TCallback<pProcedureProgressCallback> FProcedureProgress;

  // The request a callback's answer displaced, for a resend.
  TMessageFraming::TSavedRequest FSavedRequest;
  bool FHaveSavedRequest = false;

  // Keep-alive: the timer's tick sets FPinging and wakes the thread.
  std::atomic<bool> FPinging{false};
  std::thread FPingThread;
  std::mutex FPingMutex;
  std::condition_variable FPingWake;
  bool FPingSignalled = false;
  bool FPingTerminated = false;
  // Ticks on a thread of its own; stopped by StopPing before anything above
  // goes.
  TThreadTimer FPingTimer;
};

// Installs the factory that gives remote sessions a TRemoteClientSession.
void RegisterRemoteSessions();

}  // namespace korval
