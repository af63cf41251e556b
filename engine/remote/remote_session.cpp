#include "engine/remote/remote_session.h"

#include "engine/remote/parameter_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_messages.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/request_names.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

// The largest piece one socket call moves.
constexpr size_t SOCKET_CHUNK = 65536;

// The client's process text: the computer name and the decimal process ID.
std::string ClientProcessText() {
  return GetComputerNameText() + std::to_string(CurrentProcessID());
}

}  // namespace

TRemoteClientSession::TRemoteClientSession(TDataSession& session)
    : FSession(session),
      FFraming(session.DataEngine()->Hooks(), session.DataEngine()->Signature()) {}

TRemoteClientSession::~TRemoteClientSession() {
  StopPing();
  Disconnect();
}

AnsiString TRemoteClientSession::Location() const {
  return Settings().Host.empty() ? Settings().Address : Settings().Host;
}

int TRemoteClientSession::TimeOutMs() const {
  const int64_t ms = int64_t{Settings().TimeOut} * FWaitUnitMs;
  return static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
}

void TRemoteClientSession::RaiseWith(uint16_t code) {
  RaiseError(code, TErrorNames().Remote(Location()));
}

void TRemoteClientSession::RaiseLost() { RaiseWith(KORVAL_REMOTECOMMLOST); }

// ---------------------------------------------------------------------------
// Request lock

// The caller's exchanges take the session's compression level as it stands
// now: it may change while connected. (A ping has no items to compress.)
void TRemoteClientSession::StartRemoteRequest() {
  FSessionLock.lock();
  NoteRequestStarted();
  FFraming.SetCompression(Settings().Compression);
}

// REQUIRES: the request lock was just taken by this thread.
void TRemoteClientSession::NoteRequestStarted() noexcept {
  if (FLockDepth++ == 0) FLockOwner = std::this_thread::get_id();
}

// Only the outermost exchange cuts the buffers back: an inner one (a
// reconnection inside a request) must leave the outer request in place.
// An end without its start (a clean-up run twice, or on a thread that holds
// no request) is ignored: leaving a lock this thread does not hold would
// break the depth and the lock itself.
void TRemoteClientSession::EndRemoteRequest() {
  if (FLockOwner.load() != std::this_thread::get_id()) return;
  if (--FLockDepth == 0) {
    FLockOwner = std::thread::id();
    FFraming.CutBackBuffers();
  }
  FSessionLock.unlock();
}

// ---------------------------------------------------------------------------
// Connecting

void TRemoteClientSession::OpenSocket() {
  FSocket = FSocketFactory ? FSocketFactory() : std::make_unique<TDataSocket>();
  const TSocketTarget target{Settings().Host, Settings().Address, Settings().Port,
                             Settings().Service};
  const int error = FSocket->Open(target, TimeOutMs());
  if (error != 0) {
    ActiveEngineErrors().SetPendingSocketError(error);
    throw rtl::Exception("Socket Error");
  }
}

// Connect and Reconnect hold the request lock throughout: the keep-alive
// thread may be reopening the same connection.
void TRemoteClientSession::Connect() {
  std::lock_guard lock(FSessionLock);
  if (Connected()) return;
  FReconnectStopAsking = false;
  const uint32_t start = TickCount();
  FRemoteID = 0;
  FRemoteUniqueID.clear();
  try {
    OpenSocket();
    TraceEvent(teConnect, start);
    FFraming.SetEncryption(Settings().IsEncrypted, Settings().EncryptPassword);
    FFraming.SetCompression(Settings().Compression);
    FFraming.SetRemoteName(Location());
  } catch (const std::exception&) {
    Disconnect();
    RaiseWith(KORVAL_REMOTECONNECT);
  }
  FFraming.SetInitializingConnection(true);
  try {
    ExchangeConnectParams();
  } catch (...) {
    FFraming.SetInitializingConnection(false);
    throw;
  }
  FFraming.SetInitializingConnection(false);
}

void TRemoteClientSession::PackClientIdentity() {
  FFraming.PackValue<int64_t>(CLIENT_ENGINE_VERSION);
  FFraming.PackValue<uint8_t>(Settings().IsEncrypted ? 1 : 0);
}

