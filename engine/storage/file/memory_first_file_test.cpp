// Temporary disk files that start in memory: nothing reaches the disk until
// the registry's limit or a caller needs it; the switch keeps every byte and
// lock, and a switch that fails loses nothing.

#include "engine/storage/file/memory_first_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/file/process_temp_names.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;

// Bytes that differ from chunk to chunk and from the zeros of a gap.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 65536);
  return bytes;
}

std::vector<uint8_t> DiskBytes(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ReadAllOf(TEngineFile& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
  if (!bytes.empty()) file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
  return bytes;
}

// A result table's file as the table layer makes it.
class MemoryFirstFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRegistry.SpillBudget().SetLimit(4 * MemoryFileChunkSize);
    FFile.SetFileName(FFolder.Engine("r.dat"));
    FFile.SetTemporary(true);
    FFile.SetStartInMemory(true);
    FFile.CreateFile();
  }

  TMemoryFirstFile& Held() { return *dynamic_cast<TMemoryFirstFile*>(FFile.BaseFile()); }
  bool OnDiskByName() const { return std::filesystem::exists(FFolder.Native("r.dat")); }
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> bytes(static_cast<size_t>(FFile.GetSize()));
    if (!bytes.empty()) FFile.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    return bytes;
  }

  TTestFolder FFolder;
  TFileRegistry FRegistry;
  TEngineFile FFile{&FRegistry};
};

