#include "engine/storage/session/data_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/codec/blowfish.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/os/os_sync.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/testing/fake_remote_channel.h"
#include "engine/storage/testing/os_test_support.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval {
namespace {

using testing::TTestFolder;

class DataSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
  }
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
};

// A table file a session left open when the engine resets: the reset frees
// its file object, and the late close must not touch it.
TEST_F(DataSessionTest, FileLeftOpenAtTheEngineResetClosesSafely) {
  TEngineFile file(&FEngine.FileRegistry());
  file.SetInMemory(true);
  file.SetFileName("Memory\\left.dat");
  file.CreateFile();
  FEngine.Reset();
  EXPECT_EQ(FEngine.FileRegistry().FileCount(true), 0u);
  file.CloseFile();
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(DataSessionTest, StartsWithTheDefaults) {
  TDataSession& s = *FSession;
  EXPECT_EQ(s.Name(), "");
  EXPECT_EQ(s.Progress(), 20);
  EXPECT_EQ(s.GetProgressPercent(), 5);
  EXPECT_FALSE(s.ForceBufferFlush());
  EXPECT_FALSE(s.StrictChangeDetection());
  EXPECT_EQ(s.LockRetries(), 15);
  EXPECT_EQ(s.LockWait(), 100);
  EXPECT_EQ(s.LockProtocol(), lpPessimistic);
  EXPECT_FALSE(s.IsRemote());
  EXPECT_FALSE(s.GetIsServer());
  EXPECT_FALSE(s.GetInsideEngine());
  EXPECT_EQ(s.GetRemoteLocation(), "");
  EXPECT_EQ(s.PasswordCount(), 0u);
  EXPECT_FALSE(s.GetHasOpenDirectories());
  // The private folder starts as the engine's temporary folder.
  EXPECT_EQ(s.GetPrivateDirectory(), GetTempDirectory());
  EXPECT_FALSE(s.GetPrivateDirectory().empty());
  EXPECT_EQ(s.GetPrivateDirectory().back(), '\\');
}

TEST_F(DataSessionTest, ProgressPercentPerStep) {
  const struct {
    uint16_t steps;
    int32_t percent;
  } cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {100, 1}, {101, 0}, {65535, 0}};
  for (const auto& c : cases) {
    FSession->SetProgress(c.steps);
    EXPECT_EQ(FSession->Progress(), c.steps);
    EXPECT_EQ(FSession->GetProgressPercent(), c.percent) << c.steps;
  }
}

TEST_F(DataSessionTest, PrivateDirectorySetterRules) {
  const AnsiString current = AddTrailingBackslash(GetCurrentDirectoryText());
  const struct {
    std::string value;
    std::string stored;  // what the getter returns afterwards
  } cases[] = {
      {"  \\home\\u\\tmp  ", "\\home\\u\\tmp\\"},
      {"\\home\\u\\tmp\\", "\\home\\u\\tmp\\"},
      // 表 is 0x95 0x5C: its trail byte is no separator, so "\" is added.
      {"\\data\\\x95\x5C", "\\data\\\x95\x5C\\"},
      {"", current},
      {"   ", current},
      {"C:\\$$", "C:\\$$\\"},
  };
  for (const auto& c : cases) {
    FSession->SetPrivateDirectory(c.value);
    EXPECT_EQ(FSession->GetPrivateDirectory(), c.stored) << c.value;
  }
}

TEST_F(DataSessionTest, SettersStoreTheirValues) {
  FSession->SetName("Default");
  FSession->SetForceBufferFlush(true);
  FSession->SetStrictChangeDetection(true);
  FSession->SetLockRetries(3);
  FSession->SetLockWait(250);
  FSession->SetLockProtocol(lpOptimistic);
  EXPECT_EQ(FSession->Name(), "Default");
  EXPECT_TRUE(FSession->ForceBufferFlush());
  EXPECT_TRUE(FSession->StrictChangeDetection());
  EXPECT_EQ(FSession->LockRetries(), 3);
  EXPECT_EQ(FSession->LockWait(), 250);
  EXPECT_EQ(FSession->LockProtocol(), lpOptimistic);
}

