// TEngineFile: opening through the registry, errors that name the file,
// reads, writes, strings, sizes, locks and copies through the wrapper.

#include "engine/storage/file/engine_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/codec/zlib_codec.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;

// The code of the engine error `body` raises and the table name it carries.
std::pair<int32_t, AnsiString> EngineError(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return {e.ErrorCode(), e.ErrorTableName()};
  }
  return {0, {}};
}

class TNamedFile : public TEngineFile {
public:
  using TEngineFile::TEngineFile;
  AnsiString GetProperFileName() const override { return "kamoku"; }
};

TEST(EngineFileTest, OpenCloseAndTheErrorsOfOpening) {
  TTestFolder folder;
  TFileRegistry registry;
  TNamedFile file(&registry);
  file.SetFileName(folder.Engine("kamoku.dat"));
  EXPECT_EQ(EngineError([&] { file.OpenFile(); }),
            std::make_pair(KORVAL_OSENOENT, AnsiString("kamoku")));
  EXPECT_FALSE(file.IsOpen());

  file.CreateFile();
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Handle(), 1);
  EXPECT_TRUE(file.Exists());
  // Created files are exclusive: a second opener is refused.
  TEngineFile other(&registry);
  other.SetFileName(folder.Engine("KAMOKU.DAT"));
  EXPECT_EQ(EngineError([&] { other.OpenFile(); }).first, KORVAL_OSEACCES);
  EXPECT_FALSE(other.IsOpen());
  file.CloseFile();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.BaseFile(), nullptr);
  EXPECT_EQ(file.Handle(), 0);

  // Shared opens share the base file; an exclusive one meets them.
  file.OpenFile();
  other.OpenFile();
  EXPECT_EQ(file.BaseFile(), other.BaseFile());
  EXPECT_EQ(file.BaseFile()->UseCount(), 2);
  TEngineFile third(&registry);
  third.SetFileName(folder.Engine("kamoku.dat"));
  third.SetExclusive(true);
  EXPECT_EQ(EngineError([&] { third.OpenFile(); }).first, KORVAL_OSEACCES);
  other.CloseFile();
  file.CloseFile();
  third.OpenFile();
  EXPECT_TRUE(third.IsOpen());
}

// A name is resolved once per open, in the registry: opening a correctly
// spelled disk file asks the file system about it once before opening it
// (and a second opener, which finds it registered, once in all).
TEST(EngineFileTest, OpeningResolvesTheNameOnce) {
  TTestFolder folder;
  folder.WriteNative("Kamoku.dat", "data");
  TFileRegistry registry;
  TEngineFile file(&registry);
  file.SetFileName(folder.Engine("Kamoku.dat"));
  TEngineFile second(&registry);
  second.SetFileName(folder.Engine("Kamoku.dat"));
  testing::TOSCallRecorder recorder;
  file.OpenFile();
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"stat", "open", "fstat"}));
  recorder.Clear();
  second.OpenFile();
  EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"stat"});
}

// Create-new: the first creator gets the file, shared when it asks so;
// everyone after it is refused without harm to the file, and can open the
// winner's file instead. On disk any spelling of the name counts.
TEST(EngineFileTest, CreateNewNeverTouchesAnExistingFile) {
  TTestFolder folder;
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory);
    const AnsiString name = inMemory ? AnsiString("Memory\\lock.lck") : folder.Engine("lock.lck");
    const AnsiString other = inMemory ? AnsiString("MEMORY\\Lock.LCK") : folder.Engine("LOCK.LCK");
    TFileRegistry registry;
    TEngineFile winner(&registry);
    winner.SetInMemory(inMemory);
    winner.SetFileName(name);
    winner.CreateNewFile();
    ASSERT_TRUE(winner.IsOpen());
    EXPECT_FALSE(winner.Exclusive());
    winner.Write("ids", 3);

    TEngineFile loser(&registry);
    loser.SetInMemory(inMemory);
    loser.SetFileName(other);
    EXPECT_EQ(EngineError([&] { loser.CreateNewFile(); }).first, KORVAL_OSEACCES);
    EXPECT_FALSE(loser.IsOpen());
    loser.OpenFile();
    EXPECT_EQ(loser.BaseFile(), winner.BaseFile());
    EXPECT_EQ(loser.GetSize(), 3);
    loser.CloseFile();
    winner.CloseFile();
    // Closed, the file still exists: create-new still refuses it.
    EXPECT_EQ(EngineError([&] { loser.CreateNewFile(); }).first, KORVAL_OSEACCES);
  }
  EXPECT_EQ(folder.ReadNative("lock.lck"), "ids");
}

