#include "engine/remote/remote_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/testing/loopback_peer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/request_names.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using testing::PeerInt;
using testing::TLoopbackPeer;
using testing::TPeerFault;
using testing::TPeerOptions;

// A session of its own engine, made remote, talking to a loopback peer with
// waits of 20 ms per "second".
class RemoteSessionTest : public ::testing::Test {
protected:
  void Start(TPeerOptions options = {}) {
    FPeer = std::make_unique<TLoopbackPeer>(std::move(options));
    RegisterRemoteSessions();
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    auto& s = FSession->RemoteSettings();
    s.Address = "127.0.0.1";
    s.Port = FPeer->Port();
    s.TimeOut = 100;  // 2 s: far beyond any reply the peer owes
    s.UserName = "admin";
    s.Password = "secret";
    FSession->SetIsRemote(true);
    FClient = static_cast<TRemoteClientSession*>(FSession->RemoteChannel());
    FClient->SetWaitUnitMs(20);
  }
  int32_t Code(const std::function<void()>& body) {
    try {
      body();
    } catch (const EKORVALEngineError& e) {
      return e.ErrorCode();
    } catch (const rtl::EAbort&) {
      return -1;  // silent abort
    }
    return 0;
  }
  // An echo request through the whole client path.
  std::string Echo(const std::string& text, uint16_t code = REQUEST_GETTABLENAMES) {
    FClient->StartRemoteRequest();
    FClient->CheckForConnection(true);
    FClient->SetRequestCode(code);
    FClient->BeginPack();
    FClient->PackString(text);
    FClient->EndPack();
    FClient->SendReceive();
    FClient->CheckForException();
    std::string back = FClient->UnpackString();
    FClient->EndRemoteRequest();
    return back;
  }
  // Connects and logs in with the keep-alive on, ticking every `interval`
  // "seconds" of 20 ms.
  void LogInWithKeepAlive(uint32_t interval) {
    FSession->RemoteSettings().Ping = true;
    FSession->RemoteSettings().PingInterval = interval;
    FClient->Connect();
    FClient->Login();
  }
  // Requests that get no reply (LOGOUT, PING) reach the peer's log a little
  // after the client sent them.
  void WaitForRequests(size_t count) {
    for (int i = 0; i < 5000 && FPeer->Log().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<uint16_t> Codes() {
    std::vector<uint16_t> codes;
    for (const auto& r : FPeer->Log()) codes.push_back(r.Code);
    return codes;
  }

  std::unique_ptr<TLoopbackPeer> FPeer;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  TRemoteClientSession* FClient = nullptr;
};

TEST_F(RemoteSessionTest, ConnectLoginRequestLogout) {
  Start();
  FClient->Connect();
  FClient->Connect();  // connected already: nothing happens
  EXPECT_EQ(FPeer->Connections(), 1);
  EXPECT_EQ(FClient->RemoteID(), 7);
  EXPECT_EQ(FClient->RemoteEngineVersion(), 44200);
  EXPECT_EQ(FClient->RemoteEngineBuildNumber(), 2);
  EXPECT_EQ(FClient->RemoteUniqueID(), "{UNIQUE-7}");
  FClient->Login();
  EXPECT_TRUE(FClient->LoggedIn());
  FClient->SetSessionParams();
  EXPECT_EQ(Echo("科目"), "科目");
  FClient->Logout();
  EXPECT_FALSE(FClient->LoggedIn());
  EXPECT_FALSE(FClient->Connected());
  WaitForRequests(5);
  EXPECT_EQ(Codes(),
            (std::vector<uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_SESSIONPARAMS,
                                   REQUEST_GETTABLENAMES, REQUEST_LOGOUT}));
  const auto log = FPeer->Log();
  ASSERT_EQ(log.size(), 5u);
  ASSERT_EQ(log[0].Items.size(), 4u);
  EXPECT_EQ(log[0].Items[0], PeerInt(44200, 8));
  EXPECT_EQ(log[0].Items[1], std::string(1, '\0'));
  // Session parameters: flush, strict, retries 15, wait 100, pessimistic, progress 20.
  EXPECT_EQ(log[2].Items,
            (std::vector<std::string>{PeerInt(0, 1), PeerInt(0, 1), PeerInt(15, 1), PeerInt(100, 2),
                                      PeerInt(0, 1), PeerInt(20, 2)}));
  EXPECT_EQ(log[4].Total, 32);  // the empty LOGOUT
}

// The login block before enciphering: 02 61 62 03 78 79 7A 00.
TEST_F(RemoteSessionTest, LoginBlockIsAlwaysEnciphered) {
  TPeerOptions o;
  o.Users = {{"ab", "xyz"}};
  Start(o);
  FSession->RemoteSettings().UserName = "ab";
  FSession->RemoteSettings().Password = "xyz";
  FClient->Connect();
  FClient->Login();
  const auto log = FPeer->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Items[0], PeerInt(8, 4));
  EXPECT_EQ(log[1].Items[1], std::string("\x02"
                                         "ab"
                                         "\x03"
                                         "xyz"
                                         "\x00",
                                         8));
}

