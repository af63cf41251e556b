#include "engine/cursor/core/record_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

constexpr uint16_t FieldOffset = RECORD_PREFIX_SIZE;

TFieldDefinition TextField(uint16_t dataSize, uint8_t subType, uint8_t charCase) {
  TFieldDefinition f;
  f.FieldNum = 1;
  f.FieldName = "Tekiyou";
  f.DataType = DATATYPE_STRING;
  f.SubType = subType;
  f.DataSize = dataSize;
  f.Length = static_cast<uint16_t>(dataSize - 1);
  f.Offset = FieldOffset;
  f.CharCase = charCase;
  return f;
}

// What a text field stores: cut to DataSize - 1 bytes without splitting a
// double-byte character, trailing spaces dropped unless the field is fixed,
// ASCII letters folded (never a trail byte), zeros after the text, and null
// when nothing is left. The value held bytes of an earlier text, which must
// not survive.
TEST(WriteFieldValue, TextIsCutTrimmedFoldedAndZeroFilled) {
  struct TCase {
    const char* Name;
    uint16_t DataSize;
    uint8_t SubType;
    uint8_t CharCase;
    std::string Given;
    std::string Stored;  // the value bytes before the zero fill
    uint8_t NotNull;
  };
  const TCase cases[] = {
      {"plain", 8, SUBTYPE_NONE, CHARCASE_NONE, "ABC", "ABC", 1},
      {"cut at the room", 5, SUBTYPE_NONE, CHARCASE_NONE, "ABCDEFG", "ABCD", 1},
      {"double-byte character not split", 5, SUBTYPE_NONE, CHARCASE_NONE, "ABC\x95\x5C", "ABC", 1},
      {"double-byte character whole", 6, SUBTYPE_NONE, CHARCASE_NONE, "ABC\x95\x5C", "ABC\x95\x5C",
       1},
      {"trailing spaces dropped", 8, SUBTYPE_NONE, CHARCASE_NONE, "AB  ", "AB", 1},
      {"fixed text keeps its spaces", 8, SUBTYPE_FIXEDCHAR, CHARCASE_NONE, "AB  ", "AB  ", 1},
      {"only spaces is null", 8, SUBTYPE_NONE, CHARCASE_NONE, "   ", "", 0},
      {"empty is null", 8, SUBTYPE_NONE, CHARCASE_NONE, "", "", 0},
      {"upper, trail byte kept", 8, SUBTYPE_NONE, CHARCASE_UPPER, "x\x83\x6Ey", "X\x83\x6EY", 1},
      {"lower, trail byte kept", 8, SUBTYPE_NONE, CHARCASE_LOWER, "X\x83\x41Y", "x\x83\x41y", 1},
      {"exactly the room", 5, SUBTYPE_NONE, CHARCASE_NONE, "ABCD", "ABCD", 1},
      {"spaces cut off, then dropped", 5, SUBTYPE_NONE, CHARCASE_NONE, "AB   X", "AB", 1},
      {"fixed text cut keeps its spaces", 5, SUBTYPE_FIXEDCHAR, CHARCASE_NONE, "AB    ", "AB  ", 1},
      {"folded and cut", 5, SUBTYPE_NONE, CHARCASE_UPPER, "abcdef", "ABCD", 1},
      {"folded, double-byte character not split", 5, SUBTYPE_NONE, CHARCASE_LOWER, "ABC\x95\x5C",
       "abc", 1},
      {"folded spaces only is null", 5, SUBTYPE_NONE, CHARCASE_UPPER, "  ", "", 0},
      {"a text as long as the field", 21, SUBTYPE_NONE, CHARCASE_NONE,
       "\x89\xEF\x94\xEF\x8E\xFB\x93\xFC\x81\x40" "4\x8C\x8E\x95\xAA  ",
       "\x89\xEF\x94\xEF\x8E\xFB\x93\xFC\x81\x40" "4\x8C\x8E\x95\xAA", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFieldDefinition field = TextField(c.DataSize, c.SubType, c.CharCase);
    std::vector<uint8_t> record(FieldOffset + 1u + c.DataSize + 4u, 0xEE);
    std::vector<uint8_t> given(std::max<size_t>(c.DataSize, c.Given.size()) + 1u, 0);
    std::copy(c.Given.begin(), c.Given.end(), given.begin());
    ASSERT_TRUE(WriteFieldValue(field, record.data(), false, given.data()));
    std::vector<uint8_t> expected(c.DataSize, 0);
    std::copy(c.Stored.begin(), c.Stored.end(), expected.begin());
    EXPECT_EQ(record[FieldOffset], c.NotNull);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + FieldOffset + 1,
                                   record.begin() + FieldOffset + 1 + c.DataSize),
              expected);
    // Nothing written beside the field.
    EXPECT_EQ(record[FieldOffset - 1], 0xEE);
    EXPECT_EQ(record[FieldOffset + 1u + c.DataSize], 0xEE);
  }
}