// Processes racing to create one file: exactly one wins.
TEST(EngineFileTest, CreateNewHasOneWinnerAmongProcesses) {
  TTestFolder folder;
  const AnsiString name = folder.Engine("korval.lck");
  testing::TSignalPipe start;
  constexpr int RACERS = 6;
  std::vector<pid_t> racers;
  for (int i = 0; i < RACERS; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int result = 3;
      if (start.Wait()) {
        TFileRegistry registry;
        TEngineFile file(&registry);
        file.SetFileName(name);
        const int32_t code = EngineError([&] { file.CreateNewFile(); }).first;
        result = code == 0 ? 0 : code == KORVAL_OSEACCES ? 1 : 2;
      }
      _exit(result);
    }
    racers.push_back(pid);
  }
  for (int i = 0; i < RACERS; ++i) start.Signal();
  int winners = 0;
  int losers = 0;
  for (const pid_t pid : racers) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    winners += WEXITSTATUS(status) == 0;
    losers += WEXITSTATUS(status) == 1;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, RACERS - 1);
}

TEST(EngineFileTest, DestructorReleasesTheHandle) {
  TFileRegistry registry;
  {
    TEngineFile file(&registry);
    file.SetInMemory(true);
    file.SetTemporary(true);
    file.SetFileName("Temp\\t.dat");
    file.CreateFile();
    EXPECT_EQ(registry.FileCount(true), 1u);
  }
  EXPECT_EQ(registry.FileCount(true), 0u);
}

// Files still open when their registry is reset or destroyed: closing them
// afterwards touches no freed object (ASan would see it), and a stale handle
// never closes a handle of a file opened after the reset.
TEST(EngineFileTest, FilesOpenAcrossAResetOrTheEndOfTheirRegistry) {
  TTestFolder folder;
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory);
    const AnsiString name = inMemory ? AnsiString("Memory\\a.dat") : folder.Engine("a.dat");
    auto registry = std::make_unique<TFileRegistry>();
    TEngineFile stale(registry.get());
    stale.SetInMemory(inMemory);
    stale.SetFileName(name);
    stale.CreateFile();
    registry->Reset();

    TEngineFile fresh(registry.get());
    fresh.SetInMemory(inMemory);
    fresh.SetFileName(name);
    fresh.CreateFile();
    stale.CloseFile();
    EXPECT_FALSE(stale.IsOpen());
    ASSERT_EQ(registry->FileCount(inMemory), 1u);
    EXPECT_EQ(fresh.BaseFile()->UseCount(), 1);

    {
      TEngineFile orphan(registry.get());
      orphan.SetInMemory(inMemory);
      orphan.SetFileName(inMemory ? AnsiString("Memory\\b.dat") : folder.Engine("b.dat"));
      orphan.CreateFile();
      registry.reset();
      fresh.CloseFile();
    }  // the orphan's destructor closes nothing
    EXPECT_FALSE(fresh.IsOpen());
  }
}

TEST(EngineFileTest, ReadsShortOfTheEnd) {
  for (bool inMemory : {true, false}) {
    TTestFolder folder;
    TFileRegistry registry;
    TEngineFile file(&registry);
    file.SetInMemory(inMemory);
    file.SetFileName(inMemory ? AnsiString("Temp\\r.dat") : folder.Engine("r.dat"));
    file.CreateFile();
    std::vector<uint8_t> data(1000, 0x5A);
    file.Write(data.data(), 1000);
    std::vector<uint8_t> buffer(512);
    file.Seek(900, SeekFromBeginning);
    EXPECT_EQ(EngineError([&] { file.Read(buffer.data(), 512, false); }).first, KORVAL_READERR)
        << inMemory;
    file.Seek(900, SeekFromBeginning);
    EXPECT_EQ(file.Read(buffer.data(), 512, true), 100) << inMemory;
    EXPECT_EQ(file.GetPos(), 1000);
  }
}

