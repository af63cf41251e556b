// The lock file's bytes: golden bytes, every cut-short image, hostile sizes
// and counts; and the lock positions against their hexadecimal values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/database/lock_file_format.h"
#include "engine/storage/database/lock_positions.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::ExpectEveryPrefixRaises;
using Bytes = std::vector<uint8_t>;

std::span<const uint8_t> EntriesOf(const Bytes& image) {
  return std::span(image).subspan(LOCK_FILE_ENTRIES_OFFSET);
}

TEST(LockFileFormat, GoldenBytes) {
  // "表" is 0x95 0x5C: the trail byte is a backslash and is kept as it is.
  const std::vector<AnsiString> names = {"Ab", "", "\x95\x5C"};
  const Bytes image = EncodeLockFile(0x01020304, names);
  EXPECT_EQ(image, (Bytes{0x04, 0x03, 0x02, 0x01, 11, 0, 0, 0,  // count, size 4 + 7
                          2, 'A', 'b', 0, 2, 0x95, 0x5C}));
  EXPECT_EQ(LockFileSize(names), 11);
  EXPECT_EQ(DecodeLockFileHeader(image, nullptr), (TLockFileHeader{0x01020304, 11}));
  EXPECT_EQ(DecodeLockFileEntries(EntriesOf(image), nullptr), names);

  // A freshly created file of a folder without tables.
  EXPECT_EQ(EncodeLockFile(1, {}), (Bytes{1, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_TRUE(DecodeLockFileEntries({}, nullptr).empty());
}

TEST(LockFileFormat, LongNamesAreCutTo255Bytes) {
  const std::vector<AnsiString> names = {AnsiString(300, 'x')};
  const Bytes image = EncodeLockFile(1, names);
  ASSERT_EQ(image.size(), 8u + 256u);
  EXPECT_EQ(image[8], 255);
  EXPECT_EQ(DecodeLockFileHeader(image, nullptr).Size, 4 + 256);
  EXPECT_EQ(DecodeLockFileEntries(EntriesOf(image), nullptr),
            std::vector<AnsiString>{AnsiString(255, 'x')});
}

TEST(LockFileFormat, EveryCutShortImageIsCorrupt) {
  std::vector<size_t> failures;
  const Bytes header = EncodeLockFile(7, {});
  ExpectEveryPrefixRaises(
      header, KORVAL_HEADERCORRUPT, [](auto b) { DecodeLockFileHeader(b, nullptr); }, &failures);
  EXPECT_TRUE(failures.empty());

  // Any entry area cut inside an entry is corrupt; cuts between entries
  // decode to fewer entries (the Size field says how many bytes to read).
  const Bytes image = EncodeLockFile(7, std::vector<AnsiString>{"abc", "de"});
  const Bytes entries(image.begin() + 8, image.end());  // 3abc 2de
  for (size_t n = 0; n < entries.size(); ++n) {
    const std::span<const uint8_t> cut(entries.data(), n);
    if (n == 0 || n == 4) {
      EXPECT_EQ(DecodeLockFileEntries(cut, nullptr).size(), n == 0 ? 0u : 1u) << n;
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { DecodeLockFileEntries(cut, nullptr); }), KORVAL_HEADERCORRUPT)
          << n;
    }
  }
}

TEST(LockFileFormat, HostileHeadersAndCountsAreCorrupt) {
  const struct {
    int32_t updateCount;
    int32_t size;
  } cases[] = {
      {0, 4},                       // would read as "not loaded yet"
      {-5, 4},                      // counts are never negative
      {1, 3},                       // Size counts itself
      {1, -1},                      //
      {1, LOCK_FILE_MAX_SIZE + 1},  // more than 4096 names of 255 bytes
      {1, INT32_MAX},               //
  };
  for (const auto& c : cases) {
    Bytes bytes(8);
    EncodeFixed32(bytes.data(), static_cast<uint32_t>(c.updateCount));
    EncodeFixed32(bytes.data() + 4, static_cast<uint32_t>(c.size));
    EXPECT_EQ(ErrorCodeOf([&] { DecodeLockFileHeader(bytes, nullptr); }), KORVAL_HEADERCORRUPT)
        << c.updateCount << " " << c.size;
  }
  Bytes largest(8);
  EncodeFixed32(largest.data(), 1);
  EncodeFixed32(largest.data() + 4, LOCK_FILE_MAX_SIZE);
  EXPECT_EQ(DecodeLockFileHeader(largest, nullptr).Size, LOCK_FILE_MAX_SIZE);

  // 4096 empty names fit; a 4097th is one too many.
  Bytes zeros(4096, 0);
  EXPECT_EQ(DecodeLockFileEntries(zeros, nullptr).size(), 4096u);
  zeros.push_back(0);
  EXPECT_EQ(ErrorCodeOf([&] { DecodeLockFileEntries(zeros, nullptr); }), KORVAL_HEADERCORRUPT);
}

TEST(LockFileFormat, UpdateCountWrapsToOne) {
  EXPECT_EQ(NextLockFileUpdateCount(0), 1);
  EXPECT_EQ(NextLockFileUpdateCount(1), 2);
  EXPECT_EQ(NextLockFileUpdateCount(INT32_MAX - 1), INT32_MAX);
  EXPECT_EQ(NextLockFileUpdateCount(INT32_MAX), 1);
}

TEST(LockPositions, NormalAndLargeLayouts) {
  const TLockLayout normal = ComputeLockLayout(false);
  auto last = [](TLockRegion r) { return r.Start + r.Length - 1; };
  EXPECT_EQ(LockFileRegion(normal).Start, 0xFFFF0000);
  EXPECT_EQ(last(LockFileRegion(normal)), 0xFFFFFFFE);
  EXPECT_EQ(DatabaseTransLockRegion(normal).Start, 0xFFFEF000);
  EXPECT_EQ(last(DatabaseTransLockRegion(normal)), 0xFFFEFFFF);
  EXPECT_EQ(TableTransLockRegion(normal, 1), (TLockRegion{0xFFFEFFFF, 1}));
  EXPECT_EQ(TableTransLockRegion(normal, 4096), (TLockRegion{0xFFFEF000, 1}));
  EXPECT_EQ(TableAreaRegion(normal, 1).Start, 0xFFFDF001);
  EXPECT_EQ(last(TableAreaRegion(normal, 1)), 0xFFFEEFFF);
  EXPECT_EQ(TableAreaRegion(normal, 4096).Start, 0xEFFF0000);
  EXPECT_EQ(last(TableAreaRegion(normal, 4096)), 0xEFFFFFFE);
  EXPECT_EQ(CommitLockRegion(normal).Start, 0xEFFF0000);
  EXPECT_EQ(last(CommitLockRegion(normal)), 0xFFFEEFFF);
  EXPECT_EQ(TableWriterQueueRegion(normal, 1).Start, 0xEFFE0001);
  EXPECT_EQ(last(TableWriterQueueRegion(normal, 1)), 0xEFFEFFFF);
  EXPECT_EQ(TableWriterQueueRegion(normal, 4096).Start, 0xDFFF1000);
  // The slots of a region: k = 1 is its first byte, k = 65534 its last but one.
  EXPECT_EQ(SlotByte(TableAreaRegion(normal, 1).Start, 1), 0xFFFDF001);
  EXPECT_EQ(SlotByte(LockFileRegion(normal).Start, 65534), 0xFFFFFFFD);

  const TLockLayout large = ComputeLockLayout(true);
  EXPECT_EQ(last(LockFileRegion(large)), INT64_MAX - 1);
  EXPECT_EQ(TableTransLockRegion(large, 1).Start, INT64_MAX - 65536);
  EXPECT_EQ(last(CommitLockRegion(large)), INT64_MAX - 65535 - 4096 - 1);

  // In both layouts the writers' queues lie below every other region, one
  // after another from the commit lock down, and share no byte with it.
  for (const TLockLayout& layout : {normal, large}) {
    const TLockRegion commit = CommitLockRegion(layout);
    EXPECT_EQ(last(TableWriterQueueRegion(layout, 1)) + 1, commit.Start);
    EXPECT_EQ(last(TableWriterQueueRegion(layout, 4096)) + 1,
              TableWriterQueueRegion(layout, 4095).Start);
    EXPECT_EQ(TableWriterQueueRegion(layout, 4096).Start, commit.Start - int64_t{65535} * 4096);
    EXPECT_GT(TableWriterQueueRegion(layout, 4096).Start, 0);
  }
}

}  // namespace
}  // namespace korval