// Small files keep their bytes off the disk: not at creation, not when
// written, read, locked or deleted. An empty file holds the name on disk, so
// that another process (here a second registry) neither takes the name for
// a temporary table of its own nor misses it in a listing; it goes with the
// file.
TEST_F(MemoryFirstFileTest, SmallFileLivesInMemoryAndLeavesNothing) {
  ASSERT_FALSE(Held().OnDisk());
  const std::vector<uint8_t> bytes = Pattern(100000, 3);
  FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(FFile.LockRegion(1000, 10, true));
  EXPECT_FALSE(FFile.LockRegion(1005, 1, true));
  EXPECT_EQ(ReadAll(), bytes);
  EXPECT_FALSE(Held().OnDisk());
  ASSERT_TRUE(OnDiskByName());
  EXPECT_EQ(std::filesystem::file_size(FFolder.Native("r.dat")), 0u);
  TFileRegistry otherProcess;
  EXPECT_TRUE(otherProcess.FileExists(FFolder.Engine("r.dat"), false));
  EXPECT_TRUE(otherProcess.CreateNewFile(FFolder.Engine("r.dat"), {}).File == nullptr);
  // The name is in use as a disk file's would be: no one else opens,
  // deletes or renames it.
  EXPECT_TRUE(otherProcess.OpenFile(FFolder.Engine("r.dat"), {}).File == nullptr);
  EXPECT_LT(otherProcess.DeleteFile(FFolder.Engine("r.dat"), false), 0);
  EXPECT_LT(otherProcess.RenameFile(FFolder.Engine("r.dat"), false, FFolder.Engine("q.dat")), 0);
  ASSERT_TRUE(OnDiskByName());
  EXPECT_TRUE(FFile.Exists());
  std::vector<AnsiString> names;
  FRegistry.GetFileNames(false, FFolder.Engine("*.dat"), false, false, names);
  EXPECT_EQ(names, std::vector<AnsiString>{"r"});
  FRegistry.GetFileNames(false, FFolder.Engine("*.idx"), false, false, names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(FRegistry.SpillBudget().Held(), 2 * MemoryFileChunkSize);

  FFile.CloseFile();
  EXPECT_EQ(FRegistry.FileCount(false), 0u);
  EXPECT_EQ(FRegistry.SpillBudget().Held(), 0);
  EXPECT_FALSE(OnDiskByName());
}

// A file cut short keeps the chunks it grew to; set aside, it keeps only
// those its bytes need, so that what it holds uncounted is no more than
// that, and taking it up again asks the budget for that much alone.
TEST_F(MemoryFirstFileTest, AFileCutShortAndSetAsideKeepsOnlyTheChunksItsBytesNeed) {
  const std::vector<uint8_t> bytes = Pattern(3 * MemoryFileChunkSize, 7);
  FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  FFile.WriteAt(512, nullptr, 0);
  TSpillBudget& budget = FRegistry.SpillBudget();
  ASSERT_EQ(budget.Held(), 3 * MemoryFileChunkSize);
  Held().SetAside();
  EXPECT_EQ(Held().FileBufferSize(), MemoryFileChunkSize);
  EXPECT_EQ(budget.Held(), 0);
  budget.SetLimit(MemoryFileChunkSize);
  EXPECT_TRUE(Held().TakeUp());
  EXPECT_EQ(budget.Held(), MemoryFileChunkSize);
  EXPECT_EQ(ReadAll(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512));
}

// A file set aside counts nothing against the budget, and is counted again
// only when the budget has room for its chunks; whether closed aside or
// after being taken up, the budget ends at zero, never below.
TEST_F(MemoryFirstFileTest, AFileSetAsideCountsNothingUntilTakenUp) {
  const std::vector<uint8_t> bytes = Pattern(100000, 5);
  FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  TSpillBudget& budget = FRegistry.SpillBudget();
  ASSERT_EQ(budget.Held(), 2 * MemoryFileChunkSize);
  for (const bool closeAside : {false, true}) {
    Held().SetAside();
    EXPECT_EQ(budget.Held(), 0) << closeAside;
    budget.SetLimit(MemoryFileChunkSize);
    EXPECT_FALSE(Held().TakeUp()) << closeAside;
    EXPECT_EQ(budget.Held(), 0) << closeAside;
    if (closeAside) break;
    budget.SetLimit(4 * MemoryFileChunkSize);
    EXPECT_TRUE(Held().TakeUp());
    EXPECT_EQ(budget.Held(), 2 * MemoryFileChunkSize);
    // Taken up, the file grows and empties as any other.
    FFile.WriteAt(200000, bytes.data(), 10);
    EXPECT_EQ(budget.Held(), 4 * MemoryFileChunkSize);
    FFile.WriteAt(0, nullptr, 0);
    EXPECT_EQ(budget.Held(), 0);
    FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(budget.Held(), 2 * MemoryFileChunkSize);
    EXPECT_EQ(ReadAll(), bytes);
  }
  EXPECT_FALSE(Held().OnDisk());
  FFile.CloseFile();
  EXPECT_EQ(budget.Held(), 0);
  EXPECT_EQ(FRegistry.FileCount(false), 0u);
}

// Past the limit, or when the disk is asked for, the bytes move to the file
// of the same name: identical before and after, writes go on there, the
// held ranges go with them, and the last close deletes it.
TEST_F(MemoryFirstFileTest, GrowingOrFlushingMovesTheBytesToDisk) {
  for (const bool byFlush : {false, true}) {
    SCOPED_TRACE(byFlush ? "flush" : "limit");
    if (!FFile.IsOpen()) FFile.CreateFile();
    std::vector<uint8_t> bytes = Pattern(3 * MemoryFileChunkSize + 5, 11);
    FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(FFile.LockRegion(1LL << 40, 4, true));
    ASSERT_TRUE(FFile.LockUnits(1LL << 41, 3));
    EXPECT_FALSE(Held().OnDisk());
    if (byFlush) {
      FFile.Flush();
    } else {
      // The fifth chunk passes the limit of four.
      const std::vector<uint8_t> more = Pattern(MemoryFileChunkSize, 5);
      FFile.WriteAt(static_cast<int64_t>(bytes.size()), more.data(),
                    static_cast<int32_t>(more.size()));
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(Held().OnDisk());
    EXPECT_EQ(FRegistry.SpillBudget().Held(), 0);
    EXPECT_EQ(DiskBytes(FFolder.Native("r.dat")), bytes);
    EXPECT_EQ(ReadAll(), bytes);
    // A gap and a cut read as a memory file's would.
    const std::vector<uint8_t> tail = Pattern(10, 99);
    FFile.WriteAt(static_cast<int64_t>(bytes.size()) + 20, tail.data(), 10);
    bytes.resize(bytes.size() + 20, 0);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadAll(), bytes);
    FFile.WriteAt(100, nullptr, 0);
    bytes.resize(100);
    EXPECT_EQ(ReadAll(), bytes);
    // The ranges are held as they were, now through the disk file.
    EXPECT_FALSE(FFile.LockRegion((1LL << 40) + 2, 1, true));
    EXPECT_TRUE(FFile.LockRegion(1LL << 40, 4, false));
    const TByteRange units[] = {{1LL << 41, 1}, {(1LL << 41) + 1, 1}, {(1LL << 41) + 2, 1}};
    EXPECT_EQ(FFile.UnlockRegions(units), 3u);

    FFile.CloseFile();
    EXPECT_FALSE(OnDiskByName());
    EXPECT_EQ(FRegistry.FileCount(false), 0u);
  }
}

// Threads that share the file's one handle write and read blocks at their
// own positions, in memory and on disk: a positioned read or write moves
// the handle's position and its bytes as one step, so no thread's bytes
// land at another's position nor does a read see another's block.
TEST_F(MemoryFirstFileTest, PositionedReadsAndWritesOfThreadsSharingAHandleStayApart) {
  constexpr int threads = 4;
  constexpr int blocks = 2 * threads;
  constexpr int32_t size = 4096;
  std::vector<std::vector<uint8_t>> patterns;
  for (int b = 0; b < blocks; ++b) patterns.push_back(Pattern(size, static_cast<uint8_t>(b * 31)));
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "on disk" : "in memory");
    for (int b = 0; b < blocks; ++b) FFile.WriteAt(int64_t{b} * size, patterns[b].data(), size);
    if (onDisk) FFile.Flush();
    ASSERT_EQ(Held().OnDisk(), onDisk);
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        std::vector<uint8_t> read(size);
        for (int round = 0; round < 300; ++round) {
          const int own = t + threads * (round % 2);
          FFile.WriteAt(int64_t{own} * size, patterns[own].data(), size);
          const int other = (t + 1 + round) % blocks;
          FFile.ReadAt(int64_t{other} * size, read.data(), size, false);
          if (read != patterns[other]) ++wrong[t];
        }
      });
    }
    for (std::thread& thread : running) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& pattern : patterns)
      all.insert(all.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(ReadAll(), all);
  }
}