// Creates the file in memory or on disk and writes 1000 bytes to it, which
// it returns.
std::vector<uint8_t> CreateFilled(TEngineFile& file, bool inMemory, const TTestFolder& folder) {
  file.SetInMemory(inMemory);
  file.SetFileName(inMemory ? AnsiString("Temp\\p.dat") : folder.Engine("p.dat"));
  file.CreateFile();
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  file.Write(data.data(), 1000);
  return data;
}

// A positioned read returns what Seek then Read return, on disk (one system
// call, the handle's position kept) and in memory alike.
TEST(EngineFileTest, ReadAtReadsThePositionGiven) {
  struct TCase {
    int64_t Position;
    int32_t Count;
    bool IgnoreLess;
    int32_t Expected;  // -1: the read error
  };
  const TCase cases[] = {
      {0, 10, false, 10},   {995, 5, false, 5}, {990, 20, true, 10},
      {990, 20, false, -1}, {1000, 4, true, 0}, {5000, 4, true, 0},
  };
  for (bool inMemory : {true, false}) {
    TTestFolder folder;
    TFileRegistry registry;
    TEngineFile file(&registry);
    const std::vector<uint8_t> data = CreateFilled(file, inMemory, folder);
    for (const TCase& c : cases) {
      std::vector<uint8_t> buffer(static_cast<size_t>(c.Count), 0xEE);
      file.Seek(123, SeekFromBeginning);
      if (c.Expected < 0) {
        EXPECT_EQ(
            EngineError([&] { file.ReadAt(c.Position, buffer.data(), c.Count, false); }).first,
            KORVAL_READERR)
            << inMemory << " at " << c.Position;
        continue;
      }
      ASSERT_EQ(file.ReadAt(c.Position, buffer.data(), c.Count, c.IgnoreLess), c.Expected)
          << inMemory << " at " << c.Position;
      for (int32_t i = 0; i < c.Expected; ++i)
        EXPECT_EQ(buffer[static_cast<size_t>(i)], data[static_cast<size_t>(c.Position + i)]);
      if (!inMemory) {
        EXPECT_EQ(file.GetPos(), 123) << "at " << c.Position;
      }
    }
  }
}

// A positioned write leaves the bytes Seek then Write leave, on disk (the
// handle's position kept) and in memory alike; 0 bytes end the file there.
TEST(EngineFileTest, WriteAtWritesThePositionGiven) {
  struct TCase {
    int64_t Position;
    int32_t Count;
    int64_t Size;  // of the file afterwards
  };
  const TCase cases[] = {
      {0, 10, 1000}, {995, 5, 1000}, {990, 20, 1010}, {2000, 4, 2004}, {500, 0, 500},
  };
  for (bool inMemory : {true, false}) {
    for (const TCase& c : cases) {
      TTestFolder folder;
      TFileRegistry registry;
      TEngineFile file(&registry);
      std::vector<uint8_t> expected = CreateFilled(file, inMemory, folder);
      std::vector<uint8_t> bytes(static_cast<size_t>(c.Count));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
      expected.resize(static_cast<size_t>(c.Size), 0);
      std::copy(bytes.begin(), bytes.end(), expected.begin() + c.Position);

      file.Seek(123, SeekFromBeginning);
      file.WriteAt(c.Position, bytes.data(), c.Count);
      if (!inMemory) {
        EXPECT_EQ(file.GetPos(), c.Count == 0 ? c.Position : 123)
            << "at " << c.Position << " count " << c.Count;
      }
      ASSERT_EQ(file.GetSize(), c.Size) << inMemory << " at " << c.Position;
      std::vector<uint8_t> stored(static_cast<size_t>(c.Size));
      file.ReadAt(0, stored.data(), static_cast<int32_t>(c.Size), false);
      EXPECT_EQ(stored, expected) << inMemory << " at " << c.Position;
    }
  }
}

