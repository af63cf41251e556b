#include "engine/storage/os/os_files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/os/os_calls.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TTestFolder;

const AnsiString KESSANHYO = "\x8C\x88\x8E\x5A\x95\x5C";  // 決算表, ends in 0x5C

std::vector<AnsiString> Sorted(std::vector<AnsiString> list) {
  std::sort(list.begin(), list.end());
  return list;
}

TEST(OsFilesTest, ReadWriteSeekAndTruncateAtTheSharedPosition) {
  TTestFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine("data.dat"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->ReadOnly());
  EXPECT_TRUE(file->Exclusive());

  EXPECT_EQ(WriteFileAnsi(file.get(), "0123456789", 10), 10);
  EXPECT_EQ(SeekFileAnsi(file.get(), 1, 0), 10);
  EXPECT_EQ(SeekFileAnsi(file.get(), 2, -4), 6);
  char buffer[16] = {};
  EXPECT_EQ(ReadFileAnsi(file.get(), buffer, 16), 4);  // short only at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(ReadFileAnsi(file.get(), buffer, 16), 0);
  EXPECT_EQ(SeekFileAnsi(file.get(), 0, 2), 2);
  EXPECT_EQ(ReadFileAnsi(file.get(), buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");

  // Writing beyond the end leaves a gap of zeros; truncating cuts at the
  // position.
  EXPECT_EQ(SeekFileAnsi(file.get(), 0, 12), 12);
  EXPECT_EQ(WriteFileAnsi(file.get(), "X", 1), 1);
  EXPECT_EQ(SeekFileAnsi(file.get(), 2, 0), 13);
  EXPECT_EQ(SeekFileAnsi(file.get(), 0, 5), 5);
  EXPECT_TRUE(TruncateFileAnsi(file.get()));
  EXPECT_EQ(SeekFileAnsi(file.get(), 2, 0), 5);
  EXPECT_TRUE(FlushFileAnsi(file.get()));
  EXPECT_TRUE(CloseFileAnsi(file));
  EXPECT_FALSE(file);
  EXPECT_EQ(folder.ReadNative("data.dat"), "01234");

  // Reopened read-only: reads work, writes are refused by the system.
  file = OpenFileAnsi(folder.Engine("DATA.DAT"), {.ReadOnly = true});
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->ReadOnly());
  EXPECT_EQ(ReadFileAnsi(file.get(), buffer, 5), 5);
  EXPECT_EQ(WriteFileAnsi(file.get(), "x", 1), -1);
  EXPECT_EQ(GetLastOSError(), EBADF);
}

// Every call goes through the table of os_calls.h: a failure injected there
// reaches the caller with its errno, as a real one would.
TEST(OsFilesTest, InjectedSystemFailuresReachTheCaller) {
  TTestFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine("data.dat"));
  ASSERT_TRUE(file);
  testing::TOSCallsOverride faults;
  OSCalls().Write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  OSCalls().FSync = [](int) {
    errno = EIO;
    return -1;
  };
  OSCalls().Stat = [](const char*, struct stat*) {
    errno = EACCES;
    return -1;
  };
  SetLastOSError(0);
  EXPECT_EQ(WriteFileAnsi(file.get(), "x", 1), -1);
  EXPECT_EQ(GetLastOSError(), ENOSPC);
  // Under an override a positioned write goes through the same Write entry.
  SetLastOSError(0);
  EXPECT_EQ(WriteFileAtAnsi(file.get(), 0, "x", 1), -1);
  EXPECT_EQ(GetLastOSError(), ENOSPC);
  EXPECT_FALSE(FlushFileAnsi(file.get()));
  EXPECT_EQ(GetLastOSError(), EIO);
  EXPECT_FALSE(FileExistsAnsi(folder.Engine("data.dat")));
}

// A system write that takes none of a non-empty request is a failure, not
// a reason to ask again for ever.
TEST(OsFilesTest, AWriteThatTakesNothingFails) {
  TTestFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine("data.dat"));
  ASSERT_TRUE(file);
  testing::TOSCallsOverride stalls;
  OSCalls().Write = [](int, const void*, size_t) -> ssize_t { return 0; };
  SetLastOSError(0);
  EXPECT_EQ(WriteFileAnsi(file.get(), "x", 1), -1);
  EXPECT_EQ(GetLastOSError(), EIO);
  SetLastOSError(0);
  EXPECT_EQ(WriteFileAtAnsi(file.get(), 0, "x", 1), -1);
  EXPECT_EQ(GetLastOSError(), EIO);
}

