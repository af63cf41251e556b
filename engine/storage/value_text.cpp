#include "engine/storage/value_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Day counts (since 1899-12-30) of 0001-01-01 and 9999-12-31.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

constexpr const char* kInvalidDate = "'%s' is not a valid date";
constexpr const char* kInvalidTime = "'%s' is not a valid time";
constexpr const char* kInvalidDateTime = "'%s' is not a valid date and time";
constexpr const char* kInvalidBoolean = "'%s' is not a valid boolean";

bool IsLeapYear(uint32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Proleptic Gregorian calendar, counted from 1899-12-30 (days from civil of
// the civil-date algorithms, shifted from 1970-01-01 by 25569 days).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

void CivilFromDays(int64_t days, uint32_t& year, uint32_t& month, uint32_t& day) {
  const int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<uint32_t>(yoe + era * 400 + (m <= 2));
  month = static_cast<uint32_t>(m);
  day = static_cast<uint32_t>(d);
}

// A date-time split into its day count and the milliseconds of the day. The
// whole value is rounded to the millisecond first, so 23:59:59.9996 carries
// into the next day; the time of a negative value is its fraction unsigned.
struct TSplitDateTime {
  int64_t Day;
  uint32_t MSecOfDay;
};

TSplitDateTime SplitDateTime(TDateTime value) {
  // Beyond the last day the rounding below could overflow; such values fail
  // the day range anyway.
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(kMaxDay + 2)) {
    RaiseConvertError("Date-time value out of range", {});
  }
  const int64_t msecs = std::llround(value * static_cast<double>(kMSecsPerDay));
  const int64_t day = msecs / kMSecsPerDay;
  if (day < kMinDay || day > kMaxDay) {
    RaiseConvertError("Date-time value out of range", {});
  }
  const int64_t msecOfDay = msecs < 0 ? -msecs % kMSecsPerDay : msecs % kMSecsPerDay;
  return {day, static_cast<uint32_t>(msecOfDay)};
}

char* WriteTwoDigits(char* out, uint32_t value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

char* WriteDate(char* out, int64_t dayCount) {
  uint32_t year, month, day;
  CivilFromDays(dayCount, year, month, day);
  // Years 1-9999 always take four digits here.
  out = WriteTwoDigits(out, year / 100);
  out = WriteTwoDigits(out, year % 100);
  *out++ = '-';
  out = WriteTwoDigits(out, month);
  *out++ = '-';
  return WriteTwoDigits(out, day);
}

char* WriteTime(char* out, bool use24Hour, uint32_t msecOfDay) {
  const uint32_t hour = msecOfDay / 3600000;
  const uint32_t minute = msecOfDay / 60000 % 60;
  const uint32_t second = msecOfDay / 1000 % 60;
  const uint32_t msec = msecOfDay % 1000;
  uint32_t shownHour = hour;
  if (!use24Hour) {
    shownHour = hour % 12 == 0 ? 12 : hour % 12;
  }
  out = WriteTwoDigits(out, shownHour);
  *out++ = ':';
  out = WriteTwoDigits(out, minute);
  // Seconds are written whenever milliseconds follow them, so that the text
  // never loses a part of the value.
  if (second != 0 || msec != 0) {
    *out++ = ':';
    out = WriteTwoDigits(out, second);
    if (msec != 0) {
      *out++ = '.';
      out = std::to_chars(out, out + 3, msec).ptr;
    }
  }
  if (!use24Hour) {
    *out++ = ' ';
    *out++ = hour < 12 ? 'A' : 'P';
    *out++ = 'M';
  }
  return out;
}

// A non-empty run of ASCII digits that fits 32 bits. Signs, blanks and other
// characters are refused.
bool ParseNumber(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool TryParseDate(std::string_view text, TDateTime& value) {
  const size_t firstDash = text.find('-');
  if (firstDash == std::string_view::npos) return false;
  const std::string_view rest = text.substr(firstDash + 1);
  const size_t secondDash = rest.find('-');
  if (secondDash == std::string_view::npos) return false;
  uint32_t year, month, day;
  if (!ParseNumber(text.substr(0, firstDash), year) ||
      !ParseNumber(rest.substr(0, secondDash), month) ||
      !ParseNumber(rest.substr(secondDash + 1), day)) {
    return false;
  }
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  value = static_cast<TDateTime>(DaysFromCivil(year, month, day));
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Position of the first character pair "AM" (or "PM") in any case. Steps by
// CP932 character, so the trail byte of a double-byte character (ア is
// 0x83 0x41) never counts as a letter.
size_t FindMeridiem(std::string_view text, char first) {
  size_t i = 0;
  while (i + 1 < text.size()) {
    const char c = text[i];
    if (rtl::IsLeadByte(static_cast<uint8_t>(c))) {
      i += 2;
      continue;
    }
    if ((c & ~0x20) == first && (text[i + 1] & ~0x20) == 'M') return i;
    ++i;
  }
  return std::string_view::npos;
}

bool TryParseTimeParts(std::string_view text, uint32_t offset, bool twelveHour,
                       TDateTime& value) {
  text = TrimBlanks(text);
  const size_t firstColon = text.find(':');
  if (firstColon == std::string_view::npos) return false;
  uint32_t hour, minute, second = 0, msec = 0;
  if (!ParseNumber(text.substr(0, firstColon), hour)) return false;
  const std::string_view rest = text.substr(firstColon + 1);
  const size_t secondColon = rest.find(':');
  if (secondColon == std::string_view::npos) {
    if (!ParseNumber(rest, minute)) return false;
  } else {
    if (!ParseNumber(rest.substr(0, secondColon), minute)) return false;
    const std::string_view remainder = rest.substr(secondColon + 1);
    const size_t dot = remainder.find('.');
    if (dot == std::string_view::npos) {
      if (!ParseNumber(remainder, second)) return false;
    } else if (!ParseNumber(remainder.substr(0, dot), second) ||
               !ParseNumber(remainder.substr(dot + 1), msec)) {
      return false;
    }
  }
  if (twelveHour) {
    // 12 AM is midnight and 12 PM noon; other hours take the offset as they
    // are, so "13:00 AM" stays 13:00.
    if (hour == 12) {
      hour = offset == 0 ? 0 : 12;
    } else if (hour < 24) {
      hour += offset;
    }
  }
  if (hour >= 24 || minute >= 60 || second >= 60 || msec >= 1000) return false;
  value = static_cast<TDateTime>(hour * 3600000 + minute * 60000 + second * 1000 + msec) /
          static_cast<TDateTime>(kMSecsPerDay);
  return true;
}

bool TryParseTime(std::string_view text, TDateTime& value) {
  size_t at = FindMeridiem(text, 'A');
  uint32_t offset = 0;
  if (at == std::string_view::npos) {
    at = FindMeridiem(text, 'P');
    offset = 12;
  }
  if (at == std::string_view::npos) return TryParseTimeParts(text, 0, false, value);
  std::string withoutMeridiem(text.substr(0, at));
  withoutMeridiem.append(text.substr(at + 2));
  return TryParseTimeParts(withoutMeridiem, offset, true, value);
}

// A day count and a time of day as one date-time. Before 1899-12-30 the time
// is subtracted: the fraction of a negative date-time is its time unsigned.
TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  return date < 0 ? date - time : date + time;
}

AnsiString ToAnsi(const char* begin, const char* end) {
  return AnsiString(begin, static_cast<size_t>(end - begin));
}

}  // namespace

AnsiString FormatAnsiDate(TDateTime value) {
  char buffer[16];
  return ToAnsi(buffer, WriteDate(buffer, SplitDateTime(value).Day));
}

AnsiString FormatAnsiTime(bool use24Hour, TDateTime value) {
  char buffer[24];
  return ToAnsi(buffer, WriteTime(buffer, use24Hour, SplitDateTime(value).MSecOfDay));
}

AnsiString FormatAnsiDateTime(bool use24Hour, TDateTime value) {
  // One split for both halves, so the rounding that carries into the next day
  // moves the date too.
  const TSplitDateTime split = SplitDateTime(value);
  char buffer[40];
  char* out = WriteDate(buffer, split.Day);
  *out++ = ' ';
  return ToAnsi(buffer, WriteTime(out, use24Hour, split.MSecOfDay));
}

TDateTime ParseAnsiDate(std::string_view text) {
  TDateTime value;
  if (!TryParseDate(text, value)) RaiseConvertError(kInvalidDate, {text});
  return value;
}

TDateTime ParseAnsiTime(std::string_view text) {
  TDateTime value;
  if (!TryParseTime(text, value)) RaiseConvertError(kInvalidTime, {text});
  return value;
}

TDateTime ParseAnsiDateTime(std::string_view text) {
  TDateTime value = 0;
  bool ok;
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    TDateTime date, time;
    ok = TryParseDate(text.substr(0, blank), date) &&
         TryParseTime(text.substr(blank + 1), time);
    if (ok) value = CombineDateTime(date, time);
  } else if (text.find(':') != std::string_view::npos) {
    ok = TryParseTime(text, value);
  } else {
    ok = TryParseDate(text, value);
  }
  if (!ok) RaiseConvertError(kInvalidDateTime, {text});
  return value;
}

AnsiString FormatAnsiBoolean(bool value) {
  return value ? "True" : "False";
}

bool ParseAnsiBoolean(std::string_view text) {
  auto sameLetters = [text](std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upper[i]) return false;
    }
    return true;
  };
  if (sameLetters("TRUE")) return true;
  if (sameLetters("FALSE")) return false;
  RaiseConvertError(kInvalidBoolean, {text});
}

void RaiseConvertError(std::string_view messageFormat,
                       std::initializer_list<std::string_view> cp932Args) {
  std::string message;
  message.reserve(messageFormat.size() + 32);
  auto arg = cp932Args.begin();
  for (size_t i = 0; i < messageFormat.size(); ++i) {
    if (messageFormat[i] == '%' && i + 1 < messageFormat.size() &&
        messageFormat[i + 1] == 's' && arg != cp932Args.end()) {
      message += rtl::Cp932ToUtf8(*arg++);
      ++i;
    } else {
      message += messageFormat[i];
    }
  }
  throw rtl::EConvertError(std::move(message));
}

}  // namespace korval
