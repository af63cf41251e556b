#include "engine/storage/cache/journal_format.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/storage/support/coding.h"

namespace korval {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(JournalFormatTest, HeaderGoldenBytesAndRoundTrip) {
  TJournalHeader header{0x11223344, 2, 0x239};
  std::array<uint8_t, JOURNAL_HEADER_SIZE> bytes{};
  EncodeJournalHeader(header, bytes);
  const std::array<uint8_t, 28> expected{0x4B, 0x56, 0x4A, 0x52, 0x4E, 0x4C, 0x30, 0x33, 0x44, 0x33,
                                         0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x39, 0x02, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  EXPECT_EQ(DecodeFixed32(bytes.data() + 28),
            JournalChecksum(0, std::span<const uint8_t>(bytes).first(28)));
  const auto decoded = DecodeJournalHeader(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Salt, header.Salt);
  EXPECT_EQ(decoded->FrameCount, header.FrameCount);
  EXPECT_EQ(decoded->FramesEnd, header.FramesEnd);
  EXPECT_EQ(decoded->Version, 3);
  // Journals of the first checksum ("KVJRNL02", and "KVJRNL01" written
  // before zero tails) are read too, each summed as its version was; a
  // header summed as another version is refused.
  for (const uint8_t version : {uint8_t{1}, uint8_t{2}}) {
    bytes[7] = static_cast<uint8_t>('0' + version);
    EncodeFixed32(bytes.data() + 28,
                  JournalChecksum(0, std::span<const uint8_t>(bytes).first(28), version));
    ASSERT_TRUE(DecodeJournalHeader(bytes).has_value()) << int{version};
    EXPECT_EQ(DecodeJournalHeader(bytes)->FrameCount, header.FrameCount);
    EXPECT_EQ(DecodeJournalHeader(bytes)->Version, version);
    bytes[7] = '3';
    EXPECT_FALSE(DecodeJournalHeader(bytes).has_value()) << int{version};
  }
}

TEST(JournalFormatTest, HeaderThatHoldsNoJournal) {
  std::array<uint8_t, JOURNAL_HEADER_SIZE> good{};
  EncodeJournalHeader({7, 1, JOURNAL_FRAMES_OFFSET + 30}, good);
  // Every cut, every flipped byte, the zeroed (ended) header, no frames, and
  // a frame end before the frames could fit.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(DecodeJournalHeader(std::span<const uint8_t>(good).first(n))) << n;
  for (size_t i = 0; i < good.size(); ++i) {
    auto bad = good;
    bad[i] ^= 0x01;
    EXPECT_FALSE(DecodeJournalHeader(bad)) << i;
  }
  std::array<uint8_t, JOURNAL_HEADER_SIZE> zeros{};
  EXPECT_FALSE(DecodeJournalHeader(zeros));
  std::array<uint8_t, JOURNAL_HEADER_SIZE> empty{};
  EncodeJournalHeader({7, 0, JOURNAL_FRAMES_OFFSET}, empty);
  EXPECT_FALSE(DecodeJournalHeader(empty));
  std::array<uint8_t, JOURNAL_HEADER_SIZE> shortEnd{};
  EncodeJournalHeader({7, 2, JOURNAL_FRAMES_OFFSET + 47}, shortEnd);
  EXPECT_FALSE(DecodeJournalHeader(shortEnd));
}

// Of the two copies, the one that holds with more frames counts: a torn
// later copy leaves the earlier count.
TEST(JournalFormatTest, TheCopyThatHoldsWithMoreFramesCounts) {
  std::array<uint8_t, JOURNAL_HEADER_AREA_SIZE> area{};
  EXPECT_FALSE(DecodeJournalHeaders(area));
  EXPECT_FALSE(
      DecodeJournalHeaders(std::span<const uint8_t>(area).first(JOURNAL_HEADER_AREA_SIZE - 1)));
  auto first = std::span<uint8_t, JOURNAL_HEADER_SIZE>(area.data(), JOURNAL_HEADER_SIZE);
  auto second = std::span<uint8_t, JOURNAL_HEADER_SIZE>(area.data() + JOURNAL_HEADER_SIZE,
                                                        JOURNAL_HEADER_SIZE);
  EncodeJournalHeader({5, 3, JOURNAL_FRAMES_OFFSET + 100}, first);
  ASSERT_TRUE(DecodeJournalHeaders(area));
  EXPECT_EQ(DecodeJournalHeaders(area)->FrameCount, 3u);
  EncodeJournalHeader({5, 7, JOURNAL_FRAMES_OFFSET + 300}, second);
  EXPECT_EQ(DecodeJournalHeaders(area)->FrameCount, 7u);
  EncodeJournalHeader({5, 9, JOURNAL_FRAMES_OFFSET + 400}, first);
  EXPECT_EQ(DecodeJournalHeaders(area)->FrameCount, 9u);
  area[JOURNAL_HEADER_SIZE - 1] ^= 0xFF;  // the newest copy torn
  EXPECT_EQ(DecodeJournalHeaders(area)->FrameCount, 7u);
}

// The worked example of journal_format.h, byte for byte.
TEST(JournalFormatTest, FramesGoldenBytes) {
  const uint32_t salt = 0x11223344;
  const auto file = EncodeJournalFrame(salt, {TJournalFrameKind::File, 0, 1024, Bytes("A.dat")});
  const auto old =
      EncodeJournalFrame(salt, {TJournalFrameKind::Bytes, 0, 0, {0xDE, 0xAD, 0xBE, 0xEF}});
  const std::vector<uint8_t> fileExpected{5, 0, 0, 0, 1, 0, 0, 0,   0,   0,   0,   0,  0,
                                          4, 0, 0, 0, 0, 0, 0, 'A', '.', 'd', 'a', 't'};
  ASSERT_EQ(file.size(), JOURNAL_FRAME_PREFIX_SIZE + 5);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4, fileExpected.begin()));
  EXPECT_TRUE(std::equal(file.begin() + 8, file.end(), fileExpected.begin() + 4));
  const std::vector<uint8_t> oldExpected{4, 0, 0, 0, 2, 0, 0, 0, 0,    0,    0,    0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(old.size(), JOURNAL_FRAME_PREFIX_SIZE + 4);
  EXPECT_TRUE(std::equal(old.begin(), old.begin() + 4, oldExpected.begin()));
  EXPECT_TRUE(std::equal(old.begin() + 8, old.end(), oldExpected.begin() + 4));
  // The checksum covers everything after itself, seeded with the salt.
  EXPECT_EQ(DecodeFixed32(old.data() + 4), JournalChecksum(salt, std::span(old).subspan(8)));
  EXPECT_EQ(DecodeFixed32(old.data() + 4),
            PortableJournalChecksum(salt, std::span(old).subspan(8)));
  // The example's frames end at 0x200 + 29 + 28.
  EXPECT_EQ(JOURNAL_FRAMES_OFFSET + int64_t(file.size() + old.size()), 0x239);

  const auto decoded = DecodeJournalFrame(salt, old);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Kind, TJournalFrameKind::Bytes);
  EXPECT_EQ(decoded->Value, 0);
  EXPECT_EQ(decoded->Payload, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(decoded->ZeroTail, 0u);
}

// Old bytes that end in zero bytes keep only what comes before them, and
// count the zeros: DE AD 00 00 is the payload DE AD with ZeroTail 2. All
// zeros leave no payload; a zero inside stays.
TEST(JournalFormatTest, TrailingZerosOfOldBytesAreCounted) {
  const uint32_t salt = 0x11223344;
  struct TCase {
    std::vector<uint8_t> Old;
    size_t Kept;
  };
  std::vector<uint8_t> block(4096, 0);
  block[100] = 7;
  const TCase cases[] = {{{0xDE, 0xAD, 0x00, 0x00}, 2},
                         {{0xDE, 0x00, 0xAD}, 3},
                         {std::vector<uint8_t>(4096, 0), 0},
                         {block, 101},
                         {{}, 0}};
  for (const TCase& c : cases) {
    TJournalBytes appended;
    AppendSealedJournalFrame(appended, salt, TJournalFrameKind::Bytes, 1, 512, c.Old);
    // The same by making room, filling it and trimming.
    TJournalBytes trimmed;
    const size_t payload = AppendJournalFrame(trimmed, TJournalFrameKind::Bytes, 1, 512,
                                              static_cast<uint32_t>(c.Old.size()));
    std::copy(c.Old.begin(), c.Old.end(), trimmed.begin() + static_cast<ptrdiff_t>(payload));
    TrimJournalFrame(trimmed, 0);
    SealJournalFrame(trimmed, 0, salt);
    EXPECT_EQ(trimmed, appended);
    const auto decoded = DecodeJournalFrame(salt, appended);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->Payload.size(), c.Kept);
    EXPECT_EQ(decoded->ZeroTail, c.Old.size() - c.Kept);
    EXPECT_TRUE(std::equal(decoded->Payload.begin(), decoded->Payload.end(), c.Old.begin()));
  }
  const auto example = EncodeJournalFrame(salt, {TJournalFrameKind::Bytes, 0, 0, {0xDE, 0xAD}, 2});
  EXPECT_EQ(DecodeFixed32(example.data()), 2u);
  EXPECT_EQ(DecodeFixed32(example.data() + 12), 2u);
  // A file frame has no zero tail.
  EXPECT_FALSE(DecodeJournalFrame(
      salt, EncodeJournalFrame(salt, {TJournalFrameKind::File, 0, 1024, Bytes("A.dat"), 1})));
}

