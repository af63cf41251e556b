// Sessions and databases over real folders, as the program's data module
// holds them, and slip transactions seen by a second process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/query_params.h"
#include "engine/components/testing/component_test_support.h"
#include "engine/remote/testing/loopback_peer.h"
#include "engine/remote/trace_record.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace korval {
namespace {

using testing::Message;
using testing::TDataModule;
using testing::TSlipBooks;
using testing::TTestFolder;

class SessionsAndDatabases : public testing::TComponentTest {
protected:
  TTestFolder FFolder;
};

TEST_F(SessionsAndDatabases, ANewSessionHasTheDefaultsAndItsRules) {
  TKORVALSession session;
  session.SetSessionName("Fresh");
  EXPECT_NE(session.Handle(), nullptr);  // reading the handle opens the session
  session.Close();
  EXPECT_FALSE(session.Active());
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_FALSE(session.AutoSessionName());
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_EQ(session.SessionType(), TSessionType::stLocal);
  const TKORVALSession::TRemoteSettings& remote = session.Remote();
  EXPECT_EQ(remote.Address, "127.0.0.1");
  EXPECT_EQ(remote.Port, 12005);
  EXPECT_EQ(remote.Timeout, 300);
  EXPECT_EQ(remote.PingInterval, 60);
  EXPECT_EQ(remote.EncryptionPassword, "quorumbakes");

  session.SetProgressSteps(150);
  EXPECT_EQ(session.ProgressSteps(), 20);
  TKORVALSession::TRemoteSettings changed = remote;
  changed.Timeout = 10;
  changed.PingInterval = 5;
  session.SetRemote(changed);
  EXPECT_EQ(session.Remote().Timeout, 60);
  EXPECT_EQ(session.Remote().PingInterval, 30);
  session.SetSessionType(TSessionType::stLocal);  // unchanged: nothing happens
  EXPECT_EQ(Message([&] { session.AddPassword("x"); }),
            "Cannot perform this operation on an inactive session");
  // Settings of an open session reach its engine session at once.
  session.Open();
  session.SetLockWaitTime(7);
  session.SetProgressSteps(50);
  EXPECT_EQ(session.Handle()->LockWait(), 7);
  EXPECT_EQ(session.Handle()->Progress(), 50);
  session.AddPassword("合言葉");
  EXPECT_TRUE(session.Handle()->CheckForPassword(rtl::Utf8ToCp932("合言葉")));
  session.RemoveAllPasswords();
  EXPECT_EQ(session.Handle()->PasswordCount(), 0u);
}

TEST_F(SessionsAndDatabases, TheDataModuleOpensTwoSessionsAndFourDatabases) {
  TDataModule dm(FFolder);
  EXPECT_EQ(dm.Session->GetDatabaseNames(), (std::vector<std::string>{"AAA", "BBB", "HM", "WWW"}));
  for (auto& [name, database] : dm.Databases) {
    EXPECT_EQ(database->Session(), dm.Session) << name;
    database->Open();
    ASSERT_NE(database->Handle(), nullptr) << name;
  }
  TDataEngine& engine = GetEngineRegistry().Instance().Handle();
  EXPECT_EQ(engine.SessionCount(), 2u);  // Default and BBB
  EXPECT_EQ(dm.Session->Handle()->Name(), "BBB_-1");
  EXPECT_EQ(dm.Databases["AAA"]->Handle()->DirectoryPath(), FFolder.Engine("data/"));
  EXPECT_EQ(dm.Databases["WWW"]->Handle()->DirectoryPath(), FFolder.Engine("prog/WKData/"));
  EXPECT_EQ(dm.Databases["AAA"]->Directory(), FFolder.Native("data"));

  // Tables made in one database are listed there and nowhere else.
  TSlipBooks(*dm.Databases["AAA"]).CreateTables();
  std::vector<std::string> tables = dm.Session->GetTableNames("AAA");
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"denpyou1", "denpyou2", "zandaka"}));
  EXPECT_TRUE(dm.Session->GetTableNames("HM").empty());

  // Closing the session closes its databases.
  dm.Session->Close();
  for (auto& [name, database] : dm.Databases) EXPECT_FALSE(database->Connected()) << name;
  EXPECT_EQ(engine.SessionCount(), 1u);
}

