// Disk files: one operating-system handle shared by the logical handles,
// positions shared by all openers, read-only detection.

#include "engine/storage/file/physical_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/memory_file.h"
#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TTestFolder;

TEST(PhysicalFileTest, LogicalHandlesShareOneSystemHandleAndPosition) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "0123456789");
  TPhysicalFile file;
  file.SetFileName(folder.Engine("t.dat"));
  EXPECT_EQ(file.Open(), 1);
  EXPECT_EQ(file.Open(), 2);
  EXPECT_FALSE(file.ReadOnly());
  char buffer[4] = {};
  EXPECT_EQ(file.Seek(1, 3, SeekFromBeginning), 3);
  EXPECT_EQ(file.Read(2, buffer, 4), 4);  // the other handle reads on from there
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(file.Read(3, buffer, 4), -1);  // not open
  EXPECT_EQ(file.GetFileSize(), 10);

  file.Close(1);
  EXPECT_EQ(file.UseCount(), 1);
  EXPECT_TRUE(file.IsHandleOpen());
  file.Close(2);
  EXPECT_FALSE(file.IsHandleOpen());
}

TEST(PhysicalFileTest, WritesTruncationAndFlush) {
  TTestFolder folder;
  TPhysicalFile file;
  file.SetFileName(folder.Engine("w.dat"));
  int32_t h = file.CreateNew();
  ASSERT_EQ(h, 1);
  EXPECT_TRUE(file.Exclusive());
  EXPECT_EQ(file.Write(h, "abcdef", 6), 6);
  EXPECT_EQ(file.Seek(h, -2, SeekFromEnd), 4);
  EXPECT_EQ(file.Write(h, nullptr, 0), 0);
  EXPECT_TRUE(file.Flush(h));
  EXPECT_EQ(folder.ReadNative("w.dat"), "abcd");
  file.Close(h);
}

TEST(PhysicalFileTest, FailuresReturnTheNegatedEngineCode) {
  TTestFolder folder;
  TPhysicalFile missing;
  missing.SetFileName(folder.Engine("none.dat"));
  EXPECT_EQ(missing.Open(), -KORVAL_OSENOENT);
  EXPECT_EQ(missing.UseCount(), 0);
  EXPECT_EQ(missing.Delete(), -KORVAL_OSENOENT);

  folder.WriteNative("a.dat", "a");
  folder.WriteNative("b.dat", "b");
  TPhysicalFile a;
  a.SetFileName(folder.Engine("a.dat"));
  EXPECT_EQ(a.Rename(folder.Engine("b.dat")), -KORVAL_OSEACCES);  // never replaces
  EXPECT_EQ(a.FileName(), folder.Engine("a.dat"));
  EXPECT_EQ(a.Rename(folder.Engine("c.dat")), 0);
  EXPECT_EQ(a.FileName(), folder.Engine("c.dat"));

  // An exclusive holder refuses every other open, also through another object.
  TPhysicalFile holder;
  holder.SetFileName(folder.Engine("b.dat"));
  holder.SetExclusive(true);
  ASSERT_EQ(holder.Open(), 1);
  TPhysicalFile second;
  second.SetFileName(folder.Engine("b.dat"));
  EXPECT_EQ(second.Open(), -KORVAL_OSEACCES);
  EXPECT_FALSE(second.IsHandleOpen());
}

// A file this process cannot write opens read-only and marked read-only:
// a real read-only file system (permission bits do not bind root).
TEST(PhysicalFileTest, FileOnAReadOnlyFileSystemOpensMarkedReadOnly) {
  TTestFolder folder;
  folder.MakeFolder("mnt");
  const std::string mountPoint = folder.Native("mnt");
  const AnsiString name = folder.Engine("mnt/t.dat");
  constexpr int noNamespaces = 77;
  auto writeProc = [](const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  };
  const int result = RunInChild([&]() -> int {
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return noNamespaces;
    if (!writeProc("/proc/self/setgroups", "deny") ||
        !writeProc("/proc/self/uid_map", "0 " + uid + " 1") ||
        !writeProc("/proc/self/gid_map", "0 " + gid + " 1"))
      return noNamespaces;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", mountPoint.c_str(), "tmpfs", 0, nullptr) != 0)
      return noNamespaces;
    {
      TPhysicalFile created;
      created.SetFileName(name);
      if (created.CreateNew() != 1) return 10;
      if (created.Write(1, "data", 4) != 4) return 11;
      created.Close(1);
    }
    if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return noNamespaces;
    TPhysicalFile file;
    file.SetFileName(name);
    if (file.Open() != 1) return 12;
    if (!file.ReadOnly() || !file.MarkedReadOnly()) return 13;
    char buffer[4];
    if (file.Read(1, buffer, 4) != 4) return 14;
    if (file.Write(1, "x", 1) != -1) return 15;
    if (file.Lock(100, 1)) return 16;  // no write lock through a read-only handle
    return 0;
  });
  if (result == noNamespaces) GTEST_SKIP() << "user and mount namespaces are not available";
  EXPECT_EQ(result, 0);
}

// Flushed together: each disk file once however many of its handles are
// named, memory files need no sync, and a handle that is not open fails the
// flush without keeping the others from the disk.
TEST(PhysicalFileTest, FilesFlushedTogetherAreEachSyncedOnce) {
  TTestFolder folder;
  TPhysicalFile data, index;
  data.SetFileName(folder.Engine("t.dat"));
  index.SetFileName(folder.Engine("t.idx"));
  const int32_t d1 = data.CreateNew();
  const int32_t d2 = data.Open();
  const int32_t i1 = index.CreateNew();
  TMemoryFile memory;
  memory.SetFileName("memory.dat");
  const int32_t m1 = memory.CreateNew();
  ASSERT_GT(d2, 0);
  ASSERT_GT(i1, 0);
  ASSERT_GT(m1, 0);

  testing::TOSCallsOverride counted;
  static std::vector<int> synced;
  synced.clear();
  OSCalls().FSync = [](int fd) {
    synced.push_back(fd);
    return 0;
  };
  const std::vector<TOpenBaseFile> all = {{&data, d1}, {&memory, m1}, {&index, i1}, {&data, d2}};
  EXPECT_TRUE(FlushTogether(all));
  EXPECT_EQ(synced.size(), 2u);

  synced.clear();
  const std::vector<TOpenBaseFile> withClosed = {{&data, d1}, {&index, i1 + 7}, {&memory, m1}};
  EXPECT_FALSE(FlushTogether(withClosed));
  EXPECT_EQ(synced.size(), 1u);

  // A failed sync fails the flush, with the system's error pending.
  OSCalls().FSync = [](int) {
    errno = EIO;
    return -1;
  };
  SetLastOSError(0);
  EXPECT_FALSE(FlushTogether(all));
  EXPECT_EQ(GetLastOSError(), EIO);
  EXPECT_TRUE(memory.Flush(m1));
  EXPECT_FALSE(data.Flush(d1));

  data.Close(d1);
  data.Close(d2);
  index.Close(i1);
  memory.Close(m1);
}

}  // namespace
}  // namespace korval
