#pragma once
// Date texts in the form "yyyy/mm/dd" (UTF-8).

#include <string>
#include <string_view>

namespace app {

// The last day of the month of `date` ("yyyy/m/..."; only the year and the
// month are read). Throws rtl::EConvertError when the text lacks two "/" or
// its year or month is not a number, or the month does not exist.
std::string MonthEndDate(std::string_view date);

// Month moved into 1..12 by whole years (13 is January of the next year,
// 0 December of the one before); a day beyond the month's end, or one that
// cannot be built, gives the month's last day.
std::string MakeValidDate(int year, int month, int day);

// The first days of 1989 formatted in the era 昭和 64 are shown as 平成 1:
// "昭" becomes "平", "和" "成", and "64" "01" when the picture has "ee",
// else "1". Any other text comes back unchanged.
std::string EraShowa64ToHeisei(std::string_view text, std::string_view picture);

}  // namespace app
