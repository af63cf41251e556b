// The index file's header, definition block and page header: golden bytes at
// the offsets of their layouts, round trips, and every decoder cut short.

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/btree/page_header_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::ExpectEveryPrefixRaises;

// Most values differ, so two swapped fields would show, and 0x01020304 has four unlike bytes.
// Setting the first and last elements of RootPages pins both the start of the array and its
// stride.
TIndexHeader SampleHeader() {
  TIndexHeader h;
  h.UpdateStamp = 0x01020304;
  h.VersionNum = 6;
  h.FileSignature = MD5DigestString("IKSNEV_MOE");
  h.NextFreePage = 7;
  h.NextEndingPage = 12;
  h.IndexCount = 2;
  h.RootPages[0] = 3;
  h.RootPages[31] = 9;
  h.DataRootPages[31] = 11;
  h.IsDirty = true;
  return h;
}

TEST(IndexHeaderFormat, GoldenBytes) {
  // The 0xEE fill stands for stale memory: a reserved byte the encoder skipped would stay 0xEE and
  // fail the zero checks below.
  std::vector<uint8_t> bytes(INDEX_HEADER_SIZE, 0xEE);
  EncodeIndexHeader(SampleHeader(), bytes);
  EXPECT_EQ(DecodeFixed32(&bytes[0]), 0x01020304u);
  EXPECT_EQ(DecodeFixed32(&bytes[4]), 0u);
  EXPECT_EQ(bytes[8], 6);
  uint8_t digest[16];
  EncodeMD5Digest(MD5DigestString("IKSNEV_MOE"), digest);
  EXPECT_TRUE(std::equal(digest, digest + 16, &bytes[9]));
  EXPECT_EQ(DecodeFixed32(&bytes[25]), 7u);
  EXPECT_EQ(DecodeFixed32(&bytes[29]), 12u);
  EXPECT_EQ(bytes[33], 2);
  EXPECT_EQ(DecodeFixed32(&bytes[34]), 3u);
  // The last root page starts at 34 + 124 = 158 and ends just before 162, where DataRootPages
  // begins.
  EXPECT_EQ(DecodeFixed32(&bytes[34 + 31 * 4]), 9u);
  EXPECT_EQ(DecodeFixed32(&bytes[162 + 31 * 4]), 11u);
  EXPECT_EQ(bytes[290], 1);
  // ASSERT stops at the first non-zero byte, where EXPECT could report up to 221 of them.
  for (size_t i = 291; i < INDEX_HEADER_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // The defaulted operator== compares each field, so the round trip also covers the array elements
  // that have no offset check above.
  EXPECT_EQ(DecodeIndexHeader(bytes, nullptr), SampleHeader());
  // 512 + 32 × 768 = 25088, where page 1 starts.
  EXPECT_EQ(INDEX_FILE_HEADER_SIZE, 25088);
  // Slot 31 at 31 × 768, counted from the start of the definition block and not of the file.
  EXPECT_EQ(FULLTEXT_SLOT_OFFSET, 23808u);
}

// The flags alternate between true and false where they are neighbours in the block, and only the
// second field is descending, so a shift by one byte changes a checked value.
TIndexDefinition SampleDefinition() {
  TIndexDefinition d;
  d.IndexName = "ByCode";
  d.KeySize = 0x0109;
  d.KeyDescending = true;
  d.KeyCaseInsensitive = true;
  d.KeyUnique = false;
  d.KeyCompressionType = 3;
  d.KeyFieldCount = 2;
  d.KeyDescendingFields[1] = true;
  d.KeyFields[0] = 3;
  d.KeyFields[1] = 0xFFFF;
  d.NoKeyStatistics = true;
  d.IndexChanged = true;
  d.RemoveIndex = true;
  return d;
}

TEST(IndexDefinitionFormat, GoldenBytes) {
  std::vector<uint8_t> bytes(INDEX_DEFINITION_SIZE, 0xEE);
  EncodeIndexDefinition(SampleDefinition(), bytes);
  EXPECT_EQ(bytes[0], 6);
  // Names are stored as a length byte and then the characters: 6 at offset 0, "ByCode" at 1 to 6.
  // Byte 7 must be zero because the unused rest of the name is cleared.
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 7), "ByCode");
  EXPECT_EQ(bytes[7], 0);
  // The name takes 61 bytes, one for the length and 60 for characters, so KeySize follows at 61.
  EXPECT_EQ(DecodeFixed16(&bytes[61]), 0x0109);
  EXPECT_EQ(bytes[63], 0);
  EXPECT_EQ(bytes[64], 0);
  EXPECT_EQ(bytes[65], 0);  // foreign table: empty
  EXPECT_EQ(bytes[126], 1);
  EXPECT_EQ(bytes[127], 1);
  EXPECT_EQ(bytes[128], 0);
  EXPECT_EQ(bytes[129], 3);
  EXPECT_EQ(bytes[130], 2);
  EXPECT_EQ(bytes[131], 0);
  // Descending flags take one byte per key field from 131, field numbers two bytes each from 259;
  // element 1 is therefore at 132 and at 261.
  EXPECT_EQ(bytes[132], 1);
  EXPECT_EQ(DecodeFixed16(&bytes[259]), 3);
  EXPECT_EQ(DecodeFixed16(&bytes[261]), 0xFFFF);
  EXPECT_EQ(DecodeFixed16(&bytes[263]), 0);
  EXPECT_EQ(bytes[515], 1);
  EXPECT_EQ(bytes[516], 1);
  EXPECT_EQ(bytes[517], 1);
  for (size_t i = 518; i < INDEX_DEFINITION_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(DecodeIndexDefinition(bytes, nullptr), SampleDefinition());
}