// On disk a positioned write continues after a short write and after a
// signal; a write the system refuses is the write error.
TEST(EngineFileTest, WriteAtContinuesShortWritesAndReportsRefusals) {
  TTestFolder folder;
  TEngineFile file;
  file.SetFileName(folder.Engine("w.dat"));
  file.CreateFile();
  std::vector<uint8_t> expected(100, 0);
  file.Write(expected.data(), 100);
  std::vector<uint8_t> bytes(50);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  std::copy(bytes.begin(), bytes.end(), expected.begin() + 40);
  static const TOSCalls* real = nullptr;
  static int calls = 0;
  {
    // At most 7 bytes a call, and every third call interrupted.
    testing::TOSCallsOverride override;
    real = &override.Saved();
    calls = 0;
    OSCalls().PWrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
      if (++calls % 3 == 0) {
        errno = EINTR;
        return -1;
      }
      return real->PWrite(fd, buffer, std::min<size_t>(count, 7), offset);
    };
    file.Seek(11, SeekFromBeginning);
    file.WriteAt(40, bytes.data(), 50);
    EXPECT_EQ(calls, 11);  // 8 parts and 3 interruptions
    EXPECT_EQ(file.GetPos(), 11);
  }
  std::vector<uint8_t> stored(100);
  file.ReadAt(0, stored.data(), 100, false);
  EXPECT_EQ(stored, expected);

  for (int error : {ENOSPC, EIO}) {
    testing::TFailingPWrites failing(error);
    EXPECT_EQ(EngineError([&] { file.WriteAt(0, bytes.data(), 50); }),
              std::make_pair(KORVAL_WRITEERR, file.FileName()))
        << error;
    EXPECT_EQ(file.GetPos(), 11) << error;
  }
  file.ReadAt(0, stored.data(), 100, false);
  EXPECT_EQ(stored, expected);
}