// A disk that refuses the bytes at the switch: the write that needed the
// switch is the engine's write error, no byte is left on disk, every byte
// stays readable in memory, and the next write switches once the disk
// takes bytes again.
TEST_F(MemoryFirstFileTest, FailedSwitchRaisesAndLosesNothing) {
  std::vector<uint8_t> bytes = Pattern(4 * MemoryFileChunkSize - 1, 21);
  FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  const std::vector<uint8_t> more = Pattern(1000, 8);
  for (const int error : {ENOSPC, EIO}) {
    testing::TFailingPWrites failing(error);
    std::pair<int32_t, int32_t> raised{0, 0};
    try {
      FFile.WriteAt(static_cast<int64_t>(bytes.size()), more.data(), 1000);
    } catch (const EKORVALEngineError& e) {
      raised = {e.ErrorCode(), e.OSErrorCode()};
    }
    EXPECT_EQ(raised, std::make_pair(int32_t{KORVAL_WRITEERR}, OSErrorToEngineCode(error)));
    EXPECT_FALSE(Held().OnDisk());
    // Nothing of the attempt stays; the empty file still holds the name.
    EXPECT_TRUE(DiskBytes(FFolder.Native("r.dat")).empty());
    EXPECT_TRUE(OnDiskByName());
    EXPECT_EQ(ReadAll(), bytes);
  }
  FFile.WriteAt(static_cast<int64_t>(bytes.size()), more.data(), 1000);
  bytes.insert(bytes.end(), more.begin(), more.end());
  EXPECT_TRUE(Held().OnDisk());
  EXPECT_EQ(ReadAll(), bytes);
  EXPECT_EQ(DiskBytes(FFolder.Native("r.dat")), bytes);
}

// A switch whose disk file cannot even be made (no descriptor left) fails,
// and the empty file still holds the name: no one else opens or deletes it.
TEST_F(MemoryFirstFileTest, ASwitchThatCannotMakeItsFileStillHoldsTheName) {
  const std::vector<uint8_t> bytes = Pattern(1000, 5);
  FFile.WriteAt(0, bytes.data(), 1000);
  {
    testing::TOSCallsOverride calls;
    static const TOSCalls* real = nullptr;
    real = &calls.Saved();
    // The disk file's create-always fails; the name's own opens go through.
    OSCalls().Open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) return errno = EMFILE, -1;
      return real->Open(path, flags, mode);
    };
    EXPECT_LT(Held().SpillToDisk(), 0);
  }
  EXPECT_FALSE(Held().OnDisk());
  EXPECT_EQ(ReadAll(), bytes);
  TFileRegistry otherProcess;
  EXPECT_TRUE(otherProcess.OpenFile(FFolder.Engine("r.dat"), {}).File == nullptr);
  EXPECT_LT(otherProcess.DeleteFile(FFolder.Engine("r.dat"), false), 0);
  FFile.CloseFile();
  EXPECT_FALSE(OnDiskByName());
}

