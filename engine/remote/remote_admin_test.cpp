/*
 * Tests the administration calls against a loopback server inside the process, and the local
 * answers and conversions without one. The fixture's Start brings up the peer, the engine and a
 * logged-in session; tests then use Call for results or Code for the error number of a refusal.
 * The peer's log shows what reached the server, which is how the tests prove the request code, the
 * item count, or that nothing was sent. The server keeps its users, databases and other entries
 * between calls, so the order of calls within a test matters.
 */
#include "engine/remote/remote_admin.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "engine/remote/remote_session.h"
#include "engine/remote/testing/loopback_peer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/request_names.h"

namespace korval {
namespace {

using testing::TLoopbackPeer;
using testing::TPeerOptions;
using V = TAdminValue;
using Texts = std::vector<rtl::AnsiString>;
using Bytes = std::vector<uint8_t>;

// Members are destroyed in reverse order, so the engine goes before the peer it may still be
// connected to. FSession and FClient are plain pointers got from the engine and the session; the
// fixture does not delete them.
class RemoteAdminTest : public ::testing::Test {
protected:
  // The peer is made first because its port goes into the session's settings, and those must be
  // complete before Connect and Login. The channel is fetched after SetIsRemote(true), which makes
  // the session a remote one.
  void Start(TPeerOptions options = {}) {
    FPeer = std::make_unique<TLoopbackPeer>(std::move(options));
    RegisterRemoteSessions();
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    auto& s = FSession->RemoteSettings();
    s.Port = FPeer->Port();
    s.UserName = "admin";
    s.Password = "secret";
    FSession->SetIsRemote(true);
    FClient = static_cast<TRemoteClientSession*>(FSession->RemoteChannel());
    FClient->SetWaitUnitMs(20);
    FClient->Connect();
    FClient->Login();
  }
  std::vector<V> Call(std::string_view method, std::vector<V> args = {}) {
    return CallRemoteAdmin(FClient, method, args);
  }
  // Gives 0 when the call succeeds. A std::invalid_argument is not caught, so a misspelled method
  // or a wrong argument fails the test and is not mistaken for a refusal by the server.
  int32_t Code(std::string_view method, std::vector<V> args = {}) {
    try {
      Call(method, std::move(args));
    } catch (const EKORVALEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  std::unique_ptr<TLoopbackPeer> FPeer;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  TRemoteClientSession* FClient = nullptr;
};

// Every row of the table, in an order the server accepts, with the code the
// server saw and the values that came back.
TEST_F(RemoteAdminTest, EveryRowOfTheTable) {
  Start();
  const Bytes days{1, 0, 1, 0, 1, 0, 0};
  const Bytes months{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const double lastRun = std::bit_cast<double>(0x40E5000000000000ull);
  // Converted here because CallRemoteAdmin passes the bytes through unchanged: day 35 travels as
  // 36 and Sunday, 0, as 1, and GetRemoteEvent is expected to return those same wire values.
  const int64_t daily = 2, lastDayOfWeek = EventDayToWire(35), sunday = EventDayToWire(0);
  // The type of a literal picks the alternative of the variant: int64_t{1} for the integer
  // letters, 1.0 for d, a quoted text for T.
  struct TRow {
    std::string_view Method;
    std::vector<V> Args;
    std::vector<V> Expected;
  };
  // Rows build on each other. The second GetRemoteUser, for instance, expects pw3 from the
  // password change together with Bobby, 0 and 7 from ModifyRemoteUser, which shows that both took
  // effect. The list reads FClient->RemoteID(), so it can be built only after Start.
  const std::vector<TRow> rows = {
      {"AddRemoteUser", {"bob", "pw", "Bob", int64_t{1}, int64_t{5}}, {}},
      {"GetRemoteUserNames", {}, {Texts{"bob"}}},
      {"GetRemoteUser", {"bob"}, {"pw", "Bob", int64_t{1}, int64_t{5}}},
      {"ModifyRemoteUser", {"bob", "pw2", "Bobby", int64_t{0}, int64_t{7}}, {}},
      {"ModifyRemoteUserPassword", {"bob", "pw3"}, {}},
      {"GetRemoteUser", {"bob"}, {"pw3", "Bobby", int64_t{0}, int64_t{7}}},
      {"AddRemoteDatabase", {"books", "Books", "/srv/books"}, {}},
      {"ModifyRemoteDatabase", {"books", "Books 2", "/srv/b2"}, {}},
      {"GetRemoteDatabase", {"books"}, {"Books 2", "/srv/b2"}},
      {"GetRemoteDatabaseNames", {}, {Texts{"books"}}},
      {"AddRemoteDatabaseUser", {"books", "bob", int64_t{0x201}}, {}},
      {"ModifyRemoteDatabaseUser", {"books", "bob", int64_t{0x7FF}}, {}},
      {"GetRemoteDatabaseUser", {"books", "bob"}, {int64_t{0x7FF}}},
      {"GetRemoteDatabaseUserNames", {"books"}, {Texts{"bob"}}},
      {"DeleteRemoteDatabaseUser", {"books", "bob"}, {}},
      {"DeleteRemoteDatabase", {"books"}, {}},
      {"AddRemoteProcedure", {"close", "Close the year"}, {}},
      {"ModifyRemoteProcedure", {"close", "Close"}, {}},
      {"GetRemoteProcedure", {"close"}, {"Close"}},
      {"GetRemoteProcedureNames", {}, {Texts{"close"}}},
      {"AddRemoteProcedureUser", {"close", "bob", int64_t{1}}, {}},
      {"ModifyRemoteProcedureUser", {"close", "bob", int64_t{1}}, {}},
      {"GetRemoteProcedureUser", {"close", "bob"}, {int64_t{1}}},
      {"GetRemoteProcedureUserNames", {"close"}, {Texts{"bob"}}},
      {"DeleteRemoteProcedureUser", {"close", "bob"}, {}},
      {"DeleteRemoteProcedure", {"close"}, {}},
      {"AddRemoteEvent",
       {"nightly", "Backup", daily, 1.0, 2.0, 0.25, 0.5, int64_t{60}, days, lastDayOfWeek, sunday,
        months},
       {}},
      {"ModifyRemoteEvent",
       {"nightly", "Backup", daily, 1.0, 2.0, 0.25, 0.5, int64_t{30}, days, lastDayOfWeek, sunday,
        months},
       {}},
      {"GetRemoteEvent",
       {"nightly"},
       {"Backup", daily, 1.0, 2.0, 0.25, 0.5, int64_t{30}, days, int64_t{36}, int64_t{1}, months,
        lastRun}},
      {"GetRemoteEventNames", {}, {Texts{"nightly"}}},
      {"DeleteRemoteEvent", {"nightly"}, {}},
      {"ModifyRemoteConfig",
       {int64_t{1}, int64_t{50}, int64_t{10}, int64_t{20}, int64_t{30}, int64_t{40}, "/tmp",
        Texts{"127.0.0.1"}, Texts{}},
       {}},
      {"GetRemoteConfig",
       {},
       {int64_t{1}, int64_t{50}, int64_t{10}, int64_t{20}, int64_t{30}, int64_t{40}, "/tmp",
        Texts{"127.0.0.1"}, Texts{}}},
      {"GetRemoteLogCount", {}, {int64_t{2}}},
      {"StartRemoteServer", {}, {}},
      {"StopRemoteServer", {}, {}},
      {"GetRemoteDateTime", {}, {2.0}},
      {"GetRemoteUTCDateTime", {}, {2.0}},
      {"GetRemoteUpTime", {}, {int64_t{123456}}},
      {"GetRemoteMemoryUsage", {}, {2.0}},
      {"GetRemoteServerName", {}, {"loopback"}},
      {"GetRemoteServerDescription", {}, {"Loopback test server"}},
      {"GetRemoteMainAddress", {}, {"127.0.0.1"}},
      {"GetRemoteMainPort", {}, {int64_t{12005}}},
      {"GetRemoteMainThreadCacheSize", {}, {int64_t{1}}},
      {"GetRemoteAdminAddress", {}, {"127.0.0.1"}},
      {"GetRemoteAdminPort", {}, {int64_t{12006}}},
      {"GetRemoteAdminThreadCacheSize", {}, {int64_t{1}}},
      {"GetRemoteSessionCount", {}, {int64_t{1}}},
      {"GetRemoteConnectedSessionCount", {}, {int64_t{1}}},
      {"GetRemoteSessionInfo",
       {int64_t{1}},
       {int64_t{1}, int64_t{FClient->RemoteID()}, 0.0, 0.0, "admin", "127.0.0.1", int64_t{0},
        "127.0.0.1"}},
      {"GetRemoteSessionInfo", {int64_t{9}}, {int64_t{0}}},  // unknown: only "not found"
      {"DisconnectRemoteSession", {int64_t{1}}, {int64_t{1}}},
      {"RemoveRemoteSession", {int64_t{1}}, {int64_t{1}}},
      {"DeleteRemoteUser", {"bob"}, {}},
  };
  // A set, because GetRemoteUser and GetRemoteSessionInfo occur twice among the rows and must
  // count once.
  std::set<std::string_view> covered;
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Method));
    // The login has already left entries in the log, so the test looks at growth and not at the
    // total.
    const size_t before = FPeer->Log().size();
    // Variants are equal only if they hold the same alternative, so this checks the kind of each
    // result as well as its value: an integer 0 does not match 0.0.
    EXPECT_EQ(Call(row.Method, row.Args), row.Expected);
    const auto log = FPeer->Log();
    // One call has to be one exchange. The assertion stops the test before back() could be read
    // from a log without the new entry.
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().Code, FindAdminRequest(row.Method)->Code);
    covered.insert(row.Method);
  }
  // GetRemoteLogRecord: the 416 bytes as one item.
  const auto record = Call("GetRemoteLogRecord", {int64_t{1}});
  const Bytes& bytes = std::get<Bytes>(record.at(0));
  // Must hold before the next line: making a fixed-size span from a vector of another length is
  // undefined behaviour.
  ASSERT_EQ(bytes.size(), LOG_RECORD_SIZE);
  const TDataLogRecord log = DecodeLogRecord(std::span<const uint8_t, LOG_RECORD_SIZE>(bytes));
  EXPECT_EQ(log.Category, lcError);
  EXPECT_EQ(log.EventType, leInvalidLogin);
  EXPECT_EQ(log.Text, "oops");
  covered.insert("GetRemoteLogRecord");
  // Equal sizes mean that no row was left out, as the names in the table are distinct. A row added
  // to the table fails here until this test calls it.
  EXPECT_EQ(covered.size(), AdminRequests().size());
}

TEST_F(RemoteAdminTest, RefusalsOfTheServer) {
  Start();
  EXPECT_EQ(Code("GetRemoteUser", {"nobody"}), KORVAL_REMOTENOUSER);
  // Creates the user that the duplicate below collides with and that the database user calls
  // further down refer to.
  Call("AddRemoteUser", {"bob", "pw", "", int64_t{0}, int64_t{1}});
  EXPECT_EQ(Code("AddRemoteUser", {"bob", "pw", "", int64_t{0}, int64_t{1}}), KORVAL_REMOTEDUPUSER);
  EXPECT_EQ(Code("DeleteRemoteDatabase", {"none"}), KORVAL_REMOTENODB);
  Call("AddRemoteDatabase", {"d", "", ""});
  EXPECT_EQ(Code("AddRemoteDatabase", {"d", "", ""}), KORVAL_REMOTEDUPDB);
  // Both the user bob and the database d exist by now, so what is refused is the missing link
  // between them and not an unknown name.
  EXPECT_EQ(Code("GetRemoteDatabaseUser", {"d", "bob"}), KORVAL_REMOTENODBUSER);
  Call("AddRemoteDatabaseUser", {"d", "bob", int64_t{1}});
  EXPECT_EQ(Code("AddRemoteDatabaseUser", {"d", "bob", int64_t{1}}), KORVAL_REMOTEDUPDBUSER);
}

TEST_F(RemoteAdminTest, OnlyAdministratorsAdminister) {
  TPeerOptions o;
  o.Users = {{"admin", "secret"}, {"clerk", "pw"}};
  Start(o);
  // Start has logged in as admin, so new settings alone are not enough: the session has to log
  // out, connect and log in again to be known as the clerk.
  FSession->RemoteSettings().UserName = "clerk";
  FSession->RemoteSettings().Password = "pw";
  FClient->Logout();
  FClient->Connect();
  FClient->Login();
  EXPECT_EQ(Code("GetRemoteUserNames"), KORVAL_REMOTENOTADMIN);
}

// A 4.08 server: MaxConnections is neither sent nor read (100 is taken).
TEST_F(RemoteAdminTest, OlderServersGetNoMaxConnections) {
  TPeerOptions o;
  // Versions are scaled by 10000, so this is 4.08, just below the 4.09 from which MaxConnections
  // travels.
  o.Version = 40800;
  Start(o);
  // The 5 is still passed, because the arguments are checked against the five letters of the row,
  // but it stays behind. The read below therefore gives 100 and not 5.
  Call("AddRemoteUser", {"bob", "pw", "Bob", int64_t{1}, int64_t{5}});
  EXPECT_EQ(FPeer->Log().back().Items.size(), 4u);
  EXPECT_EQ(Call("GetRemoteUser", {"bob"}),
            (std::vector<V>{"pw", "Bob", int64_t{1}, int64_t{100}}));
}

TEST_F(RemoteAdminTest, MemoryTablesGoOnlyToServersFrom420) {
  // One version on either side of the limit: 4.19 must get no request and 4.20 exactly one.
  for (int64_t version : {41900, 42000}) {
    TPeerOptions o;
    o.Version = version;
    // Start runs twice in this test, so the peer and the engine state of the previous pass are
    // dropped first.
    FPeer.reset();
    FEngine.Reset();
    Start(o);
    // Taken after Start, so that the exchanges of the login are not counted.
    const size_t before = FPeer->Log().size();
    RemoveAllRemoteMemoryTables(FClient);
    EXPECT_EQ(FPeer->Log().size() - before, version >= 42000 ? 1u : 0u) << version;
  }
  // The session left over from the loop belongs to the 4.20 server, so the version would allow the
  // request and the missing connection is what holds it back. The call passes by not throwing.
  FClient->Logout();
  RemoveAllRemoteMemoryTables(FClient);  // not connected: nothing
}

TEST(RemoteAdmin, LocalSessionsAnswerEmpty) {
  EXPECT_EQ(CallRemoteAdmin(nullptr, "GetRemoteUserNames", {}), (std::vector<V>{Texts{}}));
  // The row's reply has eight letters, yet one value is expected, since an f of 0 ends the
  // results.
  EXPECT_EQ(CallRemoteAdmin(nullptr, "GetRemoteSessionInfo", std::vector<V>{int64_t{1}}),
            (std::vector<V>{int64_t{0}}));
  EXPECT_EQ(CallRemoteAdmin(nullptr, "GetRemoteLogRecord", std::vector<V>{int64_t{1}}),
            (std::vector<V>{Bytes(LOG_RECORD_SIZE, 0)}));
  // The three throws cover a missing argument, an integer where a text belongs and an unknown
  // method. They come with a null session because the checks run before the local answer.
  EXPECT_THROW(CallRemoteAdmin(nullptr, "GetRemoteUser", {}), std::invalid_argument);
  EXPECT_THROW(CallRemoteAdmin(nullptr, "GetRemoteUser", std::vector<V>{int64_t{1}}),
               std::invalid_argument);
  EXPECT_THROW(CallRemoteAdmin(nullptr, "NoSuchMethod", {}), std::invalid_argument);
}

TEST(RemoteAdmin, ComponentConversions) {
  // Bit 0 is drRead and bit 9, 0x200, is drBackup, hence 0x201.
  EXPECT_EQ(RightsToWord({drRead, drBackup}), 0x201u);
  EXPECT_EQ(WordToDatabaseRights(0x201), (std::vector<TDatabaseRight>{drRead, drBackup}));
  EXPECT_EQ(RightsToWord({prExecute}), 1u);
  EXPECT_EQ(WordToProcedureRights(1), std::vector<TProcedureRight>{prExecute});
  EXPECT_EQ(EventDayToWire(35), 36);  // mdLastDayOfWeek
  EXPECT_EQ(EventDayFromWire(36), 35);
  EXPECT_EQ(EventDayToWire(0), 1);  // wdSunday
  // The cases cover an ordinary version, a whole number padded to two decimals, one decimal padded
  // to 4.50, a leading zero among the decimals (10.01) and a third decimal that must not be cut
  // off (4.425).
  struct {
    int64_t Raw;
    const char* Text;
  } versions[] = {{44200, "4.42 Build 2"},
                  {40000, "4.00 Build 2"},
                  {45000, "4.50 Build 2"},
                  {100100, "10.01 Build 2"},
                  {44250, "4.425 Build 2"}};
  for (const auto& v : versions) EXPECT_EQ(FormatRemoteEngineVersion(v.Raw, 2), v.Text);
}

TEST(RemoteAdmin, LogRecordGoldenOffsets) {
  TDataLogRecord r;
  r.Category = lcWarning;
  r.EventType = leMaxConnect;
  // Longer than its field on purpose, like ClientUser below: 300 characters must be cut to 255 and
  // 40 to 30 without moving the fields that follow.
  r.Text = std::string(300, 't');
  r.ServerVersion = 44200;
  r.ClientAddress = "192.0.2.1";
  r.ClientEncrypted = true;
  r.ClientUser = std::string(40, 'u');
  r.ClientRequest = 1251;
  r.ClientRequestName = "REQUEST_PROCEDURE";
  r.ClientThread = 77;
  r.ClientSession = 9;
  const auto b = EncodeLogRecord(r);
  EXPECT_EQ(b[8], lcWarning);
  EXPECT_EQ(b[9], leMaxConnect);
  // A short string starts with its length byte, so this is the shortened length; the checks at
  // 282, 344 and 377 read the lengths of the other strings in the same way.
  EXPECT_EQ(b[10], 255);
  // Numbers are stored low byte first: 44200 is 0xACA8, so 0xA8 stands at the field's first
  // offset.
  EXPECT_EQ(b[266], 44200 & 0xFF);
  EXPECT_EQ(b[282], 9);
  EXPECT_EQ(b[343], 1);
  EXPECT_EQ(b[344], 30);
  EXPECT_EQ(b[375], 1251 & 0xFF);
  EXPECT_EQ(b[377], 17);
  EXPECT_EQ(b[408], 77);
  EXPECT_EQ(b[412], 9);
  // Reading the record back shows the cut texts, so the round trip loses what did not fit and
  // nothing else in the fields compared here.
  const TDataLogRecord back = DecodeLogRecord(b);
  EXPECT_EQ(back.Text, std::string(255, 't'));
  EXPECT_EQ(back.ClientUser, std::string(30, 'u'));
  EXPECT_EQ(back.ClientRequestName, "REQUEST_PROCEDURE");
  // Hostile length bytes are clamped to their fields.
  auto hostile = b;
  // This is the length byte of ClientUser, whose field has room for 30 characters. Taken at its
  // word, 200 would run on into the request code, the request name and the fields behind them.
  hostile[344] = 200;
  EXPECT_EQ(DecodeLogRecord(hostile).ClientUser.size(), 30u);
}

}  // namespace
}  // namespace korval