void TRemoteClientSession::ExchangeConnectParams() {
  TRemoteRequestScope scope(*this);
  FFraming.SetRequestCode(REQUEST_CONNECTPARAMS);
  FFraming.BeginPack();
  PackClientIdentity();
  FFraming.PackString(ClientProcessText());
  FFraming.PackValue<uint32_t>(CurrentThreadID());
  FFraming.EndPack();
  Send();
  uint16_t callbackType = 0;
  Receive(callbackType);
  const uint16_t result = FFraming.GetResultCode();
  if (result != 0) {
    Disconnect();
    RaiseWith(result);
  }
  FRemoteID = FFraming.UnpackValue<int32_t>();
  FFraming.SetPeerVersion(FFraming.UnpackValue<int64_t>());
  FRemoteBuild =
      FFraming.PeerVersion() >= VERSION_BUILD_NUMBER ? FFraming.UnpackValue<int32_t>() : 0;
  FFraming.SkipUnpack();  // a marker text
  if (FFraming.PeerVersion() >= VERSION_UNIQUE_ID) FRemoteUniqueID = FFraming.UnpackString();
}

void TRemoteClientSession::Reconnect() {
  std::lock_guard lock(FSessionLock);
  if (Connected()) return;
  const uint32_t start = TickCount();
  try {
    OpenSocket();
  } catch (const std::exception&) {
    Disconnect();
    RaiseWith(KORVAL_REMOTECONNECT);
  }
  TraceEvent(teReconnect, start);
  FFraming.SetInitializingConnection(true);
  try {
    ExchangeReconnect();
  } catch (...) {
    FFraming.SetInitializingConnection(false);
    throw;
  }
  FFraming.SetInitializingConnection(false);
}

void TRemoteClientSession::ExchangeReconnect() {
  TRemoteRequestScope scope(*this);
  const TMessageFraming::TSavedRequest saved = FFraming.SaveRequest();
  FFraming.SetRequestCode(REQUEST_RECONNECT);
  FFraming.BeginPack();
  FFraming.PackValue<int64_t>(CLIENT_ENGINE_VERSION);
  FFraming.PackValue<int32_t>(FRemoteID);
  FFraming.PackValue<uint8_t>(Settings().IsEncrypted ? 1 : 0);
  FFraming.PackString(ClientProcessText());
  FFraming.PackValue<uint32_t>(CurrentThreadID());
  if (FFraming.PeerVersion() >= VERSION_UNIQUE_ID) FFraming.PackString(FRemoteUniqueID);
  FFraming.EndPack();
  Send();
  uint16_t callbackType = 0;
  Receive(callbackType);
  const uint16_t result = FFraming.GetResultCode();
  FFraming.RestoreRequest(saved);
  if (result != 0) {
    Disconnect();
    RaiseWith(result);
  }
}

void TRemoteClientSession::HandleReconnect() {
  if (FReconnectStopAsking) throw rtl::EAbort();
  bool doContinue = true;
  if (FReconnect.Proc != nullptr)
    FReconnect.Proc(FReconnect.Data, doContinue, FReconnectStopAsking);
  if (!doContinue) throw rtl::EAbort();
  FReconnectStopAsking = false;
  Reconnect();
}

void TRemoteClientSession::CheckForConnection(bool interactive) {
  if (Connected()) return;
  if (interactive)
    HandleReconnect();
  else
    Reconnect();
}

// Under the request lock: the keep-alive thread may be writing a ping on the
// socket this frees.
void TRemoteClientSession::Disconnect() {
  std::lock_guard lock(FSessionLock);
  if (FSocket && FSocket->Connected()) {
    const uint32_t start = TickCount();
    FSocket->Close();
    TraceEvent(teDisconnect, start);
  }
  FSocket.reset();
}

// ---------------------------------------------------------------------------
// Login and logout

bool TRemoteClientSession::AskForLogin(AnsiString& user, AnsiString& password) {
  if (FLogin.Proc == nullptr) return false;
  return FLogin.Proc(FLogin.Data, user, password) && !user.empty() && !password.empty();
}

