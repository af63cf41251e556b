// The buffer cache over an in-memory file of 8-byte blocks after a 16-byte
// header: hits and misses, read-ahead windows, flush runs, room rules of
// shared, exclusive and transaction files, rollback, change detection, and a
// randomised run against a plain byte-array model.

#include "engine/storage/cache/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/storage/cache/rollback_journal.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/testing/exit_at_write.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

constexpr int32_t BlockSize = 8;
constexpr int64_t TestHeaderSize = 16;

int32_t ErrorCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class TTestTable : public TCacheTable {
public:
  const TTableFileSettings& FileSettings() const override { return Settings; }
  AnsiString TableName() const override { return "blocks"; }
  AnsiString ProperDataDirectoryName() const override { return "db"; }
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  bool Encrypted() const override { return false; }
  void Encrypt(uint8_t*, int32_t) override {}
  void Decrypt(uint8_t*, int32_t) override {}
  bool UnchangedSinceLastCheck() override {
    ++Looks;
    return Unchanged;
  }
  TRollbackJournal* Journal() const override { return JournalInUse; }

  TTableFileSettings Settings;
  bool Transaction = false;
  bool Written = false;
  // What the look at the stamp finds, and how often it was asked.
  bool Unchanged = false;
  int Looks = 0;
  TRollbackJournal* JournalInUse = nullptr;
};

class TTestCursor : public TCacheCursor {
public:
  explicit TTestCursor(TBufferedFile* file = nullptr) : File(file) {}
  bool TryReadLockTable() override {
    ++Checks;
    if (Changed && File != nullptr) File->FreeBuffers();
    return Changed;
  }
  int32_t RecordReadAheadCount(uint8_t, int32_t limit) override { return limit; }
  int32_t BlobReadAheadCount() override { return 1; }
  void LogMessage(std::string_view) override {}

  TBufferedFile* File;
  bool Changed = false;
  int Checks = 0;
};

// A block that, while `failEncoding` is set, cannot encode bytes starting
// 0xEE, as a page whose entries overflow its image: the base Write has
// cleaned it when it throws. Reading spoils the staged bytes it took, as a
// block that deciphers in place changes them: bytes taken twice show it.
class TEncodingBuffer : public TBuffer {
public:
  TEncodingBuffer(TBufferedFile* owner, const bool* failEncoding)
      : TBuffer(owner), FFailEncoding(failEncoding) {}
  void Write(uint8_t* writeBuffer) override {
    TBuffer::Write(writeBuffer);
    if (*FFailEncoding && writeBuffer[0] == 0xEE) RaiseError(KORVAL_FILECORRUPT);
  }
  void Read(uint8_t* readBuffer) override {
    TBuffer::Read(readBuffer);
    std::fill_n(readBuffer, Size(), uint8_t{0xDD});
  }

private:
  const bool* FFailEncoding;
};

// Block n of the file holds n in every byte until changed. In memory, or
// on disk when given a name there.
class TBlockFile : public TBufferedFile {
public:
  TBlockFile(TTestTable* table, TFileRegistry* registry, bool exclusive, int32_t blocks,
             const AnsiString& diskName = {})
      : TBufferedFile(table, registry) {
    SetInMemory(diskName.empty());
    SetFileName(diskName.empty() ? AnsiString("Temp\\blocks.dat") : diskName);
    CreateFile();
    SetExclusive(exclusive);
    std::vector<uint8_t> bytes(TestHeaderSize, 0xAA);
    for (int32_t n = 1; n <= blocks; ++n) bytes.insert(bytes.end(), BlockSize, uint8_t(n));
    Seek(0, SeekFromBeginning);
    Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    Used = blocks;
    InitializeBuffers();
  }

  std::unique_ptr<TBuffer> CreateBuffer() override {
    return std::make_unique<TEncodingBuffer>(this, &FailEncoding);
  }
  int32_t CorruptionErrorCode() const override { return KORVAL_FILECORRUPT; }
  void CheckFileLimits() override {
    if (Used >= Settings().MaximumNumRecords) RaiseError(KORVAL_TABLEFULL);
  }
  void IncIOBlocksUsed() override { ++Used; }
  int32_t GetMaxBuffers() const override {
    return ComputeMaxBuffers(BufferSize(), Settings().MaxDataBufferSize,
                             Settings().MaxDataBufferCount);
  }
  int32_t GetMaxReadAheadBuffers() const override { return ReadAheadLimit; }
  int32_t GetStagedReadBytes() const override { return StagedBlocks * BlockSize; }
  int32_t GetIOBlockSize() const override { return BlockSize; }
  int32_t GetBufferSize() const override { return BlockSize; }
  int64_t GetHeaderSize() const override { return TestHeaderSize; }
  int32_t GetIOBlocksUsed() const override { return Used; }
  int32_t GetLastUpdateStamp() const override { return 0; }
  int32_t GetMRUBuffers() const override { return DataMRUBuffers; }
  int32_t GetBufferExpand() const override { return DataBufferExpand; }
  int32_t GetReadAheadCount(TCacheCursor*, uint8_t) override { return ReadAhead; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(TCacheCursor*, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  // The file's bytes of block n, read past the cache.
  std::vector<uint8_t> OnDisk(int32_t n) {
    std::vector<uint8_t> bytes(BlockSize, 0);
    Seek(TestHeaderSize + int64_t{n - 1} * BlockSize, SeekFromBeginning);
    Read(bytes.data(), BlockSize, true);
    return bytes;
  }
  void PutOnDisk(int32_t n, uint8_t value) {
    std::vector<uint8_t> bytes(BlockSize, value);
    Seek(TestHeaderSize + int64_t{n - 1} * BlockSize, SeekFromBeginning);
    Write(bytes.data(), BlockSize);
  }
  // Gets block n, optionally fills it with `value` (dirty), and puts it back.
  void Touch(int32_t n, int value = -1) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(GetBuffer(nullptr, 0, n, false, ReadNoDirection, b));
    if (value >= 0) {
      std::vector<uint8_t> bytes(BlockSize, uint8_t(value));
      b->CopyBuffer(bytes.data());
    }
    PutBuffer(b);
  }
  uint8_t CachedByte(int32_t n) const { return FindCachedBuffer(n)->Buffer()[0]; }
  using TBufferedFile::TruncateAt;
  // Writes fail as on a full disk while FailWrites is set.
  void Write(const void* buffer, int32_t numBytes) override {
    if (FailWrites) RaiseError(KORVAL_WRITEERR);
    TBufferedFile::Write(buffer, numBytes);
  }

  bool FailWrites = false;
  bool FailEncoding = false;

  int32_t Used = 0;
  int32_t ReadAhead = 1;
  int32_t ReadAheadLimit = 1;
  int32_t StagedBlocks = 0;
};

// A cache limit of `blocks` blocks of 8 bytes.
void LimitCache(TTestTable& table, int32_t blocks) {
  table.Settings.MaxDataBufferSize = blocks * (BlockSize + BufferObjectOverhead);
}

struct TFixture {
  explicit TFixture(bool exclusive = false, int32_t blocks = 20, int32_t cacheBlocks = 64,
                    bool onDisk = false) {
    LimitCache(table, cacheBlocks);
    file = std::make_unique<TBlockFile>(&table, &registry, exclusive, blocks,
                                        onDisk ? folder.Engine("blocks.dat") : AnsiString());
  }
  testing::TTestFolder folder;
  TTestTable table;
  TFileRegistry registry;
  std::unique_ptr<TBlockFile> file;
};

TEST(BufferCacheTest, MaxBuffersFollowTheByteAndCountLimits) {
  EXPECT_EQ(ComputeMaxBuffers(100, 32768, 8192), 32768 / (100 + BufferObjectOverhead));
  EXPECT_EQ(ComputeMaxBuffers(40000, 32768, 8192), 1);
  EXPECT_EQ(ComputeMaxBuffers(0, 32768, 8192), 8192);
  EXPECT_EQ(ComputeMaxBuffers(1, 1 << 30, 8192), 8192);
  EXPECT_EQ(ComputeMaxBuffers(8, 32768, 0), 1);
}

TEST(BufferCacheTest, HitsMissesAndTheErrorsOfBadNumbers) {
  TFixture f;
  TBuffer* b = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 3, false, ReadNoDirection, b));
  EXPECT_EQ(b->Number(), 3);
  EXPECT_EQ(b->Buffer()[0], 3);
  EXPECT_EQ(b->UseCount(), 1);
  f.file->PutBuffer(b);
  EXPECT_EQ(b->UseCount(), 0);
  f.file->Touch(3);
  EXPECT_EQ(f.file->Statistics().CacheMisses(), 1);
  EXPECT_EQ(f.file->Statistics().CacheHits(), 1);
  EXPECT_EQ(f.file->Statistics().Reads(), 1);
  EXPECT_EQ(f.file->Statistics().TotalReads(), BlockSize);
  f.file->PutBuffer(nullptr);

  for (int32_t bad : {0, -1, 22, INT32_MIN})
    EXPECT_EQ(ErrorCode([&] { f.file->GetBuffer(nullptr, 0, bad, false, 0, b); }),
              KORVAL_FILECORRUPT)
        << bad;
}

TEST(BufferCacheTest, AppendingCountsTheBlockAndReadsNothing) {
  TFixture f(false, 5);
  TBuffer* b = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 6, false, ReadNoDirection, b));
  EXPECT_EQ(f.file->Used, 6);
  EXPECT_EQ(f.file->Statistics().Reads(), 0);
  EXPECT_EQ(b->Buffer()[0], 0);
  EXPECT_EQ(f.file->FileSize(), TestHeaderSize + 6 * BlockSize);
  f.file->PutBuffer(b);
  f.table.Settings.MaximumNumRecords = 6;
  EXPECT_EQ(ErrorCode([&] { f.file->GetBuffer(nullptr, 0, 7, false, 0, b); }), KORVAL_TABLEFULL);
  EXPECT_EQ(f.file->Used, 6);
}

struct TReadAheadCase {
  const char* what;
  std::vector<int32_t> cached;
  int32_t number;
  uint8_t direction;
  int32_t first, last;  // blocks the read covers
};

TEST(BufferCacheTest, ReadAheadWindows) {
  const TReadAheadCase cases[] = {
      {"forward, stops before the next cached block", {5, 13}, 10, ReadForward, 10, 12},
      {"forward, no cached block below: runs over 13", {13}, 10, ReadForward, 10, 17},
      {"forward, stops at the end of the file", {}, 18, ReadForward, 18, 20},
      {"backward, stops after the cached block below", {7, 20}, 10, ReadBackward, 8, 10},
      {"backward, stops at block 1", {}, 3, ReadBackward, 1, 3},
      {"no direction reads one block", {}, 10, ReadNoDirection, 10, 10},
  };
  for (const TReadAheadCase& c : cases) {
    TFixture f;
    for (int32_t n : c.cached) f.file->Touch(n);
    f.file->ReadAhead = 8;
    const int32_t readsBefore = f.file->Statistics().Reads();
    const int64_t bytesBefore = f.file->Statistics().TotalReads();
    TBuffer* b = nullptr;
    ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, c.number, true, c.direction, b)) << c.what;
    EXPECT_EQ(b->Number(), c.number) << c.what;
    EXPECT_EQ(f.file->Statistics().Reads() - readsBefore, 1) << c.what;
    EXPECT_EQ(f.file->Statistics().TotalReads() - bytesBefore, (c.last - c.first + 1) * BlockSize)
        << c.what;
    std::set<int32_t> expected(c.cached.begin(), c.cached.end());
    for (int32_t n = c.first; n <= c.last; ++n) expected.insert(n);
    std::set<int32_t> cached;
    for (int32_t n = 1; n <= 20; ++n)
      if (f.file->Contents().FindCachedBuffer(n) != nullptr) cached.insert(n);
    EXPECT_EQ(cached, expected) << c.what;
    f.file->PutBuffer(b);
  }
}

// Inside a transaction a miss without a direction reads on to the end of
// the system's page (4096 bytes: blocks 10 to 510 after the 16-byte header)
// and stages the blocks after the one asked for; they serve later misses
// without a read and are cached only when asked for.
TEST(BufferCacheTest, AMissInATransactionReadsToTheEndOfItsPage) {
  TFixture f(false, 1000);
  f.file->StagedBlocks = 8;  // a file that stages what it reads ahead
  f.table.Transaction = true;
  f.file->Touch(10);
  EXPECT_EQ(f.file->Statistics().Reads(), 1);
  EXPECT_EQ(f.file->Statistics().TotalReads(), 501 * BlockSize);
  for (int32_t n : {20, 300, 510}) {
    f.file->Touch(n);
    EXPECT_EQ(f.file->CachedByte(n), uint8_t(n));
  }
  EXPECT_EQ(f.file->Statistics().Reads(), 1);
  EXPECT_EQ(f.file->Contents().BufferCount(), 4u);
  // The next page, whose read stops at the file's end (block 1000).
  f.file->Touch(511);
  f.file->Touch(1000);
  EXPECT_EQ(f.file->Statistics().Reads(), 2);
  EXPECT_EQ(f.file->Statistics().TotalReads(), (501 + 490) * BlockSize);
  EXPECT_EQ(f.file->CachedByte(1000), uint8_t(1000));
  // Outside a transaction a miss reads its block alone.
  f.table.Transaction = false;
  f.file->Touch(5);
  EXPECT_EQ(f.file->Statistics().TotalReads(), (501 + 490 + 1) * BlockSize);
}

TEST(BufferCacheTest, ReadAheadRefreshesCleanBlocksAndKeepsDirtyOnes) {
  TFixture f;
  f.file->Touch(12);      // clean
  f.file->Touch(13, 99);  // dirty, queued
  f.file->Touch(14);
  TBuffer* held = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 14, false, 0, held));  // in use
  // Another process changes 12, 13 and 14 on disk.
  for (int32_t n : {12, 13, 14}) f.file->PutOnDisk(n, 50);
  f.file->ReadAhead = 8;
  TBuffer* b = nullptr;
  // Block 10 with no cached block below it: the window runs over 12 to 14
  // up to 17.
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 10, true, ReadForward, b));
  EXPECT_EQ(f.file->Statistics().TotalReads() - 3 * BlockSize, 8 * BlockSize);
  f.file->PutBuffer(b);
  EXPECT_EQ(f.file->CachedByte(12), 50);  // clean: refreshed
  EXPECT_EQ(f.file->CachedByte(13), 99);  // dirty: kept
  EXPECT_EQ(f.file->CachedByte(14), 14);  // in use: kept
  f.file->PutBuffer(held);
}

