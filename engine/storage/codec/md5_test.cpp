#include "engine/storage/codec/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korval {
namespace {

struct TTextCase {
  const char* Text;
  const char* Hex;
};

// The test suite of the MD5 definition, written in upper case.
TEST(MD5Test, ReferenceSuite) {
  const TTextCase cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string text = c.Text;
    EXPECT_EQ(MD5DigestToHex(MD5DigestString(text)), c.Hex);
    EXPECT_EQ(MD5DigestToHex(MD5DigestBuffer(text.data(), text.size())), c.Hex);
  }
}

// Lengths around the 64-byte block and the 56-byte padding limit, where the
// length field moves into a block of its own.
TEST(MD5Test, LengthsAroundBlockAndPaddingBoundaries) {
  struct TLengthCase {
    size_t Length;
    const char* Hex;
  };
  const TLengthCase cases[] = {
      {55, "52C0E574E1198DE5FE3F8F11440DCB1B"},  {56, "46C9907FC908EE68B1E7B8E71286A518"},
      {57, "1C805DD236C35CAB25FCB1BC73802C51"},  {63, "A62F6D59E837867693F042F5B8F5A236"},
      {64, "7160B8FB5E9E4023D549C3971FBAEEAD"},  {65, "70BD662E7AEFBDA85A0F7244167B7897"},
      {119, "E84905D4214F4D1CA56C2CDCC152B143"}, {120, "E3EB5A6C8669EA01A8C185B8ABC8A5DC"},
      {128, "10B2DA1A82F16D99A81A7203FE9F02CB"}, {1000, "10046F077F2082AC19676B8079F1CB1A"},
  };
  for (const TLengthCase& c : cases) {
    SCOPED_TRACE(c.Length);
    std::vector<uint8_t> bytes(c.Length);
    for (size_t i = 0; i < c.Length; ++i) bytes[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(MD5DigestToHex(MD5DigestBuffer(bytes.data(), bytes.size())), c.Hex);
  }
}

// Every length from 0 to 200 (all tail and padding shapes of up to three
// blocks), each at every start offset within an 8-byte word, so that the
// unaligned reads of whole blocks are exercised. The 201 digests are folded
// into one by digesting their stored bytes; the expected value comes from an
// independent implementation.
TEST(MD5Test, EveryLengthUpTo200AtEveryAlignment) {
  constexpr size_t MaxLength = 200;
  std::vector<uint8_t> pattern(MaxLength);
  for (size_t i = 0; i < MaxLength; ++i) pattern[i] = uint8_t(i * 131 + 17);
  std::vector<uint8_t> folded;
  std::vector<uint8_t> shifted(MaxLength + 8);
  for (size_t length = 0; length <= MaxLength; ++length) {
    const TMD5Digest digest = MD5DigestBuffer(pattern.data(), length);
    for (size_t offset = 1; offset < 8; ++offset) {
      std::copy_n(pattern.begin(), length, shifted.begin() + offset);
      EXPECT_EQ(MD5DigestBuffer(shifted.data() + offset, length), digest)
          << "length " << length << " offset " << offset;
    }
    uint8_t bytes[MD5DigestBytes];
    EncodeMD5Digest(digest, bytes);
    folded.insert(folded.end(), bytes, bytes + MD5DigestBytes);
  }
  EXPECT_EQ(MD5DigestToHex(MD5DigestBuffer(folded.data(), folded.size())),
            "62E485016D27C189E23BE6A028258411");
}

TEST(MD5Test, MillionBytes) {
  std::string text(1000000, 'a');
  EXPECT_EQ(MD5DigestToHex(MD5DigestString(text)), "7707D6AE4E027C70EEA2A935C2296F21");
}

// A string's bytes are digested as they are: CP932 text, bytes above 0x7F
// and embedded zero bytes, with no terminator.
TEST(MD5Test, StringDigestsExactlyItsBytes) {
  const std::string withZero("ab\0c", 4);
  EXPECT_NE(MD5DigestString(withZero), MD5DigestString("ab"));
  EXPECT_EQ(MD5DigestString(withZero), MD5DigestBuffer("ab\0c", 4));
  EXPECT_EQ(MD5DigestString(""), MD5DigestBuffer(nullptr, 0));
}

// The words are the little-endian readings of the digest bytes, so the
// stored 16 bytes and the hexadecimal text come out in the standard order.
TEST(MD5Test, WordsAndStoredBytesFollowTheStandardByteOrder) {
  TMD5Digest empty = MD5DigestString("");
  EXPECT_EQ(empty.A, int32_t(0xD98C1DD4u));
  EXPECT_EQ(empty.B, int32_t(0x04B2008Fu));
  EXPECT_EQ(empty.C, int32_t(0x980980E9u));
  EXPECT_EQ(empty.D, int32_t(0x7E42F8ECu));

  uint8_t bytes[MD5DigestBytes];
  EncodeMD5Digest(empty, bytes);
  const uint8_t expected[MD5DigestBytes] = {0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04,
                                            0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8, 0x42, 0x7E};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));
  EXPECT_EQ(DecodeMD5Digest(bytes), empty);
}

TEST(MD5Test, DigestsEqualComparesEveryWord) {
  const TMD5Digest base = MD5DigestString("abc");
  EXPECT_TRUE(MD5DigestsEqual(base, MD5DigestString("abc")));
  for (size_t byte = 0; byte < MD5DigestBytes; ++byte) {
    uint8_t bytes[MD5DigestBytes];
    EncodeMD5Digest(base, bytes);
    bytes[byte] ^= 0x01;
    EXPECT_FALSE(MD5DigestsEqual(base, DecodeMD5Digest(bytes))) << "byte " << byte;
  }
}

}  // namespace
}  // namespace korval