TEST(EngineFileTest, StringsAreCutTo255Bytes) {
  TFileRegistry registry;
  TEngineFile file(&registry);
  file.SetInMemory(true);
  file.SetFileName("Temp\\s.dat");
  file.CreateFile();
  std::string text(300, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  file.WriteString(text);
  file.WriteString("");
  EXPECT_EQ(file.GetSize(), 1 + 255 + 1);
  file.Seek(0, SeekFromBeginning);
  AnsiString back;
  EXPECT_EQ(file.ReadString(back, false), 255);
  EXPECT_EQ(back, text.substr(0, 255));
  EXPECT_EQ(file.ReadString(back, false), 0);
  EXPECT_EQ(back, "");
  // No length byte left: a read error.
  EXPECT_EQ(EngineError([&] { file.ReadString(back, true); }).first, KORVAL_READERR);

  // A length byte promising more than there is.
  file.Seek(0, SeekFromBeginning);
  file.Write(nullptr, 0);
  const uint8_t shortString[4] = {10, 'a', 'b', 'c'};
  file.Write(shortString, 4);
  file.Seek(0, SeekFromBeginning);
  EXPECT_EQ(EngineError([&] { file.ReadString(back, false); }).first, KORVAL_READERR);
  file.Seek(0, SeekFromBeginning);
  EXPECT_EQ(file.ReadString(back, true), 3);
  EXPECT_EQ(back, "abc");
}

TEST(EngineFileTest, GetSizeLeavesThePosition) {
  TTestFolder folder;
  TFileRegistry registry;
  TEngineFile file(&registry);
  file.SetFileName(folder.Engine("g.dat"));
  file.CreateFile();
  std::vector<uint8_t> data(5000, 1);
  file.Write(data.data(), 5000);
  file.Seek(1234, SeekFromBeginning);
  EXPECT_EQ(file.GetSize(), 5000);
  EXPECT_EQ(file.GetPos(), 1234);
}

TEST(EngineFileTest, WithoutAFileNothingIsReadOrWritten) {
  TFileRegistry registry;
  TEngineFile file(&registry);
  file.SetFileName("none");
  uint8_t byte = 0;
  EXPECT_EQ(EngineError([&] { file.Read(&byte, 1, true); }),
            std::make_pair(KORVAL_READERR, AnsiString("none")));
  EXPECT_EQ(EngineError([&] { file.Write(&byte, 1); }).first, KORVAL_WRITEERR);
  EXPECT_EQ(file.Seek(10, SeekFromBeginning), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_FALSE(file.LockRegion(0, 1, true));
  file.Flush();
  file.CloseFile();
  EXPECT_FALSE(file.IsOpen());
}

TEST(EngineFileTest, LockRegionOnDiskAndInMemory) {
  for (bool inMemory : {true, false}) {
    TTestFolder folder;
    TFileRegistry registry;
    TEngineFile a(&registry);
    a.SetInMemory(inMemory);
    a.SetFileName(inMemory ? AnsiString("Temp\\l.dat") : folder.Engine("l.dat"));
    a.CreateFile();
    a.CloseFile();
    TEngineFile b(&registry);
    b.SetInMemory(inMemory);
    b.SetFileName(a.FileName());
    a.OpenFile();
    b.OpenFile();
    const int64_t high = 0xFFFFFFFFll - 10;
    EXPECT_TRUE(a.LockRegion(high, 5, true));
    // Openers in one process exclude each other although they share a handle.
    EXPECT_FALSE(b.LockRegion(high + 4, 1, true));
    EXPECT_TRUE(b.LockRegion(high + 5, 1, true));
    EXPECT_TRUE(a.LockRegion(high, 5, false));
    EXPECT_FALSE(a.LockRegion(high, 5, false));
    EXPECT_TRUE(b.LockRegion(high, 5, true));
  }
}

TEST(EngineFileTest, RenameAndDeleteThroughTheRegistry) {
  TTestFolder folder;
  folder.WriteNative("old.dat", "x");
  TFileRegistry registry;
  TEngineFile file(&registry);
  file.SetFileName(folder.Engine("old.dat"));
  file.RenameFile(folder.Engine("new.dat"));
  EXPECT_EQ(file.FileName(), folder.Engine("new.dat"));
  EXPECT_TRUE(folder.ExistsNative("new.dat"));
  file.OpenFile();
  EXPECT_EQ(EngineError([&] { file.DeleteFile(); }).first, KORVAL_OSEACCES);
  file.CloseFile();
  file.DeleteFile();
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(EngineError([&] { file.RenameFile(folder.Engine("x.dat")); }).first, KORVAL_OSENOENT);
}

TEST(EngineFileTest, CopiesThroughTheWrapper) {
  TTestFolder folder;
  TFileRegistry registry;
  TEngineFile source(&registry);
  source.SetFileName(folder.Engine("src.dat"));
  source.CreateFile();
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
  source.Write(data.data(), static_cast<int32_t>(data.size()));

  source.CopyToFile(folder.Engine("copy.bak"), 6, nullptr, nullptr, 0);
  TEngineFile restored(&registry);
  restored.SetFileName(folder.Engine("restored.dat"));
  restored.CreateFile();
  restored.CopyFromFile(folder.Engine("copy.bak"), nullptr, nullptr, 0);
  EXPECT_EQ(restored.GetSize(), 100000);

  TEngineFile backup(&registry);
  backup.SetFileName(folder.Engine("backup.bk"));
  backup.CreateFile();
  source.CopyTo(backup, 6, nullptr, nullptr, 0);
  source.CopyTo(backup, 0, nullptr, nullptr, 0);
  backup.Seek(0, SeekFromBeginning);
  backup.SkipFrom(backup, 100000);  // a file may skip within itself
  restored.CopyFrom(backup, 100000, nullptr, nullptr, 0);
  EXPECT_EQ(backup.GetPos(), backup.GetSize());
  std::vector<uint8_t> back(100000);
  restored.Seek(0, SeekFromBeginning);
  restored.Read(back.data(), 100000, false);
  EXPECT_EQ(back, data);

  // The error of a copy from a missing file names the file being restored.
  EXPECT_EQ(EngineError([&] { restored.CopyFromFile(folder.Engine("none"), nullptr, nullptr, 0); }),
            std::make_pair(KORVAL_OSENOENT, restored.FileName()));
}

// A flush the system refuses is the write error, never a quiet success.
TEST(EngineFileTest, AFailedFlushIsTheWriteError) {
  TTestFolder folder;
  TEngineFile file;
  file.SetFileName(folder.Engine("sync.dat"));
  file.CreateFile();
  file.Write("abc", 3);
  EXPECT_NO_THROW(file.Flush());
  {
    testing::TOSCallsOverride override;
    OSCalls().FSync = [](int) {
      errno = EIO;
      return -1;
    };
    EXPECT_EQ(EngineError([&] { file.Flush(); }).first, KORVAL_WRITEERR);
  }
  EXPECT_NO_THROW(file.Flush());
  file.CloseFile();
}

}  // namespace
}  // namespace korval
