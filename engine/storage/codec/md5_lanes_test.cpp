#include "engine/storage/codec/md5_lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/storage/codec/md5.h"

namespace korval {
namespace {

// Every length from 0 to 200 (every tail and padding shape of up to three
// blocks and more), different messages at different alignments: each
// lane's digest is the single digest of its message.
TEST(MD5LanesTest, EachLaneIsTheDigestOfItsMessage) {
  constexpr size_t MaxLength = 200;
  // Lane k's message starts k bytes into its own stretch.
  constexpr size_t Stretch = MaxLength + MD5Lanes;
  std::vector<uint8_t> bytes(MD5Lanes * Stretch);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + 17 + (i >> 7));
  for (size_t length = 0; length <= MaxLength; ++length) {
    const uint8_t* messages[MD5Lanes];
    for (size_t k = 0; k < MD5Lanes; ++k) messages[k] = bytes.data() + k * Stretch + k;
    TMD5Digest digests[MD5Lanes];
    MD5DigestLanes(messages, length, digests);
    for (size_t k = 0; k < MD5Lanes; ++k)
      EXPECT_EQ(digests[k], MD5DigestBuffer(messages[k], length))
          << "length " << length << " lane " << k;
  }
}

// Lanes may share a message, and a reference digest pins the whole.
TEST(MD5LanesTest, SharedMessagesAndReferenceDigests) {
  const std::string text = "message digest";
  const auto* abc = reinterpret_cast<const uint8_t*>("abc");
  const auto* message = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* messages[MD5Lanes];
  for (const uint8_t*& m : messages) m = message;
  TMD5Digest digests[MD5Lanes];
  MD5DigestLanes(messages, text.size(), digests);
  for (const TMD5Digest& digest : digests)
    EXPECT_EQ(MD5DigestToHex(digest), "F96B697D7CB7938D525A2F31AAF161D0");
  const uint8_t* empty[MD5Lanes];
  for (size_t k = 0; k < MD5Lanes; ++k) empty[k] = k % 2 == 0 ? abc : nullptr;
  MD5DigestLanes(empty, 0, digests);
  for (const TMD5Digest& digest : digests)
    EXPECT_EQ(MD5DigestToHex(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

}  // namespace
}  // namespace korval