// The checksum as journal_format.h states it, for the one byte 01 with
// seed 5: lanes step(5, 1), 6, 7, 8; h = step(0, 1) (one byte), then
// h = step(h, lane) for each lane; low 32 bits of h ^ (h >> 32).
TEST(JournalFormatTest, ChecksumByHand) {
  const std::vector<uint8_t> word{1};
  EXPECT_EQ(JournalChecksum(5, word, 2), 0x99D76039u);
  // Version 3: lane 0 is crc32c(5, 1), the others 6, 7, 8; then the same
  // steps. crc32c(5, 1) of the word 01 00 .. 00, a byte at a time.
  EXPECT_EQ(JournalChecksum(5, word), PortableJournalChecksum(5, word));
  // Every bit of every byte counts, also in the padded tail.
  std::vector<uint8_t> bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 9, 9};
  for (uint8_t b = 0; b < 60; ++b) bytes.push_back(b);  // every lane, and a tail
  for (const uint8_t version : {uint8_t{2}, uint8_t{3}}) {
    for (size_t i = 0; i < bytes.size(); ++i)
      for (int bit = 0; bit < 8; ++bit) {
        auto changed = bytes;
        changed[i] ^= static_cast<uint8_t>(1 << bit);
        EXPECT_NE(JournalChecksum(5, changed, version), JournalChecksum(5, bytes, version))
            << i << " " << bit;
      }
    // Zero bytes at the end still count, by the length.
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_NE(JournalChecksum(5, longer, version), JournalChecksum(5, bytes, version));
  }
}