void TRemoteClientSession::SendLogin(const AnsiString& user, const AnsiString& password) {
  // Credentials block: length byte and user name, length byte and password,
  // zero-filled to whole cipher blocks, always enciphered.
  const size_t u = std::min<size_t>(user.size(), 255);
  const size_t p = std::min<size_t>(password.size(), 255);
  const size_t size = (user.size() + password.size() + 2 + 7) / 8 * 8;
  std::vector<uint8_t> block(size, 0);
  block[0] = static_cast<uint8_t>(u);
  std::memcpy(block.data() + 1, user.data(), u);
  block[u + 1] = static_cast<uint8_t>(p);
  std::memcpy(block.data() + u + 2, password.data(), p);
  FFraming.Encipher(block.data(), static_cast<int32_t>(block.size()));

  TRemoteRequestScope scope(*this);
  FFraming.SetRequestCode(REQUEST_LOGIN);
  FFraming.BeginPack();
  FFraming.PackValue<int32_t>(static_cast<int32_t>(size));
  FFraming.Pack(block);
  FFraming.EndPack();
  Send();
  uint16_t callbackType = 0;
  Receive(callbackType);
}

void TRemoteClientSession::Login() {
  TDataSession::TRemoteSettings& settings = FSession.RemoteSettings();
  AnsiString user = settings.UserName;
  AnsiString password = settings.Password;
  bool useGiven = !user.empty() && !password.empty();
  for (int refused = 0;;) {
    if (!useGiven && !AskForLogin(user, password)) {
      Disconnect();
      throw rtl::EAbort();
    }
    useGiven = false;
    SendLogin(user, password);
    const uint16_t result = FFraming.GetResultCode();
    if (result == 0) {
      settings.UserName = user;
      settings.Password = password;
      FLoggedIn = true;
      StartPing();
      return;
    }
    if (result != KORVAL_REMOTEINVLOGIN) {
      Disconnect();
      RaiseError(result, TErrorNames().Remote(Location()).User(user));
    }
    settings.UserName.clear();
    settings.Password.clear();
    user.clear();
    password.clear();
    if (++refused == 3) {
      Disconnect();
      RaiseWith(KORVAL_REMOTEINVLOGIN);
    }
  }
}

void TRemoteClientSession::Logout() noexcept {
  if (!FLoggedIn) return;
  try {
    // From the keep-alive thread itself (a trace callback of a ping) the
    // thread cannot be waited for: the timer is stopped, the thread is left
    // to the next StopPing or the destructor.
    StopPing();
  } catch (const std::system_error&) {}
  try {
    CheckForConnection(true);
    TRemoteRequestScope scope(*this);
    FFraming.SetRequestCode(REQUEST_LOGOUT);
    FFraming.BeginPack();
    FFraming.EndPack();
    try {
      Send();
    } catch (const std::exception&) {
      HandleReconnect();
      Send();
    }
    FLoggedIn = false;
    Disconnect();
  } catch (...) {
    // Logging out never fails the caller; the link is closed already.
  }
}

void TRemoteClientSession::SetSessionParams() {
  TRemoteRequestScope scope(*this);
  FFraming.SetRequestCode(REQUEST_SESSIONPARAMS);
  FFraming.BeginPack();
  FFraming.PackValue<uint8_t>(FSession.ForceBufferFlush() ? 1 : 0);
  FFraming.PackValue<uint8_t>(FSession.StrictChangeDetection() ? 1 : 0);
  FFraming.PackValue<uint8_t>(FSession.LockRetries());
  FFraming.PackValue<uint16_t>(FSession.LockWait());
  FFraming.PackValue<uint8_t>(static_cast<uint8_t>(FSession.LockProtocol()));
  FFraming.PackValue<uint16_t>(FSession.Progress());
  FFraming.EndPack();
  SendReceive();
  FFraming.CheckForException();
}

// ---------------------------------------------------------------------------
// One exchange

void TRemoteClientSession::ReportProgress(const TCallback<pSendReceiveCallback>& cb, int64_t bytes,
                                          int percent) {
  if (cb.Proc == nullptr || FPinging.load()) return;
  cb.Proc(cb.Data, static_cast<int32_t>(bytes), static_cast<uint16_t>(percent));
}

bool TRemoteClientSession::SendRequestData() {
  const uint32_t start = TickCount();
  ReportProgress(FSend, 0, 0);
  const auto bytes = FFraming.RequestBytes();
  const size_t total = bytes.size();
  const int step = FSession.GetProgressPercent();
  size_t written = 0;
  int last = 0;
  while (Connected() && written < total) {
    const size_t chunk = std::min(total - written, SOCKET_CHUNK);
    const TSocketResult r = FSocket->WriteAll(bytes.data() + written, chunk, TimeOutMs());
    if (r.Bytes < 0) return false;
    written += chunk;
    const int percent = static_cast<int>(int64_t{100} * static_cast<int64_t>(written) /
                                         static_cast<int64_t>(total));
    if (percent >= last + step) {
      ReportProgress(FSend, static_cast<int64_t>(written), percent);
      last = percent;
    }
  }
  if (written < total) return false;
  ReportProgress(FSend, static_cast<int64_t>(written), 100);
  TraceEvent(teRequest, start);
  return true;
}

