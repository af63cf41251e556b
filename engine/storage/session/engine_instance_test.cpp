/*
 * Checks the engine instance against a real engine object. One test goes through the process-wide
 * instance; the others build a local one, so its settings and active state end with the test. A
 * local instance installs its engine context on construction and puts the previous one back on
 * destruction, so errors and file opens reach its engine in between, even without activation.
 * Settings follow a second path: ChangeSettings stores them in the instance, and Activate hands
 * them to the engine.
 */
#include "engine/storage/session/engine_instance.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/storage/codec/zlib_codec.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/testing/os_test_support.h"
#include "engine/storage/values/key_compare.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

TEST(EngineInstance, GlobalInstanceIsCreatedOnceForAllThreads) {
  // Both vectors get their full size before a thread starts, so each thread writes only its own
  // element and nothing reallocates under it.
  std::vector<const TKORVALEngineInstance*> seen(8, nullptr);
  std::vector<const TDataEngine*> engines(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &GetGlobalEngineInstance();
      engines[i] = &GetDataEngine();
    });
  }
  // The joins must come before the checks: they make the threads' writes visible here and end the
  // use of the captured locals.
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const TKORVALEngineInstance*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(std::set<const TDataEngine*>(engines.begin(), engines.end()).size(), 1u);
  EXPECT_EQ(seen[0], &GetGlobalEngineInstance());
  EXPECT_EQ(engines[0], &GetGlobalEngineInstance().Handle());
}

TEST(EngineInstance, ActivateCopiesTheSettingsAndDeactivateResets) {
  TKORVALEngineInstance instance;
  TDataEngine& engine = instance.Handle();
  EXPECT_FALSE(instance.Active());
  // Equal before activation because both sides still hold the default record.
  EXPECT_EQ(instance.Settings(), engine.Settings());
  instance.ChangeSettings([](TEngineSettings& s) {
    s.LockFileName = "books.lck";
    s.Signature = "other";
    s.LargeFileSupport = true;
    s.MaxDataBufferSize = 1024;
    s.WriteLockRetries = 7;
    s.DataExtension = ".DAT";
  });

  instance.Activate();
  EXPECT_TRUE(instance.Active());
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName(), "books.lck");
  EXPECT_EQ(engine.Signature(), "other");
  EXPECT_EQ(engine.SignatureDigest(), MD5DigestString("other"));
  // LargeFileSupport selects the lock layout: the file lock byte is 2^63 - 1 with it on and, after
  // the reactivation below, 2^32 - 1 with it off.
  EXPECT_EQ(engine.LockLayout().FileLockByte, 0x7FFFFFFFFFFFFFFF);
  EXPECT_EQ(engine.Settings(), instance.Settings());

  // The open session is the witness for the next two steps: a repeated Activate must leave the
  // count at 1, and Deactivate must bring it to 0.
  TDataSession* session = nullptr;
  engine.StartDataSession(session);
  instance.Activate();  // already active: the session stays
  EXPECT_EQ(engine.SessionCount(), 1u);

  instance.Deactivate();
  EXPECT_FALSE(instance.Active());
  EXPECT_FALSE(engine.Initialized());
  EXPECT_EQ(engine.SessionCount(), 0u);
  instance.Deactivate();  // not active: nothing

  // Changed settings take effect at the next activation.
  instance.ChangeSettings([](TEngineSettings& s) { s.LargeFileSupport = false; });
  // The instance stays active at the end of the test; its destructor deactivates it.
  instance.Activate();
  EXPECT_EQ(engine.LockLayout().FileLockByte, 0xFFFFFFFF);
}

