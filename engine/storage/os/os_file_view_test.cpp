#include "engine/storage/os/os_file_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/vfs.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TCallCounter;
using testing::TTestFolder;

using TPReadCounter = TCallCounter<&TOSCalls::PRead>;
using TMapCounter = TCallCounter<&TOSCalls::MMap>;

// Viewed reads switched as a test asks, and back on at its end.
class TViewedReadsSwitch {
public:
  explicit TViewedReadsSwitch(bool enabled) { SetViewedReads(enabled); }
  TViewedReadsSwitch(const TViewedReadsSwitch&) = delete;
  TViewedReadsSwitch& operator=(const TViewedReadsSwitch&) = delete;
  ~TViewedReadsSwitch() { SetViewedReads(true); }
};

std::string Bytes(size_t count, char seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 61));
  return bytes;
}

bool WriteAt(TOSFile* file, int64_t position, const std::string& bytes) {
  return WriteFileAtAnsi(file, position, bytes.data(), static_cast<int32_t>(bytes.size())) ==
         static_cast<int32_t>(bytes.size());
}

// What a read of `count` bytes at `position` gives, through the view or
// through the read call.
std::string Read(TOSFile* file, int64_t position, int32_t count, bool viewed) {
  std::string bytes(static_cast<size_t>(count), '\0');
  const int32_t got = viewed ? ReadFileViewedAnsi(file, position, bytes.data(), count)
                             : ReadFileAtAnsi(file, position, bytes.data(), count);
  if (got < 0) return "failed";
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// Places around the file's start, a page boundary, and its end (the last
// ones reach past it, the very last starts past it).
std::vector<std::pair<int64_t, int32_t>> Places(int64_t size) {
  return {{0, 16},          {4090, 20},       {size / 2, 4096}, {size - 4096, 4096},
          {size - 10, 100}, {size + 4096, 8}, {size, 1}};
}

// Reads through the view give exactly what reads give as the file changes:
// written through another descriptor, by another process (in place and
// growing the file), grown far past the room mapped, and cut by this
// handle (bytes past the cut come short, as from a read, never as a fault).
// Bytes the view holds need no system call.
TEST(OsFileViewTest, ViewedReadsGiveWhatReadsGiveAsTheFileChanges) {
  TTestFolder folder;
  TOSFileHandle reader = CreateFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(WriteAt(reader.get(), 0, Bytes(3 * 4096, 'a')));
  reader.reset();
  reader = OpenFileAnsi(folder.Engine("t.dat"));
  TOSFileHandle writer = OpenFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(reader && writer);
  const auto grownBy = [&](int64_t position, size_t count, char seed) {
    return
        [&, position, count, seed] { return WriteAt(writer.get(), position, Bytes(count, seed)); };
  };
  const auto cutTo = [&](int64_t length) {
    return [&, length] {
      return SeekFileAnsi(reader.get(), 0, length) == length && TruncateFileAnsi(reader.get());
    };
  };
  struct TStep {
    const char* What;
    std::function<bool()> Change;
  };
  const TStep steps[] = {
      {"as written", [] { return true; }},
      {"another descriptor writes", grownBy(4000, 200, 'k')},
      {"another process writes and grows the file",
       [&] {
         return RunInChild([&] {
                  TOSFileHandle other = OpenFileAnsi(folder.Engine("t.dat"));
                  return other && WriteAt(other.get(), 100, Bytes(50, 'p')) &&
                                 WriteAt(other.get(), 3 * 4096, Bytes(5000, 'q'))
                             ? 0
                             : 1;
                }) == 0;
       }},
      {"grown far past the room mapped", grownBy(int64_t{5} << 20, 8192, 'r')},
      {"cut by this handle inside a page", cutTo(6000)},
      {"cut by this handle to nothing", cutTo(0)},
      {"written again after the cut", grownBy(0, 9000, 'x')},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    ASSERT_TRUE(step.Change());
    const int64_t size = FileSizeAnsi(reader.get());
    for (const auto& [position, count] : Places(size)) {
      if (position < 0) continue;
      SCOPED_TRACE(position);
      const std::string read = Read(reader.get(), position, count, false);
      EXPECT_EQ(Read(reader.get(), position, count, true), read);
      if (static_cast<int64_t>(read.size()) == count) {
        // Held by the file, and mapped by the read just made.
        TPReadCounter preads;
        EXPECT_EQ(Read(reader.get(), position, count, true), read);
        EXPECT_EQ(TPReadCounter::Count(), 0);
      }
    }
  }
}

// A file taken back without its share lock holds none: another process
// may take it exclusively. Cut meanwhile by another hand (to part of its
// first page, or to nothing), its views give what reads give (short, never
// a fault of a page past the end), the head view too, and the bytes it
// holds come from the view again once an fstat has shown them.
TEST(OsFileViewTest, AFileTakenBackUnsharedTrustsItsViewsOnlyAfterAnotherLook) {
  TTestFolder folder;
  {
    TOSFileHandle created = CreateFileAnsi(folder.Engine("t.idx"));
    ASSERT_TRUE(created && WriteAt(created.get(), 0, Bytes(4 * 4096, 'a')));
  }
  const std::string native = folder.Native("t.idx");
  for (const int64_t cut : {int64_t{100}, int64_t{0}}) {
    SCOPED_TRACE(cut);
    TOSFileHandle file = OpenFileAnsi(folder.Engine("t.idx"));
    ASSERT_TRUE(file);
    const int64_t size = FileSizeAnsi(file.get());
    // Mapped and trusted up to the end.
    for (const auto& [position, count] : Places(size)) {
      if (position + count <= size) {
        ASSERT_EQ(Read(file.get(), position, count, true).size(), static_cast<size_t>(count));
      }
    }
    std::string head(512, '\0');
    ASSERT_EQ(ReadFileHeadAnsi(file.get(), head.data(), 512), 512);

    ASSERT_TRUE(ReleaseShareLock(file.get()));
    std::filesystem::resize_file(native, static_cast<uintmax_t>(cut));
    ASSERT_TRUE(TakeBackUnshared(file.get()));
    EXPECT_EQ(RunInChild([&] {
                const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
                return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
              }),
              0);
    for (const auto& [position, count] : Places(size)) {
      SCOPED_TRACE(position);
      EXPECT_EQ(Read(file.get(), position, count, true), Read(file.get(), position, count, false));
    }
    EXPECT_EQ(ReadFileHeadAnsi(file.get(), head.data(), 512), static_cast<int32_t>(cut));

    // Written again to its old size: one look, then the view serves.
    ASSERT_TRUE(WriteAt(file.get(), 0, Bytes(4 * 4096, 'b')));
    EXPECT_EQ(Read(file.get(), 5000, 100, true), Bytes(4 * 4096, 'b').substr(5000, 100));
    TPReadCounter preads;
    EXPECT_EQ(Read(file.get(), 9000, 100, true), Bytes(4 * 4096, 'b').substr(9000, 100));
    EXPECT_EQ(TPReadCounter::Count(), 0);
  }
}

// Where a view would not be coherent, or is not wanted, every viewed read
// is a read and nothing is mapped: a network or user-space file system, and
// viewed reads switched off. A system that refuses the mapping is asked
// once.
TEST(OsFileViewTest, ViewedReadsAreReadsWhereNoViewServes) {
  struct TCase {
    const char* What;
    uint32_t FileSystem;  // 0: the real one
    bool Enabled;
    bool RefuseMaps;
  };
  const TCase cases[] = {
      {"nfs", NFS_SUPER_MAGIC, true, false},   {"cifs", CIFS_SUPER_MAGIC, true, false},
      {"smb2", SMB2_SUPER_MAGIC, true, false}, {"fuse", FUSE_SUPER_MAGIC, true, false},
      {"switched off", 0, false, false},       {"mapping refused", 0, true, true},
  };
  TTestFolder folder;
  {
    TOSFileHandle created = CreateFileAnsi(folder.Engine("t.dat"));
    ASSERT_TRUE(created && WriteAt(created.get(), 0, Bytes(8192, 'a')));
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TOSFileHandle file = OpenFileAnsi(folder.Engine("t.dat"));
    ASSERT_TRUE(file);
    TViewedReadsSwitch viewed(c.Enabled);
    testing::TOSCallsOverride calls;
    static uint32_t fileSystem;
    fileSystem = c.FileSystem;
    if (fileSystem != 0) {
      OSCalls().FStatFs = [](int, struct statfs* fs) {
        *fs = {};
        fs->f_type = static_cast<decltype(fs->f_type)>(fileSystem);
        return 0;
      };
    }
    if (c.RefuseMaps) {
      OSCalls().MMap = [](void*, size_t, int, int, int, off_t) -> void* {
        errno = ENODEV;
        return MAP_FAILED;
      };
    }
    TMapCounter maps;
    TPReadCounter preads;
    for (int round = 0; round < 3; ++round)
      EXPECT_EQ(Read(file.get(), 4000, 200, true), Bytes(8192, 'a').substr(4000, 200));
    EXPECT_EQ(TMapCounter::Count(), c.RefuseMaps ? 1 : 0);
    EXPECT_EQ(TPReadCounter::Count(), 3);
  }
}

// A local file system is told from the others by its magic number.
TEST(OsFileViewTest, LocalFileSystemsAreToldFromNetworkOnes) {
  TTestFolder folder;
  TOSFileHandle file = CreateFileAnsi(folder.Engine("t.dat"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(OnLocalFileSystem(file->Descriptor()));
  // A descriptor the system cannot examine is not taken for local.
  EXPECT_FALSE(OnLocalFileSystem(-1));
}

}  // namespace
}  // namespace korval
