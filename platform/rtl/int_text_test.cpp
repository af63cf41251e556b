/*
 * Checks integer parsing and writing, mainly at the edges of the 32-bit and 64-bit ranges. One
 * table drives both parser widths, so a row shows where a text fits 64 bits but not 32. The
 * defaulting and throwing variants are checked separately, with the exact error message.
 */
#include "platform/rtl/int_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace {

TEST(IntText, ParsesDecimalAndHexadecimal) {
  struct Case {
    const char* Text;
    bool Ok32;
    int32_t Value32;
    bool Ok64;
    int64_t Value64;
  };
  // Rows come in pairs around each limit, the last value that fits and the first that does not.
  // The row with many leading zeros shows that the value counts, not the number of digits. Where a
  // width is marked false, its value column is not compared.
  const Case cases[] = {
      {"0", true, 0, true, 0},
      {"  -17", true, -17, true, -17},
      {"+42", true, 42, true, 42},
      {"2147483647", true, INT32_MAX, true, INT32_MAX},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"$FF", true, 255, true, 255},
      {"0x1f", true, 31, true, 31},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 4294967295LL},
      {"$100000000", false, 0, true, 4294967296LL},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"0000000000000000000000012", true, 12, true, 12},
      {"", false, 0, false, 0},
      {" ", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"12 ", false, 0, false, 0},  // nothing may follow
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"abc", false, 0, false, 0},
      {"--1", false, 0, false, 0},
      {"$G1", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    // No row yields 99, so finding it afterwards proves that a refused text left the result alone.
    int32_t v32 = 99;
    EXPECT_EQ(rtl::TryStrToInt(c.Text, v32), c.Ok32) << c.Text;
    EXPECT_EQ(v32, c.Ok32 ? c.Value32 : 99) << c.Text;
    int64_t v64 = 99;
    EXPECT_EQ(rtl::TryStrToInt64(c.Text, v64), c.Ok64) << c.Text;
    EXPECT_EQ(v64, c.Ok64 ? c.Value64 : 99) << c.Text;
  }
  EXPECT_EQ(rtl::StrToIntDef("x", -3), -3);
  EXPECT_EQ(rtl::StrToInt64Def("7", -3), 7);
  // Caught by hand because the message is compared as well as the type.
  try {
    rtl::StrToInt("12a");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  EXPECT_THROW(rtl::StrToInt64("9223372036854775808"), rtl::EConvertError);
}

TEST(IntText, WritesDecimalAndHexadecimal) {
  EXPECT_EQ(rtl::IntToStr(0), "0");
  EXPECT_EQ(rtl::IntToStr(-42), "-42");
  EXPECT_EQ(rtl::IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(rtl::IntToHex(255, 4), "00FF");
  EXPECT_EQ(rtl::IntToHex(0, 0), "0");
  // The digit count is a minimum: asking for 2 still gives all 16.
  EXPECT_EQ(rtl::IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
}

}  // namespace