struct TLoginAnswers {
  std::vector<std::pair<std::string, std::string>> Answers;
  size_t Asked = 0;
  static bool Ask(void* data, AnsiString& user, AnsiString& password) {
    auto* self = static_cast<TLoginAnswers*>(data);
    if (self->Asked >= self->Answers.size()) return false;
    user = self->Answers[self->Asked].first;
    password = self->Answers[self->Asked].second;
    ++self->Asked;
    return true;
  }
};

TEST_F(RemoteSessionTest, ThreeInvalidLoginsAndDecliningCallbacks) {
  Start();
  FSession->RemoteSettings().Password = "wrong";
  TLoginAnswers answers{{{"admin", "bad1"}, {"admin", "bad2"}, {"admin", "secret"}}};
  FClient->SetLoginCallback(&answers, TLoginAnswers::Ask);
  FClient->Connect();
  EXPECT_EQ(Code([&] { FClient->Login(); }), KORVAL_REMOTEINVLOGIN);
  EXPECT_EQ(answers.Asked, 2u);  // the given credentials, then two answers
  EXPECT_TRUE(FSession->RemoteSettings().UserName.empty());
  EXPECT_TRUE(FSession->RemoteSettings().Password.empty());
  EXPECT_FALSE(FClient->Connected());

  // The third answer is right: two refusals, then in.
  FClient->Connect();
  answers.Asked = 1;
  EXPECT_EQ(Code([&] { FClient->Login(); }), 0);
  EXPECT_TRUE(FClient->LoggedIn());
}

TEST_F(RemoteSessionTest, MissingCredentialsWithoutCallbackAbortSilently) {
  Start();
  FSession->RemoteSettings().Password.clear();
  FClient->Connect();
  EXPECT_EQ(Code([&] { FClient->Login(); }), -1);
  EXPECT_FALSE(FClient->Connected());
}

TEST_F(RemoteSessionTest, RefusalsOfTheServerAreRaisedAsTheyCome) {
  for (uint16_t refusal : {11281, 11282, 11283, 11286}) {
    SCOPED_TRACE(refusal);
    TPeerOptions o;
    o.ConnectRefusal = refusal;
    FPeer.reset();
    FEngine.Reset();
    Start(o);
    EXPECT_EQ(Code([&] { FClient->Connect(); }), refusal);
    EXPECT_FALSE(FClient->Connected());
  }
}

TEST_F(RemoteSessionTest, EncryptionRequiredAndEncryptedTraffic) {
  TPeerOptions o;
  o.RequireEncryption = true;
  Start(o);
  EXPECT_EQ(Code([&] { FClient->Connect(); }), KORVAL_REMOTEENCRYPTREQ);
  FSession->RemoteSettings().IsEncrypted = true;
  FClient->Connect();
  FClient->Login();
  EXPECT_EQ(Echo(std::string(3000, 'q')), std::string(3000, 'q'));
}

TEST_F(RemoteSessionTest, CompressedRequestsAndReplies) {
  TPeerOptions o;
  o.ReplyLevel = 6;
  Start(o);
  FSession->RemoteSettings().Compression = 9;
  FClient->Connect();
  FClient->Login();
  EXPECT_EQ(Echo(std::string(5000, 'z')), std::string(5000, 'z'));
  const auto log = FPeer->Log();
  EXPECT_EQ(log.back().Compression, 9);   // large: the session's level
  EXPECT_EQ(log[1].Compression, 1 + 90);  // the login block is medium-sized: level 1
  // A level changed while connected holds from the next request on.
  FSession->RemoteSettings().Compression = 0;
  EXPECT_EQ(Echo(std::string(5000, 'y')), std::string(5000, 'y'));
  EXPECT_EQ(FPeer->Log().back().Compression, 0);
}

TEST_F(RemoteSessionTest, ClosedPortCannotBeConnected) {
  Start();
  const uint16_t port = FPeer->Port();
  FPeer.reset();
  FSession->RemoteSettings().Port = port;
  EXPECT_EQ(Code([&] { FClient->Connect(); }), KORVAL_REMOTECONNECT);
}