// A long positioned write reaches the system in pieces of at most 64 KB,
// one after the other, and the file holds every byte where it was asked.
TEST(OsFilesTest, ALongPositionedWriteGoesInPiecesOf64KB) {
  TTestFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine("data.idx"));
  ASSERT_TRUE(file);
  std::vector<char> bytes((size_t{300} << 10) + 123);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  static std::vector<std::pair<off_t, size_t>> pieces;
  pieces.clear();
  {
    testing::TOSCallsOverride counting;
    static const TOSCalls* real;
    real = &counting.Saved();
    OSCalls().PWrite = [](int fd, const void* at, size_t count, off_t offset) -> ssize_t {
      pieces.emplace_back(offset, count);
      return real->PWrite(fd, at, count, offset);
    };
    ASSERT_EQ(WriteFileAtAnsi(file.get(), 512, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  }
  ASSERT_EQ(pieces.size(), 5u);
  off_t next = 512;
  for (const auto& [offset, count] : pieces) {
    EXPECT_EQ(offset, next);
    EXPECT_LE(count, size_t{64} << 10);
    next += static_cast<off_t>(count);
  }
  std::vector<char> back(bytes.size());
  ASSERT_EQ(ReadFileAtAnsi(file.get(), 512, back.data(), static_cast<int32_t>(back.size())),
            static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, bytes);
}

TEST(OsFilesTest, BadCallsFailWithTheirError) {
  TTestFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine("data.dat"));
  ASSERT_TRUE(file);
  char buffer[4];
  struct TCase {
    const char* What;
    std::function<bool()> Call;
    int Error;
  };
  TOSFileHandle none;
  const TCase cases[] = {
      {"seek method 3", [&] { return SeekFileAnsi(file.get(), 3, 0) == -1; }, EINVAL},
      {"seek before start", [&] { return SeekFileAnsi(file.get(), 0, -1) == -1; }, EINVAL},
      {"negative read", [&] { return ReadFileAnsi(file.get(), buffer, -1) == -1; }, EINVAL},
      {"negative write", [&] { return WriteFileAnsi(file.get(), buffer, -1) == -1; }, EINVAL},
      {"read before start", [&] { return ReadFileAtAnsi(file.get(), -1, buffer, 1) == -1; },
       EINVAL},
      {"read at no handle", [&] { return ReadFileAtAnsi(nullptr, 0, buffer, 1) == -1; }, EBADF},
      {"write before start", [&] { return WriteFileAtAnsi(file.get(), -1, buffer, 1) == -1; },
       EINVAL},
      {"write past the last position",
       [&] {
         return WriteFileAtAnsi(file.get(), std::numeric_limits<int64_t>::max(), buffer, 1) == -1;
       },
       EINVAL},
      {"write at no handle", [&] { return WriteFileAtAnsi(nullptr, 0, buffer, 1) == -1; }, EBADF},
      {"seek no handle", [&] { return SeekFileAnsi(nullptr, 0, 0) == -1; }, EBADF},
      {"read no handle", [&] { return ReadFileAnsi(nullptr, buffer, 1) == -1; }, EBADF},
      {"write no handle", [&] { return WriteFileAnsi(nullptr, buffer, 1) == -1; }, EBADF},
      {"truncate no handle", [&] { return !TruncateFileAnsi(nullptr); }, EBADF},
      {"flush no handle", [&] { return !FlushFileAnsi(nullptr); }, EBADF},
      {"lock no handle", [&] { return !LockFileRegion(nullptr, 0, 1); }, EBADF},
      {"close no handle", [&] { return !CloseFileAnsi(none); }, EBADF},
      {"open missing", [&] { return !OpenFileAnsi(folder.Engine("none.dat")); }, ENOENT},
      {"open in missing folder",
       [&] { return !OpenFileAnsi(folder.Engine("no/x.dat"), {.ReadOnly = true}); }, ENOENT},
      {"open a folder", [&] { return !OpenFileAnsi(folder.Engine(), {.ReadOnly = true}); }, EACCES},
      {"create a folder", [&] { return !CreateFileAnsi(folder.Engine()); }, EACCES},
      {"create in missing folder", [&] { return !CreateFileAnsi(folder.Engine("no/x.dat")); },
       ENOENT},
  };
  for (const TCase& c : cases) {
    SetLastOSError(0);
    EXPECT_TRUE(c.Call()) << c.What;
    EXPECT_EQ(GetLastOSError(), c.Error) << c.What;
  }
}

// Names that are no definite characters never reach the disk: no file is
// created, and no two such names share one.
TEST(OsFilesTest, IndefiniteNamesTouchNoFile) {
  TTestFolder folder;
  const AnsiString first = folder.Engine() + "\x85\x40.dat";
  const AnsiString second = folder.Engine() + "\x85\x41.dat";
  const AnsiString lone = folder.Engine() + "\x81.dat";
  for (const AnsiString& name : {first, second, lone}) {
    SetLastOSError(0);
    EXPECT_FALSE(CreateFileAnsi(name));
    EXPECT_EQ(GetLastOSError(), EILSEQ);
    EXPECT_FALSE(CreateNewFileAnsi(name, {}));
    EXPECT_EQ(GetLastOSError(), EILSEQ);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
  folder.WriteNative("\xE3\x83\xBB.dat", "dot");  // ・.dat
  EXPECT_FALSE(OpenFileAnsi(second, {.ReadOnly = true}));
  EXPECT_FALSE(FileExistsAnsi(second));
  EXPECT_FALSE(DeleteFileAnsi(first));
  EXPECT_EQ(GetLastOSError(), EILSEQ);
  EXPECT_EQ(folder.ReadNative("\xE3\x83\xBB.dat"), "dot");
}

TEST(OsFilesTest, ShareModesExcludeLikeWindows) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "data");
  const AnsiString name = folder.Engine("t.dat");
  struct TCase {
    bool FirstExclusive;
    bool SecondExclusive;
    bool SecondOpens;
  };
  const TCase cases[] = {
      {false, false, true},
      {false, true, false},
      {true, false, false},
      {true, true, false},
  };
  for (const TCase& c : cases) {
    TOSFileHandle first = OpenFileAnsi(name, {.Exclusive = c.FirstExclusive});
    ASSERT_TRUE(first);
    for (bool readOnly : {false, true}) {
      SetLastOSError(0);
      TOSFileHandle second =
          OpenFileAnsi(name, {.ReadOnly = readOnly, .Exclusive = c.SecondExclusive});
      EXPECT_EQ(static_cast<bool>(second), c.SecondOpens) << c.FirstExclusive << c.SecondExclusive;
      if (!c.SecondOpens) {
        EXPECT_EQ(GetLastOSError(), EBUSY);
      }
    }
    EXPECT_TRUE(CloseFileAnsi(first));
    // Closed: the second open now succeeds in any mode.
    EXPECT_TRUE(OpenFileAnsi(name, {.Exclusive = c.SecondExclusive}));
  }
}

// An open tells which file it reached: the same one through another name
// or a later open, another one once a rename put a new file in its place.
TEST(OsFilesTest, AnOpenTellsWhichFileItReached) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "data");
  folder.WriteNative("n.dat", "data");
  const AnsiString name = folder.Engine("t.dat");
  const auto identity = [](const AnsiString& file) {
    TOSFileHandle handle = OpenFileAnsi(file);
    EXPECT_TRUE(handle);
    return handle ? handle->Identity() : TFileIdentity{};
  };
  const TFileIdentity first = identity(name);
  EXPECT_TRUE(first.Known());
  EXPECT_TRUE(first.Same(identity(name)));
  EXPECT_TRUE(first.Same(identity(folder.Engine("T.DAT"))));  // resolved to the same file
  EXPECT_FALSE(first.Same(identity(folder.Engine("n.dat"))));

  ASSERT_TRUE(DeleteFileAnsi(name));
  ASSERT_TRUE(RenameFileAnsi(folder.Engine("n.dat"), name));
  EXPECT_FALSE(first.Same(identity(name)));
  // A created file was not looked at: unknown, the same as nothing.
  TOSFileHandle created = CreateFileAnsi(folder.Engine("c.dat"));
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->Identity().Known());
  EXPECT_FALSE(created->Identity().Same(created->Identity()));
}