// A value written again from its own bytes (the field buffer is the
// record's value) keeps its text and loses what followed it.
TEST(WriteFieldValue, TextFromTheValueItself) {
  const TFieldDefinition field = TextField(8, SUBTYPE_NONE, CHARCASE_NONE);
  std::vector<uint8_t> record(FieldOffset + 1u + 8u, 0);
  const std::string held("XY  \0Z!", 7);
  std::copy(held.begin(), held.end(), record.begin() + FieldOffset + 1);
  record.back() = '?';
  uint8_t* value = record.data() + FieldOffset + 1;
  ASSERT_TRUE(WriteFieldValue(field, record.data(), false, value));
  EXPECT_EQ(record[FieldOffset], 1);
  EXPECT_EQ(std::vector<uint8_t>(value, value + 8),
            (std::vector<uint8_t>{'X', 'Y', 0, 0, 0, 0, 0, 0}));
}

// The inline write of a typed field stores exactly what the general write
// stores, for every type it copies itself and every type it hands on: the
// value at its offset, the not-null byte, nothing beside the field. The
// record held other bytes before.
TEST(WriteFieldValue, InlineWriteStoresWhatTheGeneralWriteStores) {
  struct TCase {
    const char* Name;
    uint8_t DataType;
    uint16_t DataSize;
    bool Blank;  // a null field buffer
    uint16_t FieldNum = 1;
  };
  const TCase cases[] = {
      {"smallint", DATATYPE_SMALLINT, 2, false},   {"word", DATATYPE_WORD, 2, false},
      {"integer", DATATYPE_INTEGER, 4, false},     {"date", DATATYPE_DATE, 4, false},
      {"time", DATATYPE_TIME, 4, false},           {"float", DATATYPE_FLOAT, 8, false},
      {"timestamp", DATATYPE_TIMESTAMP, 8, false}, {"largeint", DATATYPE_LARGEINT, 8, false},
      {"bcd", DATATYPE_BCD, 34, false},            {"bytes", DATATYPE_BYTES, 5, false},
      {"boolean", DATATYPE_BOOLEAN, 2, false},     {"blob", DATATYPE_BLOB, 10, false},
      {"text", DATATYPE_STRING, 6, false},         {"blank integer", DATATYPE_INTEGER, 4, true},
      {"blank float", DATATYPE_FLOAT, 8, true},
      {"record ID", DATATYPE_INTEGER, 4, false, RECORDID_FIELD_NUM},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFieldDefinition field;
    field.FieldNum = c.FieldNum;
    field.DataType = c.DataType;
    field.DataSize = c.DataSize;
    field.Offset = FieldOffset;
    std::vector<uint8_t> given(c.DataSize + 1u, 0);
    for (size_t i = 0; i < c.DataSize; ++i) given[i] = static_cast<uint8_t>(0x41 + 3 * i);
    std::vector<uint8_t> general(FieldOffset + 1u + c.DataSize + 4u, 0xEE);
    std::vector<uint8_t> inlined = general;
    const uint8_t* value = c.Blank ? nullptr : given.data();
    const bool wrote = WriteFieldValue(field, general.data(), false, value);
    EXPECT_EQ(WriteFieldValueInline(field, inlined.data(), false, value), wrote);
    EXPECT_EQ(inlined, general);
  }
}

}  // namespace
}  // namespace korval
