#pragma once
// The runtime's pictures for UTF-8 text: numbers and dates laid out by a
// picture whose literal text may be Japanese. The runtime works in CP932;
// these are the only places the controls convert for it. Dates use "/" as
// their separator and "yyyy/mm/dd" as the short date format whatever the
// process's settings say.

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace app {

std::string FormatFloatText(std::string_view picture, double value);
std::string FormatDateTimeText(std::string_view picture, rtl::TDateTime value);

}  // namespace app