TEST(BufferCacheTest, FlushWritesRunsOfConsecutiveBlocks) {
  struct Case {
    bool exclusive;
    std::vector<int32_t> queued;
    int32_t writes;
  };
  const Case cases[] = {
      {true, {5, 6, 7, 9}, 2},  {true, {9, 7, 5, 6}, 2},  // exclusive files write in number order
      {false, {5, 6, 7, 9}, 2}, {false, {9, 5, 6, 7}, 2},
      {false, {5, 7, 6}, 3},  // shared files write in queue order
  };
  for (const Case& c : cases) {
    TFixture f(c.exclusive);
    for (int32_t n : c.queued) f.file->Touch(n, 100 + n);
    EXPECT_EQ(f.file->Contents().WriteBufferCount(), c.queued.size());
    EXPECT_TRUE(f.file->FlushBuffers());
    EXPECT_EQ(f.file->Statistics().Writes(), c.writes);
    EXPECT_EQ(f.file->Contents().WriteBufferCount(), 0u);
    for (int32_t n : c.queued) {
      EXPECT_EQ(f.file->OnDisk(n)[0], 100 + n);
      EXPECT_FALSE(f.file->Contents().FindCachedBuffer(n)->IsDirty());
    }
    EXPECT_EQ(f.file->OnDisk(8)[0], 8);
    EXPECT_FALSE(f.file->FlushBuffers());
  }
}

// A run longer than one write's bytes goes out in pieces from one reused
// buffer: each piece at its own place, and the run after them whole.
TEST(BufferCacheTest, FlushWritesALongRunInPiecesAtTheirPlaces) {
  const int32_t perWrite = SpillCopyBytes / BlockSize;
  const int32_t last = perWrite + 2;  // pieces of perWrite and 2 blocks
  const auto value = [](int32_t n) { return static_cast<uint8_t>(n % 251); };
  for (bool exclusive : {false, true}) {
    TFixture f(exclusive, 0);
    f.table.Transaction = true;  // the cache grows instead of writing early
    for (int32_t n = 1; n <= last; ++n) f.file->Touch(n, value(n));
    f.file->Touch(last + 1);      // appended, never changed: not written
    f.file->Touch(last + 2, 77);  // a run of its own
    ASSERT_TRUE(f.file->FlushBuffers());
    EXPECT_EQ(f.file->Statistics().Writes(), 3) << exclusive;
    int32_t wrong = 0;
    for (int32_t n = 1; n <= last; ++n)
      if (f.file->OnDisk(n) != std::vector<uint8_t>(BlockSize, value(n))) ++wrong;
    EXPECT_EQ(wrong, 0) << exclusive;
    EXPECT_EQ(f.file->OnDisk(last + 1), std::vector<uint8_t>(BlockSize, 0)) << exclusive;
    EXPECT_EQ(f.file->OnDisk(last + 2), std::vector<uint8_t>(BlockSize, 77)) << exclusive;
  }
}

// On disk, changed blocks close together go in one write with the file's
// bytes between them, unless a whole page of the system's cache lies between
// (blocks of 8 bytes: 512 a page). The journal saves the changed blocks
// alone, and a rollback puts every byte back.
TEST(BufferCacheTest, FlushWritesCloseBlocksOfADiskFileInOneSpan) {
  struct Case {
    const char* what;
    bool exclusive;
    std::vector<int32_t> queued;
    int32_t writes;
    uint32_t journalRuns;  // runs of consecutive changed blocks
  };
  const Case cases[] = {
      {"gaps inside pages written anyway", false, {5, 15, 25, 26}, 1, 3},
      {"a whole page between", false, {5, 1100}, 2, 2},
      {"a shared queue out of order", false, {25, 5, 15}, 2, 3},
      {"an exclusive file in number order", true, {25, 5, 15}, 1, 3},
      {"one run", false, {7, 8, 9}, 1, 1},
  };
  for (const Case& c : cases) {
    TFixture f(c.exclusive, 2000, 64, true);
    TRollbackJournal journal(f.folder.Engine());
    f.table.JournalInUse = &journal;
    for (int32_t n : c.queued) f.file->Touch(n, 100 + n % 100);
    journal.Begin(false);
    EXPECT_TRUE(f.file->FlushBuffers()) << c.what;
    EXPECT_EQ(f.file->Statistics().Writes(), c.writes) << c.what;
    EXPECT_EQ(journal.FrameCount(), 1 + c.journalRuns) << c.what;  // the file's frame first
    const std::set<int32_t> changed(c.queued.begin(), c.queued.end());
    for (int32_t n = 1; n <= 1200; ++n) {
      const uint8_t expected = changed.count(n) != 0 ? 100 + n % 100 : uint8_t(n);
      ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, expected)) << c.what << " " << n;
    }
    journal.Rollback();
    for (int32_t n = 1; n <= 1200; ++n)
      ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, uint8_t(n)))
          << c.what << " " << n;
  }
}

// Changed blocks without file images, scattered: those within one window
// are read in one piece and each saved from it (a frame each); a run of
// consecutive ones is one frame; one past the window is read on its own.
// The journal puts every one of them back, and nothing between them moves.
TEST(BufferCacheTest, TheJournalReadsScatteredBlocksWithoutImagesInOneWindow) {
  const int32_t far = static_cast<int32_t>(JournalWindowBytes / BlockSize) + 100;
  const std::vector<int32_t> changed = {5, 15, 25, 26, far};
  TFixture f(false, far + 10, 64, true);
  TRollbackJournal journal(f.folder.Engine());
  f.table.JournalInUse = &journal;
  for (int32_t n : changed) f.file->Touch(n, 100 + n % 100);
  journal.Begin(false);
  EXPECT_TRUE(f.file->Journaling().JournalQueuedWrites(journal));
  EXPECT_TRUE(f.file->FlushBuffers());
  // The file's frame, the header's, one a block.
  EXPECT_EQ(journal.FrameCount(), 2 + changed.size());
  for (int32_t n : changed)
    ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, 100 + n % 100)) << n;
  journal.Rollback();
  for (int32_t n = 1; n <= far + 10; ++n)
    ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, uint8_t(n))) << n;
}

// A journal that saved more than 1 MB has its frames cut off behind the
// zeroed header when it ends; a small one keeps them to be written over.
// Either way the slot serves the next journal.
TEST(BufferCacheTest, AnEndedJournalCutsOffLargeFrames) {
  constexpr int64_t CutBytes = 1 << 20;
  TFixture f(false, 200000, 64, true);
  TRollbackJournal journal(f.folder.Engine());
  const std::string slot = f.folder.Native("korval.j00");
  struct Case {
    const char* what;
    int64_t saved;
    bool cut;
  };
  const Case cases[] = {{"small", 4096, false},
                        {"large", CutBytes + 8 * BlockSize, true},
                        {"small after a cut", 64, false}};
  for (const Case& c : cases) {
    journal.Begin(false);
    journal.Save(*f.file, TestHeaderSize, c.saved);
    journal.Write();
    journal.End();
    const auto size = static_cast<int64_t>(std::filesystem::file_size(slot));
    EXPECT_EQ(size == JOURNAL_FRAMES_OFFSET, c.cut) << c.what << " " << size;
    EXPECT_GT(size, JOURNAL_FRAMES_OFFSET - 1) << c.what;
  }
  // A journal in the cut slot still puts the file back.
  journal.Begin(false);
  journal.Save(*f.file, TestHeaderSize, BlockSize);
  journal.Write();
  f.file->PutOnDisk(1, 77);
  journal.Rollback();
  EXPECT_EQ(f.file->OnDisk(1), std::vector<uint8_t>(BlockSize, 1));
}

// A journal whose frames pass the 1 MiB kept in memory writes them to the
// slot ahead of the header that counts them: until Write, the slot holds
// frames but no journal (a crash there has nothing to roll back); after it
// the header counts every frame and a rollback puts every byte back.
TEST(BufferCacheTest, ALargeJournalWritesItsFramesAheadOfItsHeader) {
  TFixture f(false, 200000, 64, true);
  TRollbackJournal journal(f.folder.Engine());
  const int64_t saved = int64_t{JOURNAL_MAX_CHUNK} + JOURNAL_MAX_CHUNK / 2;
  const int32_t lastBlock = static_cast<int32_t>(saved / BlockSize);
  const auto slotHeader = [&] {
    const std::string slot = f.folder.ReadNative("korval.j00");
    const std::vector<uint8_t> area(slot.begin(), slot.begin() + JOURNAL_HEADER_AREA_SIZE);
    return std::make_pair(slot.size(), DecodeJournalHeaders(area));
  };
  journal.Begin(false);
  journal.Save(*f.file, TestHeaderSize, saved);
  const auto [aheadSize, aheadHeader] = slotHeader();
  EXPECT_GT(aheadSize, JOURNAL_MAX_CHUNK);
  EXPECT_FALSE(aheadHeader.has_value());
  EXPECT_EQ(journal.FrameCount(), 0u);
  journal.Write();
  const auto [size, header] = slotHeader();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->FrameCount, journal.FrameCount());
  EXPECT_EQ(header->FramesEnd, static_cast<int64_t>(size));
  for (int32_t n : {1, lastBlock / 2, lastBlock}) f.file->PutOnDisk(n, 77);
  journal.Rollback();
  for (int32_t n : {1, lastBlock / 2, lastBlock})
    EXPECT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, uint8_t(n))) << n;
}

// A commit of a file cut off at each of its writes in turn (a child process
// ends there, as a crash would): the next recovery of the folder finds the
// file as before, byte for byte, and an uncut commit leaves it changed. A
// small journal's frames and its first header go in one write; a journal
// past the frames kept in memory writes them ahead of the header that
// counts them, so a cut between leaves a slot that holds no journal.
TEST(BufferCacheTest, AJournaledFlushCutOffAtAnyWriteLeavesTheFileAsBefore) {
  struct Case {
    const char* what;
    int32_t changed;  // blocks 1 ... changed
    int writes;       // of the uncut commit; 0: not checked
  };
  const int32_t blocks = static_cast<int32_t>(JOURNAL_MAX_CHUNK / BlockSize) + 5000;
  const Case cases[] = {
      {"one block: frames and header, the block, the end", 1, 3},
      {"frames past the memory's share", blocks - 10, 0},
  };
  testing::TTestFolder folder;
  // The file as made (block n holds n), by a file object that is gone again:
  // recovery opens the file by its name.
  const auto make = [&](auto&& use) {
    TTestTable table;
    LimitCache(table, 64);
    TFileRegistry registry;
    TBlockFile file(&table, &registry, false, blocks, folder.Engine("blocks.dat"));
    use(table, file);
  };
  make([](TTestTable&, TBlockFile&) {});
  const std::string before = folder.ReadNative("blocks.dat");
  for (const Case& c : cases) {
    const auto commitInChild = [&](int exitAt) {
      return testing::RunInChild([&] {
        int seen = 0;
        make([&](TTestTable& table, TBlockFile& file) {
          TRollbackJournal journal(folder.Engine());
          table.JournalInUse = &journal;
          for (int32_t n = 1; n <= c.changed; ++n) file.Touch(n, 200);
          journal.Begin(false);
          testing::TExitAtWrite::Arm(exitAt);
          file.Journaling().JournalQueuedWrites(journal);
          journal.Write();
          file.FlushBuffers();
          journal.End();
          seen = testing::TExitAtWrite::Seen();
          testing::TExitAtWrite::Left() = 0;
        });
        return 10 + seen;
      });
    };
    const int writes = commitInChild(1 << 20) - 10;
    ASSERT_GT(writes, 0) << c.what;
    if (c.writes > 0) {
      EXPECT_EQ(writes, c.writes) << c.what;
    }
    EXPECT_NE(folder.ReadNative("blocks.dat"), before) << c.what;
    for (int cut = 1; cut <= writes; ++cut) {
      ASSERT_EQ(commitInChild(cut), 0) << c.what << " " << cut;
      TRollbackJournal::RecoverFolder(folder.Engine());
      ASSERT_EQ(folder.ReadNative("blocks.dat"), before) << c.what << " " << cut;
    }
  }
}

// A flush under a journal keeps the file images of the blocks that stay
// cached: all of them in a cache within its limit; in one a transaction
// grew past it, the most recently used as many as the limit, which are
// those the adjustment after the commit keeps.
TEST(BufferCacheTest, AFlushKeepsFileImagesOfTheBlocksThatStayCached) {
  struct Case {
    const char* what;
    int32_t changed;  // blocks 1 … changed, in that order
    int32_t firstImaged;
  };
  const Case cases[] = {{"within the limit", 4, 1}, {"grown past it", 10, 7}};
  for (const Case& c : cases) {
    TFixture f(false, 20, 4, true);
    TRollbackJournal journal(f.folder.Engine());
    f.table.JournalInUse = &journal;
    f.table.Transaction = true;
    for (int32_t n = 1; n <= c.changed; ++n) f.file->Touch(n, 100 + n);
    journal.Begin(false);
    ASSERT_TRUE(f.file->FlushBuffers()) << c.what;
    for (int32_t n = 1; n <= c.changed; ++n) {
      const TBuffer* b = f.file->Contents().FindCachedBuffer(n);
      ASSERT_NE(b, nullptr) << c.what << " " << n;
      EXPECT_EQ(b->FileImage() != nullptr, n >= c.firstImaged) << c.what << " " << n;
      if (b->FileImage() != nullptr) {
        EXPECT_EQ(b->FileImage()[0], 100 + n) << c.what << " " << n;
      }
    }
    journal.End();
    f.table.Transaction = false;
    f.file->AdjustBuffers();
    for (int32_t n = 1; n <= c.changed; ++n) {
      const TBuffer* b = f.file->Contents().FindCachedBuffer(n);
      EXPECT_EQ(b != nullptr, n >= c.firstImaged) << c.what << " " << n;
      if (b != nullptr) {
        EXPECT_NE(b->FileImage(), nullptr) << c.what << " " << n;
      }
    }
  }
}

