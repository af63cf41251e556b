#pragma once
// Dates as the program shows and prints them: in the Japanese era (令和 and
// before) or the Western calendar, and the display formats of the header's
// period fields.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace app {

// `date` by a date picture of the runtime (UTF-8 in and out).
std::string FormatDate(std::string_view picture, rtl::TDateTime date);

// One date as display text. `seirekiFlg` 0: era dates, 1: Western dates;
// `kubun` 0 the plain date, 1 "...から", 2 "...まで"; anything else gives
// no text.
std::string DisplayDate(rtl::TDateTime date, int32_t seirekiFlg, int32_t kubun);

// The display formats of the header's "会計期首", "自期日" and "至期日".
struct THeadDateFormats {
  std::string Kaikeikisyu, Jikijitu, Itarikijitu;
};
// `from` and `to` are the period's dates ("自期日", "至期日"); with `p` 1
// the end date is written as a plain date.
THeadDateFormats HeadDateFormats(int32_t seirekiFlg, rtl::TDateTime from, rtl::TDateTime to,
                                 int32_t p);

}  // namespace app
