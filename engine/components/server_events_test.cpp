// The server events of the engine component: empty until assigned, the same
// on every engine component, cleared by SetDefaults, and reached through
// the server hooks that a server calls, with texts in UTF-8, the var
// arguments handed back, and server procedures run on one session
// component per server session.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_component.h"
#include "engine/components/query_params.h"
#include "engine/components/session_component.h"
#include "engine/components/testing/component_test_support.h"
#include "engine/remote/server_hooks.h"
#include "engine/storage/session/data_session.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

// Fixture for tests that assign handlers to the engine registry's events. Those events are shared
// state that outlives a single test, so the fixture has to empty them itself.
class ServerEvents : public testing::TComponentTest {
protected:
  void TearDown() override {
    // The handlers refer to the test's locals.
    GetEngineRegistry().Events() = TKORVALEngineEvents();
    // The base teardown runs last, when the handlers that capture the test's locals are already
    // gone.
    testing::TComponentTest::TearDown();
  }
};

// Each server event: whether it is assigned, and an assignment that notes
// its calls in `calls`.
struct TServerEventSlot {
  // Goes into SCOPED_TRACE, so a failure inside a loop over the slots tells which event it was.
  const char* Name;
  std::function<bool(const TKORVALEngineEvents&)> Assigned;
  // The handler keeps a reference to `calls`, so the vector must live until the events are
  // cleared.
  std::function<void(TKORVALEngineEvents&, std::vector<std::string>& calls)> Assign;
};

// Builds the table the tests loop over. A new server event needs an entry here to be covered by
// the empty, shared and cleared checks, and a call in FireEveryServerHook if its hook is to be
// checked as well.
std::vector<TServerEventSlot> ServerEventSlots() {
  using Calls = std::vector<std::string>;
  return {
      {"OnServerStart", [](const auto& e) { return bool(e.OnServerStart); },
       [](auto& e, Calls& c) { e.OnServerStart = [&c] { c.push_back("start"); }; }},
      {"OnServerStop", [](const auto& e) { return bool(e.OnServerStop); },
       [](auto& e, Calls& c) { e.OnServerStop = [&c] { c.push_back("stop"); }; }},
      {"OnServerLogEvent", [](const auto& e) { return bool(e.OnServerLogEvent); },
       [](auto& e, Calls& c) {
         e.OnServerLogEvent = [&c](const TLogRecord& r) {
           // The record's text arrives in CP932 and is converted here by the handler, unlike the
           // user and event names below, which reach their handlers already in UTF-8.
           c.push_back("log " + rtl::Cp932ToUtf8(r.Text) + " " + std::to_string(r.EventType));
         };
       }},
      {"OnServerLogCount", [](const auto& e) { return bool(e.OnServerLogCount); },
       [](auto& e, Calls& c) {
         // Notes the count it was given before replacing it, so the test sees both directions: 3
         // goes in, 42 comes back.
         e.OnServerLogCount = [&c](int32_t& count) {
           c.push_back("count " + std::to_string(count));
           count = 42;
         };
       }},
      {"OnServerLogRecord", [](const auto& e) { return bool(e.OnServerLogRecord); },
       [](auto& e, Calls& c) {
         e.OnServerLogRecord = [&c](int32_t number, TLogRecord& r) {
           c.push_back("record " + std::to_string(number));
           // Changes a field of the caller's record, which shows that the hook passes the record
           // itself and not a copy.
           r.ClientUser = "kaikei";
         };
       }},
      {"OnServerConnect", [](const auto& e) { return bool(e.OnServerConnect); },
       [](auto& e, Calls& c) {
         e.OnServerConnect = [&c](bool encrypted, const std::string& address, void*& userData) {
           c.push_back("connect " + std::to_string(encrypted) + " " + address);
           // Uses the address of `calls` as a marker. Later handlers print "mine" when the same
           // pointer comes back to them.
           userData = &c;
         };
       }},
      {"OnServerReconnect", [](const auto& e) { return bool(e.OnServerReconnect); },
       [](auto& e, Calls& c) {
         e.OnServerReconnect = [&c](bool encrypted, const std::string& address, void* userData) {
           c.push_back("reconnect " + std::to_string(encrypted) + " " + address +
                       (userData == &c ? " mine" : " other"));
         };
       }},
      {"OnServerLogin", [](const auto& e) { return bool(e.OnServerLogin); },
       [](auto& e, Calls& c) {
         e.OnServerLogin = [&c](const std::string& user, void* userData) {
           c.push_back("login " + user + (userData == &c ? " mine" : " other"));
         };
       }},
      {"OnServerLogout", [](const auto& e) { return bool(e.OnServerLogout); },
       [](auto& e, Calls& c) {
         e.OnServerLogout = [&c](void*& userData) {
           c.push_back(std::string("logout") + (userData == &c ? " mine" : " other"));
           // Clearing the pointer here must reach the server's variable. The disconnect handler
           // proves it by printing "none".
           userData = nullptr;
         };
       }},
      {"OnServerDisconnect", [](const auto& e) { return bool(e.OnServerDisconnect); },
       [](auto& e, Calls& c) {
         e.OnServerDisconnect = [&c](void* userData, const std::string& address) {
           c.push_back("disconnect " + address + (userData == nullptr ? " none" : " some"));
         };
       }},
      {"OnServerScheduledEvent", [](const auto& e) { return bool(e.OnServerScheduledEvent); },
       [](auto& e, Calls& c) {
         e.OnServerScheduledEvent = [&c](const std::string& name, bool& completed) {
           c.push_back("scheduled " + name);
           completed = true;
         };
       }},
      {"OnServerProcedure", [](const auto& e) { return bool(e.OnServerProcedure); },
       [](auto& e, Calls& c) {
         // FireEveryServerHook does not call this one, since it needs an engine session. The last
         // test runs procedures with a handler of its own.
         e.OnServerProcedure = [&c](TKORVALSession&, const std::string& name) {
           c.push_back("procedure " + name);
         };
       }},
  };
}