// A commit keeps no file image of the blocks its transaction appended (a
// fresh allocation each, for bytes the next transaction may never change);
// the blocks it read keep theirs. The next transaction that changes an
// appended block journals its old bytes from the file, so a rollback brings
// back what the first commit wrote.
TEST(BufferCacheTest, ACommitKeepsNoImagesOfTheBlocksItAppended) {
  for (const int32_t appended : {1, 3}) {
    SCOPED_TRACE(appended);
    TFixture f(false, 4, 64, true);
    TRollbackJournal journal(f.folder.Engine());
    f.table.JournalInUse = &journal;
    const auto commit = [&](bool keep) {
      journal.Begin(false);
      f.file->Journaling().JournalQueuedWrites(journal);
      journal.Write();
      ASSERT_TRUE(f.file->FlushBuffers());
      if (keep) return;
      journal.Rollback();
      f.file->FreeBuffers();
    };
    f.table.Transaction = true;
    f.file->Touch(2, 50);
    for (int32_t n = 5; n < 5 + appended; ++n) f.file->Touch(n, 60 + n);
    commit(true);
    if (HasFatalFailure()) return;
    const TBuffer* read = f.file->Contents().FindCachedBuffer(2);
    ASSERT_NE(read->FileImage(), nullptr);
    EXPECT_EQ(read->FileImage()[0], 50);
    for (int32_t n = 5; n < 5 + appended; ++n)
      EXPECT_EQ(f.file->Contents().FindCachedBuffer(n)->FileImage(), nullptr) << n;
    journal.End();

    // Changed again and rolled back: the appended blocks' old bytes came
    // from the file.
    for (int32_t n = 5; n < 5 + appended; ++n) f.file->Touch(n, 90);
    f.file->Touch(2, 91);
    commit(false);
    if (HasFatalFailure()) return;
    f.table.Transaction = false;
    EXPECT_EQ(f.file->OnDisk(2), std::vector<uint8_t>(BlockSize, 50));
    for (int32_t n = 5; n < 5 + appended; ++n)
      EXPECT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, uint8_t(60 + n))) << n;
  }
}

// Blocks only cached (appended, unchanged) between changed ones are not in
// the file: there is nothing of the file's to write there, and the runs go
// one by one as before.
TEST(BufferCacheTest, ASpanOverBlocksNotInTheFileWritesItsRunsAlone) {
  TFixture f(false, 20, 64, true);
  f.file->Touch(21, 121);
  f.file->Touch(22);
  f.file->Touch(23, 123);
  EXPECT_TRUE(f.file->FlushBuffers());
  EXPECT_EQ(f.file->Statistics().Writes(), 2);
  EXPECT_EQ(f.file->OnDisk(21)[0], 121);
  EXPECT_EQ(f.file->OnDisk(22), std::vector<uint8_t>(BlockSize, 0));
  EXPECT_EQ(f.file->OnDisk(23)[0], 123);
}

// Changes blocks in the order given (100 + n in block n); a block past the
// ones used is appended after those before it, which stay unchanged.
void ChangeInOrder(TBlockFile& file, const std::vector<int32_t>& order) {
  for (int32_t n : order) {
    while (file.Used + 1 < n) file.Touch(file.Used + 1);
    file.Touch(n, 100 + n);
  }
}

// A flush that found the file's end by a span's short read writes later
// spans past that end run by run, and spans within it (the file's old
// bytes, or blocks this flush wrote) in one piece. The next flush learns
// the end again: blocks another writer appended in between are the
// file's bytes of its spans.
TEST(BufferCacheTest, SpansPastTheEndAFlushFoundWriteTheirRunsAlone) {
  struct Case {
    const char* what;
    std::vector<int32_t> queued;  // a shared file's queue order
    int32_t writes;
  };
  const Case cases[] = {
      {"past the end, then within the old bytes", {21, 23, 5, 7}, 3},
      {"past the end, then a span reaching past it", {21, 23, 5, 7, 25, 27}, 6},
      {"then over blocks this flush wrote", {21, 23, 22, 24}, 3},
      {"within, then past the end", {5, 7, 21, 23}, 4},
  };
  for (const Case& c : cases) {
    TFixture f(false, 20, 64, true);
    ChangeInOrder(*f.file, c.queued);
    EXPECT_TRUE(f.file->FlushBuffers()) << c.what;
    EXPECT_EQ(f.file->Statistics().Writes(), c.writes) << c.what;
    const std::set<int32_t> changed(c.queued.begin(), c.queued.end());
    const int32_t last = *changed.rbegin();
    for (int32_t n = 1; n <= last; ++n) {
      const uint8_t expected =
          changed.count(n) != 0 ? uint8_t(100 + n) : (n <= 20 ? uint8_t(n) : uint8_t{0});
      ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, expected)) << c.what << " " << n;
    }
  }

  TFixture f(false, 20, 64, true);
  ChangeInOrder(*f.file, {21, 23});
  ASSERT_TRUE(f.file->FlushBuffers());
  ASSERT_EQ(f.file->Statistics().Writes(), 2);
  // Another writer's blocks 24 to 30, past the cache.
  for (int32_t n = 24; n <= 30; ++n) f.file->PutOnDisk(n, uint8_t(200 + n));
  f.file->Used = 30;
  ChangeInOrder(*f.file, {25, 27});
  ASSERT_TRUE(f.file->FlushBuffers());
  EXPECT_EQ(f.file->Statistics().Writes(), 3);
  EXPECT_EQ(f.file->OnDisk(25), std::vector<uint8_t>(BlockSize, 125));
  EXPECT_EQ(f.file->OnDisk(26), std::vector<uint8_t>(BlockSize, 226));
  EXPECT_EQ(f.file->OnDisk(27), std::vector<uint8_t>(BlockSize, 127));
  EXPECT_EQ(f.file->OnDisk(28), std::vector<uint8_t>(BlockSize, 228));
}

// The journal's window over scattered blocks reaches past the file's end
// when some of them were appended: it saves the old bytes of those within
// it, and a rollback puts them back and cuts the appended ones off.
TEST(BufferCacheTest, TheJournalsWindowStopsAtTheFilesOldEnd) {
  struct Case {
    const char* what;
    std::vector<int32_t> changed;
    uint32_t savedBlocks;
  };
  const Case cases[] = {
      {"across the end", {5, 15, 23, 25}, 2},
      {"all past the end", {21, 23, 25}, 0},
      {"the last block and past it", {18, 20, 22}, 2},
  };
  for (const Case& c : cases) {
    TFixture f(false, 20, 64, true);
    TRollbackJournal journal(f.folder.Engine());
    f.table.JournalInUse = &journal;
    ChangeInOrder(*f.file, c.changed);
    journal.Begin(false);
    EXPECT_TRUE(f.file->Journaling().JournalQueuedWrites(journal)) << c.what;
    EXPECT_TRUE(f.file->FlushBuffers()) << c.what;
    // The file's frame, the header's, one a block of the old file.
    EXPECT_EQ(journal.FrameCount(), 2 + c.savedBlocks) << c.what;
    for (int32_t n : c.changed)
      ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, 100 + n)) << c.what << " " << n;
    journal.Rollback();
    for (int32_t n = 1; n <= 20; ++n)
      ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, uint8_t(n)))
          << c.what << " " << n;
    EXPECT_EQ(std::filesystem::file_size(f.folder.Native("blocks.dat")),
              static_cast<uintmax_t>(TestHeaderSize + 20 * BlockSize))
        << c.what;
  }
}

TEST(BufferCacheTest, FlushSkipsHeldBlocksOfExclusiveFilesAndRefusesThemInSharedOnes) {
  TFixture ex(true);
  ex.file->Touch(5, 55);
  TBuffer* held = nullptr;
  ASSERT_TRUE(ex.file->GetBuffer(nullptr, 0, 5, false, 0, held));
  EXPECT_FALSE(ex.file->FlushBuffers());
  ex.file->PutBuffer(held);
  EXPECT_TRUE(ex.file->FlushBuffers());
  EXPECT_EQ(ex.file->OnDisk(5)[0], 55);

  TFixture sh(false);
  sh.file->Touch(5, 55);
  ASSERT_TRUE(sh.file->GetBuffer(nullptr, 0, 5, false, 0, held));
  EXPECT_EQ(ErrorCode([&] { sh.file->FlushBuffers(); }), KORVAL_FILECORRUPT);
  EXPECT_EQ(sh.file->Contents().WriteBufferCount(), 1u);  // still queued
  EXPECT_EQ(sh.file->OnDisk(5)[0], 5);
  sh.file->PutBuffer(held);
  EXPECT_TRUE(sh.file->FlushBuffers());
  EXPECT_EQ(sh.file->OnDisk(5)[0], 55);
}

// Blocks a failed flush did not write stay dirty, flagged and queued: a
// shared file, whose queue PutBuffer fills only with unflagged blocks, must
// still write them (and the changes made to them since) at its next flush.
TEST(BufferCacheTest, AFailedFlushKeepsEveryChange) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    TFixture f(exclusive);
    for (int32_t n : {5, 6, 9}) f.file->Touch(n, 100 + n);
    f.file->FailWrites = true;
    EXPECT_EQ(ErrorCode([&] { f.file->FlushBuffers(); }), KORVAL_WRITEERR);
    EXPECT_EQ(f.file->Contents().WriteBufferCount(), 3u);
    for (int32_t n : {5, 6, 9}) {
      EXPECT_TRUE(f.file->Contents().FindCachedBuffer(n)->IsDirty()) << n;
      EXPECT_TRUE(f.file->Contents().FindCachedBuffer(n)->WriteFlag()) << n;
    }
    f.file->FailWrites = false;
    f.file->Touch(6, 66);  // queued once only
    f.file->Touch(7, 77);
    EXPECT_TRUE(f.file->FlushBuffers());
    EXPECT_EQ(f.file->Contents().WriteBufferCount(), 0u);
    for (auto [n, value] : {std::pair{5, 105}, {6, 66}, {7, 77}, {9, 109}})
      EXPECT_EQ(f.file->OnDisk(n)[0], value) << n;
  }
}

TEST(BufferCacheTest, ABlockThatCannotEncodeKeepsItsRunQueued) {
  for (bool exclusive : {true, false}) {
    TFixture f(exclusive);
    f.file->FailEncoding = true;
    f.file->Touch(5, 55);
    f.file->Touch(6, 0xEE);
    f.file->Touch(7, 77);
    EXPECT_EQ(ErrorCode([&] { f.file->FlushBuffers(); }), KORVAL_FILECORRUPT) << exclusive;
    for (int32_t n : {5, 6, 7}) {
      EXPECT_TRUE(f.file->Contents().FindCachedBuffer(n)->IsDirty()) << exclusive << n;
      EXPECT_TRUE(f.file->Contents().FindCachedBuffer(n)->WriteFlag()) << exclusive << n;
      EXPECT_EQ(f.file->OnDisk(n)[0], n) << exclusive << n;
    }
    f.file->Touch(6, 66);
    EXPECT_TRUE(f.file->FlushBuffers());
    for (int32_t n : {5, 6, 7}) EXPECT_EQ(f.file->OnDisk(n)[0], n * 11) << n;
  }
}

TEST(BufferCacheTest, ABlockDroppedWhileHeldStaysValidUntilReleased) {
  // A change found at a miss drops the cache while the caller holds other
  // blocks; it releases them before it starts again.
  TFixture f(false);
  TTestCursor cursor(f.file.get());
  TBuffer* held = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 3, false, ReadNoDirection, held));
  held->Buffer()[0] = 33;
  held->SetIsDirty(true);
  EXPECT_FALSE(held->Dropped());
  cursor.Changed = true;
  TBuffer* missed = nullptr;
  EXPECT_FALSE(f.file->GetBuffer(&cursor, 0, 9, false, ReadNoDirection, missed));
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);
  EXPECT_EQ(f.file->Contents().DroppedBufferCount(), 1u);
  EXPECT_TRUE(held->Dropped());  // a holder that walks on must fetch again
  EXPECT_EQ(held->UseCount(), 1);
  EXPECT_EQ(held->Buffer()[0], 33);
  f.file->PutBuffer(held);
  EXPECT_EQ(f.file->Contents().DroppedBufferCount(), 0u);
  EXPECT_EQ(f.file->Contents().WriteBufferCount(), 0u);
  EXPECT_FALSE(f.file->FlushBuffers());
  cursor.Changed = false;
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 3, false, ReadNoDirection, held));
  EXPECT_EQ(held->Buffer()[0], 3);
  f.file->PutBuffer(held);
}

TEST(BufferCacheTest, AFullCacheOfDirtyBlocksGrowsUnlessItMayFlush) {
  struct Case {
    const char* what;
    bool exclusive;
    bool transaction;
    bool grows;
  };
  const Case cases[] = {
      {"shared", false, false, true},
      {"shared in a transaction", false, true, true},
      {"exclusive", true, false, false},
      {"exclusive in a transaction", true, true, true},
  };
  for (const Case& c : cases) {
    TFixture f(c.exclusive, 0, 4);
    f.table.Transaction = c.transaction;
    ASSERT_EQ(f.file->Contents().BufferCapacity(), 4);
    for (int32_t n = 1; n <= 5; ++n) f.file->Touch(n, n);  // appends
    if (c.grows) {
      EXPECT_EQ(f.file->Contents().BufferCapacity(), 4 + DataBufferExpand) << c.what;
      EXPECT_EQ(f.file->Contents().BufferCount(), 5u) << c.what;
      EXPECT_EQ(f.file->Statistics().Writes(), 0) << c.what;
      EXPECT_EQ(f.file->GetSize(), TestHeaderSize) << c.what;
    } else {
      EXPECT_EQ(f.file->Contents().BufferCapacity(), 4) << c.what;
      EXPECT_EQ(f.file->Statistics().Writes(), 1) << c.what;  // blocks 1 to 4 in one run
      EXPECT_EQ(f.file->GetSize(), TestHeaderSize + 4 * BlockSize) << c.what;
    }
    // A flush and an adjustment bring the cache back to its limit.
    f.file->FlushBuffers();
    f.file->AdjustBuffers();
    EXPECT_EQ(f.file->Contents().BufferCapacity(), 4) << c.what;
    EXPECT_LE(f.file->Contents().BufferCount(), 4u) << c.what;
    for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(f.file->OnDisk(n)[0], n) << c.what;
  }
}

// The index of blocks keeps room for what the transaction that just ended
// held, so that the next one like it fills the index without growing it,
// and no more: room kept for a large transaction long past would make each
// commit's pass over the slots walk empty ones.
TEST(BufferCacheTest, TheBlockIndexKeepsRoomForTheLastTransactionItHeld) {
  TFixture f(false, 0, 4);
  // A transaction of `count` changed blocks from block 1 on (appended the
  // first time), committed: written, then the cache brought back.
  const auto transaction = [&](int32_t count, int value) {
    f.table.Transaction = true;
    for (int32_t n = 1; n <= count; ++n) f.file->Touch(n, value);
    f.table.Transaction = false;
    f.file->FlushBuffers();
    f.file->AdjustBuffers();
    EXPECT_LE(f.file->Contents().BufferCount(), 4u);
    return f.file->Contents().BlockIndexSlots();
  };
  ASSERT_GT(f.file->Contents().SpillLimit(), 4000);  // nothing spills below
  const size_t large = transaction(4000, 1);
  EXPECT_GE(large, 2u * 4000);
  const size_t small = transaction(100, 2);
  EXPECT_GE(small, 2u * 100);
  EXPECT_LE(small, 4u * 100);
  // The next transaction of that size finds the same room.
  EXPECT_EQ(transaction(100, 3), small);
  for (int32_t n = 1; n <= 4000; ++n) EXPECT_EQ(f.file->OnDisk(n)[0], n <= 100 ? 3 : 1) << n;
}

