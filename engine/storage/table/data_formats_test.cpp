// The data file's header and field definitions: golden bytes from their
// offset tables, round trips, and decoders cut short or fed hostile lengths.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/table_test_support.h"

namespace korval {
namespace {

using table_test::ErrorCode;

// Little-endian bytes of a value placed at an offset of a hand-made image.
template <size_t N>
void Put(std::array<uint8_t, N>& image, size_t offset, std::initializer_list<uint8_t> bytes) {
  // The offset is a local copy that moves on with each byte, so successive calls are independent.
  // Nothing checks the range: the offset plus the number of bytes must stay within N.
  for (uint8_t b : bytes) image[offset++] = b;
}
template <size_t N>
void PutText(std::array<uint8_t, N>& image, size_t offset, const char* text) {
  // Writes a short string: one length byte, then the text with no terminator. The rest of the
  // string's room is left alone, so it stays zero in an image that began as zeros. The text must
  // be at most 255 bytes for its length to fit the byte.
  size_t length = std::strlen(text);
  image[offset] = static_cast<uint8_t>(length);
  std::memcpy(&image[offset + 1], text, length);
}

TDataHeader SampleHeader() {
  TDataHeader h;
  // Four different bytes, so a swapped byte order shows in the golden image.
  h.UpdateStamp = 0x01020304;
  h.VersionNum = 6;
  h.FileSignature = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  h.NextFreeRecord = 9;
  h.NextEndingRecord = 11;
  h.LastRecordID = 0x7FFFFFFF;
  h.LastAutoIncID = 5;
  // The same length that ThreeFields lays out to, and one that DataHeaderWithinLimits accepts.
  h.RecordCount = 8;
  h.RecordLength = 48;
  h.FieldCount = 3;
  h.BlobFieldCount = 1;
  h.BlobBlockSize = 512;
  h.LastBlobSignature = 7;
  h.IndexPageSize = 4096;
  h.LastUpdated = 42822.5;  // 2017-03-28 12:00
  h.Description = "kamoku";
  h.Encrypted = true;
  h.Digest = {1, 2, 3, 4};
  h.LocaleID = 0x0411;
  h.UserMajorVersion = 2;
  h.UserMinorVersion = 3;
  h.IsDirty = true;
  return h;
}

TEST(DataHeaderFormatTest, GoldenBytes) {
  // The braces zero the image, so any offset not set below is expected to be written as zero, for
  // example bytes 4 to 7 and the unused description room from 78 to 171.
  std::array<uint8_t, DATA_HEADER_SIZE> expected{};
  Put(expected, 0, {0x04, 0x03, 0x02, 0x01});
  Put(expected, 8, {6});
  Put(expected, 9,
      {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44,
       0x44});
  Put(expected, 25, {9, 0, 0, 0});
  Put(expected, 29, {11, 0, 0, 0});
  Put(expected, 33, {0xFF, 0xFF, 0xFF, 0x7F});
  Put(expected, 37, {5, 0, 0, 0});
  Put(expected, 41, {8, 0, 0, 0});
  Put(expected, 45, {48, 0});
  Put(expected, 47, {3, 0});
  Put(expected, 49, {1, 0});
  Put(expected, 51, {0x00, 0x02, 0, 0});
  Put(expected, 55, {7, 0, 0, 0});
  Put(expected, 59, {0x00, 0x10, 0, 0});
  // 42822.5 - 693594 = -650771.5 = 0xC123DC2700000000
  Put(expected, 63, {0x00, 0x00, 0x00, 0x00, 0x27, 0xDC, 0x23, 0xC1});
  PutText(expected, 71, "kamoku");
  // The description's length byte at 71 is followed by 100 bytes of room, 72 to 171, which puts
  // Encrypted at 172 however short the text is.
  Put(expected, 172, {1});
  Put(expected, 173, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
  Put(expected, 189, {0x11, 0x04, 0, 0});
  Put(expected, 193, {2, 0});
  Put(expected, 195, {3, 0});
  Put(expected, 197, {1});

  std::array<uint8_t, DATA_HEADER_SIZE> bytes;
  // A nonzero fill exposes any byte the encoder skips: it would stay 0xEE where the expected image
  // holds a value or zero.
  bytes.fill(0xEE);
  EncodeDataHeader(SampleHeader(), bytes);
  EXPECT_EQ(bytes, expected);
  // Offset 63 isn't aligned for a double, so the value is copied out rather than read through a
  // cast pointer. It pins the stored form, the in-memory day count less 693594, as a number as
  // well as bytes.
  double stored;
  std::memcpy(&stored, &bytes[63], 8);
  EXPECT_EQ(stored, -650771.5);

  TDataHeader back = DecodeDataHeader(bytes, "kamoku");
  TDataHeader want = SampleHeader();
  want.IsDirty = false;  // readers clear it
  EXPECT_EQ(back, want);
}

TEST(DataHeaderFormatTest, EveryShortLengthIsHeaderCorruption) {
  std::array<uint8_t, DATA_HEADER_SIZE> bytes;
  EncodeDataHeader(SampleHeader(), bytes);
  for (size_t length = 0; length < DATA_HEADER_SIZE; ++length) {
    // The vector is exactly as long as the cut, so the decoder has to judge by the length it's
    // given; the bytes beyond aren't in this buffer.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
    // ASSERT ends the test at the first length that fails, instead of reporting every later one
    // too.
    ASSERT_EQ(ErrorCode([&] { DecodeDataHeader(cut, "t"); }), KORVAL_HEADERCORRUPT) << length;
  }
}

TEST(DataHeaderFormatTest, DescriptionLengthByteIsClampedToItsRoom) {
  std::array<uint8_t, DATA_HEADER_SIZE> bytes;
  EncodeDataHeader(SampleHeader(), bytes);
  // The length byte now claims text from 72 through 326, far past the room that ends at 171. The
  // decoder must take 100 bytes and no more.
  bytes[71] = 255;
  std::memset(&bytes[72], 'x', 100);
  TDataHeader h = DecodeDataHeader(bytes, "t");
  EXPECT_EQ(h.Description, std::string(100, 'x'));
  EXPECT_TRUE(h.Encrypted);  // the byte after the room is still read in place
}

TEST(DataHeaderFormatTest, EncodingCutsTheDescriptionWithoutSplittingACharacter) {
  TDataHeader h = SampleHeader();
  h.Description = std::string(99, 'a') + "\x95\x5C";  // 101 bytes ending in a double-byte
  std::array<uint8_t, DATA_HEADER_SIZE> bytes;
  EncodeDataHeader(h, bytes);
  // A plain cut at 100 bytes would keep 0x95 and lose its second byte 0x5C. The encoder drops the
  // pair, leaving 99 bytes, and the last byte of the room, 72 + 99 = 171, is zero.
  EXPECT_EQ(bytes[71], 99);
  EXPECT_EQ(bytes[171], 0);
  // Text that fits keeps every byte, even a lone lead byte a damaged file
  // left at its end, so stored bytes come back as they were.
  h.Description = "abc\x95";
  EncodeDataHeader(h, bytes);
  EXPECT_EQ(DecodeDataHeader(bytes, "t").Description, "abc\x95");
}

TEST(DataHeaderFormatTest, Limits) {
  struct Case {
    const char* what;
    std::function<void(TDataHeader&)> change;
    bool ok;
  };
  // Each case changes one field of a valid header, mostly to a value on or just past a limit, such
  // as 1024 and 1025 fields. Record lengths 48 and 65528, both multiples of 8, pass while 50
  // doesn't. Four BLOB fields fail because the sample has only three fields.
  const Case cases[] = {
      {"sample", [](TDataHeader&) {}, true},
      {"record length 0", [](TDataHeader& h) { h.RecordLength = 0; }, false},
      {"record length 50", [](TDataHeader& h) { h.RecordLength = 50; }, false},
      {"record length 65528", [](TDataHeader& h) { h.RecordLength = 65528; }, true},
      {"record length 65536 wraps to 0", [](TDataHeader& h) { h.RecordLength = 65535; }, false},
      {"no fields", [](TDataHeader& h) { h.FieldCount = 0; }, false},
      {"1024 fields", [](TDataHeader& h) { h.FieldCount = 1024; }, true},
      {"1025 fields", [](TDataHeader& h) { h.FieldCount = 1025; }, false},
      {"more BLOB fields than fields", [](TDataHeader& h) { h.BlobFieldCount = 4; }, false},
      {"page 1023", [](TDataHeader& h) { h.IndexPageSize = 1023; }, false},
      {"page 16384", [](TDataHeader& h) { h.IndexPageSize = 16384; }, true},
      {"page 16385", [](TDataHeader& h) { h.IndexPageSize = 16385; }, false},
      {"block 63", [](TDataHeader& h) { h.BlobBlockSize = 63; }, false},
      {"block 65536", [](TDataHeader& h) { h.BlobBlockSize = 65536; }, true},
      {"block negative", [](TDataHeader& h) { h.BlobBlockSize = -512; }, false},
  };
  for (const Case& c : cases) {
    // A fresh header for each case keeps one change from carrying over into the next.
    TDataHeader h = SampleHeader();
    c.change(h);
    EXPECT_EQ(DataHeaderWithinLimits(h), c.ok) << c.what;
  }
}

std::vector<TFieldDefinition> ThreeFields() {
  std::vector<TFieldDefinition> f(3);
  f[0].FieldName = "ID";
  f[0].DataType = DATATYPE_INTEGER;
  f[1].FieldName = "Name";
  f[1].DataType = DATATYPE_STRING;
  f[1].Length = 10;
  f[1].Required = true;
  f[1].CharCase = CHARCASE_UPPER;
  f[1].Default = "ABC";
  f[2].FieldName = "Day";
  f[2].DataType = DATATYPE_DATE;
  f[2].Minimum = "2000-01-01";
  f[2].Maximum = "2099-12-31";
  f[2].Hidden = true;
  // Must come last: it derives FieldNum, Offset and DataSize from the types and lengths set above,
  // and the tests below rely on all three.
  LayOutFields(f);
  return f;
}

TEST(FieldDefinitionFormatTest, LayoutOfIntegerVarcharDate) {
  std::vector<TFieldDefinition> f = ThreeFields();
  // Each field takes its DataSize plus one byte: 25 + 4 + 1 = 30, then 30 + 11 + 1 = 42, then 42 +
  // 4 + 1 = 47, and the record length comes out at 48. Offset 25 is where the 16-byte hash
  // pseudo-field at offset 9 ends.
  EXPECT_EQ(f[0].Offset, 25);
  EXPECT_EQ(f[1].Offset, 30);
  EXPECT_EQ(f[2].Offset, 42);
  EXPECT_EQ(f[1].DataSize, 11);
  EXPECT_EQ(ComputeRecordLength(f), 48);
  // Expression fields take no record space.
  f.push_back(f[1]);
  // The copy is a string field that would need 12 more bytes if it were counted, so an unchanged
  // 48 shows that it was left out.
  f.back().ExpressionField = true;
  EXPECT_EQ(ComputeRecordLength(f), 48);
}

TEST(FieldDefinitionFormatTest, GoldenBytes) {
  std::vector<TFieldDefinition> f = ThreeFields();
  f[1].Description = "name";
  f[1].ExpressionField = true;  // memory-only fields never reach the disk
  f[1].FieldOrigin = "origin";
  f[1].FieldPos = 7;
  f[1].OriginFieldNum = 9;
  std::array<uint8_t, FIELD_DEFINITION_SIZE> expected{};
  Put(expected, 0, {2, 0});
  PutText(expected, 2, "Name");
  PutText(expected, 63, "name");
  // In this run, Length 10 is at 166, DataSize 11 at 169, Offset 30 at 172, Required at 174 and
  // CharCase at 175. The Minimum string starts right after, at 176.
  Put(expected, 164, {1, 0, 10, 0, 0, 11, 0, 0, 30, 0, 1, 2});
  PutText(expected, 378, "ABC");

  std::array<uint8_t, FIELD_DEFINITION_SIZE> bytes;
  bytes.fill(0xEE);
  EncodeFieldDefinition(f[1], bytes);
  EXPECT_EQ(bytes, expected);

  std::array<uint8_t, FIELD_DEFINITION_SIZE> date{};
  Put(date, 0, {3, 0});
  PutText(date, 2, "Day");
  Put(date, 164, {2, 0, 0, 0, 0, 4, 0, 0, 42, 0, 0, 0});
  PutText(date, 176, "2000-01-01");
  PutText(date, 277, "2099-12-31");
  Put(date, 485, {1});
  // The buffer still holds the previous field and isn't refilled. The encoder must clear what it
  // doesn't use, or the last letter of "Name" would remain after "Day", and "ABC" in the empty
  // default.
  EncodeFieldDefinition(f[2], bytes);
  EXPECT_EQ(bytes, date);

  // Decodes the handmade image, not the encoder's output, so a mistake shared by both directions
  // can't cancel out.
  TFieldDefinition back = DecodeFieldDefinition(date, "t");
  EXPECT_EQ(back.FieldName, "Day");
  EXPECT_EQ(back.Minimum, "2000-01-01");
  EXPECT_EQ(back.Maximum, "2099-12-31");
  EXPECT_EQ(back.Offset, 42);
  EXPECT_EQ(back.DataSize, 4);
  EXPECT_TRUE(back.Hidden);
}

TEST(FieldDefinitionFormatTest, RoundTripOfSeveralAndHostileCounts) {
  std::vector<TFieldDefinition> f = ThreeFields();
  f[0].Compression = 6;
  f[0].Decimals = 2;
  f[0].DataDecimals = 2;
  std::vector<uint8_t> bytes(3 * FIELD_DEFINITION_SIZE);
  EncodeFieldDefinitions(f, bytes);
  std::vector<TFieldDefinition> back = DecodeFieldDefinitions(bytes, 3, "t");
  // ASSERT, because the loop below indexes three elements and must not run on a shorter result.
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].FieldNum, f[i].FieldNum);
    EXPECT_EQ(back[i].FieldName, f[i].FieldName);
    EXPECT_EQ(back[i].DataType, f[i].DataType);
    EXPECT_EQ(back[i].Length, f[i].Length);
    EXPECT_EQ(back[i].Offset, f[i].Offset);
    EXPECT_EQ(back[i].Required, f[i].Required);
    EXPECT_EQ(back[i].CharCase, f[i].CharCase);
    EXPECT_EQ(back[i].Default, f[i].Default);
    EXPECT_EQ(back[i].Compression, f[i].Compression);
    EXPECT_EQ(back[i].DataDecimals, f[i].DataDecimals);
  }
  // The buffer holds three definitions, so a count of 4 asks for more than is there. 1025 is also
  // one above the header's field limit, and 65535 is the largest count that two bytes can hold.
  EXPECT_EQ(ErrorCode([&] { DecodeFieldDefinitions(bytes, 4, "t"); }), KORVAL_HEADERCORRUPT);
  EXPECT_EQ(ErrorCode([&] { DecodeFieldDefinitions(bytes, 1025, "t"); }), KORVAL_HEADERCORRUPT);
  EXPECT_EQ(ErrorCode([&] { DecodeFieldDefinitions(bytes, 65535, "t"); }), KORVAL_HEADERCORRUPT);
  // Room for too few definitions: the encoder refuses rather than overrun.
  std::vector<uint8_t> small(2 * FIELD_DEFINITION_SIZE + 767);
  // The third definition doesn't fit in the bytes left after the first two. A short output buffer
  // raises std::out_of_range, whereas short input to the decoder gives KORVAL_HEADERCORRUPT.
  EXPECT_THROW(EncodeFieldDefinitions(f, small), std::out_of_range);
}