// Settings change only while the engine is inactive; setting a value it
// already has passes at any time.
TEST(EngineInstance, SettingsChangeOnlyWhileInactive) {
  TKORVALEngineInstance instance;
  // The literals below repeat the defaults in engine_settings.h, so a default changed there must
  // be changed here too.
  const TServerSettings defaults;
  EXPECT_EQ(defaults.ServerName, "QUARRYD");
  EXPECT_EQ(defaults.ServerDescription, "KORVAL Database Server");
  EXPECT_EQ(defaults.ServerMainPort, 12005);
  EXPECT_EQ(defaults.ServerMainThreadCacheSize, 10);
  EXPECT_EQ(defaults.ServerAdminPort, 12006);
  EXPECT_EQ(defaults.ServerAdminThreadCacheSize, 1);
  EXPECT_FALSE(defaults.ServerEncryptedOnly);
  EXPECT_EQ(defaults.ServerEncryptionPassword, "quorumbakes");
  EXPECT_EQ(defaults.ServerConfigFileName, "quarryd.scf");
  EXPECT_EQ(defaults.ServerConfigPassword, "quorumbakes");
  // Comparing the whole record also covers the fields not listed above, such as the two addresses.
  EXPECT_EQ(instance.Settings().Server, defaults);

  instance.ChangeSettings([](TEngineSettings& s) { s.Server.ServerMainPort = 13000; });
  instance.Activate();
  EXPECT_EQ(instance.Handle().Settings().Server.ServerMainPort, 13000);
  // Passes while active because ChangeSettings compares the edited copy with the stored record,
  // and returns before CheckInactive when they are equal.
  instance.ChangeSettings([](TEngineSettings& s) { s.Server.ServerMainPort = 13000; });
  try {
    instance.ChangeSettings([](TEngineSettings& s) { s.Server.ServerMainPort = 14000; });
    FAIL() << "an active engine took a new setting";
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
  }
  // The refused edit touched only a copy, and the exception came before the copy was stored, so
  // 13000 remains.
  EXPECT_EQ(instance.Settings().Server.ServerMainPort, 13000);
  EXPECT_NO_THROW(instance.CheckActive());
  instance.Deactivate();
  EXPECT_THROW(instance.CheckActive(), rtl::EDatabaseError);
  instance.ChangeSettings([](TEngineSettings& s) { s.Server.ServerMainPort = 14000; });
  EXPECT_EQ(instance.Settings().Server.ServerMainPort, 14000);
}

TEST(EngineInstance, EngineErrorsAreRecordedInTheInstancesEngine) {
  // Addresses are kept, not values, since the test asks which context is installed before and
  // after the inner scope.
  TEngineErrors* before = &ActiveEngineErrors();
  const TEngineContext* contextBefore = &ActiveEngineContext();
  {
    TKORVALEngineInstance instance;
    EXPECT_EQ(&ActiveEngineContext(), &instance.Handle().Context());
    EXPECT_EQ(&ActiveEngineErrors(), &instance.Handle().Errors());
    // The instance is never activated here: the constructor alone makes RaiseError record in this
    // engine.
    EXPECT_THROW(RaiseError(KORVAL_TABLEOPEN, TErrorNames().Table("kamoku")), EKORVALEngineError);
    EXPECT_EQ(instance.Handle().Errors().LastError().ErrorNumber, KORVAL_TABLEOPEN);
    EXPECT_EQ(instance.Handle().Errors().LastError().Names.TableName, "kamoku");
  }
  EXPECT_EQ(&ActiveEngineErrors(), before);
  EXPECT_EQ(&ActiveEngineContext(), contextBefore);
}

TEST(EngineInstance, ActiveInstanceRegistersItsLocaleTable) {
  TKORVALEngineInstance instance;
  instance.Activate();
  // Locale 0 needs no table; an unlisted locale is refused by the
  // comparison routines while the table is registered and after.
  EXPECT_EQ(CompareLocaleStr(0, "a", "B", 0, true), -1);
  try {
    CompareLocaleStr(0x0411, "a", "b", 0, true);
    FAIL() << "an unlisted locale compared";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_CANNOTLOADLDDRV);
  }
  instance.Deactivate();
  EXPECT_THROW(CompareLocaleStr(0x0411, "a", "b", 0, true), EKORVALEngineError);
}

// Engine files open through the instance's registry, and copies made by
// engine files that were given no hooks compress through the engine's hooks,
// so a compression the application installed is the one used.
TEST(EngineInstance, EngineFilesCopyThroughTheEnginesCompressionHook) {
  // Declared first and so destroyed last: the folder outlives the engine and the file that use it.
  testing::TTestFolder folder;
  TKORVALEngineInstance instance;
  int calls = 0;
  instance.Handle().Hooks().SetCompressCallback(
      &calls, [](void* clientData, const uint8_t* in, int32_t inBytes, uint8_t level,
                 std::vector<uint8_t>& out) {
        // The lambda captures nothing, so the counter reaches it through clientData.
        ++*static_cast<int*>(clientData);
        CompressBuffer(in, inBytes, level, out);
        return true;
      });
  TEngineFile source;
  source.SetFileName(folder.Engine("src.dat"));
  source.CreateFile();
  EXPECT_EQ(instance.Handle().FileRegistry().FileCount(false), 1u);  // opened through it
  std::vector<uint8_t> data(70000, 0x41);
  source.Write(data.data(), static_cast<int32_t>(data.size()));
  source.CopyToFile(folder.Engine("copy.bak"), 6, nullptr, nullptr, 0);
  // 70000 bytes split into 65536 and 4464, one callback call for each.
  EXPECT_EQ(calls, 2);  // one block of 65536 bytes and the rest
  source.CloseFile();
}

}  // namespace
}  // namespace korval