// An open sizes the index of blocks by the blocks it caches, not by the
// cache's limit: a large limit costs nothing until blocks come, and the
// index grows with them.
TEST(BufferCacheTest, TheBlockIndexGrowsWithTheBlocksCachedNotTheLimit) {
  constexpr int32_t Limit = 8192;  // the default count limit
  TFixture f(false, 3000, Limit);
  ASSERT_EQ(f.file->Contents().BufferCapacity(), Limit);
  EXPECT_LE(f.file->Contents().BlockIndexSlots(), 64u);
  for (int32_t n = 1; n <= 3000; ++n) f.file->Touch(n);
  EXPECT_EQ(f.file->Contents().BufferCount(), 3000u);
  EXPECT_GE(f.file->Contents().BlockIndexSlots(), 2u * 3000);
  EXPECT_LE(f.file->Contents().BlockIndexSlots(), 4u * 4096);
  for (int32_t n = 1; n <= 3000; ++n) ASSERT_EQ(f.file->CachedByte(n), uint8_t(n)) << n;
}

TEST(BufferCacheTest, AdjustingDropsTheLeastRecentlyUsedFreeBlocksOnly) {
  TFixture f(false, 20, 4);
  f.file->SetBufferAll(true);  // the cache grows instead of replacing
  TBuffer* held = nullptr;
  f.file->Touch(2, 22);  // queued
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 3, false, ReadNoDirection, held));
  for (int32_t n = 4; n <= 9; ++n) f.file->Touch(n);
  f.file->Touch(1);  // most recently used
  ASSERT_EQ(f.file->Contents().BufferCount(), 9u);
  f.file->SetBufferAll(false);
  f.file->AdjustBuffers();
  // Least recently used first: 2 (queued) and 3 (held) stay, 4 to 8 go.
  EXPECT_EQ(f.file->Contents().BufferCount(), 4u);
  EXPECT_EQ(f.file->Contents().BufferCapacity(), 4);
  for (int32_t n = 1; n <= 9; ++n)
    EXPECT_EQ(f.file->Contents().FindCachedBuffer(n) != nullptr, n <= 3 || n == 9) << n;
  EXPECT_EQ(f.file->CachedByte(2), 22);
  f.file->PutBuffer(held);
  // The kept blocks are still in number order for the flush.
  EXPECT_TRUE(f.file->FlushBuffers());
  EXPECT_EQ(f.file->OnDisk(2)[0], 22);
}

// Dropped blocks are kept as spares and handed out again: each must come
// back as the block it now stands for (read, appended, dirty, written), with
// nothing of the block it was.
TEST(BufferCacheTest, SpareBlocksComeBackAsTheirNewBlocks) {
  TFixture f(false, 20, 4);
  f.file->SetBufferAll(true);
  for (int32_t n = 1; n <= 12; ++n) f.file->Touch(n);
  f.file->Touch(3, 33);  // queued: stays
  f.file->SetBufferAll(false);
  f.file->AdjustBuffers();
  ASSERT_EQ(f.file->Contents().BufferCount(), 4u);
  f.file->SetBufferAll(true);
  for (int32_t n = 13; n <= 20; ++n) f.file->Touch(n);
  TBuffer* appended = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 21, false, ReadNoDirection, appended));
  EXPECT_TRUE(std::all_of(appended->Buffer(), appended->Buffer() + BlockSize,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_FALSE(appended->IsDirty());
  EXPECT_FALSE(appended->WriteFlag());
  EXPECT_EQ(appended->FileImage(), nullptr);
  f.file->PutBuffer(appended);
  for (int32_t n = 1; n <= 12; ++n) f.file->Touch(n);
  for (int32_t n = 1; n <= 20; ++n) EXPECT_EQ(f.file->CachedByte(n), n == 3 ? 33 : n) << n;
  f.file->Touch(15, 55);
  EXPECT_TRUE(f.file->FlushBuffers());
  for (int32_t n = 1; n <= 20; ++n)
    EXPECT_EQ(f.file->OnDisk(n)[0], n == 3 ? 33 : n == 15 ? 55 : n) << n;
}

// A block appended with its bytes must come out as GetBuffer and CopyBuffer
// would leave it, whichever block object it takes: a new one, a spare, or a
// replaced clean block that still holds another block's bytes and image;
// in a transaction, through spills as well. Each byte differs, so a block
// that kept anything of what it was shows it.
TEST(BufferCacheTest, AnAppendedBlockHoldsExactlyTheBytesGiven) {
  struct Case {
    const char* what;
    bool exclusive;
    bool transaction;
    bool onDisk;
    int32_t cacheBlocks;
  };
  const Case cases[] = {
      {"new blocks", false, false, false, 64},
      {"replaced clean blocks, shared", false, false, false, 4},
      {"replaced clean blocks, exclusive", true, false, false, 4},
      {"a transaction that spills", false, true, true, 4},
  };
  const auto image = [](int32_t n) {
    std::vector<uint8_t> bytes(BlockSize);
    for (int32_t i = 0; i < BlockSize; ++i) bytes[i] = static_cast<uint8_t>(n * 16 + i);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFixture f(c.exclusive, 10, c.cacheBlocks, c.onDisk);
    f.table.Settings.TransactionCacheMargin = 0;
    f.table.Written = true;
    f.file->ReadAheadLimit = 1;
    f.file->InitializeBuffers();
    // A cache full of clean blocks with file images, and spares from a
    // cache that grew and came back.
    f.file->SetBufferAll(true);
    for (int32_t n = 1; n <= 10; ++n) f.file->Touch(n);
    f.file->SetBufferAll(false);
    f.file->AdjustBuffers();
    f.table.Transaction = c.transaction;
    const auto readsBefore = f.file->Statistics().Reads();
    for (int32_t n = 11; n <= 30; ++n) {
      TBuffer* b = f.file->AppendBuffer(image(n).data());
      ASSERT_EQ(f.file->Used, n);
      EXPECT_EQ(b->Number(), n);
      EXPECT_EQ(b->UseCount(), 1);
      EXPECT_TRUE(b->IsDirty());
      EXPECT_FALSE(b->WriteFlag());
      EXPECT_EQ(b->FileImage(), nullptr);
      EXPECT_EQ(std::vector<uint8_t>(b->Buffer(), b->Buffer() + BlockSize), image(n)) << n;
      f.file->PutBuffer(b);
      if (!c.transaction) f.file->FlushBuffers();
    }
    EXPECT_EQ(f.file->Statistics().Reads(), readsBefore);  // an append reads nothing
    f.file->FlushBuffers();
    f.table.Transaction = false;
    for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(f.file->OnDisk(n)[0], n) << n;
    for (int32_t n = 11; n <= 30; ++n) EXPECT_EQ(f.file->OnDisk(n), image(n)) << n;
    f.file->FreeBuffers();
    for (int32_t n = 11; n <= 30; ++n) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, n, false, ReadNoDirection, b));
      EXPECT_EQ(std::vector<uint8_t>(b->Buffer(), b->Buffer() + BlockSize), image(n)) << n;
      f.file->PutBuffer(b);
    }
  }
}

TEST(BufferCacheTest, AnAppendPastTheTableLimitCountsNothing) {
  TFixture f(false, 5);
  f.table.Settings.MaximumNumRecords = 5;
  const std::vector<uint8_t> bytes(BlockSize, 0x5A);
  EXPECT_EQ(ErrorCode([&] { f.file->AppendBuffer(bytes.data()); }), KORVAL_TABLEFULL);
  EXPECT_EQ(f.file->Used, 5);
  EXPECT_EQ(f.file->Contents().FindCachedBuffer(6), nullptr);
}

TEST(BufferCacheTest, ASharedCacheKeepsQueuedBlocksAndAReadAheadWindow) {
  TFixture f(false, 20, 4);
  f.file->ReadAheadLimit = 2;
  f.file->InitializeBuffers();
  f.file->Touch(1, 11);  // queued
  f.file->Touch(2);
  f.file->Touch(3);
  f.file->Touch(4);
  // 4 cached, 1 queued + 2 read-ahead: a free block may be replaced.
  f.file->Touch(5);
  EXPECT_EQ(f.file->Contents().BufferCount(), 4u);
  EXPECT_EQ(f.file->CachedByte(1), 11);
  f.file->Touch(6, 66);
  EXPECT_EQ(f.file->Contents().BufferCount(), 4u);
  // 2 queued + 2 read-ahead = 4 cached: the cache grows rather than replace.
  f.file->Touch(7);
  EXPECT_EQ(f.file->Contents().BufferCount(), 5u);
  EXPECT_EQ(f.file->Contents().BufferCapacity(), 4 + DataBufferExpand);
  EXPECT_EQ(f.file->Statistics().Writes(), 0);
}

// Blocks 1 … ResidentLast kept resident with room for `Room` of them, as an
// index keeps the pages above its leaves; a full cache grows a block at a time.
class TResidentBlockFile : public TBlockFile {
public:
  TResidentBlockFile(TTestTable* table, TFileRegistry* registry, int32_t residentLast, int32_t room)
      : TBlockFile(table, registry, false, 40), ResidentLast(residentLast), Room(room) {}
  bool KeepsResident(const TBuffer& b) const override { return b.Number() <= ResidentLast; }
  int32_t GetResidentBuffers() const override { return Room; }
  int32_t GetBufferExpand() const override { return 1; }

  int32_t ResidentLast;
  int32_t Room;
};

// Misses pass the resident blocks over while they have room and replace the
// other blocks least recently used first, the cache staying at its limit;
// once they outgrow their room, the least recently used of them goes first.
TEST(BufferCacheTest, ResidentBlocksAreSparedInTheirOrderAndTheOthersTakeTurns) {
  {
    TTestTable table;
    TFileRegistry registry;
    LimitCache(table, 4);
    TResidentBlockFile file(&table, &registry, 2, 4);
    file.Touch(1);
    file.Touch(2);
    for (int32_t n = 10; n <= 30; ++n) {
      file.Touch(n);
      if (n % 3 == 0) file.Touch(2);
      ASSERT_EQ(file.Contents().BufferCount(), n == 10 ? 3u : 4u) << n;
    }
    for (int32_t n : {1, 2, 29, 30}) EXPECT_NE(file.Contents().FindCachedBuffer(n), nullptr) << n;
    file.Touch(31);  // replaces 29, not 30
    EXPECT_EQ(file.Contents().FindCachedBuffer(29), nullptr);
    EXPECT_NE(file.Contents().FindCachedBuffer(30), nullptr);
  }
  {
    TTestTable table;
    TFileRegistry registry;
    LimitCache(table, 4);
    TResidentBlockFile file(&table, &registry, 6, 2);
    // Past the limit the cache grows for them, while they have room.
    for (int32_t n = 1; n <= 6; ++n) file.Touch(n);
    ASSERT_EQ(file.Contents().BufferCount(), 6u);
    file.Touch(3);
    // Limit and room full: the least recently used block goes, then the next.
    file.Touch(10);
    file.Touch(11);
    for (int32_t n = 1; n <= 6; ++n)
      EXPECT_EQ(file.Contents().FindCachedBuffer(n) != nullptr, n >= 3) << n;
    EXPECT_EQ(file.Contents().BufferCount(), 6u);
  }
}

// At the cache's limit, over long runs of misses with blocks held now and
// then: the cache must hold what a plain list in order of use says, the
// victim being the least recently used free block, resident ones passed over
// while the cache is below its limit plus their room (the cache growing a
// block when only they are free). Resident blocks left unused while others
// come and go, and held blocks among the oldest, must change nothing.
TEST(BufferCacheTest, VictimsAreTheLeastRecentlyUsedAtTheLimitWithResidentBlocks) {
  struct TCase {
    int32_t residentLast;
    int32_t room;
    int32_t limit;
    int32_t holdEvery;  // a block taken and held for a while (0: never)
  };
  const TCase cases[] = {{8, 6, 4, 0}, {8, 6, 4, 5}, {8, 2, 4, 7}, {3, 10, 2, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "resident " << c.residentLast << " room " << c.room
                                      << " limit " << c.limit << " hold " << c.holdEvery);
    TTestTable table;
    TFileRegistry registry;
    LimitCache(table, c.limit);
    TResidentBlockFile file(&table, &registry, c.residentLast, c.room);
    std::vector<int32_t> order;  // the model: most recently used first
    std::vector<TBuffer*> held;
    size_t capacity = static_cast<size_t>(c.limit);
    const auto isHeld = [&](int32_t n) {
      return std::any_of(held.begin(), held.end(), [n](TBuffer* b) { return b->Number() == n; });
    };
    const auto use = [&](int32_t n) {
      const auto at = std::find(order.begin(), order.end(), n);
      if (at != order.end()) {
        order.erase(at);
      } else if (order.size() >= capacity) {
        const bool spare = order.size() < static_cast<size_t>(c.limit + c.room);
        const auto victim = std::find_if(order.rbegin(), order.rend(), [&](int32_t v) {
          return !isHeld(v) && !(spare && v <= c.residentLast);
        });
        if (victim == order.rend())
          ++capacity;
        else
          order.erase(std::next(victim).base());
      }
      order.insert(order.begin(), n);
    };
    std::mt19937 rng(20261216);
    for (int step = 0; step < 3000; ++step) {
      // Resident blocks come up a third of the time, each its own share.
      const int32_t n = rng() % 3 == 0 ? 1 + static_cast<int32_t>(rng() % c.residentLast)
                                       : c.residentLast + 1 + static_cast<int32_t>(rng() % 30);
      if (c.holdEvery > 0 && step % c.holdEvery == 0 && held.size() < 2 && !isHeld(n)) {
        TBuffer* b = nullptr;
        use(n);
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, ReadNoDirection, b));
        held.push_back(b);
      } else {
        use(n);
        file.Touch(n);
      }
      if (!held.empty() && step % 11 == 0) {
        file.PutBuffer(held.front());
        held.erase(held.begin());
      }
      ASSERT_EQ(file.Contents().BufferCount(), order.size()) << step;
      for (int32_t m : order) ASSERT_NE(file.Contents().FindCachedBuffer(m), nullptr) << step;
    }
    for (TBuffer* b : held) file.PutBuffer(b);
  }
}