TEST(FieldDefinitionFormatTest, EveryShortLengthAndHostileStringLengths) {
  std::array<uint8_t, FIELD_DEFINITION_SIZE> bytes;
  EncodeFieldDefinition(ThreeFields()[1], bytes);
  for (size_t length = 0; length < FIELD_DEFINITION_SIZE; ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
    ASSERT_EQ(ErrorCode([&] { DecodeFieldDefinition(cut, "t"); }), KORVAL_HEADERCORRUPT) << length;
  }
  // Every short string claims 255 bytes: each is cut to its own room and
  // the fields after it are still read at their offsets.
  for (size_t offset : {2, 63, 176, 277, 378}) bytes[offset] = 255;
  TFieldDefinition d = DecodeFieldDefinition(bytes, "t");
  EXPECT_EQ(d.FieldName.size(), FIELD_NAME_WIDTH);
  EXPECT_EQ(d.Description.size(), FIELD_DESCRIPTION_WIDTH);
  EXPECT_EQ(d.Minimum.size(), FIELD_VALUE_TEXT_WIDTH);
  EXPECT_EQ(d.Maximum.size(), FIELD_VALUE_TEXT_WIDTH);
  EXPECT_EQ(d.Default.size(), FIELD_VALUE_TEXT_WIDTH);
  // DataType and Offset are stored after the name and description, so correct values here show
  // that the false lengths didn't shift later reads.
  EXPECT_EQ(d.DataType, DATATYPE_STRING);
  EXPECT_EQ(d.Offset, 30);
}

