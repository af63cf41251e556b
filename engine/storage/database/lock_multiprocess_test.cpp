// The lock protocol between real processes. Every child makes its own engine
// and opens its own files after the fork: descriptors inherited from the
// parent would share the parent's locks and prove nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/database/data_directory_locks.h"
#include "engine/storage/database/lock_file_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_sync.h"
#include "engine/storage/testing/lock_test_support.h"

namespace korval {
namespace {

using testing::COMBINATIONS;
using testing::LockErrorOf;
using testing::RunInChild;
using testing::TCombination;
using testing::TLockTestEngine;
using testing::TSignalPipe;
using testing::TTestFolder;

// Child results: 0 is what the test expects; every other step has its own
// number, so a failure says where the child stopped.
constexpr int CHILD_OK = 0;

TEST(LockMultiprocessTest, LocksCombineBetweenProcesses) {
  TTestFolder folder;
  TLockTestEngine engine;
  for (const TCombination& c : COMBINATIONS) {
    const int index = int(&c - COMBINATIONS);
    auto holder = engine.Open(folder.Engine());
    testing::Take(*holder, c.Holder);
    // The contender fails or succeeds as the combination says …
    EXPECT_EQ(RunInChild([&] {
                TLockTestEngine mine;
                auto contender = mine.Open(folder.Engine());
                if (contender->ReadOnly()) return 1;
                if (LockErrorOf([&] { testing::Take(*contender, c.Contender); }) != c.Code)
                  return 2;
                if (contender->Count() < 1 || contender->Entry(0).LockStates() != 0) {
                  if (c.Code != 0) return 3;
                }
                return CHILD_OK;
              }),
              CHILD_OK)
        << index;
    // … and once the holder let go, it gets its lock.
    testing::Give(*holder, c.Holder);
    EXPECT_EQ(RunInChild([&] {
                TLockTestEngine mine;
                auto contender = mine.Open(folder.Engine());
                return LockErrorOf([&] { testing::Take(*contender, c.Contender); }) == 0 ? CHILD_OK
                                                                                         : 1;
              }),
              CHILD_OK)
        << index;
  }
}

TEST(LockMultiprocessTest, AWriterWaitsUntilEveryReaderLeft) {
  TTestFolder folder;
  TLockTestEngine engine;
  auto parent = engine.Open(folder.Engine());
  ASSERT_TRUE(parent->AddDataTable("t").ReadLock());

  TSignalPipe readerHolds, readerRelease, writerTrying, writerDone;
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    TLockTestEngine mine;
    auto locks = mine.Open(folder.Engine());
    if (!locks->AddDataTable("t").ReadLock()) _exit(1);  // both readers hold
    readerHolds.Signal();
    if (!readerRelease.Wait()) _exit(2);
    locks->Entry(0).ReadUnlock();
    _exit(CHILD_OK);
  }
  ASSERT_TRUE(readerHolds.Wait());

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TLockTestEngine mine;
    auto locks = mine.Open(folder.Engine());
    TDataTableLocks& t = locks->AddDataTable("t");
    // With short retries it gives up while the readers hold …
    if (LockErrorOf([&] { t.WriteLock(true); }) != KORVAL_WRITELOCK) _exit(1);
    // … with long ones it waits for them.
    mine.SetRetries(20000);
    writerTrying.Signal();
    if (LockErrorOf([&] { t.WriteLock(true); }) != 0) _exit(2);
    writerDone.Signal();
    _exit(CHILD_OK);
  }
  ASSERT_TRUE(writerTrying.Wait());
  parent->Entry(0).ReadUnlock();
  readerRelease.Signal();
  EXPECT_TRUE(writerDone.Wait());
  for (const pid_t child : {reader, writer}) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CHILD_OK) << status;
  }
}

// A writer that has to wait shows it in the table's writers' queue while it
// polls (others then let it go first), and leaves the queue once it has the
// lock.
TEST(LockMultiprocessTest, AWaitingWriterShowsInTheQueueUntilItHasTheLock) {
  TTestFolder folder;
  TLockTestEngine engine;
  auto parent = engine.Open(folder.Engine());
  TDataTableLocks& t = parent->AddDataTable("t");
  const TLockRegion queue = TableWriterQueueRegion(parent->Layout(), t.TableID());
  const auto queued = [&] {
    if (!parent->LockRange(0, 0, queue)) return true;
    parent->UnlockRange(queue);
    return false;
  };
  ASSERT_TRUE(t.WriteLock(true));
  EXPECT_FALSE(queued());

  TSignalPipe written;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TLockTestEngine mine;
    mine.SetRetries(20000);
    auto locks = mine.Open(folder.Engine());
    TDataTableLocks& w = locks->AddDataTable("t");
    if (LockErrorOf([&] { w.WriteLock(true); }) != 0) _exit(1);
    w.WriteUnlock(true);
    written.Signal();
    _exit(CHILD_OK);
  }
  bool seen = false;
  for (int i = 0; i < 5000 && !seen; ++i) {
    seen = queued();
    if (!seen) SleepMilliseconds(1);
  }
  EXPECT_TRUE(seen);
  t.WriteUnlock(true);
  EXPECT_TRUE(written.Wait());
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CHILD_OK) << status;
  EXPECT_FALSE(queued());
  EXPECT_EQ(LockErrorOf([&] { t.WriteLock(true); }), 0);
}

