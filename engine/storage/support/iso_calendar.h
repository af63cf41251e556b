#pragma once
// ISO 8601 calendar helpers of the SQL function EXTRACT.

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace korval {

// Monday 1 ... Sunday 7.
int32_t ISODayOfWeek(rtl::TDateTime date);

// 1 January = 1.
int64_t DayOfTheYear(rtl::TDateTime date);

// The Monday that starts week 1 of the year: the first Monday on or after
// 1 January, or the Monday seven days earlier when that falls after 4
// January (week 1 holds 4 January).
rtl::TDateTime ISOWeekOneMonday(int32_t year);

// The ISO week number (1..53); days before week 1 of their year belong to the
// last week of the year before, days from week 1 of the next year to it.
int32_t ISOWeekOfYear(rtl::TDateTime date);

}  // namespace korval
