// Memory files, and through them the common behaviour of base files: logical
// handles, positions, sizes and the in-process byte-range locks.

#include "engine/storage/file/memory_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

// Values count up from first and wrap after 255, so a copy that starts at the wrong byte shows:
// Bytes(10, 0xA0) holds A0 to A9.
std::vector<uint8_t> Bytes(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// FindHandle returns an index into the handle list, not a handle number. Closing handle 1 moves
// handle 2 down to index 0, yet its number stays 2 and the next Open gives 3.
TEST(MemoryFileTest, HandlesAreNumberedPerObjectAndNeverReused) {
  TMemoryFile file;
  EXPECT_EQ(file.CreateNew(), 1);
  EXPECT_EQ(file.Open(), 2);
  EXPECT_EQ(file.UseCount(), 2);
  file.Close(1);
  EXPECT_EQ(file.UseCount(), 1);
  EXPECT_EQ(file.FindHandle(1), -1);
  EXPECT_EQ(file.FindHandle(2), 0);
  file.Close(1);  // not open: ignored
  file.Close(7);
  EXPECT_EQ(file.UseCount(), 1);
  EXPECT_EQ(file.Open(), 3);
  file.Close(2);
  file.Close(3);
  EXPECT_EQ(file.UseCount(), 0);
  EXPECT_EQ(file.FindHandle(3), -1);
}

TEST(MemoryFileTest, OperationsOnAHandleThatIsNotOpenDoNothing) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data = Bytes(10);
  ASSERT_EQ(file.Write(h, data.data(), 10), 10);
  uint8_t buffer[10] = {};
  // CreateNew gave out just h, so h + 1 is a number that has not been opened yet.
  EXPECT_EQ(file.Read(h + 1, buffer, 10), 0);
  EXPECT_EQ(file.Write(h + 1, data.data(), 10), 0);
  EXPECT_EQ(file.Seek(h + 1, 5, SeekFromBeginning), 0);
  EXPECT_EQ(file.FileSize(), 10);
}

TEST(MemoryFileTest, EachHandleKeepsItsOwnPosition) {
  TMemoryFile file;
  int32_t writer = file.CreateNew();
  int32_t reader = file.Open();
  std::vector<uint8_t> data = Bytes(100);
  ASSERT_EQ(file.Write(writer, data.data(), 100), 100);
  // A seek by 0 from the current position changes nothing and reports where the handle stands: the
  // write moved it to 100.
  EXPECT_EQ(file.Seek(writer, 0, SeekFromCurrent), 100);
  uint8_t buffer[40] = {};
  // The reader still stands at 0 although the writer has moved on, so it gets the values 1 to 40.
  ASSERT_EQ(file.Read(reader, buffer, 40), 40);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[39], 40);
  EXPECT_EQ(file.Seek(reader, 0, SeekFromCurrent), 40);
}

TEST(MemoryFileTest, WriteJustBeyondTheFirstChunkAllocatesTwoZeroFilledChunks) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  ASSERT_EQ(file.Seek(h, 65536 + 5, SeekFromBeginning), 65541);
  std::vector<uint8_t> data = Bytes(10, 0xA0);
  ASSERT_EQ(file.Write(h, data.data(), 10), 10);
  // The write ends at 65541 + 10 = 65551, which takes (65551 - 1) / 65536 + 1 = 2 chunks.
  EXPECT_EQ(file.FileBufferSize(), 131072);
  EXPECT_EQ(file.FileSize(), 65551);

  // Filled with 0xFF, so the zeros compared below can come only from the read.
  std::vector<uint8_t> before(65541, 0xFF);
  file.Seek(h, 0, SeekFromBeginning);
  ASSERT_EQ(file.Read(h, before.data(), 65541), 65541);
  EXPECT_EQ(before, std::vector<uint8_t>(65541, 0));

  uint8_t buffer[100] = {};
  file.Seek(h, 65541, SeekFromBeginning);
  EXPECT_EQ(file.Read(h, buffer, 100), 10);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), data);
}

