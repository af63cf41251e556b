// A database of a remote session: the requests it sends (code and items),
// how it reads the replies, and the local bookkeeping that follows them
// without a lock file.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval {
namespace {

using testing::ByteItem;
using testing::IntegerItem;
using testing::LockErrorOf;
using testing::TDatabaseWorld;
using testing::TextItem;
using testing::TRemoteItems;
using testing::TRemoteScript;
using testing::TTestFolder;

constexpr int32_t REMOTE_ID = 0x01020304;

class DataDirectoryRemoteTest : public ::testing::Test {
protected:
  DataDirectoryRemoteTest() {
    FWorld.Session().SetIsRemote(true);
    FWorld.Engine().Hooks().SetTransactionTriggerCallback(this, &OnTransaction);
    FDb = FWorld.Open();
    FDb->SetRemoteID(REMOTE_ID);
  }
  ~DataDirectoryRemoteTest() override {
    FDb.reset();
    FWorld.Session().SetIsRemote(false);
  }

  TRemoteScript& Script() { return FFactory.Script; }
  // The one request sent since the last call, which must have this code.
  TRemoteItems Sent(uint16_t code) {
    EXPECT_EQ(Script().Requests.size(), FSeen + 1);
    EXPECT_EQ(Script().Started, Script().Ended);
    if (Script().Requests.size() != FSeen + 1) return {};
    const TRemoteScript::TRequest& request = Script().Requests[FSeen++];
    EXPECT_EQ(request.Code, code);
    return request.Items;
  }
  bool NothingSent() { return Script().Requests.size() == FSeen; }

  static bool OnTransaction(void* self, uint8_t kind, TDataSession*, TDataDirectory*,
                            const std::vector<AnsiString>*) {
    static_cast<DataDirectoryRemoteTest*>(self)->FTriggers.push_back(kind);
    return true;
  }

