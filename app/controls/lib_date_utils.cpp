/*
 * Computes and repairs dates given as text or as numbers, and rewrites one era form. MonthEndDate
 * refuses bad input with an exception, while MakeValidDate bends its numbers into a date that
 * exists. Both take month lengths from the rtl calendar and write the result through DateText.
 */
#include "app/controls/lib_date_utils.h"

#include <charconv>
#include <cstdio>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace app {

namespace {

std::string DateText(int year, int month, int day) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", year, month, day);
  return buffer;
}

// from_chars stops quietly at the first character that is no digit, so the end is checked too:
// "12x" is refused. `whole` is there for the message.
int ParseNumber(std::string_view text, std::string_view whole) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw rtl::EConvertError("'" + std::string(whole) + "' is not a valid date");
  }
  return value;
}

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string MonthEndDate(std::string_view date) {
  const size_t first = date.find('/');
  // Without a first "/" the search is skipped, since npos + 1 would wrap to 0 and start over.
  const size_t second = first == std::string_view::npos ? first : date.find('/', first + 1);
  if (second == std::string_view::npos) {
    throw rtl::EConvertError("'" + std::string(date) + "' is not a valid date");
  }
  const int year = ParseNumber(date.substr(0, first), date);
  const int month = ParseNumber(date.substr(first + 1, second - first - 1), date);
  if (month < 1 || month > 12) {
    throw rtl::EConvertError("'" + std::string(date) + "' is not a valid date");
  }
  return DateText(year, month, rtl::DaysInMonth(year, month));
}

std::string MakeValidDate(int year, int month, int day) {
  // Month -12 of 2017 takes two steps, to 0 and then 12, and ends in December 2015.
  while (month > 12) {
    month -= 12;
    ++year;
  }
  while (month < 1) {
    month += 12;
    --year;
  }
  const int last = rtl::DaysInMonth(year, month);
  rtl::TDateTime unused = 0;
  if (day > last || !rtl::TryEncodeDate(year, month, day, unused)) day = last;
  return DateText(year, month, day);
}

std::string EraShowa64ToHeisei(std::string_view text, std::string_view picture) {
  std::string out(text);
  if (out.find("昭") == std::string::npos || out.find("64") == std::string::npos) return out;
  ReplaceFirst(out, "昭", "平");
  // The short form "昭64/1/7" has no "和"; ReplaceFirst then changes nothing.
  ReplaceFirst(out, "和", "成");
  ReplaceFirst(out, "64", picture.find("ee") != std::string_view::npos ? "01" : "1");
  return out;
}

}  // namespace app