TEST(MemoryFileTest, ReadsAndWritesAcrossChunkBoundaries) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data(200000);
  // i * 7 alone repeats every 256 bytes, which would make all chunks look alike. The i / 251 term
  // shifts the pattern, so a piece copied to or from the wrong chunk fails the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  file.Seek(h, 3, SeekFromBeginning);
  // Starting at 3, the copy splits into pieces of 65533, 65536, 65536 and 3395 bytes, so it meets
  // a partial first chunk, whole chunks and a partial last one.
  ASSERT_EQ(file.Write(h, data.data(), static_cast<int32_t>(data.size())), 200000);
  std::vector<uint8_t> back(data.size());
  file.Seek(h, 3, SeekFromBeginning);
  ASSERT_EQ(file.Read(h, back.data(), static_cast<int32_t>(back.size())), 200000);
  EXPECT_EQ(back, data);
  EXPECT_EQ(file.FileBufferSize(), 4 * 65536);
}

TEST(MemoryFileTest, ReadsStopAtTheEnd) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data = Bytes(1000);
  ASSERT_EQ(file.Write(h, data.data(), 1000), 1000);
  uint8_t buffer[512];
  struct Case {
    int64_t position;
    int32_t expected;
  };
  // With 1000 bytes in the file, 900 leaves 100 to read, the end and anything past it leave none,
  // a negative position reads nothing, and 0 fills the whole buffer.
  for (const Case& c : {Case{900, 100}, Case{1000, 0}, Case{1001, 0}, Case{-1, 0}, Case{0, 512}}) {
    file.Seek(h, c.position, SeekFromBeginning);
    EXPECT_EQ(file.Read(h, buffer, 512), c.expected) << "position " << c.position;
  }
}

TEST(MemoryFileTest, SeekOrigins) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data = Bytes(1000);
  file.Write(h, data.data(), 1000);
  EXPECT_EQ(file.Seek(h, 10, SeekFromBeginning), 10);
  EXPECT_EQ(file.Seek(h, 5, SeekFromCurrent), 15);
  EXPECT_EQ(file.Seek(h, -16, SeekFromEnd), 984);
  EXPECT_EQ(file.Seek(h, 123, 3), 984);  // unknown origin: unchanged
  // Leaving the 64-bit range is refused and keeps the position.
  EXPECT_EQ(file.Seek(h, std::numeric_limits<int64_t>::max(), SeekFromCurrent), -1);
  EXPECT_EQ(file.Seek(h, 0, SeekFromCurrent), 984);
}

TEST(MemoryFileTest, WriteOfZeroBytesSetsTheEnd) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data = Bytes(1000);
  file.Write(h, data.data(), 1000);
  ASSERT_EQ(file.Seek(h, -16, SeekFromEnd), 984);
  // An empty write returns 0 even when it succeeds, so the size has to show that the file was cut
  // at the handle's position, 984.
  EXPECT_EQ(file.Write(h, nullptr, 0), 0);
  EXPECT_EQ(file.FileSize(), 984);
  EXPECT_EQ(file.FileBufferSize(), 65536);  // chunks stay allocated

  // Extending by a zero write past the end.
  file.Seek(h, 70000, SeekFromBeginning);
  EXPECT_EQ(file.Write(h, nullptr, 0), 0);
  EXPECT_EQ(file.FileSize(), 70000);
  // An end of 70000 lies in the second chunk, so the buffer grows although no bytes are passed in.
  EXPECT_EQ(file.FileBufferSize(), 131072);

  // A zero write at position 0 frees the chunks.
  file.Seek(h, 0, SeekFromBeginning);
  file.Write(h, nullptr, 0);
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(file.FileBufferSize(), 0);
}