// The processor's CRC instruction and the table give the same sums, at
// every length and alignment; a frame's sum, taken while its old bytes are
// copied in, is the sum of the frame's bytes.
TEST(JournalFormatTest, VersionThreeSumsAgreeWithTheTable) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t from = 0; from < 9; ++from)
    for (size_t n = 0; from + n <= bytes.size(); n += 7) {
      const auto piece = std::span<const uint8_t>(bytes).subspan(from, n);
      EXPECT_EQ(JournalChecksum(0xA5A5F00Du, piece), PortableJournalChecksum(0xA5A5F00Du, piece))
          << from << " " << n;
    }
  for (size_t n = 0; n < 80; ++n) {
    const std::vector<uint8_t> payload(bytes.begin() + 3, bytes.begin() + 3 + static_cast<long>(n));
    const auto frame = EncodeJournalFrame(77, {TJournalFrameKind::Bytes, 1, 512, payload});
    EXPECT_EQ(DecodeFixed32(frame.data() + 4),
              PortableJournalChecksum(77, std::span(frame).subspan(8)))
        << n;
    ASSERT_TRUE(DecodeJournalFrame(77, frame)) << n;
    EXPECT_EQ(DecodeJournalFrame(77, frame)->Payload, payload);
  }
}

// A frame is read with the checksum of its journal's version: frames of a
// journal of the first checksum still play back, and are no frames of a
// version 3 journal (nor the other way round).
TEST(JournalFormatTest, FramesOfEachVersionReadAsTheirVersion) {
  const TJournalFrame frame{TJournalFrameKind::Bytes, 2, 4096, Bytes("old bytes")};
  for (const uint8_t version : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    const auto bytes = EncodeJournalFrame(9, frame, version);
    ASSERT_TRUE(DecodeJournalFrame(9, bytes, version)) << int{version};
    EXPECT_EQ(DecodeJournalFrame(9, bytes, version)->Payload, frame.Payload);
    EXPECT_FALSE(DecodeJournalFrame(9, bytes, version == 3 ? 2 : 3)) << int{version};
  }
}

TEST(JournalFormatTest, FrameCutAtEveryLengthOrDamagedIsRefused) {
  const uint32_t salt = 99;
  const auto frame = EncodeJournalFrame(salt, {TJournalFrameKind::Bytes, 3, 4096, Bytes("xyz")});
  for (size_t n = 0; n < frame.size(); ++n)
    EXPECT_FALSE(DecodeJournalFrame(salt, std::span(frame).first(n))) << n;
  ASSERT_TRUE(DecodeJournalFrame(salt, frame));
  EXPECT_EQ(DecodeJournalFrame(salt, frame)->FileNumber, 3);
  // Another journal's salt, any flipped byte, an unknown kind, a payload size
  // past the limit.
  EXPECT_FALSE(DecodeJournalFrame(salt + 1, frame));
  for (size_t i = 0; i < frame.size(); ++i) {
    auto bad = frame;
    bad[i] ^= 0x40;
    EXPECT_FALSE(DecodeJournalFrame(salt, bad)) << i;
  }
  auto badKind = EncodeJournalFrame(salt, {static_cast<TJournalFrameKind>(3), 0, 0, {}});
  EXPECT_FALSE(DecodeJournalFrame(salt, badKind));
  auto negative = EncodeJournalFrame(salt, {TJournalFrameKind::Bytes, 0, -1, {}});
  EXPECT_FALSE(DecodeJournalFrame(salt, negative));
  std::vector<uint8_t> huge(JOURNAL_FRAME_PREFIX_SIZE, 0);
  EncodeFixed32(huge.data(), JOURNAL_MAX_PAYLOAD + 1);
  EXPECT_FALSE(DecodeJournalFramePayloadSize(huge));
  // Trailing bytes after a frame are not its own.
  auto longer = frame;
  longer.push_back(0x55);
  ASSERT_TRUE(DecodeJournalFrame(salt, longer));
  EXPECT_EQ(DecodeJournalFrame(salt, longer)->Payload, Bytes("xyz"));
}

}  // namespace
}  // namespace korval