void TRemoteClientSession::Send() {
  bool sent = false;
  try {
    sent = SendRequestData();
  } catch (...) {
    // Whatever broke off the write (a progress callback among them) left
    // part of a request on the wire.
    sent = false;
  }
  if (!sent) {
    Disconnect();
    RaiseLost();
  }
}

void TRemoteClientSession::StayConnectedOrEnd() {
  if (FTimeout.Proc == nullptr) {
    Disconnect();
    RaiseLost();
  }
  bool stay = false;
  FTimeout.Proc(FTimeout.Data, stay);
  if (stay) return;
  Disconnect();
  throw rtl::EAbort();
}

// Reads exactly `count` bytes. A wait that times out asks the time-out
// callback and then resumes where the reply stopped. With a progress total,
// reports by the session's progress step. False when the peer closed or a
// read failed.
bool TRemoteClientSession::ReadExactly(uint8_t* dest, size_t count, size_t& progressDone,
                                       size_t progressTotal, int& lastPercent) {
  const int step = FSession.GetProgressPercent();
  size_t got = 0;
  while (got < count) {
    if (!Connected()) return false;
    const TSocketResult r =
        FSocket->Read(dest + got, std::min(count - got, SOCKET_CHUNK), TimeOutMs());
    if (r.Bytes < 0 && r.Errno == EAGAIN) {
      StayConnectedOrEnd();
      continue;
    }
    if (r.Bytes <= 0) return false;
    got += static_cast<size_t>(r.Bytes);
    progressDone += static_cast<size_t>(r.Bytes);
    if (progressTotal == 0) continue;
    const int percent = static_cast<int>(int64_t{100} * static_cast<int64_t>(progressDone) /
                                         static_cast<int64_t>(progressTotal));
    if (percent >= lastPercent + step) {
      ReportProgress(FReceive, static_cast<int64_t>(progressDone), percent);
      lastPercent = percent;
    }
  }
  return true;
}

// The reply's bytes, all `total` of them, or false when the connection is
// lost. Time-outs ask the time-out callback (StayConnectedOrEnd).
bool TRemoteClientSession::ReadReplyBytes(int32_t& total) {
  if (!Connected()) return false;
  while (!FSocket->WaitForData(TimeOutMs())) StayConnectedOrEnd();
  ReportProgress(FReceive, 0, 0);
  uint8_t head[MESSAGE_CIPHER_START];
  size_t done = 0;
  int lastPercent = 0;
  if (!ReadExactly(head, MESSAGE_HEADER_TOTAL_SIZE, done, 0, lastPercent)) return false;
  if (!FFraming.SignatureAccepted(head)) return false;
  if (!ReadExactly(head + MESSAGE_HEADER_TOTAL_SIZE, 4, done, 0, lastPercent)) return false;
  total = FFraming.CheckReplyTotal(head);
  if (total < 0) return false;
  uint8_t* area = FFraming.ReceiveArea(total);
  std::memcpy(area, head, sizeof head);
  if (!ReadExactly(area + sizeof head, static_cast<size_t>(total) - sizeof head, done,
                   static_cast<size_t>(total), lastPercent))
    return false;
  ReportProgress(FReceive, total, 100);
  return true;
}

TRemoteClientSession::TReplyOutcome TRemoteClientSession::ReceiveReplyData() {
  const uint32_t start = TickCount();
  int32_t total = 0;
  try {
    if (!ReadReplyBytes(total)) return TReplyOutcome::Lost;
  } catch (const rtl::EAbort&) {
    // A declined time-out: the session ends the link and aborts silently.
    Disconnect();
    throw;
  } catch (...) {
    // Anything else that broke off the read (a progress callback, memory)
    // left the rest of the reply on the wire: the stream is unusable.
    return TReplyOutcome::Lost;
  }
  FFraming.BeginUnpack(total);
  TraceEvent(teReply, start);
  return TReplyOutcome::Received;
}

// The server waits for the answer of its callback: when the client's callback
// raises instead, the link is closed, so that the next request is never read
// as that answer.
template <typename F>
uint8_t TRemoteClientSession::AnswerCallback(F&& ask) {
  try {
    return ask() ? 1 : 0;
  } catch (...) {
    Disconnect();
    throw;
  }
}