// The limit is shared: files in memory together stay under it, and a file
// that gives its memory back makes room for another.
TEST_F(MemoryFirstFileTest, FilesShareOneLimit) {
  const std::vector<uint8_t> bytes = Pattern(3 * MemoryFileChunkSize, 1);
  FFile.WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  TEngineFile other(&FRegistry);
  other.SetFileName(FFolder.Engine("s.dat"));
  other.SetTemporary(true);
  other.SetStartInMemory(true);
  other.CreateFile();
  other.WriteAt(0, bytes.data(), static_cast<int32_t>(MemoryFileChunkSize));
  EXPECT_FALSE(dynamic_cast<TMemoryFirstFile*>(other.BaseFile())->OnDisk());
  other.WriteAt(MemoryFileChunkSize, bytes.data(), 1);
  EXPECT_TRUE(dynamic_cast<TMemoryFirstFile*>(other.BaseFile())->OnDisk());
  other.CloseFile();
  FFile.WriteAt(0, nullptr, 0);  // emptied: its chunks go back
  EXPECT_EQ(FRegistry.SpillBudget().Held(), 0);
}

// A name that exists on disk already is created there, as before: the old
// bytes go and nothing is held in memory.
TEST(MemoryFirstFileCreate, ExistingNameIsCreatedOnDisk) {
  TTestFolder folder;
  folder.WriteNative("x.dat", "old bytes");
  TFileRegistry registry;
  TEngineFile file(&registry);
  file.SetFileName(folder.Engine("x.dat"));
  file.SetTemporary(true);
  file.SetStartInMemory(true);
  file.CreateFile();
  EXPECT_EQ(dynamic_cast<TMemoryFirstFile*>(file.BaseFile()), nullptr);
  EXPECT_EQ(std::filesystem::file_size(folder.Native("x.dat")), 0u);
  file.CloseFile();
  EXPECT_FALSE(std::filesystem::exists(folder.Native("x.dat")));
}

// A new name is held in its folder as on disk and registered under that
// spelling, whether the caller spells the folder so or otherwise: the other
// spelling finds the same file, in use.
TEST(MemoryFirstFileCreate, NewNameIsKeyedAsOnDisk) {
  TTestFolder folder;
  std::filesystem::create_directory(folder.Native("Sub"));
  for (const char* spelled : {"Sub/x.dat", "SUB/x.dat"}) {
    SCOPED_TRACE(spelled);
    TFileRegistry registry;
    TEngineFile file(&registry);
    file.SetFileName(folder.Engine(spelled));
    file.SetTemporary(true);
    file.SetStartInMemory(true);
    file.CreateFile();
    ASSERT_NE(dynamic_cast<TMemoryFirstFile*>(file.BaseFile()), nullptr);
    EXPECT_EQ(file.BaseFile()->FileName(), folder.Engine("Sub/x.dat"));
    EXPECT_EQ(std::filesystem::file_size(folder.Native("Sub/x.dat")), 0u);
    EXPECT_EQ(registry.FileCount(false), 1u);
    for (const char* other : {"Sub/x.dat", "sub/X.DAT"})
      EXPECT_EQ(registry.OpenFile(folder.Engine(other), {}).Handle, -KORVAL_OSEACCES);
    file.CloseFile();
    EXPECT_FALSE(std::filesystem::exists(folder.Native("Sub/x.dat")));
  }
}

// Creates `file` as a result table's file is made: temporary, in memory
// first.
void CreateStartingInMemory(TEngineFile& file, const AnsiString& name) {
  file.SetFileName(name);
  file.SetTemporary(true);
  file.SetStartInMemory(true);
  file.CreateFile();
}