// Faults of the reply: a lost connection is sent again once after
// reconnecting; what does not decode is never sent again.
TEST_F(RemoteSessionTest, LostRepliesAreRetriedOnceAndHostileOnesRefused) {
  Start();
  FClient->Connect();
  FClient->Login();
  struct TCase {
    TPeerFault Fault;
    int Count;
    int32_t Expected;
    size_t Sends;  // GETSERVERNAME requests the peer saw
  } cases[] = {
      {TPeerFault::WrongSignature, 1, 0, 2},
      {TPeerFault::CloseAfterRequest, 1, 0, 2},
      {TPeerFault::OneBytePerWrite, 1, 0, 1},
      {TPeerFault::BadTotal, 1, 0, 2},
      {TPeerFault::HugeTotal, 1, 0, 2},
      {TPeerFault::CloseAfterRequest, 2, KORVAL_REMOTECOMMLOST, 2},
      {TPeerFault::BadResultSize, 1, KORVAL_UNCOMPRESS, 1},
      {TPeerFault::BadItemLength, 1, KORVAL_UNCOMPRESS, 1},
      {TPeerFault::CorruptZlib, 1, KORVAL_UNCOMPRESS, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Fault));
    const size_t before = Codes().size();
    FPeer->SetFault(REQUEST_GETTABLENAMES, c.Fault, c.Count);
    std::string back;
    EXPECT_EQ(Code([&] { back = Echo("hello"); }), c.Expected);
    if (c.Expected == 0) {
      EXPECT_EQ(back, "hello");
    }
    size_t sends = 0;
    const auto codes = Codes();
    for (size_t i = before; i < codes.size(); ++i) sends += codes[i] == REQUEST_GETTABLENAMES;
    EXPECT_EQ(sends, c.Sends);
    FClient->EndRemoteRequest();  // a failed Echo left its lock; after a success it is ignored
  }
}

TEST_F(RemoteSessionTest, ErrorRepliesWithAndWithoutPosition) {
  for (int64_t version : {40800, 44200}) {
    SCOPED_TRACE(version);
    TPeerOptions o;
    o.Version = version;
    FPeer.reset();
    FEngine.Reset();
    Start(o);
    FClient->Connect();
    FClient->Login();
    FPeer->SetFault(REQUEST_GETTABLENAMES, TPeerFault::ErrorReply, 1, KORVAL_REMOTENODB);
    try {
      Echo("x");
      FAIL();
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_REMOTENODB);
      EXPECT_EQ(e.ErrorDatabaseName(), "db");
      EXPECT_EQ(e.ErrorLine(), version >= 40900 ? 3 : 0);
      FClient->EndRemoteRequest();
    }
  }
}

struct TTimeouts {
  int Asked = 0;
  int KeepFor = 0;
  static void Ask(void* data, bool& stay) {
    auto* self = static_cast<TTimeouts*>(data);
    stay = ++self->Asked <= self->KeepFor;
  }
};

// A stalled reply asks the time-out callback each period, also halfway
// through a reply, and ends when the callback declines or none is set.
TEST_F(RemoteSessionTest, StalledRepliesEndWithinTheTimeOut) {
  Start();
  // 100 ms: short for the stalls, long enough for the retry's reconnection
  // and reply on a loaded machine.
  FSession->RemoteSettings().TimeOut = 5;
  FClient->Connect();
  FClient->Login();
  for (TPeerFault fault : {TPeerFault::Stall, TPeerFault::StallHalfway}) {
    SCOPED_TRACE(static_cast<int>(fault));
    FPeer->SetFault(REQUEST_GETTABLENAMES, fault, 1);
    FClient->SetTimeoutCallback(nullptr, nullptr);
    // Without a callback the connection is lost; the retry succeeds.
    EXPECT_EQ(Echo("a"), "a");
    TTimeouts t{0, 2};
    FClient->SetTimeoutCallback(&t, TTimeouts::Ask);
    FPeer->SetFault(REQUEST_GETTABLENAMES, fault, 2);
    EXPECT_EQ(Code([&] { Echo("b"); }), KORVAL_REMOTECOMMLOST);  // declined twice
    EXPECT_GE(t.Asked, 3);
    FClient->EndRemoteRequest();
  }
}

struct TPasswordAsk {
  int Asked = 0;
  static bool Ask(void* data) {
    ++static_cast<TPasswordAsk*>(data)->Asked;
    return true;
  }
};

