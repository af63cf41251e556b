#pragma once
// Typed dates: the short forms people type into a date edit ("5", "0405",
// "H29.3.1", "令和6年4月1日", "-25", "//25") read into a date, and the
// check that builds a date from year, month and day.

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace app {

// 1867-12-31: the value that stands for "no date". Every date at or below it
// is shown empty.
constexpr rtl::TDateTime NO_DATE = -11687;

inline bool IsNoDate(rtl::TDateTime date) { return date <= NO_DATE; }

struct TCheckedDate {
  rtl::TDateTime Date = NO_DATE;
  bool Error = false;  // something had to be corrected, or the year is out of range
  bool Valid = false;  // any of year, month and day was given
  bool Beeps() const { return Error && Valid; }
};

// Builds a date from its parts: a year outside 1868..2087 gives NO_DATE; a
// month above 12 or a day above 31 is clamped (values below 1 become 1
// silently); a day beyond the month's end is lowered to it (but not below
// 25). Error tells that a correction was made.
TCheckedDate ChkDate(int year, int month, int day);

// The way a typed year without era letter is completed.
enum class TYearStyle {
  Western,  // two digits: below 88 in 2000.., else 1900..
  Era,      // a year of the era in force on today's date
};

struct TParsedDate {
  std::string Text;  // "yyyy/mm/dd" ("1867/12/31" when there is no date)
  TCheckedDate Checked;
};

// Reads a typed date. `picture` tells which parts the control shows (a
// picture without "d" takes no day, one without "m" no month); `today` fills
// the parts that were left out and anchors the relative forms: "-25" is the
// latest 25th not after today, "/25" the next not before it, "--25" and
// "//25" the 25th of the previous and the next month. Era letters (H S T M R,
// in either width, or 平 昭 大 明 令) give years of that era.
TParsedDate DateStr(std::string_view value, std::string_view picture, TYearStyle style,
                    rtl::TDateTime today);

}  // namespace app
