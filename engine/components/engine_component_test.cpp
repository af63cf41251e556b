/*
 * Pins the public behaviour of the engine components to literal values: defaults, clamps,
 * conversions, session names and numbers, and custom function declarations. The engine's state
 * lives in one process-wide registry reached through GetEngineRegistry(), so the tests in a
 * fixture change shared state and rely on TearDown to put it back. Checks of refused calls compare
 * the whole error text through Message and then read the value again to see that it did not move.
 * Settings and declarations are made while the engine is inactive, activation follows, and changes
 * are then expected to fail.
 */
#include "engine/components/engine_component.h"

#include <gtest/gtest.h>

#include "engine/components/testing/component_test_support.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/components/component_text.h"
#include "engine/components/engine_settings.h"
#include "engine/components/functions.h"
#include "engine/components/session_component.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/engine_instance.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using E = TKORVALEngine;

// Every test leaves the process's engine inactive and on its defaults.
class EngineComponent : public ::testing::Test {
protected:
  // Runs after the test body even when an assertion failed. Deactivation comes before the reset,
  // in keeping with the rule that settings change only while the engine is inactive.
  void TearDown() override {
    GetEngineRegistry().SetActive(false);
    GetEngineRegistry().SetDefaults();
  }
  // Built anew for each test, but what it shows is the registry's state. A fresh component alone
  // would not give a test a fresh engine.
  TKORVALEngine FEngine;
};

using testing::Message;