// A large cache leaves a block used again where it lies while it was put
// first lately: blocks used every few misses must still be hits through any
// run of misses, the misses must keep the cache at its limit with the
// blocks used last in it, and blocks no longer used must go in their turn.
TEST(BufferCacheTest, BlocksUsedOftenStayCachedInALargeCache) {
  struct TCase {
    int32_t limit;
    int32_t hot;  // blocks 1 … hot, one used after every `every` misses
    int32_t every;
  };
  const TCase cases[] = {
      {MinRecentFrontBlocks, 4, 1}, {MinRecentFrontBlocks, 12, 3}, {256, 40, 1}, {256, 60, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "limit " << c.limit << " hot " << c.hot << " every " << c.every);
    constexpr int32_t Blocks = 3000;
    TFixture f(false, Blocks, c.limit);
    ASSERT_EQ(f.file->Contents().BufferCapacity(), c.limit);
    for (int32_t n = 1; n <= c.hot; ++n) f.file->Touch(n);
    int32_t next = c.hot + 1;  // the next block of the run of misses
    int32_t hot = 0;
    for (int step = 0; next <= Blocks - c.limit; ++step) {
      if (step % c.every == 0) {
        const int32_t misses = f.file->Statistics().CacheMisses();
        f.file->Touch(1 + hot);
        ASSERT_EQ(f.file->Statistics().CacheMisses(), misses) << "block " << 1 + hot;
        hot = (hot + 1) % c.hot;
      }
      f.file->Touch(next++);
      ASSERT_LE(f.file->Contents().BufferCount(), static_cast<size_t>(c.limit));
    }
    EXPECT_EQ(f.file->Contents().BufferCount(), static_cast<size_t>(c.limit));
    for (int32_t n = next - c.limit / 2; n < next; ++n)
      ASSERT_NE(f.file->Contents().FindCachedBuffer(n), nullptr) << n;
    // Left unused, they give way like any other block.
    while (next <= Blocks) f.file->Touch(next++);
    for (int32_t n = 1; n <= c.hot; ++n)
      EXPECT_EQ(f.file->Contents().FindCachedBuffer(n), nullptr) << n;
  }
}

// A small cache that a transaction grows large leaves a block used again
// where it lies while it was put first lately, as a large cache does: the
// blocks used at every few changes (an index's upper pages) must stay
// changed in the cache through every spill, the spills must take the blocks
// changed longest ago, and after the commit the cache, back at its small
// limit, must keep the exact order of use again.
TEST(BufferCacheTest, ACacheGrownInATransactionSpillsTheBlocksUsedLeastLately) {
  constexpr int32_t Limit = 16;  // below MinRecentFrontBlocks
  constexpr int32_t Hot = 4;
  TFixture f(false, 8, Limit, true);
  f.table.Settings.TransactionCacheMargin = 240 * (BlockSize + BufferObjectOverhead);
  f.table.Written = true;
  f.file->InitializeBuffers();
  ASSERT_EQ(f.file->Contents().BufferCapacity(), Limit);
  f.table.Transaction = true;
  for (int32_t n = 1; n <= Hot; ++n) f.file->Touch(n, 100 + n);
  const auto changed = [&](int32_t n) {
    const TBuffer* b = f.file->Contents().FindCachedBuffer(n);
    return b != nullptr && b->IsDirty();
  };
  int32_t next = 9;
  for (int step = 0; step < 2000; ++step) {
    f.file->Touch(next++, 1);  // appended, changed
    f.file->Touch(1 + step % Hot);
    ASSERT_TRUE(changed(1 + step % Hot)) << step;
  }
  ASSERT_GT(f.file->Contents().SpilledBufferCount(), 1000);
  ASSERT_GT(f.file->Contents().BufferCapacity(), 4 * MinRecentFrontBlocks);
  for (int32_t n = 1; n <= Hot; ++n) EXPECT_TRUE(changed(n)) << n;
  // The last quarter of the cache's worth of changes is not spilled yet.
  const int32_t recent = f.file->Contents().SpillLimit() / 4;
  for (int32_t n = next - recent; n < next; ++n) ASSERT_TRUE(changed(n)) << n;
  EXPECT_FALSE(changed(9));

  f.file->FlushBuffers();
  f.table.Transaction = false;
  f.file->AdjustBuffers();
  ASSERT_EQ(f.file->Contents().BufferCount(), static_cast<size_t>(Limit));
  // Blocks 1 … Limit fill the cache in that order; block 1, used again,
  // must outlast block 2, the least recently used, when a miss replaces one.
  for (int32_t n = 1; n <= Limit; ++n) f.file->Touch(n);
  f.file->Touch(1);
  f.file->Touch(Limit + 1);
  EXPECT_NE(f.file->Contents().FindCachedBuffer(1), nullptr);
  EXPECT_EQ(f.file->Contents().FindCachedBuffer(2), nullptr);
}

// A transaction that changes thousands of scattered blocks between reads:
// every miss must replace a clean block, never a changed one (each stays
// cached with its bytes), so the cache holds the changes and at most its
// limit and a growth step besides; reads see the newest bytes. After the
// commit the written blocks are free again where victims are looked for:
// the cache comes back to its limit and a miss replaces one of them.
TEST(BufferCacheTest, MissesUnderThousandsOfQueuedBlocksReplaceOnlyCleanOnes) {
  constexpr int32_t Blocks = 9000;
  constexpr int32_t Limit = 100;
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TFixture f(exclusive, Blocks, Limit);
    f.table.Settings.TransactionCacheMargin = 1 << 30;  // nothing spills
    f.table.Transaction = true;
    std::mt19937 random(20261216);
    std::map<int32_t, uint8_t> changed;
    for (int step = 0; step < 12000; ++step) {
      const int32_t n = 1 + static_cast<int32_t>(random() % Blocks);
      if (step % 3 == 0) {
        const auto value = static_cast<uint8_t>(random() | 1);
        f.file->Touch(n, value);
        changed[n] = value;
      } else {
        TBuffer* b = nullptr;
        ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, n, false, ReadNoDirection, b));
        const auto it = changed.find(n);
        ASSERT_EQ(b->Buffer()[0], it == changed.end() ? uint8_t(n) : it->second) << n;
        f.file->PutBuffer(b);
      }
      ASSERT_LE(f.file->Contents().BufferCount(), changed.size() + Limit + DataBufferExpand)
          << step;
    }
    ASSERT_GT(changed.size(), 3000u);
    for (const auto& [n, value] : changed) {
      const TBuffer* b = f.file->Contents().FindCachedBuffer(n);
      ASSERT_NE(b, nullptr) << n;
      ASSERT_TRUE(b->IsDirty() && b->WriteFlag()) << n;
      ASSERT_EQ(b->Buffer()[0], value) << n;
    }
    f.file->FlushBuffers();
    f.table.Transaction = false;
    f.file->AdjustBuffers();
    EXPECT_EQ(f.file->Contents().BufferCount(), static_cast<size_t>(Limit));
    for (const auto& [n, value] : changed) ASSERT_EQ(f.file->OnDisk(n)[0], value) << n;
    // Misses of blocks never read replace cached ones: the cache stays.
    for (int32_t n = Blocks - 2 * Limit; n <= Blocks; ++n)
      if (changed.count(n) == 0) f.file->Touch(n);
    EXPECT_EQ(f.file->Contents().BufferCount(), static_cast<size_t>(Limit));
  }
}

// A commit copies spilled runs that lie close together with one read of the
// spill file, but writes each run alone: the blocks between them hold what
// the file or the cache says, never the spill file's stale bytes of a block
// changed again in the cache, and a run far away is copied on its own.
TEST(BufferCacheTest, CloseSpilledRunsAreCopiedWithoutTheBlocksBetween) {
  const int32_t far = SpillGapBytes / BlockSize * 2 + 50;
  TFixture f(false, far + 10, 16, true);
  f.table.Settings.TransactionCacheMargin = 64 * (BlockSize + BufferObjectOverhead);
  f.table.Written = true;
  f.file->InitializeBuffers();
  f.table.Transaction = true;
  std::vector<uint8_t> expected(static_cast<size_t>(far + 11));
  for (int32_t n = 1; n <= far + 10; ++n) expected[static_cast<size_t>(n)] = uint8_t(n);
  const auto change = [&](int32_t n, uint8_t value) {
    f.file->Touch(n, value);
    expected[static_cast<size_t>(n)] = value;
  };
  // Runs of three with gaps of two, then one far block, many times the
  // cache's room: most of them spill.
  for (int32_t n = 1; n + 3 <= 2000; n += 5)
    for (int32_t i = 0; i < 3; ++i) change(n + i, uint8_t(150 + (n + i) % 100));
  change(far, 77);
  ASSERT_GT(f.file->Contents().SpilledBufferCount(), 500);
  // Spilled blocks changed again: the cache's bytes are the newer.
  for (int32_t n = 2; n < 1000; n += 50) change(n, 9);
  ASSERT_TRUE(f.file->FlushBuffers());
  EXPECT_EQ(f.file->Contents().SpilledBufferCount(), 0);
  for (int32_t n = 1; n <= far + 10; ++n)
    ASSERT_EQ(f.file->OnDisk(n), std::vector<uint8_t>(BlockSize, expected[static_cast<size_t>(n)]))
        << n;
}

TEST(BufferCacheTest, FreeBuffersDiscardsChangesAndLeavesTheFileAlone) {
  TFixture f(true, 6);
  f.file->Touch(2, 22);
  f.file->Touch(7, 77);  // append
  f.file->FreeBuffers();
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);
  EXPECT_EQ(f.file->Contents().WriteBufferCount(), 0u);
  EXPECT_FALSE(f.file->FlushBuffers());
  EXPECT_EQ(f.file->Statistics().Writes(), 0);
  EXPECT_EQ(f.file->GetSize(), TestHeaderSize + 6 * BlockSize);
  EXPECT_EQ(f.file->OnDisk(2)[0], 2);
  f.file->Used = 6;  // the table re-reads its header
  f.file->Touch(2);
  EXPECT_EQ(f.file->CachedByte(2), 2);
}

TEST(BufferCacheTest, ShortReadsAreAcceptedOnlyWhereUnwrittenBlocksMayLie) {
  struct Case {
    const char* what;
    bool exclusive;
    bool transaction;
    bool written;
    bool accepted;
  };
  const Case cases[] = {
      {"shared", false, false, true, false},
      {"shared in a transaction, written", false, true, true, true},
      {"exclusive, written", true, false, true, true},
      {"exclusive, not written", true, false, false, false},
  };
  for (const Case& c : cases) {
    TFixture f(c.exclusive, 5);
    f.file->Used = 8;  // blocks 6 to 8 are counted but not in the file
    f.table.Transaction = c.transaction;
    f.table.Written = c.written;
    f.file->ReadAhead = 8;
    TBuffer* b = nullptr;
    int32_t code = ErrorCode([&] { f.file->GetBuffer(nullptr, 0, 4, true, ReadForward, b); });
    if (c.accepted) {
      EXPECT_EQ(code, 0) << c.what;
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Buffer()[0], 4) << c.what;
      EXPECT_NE(f.file->Contents().FindCachedBuffer(5), nullptr) << c.what;
      EXPECT_EQ(f.file->Contents().FindCachedBuffer(6), nullptr) << c.what;
    } else {
      EXPECT_EQ(code, KORVAL_READERR) << c.what;
      EXPECT_EQ(f.file->Contents().BufferCount(), 0u) << c.what;
    }
    // A read that delivers no whole block of the one asked for is corrupt.
    if (c.accepted) {
      EXPECT_EQ(ErrorCode([&] { f.file->GetBuffer(nullptr, 0, 7, false, 0, b); }),
                KORVAL_FILECORRUPT)
          << c.what;
      EXPECT_EQ(ErrorCode([&] { f.file->GetBuffer(nullptr, 0, 8, true, ReadBackward, b); }),
                KORVAL_FILECORRUPT)
          << c.what;
    }
  }
}

TEST(BufferCacheTest, AMissAsksTheCursorForOtherProcessesChanges) {
  TFixture f;
  TTestCursor cursor(f.file.get());
  TBuffer* b = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 3, false, 0, b));
  f.file->PutBuffer(b);
  EXPECT_EQ(cursor.Checks, 1);
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 3, false, 0, b));  // a hit asks nothing
  f.file->PutBuffer(b);
  EXPECT_EQ(cursor.Checks, 1);

  cursor.Changed = true;
  EXPECT_FALSE(f.file->GetBuffer(&cursor, 0, 4, false, 0, b));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);  // the table dropped the cache
  EXPECT_EQ(f.file->Statistics().Reads(), 1);

  f.table.Settings.StrictChangeDetection = true;  // the cursor holds the lock already
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 4, false, 0, b));
  f.file->PutBuffer(b);
  EXPECT_EQ(cursor.Checks, 2);
}

// A miss without a direction in a file many times its cache's size is
// copied past the cache: the file's bytes as they are now, after the same
// change check as a miss, with nothing cached or replaced. Whatever the
// block path would not read from the file is left to it.
TEST(BufferCacheTest, ARandomMissInALargeFileIsCopiedPastTheCache) {
  TFixture f(false, 40, 4, true);
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  TTestCursor cursor(f.file.get());
  std::vector<uint8_t> dest;
  auto copy = [&](int32_t n) {
    dest.assign(BlockSize, 0);
    return f.file->CopyMissedBlock(&cursor, n, dest.data());
  };
  f.file->Touch(5, 105);
  f.file->Touch(6);
  ASSERT_EQ(f.file->Contents().BufferCount(), 2u);

  f.file->PutOnDisk(17, 117);
  for (const auto& [n, value] :
       std::vector<std::pair<int32_t, uint8_t>>{{1, 1}, {17, 117}, {40, 40}}) {
    const int checks = cursor.Checks;
    const int32_t reads = f.file->Statistics().Reads();
    const int32_t misses = f.file->Statistics().CacheMisses();
    const std::optional<bool> copied = copy(n);
    ASSERT_TRUE(copied.has_value()) << n;
    EXPECT_TRUE(*copied);
    EXPECT_EQ(dest, std::vector<uint8_t>(BlockSize, value)) << n;
    EXPECT_EQ(cursor.Checks, checks + 1);
    EXPECT_EQ(f.file->Statistics().Reads(), reads + 1);
    EXPECT_EQ(f.file->Statistics().CacheMisses(), misses + 1);
  }
  EXPECT_EQ(f.file->Contents().BufferCount(), 2u);
  EXPECT_EQ(f.file->Contents().FindCachedBuffer(17), nullptr);

  // Cached blocks (a change among them), staged ones, numbers outside the
  // file, and every read inside a transaction take the block path.
  f.file->ReadAhead = 8;
  std::vector<uint8_t> run(BlockSize);
  ASSERT_TRUE(f.file->CopyBlocks(&cursor, 21, 1, BlockSize, run.data()));  // stages 22 to 28
  for (int32_t n : {5, 6, 22, 28, 0, 41, -1}) EXPECT_FALSE(copy(n).has_value()) << n;
  f.table.Transaction = true;
  EXPECT_FALSE(copy(30).has_value());
  f.table.Transaction = false;

  // The cursor holding the lock already: no check.
  f.table.Settings.StrictChangeDetection = true;
  const int checks = cursor.Checks;
  ASSERT_EQ(copy(30), std::optional<bool>(true));
  EXPECT_EQ(cursor.Checks, checks);
  f.table.Settings.StrictChangeDetection = false;

  // Another process's change found: false, the caches dropped.
  cursor.Changed = true;
  EXPECT_EQ(copy(30), std::optional<bool>(false));
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);
  cursor.Changed = false;

  // A file the cache holds a fourth of or more is cached as before.
  TFixture g(false, 16, 4, true);
  dest.assign(BlockSize, 0);
  EXPECT_FALSE(g.file->CopyMissedBlock(nullptr, 9, dest.data()).has_value());
}

