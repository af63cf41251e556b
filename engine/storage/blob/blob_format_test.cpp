// The BLOB file's header and block header: golden bytes, round trips and
// every decoder cut short; block images with their bounds.

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/blob/blob_header_format.h"
#include "engine/storage/blob/block.h"
#include "engine/storage/blob/block_header_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::ExpectEveryPrefixRaises;
using Bytes = std::vector<uint8_t>;

TEST(BlobHeaderFormat, GoldenBytes) {
  TBlobHeader h;
  h.UpdateStamp = -2;
  h.VersionNum = 6;
  h.FileSignature = MD5DigestString("IKSNEV_MOE");
  h.NextFreeBlock = 3;
  h.NextEndingBlock = 0x01020304;
  h.IsDirty = true;
  // The 0xEE fill makes sure the reserved ranges 4..7 and 34..511 come out as zero only if the
  // encoder writes them.
  Bytes bytes(BLOB_HEADER_SIZE, 0xEE);
  EncodeBlobHeader(h, bytes);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9),
            (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 6}));
  uint8_t digest[16];
  EncodeMD5Digest(h.FileSignature, digest);
  EXPECT_TRUE(std::equal(digest, digest + 16, &bytes[9]));
  // After the 16-byte digest at offset 9 come 3 at 25, 0x01020304 at 29 with its low byte first,
  // and the dirty flag at 33.
  EXPECT_EQ(Bytes(bytes.begin() + 25, bytes.begin() + 34), (Bytes{3, 0, 0, 0, 4, 3, 2, 1, 1}));
  for (size_t i = 34; i < BLOB_HEADER_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(DecodeBlobHeader(bytes, nullptr), h);
  std::vector<size_t> failures;
  // The last field ends at byte 34, so the prefixes of 34 to 511 bytes exercise the decoder's
  // explicit size check.
  ExpectEveryPrefixRaises(
      bytes, KORVAL_HEADERCORRUPT, [](auto b) { DecodeBlobHeader(b, nullptr); }, &failures);
  EXPECT_TRUE(failures.empty());
}

TEST(BlockHeaderFormat, GoldenBytes) {
  const TBlockHeader h{1, 0x0A0B0C0D, 0x0102, -1, 1000};
  Bytes bytes(BLOCK_HEADER_SIZE);
  EncodeBlockHeader(h, bytes);
  // Length 0x0102 is stored as 02 01 at offset 8, so the signature starts unaligned at 10; 1000 is
  // 0x3E8, hence E8 03 0 0.
  EXPECT_EQ(bytes, (Bytes{1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xE8, 0x03, 0, 0}));
  EXPECT_EQ(DecodeBlockHeader(bytes, nullptr), h);
  std::vector<size_t> failures;
  ExpectEveryPrefixRaises(
      bytes, KORVAL_MEMOCORRUPT, [](auto b) { DecodeBlockHeader(b, nullptr); }, &failures);
  EXPECT_TRUE(failures.empty());
}

// The cache hands a block a write slot it has not cleared: every byte of the
// image is the block's own, whatever the slot held before.
TEST(Block, WriteFillsTheWholeSlotWhateverItHeld) {
  TBlock block(64);
  const Bytes data = {1, 2, 3};
  block.PutBlockData(0, 3, data.data());
  block.SetNextNumber(9);
  Bytes cleared(64, 0);
  Bytes stale(64, 0xAA);
  // Both calls take the pointer overload; the block has no owning file, so the image stays plain
  // and the two slots can be compared.
  block.Write(cleared.data());
  block.Write(stale.data());
  EXPECT_EQ(stale, cleared);
}

TEST(Block, ImagesAndDataBounds) {
  TBlock block(64);  // 46 data bytes
  ASSERT_EQ(block.DataSize(), 46u);
  const Bytes data = {1, 2, 3, 4, 5};
  EXPECT_EQ(block.PutBlockData(0, 5, data.data()), 5);
  EXPECT_EQ(block.Length(), 5);
  EXPECT_TRUE(block.IsDirty());
  block.SetNextNumber(9);
  Bytes image(64);
  block.Write(image);
  EXPECT_FALSE(block.IsDirty());
  // The next number is at offset 4, the length at 8 and the data at 18, so 18 + 5 = 23 bytes cover
  // everything that was set.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 23),
            (Bytes{0, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));

  TBlock back(64);
  back.Read(image, nullptr);
  Bytes out(46);
  EXPECT_EQ(back.GetBlockData(0, 46, out.data()), 5);  // only the used bytes
  EXPECT_EQ(back.GetBlockData(3, 46, out.data()), 2);
  EXPECT_EQ(out[0], 4);
  // The limit is the 46 data bytes, not the 5 used ones: asking for 47 raises, and so does a write
  // ending at 40 + 7 = 47.
  EXPECT_EQ(ErrorCodeOf([&] { back.GetBlockData(0, 47, out.data()); }), KORVAL_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { back.PutBlockData(40, 7, out.data()); }), KORVAL_INVALIDBLOBLEN);
  // An offset equal to the data size is already out of range for truncation.
  EXPECT_EQ(ErrorCodeOf([&] { back.TruncateBlockData(46); }), KORVAL_INVALIDBLOBLEN);
  back.TruncateBlockData(2);
  EXPECT_EQ(back.Length(), 2);
  EXPECT_EQ(back.Data()[2], 0);

  image[8] = 47;  // Length beyond the data bytes
  EXPECT_EQ(ErrorCodeOf([&] { back.Read(image, nullptr); }), KORVAL_MEMOCORRUPT);
  // With the length restored, the image size is the only reason left for the failures below.
  image[8] = 5;
  for (size_t n = 0; n < image.size(); ++n)
    ASSERT_EQ(ErrorCodeOf([&] { back.Read(std::span(image).first(n), nullptr); }),
              KORVAL_MEMOCORRUPT)
        << n;
}

}  // namespace
}  // namespace korval