// A file cut short and extended again must not show its old bytes in the gap.
TEST(MemoryFileTest, TruncatedThenExtendedFileReadsZerosInTheGap) {
  struct Case {
    const char* how;
    bool extendByZeroWrite;
  };
  for (const Case& c : {Case{"write past the end", false}, Case{"zero write past the end", true}}) {
    TMemoryFile file;
    int32_t h = file.CreateNew();
    std::vector<uint8_t> data(1000, 0xEE);
    file.Write(h, data.data(), 1000);
    file.Seek(h, 100, SeekFromBeginning);
    // Cuts the file to 100 bytes but keeps its chunk, so the 0xEE bytes from 100 to 999 are still
    // in memory.
    file.Write(h, nullptr, 0);
    file.Seek(h, 2000, SeekFromBeginning);
    if (c.extendByZeroWrite) {
      file.Write(h, nullptr, 0);
    } else {
      uint8_t one = 1;
      file.Write(h, &one, 1);
    }
    // The gap from 100 to 1999 covers both the old 0xEE bytes and the part from 1000 on that was
    // not written before.
    std::vector<uint8_t> gap(1900, 0xFF);
    file.Seek(h, 100, SeekFromBeginning);
    ASSERT_EQ(file.Read(h, gap.data(), 1900), 1900) << c.how;
    EXPECT_EQ(gap, std::vector<uint8_t>(1900, 0)) << c.how;
  }
}

// Chunks are not cleared when they are allocated: whatever their memory
// held before (here most likely an earlier file's bytes), a gap that a
// write leaves before it reads zeros, also across chunks.
TEST(MemoryFileTest, AGapInFreshChunksReadsZeros) {
  // The gap starts at the beginning of a chunk, inside one, or on the last byte of the first,
  // where a single byte is to be zeroed before the next chunk begins.
  for (const int64_t start : {int64_t{0}, int64_t{10}, MemoryFileChunkSize - 1}) {
    std::vector<uint8_t> old(3 * MemoryFileChunkSize, 0xEE);
    {
      // Lives in its own block so that its chunks are freed before the file under test allocates
      // any.
      TMemoryFile earlier;
      int32_t h = earlier.CreateNew();
      earlier.Write(h, old.data(), static_cast<int32_t>(old.size()));
    }
    TMemoryFile file;
    int32_t h = file.CreateNew();
    std::vector<uint8_t> head(static_cast<size_t>(start), 0x11);
    // For start 0 this is an empty write at position 0, which leaves the new file empty.
    file.Write(h, head.data(), static_cast<int32_t>(head.size()));
    // Five bytes into the third chunk, so the gap reaches across all three.
    const int64_t at = 2 * MemoryFileChunkSize + 5;
    file.Seek(h, at, SeekFromBeginning);
    uint8_t one = 1;
    ASSERT_EQ(file.Write(h, &one, 1), 1);
    std::vector<uint8_t> gap(static_cast<size_t>(at - start), 0xFF);
    file.Seek(h, start, SeekFromBeginning);
    ASSERT_EQ(file.Read(h, gap.data(), static_cast<int32_t>(gap.size())),
              static_cast<int32_t>(gap.size()));
    EXPECT_EQ(gap, std::vector<uint8_t>(gap.size(), 0)) << "from " << start;
  }
}

TEST(MemoryFileTest, WritesAtANegativePositionOrOfANegativeCountAreRefused) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data = Bytes(10);
  file.Write(h, data.data(), 10);
  // Seek accepts the negative position and keeps it; it is the writes that refuse. Had the handle
  // stayed at 10, the next write would return 10.
  file.Seek(h, -5, SeekFromBeginning);
  EXPECT_EQ(file.Write(h, data.data(), 10), 0);
  // An empty write returns 0 either way, so the unchanged size below is what proves the refusal.
  EXPECT_EQ(file.Write(h, nullptr, 0), 0);
  EXPECT_EQ(file.FileSize(), 10);
  file.Seek(h, 0, SeekFromBeginning);
  EXPECT_EQ(file.Write(h, data.data(), -1), 0);
  EXPECT_EQ(file.FileSize(), 10);
}

TEST(MemoryFileTest, CreateNewEmptiesTheFile) {
  TMemoryFile file;
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data = Bytes(100);
  file.Write(h, data.data(), 100);
  file.Close(h);
  int32_t again = file.CreateNew();
  // Handle numbers carry on through a second CreateNew on the same object; only the contents start
  // afresh.
  EXPECT_EQ(again, 2);
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(file.FileBufferSize(), 0);
}