TEST_F(DataSessionTest, RemoteDefaultsAndPingTimer) {
  const TDataSession::TRemoteSettings& r = FSession->RemoteSettings();
  EXPECT_EQ(r.Address, "127.0.0.1");
  EXPECT_EQ(r.Host, "");
  EXPECT_EQ(r.Port, 12005);
  EXPECT_EQ(r.TimeOut, 300u);
  EXPECT_FALSE(r.Ping);
  EXPECT_EQ(r.PingInterval, 60u);
  EXPECT_EQ(r.Compression, 0);
  EXPECT_FALSE(r.IsEncrypted);
  EXPECT_EQ(r.EncryptPassword, "quorumbakes");
  EXPECT_FALSE(FSession->PingTimer().Enabled());
  EXPECT_EQ(FSession->PingTimer().Thread(), nullptr);
  EXPECT_EQ(FSession->RemoteChannel(), nullptr);
}

// A session freed while its keep-alive timer runs stops the timer thread
// first; the handler never runs on a freed session.
TEST_F(DataSessionTest, ClosingASessionStopsItsRunningPingTimer) {
  TAutoEvent fired;
  std::atomic<int> calls{0};
  TThreadTimer& timer = FSession->PingTimer();
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer&) {
    ++calls;
    fired.Signal();
  });
  timer.SetEnabled(true);
  ASSERT_EQ(fired.Wait(10000), EventSignalled);
  FEngine.CloseDataSession(FSession);
  FSession = nullptr;
  const int after = calls.load();
  SleepMilliseconds(20);
  EXPECT_EQ(calls.load(), after);
}

TEST_F(DataSessionTest, RemoteSessionsAreRefusedWithTheRemoteError) {
  try {
    FSession->SetIsRemote(true);
    FAIL() << "a session became remote without a channel";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_REMOTECONNECT);
  }
  EXPECT_FALSE(FSession->IsRemote());
  FSession->SetIsRemote(false);  // unchanged: nothing happens
  EXPECT_FALSE(FSession->IsRemote());
}

TEST_F(DataSessionTest, ARegisteredRemoteSubsystemGivesTheSessionItsChannel) {
  testing::TFakeRemoteChannelFactory factory;
  FSession->RemoteSettings().Host = "server1";
  FSession->SetIsRemote(true);
  EXPECT_TRUE(FSession->IsRemote());
  EXPECT_NE(FSession->RemoteChannel(), nullptr);
  EXPECT_EQ(factory.Sessions, std::vector<TDataSession*>{FSession});
  EXPECT_EQ(FSession->GetRemoteLocation(), "server1");
  FSession->RemoteSettings().Host.clear();
  EXPECT_EQ(FSession->GetRemoteLocation(), "127.0.0.1");
  FSession->SetIsRemote(true);  // unchanged: no second channel
  EXPECT_EQ(factory.Sessions.size(), 1u);

  FSession->SetIsRemote(false);
  EXPECT_FALSE(FSession->IsRemote());
  EXPECT_EQ(FSession->RemoteChannel(), nullptr);
  EXPECT_EQ(factory.Disconnects, 1);
  EXPECT_EQ(FSession->GetRemoteLocation(), "");

  // A remote session that is freed disconnects first.
  FSession->SetIsRemote(true);
  FEngine.CloseDataSession(FSession);
  FSession = nullptr;
  EXPECT_EQ(factory.Disconnects, 2);
}

// ---------------------------------------------------------------------------
// Passwords