TEST_F(SessionsAndDatabases, NamesFoldersAndTheirRules) {
  TDataModule dm(FFolder);
  TKORVALDatabase& aaa = *dm.Databases["AAA"];
  aaa.SetDirectory(FFolder.Native("data/"));  // the same folder: nothing changes
  aaa.Open();
  EXPECT_EQ(Message([&] { aaa.SetDirectory(FFolder.Native("prior/")); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(Message([&] { aaa.SetDatabaseName("X"); }),
            "Cannot perform this operation on an open database");
  aaa.Close();
  EXPECT_EQ(Message([&] { aaa.SetDatabaseName("C:x"); }), "Database name 'C:x' is not valid");
  EXPECT_EQ(Message([&] { aaa.SetDatabaseName("www"); }), "Database name 'www' already exists");
  EXPECT_EQ(aaa.DatabaseName(), "AAA");
  // A native name CP932 cannot hold, or one with a backslash, is refused.
  EXPECT_NE(Message([&] { aaa.SetDirectory(FFolder.Native("\xF0\x9F\x98\x80")); }), "");
  EXPECT_NE(Message([&] { aaa.SetDirectory(FFolder.Native("a\\b")); }), "");
  EXPECT_EQ(aaa.Directory(), FFolder.Native("data"));
  // The root stays the root.
  aaa.SetDirectory("/");
  EXPECT_EQ(aaa.Directory(), "/");
}

TEST_F(SessionsAndDatabases, TransactionsNeedAnOpenDatabaseAndOneAtATime) {
  TDataModule dm(FFolder);
  TKORVALDatabase& aaa = *dm.Databases["AAA"];
  EXPECT_EQ(Message([&] { aaa.Commit(true); }),
            "Cannot perform this operation on a closed database");
  aaa.Open();
  EXPECT_EQ(Message([&] { aaa.Commit(true); }), "Database 'AAA' has no active transaction");
  EXPECT_EQ(Message([&] { aaa.Rollback(); }), "Database 'AAA' has no active transaction");
  std::vector<std::string> order;
  aaa.OnStartTransaction = [&](TKORVALDatabase& d) {
    order.push_back("start " + std::to_string(d.InTransaction()));
  };
  aaa.OnCommit = [&](TKORVALDatabase& d) {
    order.push_back("commit " + std::to_string(d.InTransaction()));
  };
  aaa.StartTransaction();
  EXPECT_TRUE(aaa.InTransaction());
  EXPECT_EQ(Message([&] { aaa.StartTransaction(); }),
            "Database 'AAA' already has an active transaction");
  aaa.Commit(true);
  EXPECT_FALSE(aaa.InTransaction());
  // The component's events run outside the engine's transaction.
  EXPECT_EQ(order, (std::vector<std::string>{"start 0", "commit 0"}));
}

TEST_F(SessionsAndDatabases, TemporaryDatabasesLiveAsLongAsTheirUsers) {
  TDataModule dm(FFolder);
  TKORVALSession& session = *dm.Session;
  session.SetKeepConnections(false);
  const std::string path = FFolder.Native("prior");
  TKORVALDatabase* temp = session.OpenDatabase(path);
  EXPECT_TRUE(temp->Temporary());
  EXPECT_EQ(temp->Directory(), path);
  EXPECT_EQ(session.OpenDatabase(path), temp);
  EXPECT_EQ(temp->RefCount(), 2);
  const int count = session.DatabaseCount();
  session.CloseDatabase(temp);
  session.CloseDatabase(temp);
  EXPECT_EQ(session.DatabaseCount(), count - 1);  // freed with its last user

  session.SetKeepConnections(true);
  temp = session.OpenDatabase(path);
  session.CloseDatabase(temp);
  EXPECT_TRUE(temp->Connected());
  session.DropConnections();
  EXPECT_EQ(session.DatabaseCount(), count - 1);

  // A temporary database without users gives its name up to a named one.
  temp = session.OpenDatabase("Memory");
  session.CloseDatabase(temp);
  TKORVALDatabase& named = *fw::TComponent::Create<TKORVALDatabase>(dm.FOwner);
  named.SetSessionName("BBB");
  named.SetDatabaseName("memory");
  EXPECT_EQ(session.DatabaseCount(), count);
  EXPECT_EQ(session.FindDatabase("MEMORY"), &named);
}

TEST_F(SessionsAndDatabases, ADatabaseNamedBeforeItsSessionExistedMovesThereWhenUsed) {
  // The tables, made through a database of the default session.
  FFolder.MakeFolder("late/");
  {
    TKORVALDatabase maker;
    maker.SetDatabaseName("Maker");
    maker.SetDirectory(FFolder.Native("late/"));
    maker.Open();
    TSlipBooks(maker).CreateTables();
  }
  fw::TComponent owner;
  auto* database = fw::TComponent::Create<TKORVALDatabase>(owner);
  database->SetSessionName("Late");  // no such session yet: stays in Default
  database->SetDatabaseName("LL");
  database->SetDirectory(FFolder.Native("late/"));
  TKORVALSession& global = GetEngineRegistry().GlobalSession();
  ASSERT_EQ(database->Session(), &global);
  auto* late = fw::TComponent::Create<TKORVALSession>(owner);
  late->SetSessionName("Late");

  auto* table = fw::TComponent::Create<TKORVALTable>(owner);
  table->SetSessionName("Late");
  table->SetDatabaseName("LL");
  table->SetTableName("denpyou2");
  table->Open();  // without the move a temporary "LL" over the current folder lacks the table
  EXPECT_EQ(table->Database(), database);
  EXPECT_EQ(database->Session(), late);
  EXPECT_TRUE(late->Active());
  EXPECT_EQ(late->LookupDatabase("ll"), database);
  EXPECT_EQ(global.LookupDatabase("LL"), nullptr);
  table->Close();

  // A session that has a database of the name keeps it; one of the default
  // session with the same name stays where it is.
  auto* other = fw::TComponent::Create<TKORVALDatabase>(owner);
  other->SetDatabaseName("LL");
  table->Open();
  EXPECT_EQ(table->Database(), database);
  EXPECT_EQ(other->Session(), &global);
}

TEST_F(SessionsAndDatabases, DataSetsAndDatabasesFollowTheAutomaticSessionName) {
  fw::TComponent owner;
  auto* session = fw::TComponent::Create<TKORVALSession>(owner);
  session->SetName("Sess");
  session->SetSessionName("Before");
  auto* database = fw::TComponent::Create<TKORVALDatabase>(owner);
  database->SetSessionName("Before");
  database->SetDatabaseName("D1");
  auto* table = fw::TComponent::Create<TKORVALTable>(owner);
  table->SetSessionName("before");  // differs only in case: left as it is
  // A prepared query of the default session lets its statement and
  // database go as it follows.
  auto* query = fw::TComponent::Create<TKORVALQuery>(owner);
  query->SetDatabaseName("Memory");
  query->SetSQL("CREATE TABLE t (a INTEGER)");
  query->Prepare();
  ASSERT_NE(query->Database(), nullptr);
  TKORVALTable stranger;  // on no owner: not touched
  stranger.SetSessionName("Before");

  session->SetAutoSessionName(true);
  const std::string name = session->SessionName();
  EXPECT_EQ(name, "Sess_" + std::to_string(session->SessionNumber() + 1));
  EXPECT_EQ(database->SessionName(), name);
  EXPECT_EQ(database->Session(), session);
  EXPECT_EQ(session->LookupDatabase("D1"), database);
  EXPECT_EQ(table->SessionName(), name);
  EXPECT_EQ(query->SessionName(), name);
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(stranger.SessionName(), "Before");
}

// Once the session names itself, renaming the component renames the
// session and what its owner holds follows; datasets and databases made on
// that owner later start on it.
TEST_F(SessionsAndDatabases, RenamingAnAutoNamedSessionCarriesItsOwnersComponents) {
  fw::TComponent owner;
  auto* session = fw::TComponent::Create<TKORVALSession>(owner);
  session->SetName("Sess");
  session->SetName("Renamed");  // not yet automatic: the session name stays empty
  EXPECT_EQ(session->SessionName(), "");
  auto* early = fw::TComponent::Create<TKORVALTable>(owner);
  EXPECT_EQ(early->SessionName(), "");
  session->SetAutoSessionName(true);
  const std::string suffix = "_" + std::to_string(session->SessionNumber() + 1);
  EXPECT_EQ(session->SessionName(), "Renamed" + suffix);

  auto* table = fw::TComponent::Create<TKORVALTable>(owner);
  auto* database = fw::TComponent::Create<TKORVALDatabase>(owner);
  database->SetDatabaseName("D1");
  EXPECT_EQ(table->SessionName(), "Renamed" + suffix);
  EXPECT_EQ(database->SessionName(), "Renamed" + suffix);
  EXPECT_EQ(database->Session(), session);

  session->SetName("Books");
  EXPECT_EQ(session->SessionName(), "Books" + suffix);
  for (const auto* dataSet : {early, table}) EXPECT_EQ(dataSet->SessionName(), "Books" + suffix);
  EXPECT_EQ(database->SessionName(), "Books" + suffix);
  EXPECT_EQ(session->LookupDatabase("D1"), database);

  TKORVALTable elsewhere;  // on no owner: the default session
  EXPECT_EQ(elsewhere.SessionName(), "");
}

TEST_F(SessionsAndDatabases, ClosingADatabaseClosesItsDataSetsLastFirst) {
  TDataModule dm(FFolder);
  TKORVALDatabase& aaa = *dm.Databases["AAA"];
  aaa.Open();
  std::vector<std::string> closed;
  std::vector<std::unique_ptr<fw::testing::TMemoryDataSet>> dataSets;
  for (const char* name : {"first", "second"}) {
    auto dataSet = std::make_unique<fw::testing::TMemoryDataSet>();
    dataSet->SetName(name);
    dataSet->FieldDefs().Add("ID", fw::TFieldType::ftInteger);
    dataSet->Open();
    dataSet->AfterClose = [&closed](fw::TDataSet& d) { closed.push_back(d.Name()); };
    aaa.RegisterDataSet(dataSet.get());
    dataSets.push_back(std::move(dataSet));
  }
  aaa.Close();
  EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(aaa.DataSetCount(), 0);
  EXPECT_FALSE(dataSets[0]->Active());
}

// Execute runs a script through a query of its own (or the one given) and
// answers the rows changed; given parameters bind by name.
TEST_F(SessionsAndDatabases, ExecuteRunsStatementsAndAnswersTheRowsChanged) {
  TDataModule dm(FFolder);
  TKORVALDatabase& aaa = *dm.Databases["AAA"];
  aaa.Open();
  {
    TSlipBooks books(aaa);
    books.CreateTables();
    for (int32_t sno = 1; sno <= 3; ++sno) books.AppendSlip(sno, "slip");
  }
  TKORVALParams params;
  params.CreateParam(fw::TFieldType::ftInteger, "PM1")->SetAsInteger(2);
  EXPECT_EQ(aaa.Execute("Delete From denpyou1 where SNo= :PM1", &params), 2);

  TKORVALQuery query;
  EXPECT_EQ(aaa.Execute("UPDATE denpyou1 SET Lkingaku = 5 WHERE Sub_No = 1", nullptr, &query), 2);
  EXPECT_EQ(query.DatabaseName(), "AAA");
  EXPECT_EQ(query.RowsAffected(), 2);

  TSlipBooks check(aaa);
  EXPECT_EQ(check.Counts(), (std::vector<int32_t>{3, 4, 3}));
  try {
    aaa.Execute("Delete From nosuchtable");
    FAIL() << "Execute ran";
  } catch (const EKORVALEngineError&) {}
  EXPECT_TRUE(aaa.Connected());
}

TEST_F(SessionsAndDatabases, ThePrivateFolderIsTheUsersCacheFolder) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_CACHE_HOME", FFolder.Native("cache").c_str(), 1);
  {
    TKORVALSession session;
    EXPECT_EQ(session.PrivateDir(), FFolder.Native("cache/mitsubachi/tmp/"));
    struct stat st {};
    ASSERT_EQ(stat(FFolder.Native("cache/mitsubachi/tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    session.SetSessionName("Temp");
    session.Open();
    EXPECT_EQ(session.Handle()->GetPrivateDirectory(), FFolder.Engine("cache/mitsubachi/tmp/"));
    EXPECT_EQ(Message([&] { session.AddPassword("\xF0\x9F\x98\x80"); }).empty(), false);
  }
  if (saved != nullptr) {
    setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

// A slip over three tables, started, committed and rolled back by one
// process and read by another that opens the books on its own.
TEST_F(SessionsAndDatabases, SlipTransactionsAreSeenByASecondProcess) {
  {
    TDataModule dm(FFolder);
    dm.Databases["AAA"]->Open();
    TSlipBooks(*dm.Databases["AAA"]).CreateTables();
  }
  // Nothing of the engine is open across the fork.
  GetEngineRegistry().SetActive(false);
  testing::TSignalPipe toChild, toParent;
  const auto reader = [&]() -> int {
    try {
      // Step 1: after the commit, one slip; step 2: after the rollback, still one.
      for (int step = 1; step <= 2; ++step) {
        if (!toChild.Wait()) return 10 * step;
        TDataModule dm(FFolder);
        dm.Databases["AAA"]->Open();
        TSlipBooks books(*dm.Databases["AAA"]);
        if (books.Counts() != std::vector<int32_t>{1, 2, 1}) return 10 * step + 1;
        toParent.Signal();
      }
    } catch (const std::exception& e) {
      fprintf(stderr, "reader: %s\n", e.what());
      return 97;
    }
    return 0;
  };
  // Forked before this process opens anything again.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(reader());
  const auto childResult = [child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  TDataModule dm(FFolder);
  TKORVALDatabase& aaa = *dm.Databases["AAA"];
  aaa.Open();
  {
    TSlipBooks books(aaa);
    aaa.StartTransaction({"denpyou2", "denpyou1", "zandaka"});
    books.AppendSlip(1, "会費収入");
    aaa.Commit(true);
    toChild.Signal();
    if (!toParent.Wait()) {
      ADD_FAILURE() << "the reader stopped at " << childResult();
      return;
    }

    aaa.StartTransaction({"denpyou2", "denpyou1", "zandaka"});
    books.AppendSlip(2, "寄付金");
    EXPECT_EQ(books.Counts(), (std::vector<int32_t>{2, 4, 2}));
    aaa.Rollback();
    EXPECT_EQ(books.Counts(), (std::vector<int32_t>{1, 2, 1}));
  }
  toChild.Signal();
  EXPECT_EQ(childResult(), 0);
}

TEST_F(SessionsAndDatabases, RemoteSessionsLogInAndOut) {
  testing::TLoopbackPeer peer;
  TKORVALSession session;
  session.SetSessionName("Remote");
  session.SetSessionType(TSessionType::stRemote);
  TKORVALSession::TRemoteSettings remote = session.Remote();
  remote.Port = peer.Port();
  remote.User = "admin";
  remote.Password = "wrong";
  remote.Timeout = 10;  // becomes the minimum
  session.SetRemote(remote);
  EXPECT_EQ(session.Remote().Timeout, 60);
  // A refused login with nobody to ask for another password is the silent
  // abort, and leaves the session closed.
  EXPECT_THROW(session.Open(), rtl::EAbort);
  EXPECT_FALSE(session.Active());
  remote.Password = "secret";
  session.SetRemote(remote);
  session.Open();
  EXPECT_TRUE(session.Handle()->IsRemote());
  EXPECT_EQ(Message([&] { session.SetRemote({}); }),
            "Cannot perform this operation on an active session");
  session.Close();
  EXPECT_FALSE(session.Active());
}

// A remote procedure takes RemoteParams to the server and puts what comes
// back in their place (the test server's "echo" returns its arguments); a
// local session has no server, so nothing comes back.
TEST_F(SessionsAndDatabases, RemoteProceduresCarryTheRemoteParams) {
  testing::TLoopbackPeer peer;
  TKORVALSession session;
  session.SetSessionName("Remote");
  EXPECT_EQ(Message([&] { session.CallRemoteProcedure("echo"); }),
            "Cannot perform this operation on an inactive session");
  session.SetSessionType(TSessionType::stRemote);
  TKORVALSession::TRemoteSettings remote = session.Remote();
  remote.Port = peer.Port();
  remote.User = "admin";
  remote.Password = "secret";
  session.SetRemote(remote);
  session.Open();
  TKORVALParams& params = session.RemoteParams();
  params.CreateParam(fw::TFieldType::ftString, "Kamoku")->SetAsString("現金");
  params.CreateParam(fw::TFieldType::ftInteger, "Year")->SetAsInteger(2024);
  params.CreateParam(fw::TFieldType::ftMemo, "Note")->SetAsString(std::string(3000, 'x'));
  session.CallRemoteProcedure("echo");
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.ParamByName("Kamoku")->AsString(), "現金");
  EXPECT_EQ(params.ParamByName("Year")->AsInteger(), 2024);
  EXPECT_EQ(params.ParamByName("Note")->AsString(), std::string(3000, 'x'));
  session.Close();

  TKORVALSession local;
  local.SetSessionName("Local");
  local.Open();
  local.RemoteParams().CreateParam(fw::TFieldType::ftInteger, "Year")->SetAsInteger(1);
  local.CallRemoteProcedure("echo");
  EXPECT_EQ(local.RemoteParams().Count(), 0);
}

TEST_F(SessionsAndDatabases, RemoteEventsReachTheSessionsHandlers) {
  testing::TLoopbackPeer peer;
  TKORVALSession session;
  session.SetSessionName("Remote");
  session.SetSessionType(TSessionType::stRemote);
  TKORVALSession::TRemoteSettings remote = session.Remote();
  remote.Port = peer.Port();
  remote.User = "admin";
  remote.Password = "wrong";
  remote.Trace = true;
  session.SetRemote(remote);

  // The refused login asks the handler, which may give up (the silent
  // abort) or give the user and password to try.
  std::vector<std::string> asked;
  bool giveUp = true;
  session.OnRemoteLogin = [&](TKORVALSession& sender, std::string& user, std::string& password,
                              bool& continueLogin) {
    EXPECT_EQ(&sender, &session);
    asked.push_back(user + "/" + password);
    if (giveUp) {
      continueLogin = false;
      return;
    }
    user = "admin";
    password = "secret";
  };
  EXPECT_THROW(session.Open(), rtl::EAbort);
  EXPECT_FALSE(session.Active());
  giveUp = false;
  int sent = 0, received = 0, traced = 0;
  uint16_t lastSent = 0, lastReceived = 0;
  session.OnRemoteSendProgress = [&](TKORVALSession&, int32_t, uint16_t percent) {
    ++sent;
    lastSent = percent;
  };
  session.OnRemoteReceiveProgress = [&](TKORVALSession&, int32_t, uint16_t percent) {
    ++received;
    lastReceived = percent;
  };
  session.OnRemoteTrace = [&](TKORVALSession&, const TDataTraceRecord&) { ++traced; };
  session.Open();
  EXPECT_EQ(asked, (std::vector<std::string>{"/", "/"}));
  EXPECT_EQ(session.Remote().User, "admin");
  EXPECT_GT(sent, 0);
  EXPECT_GT(received, 0);
  EXPECT_EQ(lastSent, 100);
  EXPECT_EQ(lastReceived, 100);
  EXPECT_GT(traced, 0);

  // Opened again, the session installs its hooks again.
  session.Close();
  const int afterClose = sent + received + traced;
  session.Handle();
  EXPECT_GT(sent + received + traced, afterClose);
  session.Close();

  // The parameters of remote procedure calls belong to the session.
  session.RemoteParams().CreateParam(fw::TFieldType::ftInteger, "Year");
  EXPECT_EQ(session.RemoteParams().Count(), 1);
}

}  // namespace
}  // namespace korval
