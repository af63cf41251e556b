/*
 * Tests the literal checks with a table of text, type and verdict, and the in-place conversion by
 * decoding the bytes it leaves in the buffer. Dates are read back as a 32-bit day number, times as
 * 32-bit milliseconds since midnight, and timestamps as a double holding days times 86400000 plus
 * milliseconds.
 */
#include "engine/storage/values/literal_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

TEST(LiteralChecks, FieldValueTextsPerType) {
  struct Case {
    const char* text;
    uint8_t dataType;
    bool valid;
  };
  // Integer rows sit at the range ends: -32768 fits a SMALLINT and 32768 does not, 65535 fits a
  // WORD and -1 does not. Type 99 has no case of its own and reaches the default.
  const Case cases[] = {
      {"", DATATYPE_BLOB, true},  // an absent text suits every type
      {"x", DATATYPE_BLOB, false},
      {"anything", DATATYPE_STRING, true},
      {"\x95\x5C", DATATYPE_BYTES, true},
      {"anything", DATATYPE_VARBYTES, true},
      {"CURRENT_DATE", DATATYPE_DATE, true},
      {"current_date", DATATYPE_DATE, true},
      {"2024-02-05", DATATYPE_DATE, true},
      {"2024-2-5", DATATYPE_DATE, true},
      {"2024/02/05", DATATYPE_DATE, false},
      {"2024-02-30", DATATYPE_DATE, false},
      {"CURRENT_TIME", DATATYPE_DATE, false},
      {"CURRENT_TIME", DATATYPE_TIME, true},
      {"13:05", DATATYPE_TIME, true},
      {"1:05 pm", DATATYPE_TIME, true},
      {"13:05:07.5", DATATYPE_TIME, true},
      {"25:00", DATATYPE_TIME, false},
      {"1305", DATATYPE_TIME, false},
      {"CURRENT_DATE", DATATYPE_TIMESTAMP, true},
      {"CURRENT_TIME", DATATYPE_TIMESTAMP, true},
      {"Current_Timestamp", DATATYPE_TIMESTAMP, true},
      {"2024-02-05 13:05", DATATYPE_TIMESTAMP, true},
      {"2024-02-05", DATATYPE_TIMESTAMP, true},
      {"13:05", DATATYPE_TIMESTAMP, true},
      {"2024-02-05 25:05", DATATYPE_TIMESTAMP, false},
      {"TRUE", DATATYPE_BOOLEAN, true},
      {"false", DATATYPE_BOOLEAN, true},
      {"1", DATATYPE_BOOLEAN, false},
      {"-32768", DATATYPE_SMALLINT, true},
      {"32768", DATATYPE_SMALLINT, false},
      {"2147483647", DATATYPE_INTEGER, true},
      {"2147483648", DATATYPE_INTEGER, false},
      {"1.5", DATATYPE_FLOAT, true},
      {"-1.5E3", DATATYPE_FLOAT, true},
      {"1,5", DATATYPE_FLOAT, false},
      {"12.3456", DATATYPE_BCD, true},
      {"abc", DATATYPE_BCD, false},
      {"65535", DATATYPE_WORD, true},
      {"-1", DATATYPE_WORD, false},
      {"-9223372036854775808", DATATYPE_LARGEINT, true},
      {"9223372036854775808", DATATYPE_LARGEINT, false},
      {"whatever", 99, true},
  };
  for (const Case& c : cases) {
    // The cast prints the type as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(IsValidFieldValueText(c.text, c.dataType), c.valid)
        << "'" << c.text << "' type " << int(c.dataType);
  }
}

TEST(LiteralChecks, LiteralTextsToStoredValuesInPlace) {
  auto buffer = [](const char* text) {
    // Filled with 0xEE so that nothing after the copied terminator is zero by chance; a text may
    // have at most 39 bytes.
    std::vector<uint8_t> b(40, 0xEE);
    std::memcpy(b.data(), text, std::strlen(text) + 1);
    return b;
  };
  auto int32At = [](const std::vector<uint8_t>& b) {
    return static_cast<int32_t>(DecodeFixed32(b.data()));
  };
  auto doubleAt = [](const std::vector<uint8_t>& b) { return DecodeDouble(b.data()); };
  auto b = buffer("2024-02-05");
  EXPECT_TRUE(SQLTextToDateTimeValue(b.data(), b.size(), DATATYPE_DATE));
  // Day number of 2024-02-05, which is 45327 days after 1899-12-30: 693594 + 45327 = 738921.
  EXPECT_EQ(int32At(b), 738921);
  b = buffer("1:00 pm");
  EXPECT_TRUE(SQLTextToDateTimeValue(b.data(), b.size(), DATATYPE_TIME));
  // 13 hours of 3600000 ms each.
  EXPECT_EQ(int32At(b), 46800000);
  b = buffer("2024-02-05 13:05:07.5");
  EXPECT_TRUE(SQLTextToDateTimeValue(b.data(), b.size(), DATATYPE_TIMESTAMP));
  // The ".5" counts as 5 milliseconds, not half a second: 46800000 + 300000 + 7000 + 5 = 47107005.
  // The sum stays far below 2^53, so the double is exact and can be compared for equality.
  EXPECT_EQ(doubleAt(b), 738921.0 * 86400000.0 + 47107005.0);

  // Bad text: the value of date-time 0 and false.
  b = buffer("2024/02/05");
  EXPECT_FALSE(SQLTextToDateTimeValue(b.data(), b.size(), DATATYPE_DATE));
  // 693594 is the day number of 1899-12-30, so a failed conversion still overwrites the text.
  EXPECT_EQ(int32At(b), 693594);
  b = buffer("x");
  EXPECT_FALSE(SQLTextToDateTimeValue(b.data(), b.size(), DATATYPE_TIMESTAMP));
  EXPECT_EQ(doubleAt(b), 693594.0 * 86400000.0);
  // Other types: unchanged.
  b = buffer("2024-02-05");
  EXPECT_TRUE(SQLTextToDateTimeValue(b.data(), b.size(), DATATYPE_STRING));
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "2024-02-05");
  // An unterminated text is read only within the buffer.
  std::vector<uint8_t> tight = {'1', '3', ':', '0', '5', 0xEE};
  // The size given is 5 although the vector has 6 bytes, so the text ends at the buffer's end
  // without a terminator; the 4-byte result still fits.
  EXPECT_TRUE(SQLTextToDateTimeValue(tight.data(), 5, DATATYPE_TIME));
  EXPECT_EQ(int32At(tight), 47100000);
  // The byte past the given size keeps its filler, so the conversion wrote nothing there.
  EXPECT_EQ(tight[5], 0xEE);
}

}  // namespace
}  // namespace korval