TEST(OsFilesTest, CreateNeverEmptiesAFileOpenElsewhere) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "precious");
  const AnsiString name = folder.Engine("t.dat");
  TOSFileHandle reader = OpenFileAnsi(name, {.ReadOnly = true});
  ASSERT_TRUE(reader);
  SetLastOSError(0);
  EXPECT_FALSE(CreateFileAnsi(name));
  EXPECT_EQ(GetLastOSError(), EBUSY);
  EXPECT_EQ(folder.ReadNative("t.dat"), "precious");
  reader.reset();

  // Nobody has it open: create-always replaces the contents, and a name
  // differing only in case means the same file.
  TOSFileHandle created = CreateFileAnsi(folder.Engine("T.DAT"));
  ASSERT_TRUE(created);
  EXPECT_EQ(SeekFileAnsi(created.get(), 2, 0), 0);
  EXPECT_FALSE(folder.ExistsNative("T.DAT"));
  created.reset();

  // Written by its last holder after create-always first looked (still
  // empty then) and before it took the lock: the bytes go all the same.
  folder.WriteNative("t.dat", "written meanwhile");
  {
    testing::TOSCallsOverride staleLook;
    static int looks;
    looks = 0;
    OSCalls().FStat = [](int fd, struct stat* st) {
      const int result = ::fstat(fd, st);
      if (looks++ == 0) st->st_size = 0;
      return result;
    };
    created = CreateFileAnsi(name);
    ASSERT_TRUE(created);
  }
  created.reset();
  EXPECT_EQ(folder.ReadNative("t.dat"), "");

  // Create-new refuses any existing spelling of the name.
  for (const char* spelling : {"t.dat", "T.Dat"}) {
    SetLastOSError(0);
    EXPECT_FALSE(CreateNewFileAnsi(folder.Engine(spelling), {.Exclusive = true})) << spelling;
    EXPECT_EQ(GetLastOSError(), EEXIST);
  }
  TOSFileHandle fresh = CreateNewFileAnsi(folder.Engine("New.dat"), {});
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->Exclusive());
  EXPECT_TRUE(folder.ExistsNative("New.dat"));
}

// A create-new whose share lock is refused (another open came between the
// create and the lock) leaves no file of its own behind.
TEST(OsFilesTest, ACreateNewRefusedItsLockLeavesNoFile) {
  TTestFolder folder;
  testing::TOSCallsOverride calls;
  OSCalls().Flock = [](int, int) { return errno = EWOULDBLOCK, -1; };
  SetLastOSError(0);
  EXPECT_FALSE(CreateNewFileAnsi(folder.Engine("n.dat"), {.Exclusive = true}));
  EXPECT_EQ(GetLastOSError(), EBUSY);
  EXPECT_FALSE(folder.ExistsNative("n.dat"));
}

TEST(OsFilesTest, RangeLocksExcludeOverlapsThroughEveryHandle) {
  TTestFolder folder;
  TOSFileHandle file = CreateNewFileAnsi(folder.Engine("t.dat"), {});
  ASSERT_TRUE(file);
  // Held: bytes 100..199.
  ASSERT_TRUE(LockFileRegion(file.get(), 100, 100));
  struct TCase {
    int64_t Offset;
    int64_t Length;
    bool Locks;
  };
  const TCase cases[] = {
      {100, 100, false},  // the same range again through the same handle
      {150, 10, false},      {50, 51, false}, {100, 1, false}, {199, 1, false},
      {0, INT64_MAX, false}, {200, 5, true},  {50, 50, true},
  };
  for (const TCase& c : cases) {
    SetLastOSError(0);
    EXPECT_EQ(LockFileRegion(file.get(), c.Offset, c.Length), c.Locks)
        << c.Offset << "+" << c.Length;
    if (!c.Locks) {
      EXPECT_EQ(GetLastOSError(), EAGAIN) << c.Offset;
    }
  }
  EXPECT_EQ(file->HeldRangeCount(), 3u);

  // A second open of the file in this process conflicts like another process.
  TOSFileHandle other = OpenFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(other);
  SetLastOSError(0);
  EXPECT_FALSE(LockFileRegion(other.get(), 120, 1));
  EXPECT_EQ(GetLastOSError(), EAGAIN);
  EXPECT_EQ(other->HeldRangeCount(), 0u);
  EXPECT_TRUE(LockFileRegion(other.get(), 300, 1));
  EXPECT_FALSE(LockFileRegion(file.get(), 300, 1));

  // Unlock names exactly a held range.
  const TCase unlocks[] = {
      {100, 99, false}, {101, 99, false}, {120, 1, false},
      {300, 1, false},  {100, 100, true}, {100, 100, false},
  };
  for (const TCase& c : unlocks) {
    SetLastOSError(0);
    EXPECT_EQ(UnlockFileRegion(file.get(), c.Offset, c.Length), c.Locks)
        << c.Offset << "+" << c.Length;
    if (!c.Locks) {
      EXPECT_EQ(GetLastOSError(), ENOLCK) << c.Offset;
    }
  }
  EXPECT_TRUE(LockFileRegion(other.get(), 120, 1));

  // Closing a handle drops its ranges for everyone.
  EXPECT_TRUE(CloseFileAnsi(file));
  EXPECT_TRUE(LockFileRegion(other.get(), 200, 5));
}