  // The factory outlives the session's channel, which refers to its script.
  testing::TScriptedRemoteChannelFactory FFactory;
  TTestFolder FFolder;
  TDatabaseWorld FWorld{FFolder};
  std::unique_ptr<TDataDirectory> FDb;
  std::vector<uint8_t> FTriggers;
  size_t FSeen = 0;
};

TEST_F(DataDirectoryRemoteTest, ListsAndFindsTablesOnTheServer) {
  // No lock file: the server keeps the locks.
  EXPECT_FALSE(std::filesystem::exists(FFolder.Native() + "korval.lck"));
  // Messages name the database as the server knows it.
  EXPECT_EQ(FDb->GetProperDataDirectoryName(), "db");
  EXPECT_EQ(FDb->GetRemoteEngineVersion(), 44200);

  const AnsiString books = rtl::Utf8ToCp932("帳簿");  // names pass as CP932 bytes
  Script().Reply({IntegerItem(2), TextItem(books), TextItem("b")});
  std::vector<AnsiString> names{"old"};
  FDb->ListTableNames(names, false);
  EXPECT_EQ(Sent(REQUEST_GETTABLENAMES), TRemoteItems{IntegerItem(REMOTE_ID)});
  EXPECT_EQ(names, (std::vector<AnsiString>{books, "b"}));

  Script().Reply({ByteItem(1)});
  EXPECT_TRUE(FDb->DataTableExists("a", false, false));
  EXPECT_EQ(Sent(REQUEST_TABLEEXISTS), (TRemoteItems{IntegerItem(REMOTE_ID), TextItem("a")}));
  Script().Reply({ByteItem(0)});
  EXPECT_FALSE(FDb->DataTableExists("c", false, false));
  Sent(REQUEST_TABLEEXISTS);
  // Only open tables: the server is not asked.
  EXPECT_FALSE(FDb->DataTableExists("c", true, false));
  EXPECT_TRUE(NothingSent());
}

TEST_F(DataDirectoryRemoteTest, MalformedRepliesAndServerErrorsChangeNothing) {
  const struct {
    const char* what;
    TRemoteItems reply;
    int32_t resultCode;
  } cases[] = {
      {"negative count", {IntegerItem(-1)}, 0},
      {"fewer names than counted", {IntegerItem(3), TextItem("a"), TextItem("b")}, 0},
      {"short count", {TRemoteItems::value_type{1, 0}}, 0},
      {"empty reply", {}, 0},
      {"server error", {}, KORVAL_REMOTENODB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Script().Reply(c.reply, c.resultCode);
    std::vector<AnsiString> names{"kept"};
    EXPECT_EQ(LockErrorOf([&] { FDb->ListTableNames(names, false); }),
              c.resultCode != 0 ? c.resultCode : KORVAL_UNCOMPRESS);
    EXPECT_EQ(names, std::vector<AnsiString>{"kept"});
    Sent(REQUEST_GETTABLENAMES);
  }
  // A flag of two bytes is no flag.
  Script().Reply({TRemoteItems::value_type{1, 0}});
  EXPECT_EQ(LockErrorOf([&] { FDb->DataTableExists("a", false, false); }), KORVAL_UNCOMPRESS);
  Sent(REQUEST_TABLEEXISTS);
}

TEST_F(DataDirectoryRemoteTest, RestrictedTransactionGoesToTheServerFirst) {
  FDb->StartTransaction({"a", "b"});
  EXPECT_EQ(Sent(REQUEST_STARTTRANS),
            (TRemoteItems{IntegerItem(REMOTE_ID), IntegerItem(2), TextItem("a"), TextItem("b")}));
  EXPECT_TRUE(FDb->InTransaction());
  EXPECT_TRUE(FDb->RestrictedTransaction());
  EXPECT_EQ(FDb->DataTableCount(), 2u);  // held by the transaction, no file opened

  // Commit without releasing the locks: the transaction goes on.
  FDb->CommitTransaction({.ForceFlush = true, .ReleaseLocks = false});
  EXPECT_EQ(Sent(REQUEST_COMMITTRANS),
            (TRemoteItems{IntegerItem(REMOTE_ID), ByteItem(0), ByteItem(1)}));
  EXPECT_TRUE(FDb->InTransaction());

  FDb->CommitTransaction();
  EXPECT_EQ(Sent(REQUEST_COMMITTRANS),
            (TRemoteItems{IntegerItem(REMOTE_ID), ByteItem(1), ByteItem(0)}));
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(FDb->DataTableCount(), 0u);
  EXPECT_EQ(FTriggers, (std::vector<uint8_t>{ttStartTransaction, ttCommitTransaction}));
}

TEST_F(DataDirectoryRemoteTest, OlderServersGetNoTableListAndRollBack) {
  Script().PeerVersion = 40500;
  FDb->StartTransaction({"a"});
  EXPECT_EQ(Sent(REQUEST_STARTTRANS), TRemoteItems{IntegerItem(REMOTE_ID)});
  FDb->RollbackTransaction();
  EXPECT_EQ(Sent(REQUEST_ROLLBACKTRANS), TRemoteItems{IntegerItem(REMOTE_ID)});
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(FDb->DataTableCount(), 0u);

  // The server's own transaction is not asked for again.
  FDb->StartTransaction({}, true);
  FDb->CommitTransaction({.NoRemoteCall = true});
  FDb->StartTransaction({}, true);
  FDb->RollbackTransaction(true);
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(FTriggers,
            (std::vector<uint8_t>{ttStartTransaction, ttRollbackTransaction, ttStartTransaction,
                                  ttCommitTransaction, ttStartTransaction, ttRollbackTransaction}));
}

TEST_F(DataDirectoryRemoteTest, AServerThatRefusesLeavesTheTransactionAsItWas) {
  Script().Reply({}, KORVAL_TRANSLOCK);
  EXPECT_EQ(LockErrorOf([&] { FDb->StartTransaction({"a"}); }), KORVAL_TRANSLOCK);
  Sent(REQUEST_STARTTRANS);
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(FDb->DataTableCount(), 0u);

  FDb->StartTransaction();
  Sent(REQUEST_STARTTRANS);
  // A refused commit leaves the transaction running for the rollback.
  Script().Reply({}, KORVAL_TRANSUNLOCK);
  EXPECT_EQ(LockErrorOf([&] { FDb->CommitTransaction(); }), KORVAL_TRANSUNLOCK);
  Sent(REQUEST_COMMITTRANS);
  EXPECT_TRUE(FDb->InTransaction());
  FDb->RollbackTransaction();
  Sent(REQUEST_ROLLBACKTRANS);
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(FTriggers, (std::vector<uint8_t>{ttStartTransaction, ttRollbackTransaction}));

  // A refused rollback still ends the transaction here, then raises.
  FDb->StartTransaction({"a"});
  Sent(REQUEST_STARTTRANS);
  Script().Reply({}, KORVAL_REMOTECOMMLOST);
  EXPECT_EQ(LockErrorOf([&] { FDb->RollbackTransaction(); }), KORVAL_REMOTECOMMLOST);
  Sent(REQUEST_ROLLBACKTRANS);
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(FDb->DataTableCount(), 0u);
}

// The server's transaction is the server's to end: a reset neither rolls it
// back here nor asks the server to.
TEST_F(DataDirectoryRemoteTest, AResetLeavesTheServersTransactionRunning) {
  FDb->StartTransaction({"a"});
  Sent(REQUEST_STARTTRANS);
  FDb->Reset(true);
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(FDb->InTransaction());
  EXPECT_EQ(FTriggers, std::vector<uint8_t>{ttStartTransaction});
  FDb->RollbackTransaction();
  Sent(REQUEST_ROLLBACKTRANS);
}

}  // namespace
}  // namespace korval
