#pragma once
// The Japanese eras used to show dates: 明治 from 1868-01-01 (as the
// Windows calendar counts it), 大正 from 1912-07-30, 昭和 from 1926-12-25,
// 平成 from 1989-01-08 and 令和 from 2019-05-01. The first year of an era
// is year 1 (shown "01", never 元年). Dates before 1868 have no era.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace rtl {

struct TJapaneseEra {
  std::string_view Name;       // CP932, two characters ("令和")
  std::string_view ShortName;  // CP932, the first character ("令")
  int32_t StartDayNumber;      // day number of the era's first day
  int StartYear;               // Gregorian year of era year 1
};

// Oldest first.
std::span<const TJapaneseEra> JapaneseEras() noexcept;

// The era of a day number; nullptr before the first era.
const TJapaneseEra* FindJapaneseEra(int32_t dayNumber) noexcept;

// The era and the year within it of a date-time's date; false before the
// first era.
bool DecodeJapaneseEra(TDateTime value, const TJapaneseEra*& era, int& eraYear);

}  // namespace rtl