// Every server hook once, as a server would call them over one connection.
void FireEveryServerHook(void*& userData, int32_t& logCount, TLogRecord& record, bool& completed) {
  // The order matters: connect sets userData, reconnect and login read it, logout clears it and
  // disconnect sees it empty.
  TServerHooks& hooks = GetServerHooks();
  hooks.ServerStart();
  TLogRecord logged;
  logged.EventType = leLogin;
  // Texts are handed over in CP932, as the engine side holds them, so the expected UTF-8 strings
  // also check the conversion.
  logged.Text = rtl::Utf8ToCp932("ログイン");
  hooks.ServerLogEvent(logged);
  hooks.ServerLogCount(logCount);
  hooks.ServerLogRecord(7, record);
  hooks.ServerConnect(true, "10.0.0.5", userData);
  // The encryption flag and address differ from the connect call, so a hook that passed on old
  // values would show up.
  hooks.ServerReconnect(false, "10.0.0.6", userData);
  hooks.ServerLogin(rtl::Utf8ToCp932("経理"), userData);
  hooks.ServerLogout(userData);
  hooks.ServerDisconnect(userData, "10.0.0.6");
  hooks.ServerScheduledEvent(rtl::Utf8ToCp932("月次締め"), completed);
  hooks.ServerStop();
}

TEST_F(ServerEvents, SlotsAreEmptySharedByEveryEngineComponentAndClearedByDefaults) {
  // Two engine components stand for any number of them: handlers are assigned through the first
  // and looked for through the second and the global one.
  TKORVALEngine first;
  TKORVALEngine second;
  std::vector<std::string> calls;
  for (const TServerEventSlot& slot : ServerEventSlots()) {
    SCOPED_TRACE(slot.Name);
    // Checked before its own assignment, so a slot that was filled by assigning an earlier one
    // would fail here.
    EXPECT_FALSE(slot.Assigned(first.Events()));
    slot.Assign(first.Events(), calls);
    EXPECT_TRUE(slot.Assigned(second.Events()));
    EXPECT_TRUE(slot.Assigned(GetGlobalEngine().Events()));
  }
  // Clears the events through the registry, not through a component, and the second component must
  // then see them empty.
  GetEngineRegistry().SetDefaults();
  for (const TServerEventSlot& slot : ServerEventSlots()) {
    SCOPED_TRACE(slot.Name);
    EXPECT_FALSE(slot.Assigned(second.Events()));
  }
}