// A missed block copied in two parts, its start and then as much of the
// rest as the caller asks for, gives the file's bytes at their places, with
// one change check and one read counted; a part that reaches past the block
// is corruption.
TEST(BufferCacheTest, AMissedBlockCopiedInPartsGivesTheFileBytesAtTheirPlaces) {
  TFixture f(false, 40, 4, true);
  f.file->InitializeBuffers();
  TTestCursor cursor(f.file.get());
  std::vector<uint8_t> stored(BlockSize);
  for (int32_t i = 0; i < BlockSize; ++i) stored[size_t(i)] = uint8_t(0x30 + i);
  f.file->Seek(TestHeaderSize + int64_t{16} * BlockSize, SeekFromBeginning);
  f.file->Write(stored.data(), BlockSize);
  for (const auto& [start, rest] : std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {1, 7}}) {
    SCOPED_TRACE(::testing::Message() << start << " + " << rest);
    std::vector<uint8_t> dest(BlockSize, 0);
    const int checks = cursor.Checks;
    const int32_t reads = f.file->Statistics().Reads();
    ASSERT_EQ(f.file->CopyMissedBlockStart(&cursor, 17, dest.data(), start),
              std::optional<bool>(true));
    f.file->CopyMissedBlockRest(17, start, dest.data() + start, rest);
    std::vector<uint8_t> want(BlockSize, 0);
    std::copy_n(stored.begin(), start + rest, want.begin());
    EXPECT_EQ(dest, want);
    EXPECT_EQ(cursor.Checks, checks + 1);
    EXPECT_EQ(f.file->Statistics().Reads(), reads + 1);
  }
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);
  std::vector<uint8_t> dest(2 * BlockSize);
  EXPECT_EQ(ErrorCode([&] { f.file->CopyMissedBlockRest(17, 5, dest.data(), 4); }),
            KORVAL_FILECORRUPT);
}

// A forward scan over a small cache reads windows of StagedBlocks; the
// blocks past those it caches serve the next misses without a read, after
// the same change check, until a change found, a write over them, or
// another read ends them.
TEST(BufferCacheTest, AForwardScanReadsWindowsThatGoWithTheCache) {
  TFixture f(false, 40, 4);
  f.file->ReadAheadLimit = 2;
  f.file->ReadAhead = 2;
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  TTestCursor cursor(f.file.get());
  auto get = [&](int32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(f.file->GetBuffer(&cursor, 0, n, true, ReadForward, b));
    const uint8_t value = b->Buffer()[0];
    f.file->PutBuffer(b);
    return value;
  };
  // The first read is plain; the scan goes on in windows.
  for (int32_t n = 1; n <= 40; ++n) ASSERT_EQ(get(n), n);
  EXPECT_EQ(f.file->Statistics().Reads(), 4);  // 1-2, 3-18, 19-34, 35-40
  EXPECT_EQ(cursor.Checks, 36);                // all but the blocks each read cached
  EXPECT_LE(f.file->Contents().BufferCount(), 4u);
  // A staged block is taken once: replaced in the cache, it is read again.
  for (int32_t n = 1; n <= 10; ++n) get(n);
  EXPECT_EQ(get(5), 5);

  // Another process changes a staged block: the check finds the change and
  // drops it with the cache.
  for (int32_t n = 1; n <= 4; ++n) get(n);
  f.file->PutOnDisk(8, 80);
  cursor.Changed = true;
  TBuffer* none = nullptr;
  EXPECT_FALSE(f.file->GetBuffer(&cursor, 0, 8, true, ReadForward, none));
  cursor.Changed = false;
  EXPECT_EQ(get(8), 80);

  // The cache's own write over a staged block ends the window: block 22,
  // changed before the read that staged its old bytes, written after it,
  // then replaced in the cache, is fetched with the bytes written.
  f.file->Touch(22, 122);
  for (int32_t n = 13; n <= 16; ++n) get(n);  // 15 on: a window of 15 to 30
  f.file->FlushBuffers();
  for (int32_t n = 17; n <= 30; ++n) ASSERT_EQ(get(n), n == 22 ? 122 : n) << n;

  // A read elsewhere reuses the staging buffer: the old window is gone.
  for (int32_t n = 1; n <= 3; ++n) get(n);
  f.file->PutOnDisk(6, 60);  // unseen while block 6 stays staged...
  f.file->Touch(30);         // ...but this read ends the window
  EXPECT_EQ(get(6), 60);
}

TEST(BufferCacheTest, CopiedRunsTakeCachedBytesFirstAndCacheNothing) {
  TFixture f(false, 40, 4);
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  TTestCursor cursor(f.file.get());
  std::vector<uint8_t> dest;
  auto copy = [&](int32_t first, int32_t count) {
    dest.assign(static_cast<size_t>(count) * BlockSize, 0);
    return f.file->CopyBlocks(&cursor, first, count, BlockSize, dest.data());
  };
  auto at = [&](int32_t first, int32_t n) {
    return dest[static_cast<size_t>(n - first) * BlockSize];
  };

  // A changed block gives its cached bytes; one read and one check for the
  // run, and nothing more cached.
  f.file->Touch(5, 105);
  const int32_t reads = f.file->Statistics().Reads();
  ASSERT_TRUE(copy(1, 40));
  for (int32_t n = 1; n <= 40; ++n) ASSERT_EQ(at(1, n), n == 5 ? 105 : n) << n;
  EXPECT_EQ(f.file->Statistics().Reads(), reads + 1);
  EXPECT_EQ(cursor.Checks, 1);
  EXPECT_EQ(f.file->Contents().BufferCount(), 1u);
  // The run's bytes stay staged for the block path: no read.
  TBuffer* b = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 12, true, ReadForward, b));
  EXPECT_EQ(b->Buffer()[0], 12);
  f.file->PutBuffer(b);
  EXPECT_EQ(f.file->Statistics().Reads(), reads + 1);

  // Blocks the block path took (spoiling their staged bytes, as a block that
  // deciphers in place does) and then replaced are read again.
  for (int32_t n = 13; n <= 24; ++n) {
    ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, n, true, ReadForward, b));
    f.file->PutBuffer(b);
  }
  ASSERT_TRUE(copy(13, 10));
  for (int32_t n = 13; n <= 22; ++n) ASSERT_EQ(at(13, n), n) << n;

  // Another process's change: the check drops the cache and the staged
  // bytes, the run is to be read again and then shows it.
  f.file->PutOnDisk(30, 130);
  cursor.Changed = true;
  EXPECT_FALSE(copy(25, 10));
  cursor.Changed = false;
  ASSERT_TRUE(copy(25, 10));
  EXPECT_EQ(at(25, 30), 130);
  EXPECT_EQ(at(25, 31), 31);

  // Staged blocks are copied in stretches, but never past the trusted
  // window without a check: blocks 1 and 2, read with a read-ahead of 16,
  // trust 1 to 4 (the cache's four blocks); a run from 3 checks at 5 and
  // finds the change, one from 3 to 4 needs no check.
  f.file->ReadAhead = 16;
  ASSERT_TRUE(copy(1, 2));
  f.file->PutOnDisk(6, 106);
  const int checks = cursor.Checks;
  ASSERT_TRUE(copy(3, 2));
  EXPECT_EQ(cursor.Checks, checks);
  cursor.Changed = true;
  EXPECT_FALSE(copy(3, 6));
  EXPECT_EQ(cursor.Checks, checks + 1);
  cursor.Changed = false;
  ASSERT_TRUE(copy(3, 6));
  EXPECT_EQ(at(3, 6), 106);

  // Past the file's end is corruption, as for the block path.
  EXPECT_EQ(ErrorCode([&] { copy(38, 4); }), KORVAL_FILECORRUPT);
}

// Records found by their keys in a file the cache can hold: a copy that
// does not go on where the last read ended keeps the blocks it copied, so
// that the next look at them is a hit (no read, no check); one that goes on
// (a scan) keeps none. A file many times its cache keeps nothing
// (CopiedRunsTakeCachedBytesFirstAndCacheNothing).
TEST(BufferCacheTest, CopiesFoundByKeyKeepTheirBlocksWhereTheCacheHoldsTheFile) {
  TFixture f(false, 40, 16);
  f.file->ReadAhead = 4;
  f.file->StagedBlocks = 8;
  f.file->InitializeBuffers();
  ASSERT_EQ(f.file->Contents().BufferCapacity(), 16);
  TTestCursor cursor(f.file.get());
  std::vector<uint8_t> dest;
  auto copy = [&](int32_t first, int32_t count) {
    dest.assign(static_cast<size_t>(count) * BlockSize, 0);
    EXPECT_TRUE(f.file->CopyBlocks(&cursor, first, count, BlockSize, dest.data())) << first;
    return dest[static_cast<size_t>(count - 1) * BlockSize];
  };

  // Blocks 21-22 (a slip's two lines): one read of 21-24, one check; the
  // two copied are kept, the read-ahead past them is not.
  ASSERT_EQ(copy(21, 1), 21);
  ASSERT_EQ(copy(22, 1), 22);
  EXPECT_EQ(f.file->Statistics().Reads(), 1);
  EXPECT_EQ(cursor.Checks, 1);
  EXPECT_EQ(f.file->Contents().BufferCount(), 2u);
  EXPECT_EQ(f.file->CachedByte(21), 21);
  EXPECT_EQ(f.file->CachedByte(22), 22);

  // Another look-up replaces the staged bytes; the first slip again is
  // served by the cache: nothing read, no check (no read lock).
  ASSERT_EQ(copy(5, 1), 5);
  const int32_t reads = f.file->Statistics().Reads();
  const int checks = cursor.Checks;
  ASSERT_EQ(copy(21, 2), 22);
  EXPECT_EQ(dest[0], 21);
  EXPECT_EQ(f.file->Statistics().Reads(), reads);
  EXPECT_EQ(cursor.Checks, checks);

  // A scan from 25 on: its first read is a look-up and keeps what it copies
  // of that read (25-28); the reads that go on keep nothing.
  const size_t before = f.file->Contents().BufferCount();
  for (int32_t n = 25; n <= 40; ++n) ASSERT_EQ(copy(n, 1), n);
  EXPECT_EQ(f.file->Contents().BufferCount(), before + 4);

  // Another process's change is seen at the next check, which drops the
  // kept blocks with the rest of the cache.
  f.file->PutOnDisk(21, 121);
  cursor.Changed = true;
  dest.assign(BlockSize, 0);
  EXPECT_FALSE(f.file->CopyBlocks(&cursor, 9, 1, BlockSize, dest.data()));
  cursor.Changed = false;
  EXPECT_EQ(copy(21, 1), 121);
}

// Records an index walks to in no order, in a file the cache holds whole:
// a look-up reads the staging window around its block and keeps all of it,
// so that the walk's later look-ups there are hits (no read, no check). A
// changed cached block in the window keeps its bytes; a cache without free
// room for a window keeps only what it copies, and never replaces a block
// for the window; another process's change still drops what was kept.
TEST(BufferCacheTest, LookUpsKeepTheirWholeWindowWhereTheCacheHoldsTheFile) {
  TFixture f(false, 40, 48);
  f.file->ReadAhead = 1;
  f.file->StagedBlocks = 8;
  f.file->InitializeBuffers();
  ASSERT_EQ(f.file->Contents().BufferCapacity(), 48);
  TTestCursor cursor(f.file.get());
  uint8_t byte[BlockSize] = {};
  auto copy = [&](int32_t n) {
    EXPECT_TRUE(f.file->CopyBlocks(&cursor, n, 1, BlockSize, byte)) << n;
    return byte[0];
  };
  f.file->Touch(19, 119);  // changed, not yet written

  // Block 21 lies in the window 17-24: one read, one check, all kept.
  ASSERT_EQ(copy(21), 21);
  EXPECT_EQ(f.file->Statistics().Reads(), 2);  // with Touch's
  EXPECT_EQ(cursor.Checks, 1);
  EXPECT_EQ(f.file->Contents().BufferCount(), 8u);
  for (const int32_t n : {24, 17, 19, 22, 18}) EXPECT_EQ(copy(n), n == 19 ? 119 : n) << n;
  EXPECT_EQ(f.file->Statistics().Reads(), 2);
  EXPECT_EQ(cursor.Checks, 1);

  // The last window stops at the file's end.
  ASSERT_EQ(copy(38), 38);
  EXPECT_EQ(f.file->Contents().BufferCount(), 16u);
  EXPECT_EQ(f.file->CachedByte(33), 33);
  EXPECT_EQ(f.file->CachedByte(40), 40);

  // Another process's change: the next look-up's check drops the cache, and
  // the walk sees the new bytes.
  f.file->PutOnDisk(22, 122);
  cursor.Changed = true;
  EXPECT_FALSE(f.file->CopyBlocks(&cursor, 3, 1, BlockSize, byte));
  cursor.Changed = false;
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);
  EXPECT_EQ(copy(22), 122);

  // A cache without free room for a window keeps only the block copied.
  TFixture g(false, 40, 40);
  g.file->ReadAhead = 1;
  g.file->StagedBlocks = 8;
  g.file->InitializeBuffers();
  TTestCursor other(g.file.get());
  for (int32_t n = 1; n <= 34; ++n) g.file->Touch(n);
  ASSERT_TRUE(g.file->CopyBlocks(&other, 37, 1, BlockSize, byte));
  EXPECT_EQ(byte[0], 37);
  EXPECT_EQ(g.file->Contents().BufferCount(), 35u);
  for (int32_t n = 1; n <= 34; ++n) EXPECT_EQ(g.file->CachedByte(n), n) << n;
}