TEST_F(DataSessionTest, PasswordListAddsOnceAndIsCaseSensitive) {
  TDataSession& s = *FSession;
  s.AddPassword("");
  EXPECT_EQ(s.PasswordCount(), 0u);
  s.AddPassword("secret");
  s.AddPassword("secret");
  EXPECT_EQ(s.PasswordCount(), 1u);
  s.AddPassword("Secret");
  s.AddPassword("secret ");  // blanks count
  EXPECT_EQ(s.PasswordCount(), 3u);
  EXPECT_TRUE(s.CheckForPassword("Secret"));
  EXPECT_FALSE(s.CheckForPassword("SECRET"));

  TDataPassword* p = s.GetDataPassword("secret");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Password(), "secret");
  EXPECT_EQ(p->Digest(), MD5DigestString("secret"));
  EXPECT_NE(p->Data(), nullptr);
  EXPECT_TRUE(p->OwnsData());
  EXPECT_EQ(p->DataSession(), &s);
  EXPECT_EQ(s.GetDataPassword("none"), nullptr);

  // Deleting unlisted texts does nothing.
  s.DeletePassword("none");
  s.DeletePassword("");
  EXPECT_EQ(s.PasswordCount(), 3u);
}

// 会計 in CP932.
const std::string Kaikei = "\x89\xEF\x8C\x76";

TEST_F(DataSessionTest, DeletedPasswordsAreRevivedWithTheirCipherState) {
  TDataSession& s = *FSession;
  s.AddPassword(Kaikei);
  s.AddPassword("other");
  TDataPassword* before = s.GetDataPassword(Kaikei);
  TCipherState* state = before->Data();

  s.DeletePassword(Kaikei);
  EXPECT_FALSE(s.CheckForPassword(Kaikei));
  EXPECT_EQ(s.PasswordCount(), 1u);
  // A table opened with it still refers to the object and its state.
  EXPECT_EQ(before->Password(), Kaikei);

  s.AddPassword(Kaikei);
  EXPECT_EQ(s.GetDataPassword(Kaikei), before);
  EXPECT_EQ(before->Data(), state);

  s.DeleteAllPasswords();
  EXPECT_EQ(s.PasswordCount(), 0u);
  s.AddPassword("other");
  s.AddPassword(Kaikei);
  EXPECT_EQ(s.GetDataPassword(Kaikei), before);
  EXPECT_EQ(s.PasswordCount(), 2u);
}

// The digest an encrypted table stores: the password's digest enciphered
// with the state keyed by that digest.
TMD5Digest StoredDigest(const TDataPassword& password, TDataEngine& engine) {
  uint8_t bytes[MD5DigestBytes];
  EncodeMD5Digest(password.Digest(), bytes);
  engine.Hooks().Encrypt(password.Data(), bytes, int32_t(MD5DigestBytes));
  return DecodeMD5Digest(bytes);
}

TEST_F(DataSessionTest, CompareDigestDeciphersTheStoredDigest) {
  TDataSession& s = *FSession;
  s.AddPassword("alpha");
  s.AddPassword("beta");
  TDataPassword* alpha = s.GetDataPassword("alpha");
  TDataPassword* beta = s.GetDataPassword("beta");

  const TMD5Digest stored = StoredDigest(*beta, FEngine);
  const TMD5Digest copy = stored;
  EXPECT_NE(stored, beta->Digest());  // really enciphered
  EXPECT_TRUE(beta->CompareDigest(stored));
  EXPECT_EQ(stored, copy);                   // the value itself is not changed
  EXPECT_TRUE(beta->CompareDigest(stored));  // and a second time alike
  EXPECT_FALSE(alpha->CompareDigest(stored));
  // The plain digest is not what a table stores.
  EXPECT_FALSE(beta->CompareDigest(beta->Digest()));

  EXPECT_EQ(s.FindPasswordByDigest(stored), beta);
  EXPECT_EQ(s.FindPasswordByDigest(StoredDigest(*alpha, FEngine)), alpha);
  s.DeletePassword("beta");
  EXPECT_EQ(s.FindPasswordByDigest(stored), nullptr);

  // A password object without a state never matches.
  TDataPassword empty(&s);
  EXPECT_FALSE(empty.CompareDigest(stored));
}