TEST(MemoryFileTest, ResizeFileBufferRoundsUpAndNeverShrinks) {
  TMemoryFile file;
  struct Case {
    int64_t request;
    int64_t expected;
  };
  // The requests run on one object, so each result depends on those before it: 10 keeps the two
  // chunks that 65537 asked for, 200000 raises them to four, and 0 frees them.
  for (const Case& c : {Case{1, 65536}, Case{65536, 65536}, Case{65537, 131072}, Case{10, 131072},
                        Case{200000, 262144}, Case{0, 0}, Case{-5, 0}}) {
    file.ResizeFileBuffer(c.request);
    EXPECT_EQ(file.FileBufferSize(), c.expected) << "request " << c.request;
  }
}

// Ranges conflict when they share a byte: 50 with length 51 reaches byte 100 and is refused, while
// length 50 ends at 99 and is granted. Lengths of 0 or less are refused, as is a range that runs
// past the largest offset; a single byte at that offset is still allowed.
TEST(MemoryFileTest, ByteRangeLocks) {
  TMemoryFile file;
  ASSERT_TRUE(file.Lock(100, 100));  // bytes 100..199
  struct Case {
    int64_t offset;
    int64_t length;
    bool granted;
  };
  // Asked one after another: the granted ones stay held.
  for (const Case& c :
       {Case{150, 10, false}, Case{50, 51, false}, Case{100, 1, false}, Case{199, 1, false},
        Case{200, 5, true}, Case{50, 50, true}, Case{0, 0, false}, Case{0, -1, false},
        Case{std::numeric_limits<int64_t>::max(), 2, false},
        Case{std::numeric_limits<int64_t>::max(), 1, true}}) {
    EXPECT_EQ(file.Lock(c.offset, c.length), c.granted) << c.offset << "+" << c.length;
  }
  // Bytes 120 to 129 lie inside the held range but are not that range, so nothing is released.
  EXPECT_FALSE(file.Unlock(120, 10));
  EXPECT_FALSE(file.Unlock(100, 7));  // an unlock names a held range exactly
  EXPECT_TRUE(file.Unlock(100, 100));
  EXPECT_FALSE(file.Unlock(100, 100));
  EXPECT_TRUE(file.Lock(100, 100));
  EXPECT_TRUE(file.Unlock(50, 50));
  // Bytes 60 to 99 fit into the range just released and end right before the one held from 100.
  EXPECT_TRUE(file.Lock(60, 40));
}

TEST(MemoryFileTest, ManyLocksStayFindableInAnyOrder) {
  TMemoryFile file;
  // Insert in a scrambled order; every second range, so none touch.
  const int64_t count = 10000;
  // 7919 shares no factor with 10000, so i from 0 to 9999 yields each number below 10000 exactly
  // once.
  const auto scrambled = [&](int64_t i) { return (i * 7919) % count; };
  for (int64_t i = 0; i < count; ++i) ASSERT_TRUE(file.Lock(scrambled(i) * 20, 10));
  for (int64_t k = 0; k < count; ++k) {
    ASSERT_TRUE(file.HoldsLockAt(k * 20));
    // Overlaps only the last byte of the held range, k * 20 + 9, which is enough for a refusal.
    EXPECT_FALSE(file.Lock(k * 20 + 9, 5));
    // Fills the space up to the next range. After the loop bytes 0 to 199999 are all held, by
    // 20000 separate locks that touch.
    EXPECT_TRUE(file.Lock(k * 20 + 10, 10));
  }
  EXPECT_FALSE(file.HoldsLockAt(-1));
  // Release the original ranges in another scrambled order: each goes alone,
  // its neighbours stay, and its bytes can be locked again.
  for (int64_t i = 0; i < count; ++i) {
    // 104729 shares no factor with 10000 either, so each original range is released once, in an
    // order unlike that of the inserts.
    const int64_t k = (i * 104729) % count;
    ASSERT_TRUE(file.Unlock(k * 20, 10));
    ASSERT_FALSE(file.HoldsLockAt(k * 20));
    EXPECT_TRUE(file.HoldsLockAt(k * 20 + 10));
  }
  for (int64_t k = 0; k < count; ++k) {
    // The filler ranges must have outlived the releases on both sides of them.
    EXPECT_FALSE(file.Lock(k * 20 + 10, 1));
    EXPECT_TRUE(file.Lock(k * 20, 10));
  }
}

}  // namespace
}  // namespace korval
