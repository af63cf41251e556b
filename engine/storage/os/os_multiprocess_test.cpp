// Share modes and range locks between real processes. Every child opens its
// own files after the fork: descriptors inherited from the parent would share
// the parent's locks and prove nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/os/os_files.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TSignalPipe;
using testing::TTestFolder;

// Child results: 0 is what the test expects; every other step has its own
// number, so a failure says where the child stopped.
constexpr int CHILD_OK = 0;

TEST(OsMultiprocessTest, ShareModesHoldBetweenProcesses) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "data");
  folder.WriteNative("closed.dat", "closed");
  const AnsiString name = folder.Engine("t.dat");

  // The parent has the file open shared.
  TOSFileHandle shared = OpenFileAnsi(name);
  ASSERT_TRUE(shared);
  EXPECT_EQ(RunInChild([&] {
              if (OpenFileAnsi(name, {.Exclusive = true})) return 1;
              if (GetLastOSError() != EBUSY) return 2;
              if (CreateFileAnsi(name)) return 3;
              if (DeleteFileAnsi(name) || GetLastOSError() != EBUSY) return 4;
              if (RenameFileAnsi(name, name + ".new") || GetLastOSError() != EBUSY) return 5;
              if (!OpenFileAnsi(name, {.ReadOnly = true})) return 6;
              // A file nobody has open is still never replaced by a rename.
              if (RenameFileAnsi(folder.Engine("closed.dat"), name)) return 7;
              if (GetLastOSError() != EEXIST) return 8;
              return CHILD_OK;
            }),
            CHILD_OK);
  EXPECT_EQ(folder.ReadNative("t.dat"), "data");
  EXPECT_EQ(folder.ReadNative("closed.dat"), "closed");
  shared.reset();

  // The child holds it exclusively until told to let go.
  TSignalPipe opened;
  TSignalPipe release;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TOSFileHandle mine = OpenFileAnsi(name, {.Exclusive = true});
    if (!mine) _exit(1);
    opened.Signal();
    release.Wait();
    _exit(CHILD_OK);
  }
  ASSERT_TRUE(opened.Wait());
  SetLastOSError(0);
  EXPECT_FALSE(OpenFileAnsi(name, {.ReadOnly = true}));
  EXPECT_EQ(GetLastOSError(), EBUSY);
  EXPECT_FALSE(DeleteFileAnsi(name));
  EXPECT_FALSE(RenameFileAnsi(name, folder.Engine("n.dat")));
  release.Signal();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CHILD_OK);

  // Gone with the child: every operation works again.
  EXPECT_TRUE(OpenFileAnsi(name, {.Exclusive = true}));
  EXPECT_TRUE(RenameFileAnsi(name, folder.Engine("n.dat")));
  EXPECT_TRUE(DeleteFileAnsi(folder.Engine("n.dat")));
}