TEST(IndexDefinitionFormat, NamesAreCutToTheirWidth) {
  std::vector<uint8_t> bytes(INDEX_DEFINITION_SIZE, 0);
  // A length of 255 exceeds the 60 character bytes. The decoder must stop at 60, or it would read
  // KeySize and what follows as part of the name.
  bytes[0] = 255;  // hostile length byte
  std::fill(bytes.begin() + 1, bytes.begin() + 61, 'A');
  EXPECT_EQ(DecodeIndexDefinition(bytes, nullptr).IndexName, std::string(60, 'A'));
  // A name cut at its width never ends inside a double-byte character.
  TIndexDefinition d;
  // The double-byte character would fill positions 60 and 61, so a plain cut at 60 would keep only
  // its lead byte; the encoder drops it whole and stores 59. "B" is a separate literal because
  // \x5CB would be read as one hex escape.
  d.IndexName = std::string(59, 'A') + "\x95\x5C" + "B";
  EncodeIndexDefinition(d, bytes);
  EXPECT_EQ(bytes[0], 59);
  EXPECT_EQ(DecodeIndexDefinition(bytes, nullptr).IndexName, std::string(59, 'A'));
}

TEST(IndexDefinitionFormat, BlockHoldsSlotsUpToIndexCountAndSlot31) {
  TIndexDefinitions defs;
  defs[0] = AutomaticPrimaryIndexDefinition();
  defs[1] = SampleDefinition();
  defs[2] = SampleDefinition();  // beyond the index count: not written
  const uint16_t fullText[] = {4, 5};
  defs[31] = FullTextIndexDefinition(fullText);
  std::vector<uint8_t> block(INDEX_DEFINITION_BLOCK_SIZE, 0xEE);
  // With an index count of 1, slots 0, 1 and 31 are written: the count leaves out the primary
  // index in slot 0, and the full-text index has its fixed slot whatever the count.
  EncodeIndexDefinitions(defs, 1, block);
  EXPECT_EQ(DecodeFixed16(&block[259]), RECORDID_FIELD);
  EXPECT_EQ(DecodeFixed16(&block[61]), 5);
  EXPECT_EQ(block[768], 6);
  // Slots 2 to 30 must be zeroed, although defs[2] is filled and the buffer held 0xEE.
  for (size_t i = 2 * 768; i < 23808; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[23808], 8);
  EXPECT_EQ(std::string(block.begin() + 23809, block.begin() + 23817), "Sys Text");
  EXPECT_EQ(DecodeFixed16(&block[23808 + 61]), 68);
  EXPECT_EQ(block[23808 + 129], 3);
  EXPECT_EQ(block[23808 + 515], 1);

  const TIndexDefinitions back = DecodeIndexDefinitions(block, 1, nullptr);
  EXPECT_EQ(back[0], defs[0]);
  EXPECT_EQ(back[1], defs[1]);
  // Slot 2 comes back as a default definition, not as the one in defs[2].
  EXPECT_EQ(back[2], TIndexDefinition{});
  EXPECT_EQ(back[31], defs[31]);
  // Secondary indexes end at position 30. A count of 31 would claim the full-text slot, so the
  // decoder refuses it even though the block is complete.
  EXPECT_EQ(ErrorCodeOf([&] { DecodeIndexDefinitions(block, 31, nullptr); }), KORVAL_HEADERCORRUPT);
}

