#include "engine/storage/values/value_text.h"

#include <charconv>
#include <string>

#include "platform/rtl/ascii.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"

namespace korval {

namespace {

constexpr const char* INVALID_DATE = "'%s' is not a valid date";
constexpr const char* INVALID_TIME = "'%s' is not a valid time";
constexpr const char* INVALID_DATE_TIME = "'%s' is not a valid date and time";
constexpr const char* INVALID_BOOLEAN = "'%s' is not a valid boolean";
constexpr const char* INVALID_FLOAT = "'%s' is not a valid floating point value";

// The process's number formats with "." as the decimal point: the fixed forms
// never follow the process's own separator, which the program may change.
const rtl::TFormatSettings& DotDecimalSettings() {
  static const rtl::TFormatSettings settings = [] {
    rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
  }();
  return settings;
}

// The date-time as a day number and milliseconds of the day, for the days
// the calendar holds (years 1-9999). Rounded as a whole to the millisecond,
// so 23:59:59.9996 carries into the next day.
rtl::TTimeStamp SplitDateTime(TDateTime value) {
  const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(value);
  if (stamp.Date < 1 || stamp.Date > rtl::MaxDayNumber) {
    RaiseConvertError("Date-time value out of range", {});
  }
  return stamp;
}

char* WriteTwoDigits(char* out, uint32_t value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

char* WriteDate(char* out, int32_t dayNumber) {
  uint16_t year, month, day;
  rtl::DecodeDayNumber(dayNumber, year, month, day);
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
  // Numbers beyond 9999 are refused here, so the casts keep their values.
  if (year > 9999 || month > 12 || day > 31) return false;
  return rtl::TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                            value);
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

bool TryParseTimeParts(std::string_view text, uint32_t offset, bool twelveHour, TDateTime& value) {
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
  return rtl::TryEncodeTime(static_cast<int>(hour), static_cast<int>(minute),
                            static_cast<int>(second), static_cast<int>(msec), value);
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

AnsiString ToAnsi(const char* begin, const char* end) {
  return AnsiString(begin, static_cast<size_t>(end - begin));
}

}  // namespace

AnsiString FormatAnsiDate(TDateTime value) {
  char buffer[16];
  return ToAnsi(buffer, WriteDate(buffer, SplitDateTime(value).Date));
}

AnsiString FormatAnsiTime(bool use24Hour, TDateTime value) {
  char buffer[24];
  return ToAnsi(buffer,
                WriteTime(buffer, use24Hour, static_cast<uint32_t>(SplitDateTime(value).Time)));
}

AnsiString FormatAnsiDateTime(bool use24Hour, TDateTime value) {
  // One split for both halves, so the rounding that carries into the next day
  // moves the date too.
  const rtl::TTimeStamp stamp = SplitDateTime(value);
  char buffer[40];
  char* out = WriteDate(buffer, stamp.Date);
  *out++ = ' ';
  return ToAnsi(buffer, WriteTime(out, use24Hour, static_cast<uint32_t>(stamp.Time)));
}

TDateTime ParseAnsiDate(std::string_view text) {
  TDateTime value;
  if (!TryParseDate(text, value)) RaiseConvertError(INVALID_DATE, {text});
  return value;
}

TDateTime ParseAnsiTime(std::string_view text) {
  TDateTime value;
  if (!TryParseTime(text, value)) RaiseConvertError(INVALID_TIME, {text});
  return value;
}

TDateTime ParseAnsiDateTime(std::string_view text) {
  TDateTime value = 0;
  bool ok;
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    TDateTime date, time;
    ok = TryParseDate(text.substr(0, blank), date) && TryParseTime(text.substr(blank + 1), time);
    if (ok) value = rtl::ComposeDateTime(date, time);
  } else if (text.find(':') != std::string_view::npos) {
    ok = TryParseTime(text, value);
  } else {
    ok = TryParseDate(text, value);
  }
  if (!ok) RaiseConvertError(INVALID_DATE_TIME, {text});
  return value;
}

AnsiString FormatAnsiBoolean(bool value) { return value ? "True" : "False"; }

bool ParseAnsiBoolean(std::string_view text) {
  if (rtl::SameTextAscii(text, "TRUE")) return true;
  if (rtl::SameTextAscii(text, "FALSE")) return false;
  RaiseConvertError(INVALID_BOOLEAN, {text});
}

AnsiString FormatAnsiFloat(double value) { return rtl::FloatToStr(value, DotDecimalSettings()); }

double ParseAnsiFloat(std::string_view text) {
  double value;
  if (!rtl::TryStrToFloat(text, value, DotDecimalSettings())) {
    RaiseConvertError(INVALID_FLOAT, {text});
  }
  return value;
}

AnsiString FormatAnsiCurrency(TCurrency value) {
  return rtl::CurrToStr(value, DotDecimalSettings());
}

TCurrency ParseAnsiCurrency(std::string_view text) {
  TCurrency value;
  if (!rtl::TryStrToCurr(text, value, DotDecimalSettings())) {
    RaiseConvertError(INVALID_FLOAT, {text});
  }
  return value;
}

void RaiseConvertError(std::string_view pattern, std::initializer_list<rtl::TFormatArg> args) {
  throw rtl::EConvertError(rtl::Cp932ToUtf8(rtl::Format(pattern, args)));
}

}  // namespace korval