TEST(LockMultiprocessTest, LocksOfAKilledProcessAreFreeAtOnce) {
  TTestFolder folder;
  TSignalPipe holding;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TLockTestEngine mine;
    auto locks = mine.Open(folder.Engine());
    locks->AddDataTable("t1").WriteLock(true);
    locks->AddDataTable("t2").ReadLock();
    locks->AddDataTable("t3").TransLock();
    locks->ReadLockLockFile();
    holding.Signal();
    for (;;) pause();
  }
  ASSERT_TRUE(holding.Wait());
  TLockTestEngine engine;
  auto locks = engine.Open(folder.Engine());
  ASSERT_EQ(LockErrorOf([&] { locks->TransWriteLockDataDirectory(); }), KORVAL_TRANSLOCK);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  // One attempt each: nothing waits for the dead process.
  engine.SetRetries(0);
  EXPECT_EQ(LockErrorOf([&] { locks->TransWriteLockDataDirectory(); }), 0);
  EXPECT_EQ(LockErrorOf([&] { locks->TransLockDataDirectory(); }), 0);
  locks->TransUnlockDataDirectory();
  locks->TransWriteUnlockDataDirectory();
  EXPECT_EQ(LockErrorOf([&] { locks->WriteLockLockFile(); }), 0);
  locks->WriteUnlockLockFile();
  EXPECT_EQ(LockErrorOf([&] { locks->Entry(0).WriteLock(true); }), 0);
}

std::vector<AnsiString> StoredNames(const TTestFolder& folder) {
  const std::string text = folder.ReadNative("korval.lck");
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  DecodeLockFileHeader(bytes, nullptr);
  return DecodeLockFileEntries(std::span(bytes).subspan(LOCK_FILE_HEADER_SIZE), nullptr);
}

TEST(LockMultiprocessTest, RegistrationRacesLeaveOneList) {
  constexpr int CHILDREN = 4;
  // Generous lock-file retries: the four take turns writing and syncing.
  TLockFileTimings timings = TLockTestEngine::ShortTimings();
  timings.LockRetries = 20000;
  timings.OpenAttempts = 200;
  for (int round = 0; round < 5; ++round) {
    TTestFolder folder;
    testing::WriteTableFile(folder, "a.dat");
    testing::WriteTableFile(folder, "b.dat");
    TSignalPipe go;
    std::vector<pid_t> children;
    for (int i = 0; i < CHILDREN; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (!go.Wait()) _exit(1);
        TLockTestEngine mine;
        auto locks = mine.Open(folder.Engine(), false, timings);
        if (locks->ReadOnly()) _exit(2);
        try {
          locks->AddDataTable("own" + std::to_string(i));
          locks->AddDataTable("shared");
        } catch (...) {
          _exit(3);
        }
        // What this process believes the IDs are.
        std::ofstream out(folder.Native("r" + std::to_string(i)));
        for (size_t n = 0; n < locks->Count(); ++n) out << locks->Entry(n).TableName() << "\n";
        out.close();
        _exit(out ? CHILD_OK : 4);
      }
      children.push_back(pid);
    }
    for (int i = 0; i < CHILDREN; ++i) go.Signal();
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CHILD_OK) << status;
    }

    // One list: the folder's tables first, every name once.
    const std::vector<AnsiString> stored = StoredNames(folder);
    ASSERT_EQ(stored.size(), 7u) << round;
    EXPECT_EQ(std::set<AnsiString>(stored.begin(), stored.begin() + 2),
              (std::set<AnsiString>{"a", "b"}));
    EXPECT_EQ(std::set<AnsiString>(stored.begin(), stored.end()),
              (std::set<AnsiString>{"a", "b", "own0", "own1", "own2", "own3", "shared"}));
    // Every process saw a beginning of that same list.
    for (int i = 0; i < CHILDREN; ++i) {
      std::ifstream in(folder.Native("r" + std::to_string(i)));
      std::vector<AnsiString> seen;
      for (std::string line; std::getline(in, line);) seen.push_back(line);
      ASSERT_LE(seen.size(), stored.size());
      EXPECT_TRUE(std::equal(seen.begin(), seen.end(), stored.begin())) << round << " " << i;
    }
    // No creator's temporary file is left behind.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Native()))
      files.insert(entry.path().filename().string());
    EXPECT_EQ(files,
              (std::set<std::string>{"a.dat", "b.dat", "korval.lck", "r0", "r1", "r2", "r3"}))
        << round;
  }
}

}  // namespace
}  // namespace korval