TEST_F(DataSessionTest, CopyRefersToTheStateWithoutOwningIt) {
  FSession->AddPassword("gamma");
  TDataPassword* gamma = FSession->GetDataPassword("gamma");
  const TMD5Digest stored = StoredDigest(*gamma, FEngine);
  {
    TDataPassword tablePassword(FSession);
    tablePassword.Copy(*gamma);
    EXPECT_EQ(tablePassword.Password(), "gamma");
    EXPECT_EQ(tablePassword.Digest(), gamma->Digest());
    EXPECT_EQ(tablePassword.Data(), gamma->Data());
    EXPECT_FALSE(tablePassword.OwnsData());
    EXPECT_TRUE(tablePassword.CompareDigest(stored));
  }
  // The copy is gone; the session's password still works.
  EXPECT_TRUE(gamma->CompareDigest(stored));
}

struct TCallbackLog {
  int calls = 0;
  bool answer = false;
};

bool LogPasswordCallback(void* clientData) {
  auto* log = static_cast<TCallbackLog*>(clientData);
  ++log->calls;
  return log->answer;
}

TEST_F(DataSessionTest, InsideEngineRestoresThePasswordCallback) {
  TDataSession& s = *FSession;
  EXPECT_FALSE(s.AskForPassword());  // no callback

  TCallbackLog outer{0, true};
  TCallbackLog inner{0, false};
  s.SetPasswordCallback(&outer, LogPasswordCallback);
  EXPECT_TRUE(s.AskForPassword());
  EXPECT_EQ(outer.calls, 1);

  s.SetInsideEngine(true);
  EXPECT_TRUE(s.GetInsideEngine());
  s.SetPasswordCallback(&inner, LogPasswordCallback);  // changed inside a trigger
  EXPECT_FALSE(s.AskForPassword());
  EXPECT_EQ(inner.calls, 1);
  s.SetInsideEngine(true);  // already marked: the saved copy stays
  s.SetInsideEngine(false);
  EXPECT_FALSE(s.GetInsideEngine());
  EXPECT_TRUE(s.AskForPassword());
  EXPECT_EQ(outer.calls, 2);
  EXPECT_EQ(inner.calls, 1);
}

// The get-path callback names the folder of a database known by name; the
// rights callbacks are asked with their own client data.
TEST_F(DataSessionTest, GetPathAndRightsCallbacks) {
  TDataSession& s = *FSession;
  AnsiString path = "C:\\Given\\";
  s.DoGetPath("Memory", path);
  EXPECT_EQ(path, "C:\\Given\\");  // no callback: as it was
  uint32_t rights = 5;
  s.DoGetRights("Books", rights);
  EXPECT_EQ(rights, 5u);
  EXPECT_TRUE(s.DoCheckRights(nullptr, 3));

  struct TAsked {
    AnsiString name;
    AnsiString pathSeen;
    uint32_t right = 0;
  } asked;
  s.SetGetPathCallback(&asked, [](void* data, const AnsiString& name, AnsiString& value) {
    auto* a = static_cast<TAsked*>(data);
    a->name = name;
    a->pathSeen = value;
    value = "Temp";
  });
  s.DoGetPath("Memory", path);
  EXPECT_EQ(asked.name, "Memory");
  EXPECT_EQ(asked.pathSeen, "C:\\Given\\");
  EXPECT_EQ(path, "Temp");

  s.SetRightsCallbacks(
      &asked, [](void*, const AnsiString&, uint32_t& value) { value = 0x0F; },
      [](void* data, TDataDirectoryBase*, uint32_t right) {
        static_cast<TAsked*>(data)->right = right;
        return right < 4;
      });
  s.DoGetRights("Books", rights);
  EXPECT_EQ(rights, 0x0Fu);
  EXPECT_TRUE(s.DoCheckRights(nullptr, 3));
  EXPECT_FALSE(s.DoCheckRights(nullptr, 7));
  EXPECT_EQ(asked.right, 7u);

  s.SetGetPathCallback(nullptr, nullptr);
  s.DoGetPath("Memory", path);
  EXPECT_EQ(path, "Temp");
}