// A type-0 callback is answered with the password callback's answer; a drop
// after it sends the original request again, not the answer.
TEST_F(RemoteSessionTest, PasswordCallbackAndResendAfterADrop) {
  Start();
  FClient->Connect();
  FClient->Login();
  EXPECT_EQ(Echo("x", REQUEST_OPENDATADIR), std::string(1, '\0'));  // no password callback
  TPasswordAsk ask;
  FSession->SetPasswordCallback(&ask, TPasswordAsk::Ask);
  EXPECT_EQ(Echo("x", REQUEST_OPENDATADIR), std::string(1, '\1'));
  FPeer->SetFault(REQUEST_CALLBACKRESPONSE, TPeerFault::CloseAfterRequest, 1);
  EXPECT_EQ(Echo("x", REQUEST_OPENDATADIR), std::string(1, '\1'));
  EXPECT_EQ(ask.Asked, 3);
  const auto codes = Codes();
  const std::vector<uint16_t> tail(codes.end() - 5, codes.end());
  EXPECT_EQ(tail,
            (std::vector<uint16_t>{REQUEST_OPENDATADIR, REQUEST_CALLBACKRESPONSE, REQUEST_RECONNECT,
                                   REQUEST_OPENDATADIR, REQUEST_CALLBACKRESPONSE}));
}

// A callback of the client that throws while the server waits for its
// answer ends the connection: the next request must not be read by the
// server as that answer.
TEST_F(RemoteSessionTest, AThrowingServerCallbackEndsTheConnection) {
  Start();
  FClient->Connect();
  FClient->Login();
  FSession->SetPasswordCallback(nullptr, [](void*) -> bool { throw std::runtime_error("no"); });
  EXPECT_THROW(Echo("x", REQUEST_OPENDATADIR), std::runtime_error);
  FClient->EndRemoteRequest();  // the failed Echo left its lock
  EXPECT_FALSE(FClient->Connected());
  const size_t before = Codes().size();
  EXPECT_EQ(Echo("y"), "y");
  const auto codes = Codes();
  EXPECT_EQ(std::vector<uint16_t>(codes.begin() + static_cast<std::ptrdiff_t>(before), codes.end()),
            (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_GETTABLENAMES}));
}

// A requester's own callbacks: what it was given, and its answers.
struct TRequesterCallbacks final : TRemoteCallbackHandler {
  std::vector<std::string> Seen;
  TServed ServeCallback(uint16_t type, TRemoteChannel& channel,
                        std::vector<std::vector<uint8_t>>& answer) override {
    if (type == CALLBACK_LOG) {
      Seen.push_back("log " + channel.UnpackString());
      return TServed::NotAnswered;
    }
    if (type != CALLBACK_DATALOST) return TServed::Unknown;
    Seen.push_back("lost " + channel.UnpackString());
    answer = {{0}, {1}};
    return TServed::Answered;
  }
};

// Callbacks of a type the session does not know go to the requester's
// handler; those the server waits for are answered with 780 and the
// exchange goes on to the final reply. A type nobody serves closes the
// link (the server would wait for an answer for ever) and is a reply error.
TEST_F(RemoteSessionTest, RequesterCallbacksAreServedByItsHandler) {
  TPeerOptions o;
  o.Callbacks[REQUEST_ACTIVATEFILTER] = {{{PeerInt(CALLBACK_LOG, 2), "first"}, false},
                                         {{PeerInt(CALLBACK_DATALOST, 2), "ID"}, true},
                                         {{PeerInt(CALLBACK_LOG, 2), "last"}, false}};
  o.Callbacks[REQUEST_DEACTIVATEFILTER] = {{{PeerInt(CALLBACK_ABORTPROGRESS, 2)}, true}};
  o.Callbacks[REQUEST_COMMITTRANS] = {
      {{PeerInt(CALLBACK_STEPPEDPROGRESS, 2), "x", PeerInt(5, 2)}, false}};
  Start(o);
  FClient->Connect();
  FClient->Login();
  TRequesterCallbacks handler;
  FClient->SetCallbackHandler(&handler);
  EXPECT_EQ(Echo("x", REQUEST_ACTIVATEFILTER), "x");
  EXPECT_EQ(handler.Seen, (std::vector<std::string>{"log first", "lost ID", "log last"}));
  const auto log = FPeer->Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back().Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(log.back().Items, (std::vector<std::string>{std::string(1, '\0'), "\1"}));

  EXPECT_EQ(Code([&] { Echo("y", REQUEST_DEACTIVATEFILTER); }), KORVAL_UNCOMPRESS);
  FClient->EndRemoteRequest();  // the failed Echo left its lock
  EXPECT_FALSE(FClient->Connected());
  FClient->SetCallbackHandler(nullptr);
  EXPECT_EQ(Echo("z"), "z");
  // Progress nobody asked for only informs: passed over.
  EXPECT_EQ(Echo("w", REQUEST_COMMITTRANS), "w");
}

