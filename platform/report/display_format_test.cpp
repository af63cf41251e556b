/*
 * Checks FormatReportValue against exact expected texts, padding included. A table covers value
 * kinds, pictures and zero hiding, and two short tests add integer directives and a picture that
 * CP932 cannot hold.
 */
#include "platform/report/display_format.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace fw {
namespace {

rtl::TCurrency Yen(int64_t yen) { return rtl::TCurrency::FromInt(yen); }

TEST(DisplayFormatTest, ValueFormatHideZerosToText) {
  const TDisplayFormat none;
  const TDisplayFormat n2 = TDisplayFormat::Number("%2.0n");
  const TDisplayFormat n8 = TDisplayFormat::Number("%8.0n");
  const TDisplayFormat g2 = TDisplayFormat::Number("-  %2g");
  const TDisplayFormat tri = TDisplayFormat::Number("#,0;△#,0;#,0");
  const TDisplayFormat ratio = TDisplayFormat::Number("%2.1n");
  const TDisplayFormat ymd = TDisplayFormat::DateTime("yy-mm-dd");
  const TDisplayFormat era = TDisplayFormat::DateTime("ggee年mm月dd日");
  const TReportValue date{TReportDateTime{rtl::EncodeDate(2020, 3, 31)}};
  // Format points at one of the locals above, so these must outlive the table.
  struct TCase {
    TReportValue Value;
    const TDisplayFormat* Format;
    bool HideZeros;
    const char* Expected;
  };
  // Widths pad on the left, so 5000 under "%8.0n" gets three spaces. FromRaw counts
  // ten-thousandths: 1234567891 is 123456.7891, which rounds to "123,457".
  const TCase cases[] = {
      {Yen(1234567), &n2, false, "1,234,567"},
      {Yen(-1234567), &n2, false, "-1,234,567"},
      {Yen(0), &n2, false, " 0"},
      {Yen(0), &n2, true, ""},
      {TReportValue(), &n2, false, ""},
      {TReportValue(), &none, false, ""},
      {int64_t{5000}, &n8, false, "   5,000"},
      {int64_t{0}, &n8, true, ""},
      {int64_t{3}, &g2, false, "-   3"},
      {Yen(-1500), &tri, false, "△1,500"},
      {Yen(1500), &tri, false, "1,500"},
      {Yen(0), &tri, false, "0"},
      {rtl::TCurrency::FromRaw(1234567891), &n2, false, "123,457"},
      {98.75, &ratio, false, "98.8"},
      {0.0, &ratio, true, ""},
      {date, &ymd, false, "20-03-31"},
      {TReportValue(TReportDateTime{rtl::EncodeDate(2019, 5, 1)}), &era, false, "令和01年05月01日"},
      {date, &era, true, "令和02年03月31日"},
      {TReportValue("法人名"), &n2, false, "法人名"},
      {TReportValue("0"), &n2, true, "0"},
      {int64_t{-42}, &none, false, "-42"},
      {Yen(12), &none, false, "12"},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and the message names the picture and
  // flag of the failing one.
  for (const TCase& c : cases) {
    EXPECT_EQ(FormatReportValue(c.Value, *c.Format, c.HideZeros), c.Expected)
        << c.Format->Picture << " hide " << c.HideZeros << " -> " << c.Expected;
  }
}

TEST(DisplayFormatTest, IntegerPicturesTakeWholeNumbers) {
  // The second picture has "%%" before its directive, so the type letter must be found behind the
  // literal percent sign.
  EXPECT_EQ(FormatReportValue(int64_t{7}, TDisplayFormat::Number("%3d件"), false), "  7件");
  EXPECT_EQ(FormatReportValue(int64_t{7}, TDisplayFormat::Number("No.%%%d"), false), "No.%7");
}

TEST(DisplayFormatTest, PictureOutsideCp932IsRefused) {
  // The emoji has no CP932 code, so the picture is refused with an exception instead of printing a
  // substitute character.
  EXPECT_THROW(FormatReportValue(Yen(1), TDisplayFormat::Number("#,0😀"), false),
               rtl::EConvertError);
}

}  // namespace
}  // namespace fw