// ---------------------------------------------------------------------------
// Databases

// A database that records what the session does with it.
class TFakeDirectory : public TDataDirectoryBase {
public:
  TFakeDirectory(std::vector<std::string>& log, AnsiString path, AnsiString name)
      : FLog(log), FPath(std::move(path)), FName(std::move(name)) {}
  ~TFakeDirectory() override { FLog.push_back("free " + FName); }
  const AnsiString& DirectoryPath() const noexcept override { return FPath; }
  const AnsiString& DirectoryName() const noexcept override { return FName; }
  void SetKeepTablesOpen(bool value) override { FKeepTablesOpen = value; }
  bool InReset() const noexcept override { return FInReset; }
  void Reset(bool resetCursors) override {
    FLog.push_back((resetCursors ? "reset+cursors " : "reset ") + FName);
  }
  void SetRemoteReadOnly(bool value) noexcept override { FReadOnly = value; }
  std::vector<std::string>& FLog;
  AnsiString FPath;
  AnsiString FName;
  bool FKeepTablesOpen = false;
  bool FInReset = false;
  bool FReadOnly = false;
};

std::vector<std::string>* FakeLog = nullptr;

std::unique_ptr<TDataDirectoryBase> CreateFakeDirectory(TDataSession&, const AnsiString& path,
                                                        const AnsiString& name) {
  return std::make_unique<TFakeDirectory>(*FakeLog, path, name);
}

class DataSessionDirectoryTest : public DataSessionTest {
protected:
  void SetUp() override {
    DataSessionTest::SetUp();
    FakeLog = &FLog;
    FPrevious = SetDataDirectoryFactory(CreateFakeDirectory);
  }
  void TearDown() override {
    // The fake databases write to FLog: free them while it exists.
    if (FSession != nullptr) FEngine.CloseDataSession(FSession);
    SetDataDirectoryFactory(FPrevious);
    FakeLog = nullptr;
  }
  static TFakeDirectory& Fake(TDataDirectoryBase* d) { return static_cast<TFakeDirectory&>(*d); }
  std::vector<std::string> FLog;
  TDataDirectoryFactory FPrevious = nullptr;
};

TEST_F(DataSessionDirectoryTest, OpenWorksOutTheFolder) {
  const AnsiString current = AddTrailingBackslash(GetCurrentDirectoryText());
  TDataDirectoryBase* memory = FSession->OpenDataDirectory("Memory", "");
  EXPECT_EQ(memory->DirectoryPath(), "");
  TDataDirectoryBase* here =
      FSession->OpenDataDirectory("HM", "  ", {.KeepSharedTablesOpen = true});
  EXPECT_EQ(here->DirectoryPath(), current);
  EXPECT_TRUE(Fake(here).FKeepTablesOpen);
  TDataDirectoryBase* books = FSession->OpenDataDirectory("AAA", " \\home\\u\\books ");
  EXPECT_EQ(books->DirectoryPath(), "\\home\\u\\books\\");
  TDataDirectoryBase* memoryWithPath = FSession->OpenDataDirectory("memory", "\\m");
  EXPECT_EQ(memoryWithPath->DirectoryPath(), "\\m\\");
  EXPECT_EQ(memory->Handle(), 1);
  EXPECT_EQ(here->Handle(), 2);
  EXPECT_EQ(books->Handle(), 3);
  EXPECT_EQ(memoryWithPath->Handle(), 4);
  EXPECT_TRUE(FSession->GetHasOpenDirectories());
  EXPECT_EQ(FSession->FindDataDirectory(3), books);
  EXPECT_EQ(FSession->FindDataDirectory(0), nullptr);
  EXPECT_EQ(FSession->FindDataDirectory(5), nullptr);
}