struct TProgress {
  std::vector<std::pair<std::string, uint16_t>> Seen;
  bool AbortAt = false;
  static void Ask(void* data, const AnsiString& status, uint16_t percent, bool& abort) {
    auto* self = static_cast<TProgress*>(data);
    self->Seen.emplace_back(status, percent);
    abort = self->AbortAt;
  }
};

TEST_F(RemoteSessionTest, ProcedureProgressCallbacksMayAbort) {
  TPeerOptions o;
  o.ProcedureCallbacks = 3;
  Start(o);
  FClient->Connect();
  FClient->Login();
  TProgress p;
  FClient->SetProcedureProgressCallback(&p, TProgress::Ask);
  auto run = [&] {
    FClient->StartRemoteRequest();
    FClient->SetRequestCode(REQUEST_PROCEDURE);
    FClient->BeginPack();
    FClient->EndPack();
    FClient->SendReceive();
    auto served = FClient->Unpack();
    FClient->EndRemoteRequest();
    return served[0];
  };
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(p.Seen, (std::vector<std::pair<std::string, uint16_t>>{
                        {"step 0", 0}, {"step 1", 50}, {"step 2", 100}}));
  p.AbortAt = true;
  EXPECT_EQ(run(), 1);
}

struct TProgressLog {
  std::vector<std::pair<int32_t, uint16_t>> Reports;
  static void Report(void* data, int32_t bytes, uint16_t percent) {
    static_cast<TProgressLog*>(data)->Reports.emplace_back(bytes, percent);
  }
};

TEST_F(RemoteSessionTest, SendProgressFollowsTheSessionsSteps) {
  Start();
  FClient->Connect();
  FClient->Login();
  TProgressLog log;
  FClient->SetSendCallback(&log, TProgressLog::Report);
  const std::string big(300000, 'p');
  Echo(big);
  // 5 chunks of 64 KiB: each passes the 5 % step; then the completion.
  ASSERT_GE(log.Reports.size(), 3u);
  EXPECT_EQ(log.Reports.front(), (std::pair<int32_t, uint16_t>{0, 0}));
  EXPECT_EQ(log.Reports.back().second, 100);
  EXPECT_EQ(log.Reports.size(), 1u + 5u + 1u);
  FSession->SetProgress(0);  // only 0 % and 100 %; sent to the server at once
  EXPECT_EQ(FPeer->Log().back().Code, REQUEST_SESSIONPARAMS);
  EXPECT_EQ(FPeer->Log().back().Items.back(), PeerInt(0, 2));
  log.Reports.clear();
  Echo(big);
  EXPECT_EQ(log.Reports.size(), 2u + 1u);  // 100 % reached by the last chunk, then completion
}

struct TReconnectAnswer {
  bool Continue = false;
  bool StopAsking = false;
  int Asked = 0;
  static void Ask(void* data, bool& doContinue, bool& stopAsking) {
    auto* self = static_cast<TReconnectAnswer*>(data);
    ++self->Asked;
    doContinue = self->Continue;
    stopAsking = self->StopAsking;
  }
};

TEST_F(RemoteSessionTest, DecliningReconnectionAndLogoutOnADeadLink) {
  Start();
  FClient->Connect();
  FClient->Login();
  TReconnectAnswer answer{false, true};
  FClient->SetReconnectCallback(&answer, TReconnectAnswer::Ask);
  FPeer->SetFault(REQUEST_GETTABLENAMES, TPeerFault::CloseAfterRequest, 1);
  EXPECT_EQ(Code([&] { Echo("x"); }), KORVAL_REMOTECOMMLOST);
  FClient->EndRemoteRequest();
  EXPECT_EQ(answer.Asked, 1);
  // StopAsking: not asked again until an agreed reconnection.
  FClient->Logout();
  EXPECT_EQ(answer.Asked, 1);
  EXPECT_TRUE(FClient->LoggedIn());  // the logout did not get through
  EXPECT_FALSE(FClient->Connected());
}

struct TTraceLog {
  std::vector<TTraceEventType> Events;
  std::vector<std::string> Names;
  static void Trace(void* data, const TDataTraceRecord& r) {
    auto* self = static_cast<TTraceLog*>(data);
    self->Events.push_back(r.EventType);
    self->Names.push_back(r.EventType == teRequest ? r.RemoteRequestName : r.RemoteReplyResultName);
  }
};