TEST(RecordLayoutTest, StoredFormsOfDatesAndTimes) {
  // 2017-03-28 12:00:00: DATE the day number, TIME the milliseconds since
  // midnight, TIMESTAMP both in one double.
  rtl::TTimeStamp stamp =
      rtl::DateTimeToTimeStamp(rtl::EncodeDate(2017, 3, 28) + rtl::EncodeTime(12, 0, 0, 0));
  // The day number is the date value plus 693594: 42822 + 693594 = 736416. This is the same
  // constant that the header encoder subtracts from LastUpdated.
  EXPECT_EQ(stamp.Date, 736416);
  EXPECT_EQ(stamp.Time, 43200000);
  // The int64_t operand makes the multiplication 64-bit; the product, about 6.4e13, is far beyond
  // 32 bits.
  EXPECT_EQ(rtl::TimeStampToMSecs(stamp), int64_t{736416} * 86400000 + 43200000);
}

TEST(RecordLayoutTest, PseudoFieldsAndCounters) {
  TFieldDefinition id = MakeRecordIDField();
  // The pseudo-fields take the top two 16-bit numbers, well above the limit of 1024 fields, so
  // they can't collide with a real field's number.
  EXPECT_EQ(id.FieldNum, 65535);
  EXPECT_EQ(id.Offset, 5);
  EXPECT_EQ(id.DataSize, 4);
  TFieldDefinition hash = MakeRecordHashField();
  EXPECT_EQ(hash.FieldNum, 65534);
  // The record ID fills bytes 5 to 8 and the hash 9 to 24, leaving the first real field to start
  // at 25.
  EXPECT_EQ(hash.Offset, 9);
  EXPECT_EQ(hash.DataSize, 16);
  EXPECT_EQ(hash.SubType, 100);
  // The largest 32-bit signed value wraps to 1, not to 0 or a negative number, so a counter can
  // restart at 1 after 2147483647.
  EXPECT_EQ(NextCounterValue(2147483647), 1);
  EXPECT_EQ(NextCounterValue(0), 1);
  EXPECT_EQ(NextCounterValue(41), 42);
}

}  // namespace
}  // namespace korval
