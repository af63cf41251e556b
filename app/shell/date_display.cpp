/*
 * Produces Japanese date texts and date pictures in either the era calendar (flag 0) or the
 * Western one. DisplayDate returns finished text, while HeadDateFormats returns pictures to be
 * applied to a date later. Both pad one-digit months and days with a blank in period dates so that
 * columns line up.
 */
#include "app/shell/date_display.h"

#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/string_format.h"

namespace app {

// The runtime's date pictures and texts are CP932.
std::string FormatDate(std::string_view picture, rtl::TDateTime date) {
  return rtl::Cp932ToUtf8(rtl::FormatDateTime(rtl::Utf8ToCp932(picture), date));
}

std::string DisplayDate(rtl::TDateTime date, int32_t seirekiFlg, int32_t kubun) {
  // Unknown flags give an empty text instead of falling back to one of the calendars.
  if ((seirekiFlg != 0 && seirekiFlg != 1) || kubun < 0 || kubun > 2) return {};
  if (kubun == 0) {
    return FormatDate(seirekiFlg == 0 ? "ggee\"年\"m\"月\"d\"日\"" : "yyyy\"年\"m\"月\"d\"日\"",
                      date);
  }
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(date, year, month, day);
  const char* tail = kubun == 1 ? "日から" : "日まで";
  if (seirekiFlg == 0) {
    return rtl::Format(std::string("%s年%2d月%2d") + tail,
                       {FormatDate("ggee", date), int32_t(month), int32_t(day)});
  }
  // For 1 April 2017, kubun 1 gives "2017年 4月 1日から", while kubun 0 above gives the unpadded
  // "2017年4月1日".
  return rtl::Format(std::string("%4d年%2d月%2d") + tail,
                     {int32_t(year), int32_t(month), int32_t(day)});
}

namespace {

// "m" for months 10-12, " m" (a leading blank) otherwise; days alike.
std::string MonthPicture(uint16_t month) { return month >= 10 ? "m" : " m"; }
std::string DayPicture(uint16_t day) { return day >= 10 ? "d" : " d"; }

// The padding is fixed from this date, so the picture suits only it: 10 April 2017 in the Western
// calendar gives "yyyy'年' m'月'd'日から'".
std::string PeriodFormat(int32_t seirekiFlg, rtl::TDateTime date, const char* tail) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(date, year, month, day);
  return std::string(seirekiFlg == 0 ? "ggee" : "yyyy") + "'年'" + MonthPicture(month) + "'月'" +
         DayPicture(day) + "'" + tail + "'";
}

}  // namespace

THeadDateFormats HeadDateFormats(int32_t seirekiFlg, rtl::TDateTime from, rtl::TDateTime to,
                                 int32_t p) {
  THeadDateFormats formats;
  formats.Kaikeikisyu = seirekiFlg == 0 ? "gg''ee' 年度" : "yyyy' 年度";
  formats.Jikijitu = PeriodFormat(seirekiFlg, from, "日から");
  formats.Itarikijitu = PeriodFormat(seirekiFlg, to, "日まで");
  // Replaces the closing date's picture with a plain one, without padding or "まで"; the opening
  // date's picture is unaffected.
  if (p == 1) {
    formats.Itarikijitu = seirekiFlg == 0 ? "gg''ee'年'm'月'd'日'" : "yyyy'年'm'月'd'日'";
  }
  return formats;
}

}  // namespace app