TEST_F(ServerEvents, EachHookReachesItsHandlerAndHandsTheAnswersBack) {
  std::vector<std::string> calls;
  void* userData = nullptr;
  int32_t logCount = 3;
  TLogRecord record;
  bool completed = false;
  // Without handlers nothing is called and nothing changes.
  FireEveryServerHook(userData, logCount, record, completed);
  // The three values still hold what they started with: null, 3 and false.
  EXPECT_EQ(userData, nullptr);
  EXPECT_EQ(logCount, 3);
  EXPECT_FALSE(completed);

  // Assigned through the global engine component, while the hooks are fired without naming any
  // component.
  for (const TServerEventSlot& slot : ServerEventSlots())
    slot.Assign(GetGlobalEngine().Events(), calls);
  FireEveryServerHook(userData, logCount, record, completed);
  // One exact list checks the order, the arguments and that no hook fires twice. The 6 in the log
  // entry is the numeric value of leLogin.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "start", "log ログイン 6", "count 3", "record 7", "connect 1 10.0.0.5",
                       "reconnect 0 10.0.0.6 mine", "login 経理 mine", "logout mine",
                       "disconnect 10.0.0.6 none", "scheduled 月次締め", "stop"}));
  EXPECT_EQ(logCount, 42);
  EXPECT_EQ(record.ClientUser, "kaikei");
  EXPECT_TRUE(completed);

  // A handler's exception reaches the server.
  GetGlobalEngine().Events().OnServerStart = [] { throw std::runtime_error("refused"); };
  // An exception in a handler must pass through the hook unchanged in type, so that the server can
  // refuse to start.
  EXPECT_THROW(GetServerHooks().ServerStart(), std::runtime_error);
}

// The parameters of a procedure call in the list form the server carries.
TParameterList ProcedureArguments(const std::string& text, int32_t number) {
  // The parameters are local. What leaves the function is the list built from them.
  TKORVALParams params;
  params.CreateParam(fw::TFieldType::ftString, "Text")->SetAsString(text);
  params.CreateParam(fw::TFieldType::ftInteger, "Number")->SetAsInteger(number);
  return ToParameterList(params);
}

TEST_F(ServerEvents, ProceduresRunOnOneSessionComponentPerServerSession) {
  TKORVALSession session;
  session.SetSessionName("Server1");
  session.Open();
  TDataSession& engineSession = *session.Handle();
  // Belongs to the server session. The first handled call fills it with the object that later
  // calls use again.
  std::unique_ptr<TServerCallbackObject> slot;
  TParameterList reply;
  // Old content on purpose: the call without a handler must empty the reply and not leave these
  // values in it.
  reply.Values = {1, 2, 3};

  // Without a handler the reply is empty and no component is made.
  GetServerHooks().ServerProcedure(engineSession, slot, "Sum", ProcedureArguments("x", 1), reply);
  EXPECT_TRUE(reply.Definitions.empty() && reply.Values.empty());
  EXPECT_EQ(slot, nullptr);

  // Collects the component's address on each call, to compare them after the loop.
  std::vector<TKORVALSession*> seen;
  GetGlobalEngine().Events().OnServerProcedure = [&](TKORVALSession& server,
                                                     const std::string& name) {
    seen.push_back(&server);
    // The engine session counts as inside the engine while the handler runs, and the check after
    // the call expects that to have ended.
    EXPECT_TRUE(engineSession.GetInsideEngine());
    EXPECT_EQ(server.Handle(), &engineSession);
    TKORVALParams& params = server.RemoteParams();
    const std::string text = params.ParamByName("Text")->AsString();
    const int32_t number = params.ParamByName("Number")->AsInteger();
    // The same parameter object carries arguments in and results out, so the arguments are read
    // first and then cleared. Otherwise the reply would hold four parameters, not two.
    params.Clear();
    params.CreateParam(fw::TFieldType::ftString, "Answer")->SetAsString(name + ":" + text);
    params.CreateParam(fw::TFieldType::ftInteger, "Twice")->SetAsInteger(number * 2);
  };
  // Two calls with different numbers, 21 giving 42 and 50 giving 100, so a reply left over from
  // the first call would fail the second.
  for (const int32_t number : {21, 50}) {
    GetServerHooks().ServerProcedure(engineSession, slot, rtl::Utf8ToCp932("集計"),
                                     ProcedureArguments("売上", number), reply);
    EXPECT_FALSE(engineSession.GetInsideEngine());
    TKORVALParams answer;
    LoadParameterList(answer, reply);
    ASSERT_EQ(answer.Count(), 2);
    EXPECT_EQ(answer.ParamByName("Answer")->AsString(), "集計:売上");
    EXPECT_EQ(answer.ParamByName("Twice")->AsInteger(), number * 2);
  }
  ASSERT_EQ(seen.size(), 2u);
  // Both calls got the same component, so it was made once and kept in the slot.
  EXPECT_EQ(seen[0], seen[1]);
  // Freeing the callback object must leave the engine session open, because it belongs to
  // `session` and was merely lent.
  slot.reset();
  EXPECT_TRUE(session.Active());
}

}  // namespace
}  // namespace korval
