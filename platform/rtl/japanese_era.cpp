/*
 * Finds the era of a date from a fixed table and counts the year within it. Callers receive
 * pointers into that table, which lives as long as the program.
 */
#include "platform/rtl/japanese_era.h"

namespace rtl {

namespace {

// Must stay in ascending order, because the search keeps the last era already begun.
constexpr TJapaneseEra ERAS[] = {
    {"\x96\xbe\x8e\xa1", "\x96\xbe", 681908, 1868},  // 明治 1868-01-01
    {"\x91\xe5\x90\xb3", "\x91\xe5", 698189, 1912},  // 大正 1912-07-30
    {"\x8f\xba\x98\x61", "\x8f\xba", 703450, 1926},  // 昭和 1926-12-25
    {"\x95\xbd\x90\xac", "\x95\xbd", 726110, 1989},  // 平成 1989-01-08
    {"\x97\xdf\x98\x61", "\x97\xdf", 737180, 2019},  // 令和 2019-05-01
};

}  // namespace

std::span<const TJapaneseEra> JapaneseEras() noexcept { return ERAS; }

const TJapaneseEra* FindJapaneseEra(int32_t dayNumber) noexcept {
  const TJapaneseEra* found = nullptr;
  for (const TJapaneseEra& era : ERAS) {
    if (dayNumber >= era.StartDayNumber) found = &era;
  }
  return found;
}

bool DecodeJapaneseEra(TDateTime value, const TJapaneseEra*& era, int& eraYear) {
  const int32_t day = DateTimeToDayNumber(value);
  era = FindJapaneseEra(day);
  if (era == nullptr) return false;
  uint16_t y = 0, m = 0, d = 0;
  DecodeDayNumber(day, y, m, d);
  // Counts calendar years, not anniversaries: 1989-01-07 is 1989 - 1926 + 1 = 64.
  eraYear = y - era->StartYear + 1;
  return true;
}

}  // namespace rtl