TEST_F(DataSessionDirectoryTest, SameFolderSharesOneDatabaseUnlessNamesDiffer) {
  TTestFolder folder;
  folder.MakeFolder("Books");
  const AnsiString books = folder.Engine("Books") + "\\";
  TDataDirectoryBase* a = FSession->OpenDataDirectory("AAA", folder.Engine("books"));
  EXPECT_EQ(a->DirectoryPath(), books);  // spelled as on disk
  // Same folder, spelled with other case and a trailing "\": the same database.
  TDataDirectoryBase* again = FSession->OpenDataDirectory("WWW", folder.Engine("BOOKS") + "\\",
                                                          {.KeepSharedTablesOpen = true});
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_FALSE(Fake(a).FKeepTablesOpen);  // a match keeps its setting
  // Comparing names too: another name is another database, the same name
  // (case aside) the same one.
  TDataDirectoryBase* b = FSession->OpenDataDirectory("BBB", books, {.CompareNames = true});
  EXPECT_NE(b, a);
  EXPECT_EQ(FSession->OpenDataDirectory(" aaa ", books, {.CompareNames = true}), a);
  EXPECT_EQ(a->UseCount(), 3);
  EXPECT_EQ(b->UseCount(), 1);
  // The in-memory database's folder is a name: case aside, one database.
  TDataDirectoryBase* memory = FSession->OpenDataDirectory("Memory", "\\m");
  EXPECT_EQ(FSession->OpenDataDirectory("MEMORY", "\\M\\"), memory);
}

// The private folder's database stays with the session once a statement
// opened it (its result tables come and go there), and goes when the
// private folder changes; other folders close with their last user.
TEST_F(DataSessionDirectoryTest, ThePrivateFoldersDatabaseStaysUntilTheFolderChanges) {
  TTestFolder folder;
  folder.MakeFolder("Private");
  folder.MakeFolder("Books");
  FSession->SetPrivateDirectory(folder.Engine("private"));
  TDataDirectoryBase* books = FSession->OpenDataDirectory("AAA", folder.Engine("Books"));
  TDataDirectoryBase* priv = FSession->OpenDataDirectory("P", folder.Engine("PRIVATE"));
  EXPECT_EQ(priv->UseCount(), 2);
  EXPECT_EQ(books->UseCount(), 1);
  FSession->CloseDataDirectory(books);
  FSession->CloseDataDirectory(priv);
  EXPECT_EQ(FSession->FindDataDirectory(priv->Handle()), priv);
  EXPECT_EQ(FSession->OpenDataDirectory("Q", folder.Engine("Private")), priv);
  FSession->CloseDataDirectory(priv);
  EXPECT_TRUE(FSession->GetHasOpenDirectories());
  FSession->SetPrivateDirectory(folder.Engine("Books"));
  EXPECT_FALSE(FSession->GetHasOpenDirectories());
}

// Two folders whose names differ only in case are two databases; a spelling
// that matches neither exactly is ambiguous and opens none.
TEST_F(DataSessionDirectoryTest, FoldersDifferingOnlyInCaseAreTwoDatabases) {
  TTestFolder folder;
  folder.MakeFolder("Case");
  folder.MakeFolder("case");
  TDataDirectoryBase* upper = FSession->OpenDataDirectory("A", folder.Engine("Case"));
  TDataDirectoryBase* lower = FSession->OpenDataDirectory("A", folder.Engine("case"));
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper->UseCount(), 1);
  EXPECT_EQ(lower->UseCount(), 1);
  try {
    FSession->OpenDataDirectory("A", folder.Engine("CASE"));
    ADD_FAILURE() << "an ambiguous folder opened";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_OSUNKNOWN);
    EXPECT_EQ(e.ErrorDatabaseName(), "A");
  }
  EXPECT_EQ(FSession->FindDataDirectory(3), nullptr);
}