// A walk copying one block at a time from a staged read: after each check
// the cache's capacity of staged blocks (4 here) serves without another, as
// cached blocks would; the next block past them is checked first, and a
// change found there shows.
TEST(BufferCacheTest, StagedBlocksServeACacheFullAfterEachCheck) {
  TFixture f(false, 40, 4);
  f.file->ReadAhead = 2;
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  ASSERT_EQ(f.file->Contents().BufferCapacity(), 4);
  TTestCursor cursor(f.file.get());
  uint8_t byte[BlockSize] = {};
  auto copy = [&](int32_t n) {
    EXPECT_TRUE(f.file->CopyBlocks(&cursor, n, 1, BlockSize, byte)) << n;
    return byte[0];
  };
  // The first read is plain (1-2); 3 reads 3-18, checked at 3, 7, 11, 15.
  std::vector<int32_t> checkedAt;
  for (int32_t n = 1; n <= 18; ++n) {
    const int before = cursor.Checks;
    ASSERT_EQ(copy(n), n);
    if (cursor.Checks != before) checkedAt.push_back(n);
  }
  EXPECT_EQ(checkedAt, (std::vector<int32_t>{1, 3, 7, 11, 15}));
  EXPECT_EQ(f.file->Statistics().Reads(), 2);
  EXPECT_EQ(f.file->Contents().BufferCount(), 0u);

  // Another process changes blocks 21 and 24 after the check at 19: the
  // window 19-22 serves the bytes read under it, the check at 23 finds the
  // change and drops the staging; 23 and on are read again.
  ASSERT_EQ(copy(19), 19);
  f.file->PutOnDisk(21, 121);
  f.file->PutOnDisk(24, 124);
  for (int32_t n = 20; n <= 22; ++n) EXPECT_EQ(copy(n), n);
  cursor.Changed = true;
  EXPECT_FALSE(f.file->CopyBlocks(&cursor, 23, 1, BlockSize, byte));
  cursor.Changed = false;
  EXPECT_EQ(copy(23), 23);
  EXPECT_EQ(copy(24), 124);
  EXPECT_EQ(copy(21), 121);
}

// A view of the staged blocks holds what CopyBlocks would copy without a
// check, no more: it stops at the trusted window's end and before a cached
// block, and it ends whenever the cache lists a block, whenever the staged
// bytes end (a cut of the file, a check that finds a change) and at
// EndStagedViews.
TEST(BufferCacheTest, ViewsOfStagedBlocksLastWhileCopiesWouldTakeThemUnchecked) {
  TFixture f(false, 40, 4);
  f.file->ReadAhead = 2;
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  TTestCursor cursor(f.file.get());
  uint8_t byte[BlockSize] = {};
  auto copy = [&](int32_t n) {
    EXPECT_TRUE(f.file->CopyBlocks(&cursor, n, 1, BlockSize, byte)) << n;
  };
  auto view = [&](int32_t first) { return f.file->TrustedStagedBlocks(first, BlockSize); };
  auto held = [](const TStagedBlocks& v) {
    std::vector<int32_t> numbers;
    for (int32_t n = 0; n <= 41; ++n)
      if (v.Holds(n)) {
        EXPECT_EQ(v.Block(n)[0], n);
        numbers.push_back(n);
      }
    return numbers;
  };
  // Block 10 is cached (changed); 3 reads 3-18 under a check that trusts
  // 3-6 (the cache's four blocks).
  f.file->Touch(10, 110);
  for (int32_t n = 1; n <= 3; ++n) copy(n);
  EXPECT_EQ(held(view(3)), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(view(7).Count, 0);   // past the window: checked first
  EXPECT_EQ(view(19).Count, 0);  // not staged
  // The check at 7 trusts 7-10; the cached block 10 shadows its staged
  // bytes.
  const int checks = cursor.Checks;
  for (int32_t n = 4; n <= 7; ++n) copy(n);
  EXPECT_EQ(cursor.Checks, checks + 1);
  const TStagedBlocks first = view(7);
  EXPECT_EQ(held(first), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(view(10).Count, 0);

  // The cache takes block 5 from the staged bytes: the view ends (a new one
  // holds what it held).
  f.file->Touch(5);
  EXPECT_TRUE(held(first).empty());
  const TStagedBlocks second = view(7);
  EXPECT_EQ(held(second), (std::vector<int32_t>{7, 8, 9}));

  // A check that finds another process's change drops the staged bytes.
  cursor.Changed = true;
  EXPECT_FALSE(f.file->CopyBlocks(&cursor, 11, 1, BlockSize, byte));
  cursor.Changed = false;
  EXPECT_TRUE(held(second).empty());

  // EndStagedViews ends every view.
  for (int32_t n = 20; n <= 22; ++n) copy(n);
  const TStagedBlocks third = view(22);
  EXPECT_EQ(held(third), (std::vector<int32_t>{22, 23, 24, 25}));
  f.file->EndStagedViews();
  EXPECT_TRUE(held(third).empty());

  // A cut of the file across the staged bytes ends them, and the views.
  const TStagedBlocks fourth = view(22);
  EXPECT_FALSE(held(fourth).empty());
  f.file->TruncateAt(TestHeaderSize + 24 * BlockSize);
  EXPECT_TRUE(held(fourth).empty());
  EXPECT_EQ(view(22).Count, 0);
}

// A run over cached blocks, changed and clean, and blocks not cached: a
// long one reads the file once and takes every block from there but the
// changed ones, which give their cached bytes; a short one copies the cached
// blocks without a read or a check. A view of the staged blocks runs over
// clean cached blocks, stops before a changed one, and ends when a block
// inside it is changed in the cache. Shared files and exclusive ones, whose
// flush leaves a changed block that was held out of the queue.
TEST(BufferCacheTest, LongRunsReadOverCleanCachedBlocksAndChangedOnesWin) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TFixture f(exclusive, 200, 256);
    f.file->StagedBlocks = 16;
    f.file->InitializeBuffers();
    TTestCursor cursor(f.file.get());
    // 1-150 cached, 151-200 not; the changed ones in `changes`.
    std::map<int32_t, uint8_t> changes = {{30, 130}, {60, 160}, {90, 190}};
    for (int32_t n = 1; n <= 150; ++n) f.file->Touch(n, changes.count(n) != 0 ? changes[n] : -1);
    if (exclusive) {
      TBuffer* held = nullptr;
      ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 60, false, 0, held));
      EXPECT_TRUE(f.file->FlushBuffers());  // writes 30 and 90, not 60
      f.file->PutBuffer(held);
      EXPECT_EQ(f.file->Contents().WriteBufferCount(), 0u);
    }
    const int32_t reads = f.file->Statistics().Reads();
    // The first byte of each block copied, and of each block as expected.
    auto copy = [&](int32_t first, int32_t count) {
      std::vector<uint8_t> dest(static_cast<size_t>(count) * BlockSize, 0);
      EXPECT_TRUE(f.file->CopyBlocks(&cursor, first, count, BlockSize, dest.data()));
      std::vector<uint8_t> firstBytes;
      for (size_t i = 0; i < dest.size(); i += BlockSize) firstBytes.push_back(dest[i]);
      return firstBytes;
    };
    auto expected = [&](int32_t first, int32_t count) {
      std::vector<uint8_t> bytes;
      for (int32_t n = first; n < first + count; ++n)
        bytes.push_back(changes.count(n) != 0 ? changes[n] : uint8_t(n));
      return bytes;
    };
    auto held = [](const TStagedBlocks& v) {
      std::vector<int32_t> numbers;
      for (int32_t n = 0; n <= 201; ++n)
        if (v.Holds(n)) numbers.push_back(n);
      return numbers.empty() ? std::pair<int32_t, int32_t>{0, -1}
                             : std::pair<int32_t, int32_t>{numbers.front(), numbers.back()};
    };

    EXPECT_EQ(copy(25, 10), expected(25, 10));
    EXPECT_EQ(f.file->Statistics().Reads(), reads);
    EXPECT_EQ(cursor.Checks, 0);

    EXPECT_EQ(copy(1, 200), expected(1, 200));
    EXPECT_EQ(f.file->Statistics().Reads(), reads + 1);
    EXPECT_EQ(cursor.Checks, 1);
    EXPECT_EQ(f.file->Contents().BufferCount(), 150u);

    EXPECT_EQ(held(f.file->TrustedStagedBlocks(31, BlockSize)), std::make_pair(31, 59));
    const TStagedBlocks view = f.file->TrustedStagedBlocks(91, BlockSize);
    EXPECT_EQ(held(view), std::make_pair(91, 200));
    EXPECT_EQ(view.Block(120)[0], 120);
    f.file->Touch(120, 220);
    changes[120] = 220;
    EXPECT_EQ(held(view), std::make_pair(0, -1));
    EXPECT_EQ(held(f.file->TrustedStagedBlocks(91, BlockSize)), std::make_pair(91, 119));
    EXPECT_EQ(copy(40, 160), expected(40, 160));
    EXPECT_EQ(f.file->Statistics().Reads(), reads + 1);
  }
}

// Blocks taken in file order (an index's leaves): the first miss reads one
// block, the next goes on where it ended and stages a window; staged blocks
// then serve as CopyBlocks's do, the cache's capacity (4) after each check,
// and the next one past them is checked first. A change another process made
// after a check shows once a check finds it; one the window served before is
// read again after the drop. A plain GetBuffer still checks every staged take.
TEST(BufferCacheTest, BlocksInFileOrderServeACacheFullOfStagedBlocksAfterEachCheck) {
  TFixture f(false, 60, 4);
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  ASSERT_EQ(f.file->Contents().BufferCapacity(), 4);
  TTestCursor cursor(f.file.get());
  auto get = [&](int32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(f.file->GetBufferInFileOrder(&cursor, 0, n, b)) << n;
    const uint8_t value = b->Buffer()[0];
    f.file->PutBuffer(b);
    return value;
  };
  std::vector<int32_t> checkedAt;
  for (int32_t n = 1; n <= 18; ++n) {
    const int before = cursor.Checks;
    ASSERT_EQ(get(n), n);
    if (cursor.Checks != before) checkedAt.push_back(n);
  }
  // 1 alone, 2 reads 2-17 (trusted to 5), then 6, 10, 14; 18 reads again.
  EXPECT_EQ(checkedAt, (std::vector<int32_t>{1, 2, 6, 10, 14, 18}));
  EXPECT_EQ(f.file->Statistics().Reads(), 3);

  // Checked at 18 (trusted to 21): 20 and 23 change on disk after it.
  f.file->PutOnDisk(20, 120);
  f.file->PutOnDisk(23, 123);
  for (int32_t n = 19; n <= 21; ++n) EXPECT_EQ(get(n), n);
  cursor.Changed = true;
  TBuffer* none = nullptr;
  EXPECT_FALSE(f.file->GetBufferInFileOrder(&cursor, 0, 22, none));
  EXPECT_EQ(none, nullptr);
  cursor.Changed = false;
  EXPECT_EQ(get(22), 22);
  EXPECT_EQ(get(23), 123);
  EXPECT_EQ(get(20), 120);

  // The plain path over a window staged in file order checks each take.
  for (int32_t n = 40; n <= 42; ++n) get(n);
  const int checks = cursor.Checks;
  TBuffer* b = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(&cursor, 0, 43, false, ReadNoDirection, b));
  EXPECT_EQ(b->Buffer()[0], 43);
  f.file->PutBuffer(b);
  EXPECT_EQ(cursor.Checks, checks + 1);
}

// Past the trusted window the table's look at the stamp stands in for the
// check while it finds the stamp unchanged: staged blocks serve, in runs of
// copies and in file order, with a check only where the file is read. Once
// the look finds a change the check runs and drops what was staged. A look
// never counts as the check of a run that goes on to read the file, and a
// plain GetBuffer, strict change detection and a take without a cursor keep
// to the check alone.
TEST(BufferCacheTest, StagedBlocksPastTheWindowServeAfterALookFindsNoChange) {
  TFixture f(false, 60, 4);
  f.file->ReadAhead = 2;
  f.file->StagedBlocks = 16;
  f.file->InitializeBuffers();
  f.table.Unchanged = true;
  TTestCursor cursor(f.file.get());
  uint8_t bytes[BlockSize] = {};
  auto copy = [&](int32_t n) {
    EXPECT_TRUE(f.file->CopyBlocks(&cursor, n, 1, BlockSize, bytes)) << n;
    return bytes[0];
  };

  // Copies: 1-2 read, then 3-18 staged under the check at 3; looks at 7,
  // 11 and 15 stand in for the checks there; 19 reads the file again.
  std::vector<int32_t> checkedAt;
  for (int32_t n = 1; n <= 19; ++n) {
    const int before = cursor.Checks;
    ASSERT_EQ(copy(n), n);
    if (cursor.Checks != before) checkedAt.push_back(n);
  }
  EXPECT_EQ(checkedAt, (std::vector<int32_t>{1, 3, 19}));
  EXPECT_EQ(f.table.Looks, 3);

  // Another process changes block 25 and 30 (staged 19-34 under the check at
  // 19). While the look finds no change (the write still under way) the
  // staged bytes serve; once it finds the stamp moved the check runs and
  // drops them, and the blocks are read as now stored.
  f.file->PutOnDisk(25, 125);
  f.file->PutOnDisk(30, 130);
  for (int32_t n = 20; n <= 26; ++n) EXPECT_EQ(copy(n), n);
  f.table.Unchanged = false;
  cursor.Changed = true;
  EXPECT_FALSE(f.file->CopyBlocks(&cursor, 27, 1, BlockSize, bytes));
  cursor.Changed = false;
  EXPECT_EQ(copy(30), 130);
  f.table.Unchanged = true;

  // A run whose staged part is served after a look still checks before it
  // reads the file: 32 reads 32-47 (trusted to 35); a run of 44-49 is looked
  // at, at 44, and checked at 48.
  ASSERT_EQ(copy(32), 32);
  int checks = cursor.Checks;
  int looks = f.table.Looks;
  uint8_t run[6 * BlockSize] = {};
  ASSERT_TRUE(f.file->CopyBlocks(&cursor, 44, 6, BlockSize, run));
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(run[k * BlockSize], 44 + k);
  EXPECT_EQ(f.table.Looks, looks + 1);
  EXPECT_EQ(cursor.Checks, checks + 1);

  // In file order: 1 read alone, 2-17 staged under the check at 2 (trusted
  // to 5); looks at 6, 10 and 14 stand in for the checks there.
  TFixture g(false, 60, 4);
  g.file->StagedBlocks = 16;
  g.file->InitializeBuffers();
  g.table.Unchanged = true;
  TTestCursor walker(g.file.get());
  auto take = [&](int32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(g.file->GetBufferInFileOrder(&walker, 0, n, b)) << n;
    const uint8_t value = b->Buffer()[0];
    g.file->PutBuffer(b);
    return value;
  };
  checkedAt.clear();
  for (int32_t n = 1; n <= 18; ++n) {
    const int before = walker.Checks;
    ASSERT_EQ(take(n), n);
    if (walker.Checks != before) checkedAt.push_back(n);
  }
  EXPECT_EQ(checkedAt, (std::vector<int32_t>{1, 2, 18}));
  EXPECT_EQ(g.table.Looks, 3);

  // A look that finds a change leaves the take to the check.
  g.table.Unchanged = false;
  const int walkerChecks = walker.Checks;
  for (int32_t n = 19; n <= 22; ++n) EXPECT_EQ(take(n), n);
  EXPECT_EQ(walker.Checks, walkerChecks + 1);  // at 22

  // The plain path still checks each staged take; without a cursor, or
  // under strict change detection, nothing is looked at.
  looks = g.table.Looks;
  g.table.Unchanged = true;
  checks = walker.Checks;
  TBuffer* b = nullptr;
  ASSERT_TRUE(g.file->GetBuffer(&walker, 0, 30, false, ReadNoDirection, b));
  EXPECT_EQ(b->Buffer()[0], 30);
  g.file->PutBuffer(b);
  EXPECT_EQ(walker.Checks, checks + 1);
  for (int32_t n = 31; n <= 37; ++n) {
    ASSERT_TRUE(g.file->GetBufferInFileOrder(nullptr, 0, n, b));
    g.file->PutBuffer(b);
  }
  g.table.Settings.StrictChangeDetection = true;
  for (int32_t n = 38; n <= 45; ++n) EXPECT_EQ(take(n), n);
  EXPECT_EQ(g.table.Looks, looks);
}