TEST(OsFilesTest, UnlockRangesReleasesRunsInOneCallEachAndStopsAtARangeNotHeld) {
  TTestFolder folder;
  TOSFileHandle file = CreateNewFileAnsi(folder.Engine("t.dat"), {});
  ASSERT_TRUE(file);
  for (const int64_t offset : {10, 11, 12, 14, 20})
    ASSERT_TRUE(LockFileRegion(file.get(), offset, 1));
  ASSERT_TRUE(LockFileRegion(file.get(), 30, 5));
  // 14 stays held (by another opener of the handle): it splits the runs.
  const TByteRange ranges[] = {{12, 1}, {11, 1}, {10, 1}, {20, 1}, {30, 5}, {30, 4}, {10, 1}};
  {
    testing::TKernelUnlockRecorder unlocks;
    SetLastOSError(0);
    EXPECT_EQ(UnlockFileRegions(file.get(), ranges), 5u);
    EXPECT_EQ(GetLastOSError(), ENOLCK);  // 30 is held as 5 bytes, not 4
    // Descending 12, 11, 10 are three runs; 20 and 30..34 have nothing held
    // between them, so one call covers 20..34.
    const std::vector<std::pair<int64_t, int64_t>> expected = {{12, 1}, {11, 1}, {10, 1}, {20, 15}};
    EXPECT_EQ(unlocks.Calls(), expected);
  }
  EXPECT_EQ(file->HeldRangeCount(), 1u);
  // The kernel agrees: another descriptor gets every released byte, not 14.
  TOSFileHandle other = OpenFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(LockFileRegion(other.get(), 10, 4));
  EXPECT_FALSE(LockFileRegion(other.get(), 14, 1));
  EXPECT_TRUE(LockFileRegion(other.get(), 15, 20));
}

TEST(OsFilesTest, RangeLocksLieAnywhereInTheSigned64BitSpace) {
  TTestFolder folder;
  TOSFileHandle file = CreateNewFileAnsi(folder.Engine("t.dat"), {});
  ASSERT_TRUE(file);
  // Lock-byte layouts count down from 0xFFFFFFFF and from 0x7FFFFFFFFFFFFFFF.
  EXPECT_TRUE(LockFileRegion(file.get(), 0xFFFFFFFFLL, 1));
  EXPECT_TRUE(LockFileRegion(file.get(), 0xFFFEF000LL, 65535));
  EXPECT_TRUE(LockFileRegion(file.get(), INT64_MAX, 1));
  EXPECT_TRUE(LockFileRegion(file.get(), 0x7FFFFFFFFFFEF000LL, 65535));
  EXPECT_TRUE(UnlockFileRegion(file.get(), INT64_MAX, 1));
  EXPECT_EQ(SeekFileAnsi(file.get(), 2, 0), 0);  // locks never grow the file

  struct TCase {
    int64_t Offset;
    int64_t Length;
  };
  const TCase invalid[] = {{0, 0}, {10, -1}, {-1, 2}, {INT64_MAX, 2}, {INT64_MAX - 5, 7}};
  for (const TCase& c : invalid) {
    SetLastOSError(0);
    EXPECT_FALSE(LockFileRegion(file.get(), c.Offset, c.Length)) << c.Offset << "+" << c.Length;
    EXPECT_EQ(GetLastOSError(), EINVAL);
  }
  EXPECT_EQ(file->HeldRangeCount(), 3u);
}

TEST(OsFilesTest, ReadOnlyHandleTakesNoWriteLock) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "x");
  TOSFileHandle file = OpenFileAnsi(folder.Engine("t.dat"), {.ReadOnly = true});
  ASSERT_TRUE(file);
  SetLastOSError(0);
  EXPECT_FALSE(LockFileRegion(file.get(), 0, 1));
  EXPECT_EQ(GetLastOSError(), EBADF);
  EXPECT_EQ(file->HeldRangeCount(), 0u);
}

// Many openers of one shared handle race for one range: exactly one wins.
TEST(OsFilesTest, OwnersSharingOneHandleStillExcludeEachOther) {
  TTestFolder folder;
  TOSFileHandle file = CreateNewFileAnsi(folder.Engine("t.dat"), {});
  ASSERT_TRUE(file);
  std::atomic<int> winners{0};
  std::vector<std::thread> owners;
  for (int i = 0; i < 8; ++i) {
    owners.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        if (LockFileRegion(file.get(), 1000 + round * 10 + (i % 3), 5)) ++winners;
      }
    });
  }
  for (std::thread& owner : owners) owner.join();
  // Per round the ranges start at +0, +1, +2 and are 5 long: they overlap
  // pairwise, so one range per round is held.
  EXPECT_EQ(winners.load(), 200);
  EXPECT_EQ(file->HeldRangeCount(), 200u);
}

TEST(OsFilesTest, DeleteAndRenameRespectOpenFiles) {
  TTestFolder folder;
  folder.WriteNative("Open.dat", "open");
  folder.WriteNative("other.dat", "other");
  folder.MakeFolder("sub");
  TOSFileHandle file = OpenFileAnsi(folder.Engine("open.dat"), {.ReadOnly = true});
  ASSERT_TRUE(file);

  struct TCase {
    const char* What;
    std::function<bool()> Call;
    int Error;
  };
  const TCase refused[] = {
      {"delete open", [&] { return DeleteFileAnsi(folder.Engine("OPEN.DAT")); }, EBUSY},
      {"rename open",
       [&] { return RenameFileAnsi(folder.Engine("open.dat"), folder.Engine("n.dat")); }, EBUSY},
      {"rename onto existing",
       [&] { return RenameFileAnsi(folder.Engine("other.dat"), folder.Engine("Open.dat")); },
       EEXIST},
      {"rename onto case variant",
       [&] { return RenameFileAnsi(folder.Engine("other.dat"), folder.Engine("OPEN.dat")); },
       EEXIST},
      {"delete missing", [&] { return DeleteFileAnsi(folder.Engine("none.dat")); }, ENOENT},
      {"rename missing",
       [&] { return RenameFileAnsi(folder.Engine("none.dat"), folder.Engine("n.dat")); }, ENOENT},
      {"delete folder", [&] { return DeleteFileAnsi(folder.Engine("sub")); }, EACCES},
  };
  for (const TCase& c : refused) {
    SetLastOSError(0);
    EXPECT_FALSE(c.Call()) << c.What;
    EXPECT_EQ(GetLastOSError(), c.Error) << c.What;
  }
  EXPECT_EQ(folder.ReadNative("Open.dat"), "open");
  EXPECT_EQ(folder.ReadNative("other.dat"), "other");

  // A change of case only renames the file; the same spelling is no rename.
  EXPECT_TRUE(RenameFileAnsi(folder.Engine("other.dat"), folder.Engine("Other.DAT")));
  EXPECT_EQ(folder.ReadNative("Other.DAT"), "other");
  EXPECT_FALSE(folder.ExistsNative("other.dat"));
  SetLastOSError(0);
  EXPECT_FALSE(RenameFileAnsi(folder.Engine("Other.DAT"), folder.Engine("Other.DAT")));
  EXPECT_EQ(GetLastOSError(), EEXIST);

  file.reset();
  EXPECT_TRUE(
      RenameFileAnsi(folder.Engine("OPEN.DAT"), folder.Engine() + "SUB\\" + KESSANHYO + ".dat"));
  EXPECT_EQ(folder.ReadNative("sub/決算表.dat"), "open");
  EXPECT_FALSE(folder.ExistsNative("Open.dat"));
  EXPECT_TRUE(DeleteFileAnsi(folder.Engine() + "sub\\" + KESSANHYO + ".DAT"));
  EXPECT_FALSE(folder.ExistsNative("sub/決算表.dat"));
}