TEST_F(DataSessionDirectoryTest, CloseFreesOnTheLastUserAndHandlesAreReused) {
  TDataDirectoryBase* a = FSession->OpenDataDirectory("AAA", "\\a");
  TDataDirectoryBase* b = FSession->OpenDataDirectory("BBB", "\\b");
  FSession->OpenDataDirectory("AAA", "\\a");
  EXPECT_EQ(b->Handle(), 2);

  FSession->CloseDataDirectory(a);
  EXPECT_EQ(a->UseCount(), 1);
  EXPECT_TRUE(FLog.empty());
  FSession->CloseDataDirectory(a);
  EXPECT_EQ(FLog, (std::vector<std::string>{"reset AAA", "free AAA"}));
  EXPECT_EQ(FSession->FindDataDirectory(1), nullptr);

  // The lowest free handle goes to the next database.
  TDataDirectoryBase* c = FSession->OpenDataDirectory("CCC", "\\c");
  EXPECT_EQ(c->Handle(), 1);

  // A database in the middle of its own reset stays registered.
  Fake(b).FInReset = true;
  FSession->CloseDataDirectory(b);
  EXPECT_EQ(b->UseCount(), 0);
  EXPECT_EQ(FSession->FindDataDirectory(2), b);
  FSession->CloseDataDirectory(b);  // no users left: ignored
  EXPECT_EQ(FSession->FindDataDirectory(2), b);

  // A database of another session is not touched.
  TDataSession* other = nullptr;
  FEngine.StartDataSession(other);
  FLog.clear();
  other->CloseDataDirectory(c);
  other->CloseDataDirectory(nullptr);
  EXPECT_EQ(c->UseCount(), 1);
  EXPECT_TRUE(FLog.empty());
}

TEST_F(DataSessionDirectoryTest, ResetAndDestroyResetEveryDatabaseBeforeFreeing) {
  FSession->OpenDataDirectory("AAA", "\\a");
  FSession->OpenDataDirectory("BBB", "\\b");
  FSession->ResetDataDirectories(true);
  EXPECT_EQ(FLog, (std::vector<std::string>{"reset+cursors AAA", "reset+cursors BBB"}));
  FLog.clear();
  FEngine.CloseDataSession(FSession);
  FSession = nullptr;
  EXPECT_EQ(FLog, (std::vector<std::string>{"reset AAA", "reset BBB", "reset+cursors AAA",
                                            "reset+cursors BBB", "free AAA", "free BBB"}));
}

TEST_F(DataSessionDirectoryTest, HandleListHoldsAtMost512Databases) {
  for (int i = 0; i < MaxDataDirectories; ++i) {
    FSession->OpenDataDirectory("D", "\\d" + std::to_string(i));
  }
  try {
    FSession->OpenDataDirectory("D", "\\one-more");
    FAIL() << "a 513th database was registered";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "Handle objects container capacity (512) exceeded");
  }
  EXPECT_EQ(FSession->FindDataDirectory(MaxDataDirectories)->DirectoryPath(), "\\d511\\");
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

using testing::ByteItem;
using testing::IntegerItem;
using testing::TextItem;
using testing::TRemoteItems;

// A remote session's databases and passwords live on the server: the
// session sends the opens, closes and password changes and keeps only the
// local bookkeeping.
class RemoteSessionDirectoryTest : public DataSessionDirectoryTest {
protected:
  void SetUp() override {
    DataSessionDirectoryTest::SetUp();
    FSession->SetIsRemote(true);
  }
  void TearDown() override {
    FSession->ResetDataDirectories(false);
    DataSessionDirectoryTest::TearDown();
  }
  testing::TRemoteScript& Script() { return FFactory.Script; }
  // The requests sent since the last call, as code and items.
  std::vector<testing::TRemoteScript::TRequest> Sent() {
    std::vector<testing::TRemoteScript::TRequest> sent(Script().Requests.begin() + FSeen,
                                                       Script().Requests.end());
    FSeen = Script().Requests.size();
    EXPECT_EQ(Script().Started, Script().Ended);
    return sent;
  }
  testing::TScriptedRemoteChannelFactory FFactory;
  size_t FSeen = 0;
};