TEST(OsMultiprocessTest, RangeLocksFailAtOnceBetweenProcesses) {
  TTestFolder folder;
  folder.WriteNative("korval.lck");
  const AnsiString name = folder.Engine("korval.lck");
  // A read-lock slot area of the large-file layout and a record lock.
  constexpr int64_t SLOTS_OFFSET = 0x7FFFFFFFFFFEF000LL;
  TOSFileHandle file = OpenFileAnsi(name);
  ASSERT_TRUE(file);
  ASSERT_TRUE(LockFileRegion(file.get(), SLOTS_OFFSET + 10, 1));
  ASSERT_TRUE(LockFileRegion(file.get(), 4094967295LL + 1000, 1));

  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenFileAnsi(name);
              if (!mine) return 1;
              // Overlaps fail without waiting; the neighbours are free.
              if (LockFileRegion(mine.get(), SLOTS_OFFSET, 65535)) return 2;
              if (GetLastOSError() != EAGAIN) return 3;
              if (LockFileRegion(mine.get(), SLOTS_OFFSET + 10, 1)) return 4;
              if (LockFileRegion(mine.get(), 4094967295LL + 1000, 1)) return 5;
              if (!LockFileRegion(mine.get(), SLOTS_OFFSET + 11, 1)) return 6;
              if (!LockFileRegion(mine.get(), SLOTS_OFFSET + 9, 1)) return 7;
              // Not held by this process: no unlock of the parent's range.
              if (UnlockFileRegion(mine.get(), SLOTS_OFFSET + 10, 1)) return 8;
              if (GetLastOSError() != ENOLCK) return 9;
              return CHILD_OK;
            }),
            CHILD_OK);

  // The child's ranges went with it; the parent's stayed.
  EXPECT_TRUE(LockFileRegion(file.get(), SLOTS_OFFSET + 11, 1));
  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenFileAnsi(name);
              if (!mine) return 1;
              if (LockFileRegion(mine.get(), SLOTS_OFFSET + 10, 2)) return 2;
              return CHILD_OK;
            }),
            CHILD_OK);
  EXPECT_TRUE(UnlockFileRegion(file.get(), SLOTS_OFFSET + 10, 1));
  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenFileAnsi(name);
              if (!mine) return 1;
              if (!LockFileRegion(mine.get(), SLOTS_OFFSET + 10, 1)) return 2;
              return CHILD_OK;
            }),
            CHILD_OK);
}

TEST(OsMultiprocessTest, TemporaryNamesNeverCollideBetweenProcesses) {
  TTestFolder folder;
  const AnsiString base = folder.Engine();
  constexpr int CHILDREN = 4;
  constexpr int NAMES_EACH = 25;
  // Each child writes the names it got into its own result file.
  std::vector<pid_t> children;
  for (int i = 0; i < CHILDREN; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string names;
      for (int n = 0; n < NAMES_EACH; ++n) {
        const AnsiString name = CreateTempFileAnsi(base, "q", ".tmp", false);
        if (name.empty()) _exit(1);
        names += name + "\n";
      }
      FILE* out = std::fopen(folder.Native("result" + std::to_string(i)).c_str(), "w");
      if (out == nullptr) _exit(2);
      std::fputs(names.c_str(), out);
      std::fclose(out);
      _exit(CHILD_OK);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CHILD_OK);
  }
  std::set<std::string> all;
  for (int i = 0; i < CHILDREN; ++i) {
    std::string text = folder.ReadNative("result" + std::to_string(i));
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_TRUE(all.insert(text.substr(start, end - start)).second);
    }
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(CHILDREN * NAMES_EACH));
}

TEST(OsMultiprocessTest, ProgramsStartedInheritNoEngineFile) {
  TTestFolder folder;
  folder.WriteNative("open.dat", "x");
  std::vector<TOSFileHandle> files;
  files.push_back(OpenFileAnsi(folder.Engine("open.dat")));
  files.push_back(OpenFileAnsi(folder.Engine("open.dat"), {.ReadOnly = true}));
  files.push_back(CreateFileAnsi(folder.Engine("created.dat")));
  files.push_back(CreateNewFileAnsi(folder.Engine("new.dat"), {}));
  for (const TOSFileHandle& file : files) ASSERT_TRUE(file);
  ASSERT_TRUE(LockFileRegion(files[0].get(), 100, 1));

  // The started program lists the targets of its descriptors.
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    execl("/bin/sh", "sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0",
          nullptr);
    _exit(127);
  }
  close(output[1]);
  std::string listing;
  char buffer[4096];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
    listing.append(buffer, got);
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(listing.empty());
  EXPECT_EQ(listing.find(folder.Native()), std::string::npos) << listing;

  // The lock is still the parent's alone.
  EXPECT_EQ(RunInChild([&] {
              TOSFileHandle mine = OpenFileAnsi(folder.Engine("open.dat"));
              return mine && !LockFileRegion(mine.get(), 100, 1) ? CHILD_OK : 1;
            }),
            CHILD_OK);
}

}  // namespace
}  // namespace korval