TEST_F(RemoteSessionTest, TraceRecordsOfAnExchange) {
  Start();
  TTraceLog trace;
  FClient->SetTraceCallback(&trace, TTraceLog::Trace);
  FClient->SetTracing(true);
  FClient->Connect();
  FClient->Logout();  // not logged in: nothing
  FClient->Login();
  FClient->Logout();
  EXPECT_EQ(trace.Events, (std::vector<TTraceEventType>{teConnect, teRequest, teReply, teRequest,
                                                        teReply, teRequest, teDisconnect}));
  EXPECT_EQ(trace.Names[1], "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(trace.Names[2], "KORVAL_NONE");
  EXPECT_EQ(trace.Names[5], "REQUEST_LOGOUT");
}

TEST(TraceRecord, StoredFormIs1567Bytes) {
  TDataTraceRecord r;
  r.EventType = teRequest;
  r.ElapsedTime = 5;
  r.RemoteHost = std::string(300, 'h');
  r.RemoteRequestID = 1251;
  r.RemoteRequestSize = 40;
  r.RemoteReplySize = 99;
  const auto b = EncodeTraceRecord(r);
  EXPECT_EQ(b.size(), 1567u);
  EXPECT_EQ(b[8], teRequest);
  EXPECT_EQ(b[9], 5);
  EXPECT_EQ(b[15], 255);  // cut to 255
  EXPECT_EQ(b[1043], 1251 & 0xFF);
  EXPECT_EQ(b[1044], 1251 >> 8);
  EXPECT_EQ(b[1301], 40);
  EXPECT_EQ(b[1563], 99);
}

TEST_F(RemoteSessionTest, KeepAlivePingsWhileIdle) {
  Start();
  LogInWithKeepAlive(1);
  for (int i = 0; i < 1000; ++i) {
    int pings = 0;
    for (auto c : Codes()) pings += c == REQUEST_PING;
    if (pings >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int pings = 0;
  for (auto c : Codes()) pings += c == REQUEST_PING;
  EXPECT_GE(pings, 2);
  FSession->RemoteSettings().PingInterval = 2;
  FClient->PingSettingsChanged();  // one keep-alive, restarted
  EXPECT_EQ(Echo("still"), "still");
  FClient->Logout();
  EXPECT_FALSE(FClient->Pinging());
}

// A keep-alive interval of 0 never ticks, as a timer of interval 0 never
// does; it does not ping as fast as it can.
TEST_F(RemoteSessionTest, KeepAliveIntervalZeroNeverPings) {
  Start();
  LogInWithKeepAlive(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Echo("idle"), "idle");
  int pings = 0;
  for (auto c : Codes()) pings += c == REQUEST_PING;
  EXPECT_EQ(pings, 0);
  FClient->Logout();
}

// Connecting from the caller's thread while the keep-alive thread reopens a
// lost connection waits for it, and then finds the session connected: one
// socket, one server-side session.
TEST_F(RemoteSessionTest, ConnectWaitsForTheKeepAlivesReconnection) {
  Start();
  std::atomic<int> made{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  FClient->SetSocketFactory([&] {
    if (++made == 2) {  // the keep-alive's reconnection
      entered = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::make_unique<TDataSocket>();
  });
  LogInWithKeepAlive(1);
  FClient->Disconnect();
  for (int i = 0; i < 1000 && !entered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(entered);
  const size_t before = Codes().size();
  bool failed = false;
  std::thread connector([&] {
    try {
      FClient->Connect();
    } catch (const std::exception&) {
      failed = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release = true;
  connector.join();
  EXPECT_FALSE(failed);
  EXPECT_TRUE(FClient->Connected());
  EXPECT_EQ(FClient->RemoteID(), 7);
  const auto codes = Codes();
  for (size_t i = before; i < codes.size(); ++i) EXPECT_NE(codes[i], REQUEST_CONNECTPARAMS);
  FClient->Logout();
}

// A reconnection at the start of a request keeps the send buffer's request,
// which after a large exchange is no longer in the buffer that was cut back.
TEST_F(RemoteSessionTest, ReconnectionAfterALargeExchange) {
  Start();
  FClient->Connect();
  FClient->Login();
  const std::string big(200000, 'q');
  EXPECT_EQ(Echo(big), big);
  FClient->Disconnect();
  EXPECT_EQ(Echo("small"), "small");
}

// Stopping the keep-alive from inside an exchange (a callback of the caller
// turning Ping off) ends a ping that waits for that exchange's lock instead
// of waiting for it forever.
TEST_F(RemoteSessionTest, StoppingTheKeepAliveInsideAnExchange) {
  Start();
  LogInWithKeepAlive(1);
  FClient->StartRemoteRequest();
  for (int i = 0; i < 1000 && !FClient->Pinging(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(FClient->Pinging());  // the keep-alive thread waits for the lock
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1000 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      ADD_FAILURE() << "stopping the keep-alive did not end";
      std::_Exit(1);
    }
  });
  FSession->SetPing(false);
  done = true;
  watchdog.join();
  FClient->EndRemoteRequest();
  EXPECT_FALSE(FClient->Pinging());
  EXPECT_EQ(Echo("after"), "after");
  FClient->Logout();
}

// Logging out from the trace callback of a ping, on the keep-alive thread
// itself, cannot wait for that thread; it still never raises.
TEST_F(RemoteSessionTest, LogoutFromTheKeepAlivesTraceCallback) {
  Start();
  FClient->SetTracing(true);
  FClient->SetTraceCallback(FClient, [](void* data, const TDataTraceRecord& r) {
    if (r.EventType == teRequest && r.RemoteRequestID == REQUEST_PING)
      static_cast<TRemoteClientSession*>(data)->Logout();
  });
  LogInWithKeepAlive(1);
  for (int i = 0; i < 1000 && FClient->LoggedIn(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(FClient->LoggedIn());
  WaitForRequests(4);
  EXPECT_EQ(Codes().back(), REQUEST_LOGOUT);
}

// A receive progress callback that throws the first time it is called.
struct TThrowingProgress {
  int Throws = 1;
  static void Report(void* data, int32_t, uint16_t) {
    auto* self = static_cast<TThrowingProgress*>(data);
    if (self->Throws > 0) {
      --self->Throws;
      throw std::runtime_error("progress");
    }
  }
};

// A reply broken off by its progress callback is a lost reply: the rest of it
// must not be taken for the next request's reply.
TEST_F(RemoteSessionTest, AReplyBrokenOffIsLostAndSentAgain) {
  Start();
  FClient->Connect();
  FClient->Login();
  TThrowingProgress progress;
  FClient->SetReceiveCallback(&progress, TThrowingProgress::Report);
  EXPECT_EQ(Echo("first"), "first");
  EXPECT_EQ(Echo("second"), "second");
  EXPECT_EQ(FPeer->Connections(), 2);  // the retry reconnected
}

// A socket whose writes of a ping wait until the test lets them go.
class TGatedSocket final : public TDataSocket {
public:
  TGatedSocket(std::atomic<bool>& entered, std::atomic<bool>& release)
      : FEntered(entered), FRelease(release) {}

protected:
  TSocketResult WriteSome(const uint8_t* buffer, size_t count) noexcept override {
    if (count >= MESSAGE_HEADER_SIZE && buffer[MESSAGE_HEADER_CODE] == REQUEST_PING &&
        buffer[MESSAGE_HEADER_CODE + 1] == 0) {
      FEntered = true;
      while (!FRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TDataSocket::WriteSome(buffer, count);
  }

private:
  std::atomic<bool>& FEntered;
  std::atomic<bool>& FRelease;
};

// Disconnecting from the caller's thread while the keep-alive writes a ping
// waits for the ping instead of freeing the socket under it.
TEST_F(RemoteSessionTest, DisconnectWaitsForAPingInProgress) {
  Start();
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  FClient->SetSocketFactory([&] { return std::make_unique<TGatedSocket>(entered, release); });
  LogInWithKeepAlive(1);
  for (int i = 0; i < 1000 && !entered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(entered);
  std::thread closer([&] { FClient->Disconnect(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  closer.join();
  FClient->Logout();
  EXPECT_FALSE(FClient->Pinging());
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// The text the user sees for each code the remote client raises or passes
// on from the server, through the path that raises it.
class RemoteErrorTextTest : public RemoteSessionTest {
protected:
  static std::string Text(const std::function<void()>& body) {
    try {
      body();
    } catch (const EKORVALEngineError& e) {
      const std::string what = e.what();
      const size_t at = what.find(' ', what.find('#') + 2);
      return what.substr(at + 1);
    }
    return {};
  }
};

TEST_F(RemoteErrorTextTest, RefusalsOfTheConnection) {
  struct TCase {
    uint16_t Code;
    const char* Text;
  } cases[] = {
      {11277, "The database server at '127.0.0.1' requires an encrypted connection"},
      {11281,
       "A connection to the database server at '127.0.0.1' cannot be established, the "
       "server is not accepting new logins"},
      {11282,
       "A connection to the database server at '127.0.0.1' cannot be established, the "
       "maximum number of server or user connections has been reached"},
      {11283,
       "A connection to the database server at '127.0.0.1' cannot be established, the "
       "client address is blocked"},
      {11286,
       "A call to the database server at '127.0.0.1' failed, the client engine version "
       "does not match the server"},
  };
  for (const TCase& c : cases) {
    TPeerOptions o;
    o.ConnectRefusal = c.Code;
    FPeer.reset();
    FEngine.Reset();
    Start(o);
    EXPECT_EQ(Text([&] { FClient->Connect(); }), c.Text) << c.Code;
  }
  const uint16_t port = FPeer->Port();
  FPeer.reset();
  FSession->RemoteSettings().Port = port;
  EXPECT_EQ(Text([&] { FClient->Connect(); }),
            "A connection to the database server at '127.0.0.1' cannot be established");
}

TEST_F(RemoteErrorTextTest, LostLoginsAndMessages) {
  Start();
  FSession->RemoteSettings().Password = "wrong";
  FClient->Connect();
  TLoginAnswers answers{{{"admin", "x"}, {"admin", "y"}}};
  FClient->SetLoginCallback(&answers, TLoginAnswers::Ask);
  EXPECT_EQ(Text([&] { FClient->Login(); }),
            "A connection to the database server at '127.0.0.1' cannot be established, the login "
            "information provided is invalid");
  FSession->RemoteSettings().UserName = "admin";
  FSession->RemoteSettings().Password = "secret";
  FClient->Connect();
  FClient->Login();
  FPeer->SetFault(REQUEST_GETTABLENAMES, TPeerFault::CloseAfterRequest, 2);
  EXPECT_EQ(Text([&] { Echo("x"); }),
            "The connection to the database server at '127.0.0.1' has been lost");
  FClient->EndRemoteRequest();
  FPeer->SetFault(REQUEST_GETTABLENAMES, TPeerFault::BadItemLength, 1);
  EXPECT_EQ(Text([&] { Echo("x"); }), "Error uncompressing data");
  FClient->EndRemoteRequest();
  // A request larger than the largest message is refused before it goes.
  FClient->Framing().SetMaxMessageSize(1024);
  EXPECT_EQ(Text([&] { Echo(std::string(2000, 'x')); }), "Error compressing data");
  FClient->EndRemoteRequest();
}

TEST_F(RemoteErrorTextTest, RefusalsOfTheServerCarryItsNames) {
  Start();
  FClient->Connect();
  FClient->Login();
  struct TCase {
    uint16_t Code;
    const char* Text;
  } cases[] = {
      {11289,
       "The user 'user' is not authorized to perform administration functions on the "
       "database server at '127.0.0.1'"},
      {11291, "The user 'user' does not exist on the database server at '127.0.0.1'"},
      {11292, "The user 'user' already exists on the database server at '127.0.0.1'"},
      {11294, "The database 'db' does not exist on the database server at '127.0.0.1'"},
      {11295, "The database 'db' already exists on the database server at '127.0.0.1'"},
      {11297,
       "The database user 'user' does not exist for the database 'db' on the database "
       "server at '127.0.0.1'"},
      {11298,
       "The database user 'user' already exists for the database 'db' on the database "
       "server at '127.0.0.1'"},
  };
  for (const TCase& c : cases) {
    FPeer->SetFault(REQUEST_GETTABLENAMES, TPeerFault::ErrorReply, 1, c.Code);
    EXPECT_EQ(Text([&] { Echo("x"); }), c.Text) << c.Code;
    FClient->EndRemoteRequest();
  }
}

// The build number comes from servers of 4.23 on, the unique ID from 4.38
// on; a reply byte of 60 is read plain.
TEST_F(RemoteSessionTest, VersionThresholdsOfTheConnection) {
  struct TCase {
    int64_t Version;
    int32_t Build;
    bool Unique;
  } cases[] = {{42200, 0, false}, {42300, 2, false}, {43700, 2, false}, {43800, 2, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    TPeerOptions o;
    o.Version = c.Version;
    FPeer.reset();
    FEngine.Reset();
    Start(o);
    FClient->Connect();
    EXPECT_EQ(FClient->RemoteEngineBuildNumber(), c.Build);
    EXPECT_EQ(!FClient->RemoteUniqueID().empty(), c.Unique);
    // A reconnection names the unique ID only to servers that gave one.
    FClient->Disconnect();
    FClient->Reconnect();
    EXPECT_EQ(FPeer->Log().back().Code, REQUEST_RECONNECT);
    EXPECT_EQ(FPeer->Log().back().Items.size(), c.Unique ? 6u : 5u);
  }
}

}  // namespace
}  // namespace korval