TEST_F(RemoteSessionDirectoryTest, OpenAndCloseGoToTheServerAndMatchByName) {
  Script().Reply({IntegerItem(0x0A0B0C0D), ByteItem(1)});
  TDataDirectoryBase* books =
      FSession->OpenDataDirectory("Books", "\\ignored", {.KeepSharedTablesOpen = true});
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Code, REQUEST_OPENDATADIR);
  EXPECT_EQ(sent[0].Items, (TRemoteItems{TextItem("Books"), ByteItem(1)}));
  EXPECT_EQ(books->RemoteID(), 0x0A0B0C0D);
  EXPECT_TRUE(Fake(books).FReadOnly);
  EXPECT_EQ(books->DirectoryPath(), "");  // no folder on this side

  // A second open still asks the server, then finds the database by name;
  // the reply's identifier does not replace the first.
  Script().Reply({IntegerItem(7), ByteItem(0)});
  EXPECT_EQ(FSession->OpenDataDirectory(" BOOKS ", ""), books);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(books->UseCount(), 2);
  EXPECT_EQ(books->RemoteID(), 0x0A0B0C0D);

  // Older servers get no keep-tables-open flag; without a remote call
  // nothing is sent and the database has no identifier.
  Script().PeerVersion = 41600;
  Script().Reply({IntegerItem(9), ByteItem(0)});
  TDataDirectoryBase* other =
      FSession->OpenDataDirectory("Other", "", {.KeepSharedTablesOpen = true});
  EXPECT_EQ(Sent()[0].Items, TRemoteItems{TextItem("Other")});
  TDataDirectoryBase* quiet = FSession->OpenDataDirectory("Quiet", "", {.NoRemoteCall = true});
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(quiet->RemoteID(), 0);

  // Only the last user's close tells the server; a failing close still
  // frees the local database.
  FSession->CloseDataDirectory(books);
  EXPECT_TRUE(Sent().empty());
  Script().Reply({}, KORVAL_REMOTECONNECT);
  FSession->CloseDataDirectory(books);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(sent[0].Items, TRemoteItems{IntegerItem(0x0A0B0C0D)});
  EXPECT_EQ(FSession->FindDataDirectory(1), nullptr);
  EXPECT_EQ(FLog, (std::vector<std::string>{"reset Books", "free Books"}));
  FSession->CloseDataDirectory(quiet, true);
  EXPECT_TRUE(Sent().empty());
  FSession->CloseDataDirectory(other);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(RemoteSessionDirectoryTest, AFailedOpenRegistersNothing) {
  for (const TRemoteItems& reply : {TRemoteItems{}, TRemoteItems{IntegerItem(3)},
                                    TRemoteItems{IntegerItem(3), IntegerItem(1)}}) {
    Script().Reply(reply);
    try {
      FSession->OpenDataDirectory("Books", "");
      ADD_FAILURE() << "a short reply opened a database";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_UNCOMPRESS);
    }
  }
  Script().Reply({}, KORVAL_OSEACCES);
  EXPECT_THROW(FSession->OpenDataDirectory("Books", ""), EKORVALEngineError);
  EXPECT_FALSE(FSession->GetHasOpenDirectories());
}

TEST_F(RemoteSessionDirectoryTest, PasswordsAreTheServers) {
  FSession->AddPassword("kaikei");
  FSession->DeletePassword("kaikei");
  FSession->DeleteAllPasswords();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(sent[0].Items, TRemoteItems{TextItem("kaikei")});
  EXPECT_EQ(sent[1].Code, REQUEST_DELPASSWORD);
  EXPECT_EQ(sent[1].Items, TRemoteItems{TextItem("kaikei")});
  EXPECT_EQ(sent[2].Code, REQUEST_DELALLPASSWORDS);
  EXPECT_TRUE(sent[2].Items.empty());
  EXPECT_EQ(FSession->PasswordCount(), 0u);
}

}  // namespace
}  // namespace korval