TEST(OsFilesTest, RenameMovesAcrossFileSystems) {
  TTestFolder folder;
  const std::string otherBase = "/dev/shm/";
  struct stat here {
  }, there{};
  if (stat(folder.Native().c_str(), &here) != 0 || stat(otherBase.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at " << otherBase;
  }
  std::string otherNative = otherBase + "korval_os_XXXXXX";
  ASSERT_NE(mkdtemp(otherNative.data()), nullptr);
  AnsiString otherEngine;
  ASSERT_TRUE(FromNativePath(otherNative + "/", otherEngine));

  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  folder.WriteNative("big.dat", content);
  chmod(folder.Native("big.dat").c_str(), 0640);
  const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, folder.Native("big.dat").c_str(), times, 0);
  ASSERT_TRUE(SetFileHiddenAttribute(folder.Engine("big.dat"), true));

  EXPECT_TRUE(RenameFileAnsi(folder.Engine("big.dat"), otherEngine + "moved.dat"));
  EXPECT_FALSE(folder.ExistsNative("big.dat"));
  std::ifstream in(otherNative + "/moved.dat", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            content);
  struct stat moved {};
  ASSERT_EQ(stat((otherNative + "/moved.dat").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 07777, 0640u);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1600000000);
  EXPECT_TRUE(IsFileHidden(otherEngine + "moved.dat"));

  // Never onto an existing file there either; the original stays.
  folder.WriteNative("again.dat", "again");
  SetLastOSError(0);
  EXPECT_FALSE(RenameFileAnsi(folder.Engine("again.dat"), otherEngine + "MOVED.DAT"));
  EXPECT_EQ(GetLastOSError(), EEXIST);
  EXPECT_EQ(folder.ReadNative("again.dat"), "again");
  std::filesystem::remove_all(otherNative);
}

TEST(OsFilesTest, ListingsMatchMasksAndSkipHiddenFiles) {
  TTestFolder folder;
  for (const char* name : {"A.dat", "b.DAT", "c.idx", "noext", ".dot.dat", "決算表.dat", "x\\y.dat",
                           "\xC2\xA5.dat", "\xC3\xA4.dat", "c:d.dat", "q?.dat", "tab\t.dat"}) {
    folder.WriteNative(name, "x");
  }
  folder.MakeFolder("folder.dat");
  folder.MakeFolder("Sub");
  folder.WriteNative("Sub/in.dat");
  ASSERT_TRUE(CreateFileAnsi(folder.Engine("temp.dat"), {.Hidden = true}));
  ASSERT_TRUE(CreateFileAnsi(folder.Engine("shown.dat")));
  const AnsiString kessanhyo = KESSANHYO;

  struct TCase {
    AnsiString Mask;
    bool Extensions;
    std::vector<AnsiString> Names;
  };
  const TCase cases[] = {
      {"*.dat", false, {"A", "b", "shown", kessanhyo}},
      {"*.DAT", true, {"A.dat", "b.DAT", "shown.dat", kessanhyo + ".dat"}},
      {"*.*", true, {"A.dat", "b.DAT", "c.idx", "noext", "shown.dat", kessanhyo + ".dat"}},
      {"?.*", false, {"A", "b", "c"}},
      {kessanhyo + ".*", true, {kessanhyo + ".dat"}},
      {"sub\\*.*", true, {"in.dat"}},
      {"none*", true, {}},
  };
  for (const TCase& c : cases) {
    std::vector<AnsiString> list{"stale"};
    EXPECT_TRUE(ListFileNames(list, folder.Engine() + c.Mask, c.Extensions)) << c.Mask;
    EXPECT_EQ(Sorted(list), Sorted(c.Names)) << c.Mask;
  }

  // The hidden mark follows the file, and leaves with it.
  EXPECT_TRUE(IsFileHidden(folder.Engine("temp.dat")));
  EXPECT_TRUE(IsFileHidden(folder.Engine(".dot.dat")));
  EXPECT_FALSE(IsFileHidden(folder.Engine("shown.dat")));
  EXPECT_TRUE(RenameFileAnsi(folder.Engine("temp.dat"), folder.Engine("renamed.dat")));
  EXPECT_TRUE(IsFileHidden(folder.Engine("renamed.dat")));
  EXPECT_TRUE(SetFileHiddenAttribute(folder.Engine("shown.dat"), true));
  std::vector<AnsiString> list;
  EXPECT_TRUE(ListFileNames(list, folder.Engine("*.dat"), false));
  EXPECT_EQ(Sorted(list), Sorted({"A", "b", kessanhyo}));
  EXPECT_TRUE(DeleteFileAnsi(folder.Engine("renamed.dat")));
  EXPECT_TRUE(CreateFileAnsi(folder.Engine("renamed.dat")));
  EXPECT_TRUE(ListFileNames(list, folder.Engine("re*"), true));
  EXPECT_EQ(list, std::vector<AnsiString>{"renamed.dat"});

  SetLastOSError(0);
  EXPECT_FALSE(ListFileNames(list, folder.Engine("missing/*.*"), true));
  EXPECT_EQ(GetLastOSError(), ENOENT);
  EXPECT_TRUE(list.empty());
}