// The expected values are written out rather than taken from the code's constants, so changing a
// default by accident fails here.
TEST_F(EngineComponent, NewEngineReportsEveryDefault) {
  EXPECT_FALSE(FEngine.Active());
  EXPECT_EQ(FEngine.EngineVersion(), "4.42 Build 2");
  EXPECT_EQ(FEngine.Settings().EngineType(), TEngineType::etClient);
  EXPECT_EQ(FEngine.Settings().EngineSignature(), "IKSNEV_MOE");
  EXPECT_FALSE(FEngine.Settings().LargeFileSupport());
  EXPECT_TRUE(FEngine.Settings().FilterRecordCounts());
  EXPECT_EQ(FEngine.Settings().LockFileName(), "korval.lck");
  EXPECT_EQ(FEngine.Settings().MaxTableDataBufferSize(), 32768);
  EXPECT_EQ(FEngine.Settings().MaxTableDataBufferCount(), 8192);
  EXPECT_EQ(FEngine.Settings().MaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(FEngine.Settings().MaxTableIndexBufferCount(), 8192);
  EXPECT_EQ(FEngine.Settings().MaxTableBlobBufferSize(), 32768);
  EXPECT_EQ(FEngine.Settings().MaxTableBlobBufferCount(), 8192);
  // The three temporary-table extensions equal those of the permanent tables, while backup and
  // upgrade files have their own. A mix-up between a permanent entry and its temporary twin would
  // therefore not show in this table.
  const std::vector<std::pair<E::TExtension, std::string>> extensions = {
      {E::TExtension::TableData, ".dat"},        {E::TExtension::TableIndex, ".idx"},
      {E::TExtension::TableBlob, ".blb"},        {E::TExtension::TableDataBackup, ".dbk"},
      {E::TExtension::TableIndexBackup, ".ibk"}, {E::TExtension::TableBlobBackup, ".bbk"},
      {E::TExtension::TableDataUpgrade, ".dup"}, {E::TExtension::TableIndexUpgrade, ".iup"},
      {E::TExtension::TableBlobUpgrade, ".bup"}, {E::TExtension::TableDataTemp, ".dat"},
      {E::TExtension::TableIndexTemp, ".idx"},   {E::TExtension::TableBlobTemp, ".blb"}};
  for (const auto& [which, text] : extensions) EXPECT_EQ(FEngine.Settings().Extension(which), text);
  EXPECT_FALSE(FEngine.Settings().CreateTempTablesInDatabase());
  EXPECT_EQ(FEngine.Settings().TableFilterIndexThreshhold(), 1);
  using L = E::TLockSetting;
  // The three wait times share one default and the three retry counts another, so a lock setting
  // read from the wrong group is noticed.
  for (L wait : {L::ReadWaitTime, L::WriteWaitTime, L::TransWaitTime})
    EXPECT_EQ(FEngine.Settings().LockSetting(wait), 3);
  for (L retries : {L::ReadRetryCount, L::WriteRetryCount, L::TransRetryCount})
    EXPECT_EQ(FEngine.Settings().LockSetting(retries), 32768);
  EXPECT_EQ(FEngine.Settings().TableMaxReadLockCount(), 100);
  EXPECT_EQ(FEngine.Settings().ServerMainPort(), 12005);
  EXPECT_EQ(FEngine.Settings().ServerAdminPort(), 12006);
  EXPECT_EQ(FEngine.Functions().Count(), 0);
}

TEST_F(EngineComponent, SettersApplyTheirClamps) {
  // One row: a setter call, the getter that reads its effect, and the value expected afterwards.
  // The lambdas capture the fixture by reference and run later, inside the loop.
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::function<int64_t()> Get;
    int64_t Expected;
  };
  // Two kinds of rule are mixed here. Buffer sizes and counts are raised to a minimum, so 100
  // becomes 8192 and -5 becomes 8. The filter threshold and the read lock count instead ignore a
  // bad value and keep the old one, so 150 leaves the threshold at 1 and 0 leaves the lock count
  // at 100.
  const std::vector<TCase> cases = {
      {"data size below 8192", [&] { FEngine.Settings().SetMaxTableDataBufferSize(100); },
       [&] { return FEngine.Settings().MaxTableDataBufferSize(); }, 8192},
      {"data count below 16", [&] { FEngine.Settings().SetMaxTableDataBufferCount(3); },
       [&] { return FEngine.Settings().MaxTableDataBufferCount(); }, 16},
      {"index size 1000", [&] { FEngine.Settings().SetMaxTableIndexBufferSize(1000); },
       [&] { return FEngine.Settings().MaxTableIndexBufferSize(); }, 32768},
      {"index count below 8", [&] { FEngine.Settings().SetMaxTableIndexBufferCount(-5); },
       [&] { return FEngine.Settings().MaxTableIndexBufferCount(); }, 8},
      {"BLOB size below 8192", [&] { FEngine.Settings().SetMaxTableBlobBufferSize(0); },
       [&] { return FEngine.Settings().MaxTableBlobBufferSize(); }, 8192},
      {"BLOB count below 32", [&] { FEngine.Settings().SetMaxTableBlobBufferCount(31); },
       [&] { return FEngine.Settings().MaxTableBlobBufferCount(); }, 32},
      {"data size kept above the minimum",
       [&] { FEngine.Settings().SetMaxTableDataBufferSize(65536); },
       [&] { return FEngine.Settings().MaxTableDataBufferSize(); }, 65536},
      {"threshold 150 ignored", [&] { FEngine.Settings().SetTableFilterIndexThreshhold(150); },
       [&] { return FEngine.Settings().TableFilterIndexThreshhold(); }, 1},
      {"threshold 100 taken", [&] { FEngine.Settings().SetTableFilterIndexThreshhold(100); },
       [&] { return FEngine.Settings().TableFilterIndexThreshhold(); }, 100},
      {"read lock count 0 ignored", [&] { FEngine.Settings().SetTableMaxReadLockCount(0); },
       [&] { return FEngine.Settings().TableMaxReadLockCount(); }, 100},
      {"read lock count 7 taken", [&] { FEngine.Settings().SetTableMaxReadLockCount(7); },
       [&] { return FEngine.Settings().TableMaxReadLockCount(); }, 7},
  };
  for (const TCase& c : cases) {
    // Resetting before each row makes the rows independent of their order. The ignored values are
    // recognised by the default still being there; without the reset, a lock count of 0 tried
    // after the row that sets 7 would read 7 instead of 100.
    GetEngineRegistry().SetDefaults();
    c.Set();
    EXPECT_EQ(c.Get(), c.Expected) << c.Name;
  }
}