// A callback of the requester's own (a cursor's, a database's): its handler
// reads the items and runs the caller's callback. True when the server
// waits for the answer now in `answer`. Progress and log lines nobody
// serves are passed over; any other type nobody serves leaves the server
// waiting for an answer the client cannot give: the link is closed.
bool TRemoteClientSession::ServeRequesterCallback(uint16_t callbackType,
                                                  std::vector<std::vector<uint8_t>>& answer) {
  answer.clear();
  TRemoteCallbackHandler* handler = CallbackHandler();
  TRemoteCallbackHandler::TServed served = TRemoteCallbackHandler::TServed::Unknown;
  try {
    if (handler != nullptr) served = handler->ServeCallback(callbackType, *this, answer);
  } catch (...) {
    Disconnect();
    throw;
  }
  if (served == TRemoteCallbackHandler::TServed::Unknown) {
    if (!CallbackWaitsForAnswer(callbackType)) return false;
    Disconnect();
    RaiseError(KORVAL_UNCOMPRESS);
  }
  return served == TRemoteCallbackHandler::TServed::Answered;
}

void TRemoteClientSession::Receive(uint16_t& callbackType) {
  for (;;) {
    if (ReceiveReplyData() == TReplyOutcome::Lost) {
      Disconnect();
      RaiseLost();
    }
    if (FFraming.GetResultCode() != RESULT_CALLBACK) return;
    callbackType = FFraming.UnpackValue<uint16_t>();
    std::vector<std::vector<uint8_t>> answer(1, std::vector<uint8_t>(1, 0));
    if (callbackType == CALLBACK_PASSWORD) {
      answer[0][0] = AnswerCallback([&] { return FSession.AskForPassword(); });
    } else if (callbackType == CALLBACK_PROCEDUREPROGRESS) {
      const AnsiString status = FFraming.UnpackString();
      const uint16_t percent = FFraming.UnpackValue<uint16_t>();
      bool abort = FFraming.UnpackValue<uint8_t>() != 0;
      answer[0][0] = AnswerCallback([&] {
        if (FProcedureProgress.Proc != nullptr)
          FProcedureProgress.Proc(FProcedureProgress.Data, status, percent, abort);
        return abort;
      });
    } else if (!ServeRequesterCallback(callbackType, answer)) {
      continue;  // the server goes on without an answer
    }
    // The answer takes the send buffer: keep the original request for a
    // resend after a lost connection.
    if (!FHaveSavedRequest) {
      FSavedRequest = FFraming.SaveRequest();
      FHaveSavedRequest = true;
    }
    FFraming.SetRequestCode(REQUEST_CALLBACKRESPONSE);
    FFraming.BeginPack();
    for (const std::vector<uint8_t>& item : answer) FFraming.Pack(item);
    FFraming.EndPack();
    Send();
  }
}

void TRemoteClientSession::SendReceive() {
  FHaveSavedRequest = false;
  for (int attempt = 0;; ++attempt) {
    try {
      Send();
      uint16_t callbackType = 0;
      Receive(callbackType);
      FHaveSavedRequest = false;
      return;
    } catch (const rtl::EAbort&) {
      RaiseLost();
    } catch (const EKORVALEngineError& e) {
      // Only a failed write or a lost reply is sent again; a reply that does
      // not decode, or a refusal, reaches the caller as it is.
      if (e.ErrorCode() != KORVAL_REMOTECOMMLOST || attempt > 0) throw;
    }
    try {
      HandleReconnect();
    } catch (const rtl::EAbort&) {
      RaiseLost();
    }
    if (FHaveSavedRequest) FFraming.RestoreRequest(FSavedRequest);
  }
}

void TRemoteClientSession::PackParameters(const TParameterList& list) {
  korval::PackParameters(FFraming, list);
}

TParameterList TRemoteClientSession::UnpackParameters() {
  return korval::UnpackParameters(FFraming);
}

void TRemoteClientSession::SessionParamsChanged() {
  if (FLoggedIn) SetSessionParams();
}

// ---------------------------------------------------------------------------
// Trace

