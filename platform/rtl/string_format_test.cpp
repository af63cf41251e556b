/*
 * Checks Format by comparing finished strings and by provoking its errors. All Format calls of the
 * first test run while its table is being built, so one that throws ends the test before a single
 * comparison. The second test expects EConvertError for arguments that are absent or of the wrong
 * kind and for malformed directives, then checks the wording of one message.
 */
#include "platform/rtl/string_format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::Format;
using rtl::TCurrency;

TEST(StringFormat, Directives) {
  struct Case {
    std::string Got;
    std::string Expected;
  };
  const std::string hyou = "\x95\x5c";  // 表: its trail byte is "\"
  // TCurrency::FromRaw counts ten-thousandths: -12345678 is -1234.5678, which gives "-1,234.57"
  // with two decimals and 1,235 with none. Ties differ by type: the double 2.5 becomes 3, while
  // currency -2.5 becomes -2 and 3.5 becomes 4. A string precision counts bytes, so "%.3s" has
  // room for "a" and both bytes of the character.
  const Case cases[] = {
      {Format("KORVAL Engine Error # %u %s", {8961, "Header corrupt"}),
       "KORVAL Engine Error # 8961 Header corrupt"},
      {Format("%.3d", {5}), "005"},
      {Format("%.3d", {-5}), "-005"},
      {Format("%d", {-2147483647 - 1}), "-2147483648"},
      {Format("%d", {INT64_MIN}), "-9223372036854775808"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%x %.4X", {255, 10}), "FF 000A"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("[%5d|%-5d]", {42, 42}), "[   42|42   ]"},
      {Format("[%*d]", {4, 7}), "[   7]"},
      {Format("%1:s %0:s %s", {"a", "b"}), "b a b"},
      {Format("%.2s", {"abc"}), "ab"},
      {Format("%.3s", {"a" + hyou + "b"}), "a" + hyou},
      {Format("%.2s", {"a" + hyou + "b"}), "a"},  // never half a character
      {Format(hyou + "%s", {"x"}), hyou + "x"},
      {Format("100%%", {}), "100%"},
      {Format("%f", {1.5}), "1.50"},
      {Format("%.2f", {1.005}), "1.00"},  // 1.00499999... in binary
      {Format("%.0f", {2.5}), "3"},
      {Format("%n", {1234567.891}), "1,234,567.89"},
      {Format("%m", {1234.0}), "\\1,234"},
      {Format("%m", {TCurrency::FromRaw(-12345678)}), "-\\1,235"},
      {Format("%.2n", {TCurrency::FromRaw(-12345678)}), "-1,234.57"},
      {Format("%.0n %.0m %.0f", {TCurrency::FromRaw(12345000), TCurrency::FromRaw(12345000),
                                 TCurrency::FromRaw(-25000)}),
       "1,234 \\1,234 -2"},  // currency ties to even
      {Format("%.0f", {TCurrency::FromRaw(35000)}), "4"},
      {Format("%g", {0.1}), "0.1"},
      {Format("%g", {1e-5}), "1E-005"},
      {Format("%e", {1.0}), "1.00000000000000E+000"},
      {Format("%.3e", {-12345.0}), "-1.23E+004"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

TEST(StringFormat, MismatchesAreErrors) {
  const std::initializer_list<rtl::TFormatArg> none = {};
  EXPECT_THROW(Format("%d", none), rtl::EConvertError);
  EXPECT_THROW(Format("%d", {1.5}), rtl::EConvertError);
  EXPECT_THROW(Format("%s", {5}), rtl::EConvertError);
  EXPECT_THROW(Format("%f", {"x"}), rtl::EConvertError);
  EXPECT_THROW(Format("%q", {1}), rtl::EConvertError);
  EXPECT_THROW(Format("abc%", {1}), rtl::EConvertError);
  // Index 5 asks for a sixth argument where only index 0 exists.
  EXPECT_THROW(Format("%5:d", {1}), rtl::EConvertError);
  try {
    Format("%d", {"x"});
    // Reached only when Format returns normally, which would otherwise let the test pass without
    // checking the message.
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
  }
}

}  // namespace