TEST_F(EngineComponent, ExtensionsGetTheirDotAndEmptyIsRefused) {
  // A missing dot is added, and the next case shows that a dot already present is not doubled.
  FEngine.Settings().SetExtension(E::TExtension::TableData, "dat");
  EXPECT_EQ(FEngine.Settings().Extension(E::TExtension::TableData), ".dat");
  FEngine.Settings().SetExtension(E::TExtension::TableBlobTemp, ".tmb");
  EXPECT_EQ(FEngine.Settings().Extension(E::TExtension::TableBlobTemp), ".tmb");
  // An empty extension raises instead of becoming a lone dot, and the refused call must leave the
  // earlier ".idx" in place.
  EXPECT_THROW(FEngine.Settings().SetExtension(E::TExtension::TableIndex, ""), rtl::EDatabaseError);
  EXPECT_EQ(FEngine.Settings().Extension(E::TExtension::TableIndex), ".idx");
  // A character CP932 cannot hold is refused, never replaced.
  EXPECT_THROW(FEngine.Settings().SetExtension(E::TExtension::TableIndex, ".\xF0\x9F\x98\x80"),
               rtl::EDatabaseError);
}

TEST_F(EngineComponent, SettingsChangeOnlyWhileInactive) {
  FEngine.SetActive(true);
  EXPECT_TRUE(FEngine.Active());
  // The new name differs from the current one, which is what makes the call fail while the engine
  // is active.
  EXPECT_EQ(Message([&] { FEngine.Settings().SetLockFileName("other.lck"); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(FEngine.Settings().LockFileName(), "korval.lck");
  // The value it already has passes, active or not.
  FEngine.Settings().SetLockFileName("korval.lck");
  // 65536 is the default index buffer size, so this too sets the current value. An exception here
  // would fail the test.
  FEngine.Settings().SetMaxTableIndexBufferSize(65536);
  // Two components show one state.
  TKORVALEngine second;
  // This component was created after the activation and never activated itself, yet it reports the
  // shared state.
  EXPECT_TRUE(second.Active());
  FEngine.SetActive(false);
  // The name is set through one component and read through the other. It has to wait for the
  // deactivation above, since a differing value is refused before that.
  second.Settings().SetLockFileName("other.lck");
  EXPECT_EQ(FEngine.Settings().LockFileName(), "other.lck");
}

TEST_F(EngineComponent, ServerSettingsAreKeptInTheEnginesRecord) {
  // The object returned by Settings() is kept for the whole test. Writes through this copy still
  // reach the registry's record, as the comparisons with `server` below show.
  TKORVALEngineSettings settings = FEngine.Settings();
  EXPECT_EQ(settings.ServerDescription(), "KORVAL Database Server");
  EXPECT_EQ(settings.ServerMainAddress(), "");
  EXPECT_EQ(settings.ServerMainThreadCacheSize(), 10);
  EXPECT_EQ(settings.ServerAdminAddress(), "");
  EXPECT_EQ(settings.ServerAdminThreadCacheSize(), 1);
  EXPECT_FALSE(settings.ServerEncryptedOnly());
  EXPECT_EQ(settings.ServerEncryptionPassword(), "quorumbakes");
  EXPECT_EQ(settings.ServerConfigPassword(), "quorumbakes");

  // A description outside ASCII makes the code page conversion visible; the plain addresses and
  // names would look the same in CP932 and UTF-8.
  settings.SetServerDescription("会計サーバー");
  settings.SetServerMainAddress("192.168.1.2");
  settings.SetServerMainThreadCacheSize(4);
  settings.SetServerAdminAddress("127.0.0.1");
  settings.SetServerAdminThreadCacheSize(2);
  settings.SetServerEncryptedOnly(true);
  settings.SetServerEncryptionPassword("p1");
  settings.SetServerConfigFileName("books.scf");
  settings.SetServerConfigPassword("p2");
  // What the engine is handed when it starts: its own record, in CP932.
  const TServerSettings& server = GetEngineRegistry().Instance().Settings().Server;
  // The record holds the CP932 bytes while the getter on the next line gives the UTF-8 text back,
  // so both directions are covered.
  EXPECT_EQ(server.ServerDescription, ToEngineText("会計サーバー"));
  EXPECT_EQ(settings.ServerDescription(), "会計サーバー");
  EXPECT_EQ(server.ServerMainAddress, "192.168.1.2");
  EXPECT_EQ(server.ServerMainThreadCacheSize, 4);
  EXPECT_EQ(server.ServerAdminAddress, "127.0.0.1");
  EXPECT_EQ(server.ServerAdminThreadCacheSize, 2);
  EXPECT_TRUE(server.ServerEncryptedOnly);
  EXPECT_EQ(server.ServerEncryptionPassword, "p1");
  EXPECT_EQ(server.ServerConfigFileName, "books.scf");
  EXPECT_EQ(server.ServerConfigPassword, "p2");

  // Activation hands them to the engine core.
  FEngine.SetActive(true);
  // Compares the whole server record instead of single fields, so a field lost on the way to the
  // engine core is caught as well.
  EXPECT_EQ(GetEngineRegistry().Instance().Handle().Settings().Server, server);
  // Like every setting: a change while active is refused, the same value passes.
  EXPECT_EQ(Message([&] { settings.SetServerEncryptedOnly(false); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(Message([&] { settings.SetServerConfigPassword("p3"); }),
            "Cannot perform this operation when the engine is active");
  // "p2" is the value already stored, so this passes although the engine is active, and the two
  // checks after it confirm that the refused calls changed nothing.
  settings.SetServerConfigPassword("p2");
  EXPECT_TRUE(settings.ServerEncryptedOnly());
  EXPECT_EQ(settings.ServerConfigPassword(), "p2");
}

TEST(StatementKinds, EngineKindsMapToPublicTypes) {
  // Kinds 0 to 22 are listed without a gap. 23 is the first number past them and 255 the largest a
  // uint8_t can hold; both must come out as stUnknown.
  const std::vector<std::pair<int, TSQLStatementType>> table = {
      {0, TSQLStatementType::stUnknown},
      {1, TSQLStatementType::stSelect},
      {2, TSQLStatementType::stInsert},
      {3, TSQLStatementType::stUpdate},
      {4, TSQLStatementType::stDelete},
      {5, TSQLStatementType::stCreateTable},
      {6, TSQLStatementType::stAlterTable},
      {7, TSQLStatementType::stEmptyTable},
      {8, TSQLStatementType::stOptimizeTable},
      {9, TSQLStatementType::stExportTable},
      {10, TSQLStatementType::stImportTable},
      {11, TSQLStatementType::stVerifyTable},
      {12, TSQLStatementType::stRepairTable},
      {13, TSQLStatementType::stUpgradeTable},
      {14, TSQLStatementType::stDropTable},
      {15, TSQLStatementType::stRenameTable},
      {16, TSQLStatementType::stCreateIndex},
      {17, TSQLStatementType::stDropIndex},
      {18, TSQLStatementType::stStartTransaction},
      {19, TSQLStatementType::stRollbackTransaction},
      {20, TSQLStatementType::stCommitTransaction},
      {21, TSQLStatementType::stBackup},
      {22, TSQLStatementType::stRestore},
      {23, TSQLStatementType::stUnknown},
      {255, TSQLStatementType::stUnknown},
  };
  for (const auto& [kind, type] : table) {
    EXPECT_EQ(ConvertStatementType(static_cast<uint8_t>(kind)), type) << kind;
  }
  // The public numbers are not the engine's kinds.
  EXPECT_EQ(int(ConvertStatementType(16)), 6);   // CREATE INDEX
  // Kind 6 becomes public number 7 while kind 16 becomes 6, so casting an engine kind straight to
  // the public type would name a different statement.
  EXPECT_EQ(int(ConvertStatementType(6)), 7);    // ALTER TABLE
  EXPECT_EQ(int(ConvertStatementType(14)), 16);  // DROP TABLE
  EXPECT_EQ(int(ConvertStatementType(17)), 15);  // DROP INDEX
}

TEST(RightsWords, EachRightIsItsBit) {
  const std::vector<std::pair<TDatabaseRight, uint16_t>> table = {
      {TDatabaseRight::drRead, 0x001},     {TDatabaseRight::drInsert, 0x002},
      {TDatabaseRight::drUpdate, 0x004},   {TDatabaseRight::drDelete, 0x008},
      {TDatabaseRight::drCreate, 0x010},   {TDatabaseRight::drAlter, 0x020},
      {TDatabaseRight::drDrop, 0x040},     {TDatabaseRight::drRename, 0x080},
      {TDatabaseRight::drMaintain, 0x100}, {TDatabaseRight::drBackup, 0x200},
      {TDatabaseRight::drRestore, 0x400}};
  for (const auto& [right, bit] : table) {
    // Each right is tested alone and in both directions against a literal bit. A mistake made the
    // same way in both conversions would survive a round trip but not this check.
    EXPECT_EQ(DatabaseRightsToFlags({right}), bit);
    EXPECT_EQ(FlagsToDatabaseRights(bit), TDatabaseRights{right});
  }
  EXPECT_EQ(DatabaseRightsToFlags({}), 0);
  // Sixteen bits are set but there are eleven rights, so five bits have to be dropped without an
  // error.
  const TDatabaseRights all = FlagsToDatabaseRights(0xFFFF);
  EXPECT_EQ(all.size(), 11u);  // bits above drRestore are no rights
  // Turning the set back gives the eleven low bits, 0x07FF; the dropped bits do not return.
  EXPECT_EQ(DatabaseRightsToFlags(all), 0x07FF);
  EXPECT_EQ(ProcedureRightsToFlags({TProcedureRight::prExecute}), 1);
  EXPECT_EQ(FlagsToProcedureRights(0xFFFF), TProcedureRights{TProcedureRight::prExecute});
  // 0xFFFE is every bit except the lowest, the one that stands for prExecute, so the resulting set
  // is empty.
  EXPECT_TRUE(FlagsToProcedureRights(0xFFFE).empty());
}

TEST(QuotedSQLStr, QuotesDoublesAndWritesControlCharactersOutside) {
  // A control character closes the literal and is appended as +#code, and a new literal opens only
  // when more text follows: "\tx" gives ''+#9+'x', but "\r" ends after #13. The leading '' stays
  // even when the text starts with a control character. Two quotes become six, each doubled to
  // make four, plus the enclosing pair. 31 is the last code written outside; a space, code 32,
  // stays inside.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"a\nb", "'a'+#10+'b'"},
      {"a\r\nb", "'a'+#13+#10+'b'"},
      {"\r", "''+#13"},
      {"\tx", "''+#9+'x'"},
      {"x\x1F", "'x'+#31"},
      {"科目's", "'科目''s'"},  // multi-byte characters pass whole
      {" ", "' '"},
  };
  for (const auto& [text, quoted] : table) EXPECT_EQ(QuotedSQLStr(text), quoted) << text;
}

TEST(ValueTexts, TheEnginesFormsInUtf8) {
  const rtl::TDateTime day = rtl::EncodeDate(2024, 4, 1);
  EXPECT_EQ(TKORVALEngine::DateToAnsiStr(day), "2024-04-01");
  EXPECT_EQ(TKORVALEngine::AnsiStrToDate("2024-04-01"), day);
  EXPECT_EQ(TKORVALEngine::BooleanToAnsiStr(true), "True");
  EXPECT_TRUE(TKORVALEngine::AnsiStrToBoolean("True"));
  EXPECT_EQ(TKORVALEngine::FloatToAnsiStr(12.5), "12.5");
  // The raw currency value counts ten-thousandths, so 567500 stands for 56.75.
  EXPECT_EQ(TKORVALEngine::CurrToAnsiStr(rtl::TCurrency::FromRaw(567500)), "56.75");
  EXPECT_EQ(TKORVALEngine::AnsiStrToCurr("56.75"), rtl::TCurrency::FromRaw(567500));
  // Month 13 has the right shape but is no date, so the text has to be refused by value and not
  // just by form.
  EXPECT_THROW(TKORVALEngine::AnsiStrToDate("2024-13-01"), std::exception);
}

// Adds nothing to the fixture; it gives the session tests a suite name of their own while keeping
// the same TearDown.
class SessionRegistry : public EngineComponent {};

TEST_F(SessionRegistry, NamesAreFoldedAndEmptyMeansTheGlobalSession) {
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  TKORVALSession& global = GetGlobalSession();
  EXPECT_EQ(global.SessionName(), "Default");
  EXPECT_EQ(registry.FindSession(""), &global);
  EXPECT_EQ(registry.FindSession("default"), &global);
  EXPECT_EQ(registry.FindSession("DEFAULT"), &global);
  EXPECT_EQ(registry.FindSession("nobody"), nullptr);
  // FindSession answers an unknown name with nullptr, GetSession with an error that quotes the
  // name as it was given.
  EXPECT_EQ(Message([&] { registry.GetSession("nobody"); }), "Session name 'nobody' is not valid");

  TKORVALSession bbb;
  bbb.SetSessionName("BBB");
  EXPECT_EQ(registry.FindSession("bbb"), &bbb);
  const std::vector<std::string> names = registry.GetSessionNames();
  // The name is found in either case but listed in the spelling it was set with.
  EXPECT_NE(std::find(names.begin(), names.end(), "BBB"), names.end());

  TKORVALSession other;
  // "bBb" differs from the registered "BBB" only in case and still counts as a duplicate. The
  // refused session keeps its empty name.
  EXPECT_EQ(Message([&] { other.SetSessionName("bBb"); }), "Session name 'bBb' already exists");
  EXPECT_EQ(other.SessionName(), "");
}

TEST_F(SessionRegistry, NumbersAreTheLowestFreeOnes) {
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  // The checks are relative to the first number, as other sessions in the process may hold lower
  // ones.
  const int32_t a = registry.AllocSessionNumber();
  const int32_t b = registry.AllocSessionNumber();
  const int32_t c = registry.AllocSessionNumber();
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  // Frees the middle number to leave a gap. The next allocation must fill it and not continue
  // after c.
  registry.FreeSessionNumber(b);
  EXPECT_EQ(registry.AllocSessionNumber(), b);
  registry.FreeSessionNumber(-1);  // ignored
  for (int32_t n : {a, b, c}) registry.FreeSessionNumber(n);
  EXPECT_EQ(registry.AllocSessionNumber(), a);
  // Gives the number back, since numbers belong to the process and would otherwise stay taken for
  // the tests that follow.
  registry.FreeSessionNumber(a);
}

TEST_F(SessionRegistry, AutoNamedSessionsTakeNumbersAndGiveThemBack) {
  fw::TComponent form;
  form.SetName("Form1");
  // The form is the owner of the session. This matters below, where a second session on the same
  // form is refused and the form destroys the first one.
  auto* session = fw::TComponent::Create<TKORVALSession>(form);
  session->SetName("Session");
  session->SetAutoSessionName(true);
  const int32_t number = session->SessionNumber();
  // The number in the name is one higher than the session number: session number 0 would give
  // "Session_1".
  EXPECT_EQ(session->SessionName(), "Session_" + std::to_string(number + 1));
  EXPECT_EQ(Message([&] { session->SetSessionName("X"); }),
            "Cannot perform this operation on the active auto-session");
  // Creation itself fails here, while the form already holds a session that names itself.
  EXPECT_THROW(fw::TComponent::Create<TKORVALSession>(form), rtl::EDatabaseError);
  // The pointer must not be used after this; the number needed below was read beforehand.
  form.DestroyComponent(session);
  TKORVALEngineRegistry& registry = GetEngineRegistry();
  // Getting the same number again proves that destroying the session released it.
  EXPECT_EQ(registry.AllocSessionNumber(), number);
  registry.FreeSessionNumber(number);
}

TEST_F(SessionRegistry, OpeningANamedSessionOpensTheGlobalOneFirst) {
  TKORVALSession bbb;
  bbb.SetSessionName("BBB");
  // Asking for the handle opens the session, and a second request returns the same engine session
  // instead of opening another.
  EXPECT_EQ(bbb.Handle(), bbb.Handle());
  EXPECT_TRUE(GetGlobalSession().Active());
  EXPECT_TRUE(GetEngineRegistry().Active());
  TDataEngine& engine = GetEngineRegistry().Instance().Handle();
  // The two sessions are the global one and "BBB", although the test opened only "BBB" itself.
  EXPECT_EQ(engine.SessionCount(), 2u);
  EXPECT_EQ(GetGlobalSession().Handle()->Name(), "Default_-1");
  EXPECT_EQ(bbb.Handle()->Name(), "BBB_-1");
  EXPECT_EQ(Message([&] { bbb.SetSessionType(TSessionType::stRemote); }),
            "Cannot perform this operation on an active session");
  // Deactivating the engine closes every session.
  GetEngineRegistry().SetActive(false);
  EXPECT_FALSE(bbb.Active());
  EXPECT_FALSE(GetGlobalSession().Active());
}

TEST(CustomFunctions, DeclarationsReachTheEngineTable) {
  TKORVALFunctions& functions = GetEngineRegistry().Functions();
  // There is no fixture here, so the test clears the process-wide declarations itself before it
  // counts on exactly one.
  functions.Clear();
  TKORVALFunction* f = functions.CreateFunction(fw::TFieldType::ftMemo, "Describe");
  f->Params().CreateFunctionParam(fw::TFieldType::ftCurrency);
  f->Params().CreateFunctionParam(fw::TFieldType::ftFixedChar);
  // Declared as "Describe" and found as "DESCRIBE": function names ignore case.
  EXPECT_EQ(functions.FunctionByName("DESCRIBE"), f);
  EXPECT_EQ(Message([&] { functions.FunctionByName("none"); }), "Function 'none' not found");

  TFunctionDefinitionList list;
  EXPECT_EQ(functions.BuildFunctionDefinitions(list, MAX_CUSTOM_FUNCTIONS), 1);
  EXPECT_EQ(list[0]->FunctionName, "Describe");
  // These are the engine's own type and subtype numbers. A memo result becomes 3 with subtype 22,
  // and a currency parameter 7 with subtype 21.
  EXPECT_EQ(list[0]->ResultType, 3);
  EXPECT_EQ(list[0]->ResultSubType, 22);
  EXPECT_EQ(list[0]->ParamCount, 2);
  EXPECT_EQ(list[0]->ParamDefinitions[0].DataType, 7);
  EXPECT_EQ(list[0]->ParamDefinitions[0].SubType, 21);
  EXPECT_EQ(list[0]->ParamDefinitions[1].SubType, 31);

  // Creating a function with an unknown result type is allowed; the error comes when the
  // definitions are built, and it names the function.
  functions.CreateFunction(fw::TFieldType::ftUnknown, "Nothing");
  EXPECT_EQ(Message([&] { functions.BuildFunctionDefinitions(list, MAX_CUSTOM_FUNCTIONS); }),
            "No function result type for function 'Nothing'");
  // Removes the function without a result type before the engine starts, and brings the count to 0
  // so that the check after the refused CreateFunction means something.
  functions.Clear();

  // While the engine is active the declarations stay as they are.
  GetEngineRegistry().SetActive(true);
  EXPECT_EQ(Message([&] { functions.CreateFunction(fw::TFieldType::ftInteger, "Double"); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(functions.Count(), 0);
  // Without a TearDown the test has to deactivate the engine itself, or later tests would find
  // their settings refused.
  GetEngineRegistry().SetActive(false);
}

}  // namespace
}  // namespace korval