TEST(PageHeaderFormat, GoldenBytes) {
  const TPageHeader h{3, 0x0102, 0x0A0B0C0D, 7, 0x0203};
  std::vector<uint8_t> bytes(PAGE_HEADER_SIZE);
  EncodePageHeader(h, bytes);
  // Literal bytes pin the little-endian order without relying on the DecodeFixed helpers: 0x0102
  // is stored as 02 01. The fields take 1 + 2 + 4 + 4 + 2 = 13 bytes.
  EXPECT_EQ(bytes,
            (std::vector<uint8_t>{3, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 7, 0, 0, 0, 0x03, 0x02}));
  EXPECT_EQ(DecodePageHeader(bytes, nullptr), h);
  // The length is still right here, so the error comes from the page type alone.
  bytes[0] = 5;
  EXPECT_EQ(ErrorCodeOf([&] { DecodePageHeader(bytes, nullptr); }), KORVAL_INDEXCORRUPT);
}

TEST(IndexFormats, EveryDecoderCutShortRaisesItsCorruptionError) {
  // Lengths that did not raise the expected error are gathered over all four decoders and reported
  // once at the end.
  std::vector<size_t> failures;
  std::vector<uint8_t> header(INDEX_HEADER_SIZE);
  EncodeIndexHeader(SampleHeader(), header);
  ExpectEveryPrefixRaises(
      header, KORVAL_HEADERCORRUPT, [](auto b) { DecodeIndexHeader(b, nullptr); }, &failures);
  std::vector<uint8_t> definition(INDEX_DEFINITION_SIZE);
  EncodeIndexDefinition(SampleDefinition(), definition);
  ExpectEveryPrefixRaises(
      definition, KORVAL_HEADERCORRUPT, [](auto b) { DecodeIndexDefinition(b, nullptr); },
      &failures);
  std::vector<uint8_t> page(PAGE_HEADER_SIZE);
  EncodePageHeader({2, 1, 0, 0, 0}, page);
  ExpectEveryPrefixRaises(
      page, KORVAL_INDEXCORRUPT, [](auto b) { DecodePageHeader(b, nullptr); }, &failures);
  std::vector<uint8_t> block(INDEX_DEFINITION_BLOCK_SIZE);
  // The block is cut at chosen lengths: empty, one byte short of slot 0, slots 0 to 30 without
  // slot 31, and one byte short of the whole. Even with an index count of 0 the third must fail,
  // since slot 31 is always needed.
  for (size_t n : {size_t{0}, size_t{767}, size_t{23808}, INDEX_DEFINITION_BLOCK_SIZE - 1}) {
    if (ErrorCodeOf([&] {
          DecodeIndexDefinitions(std::span<const uint8_t>(block).first(n), 0, nullptr);
        }) != KORVAL_HEADERCORRUPT)
      failures.push_back(n);
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " lengths decoded";
}

}  // namespace
}  // namespace korval