// A hidden file deleted outside the engine leaves its inode free; a new file
// that gets the inode is a file of its own and is listed. The file system
// decides which inode a new file gets: without a reused inode (or without
// birth times, by which the layer tells the two apart) there is nothing to
// check.
TEST(OsFilesTest, NewFileOnTheInodeOfAHiddenFileDeletedElsewhereIsListed) {
  TTestFolder folder;
  ASSERT_TRUE(CreateNewFileAnsi(folder.Engine("old.tmp"), {.Hidden = true}));
  struct statx old;
  ASSERT_EQ(statx(AT_FDCWD, folder.Native("old.tmp").c_str(), 0, STATX_INO | STATX_BTIME, &old), 0);
  if ((old.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "no birth times on this file system";
  // Birth times come from a clock that may advance only every few
  // milliseconds; the new file must be born on a later tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::filesystem::remove(folder.Native("old.tmp"));
  std::string reused;
  for (int i = 0; i < 64 && reused.empty(); ++i) {
    const std::string name = "new" + std::to_string(i) + ".dat";
    folder.WriteNative(name);
    struct stat st;
    ASSERT_EQ(stat(folder.Native(name).c_str(), &st), 0);
    if (st.st_ino == old.stx_ino) reused = name;
  }
  if (reused.empty()) GTEST_SKIP() << "the file system gave the inode to no new file";

  std::vector<AnsiString> list;
  ASSERT_TRUE(ListFileNames(list, folder.Engine(reused), true));
  EXPECT_EQ(list, std::vector<AnsiString>{AnsiString(reused)});
  EXPECT_FALSE(IsFileHidden(folder.Engine(reused)));
  // The engine's own hidden files stay hidden through its renames.
  ASSERT_TRUE(CreateNewFileAnsi(folder.Engine("mine.tmp"), {.Hidden = true}));
  ASSERT_TRUE(RenameFileAnsi(folder.Engine("mine.tmp"), folder.Engine("moved.tmp")));
  EXPECT_TRUE(IsFileHidden(folder.Engine("moved.tmp")));
  ASSERT_TRUE(ListFileNames(list, folder.Engine("*.tmp"), true));
  EXPECT_TRUE(list.empty());
}

// The same inode seen with another birth time is another file; where the
// file system reports no birth times the inode alone decides, as it must.
TEST(OsFilesTest, HiddenMarkComparesBirthTimesWhereTheyAreKnown) {
  struct TCase {
    const char* What;
    int (*StatX)(int, const char*, int, unsigned int, struct statx*);
    bool Hidden;
  };
  const TCase cases[] = {
      {"another birth time",
       [](int dirFd, const char* name, int flags, unsigned int mask, struct statx* st) {
         const int result = statx(dirFd, name, flags, mask, st);
         st->stx_btime.tv_sec += 1;
         return result;
       },
       false},
      {"no birth times",
       [](int dirFd, const char* name, int flags, unsigned int mask, struct statx* st) {
         const int result = statx(dirFd, name, flags, mask, st);
         st->stx_mask &= ~STATX_BTIME;
         return result;
       },
       true},
  };
  for (const TCase& c : cases) {
    TTestFolder folder;
    ASSERT_TRUE(CreateNewFileAnsi(folder.Engine("h.tmp"), {.Hidden = true}));
    testing::TOSCallsOverride calls;
    OSCalls().StatX = c.StatX;
    EXPECT_EQ(IsFileHidden(folder.Engine("h.tmp")), c.Hidden) << c.What;
    std::vector<AnsiString> list;
    ASSERT_TRUE(ListFileNames(list, folder.Engine("*.tmp"), true));
    EXPECT_EQ(list.empty(), c.Hidden) << c.What;
  }
}

TEST(OsFilesTest, AgeAndExistence) {
  TTestFolder folder;
  folder.WriteNative("t.dat");
  folder.WriteNative("old.dat");
  folder.MakeFolder("sub");
  tm local{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 3;
  local.tm_mday = 5;
  local.tm_hour = 6;
  local.tm_min = 7;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Native("t.dat").c_str(), times, 0), 0);
  const timespec old[2] = {{86400 * 365, 0}, {86400 * 365, 0}};  // 1971
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Native("old.dat").c_str(), old, 0), 0);

  // 2023-04-05 06:07:09: date (43 << 9 | 4 << 5 | 5), time (6 << 11 | 7 << 5 | 9 / 2).
  EXPECT_EQ(FileAgeAnsi(folder.Engine("T.DAT")), 0x568530E4);
  EXPECT_TRUE(FileExistsAnsi(folder.Engine("T.DAT")));
  // Before the DOS epoch: no age, but the file still exists.
  EXPECT_EQ(FileAgeAnsi(folder.Engine("old.dat")), -1);
  EXPECT_TRUE(FileExistsAnsi(folder.Engine("old.dat")));
  EXPECT_EQ(FileAgeAnsi(folder.Engine("sub")), -1);
  EXPECT_FALSE(FileExistsAnsi(folder.Engine("sub")));
  EXPECT_EQ(FileAgeAnsi(folder.Engine("none.dat")), -1);
  EXPECT_FALSE(FileExistsAnsi(folder.Engine("none.dat")));

  // Missing, of a resolved name: only a name that is not there at all (a
  // name under a file is an error for the open to report).
  const AnsiString names[] = {folder.Engine("none.dat"), folder.Engine("t.dat"),
                              folder.Engine("sub"), folder.Engine("t.dat/x")};
  const bool missing[] = {true, false, false, false};
  for (size_t i = 0; i < std::size(names); ++i) {
    SetLastOSError(0);
    EXPECT_EQ(FileMissingAnsi(TResolvedName{names[i]}), missing[i]) << i;
    if (missing[i]) {
      EXPECT_EQ(GetLastOSError(), ENOENT);
    }
  }
}

// Only a file held read-write and exclusively is deleted through its
// handle; any other handle leaves the file and reports nothing.
TEST(OsFilesTest, DeleteHeldFileTakesOnlyAnExclusiveWriter) {
  TTestFolder folder;
  struct TCase {
    TOSOpenMode Mode;
    bool Deleted;
  };
  const TCase cases[] = {
      {{.Exclusive = true}, true}, {{}, false}, {{.ReadOnly = true, .Exclusive = true}, false}};
  for (const TCase& c : cases) {
    folder.WriteNative("t.dat", "x");
    TOSFileHandle file = OpenFileAnsi(folder.Engine("t.dat"), c.Mode);
    ASSERT_TRUE(file);
    EXPECT_EQ(DeleteHeldFileAnsi(file.get(), TResolvedName{folder.Engine("t.dat")}), c.Deleted);
    EXPECT_NE(folder.ExistsNative("t.dat"), c.Deleted);
    // The handle still reads the file it holds.
    char byte = 0;
    EXPECT_EQ(ReadFileAnsi(file.get(), &byte, 1), 1);
    EXPECT_TRUE(CloseFileAnsi(file));
  }
  EXPECT_FALSE(DeleteHeldFileAnsi(nullptr, TResolvedName{folder.Engine("t.dat")}));
  EXPECT_TRUE(folder.ExistsNative("t.dat"));
}

