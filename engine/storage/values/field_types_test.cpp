/*
 * Checks the sizes derived from a field's type, subtype and length. A table of cases runs through
 * the record, key and expression sizes together, and two short tests cover an oversized length and
 * the copied decimals.
 */
#include "engine/storage/values/field_types.h"

#include <gtest/gtest.h>

namespace korval {
namespace {

struct SizeCase {
  uint8_t dataType;
  uint8_t subType;
  uint16_t length;
  uint16_t dataSize;
  int32_t keySize;
  int32_t tokenSize;
};

TEST(FieldTypes, SizesFollowTypeSubtypeAndLength) {
  // The BCD row is the one where record and key differ: 34 bytes stored, 8 in the key. The last
  // row uses an unlisted type code, which takes its length 7 as record size and has expression
  // size 0.
  const SizeCase cases[] = {
      {DATATYPE_STRING, SUBTYPE_NONE, 20, 21, 21, 513},
      {DATATYPE_STRING, SUBTYPE_FIXEDCHAR, 5, 6, 6, 513},
      {DATATYPE_STRING, SUBTYPE_WIDECHAR, 10, 21, 21, 256},
      {DATATYPE_STRING, SUBTYPE_GUID, 38, 39, 39, 39},
      {DATATYPE_DATE, 0, 0, 4, 4, 4},
      {DATATYPE_BLOB, SUBTYPE_MEMO, 0, 8, 8, 513},
      {DATATYPE_BOOLEAN, 0, 0, 2, 2, 2},
      {DATATYPE_SMALLINT, 0, 0, 2, 2, 2},
      {DATATYPE_INTEGER, SUBTYPE_AUTOINC, 0, 4, 4, 4},
      {DATATYPE_FLOAT, SUBTYPE_MONEY, 0, 8, 8, 8},
      {DATATYPE_BCD, 0, 0, 34, 8, 34},
      {DATATYPE_BYTES, 0, 16, 16, 16, 513},
      {DATATYPE_TIME, 0, 0, 4, 4, 4},
      {DATATYPE_TIMESTAMP, 0, 0, 8, 8, 8},
      {DATATYPE_WORD, 0, 0, 2, 2, 2},
      {DATATYPE_VARBYTES, 0, 300, 300, 300, 513},
      {DATATYPE_LARGEINT, 0, 0, 8, 8, 8},
      {99, 0, 7, 7, 7, 0},
  };
  for (const SizeCase& c : cases) {
    TFieldDefinition definition;
    definition.DataType = c.dataType;
    definition.SubType = c.subType;
    definition.Length = c.length;
    // Must come before the key size check, since GetFieldKeySize reads DataSize for types other
    // than BCD.
    SetFieldDataSize(definition);
    // The casts to int print the codes as numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "type " << int(c.dataType) << " subtype " << int(c.subType));
    EXPECT_EQ(definition.DataSize, c.dataSize);
    EXPECT_EQ(GetFieldKeySize(definition), c.keySize);
    EXPECT_EQ(GetDataTypeTokenSize(c.dataType, c.subType), c.tokenSize);
  }
}

TEST(FieldTypes, DamagedLengthSaturatesInsteadOfWrapping) {
  TFieldDefinition definition;
  definition.DataType = DATATYPE_STRING;
  definition.SubType = SUBTYPE_WIDECHAR;
  definition.Length = 40000;  // 2 * 40000 + 1 does not fit 16 bits
  SetFieldDataSize(definition);
  // Without the clamp, 80001 would be cut to 80001 - 65536 = 14465, which looks like a valid size.
  EXPECT_EQ(definition.DataSize, 0xFFFF);
}

TEST(FieldTypes, DataDecimalsCopyDecimals) {
  TFieldDefinition definition;
  definition.DataType = DATATYPE_BCD;
  definition.Decimals = 4;
  SetFieldDataDecimals(definition);
  EXPECT_EQ(definition.DataDecimals, 4);
}

}  // namespace
}  // namespace korval