// A walk in file order that skips a few blocks (an index's leaves between
// another index's pages) goes on as if it took every block: a miss that a
// window read from the last read's end would have covered reads a window,
// and two such reads in a row make the next one a long one. A miss further
// on, and a plain forward read that skips, read as they always did.
TEST(BufferCacheTest, AWalkInFileOrderThatSkipsAFewBlocksReadsWindows) {
  struct TWalk {
    TFixture f{false, 200, 4};
    TTestCursor cursor{f.file.get()};
    TWalk() {
      f.file->StagedBlocks = 16;
      f.file->InitializeBuffers();
      f.table.Unchanged = true;
    }
    uint8_t Take(int32_t n) {
      TBuffer* b = nullptr;
      EXPECT_TRUE(f.file->GetBufferInFileOrder(&cursor, 0, n, b)) << n;
      const uint8_t value = b->Buffer()[0];
      f.file->PutBuffer(b);
      return value;
    }
    int32_t Reads() const { return f.file->Statistics().Reads(); }
  };

  // Every third block: 1 alone, 4 reads 4-19, 22 reads 22-200.
  TWalk every3;
  for (int32_t n = 1; n <= 200; n += 3) ASSERT_EQ(every3.Take(n), n);
  EXPECT_EQ(every3.Reads(), 3);

  // 18 lies a window past the end of 1's read: alone. 19 goes on exactly
  // (19-34), 36 a block past it; after those two, 38 is a long read's.
  TWalk far;
  EXPECT_EQ(far.Take(1), 1);
  EXPECT_EQ(far.Take(18), 18);
  EXPECT_EQ(far.Reads(), 2);
  EXPECT_EQ(far.Take(19), 19);
  EXPECT_EQ(far.Take(36), 36);
  EXPECT_EQ(far.Reads(), 4);
  for (int32_t n = 38; n <= 200; n += 5) ASSERT_EQ(far.Take(n), n);
  EXPECT_EQ(far.Reads(), 4);

  // The plain path reads what it asks for past a gap.
  TWalk plain;
  plain.f.file->ReadAhead = 2;
  TBuffer* b = nullptr;
  for (int32_t n : {1, 4, 7}) {
    ASSERT_TRUE(plain.f.file->GetBuffer(&plain.cursor, 0, n, true, ReadForward, b));
    EXPECT_EQ(b->Buffer()[0], n);
    plain.f.file->PutBuffer(b);
  }
  EXPECT_EQ(plain.Reads(), 3);
}

TEST(BufferCacheTest, AFlushDuringAReadKeepsTheNewerBytesOfTheBlocksItWrites) {
  // An exclusive cache of 4 blocks holds 2 to 5 changed; a forward read of
  // blocks 1 to 8 needs room, flushes 2 to 5, and must not then refresh them
  // with the older bytes it staged.
  TFixture f(true, 10, 4);
  for (int32_t n = 2; n <= 5; ++n) f.file->Touch(n, 100 + n);
  f.file->ReadAhead = 8;
  TBuffer* b = nullptr;
  ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, 1, true, ReadForward, b));
  f.file->PutBuffer(b);
  EXPECT_EQ(f.file->Statistics().Writes(), 1);
  for (int32_t n = 1; n <= 10; ++n) {
    uint8_t want = n >= 2 && n <= 5 ? 100 + n : n;
    EXPECT_EQ(f.file->OnDisk(n)[0], want) << n;
    if (TBuffer* cached = f.file->Contents().FindCachedBuffer(n)) {
      EXPECT_EQ(cached->Buffer()[0], want) << n;
      EXPECT_FALSE(cached->ReadFlag()) << n;
    }
  }
}

TEST(BufferCacheTest, BufferAllNeverReplacesABlock) {
  TFixture f(true, 20, 4);
  f.file->SetBufferAll(true);
  for (int32_t n = 1; n <= 6; ++n) f.file->Touch(n);
  EXPECT_EQ(f.file->Contents().BufferCount(), 6u);
  EXPECT_EQ(f.file->Contents().BufferCapacity(), 4 + DataBufferExpand);
}

// Random gets (with and without read-ahead, appends included) and changes,
// inside and outside transactions, against a byte-array model. Outside a
// transaction each change is flushed at once, as the table does; a
// transaction ends in a commit (flush) or a rollback (the cache is dropped).
// What the cache hands out always equals the model, what a flush leaves on
// disk equals the committed bytes, and outside transactions the cache stays
// within its limit.
TEST(BufferCacheTest, RandomWorkloadAgreesWithAByteArrayModel) {
  // Variants 4 to 7 run on disk with no margin, so every transaction that
  // changes more than six blocks spills.
  for (int variant = 0; variant < 8; ++variant) {
    const bool exclusive = variant % 2 == 1;
    const bool spills = variant >= 4;
    SCOPED_TRACE(variant);
    std::mt19937 random(exclusive ? 20240601 : 7);
    TFixture f(exclusive, 12, 6, spills);
    f.table.Settings.TransactionCacheMargin = 0;
    size_t peakInside = 0;
    int32_t spilled = 0;
    f.table.Written = true;
    f.file->ReadAheadLimit = 2;
    f.file->StagedBlocks = variant % 4 < 2 ? 0 : 5;
    f.file->InitializeBuffers();
    std::vector<uint8_t> committed;  // each block holds one value in every byte
    for (int32_t n = 1; n <= 12; ++n) committed.push_back(uint8_t(n));
    std::vector<uint8_t> current = committed;
    auto endChange = [&] {
      f.file->FlushBuffers();
      ASSERT_EQ(f.file->Contents().WriteBufferCount(), 0u);
      committed = current;
      f.file->AdjustBuffers();
    };
    size_t peakOutside = 0;
    for (int step = 0; step < 20000; ++step) {
      SCOPED_TRACE(step);
      int op = static_cast<int>(random() % 100);
      if (op < 80) {
        int32_t used = f.file->Used;
        int32_t n = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(used + 1));
        f.file->ReadAhead = 1 + static_cast<int32_t>(random() % 5);
        TBuffer* b = nullptr;
        ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, n, random() % 2 == 0,
                                      static_cast<uint8_t>(random() % 3), b));
        if (n == used + 1) current.push_back(0);
        for (int32_t i = 0; i < BlockSize; ++i) ASSERT_EQ(b->Buffer()[i], current[n - 1]) << n;
        bool change = n == used + 1 || random() % 2 == 0;
        if (change) {
          uint8_t value = static_cast<uint8_t>(random());
          std::vector<uint8_t> bytes(BlockSize, value);
          b->CopyBuffer(bytes.data());
          current[n - 1] = value;
        }
        f.file->PutBuffer(b);
        if (change && !f.table.Transaction) endChange();
      } else if (op < 84) {
        // Another process changes a block between transactions; the change
        // found drops the cache.
        if (f.table.Transaction) continue;
        const int32_t n = 1 + static_cast<int32_t>(random() % committed.size());
        const auto value = static_cast<uint8_t>(random());
        f.file->PutOnDisk(n, value);
        f.file->FreeBuffers();
        committed[n - 1] = current[n - 1] = value;
      } else if (op < 88) {
        f.table.Transaction = true;
      } else if (op < 95) {
        if (f.table.Transaction) endChange();  // commit
        f.table.Transaction = false;
      } else {
        // Rollback: the table drops the cache and re-reads its header.
        f.file->FreeBuffers();
        f.file->AdjustBuffers();
        current = committed;
        f.file->Used = static_cast<int32_t>(committed.size());
        f.table.Transaction = false;
      }
      if (f.table.Transaction) {
        peakInside = std::max(peakInside, f.file->Contents().BufferCount());
        spilled = std::max(spilled, f.file->Contents().SpilledBufferCount());
        // Nothing of the transaction reaches the file before its commit.
        if (spills) {
          for (int32_t n = 1; n <= static_cast<int32_t>(committed.size()); ++n)
            ASSERT_EQ(f.file->OnDisk(n)[0], committed[n - 1]) << n;
        }
      } else {
        ASSERT_EQ(f.file->Contents().SpilledBufferCount(), 0);
        ASSERT_LE(f.file->Contents().BufferCount(), static_cast<size_t>(f.file->GetMaxBuffers()));
        peakOutside = std::max(peakOutside, f.file->Contents().BufferCount());
        for (int32_t n = 1; n <= f.file->Used; ++n)
          ASSERT_EQ(f.file->OnDisk(n)[0], committed[n - 1]) << n;
      }
    }
    EXPECT_GT(f.file->Statistics().CacheHits(), 0);
    EXPECT_GT(f.file->Statistics().CacheMisses(), 0);
    EXPECT_EQ(peakOutside, static_cast<size_t>(f.file->GetMaxBuffers()));
    if (spills) {
      // The cache never passed its limit; the rest waited in the spill file.
      EXPECT_LE(peakInside, static_cast<size_t>(f.file->Contents().SpillLimit()));
      EXPECT_GT(spilled, 0);
    } else {
      EXPECT_GT(peakInside, static_cast<size_t>(f.file->GetMaxBuffers()));
    }
  }
}

// Transactions on disk under a journal, against a byte-array model: reads
// inside a transaction keep file images, changes are committed (the journal
// saving old bytes from the images it finds; now and then the transaction
// goes on after the commit's writes, the cache as they left it), or rolled
// back before the commit, or rolled back from the journal after the commit's
// writes, as after a failed commit. A file image must hold the file's bytes whenever
// the cache shows one, through spills, flushes that keep or leave images
// and blocks that come back as spares; a stale one would put wrong bytes
// back in the last case.
TEST(BufferCacheTest, JournaledCommitsKeepFileImagesThatHoldTheFilesBytes) {
  struct TCase {
    bool exclusive;
    int32_t stagedBlocks;
    int32_t margin;  // blocks; 0: a transaction of more than six changes spills
  };
  for (const TCase c :
       {TCase{false, 0, 0}, TCase{true, 5, 0}, TCase{false, 5, 40}, TCase{true, 0, 40}}) {
    SCOPED_TRACE(::testing::Message() << c.exclusive << " " << c.stagedBlocks << " " << c.margin);
    std::mt19937 random(c.exclusive ? 99 : 17);
    TFixture f(c.exclusive, 12, 6, true);
    f.table.Settings.TransactionCacheMargin = c.margin * (BlockSize + BufferObjectOverhead);
    TRollbackJournal journal(f.folder.Engine());
    f.table.JournalInUse = &journal;
    f.file->ReadAheadLimit = 2;
    f.file->StagedBlocks = c.stagedBlocks;
    f.file->InitializeBuffers();
    std::vector<uint8_t> committed;
    for (int32_t n = 1; n <= 12; ++n) committed.push_back(uint8_t(n));
    std::vector<uint8_t> current = committed;
    int32_t imaged = 0;
    int32_t spilled = 0;
    const auto expectImagesOnDisk = [&] {
      for (int32_t n = 1; n <= f.file->Used; ++n) {
        const TBuffer* b = f.file->Contents().FindCachedBuffer(n);
        if (b == nullptr || b->FileImage() == nullptr) continue;
        ++imaged;
        ASSERT_EQ(std::vector<uint8_t>(b->FileImage(), b->FileImage() + BlockSize),
                  f.file->OnDisk(n))
            << n;
      }
    };
    const auto dropChanges = [&] {
      f.file->FreeBuffers();
      f.file->AdjustBuffers();
      current = committed;
      f.file->Used = static_cast<int32_t>(committed.size());
    };
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE(step);
      const int op = static_cast<int>(random() % 100);
      if (op < 85) {
        const int32_t used = f.file->Used;
        const bool append = f.table.Transaction && random() % 10 == 0;
        const int32_t n =
            append ? used + 1 : 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(used));
        f.file->ReadAhead = 1 + static_cast<int32_t>(random() % 5);
        TBuffer* b = nullptr;
        ASSERT_TRUE(f.file->GetBuffer(nullptr, 0, n, random() % 2 == 0,
                                      static_cast<uint8_t>(random() % 3), b));
        if (append) current.push_back(0);
        ASSERT_EQ(b->Buffer()[0], current[n - 1]) << n;
        if (f.table.Transaction && (append || random() % 2 == 0)) {
          const auto value = static_cast<uint8_t>(random());
          const std::vector<uint8_t> bytes(BlockSize, value);
          b->CopyBuffer(bytes.data());
          current[n - 1] = value;
        }
        f.file->PutBuffer(b);
        spilled = std::max(spilled, f.file->Contents().SpilledBufferCount());
      } else if (op < 90) {
        f.table.Transaction = true;
      } else if (op < 97) {
        if (!f.table.Transaction) continue;
        f.table.Transaction = false;
        journal.Begin(false);
        f.file->Journaling().JournalQueuedWrites(journal);
        journal.Write();
        f.file->FlushBuffers();
        expectImagesOnDisk();
        if (HasFatalFailure()) return;
        const auto end = random() % 4;
        if (end == 0) {
          journal.Rollback();
          dropChanges();
        } else {
          journal.End();
          committed = current;
          // A commit that goes on with the transaction keeps the cache as
          // the flush left it.
          if (end == 1)
            f.table.Transaction = true;
          else
            f.file->AdjustBuffers();
        }
      } else if (f.table.Transaction) {
        f.table.Transaction = false;
        dropChanges();
      }
      for (int32_t n = 1; n <= static_cast<int32_t>(committed.size()); ++n)
        ASSERT_EQ(f.file->OnDisk(n)[0], committed[n - 1]) << n;
      expectImagesOnDisk();
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(imaged, 0);
    EXPECT_EQ(spilled > 0, c.margin == 0);
  }
}

}  // namespace
}  // namespace korval