// A file of a name of this process's own leaves nothing on disk while it is
// in memory, not even its name: its own process lists it, another neither
// sees it nor can make the name. The switch puts it on disk as any other,
// held there exclusively, and the last close takes it away.
TEST(MemoryFirstFileOfProcessName, NothingReachesTheDiskUntilTheSwitch) {
  TTestFolder folder;
  TFileRegistry registry;
  const AnsiString table = NewProcessTempName();
  const std::string native = folder.Native(table + ".dat");
  TEngineFile file(&registry);
  CreateStartingInMemory(file, folder.Engine(table + ".dat"));
  auto* held = dynamic_cast<TMemoryFirstFile*>(file.BaseFile());
  ASSERT_NE(held, nullptr);
  const std::vector<uint8_t> bytes = Pattern(1000, 9);
  file.WriteAt(0, bytes.data(), 1000);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
  std::vector<AnsiString> names;
  for (const bool extensions : {false, true}) {
    registry.GetFileNames(false, folder.Engine("*.dat"), false, extensions, names);
    EXPECT_EQ(names, std::vector<AnsiString>{extensions ? table + ".dat" : table});
  }
  registry.GetFileNames(false, folder.Engine("*.idx"), false, false, names);
  EXPECT_TRUE(names.empty());
  TFileRegistry otherProcess;
  EXPECT_FALSE(otherProcess.FileExists(folder.Engine(table + ".dat"), false));
  otherProcess.GetFileNames(false, folder.Engine("*.dat"), false, false, names);
  EXPECT_TRUE(names.empty());

  file.Flush();
  ASSERT_TRUE(held->OnDisk());
  EXPECT_EQ(DiskBytes(native), bytes);
  registry.GetFileNames(false, folder.Engine("*.dat"), false, false, names);
  EXPECT_EQ(names, std::vector<AnsiString>{table});
  EXPECT_TRUE(otherProcess.OpenFile(folder.Engine(table + ".dat"), {}).File == nullptr);
  file.CloseFile();
  EXPECT_EQ(registry.FileCount(false), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
}

// A file of the name already on disk when the bytes go there: one that an
// ended process left (no one holds it) is taken over and emptied; one that
// somebody holds refuses the switch, keeps its bytes and is not shared,
// while this file keeps its bytes in memory and goes to disk once the name
// is free.
TEST(MemoryFirstFileOfProcessName, AFileOfTheNameIsTakenOverOnlyWhenNobodyHoldsIt) {
  TTestFolder folder;
  TFileRegistry registry;
  const AnsiString table = NewProcessTempName();
  const std::string native = folder.Native(table + ".dat");
  const std::string leftOver(5000, 'L');
  folder.WriteNative(table + ".dat", leftOver);
  TEngineFile file(&registry);
  CreateStartingInMemory(file, folder.Engine(table + ".dat"));
  auto* held = dynamic_cast<TMemoryFirstFile*>(file.BaseFile());
  ASSERT_NE(held, nullptr);
  const std::vector<uint8_t> bytes = Pattern(1000, 4);
  file.WriteAt(0, bytes.data(), 1000);
  std::vector<AnsiString> names;
  registry.GetFileNames(false, folder.Engine("*.dat"), false, false, names);
  EXPECT_EQ(names, std::vector<AnsiString>{table});

  {
    TFileRegistry otherProcess;
    TEngineFile holder(&otherProcess);
    holder.SetFileName(folder.Engine(table + ".dat"));
    holder.SetExclusive(true);
    holder.OpenFile();
    EXPECT_LT(held->SpillToDisk(), 0);
    EXPECT_FALSE(held->OnDisk());
    EXPECT_EQ(folder.ReadNative(table + ".dat"), leftOver);
    EXPECT_EQ(ReadAllOf(file), bytes);
    holder.CloseFile();
  }
  ASSERT_EQ(held->SpillToDisk(), 0);
  EXPECT_EQ(DiskBytes(native), bytes);
  EXPECT_EQ(ReadAllOf(file), bytes);
  file.CloseFile();
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
}

// The files of a name of this process's own are keyed with their folder as
// on disk, whether the caller spells it so or otherwise, the first made as
// each one after it.
TEST(MemoryFirstFileOfProcessName, FilesAreKeyedByTheirFolderAsOnDisk) {
  TTestFolder folder;
  std::filesystem::create_directory(folder.Native("Sub"));
  for (const char* spelled : {"Sub/", "SUB/"}) {
    SCOPED_TRACE(spelled);
    TFileRegistry registry;
    const AnsiString table = NewProcessTempName();
    std::vector<std::unique_ptr<TEngineFile>> files;
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      auto& file = files.emplace_back(std::make_unique<TEngineFile>(&registry));
      CreateStartingInMemory(*file, folder.Engine(spelled + table + extension));
      ASSERT_NE(dynamic_cast<TMemoryFirstFile*>(file->BaseFile()), nullptr);
      EXPECT_EQ(file->BaseFile()->FileName(), folder.Engine("Sub/" + table + extension));
    }
    for (auto& file : files) file->CloseFile();
    EXPECT_EQ(registry.FileCount(false), 0u);
  }
}

}  // namespace
}  // namespace korval