TEST(OsFilesTest, ReadOnlyStateIsWhetherThisProcessCanWrite) {
  TTestFolder folder;
  folder.WriteNative("t.dat", "x");
  EXPECT_EQ(FileReadOnlyState(folder.Engine("T.dat")), 0);
  SetLastOSError(0);
  EXPECT_EQ(FileReadOnlyState(folder.Engine("none.dat")), -1);
  EXPECT_EQ(GetLastOSError(), ENOENT);

  ASSERT_EQ(chmod(folder.Native("t.dat").c_str(), 0444), 0);
  const bool root = geteuid() == 0;
  if (root) {
    // Root writes a file without write permission: it is not read-only.
    EXPECT_EQ(FileReadOnlyState(folder.Engine("t.dat")), 0);
    // The folder opens to others so that an unprivileged user can reach it.
    ASSERT_EQ(chmod(folder.Native().c_str(), 0755), 0);
  }
  // Permission bits bind only an unprivileged user: root checks them as
  // "nobody" in a child of its own.
  constexpr uid_t NOBODY_UID = 65534;
  const int result = RunInChild([&]() -> int {
    if (root && (setgroups(0, nullptr) != 0 || setresgid(NOBODY_UID, NOBODY_UID, NOBODY_UID) != 0 ||
                 setresuid(NOBODY_UID, NOBODY_UID, NOBODY_UID) != 0)) {
      return 1;
    }
    if (FileReadOnlyState(folder.Engine("t.dat")) != 1) return 2;
    SetLastOSError(0);
    if (OpenFileAnsi(folder.Engine("t.dat"))) return 3;
    if (GetLastOSError() != EACCES) return 4;
    TOSFileHandle file = OpenFileAnsi(folder.Engine("t.dat"), {.ReadOnly = true});
    if (!file) return 5;
    if (LockFileRegion(file.get(), 0, 1) || file->HeldRangeCount() != 0) return 6;
    file.reset();
    SetLastOSError(0);
    if (DeleteFileAnsi(folder.Engine("t.dat")) || GetLastOSError() != EACCES) return 7;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(folder.ExistsNative("t.dat"));
}

// Writes `text` to a /proc file of this process.
bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A real read-only file system, for root too: a child process enters its own
// user and mount namespaces and mounts a tmpfs there, read-only.
TEST(OsFilesTest, FileOnReadOnlyFileSystemIsReadOnly) {
  TTestFolder folder;
  folder.MakeFolder("mnt");
  const std::string mountPoint = folder.Native("mnt");
  const AnsiString name = folder.Engine("mnt/t.dat");
  constexpr int NO_NAMESPACES = 77;
  const int result = RunInChild([&]() -> int {
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return NO_NAMESPACES;
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1")) {
      return NO_NAMESPACES;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", mountPoint.c_str(), "tmpfs", 0, nullptr) != 0) {
      return NO_NAMESPACES;
    }
    if (!CreateFileAnsi(name)) return 10;
    if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return NO_NAMESPACES;
    }
    if (FileReadOnlyState(name) != 1) return 11;
    if (OpenFileAnsi(name) || GetLastOSError() != EROFS) return 12;
    TOSFileHandle file = OpenFileAnsi(name, {.ReadOnly = true});
    if (!file) return 13;
    if (LockFileRegion(file.get(), 0, 1) || file->HeldRangeCount() != 0) return 14;
    file.reset();
    if (DeleteFileAnsi(name) || GetLastOSError() != EROFS) return 15;
    return 0;
  });
  if (result == NO_NAMESPACES) GTEST_SKIP() << "user and mount namespaces are not available";
  EXPECT_EQ(result, 0);
}

TEST(OsFilesTest, TemporaryNamesAreCreatedNewAndNeverShared) {
  TTestFolder folder;
  folder.MakeFolder("決算表");
  folder.WriteNative("決算表/t0.tmp");
  folder.WriteNative("決算表/T1.TMP");              // taken in another spelling
  const AnsiString base = folder.Engine("決算表");  // ends in the trail byte 0x5C
  ASSERT_EQ(base.back(), '\x5C');

  const AnsiString first = CreateTempFileAnsi(base, "t", ".tmp", false);
  EXPECT_EQ(first, base + "\\t2.tmp");
  EXPECT_TRUE(folder.ExistsNative("決算表/t2.tmp"));
  const AnsiString second = CreateTempFileAnsi(base + "\\", "t", ".tmp", true);
  EXPECT_EQ(second, base + "\\t3.tmp");
  EXPECT_TRUE(IsFileHidden(second));
  std::vector<AnsiString> list;
  EXPECT_TRUE(ListFileNames(list, base + "\\*.tmp", true));
  EXPECT_EQ(Sorted(list), Sorted({"t0.tmp", "T1.TMP", "t2.tmp"}));

  SetLastOSError(0);
  EXPECT_EQ(CreateTempFileAnsi(folder.Engine("missing/"), "t", ".tmp", false), "");
  EXPECT_EQ(GetLastOSError(), ENOENT);
}

// A file beside a table's file that no listing shows and that goes with its
// descriptor; a folder that does not exist gives no file and its error.
TEST(OsFilesTest, AnUnnamedFileBesideAnotherLeavesNoName) {
  TTestFolder folder;
  TOSFileHandle file = CreateUnnamedFileBesideAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(file);
  const char bytes[] = "spilled";
  EXPECT_EQ(WriteFileAtAnsi(file.get(), 4096, bytes, sizeof bytes), int32_t{sizeof bytes});
  char back[sizeof bytes] = {};
  EXPECT_EQ(ReadFileAtAnsi(file.get(), 4096, back, sizeof back), int32_t{sizeof back});
  EXPECT_STREQ(back, bytes);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
  EXPECT_TRUE(CloseFileAnsi(file));
  EXPECT_FALSE(CreateUnnamedFileBesideAnsi(folder.Engine("missing/t.dat")));
  EXPECT_EQ(GetLastOSError(), ENOENT);
}