void TRemoteClientSession::TraceEvent(TTraceEventType type, uint32_t startTicks) {
  if (!FTracing || FTrace.Proc == nullptr) return;
  try {
    TDataTraceRecord r;
    r.DateTime = rtl::Now();
    r.EventType = type;
    r.ElapsedTime = static_cast<int32_t>(TicksElapsed(startTicks, TickCount()));
    r.RemoteEncryption = Settings().IsEncrypted;
    r.RemoteCompression = Settings().Compression;
    r.RemoteHost = Settings().Host;
    r.RemoteAddress = Settings().Address;
    r.RemotePort = Settings().Port;
    r.RemoteService = Settings().Service;
    r.RemoteUser = Settings().UserName;
    if (type == teRequest) {
      r.RemoteRequestID = FFraming.LastRequestHeader().Code;
      r.RemoteRequestName = AnsiString(TranslateRequestConstant(r.RemoteRequestID));
      r.RemoteRequestSize = FFraming.LastRequestHeader().TotalSize;
    } else if (type == teReply) {
      r.RemoteReplyResultID = FFraming.GetResultCode();
      r.RemoteReplyResultName = AnsiString(TranslateErrorConstant(r.RemoteReplyResultID));
      r.RemoteReplySize = FFraming.ReplyHeader().TotalSize;
    }
    FTrace.Proc(FTrace.Data, r);
  } catch (...) {
    // A failing trace callback never disturbs the exchange.
  }
}

// ---------------------------------------------------------------------------
// Keep-alive

void TRemoteClientSession::PingSettingsChanged() {
  if (FLoggedIn && Settings().Ping)
    StartPing();
  else
    StopPing();
}

void TRemoteClientSession::StartPing() {
  if (!FLoggedIn || !Settings().Ping) return;
  StopPing();
  {
    std::lock_guard lock(FPingMutex);
    FPingTerminated = false;
    FPingSignalled = false;
  }
  FPingThread = std::thread([this] { PingThreadRun(); });
  TThreadTimer& timer = FPingTimer;
  timer.SetOnTimer([this](TThreadTimer&) {
    if (FPinging.exchange(true)) return;  // the last ping is still pending
    {
      std::lock_guard lock(FPingMutex);
      FPingSignalled = true;
    }
    FPingWake.notify_one();
  });
  // An interval of 0 leaves the timer without a thread: no ticks at all.
  const int64_t interval = int64_t{Settings().PingInterval} * FWaitUnitMs;
  timer.SetInterval(static_cast<uint32_t>(std::min<int64_t>(interval, UINT32_MAX)));
  timer.SetEnabled(true);
}

void TRemoteClientSession::StopPing() {
  FPingTimer.SetEnabled(false);
  if (FPingThread.joinable()) {
    {
      std::lock_guard lock(FPingMutex);
      FPingTerminated = true;
    }
    FPingWake.notify_one();
    FPingThread.join();
  }
  FPinging = false;
}

void TRemoteClientSession::PingThreadRun() {
  for (;;) {
    {
      std::unique_lock lock(FPingMutex);
      FPingWake.wait(lock, [this] { return FPingSignalled || FPingTerminated; });
      if (FPingTerminated) return;
      FPingSignalled = false;
    }
    if (!StartPingRequest()) return;  // told to end while waiting
    try {
      CheckForConnection(false);
      FFraming.SetRequestCode(REQUEST_PING);
      FFraming.BeginPack();
      FFraming.EndPack();
      try {
        Send();
      } catch (const std::exception&) {
        Reconnect();
        Send();
      }
    } catch (...) {
      // A ping that cannot be sent is dropped; the next request reconnects.
    }
    EndRemoteRequest();
    FPinging = false;
  }
}

// The keep-alive takes the request lock in short waits and gives up when it
// is told to end: StopPing may run inside an exchange, which holds the lock
// (a callback turning Ping off, a logout from the time-out callback).
bool TRemoteClientSession::StartPingRequest() {
  while (!FSessionLock.try_lock_for(std::chrono::milliseconds(10))) {
    std::lock_guard lock(FPingMutex);
    if (FPingTerminated) return false;
  }
  NoteRequestStarted();
  return true;
}

// ---------------------------------------------------------------------------
// Factory

namespace {

class TClientSessionFactory final : public TRemoteChannelFactory {
public:
  std::unique_ptr<TRemoteChannel> CreateChannel(TDataSession* session) override {
    return std::make_unique<TRemoteClientSession>(*session);
  }
};

}  // namespace

void RegisterRemoteSessions() {
  static TClientSessionFactory factory;
  RegisterRemoteChannelFactory(&factory);
}

}  // namespace korval