// System calls a head read makes, counted by HeadCallCounter.
struct THeadCalls {
  int PReads = 0;
  int Stats = 0;
  int Maps = 0;
};
THeadCalls& HeadCalls() {
  static THeadCalls calls;
  return calls;
}

// Counts preads, fstats and mmaps; `refuseMaps` makes every mmap fail.
class THeadCallCounter {
public:
  explicit THeadCallCounter(bool refuseMaps = false) {
    Real() = FOverride.Saved();
    HeadCalls() = {};
    OSCalls().PRead = [](int fd, void* buffer, size_t count, off_t offset) {
      ++HeadCalls().PReads;
      return Real().PRead(fd, buffer, count, offset);
    };
    OSCalls().FStat = [](int fd, struct stat* st) {
      ++HeadCalls().Stats;
      return Real().FStat(fd, st);
    };
    if (refuseMaps) {
      OSCalls().MMap = [](void*, size_t, int, int, int, off_t) -> void* {
        ++HeadCalls().Maps;
        errno = ENODEV;
        return MAP_FAILED;
      };
    } else {
      OSCalls().MMap = [](void* address, size_t length, int protection, int flags, int fd,
                          off_t offset) {
        ++HeadCalls().Maps;
        return Real().MMap(address, length, protection, flags, fd, offset);
      };
    }
  }

private:
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  testing::TOSCallsOverride FOverride;
};

std::string Head(TOSFile* file, int32_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  const int32_t got = ReadFileHeadAnsi(file, bytes.data(), count);
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  return bytes;
}

// A file's head is copied from a shared mapping of its first page: after
// the first read no system call, and every write shows at once, made
// through another descriptor or by another process, as a read shows it.
TEST(OsFilesTest, HeadReadsShowEveryWriteWithoutASystemCall) {
  TTestFolder folder;
  {
    TOSFileHandle created = CreateFileAnsi(folder.Engine("t.dat"));
    ASSERT_TRUE(created);
    ASSERT_EQ(WriteFileAtAnsi(created.get(), 0, "header-0 and records", 20), 20);
  }
  TOSFileHandle reader = OpenFileAnsi(folder.Engine("t.dat"));
  TOSFileHandle writer = OpenFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(reader && writer);
  THeadCallCounter counter;
  EXPECT_EQ(Head(reader.get(), 8), "header-0");
  EXPECT_EQ(HeadCalls().Maps, 1);
  HeadCalls() = {};
  ASSERT_EQ(WriteFileAtAnsi(writer.get(), 0, "header-1", 8), 8);
  EXPECT_EQ(Head(reader.get(), 8), "header-1");
  ASSERT_EQ(RunInChild([&] {
              TOSFileHandle other = OpenFileAnsi(folder.Engine("t.dat"));
              return other && WriteFileAtAnsi(other.get(), 0, "header-2", 8) == 8 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(Head(reader.get(), 8), "header-2");
  EXPECT_EQ(Head(reader.get(), 20), "header-2 and records");
  EXPECT_EQ(HeadCalls().PReads + HeadCalls().Stats + HeadCalls().Maps, 0);
}

// Where the mapping cannot serve, the head is read and the answer is a
// read's: bytes the file does not hold (yet, or after this handle cut it),
// more than a page, a system that refuses the mapping (asked once).
TEST(OsFilesTest, HeadReadsFallBackToReadsWhereTheMappingCannotServe) {
  TTestFolder folder;
  ASSERT_TRUE(CreateFileAnsi(folder.Engine("t.dat")));
  TOSFileHandle file = OpenFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(file);
  {
    THeadCallCounter counter;
    ASSERT_EQ(WriteFileAtAnsi(file.get(), 0, "abcd", 4), 4);
    EXPECT_EQ(Head(file.get(), 8), "abcd");  // short, as at the end of a read
    ASSERT_EQ(WriteFileAtAnsi(file.get(), 4, "efgh", 4), 4);
    EXPECT_EQ(Head(file.get(), 8), "abcdefgh");
    EXPECT_EQ(HeadCalls().Maps, 1);
    // This handle cuts the file: the bytes past the cut are read (a copy of
    // them would fault), and served from the mapping again once written.
    ASSERT_EQ(SeekFileAnsi(file.get(), 0, 2), 2);
    ASSERT_TRUE(TruncateFileAnsi(file.get()));
    HeadCalls() = {};
    EXPECT_EQ(Head(file.get(), 8), "ab");
    EXPECT_GT(HeadCalls().PReads, 0);
    ASSERT_EQ(SeekFileAnsi(file.get(), 0, 0), 0);
    ASSERT_TRUE(TruncateFileAnsi(file.get()));
    EXPECT_EQ(Head(file.get(), 8), "");
    ASSERT_EQ(WriteFileAtAnsi(file.get(), 0, "ABCDEFGH", 8), 8);
    EXPECT_EQ(Head(file.get(), 8), "ABCDEFGH");
    HeadCalls() = {};
    EXPECT_EQ(Head(file.get(), 8), "ABCDEFGH");
    EXPECT_EQ(HeadCalls().PReads + HeadCalls().Stats + HeadCalls().Maps, 0);
    // More than a page is read.
    const std::string big(static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 10, 'x');
    ASSERT_EQ(WriteFileAtAnsi(file.get(), 0, big.data(), static_cast<int32_t>(big.size())),
              static_cast<int32_t>(big.size()));
    EXPECT_EQ(Head(file.get(), static_cast<int32_t>(big.size())), big);
    EXPECT_EQ(HeadCalls().PReads, 1);
  }
  TOSFileHandle refused = OpenFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(refused);
  THeadCallCounter counter(true);
  ASSERT_EQ(WriteFileAtAnsi(file.get(), 0, "12345678", 8), 8);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(Head(refused.get(), 8), "12345678");
  EXPECT_EQ(HeadCalls().Maps, 1);
  EXPECT_EQ(HeadCalls().PReads, 3);
  // Bad calls fail as reads do.
  EXPECT_EQ(ReadFileHeadAnsi(nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastOSError(), EBADF);
  EXPECT_EQ(ReadFileHeadAnsi(refused.get(), nullptr, 8), -1);
  EXPECT_EQ(GetLastOSError(), EINVAL);
}

}  // namespace
}  // namespace korval
