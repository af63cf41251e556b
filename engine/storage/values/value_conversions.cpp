/*
 * Converts between field values as stored in records and their texts, with range tests for integer
 * texts and parsers driven by format strings. The in-place converters check type and buffer size,
 * take the old content out, and then write the result over the same bytes. Date and time texts go
 * through FormatOrder, which reads letter order and separator from the format, then CutParts, then
 * integer parsing and encoding. Parsers report bad text by EConvertError, which the in-place
 * converters turn into false. Separators and decimal points depend on the process's format
 * settings.
 */
#include "engine/storage/values/value_conversions.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/key_compare.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"

namespace korval {

namespace {

// The text is converted from CP932 to UTF-8 for the message. Being noreturn, it can end a branch
// of a function that must return a value, as in the handler of ParseFormattedDateTime.
[[noreturn]] void RaiseTextError(std::string_view text, const char* what) {
  throw rtl::EConvertError("'" + rtl::Cp932ToUtf8(text) + "' is not a valid " + what);
}

// Optional leading blanks, an optional sign, one or more decimal digits.
bool TryParseInt64(std::string_view text, int64_t& result) noexcept {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Empty text, blanks alone and a bare sign all end here, since no digit follows.
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  // The negative range reaches one further, so 9223372036854775808 is accepted only with a minus
  // sign.
  const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the sum cannot pass the limit. With the positive limit and
    // magnitude 922337203685477580, digit 7 passes because (limit - 7) / 10 equals the magnitude,
    // while digit 8 gives 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negated as unsigned, because the magnitude of the smallest int64 has no positive int64
  // counterpart.
  result = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TextInRange(std::string_view text, int64_t low, int64_t high) noexcept {
  int64_t value;
  // The parse must come first: value is set only when it succeeds.
  return TryParseInt64(text, value) && value >= low && value <= high;
}

template <typename Parse>
bool Parses(Parse parse) {
  try {
    parse();
    return true;
  } catch (const rtl::EConvertError&) {
    return false;
  }
}

// Every `from` character becomes `to`.
std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  if (from != to) {
    for (char& c : result) {
      if (c == from) c = to;
    }
  }
  return result;
}

// Bytes the buffer must have before a value is decoded or stored. Other types give 0, so callers
// filter them out beforehand.
size_t StoredSize(uint8_t dataType) noexcept {
  switch (dataType) {
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      return 4;
    case DATATYPE_TIMESTAMP:
    case DATATYPE_FLOAT:
      return 8;
    case DATATYPE_BCD:
      return BCD_DATA_SIZE;
    default:
      return 0;
  }
}

// Writes a zero-terminated text; a text that does not fit leaves the empty
// text and gives false.
bool WriteBufferText(uint8_t* buffer, size_t bufferSize, std::string_view text) noexcept {
  if (bufferSize == 0) return false;
  // The extra byte is the terminating zero: a buffer of 11 bytes holds at most 10 characters.
  if (text.size() + 1 > bufferSize) {
    buffer[0] = 0;
    return false;
  }
  // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

namespace conversion_detail {

std::string_view BufferText(const uint8_t* buffer, size_t bufferSize) noexcept {
  // A text that fills the buffer has no zero, and then the whole buffer is the text. The result is
  // a view into the buffer, so it must be copied before the buffer is overwritten.
  const void* zero = std::memchr(buffer, 0, bufferSize);
  const size_t length =
      zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - buffer) : bufferSize;
  return std::string_view(reinterpret_cast<const char*>(buffer), length);
}

void StoreDateTime(uint8_t* buffer, uint8_t dataType, TDateTime value) {
  // Converted before any write, so a value that raises here leaves the buffer as it was.
  const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(value);
  switch (dataType) {
    case DATATYPE_DATE:
      EncodeFixed32(buffer, static_cast<uint32_t>(stamp.Date));
      break;
    case DATATYPE_TIME:
      EncodeFixed32(buffer, static_cast<uint32_t>(stamp.Time));
      break;
    // Timestamps come here, but so would any other type, and 8 bytes would be written. Callers
    // must check type and size first.
    default:
      EncodeDouble(buffer, static_cast<double>(rtl::TimeStampToMSecs(stamp)));
      break;
  }
}

bool IsDateTimeType(uint8_t dataType) noexcept {
  return dataType == DATATYPE_DATE || dataType == DATATYPE_TIME || dataType == DATATYPE_TIMESTAMP;
}

}  // namespace conversion_detail

using namespace conversion_detail;

namespace {

// Digits of the format letters in order, each letter once. In a time format
// (`ampm`) "N" is the minutes as in the output formats, and the markers
// "AM/PM", "A/P", "AMPM", "AM" and "PM" select the 12-hour clock
// (`letterMarkers` for "A/P", whose texts are the letters "A" and "P"). The
// separator is the first other character, "/" and ":" read as the process's
// date and time separators that the output formats write for them.
std::string FormatOrder(std::string_view format, std::string_view letters, size_t maxLetters,
                        bool ampm, bool& twelveHour, bool& letterMarkers, char& separator) {
  std::string order;
  twelveHour = false;
  letterMarkers = false;
  separator = 0;
  const auto startsWith = [&](size_t i, std::string_view marker) {
    return rtl::SameTextMbcs(format.substr(i, marker.size()), marker);
  };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = static_cast<char>(rtl::AsciiUpper(static_cast<uint8_t>(format[i])));
    if (ampm && (c == 'A' || c == 'P')) {
      size_t length = 0;
      // Longer markers come first. If "AM" were tried before "AM/PM", the scan would go on at
      // "/PM" and could take the "/" for the separator.
      for (std::string_view marker : {"AM/PM", "AMPM", "A/P", "AM", "PM"}) {
        if (startsWith(i, marker)) {
          length = marker.size();
          break;
        }
      }
      // An "A" or "P" that begins no marker goes on below and can become the separator like any
      // other character.
      if (length != 0) {
        twelveHour = true;
        letterMarkers = letterMarkers || length == 3;
        i += length - 1;  // the "M" of a marker is not the minutes
        continue;
      }
    }
    if (ampm && c == 'N') c = 'M';
    if (letters.find(c) != std::string_view::npos) {
      // Repeated letters add nothing, so the time format "hh:nn:ss" gives the order "HMS".
      if (order.find(c) == std::string::npos && order.size() < maxLetters) order.push_back(c);
      continue;
    }
    if (c == ' ') continue;
    if (separator == 0) {
      const rtl::TFormatSettings& settings = rtl::FormatSettings();
      separator = c == '/' ? settings.DateSeparator : c == ':' ? settings.TimeSeparator : format[i];
    }
  }
  return order;
}

// Cuts `text` at each `separator`; the last piece takes the rest.
std::vector<std::string> CutParts(std::string_view text, char separator, size_t maxParts) {
  std::vector<std::string> parts;
  // Gives at least one piece, even for empty text. "1-2-3-4" cut into 3 gives "1", "2" and "3-4",
  // and the integer parse of the date parser then refuses the last one.
  while (parts.size() + 1 < maxParts) {
    const size_t pos = text.find(separator);
    if (pos == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, pos));
    text.remove_prefix(pos + 1);
  }
  parts.emplace_back(text);
  return parts;
}

// Upper-case position of `word` in `text` (ASCII letters), npos when absent.
size_t FindWordNoCase(std::string_view text, std::string_view word) {
  // Steps by whole characters, because the second byte of a double-byte CP932 character can equal
  // an ASCII letter. An empty word would match at 0, so the caller skips those.
  for (size_t i = 0; i + word.size() <= text.size(); i += rtl::CharSizeAt(text, i)) {
    if (rtl::SameTextMbcs(text.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

int32_t AnsiStrToInt(std::string_view text) {
  int64_t value;
  // Parsing in 64 bits first lets a value such as 2147483648 be recognised as too large instead of
  // wrapping in the cast.
  if (!TryParseInt64(text, value) || value < INT32_MIN || value > INT32_MAX) {
    RaiseTextError(text, "integer value");
  }
  return static_cast<int32_t>(value);
}

bool IsIntegerText(std::string_view text) { return TextInRange(text, INT32_MIN, INT32_MAX); }
// These bounds are the parser's own limits, so only the syntax and its overflow test decide.
bool IsLargeIntText(std::string_view text) { return TextInRange(text, INT64_MIN, INT64_MAX); }
bool IsWordText(std::string_view text) { return TextInRange(text, 0, 65535); }
bool IsSmallIntText(std::string_view text) { return TextInRange(text, -32768, 32767); }

bool IsDateText(std::string_view text) {
  TDateTime value;
  return rtl::TryStrToDate(text, value);
}
bool IsDateTimeText(std::string_view text) {
  TDateTime value;
  return rtl::TryStrToDateTime(text, value);
}
bool IsTimeText(std::string_view text) {
  TDateTime value;
  return rtl::TryStrToTime(text, value);
}

TCurrency ScaledDigitsToCurrency(int64_t value) {
  // Worked on the exact integer rather than on a float text of it, so that
  // amounts of more than 15 digits keep every digit.
  const bool negative = value < 0;
  // Negated as unsigned, so that the smallest int64 is handled too.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int scale = static_cast<int>(magnitude % 10);
  uint64_t digits = magnitude / 10;
  uint64_t raw;
  // The raw currency value counts ten-thousandths. For 98762 the scale is 2 and the digits are
  // 9876, so the factor 100 gives raw 987600, which is 98.76.
  if (scale <= 4) {
    uint64_t factor = 1;
    for (int i = scale; i < 4; ++i) factor *= 10;
    // Compared by division, since the product itself could wrap around in 64 bits.
    if (digits > 9223372036854775808ull / factor) {
      throw rtl::EConvertError(std::to_string(value) + " does not fit a currency value");
    }
    raw = digits * factor;
  } else {
    // More than four decimals: rounded to the nearest, ties to even.
    uint64_t divisor = 1;
    for (int i = 4; i < scale; ++i) divisor *= 10;
    raw = digits / divisor;
    const uint64_t rest = digits % divisor;
    // 123455 stands for 0.12345: raw 1234 with rest 5 of 10 is a tie and stays, being even. 123555
    // has the odd raw 1235 and goes up to 1236.
    if (rest * 2 > divisor || (rest * 2 == divisor && (raw & 1))) ++raw;
  }
  if (raw > (negative ? 9223372036854775808ull : 9223372036854775807ull)) {
    throw rtl::EConvertError(std::to_string(value) + " does not fit a currency value");
  }
  return TCurrency::FromRaw(negative ? static_cast<int64_t>(0 - raw) : static_cast<int64_t>(raw));
}

void CurrencyToBCDValue(int32_t decimals, TCurrency value, uint8_t* bcd) {
  rtl::TBcd result;
  // The record is encoded only after this succeeds, so a refused scale leaves the caller's 34
  // bytes as they were.
  if (!rtl::CurrToBCD(value, result, 32, decimals)) {
    throw rtl::EConvertError("Invalid BCD scale " + std::to_string(decimals));
  }
  rtl::EncodeBcd(result, bcd);
}

TCurrency BCDValueToCurrency(const uint8_t* bcd) {
  // Tested before decoding, so the zeroed record that TextToNumericValue leaves for a refused
  // scale reads back as 0.
  if (bcd[0] == 0) return TCurrency();
  return rtl::BCDToCurr(rtl::DecodeBcd(bcd));
}

bool FormattedTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType,
                                  std::string_view dateFormat, std::string_view timeFormat) {
  // TextToDateTimeValue calls this parser only after checking type and buffer size, so the last
  // return serves timestamps alone. It hands over a copy of the text, which the stored value then
  // replaces in the buffer.
  return TextToDateTimeValue(buffer, bufferSize, dataType, [&](std::string_view text) {
    if (dataType == DATATYPE_DATE) return ParseFormattedDate(text, dateFormat);
    if (dataType == DATATYPE_TIME) return ParseFormattedTime(text, timeFormat);
    return ParseFormattedDateTime(text, dateFormat, timeFormat);
  });
}

bool DateTimeValueToFormattedText(uint8_t* buffer, size_t bufferSize, uint8_t dataType,
                                  std::string_view dateFormat, std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  // Too few bytes to hold a stored value, so nothing is decoded and the buffer gets the empty
  // text.
  if (bufferSize < StoredSize(dataType)) return WriteBufferText(buffer, bufferSize, {});
  std::string text;
  try {
    switch (dataType) {
      case DATATYPE_DATE:
        text = rtl::FormatDateTime(
            dateFormat, rtl::TimeStampToDateTime({0, static_cast<int32_t>(DecodeFixed32(buffer))}));
        break;
      case DATATYPE_TIME:
        // A time of day 1, so that a format with date letters still shows a
        // real date.
        text = rtl::FormatDateTime(
            timeFormat, rtl::TimeStampToDateTime(
                            {static_cast<int32_t>(DecodeFixed32(buffer)), rtl::DateDelta + 1}));
        break;
      default: {
        const double msecs = DecodeDouble(buffer);
        // llround gives no usable result for NaN, infinities or values outside int64. The bound
        // 9.0e18 lies below the int64 limit of about 9.22e18.
        if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e18) {
          throw rtl::EConvertError("Invalid timestamp value");
        }
        const TDateTime value =
            rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(std::llround(msecs)));
        std::string format(dateFormat);
        format += ' ';
        format += timeFormat;
        text = rtl::FormatDateTime(format, value);
        break;
      }
    }
  } catch (const rtl::EConvertError&) {
    WriteBufferText(buffer, bufferSize, {});
    return false;
  }
  // The text can need more room than the value did: "2024-01-05" takes 11 bytes with its zero, the
  // stored date only 4. If it does not fit, the stored value is lost as well, because the empty
  // text replaces it.
  return WriteBufferText(buffer, bufferSize, text);
}

bool TextToNumericValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType, int32_t decimals,
                        char decimalChar) {
  if (dataType != DATATYPE_FLOAT && dataType != DATATYPE_BCD) return true;
  if (bufferSize < StoredSize(dataType)) return false;
  // A copy, because the result is written over the bytes the text stands in.
  const std::string text(BufferText(buffer, bufferSize));
  if (dataType == DATATYPE_FLOAT) {
    double value = 0;
    bool ok = true;
    try {
      value = ParseDecimalFloat(text, decimalChar);
    } catch (const rtl::EConvertError&) {
      ok = false;
    }
    // Also done after a failed parse, so the field then holds a proper 0 and not the bytes of the
    // bad text.
    EncodeDouble(buffer, value);
    return ok;
  }
  // The parsed value is carried as its raw integer, not as a TCurrency local:
  // GCC 12 (-O1 and above) drops the zero store of a class-type local that is
  // assigned from a throwing call inside try and then passed whole after the
  // handler, so a text that does not parse would store stack garbage.
  int64_t raw = 0;
  bool ok = true;
  try {
    raw = ParseDecimalCurrency(text, decimalChar).Raw();
  } catch (const rtl::EConvertError&) {
    ok = false;
  }
  // Needs its own handler: the scale can be refused even when the text parsed well.
  try {
    CurrencyToBCDValue(decimals, TCurrency::FromRaw(raw), buffer);
  } catch (const rtl::EConvertError&) {
    std::memset(buffer, 0, BCD_DATA_SIZE);  // a scale no BCD field has
    return false;
  }
  return ok;
}

bool NumericValueToText(uint8_t* buffer, size_t bufferSize, uint8_t dataType, char decimalChar) {
  if (dataType != DATATYPE_FLOAT && dataType != DATATYPE_BCD) return true;
  if (bufferSize < StoredSize(dataType)) return WriteBufferText(buffer, bufferSize, {});
  std::string text;
  try {
    if (dataType == DATATYPE_FLOAT) {
      text = FormatDecimalFloat(decimalChar, DecodeDouble(buffer));
    } else {
      // The value passes through currency, so a BCD outside the currency range raises and ends as
      // empty text and false.
      text = FormatDecimalCurrency(decimalChar, BCDValueToCurrency(buffer));
    }
  } catch (const rtl::EConvertError&) {
    WriteBufferText(buffer, bufferSize, {});
    return false;
  }
  return WriteBufferText(buffer, bufferSize, text);
}

TYearWindow ProcessYearWindow() {
  // Read afresh at each call, so the same two-digit year can resolve differently after the year or
  // the setting changes.
  return {rtl::CurrentYear(), rtl::FormatSettings().TwoDigitYearCenturyWindow};
}

TDateTime ParseFormattedDate(std::string_view text, std::string_view format) {
  return ParseFormattedDate(text, format, ProcessYearWindow());
}

TDateTime ParseFormattedDate(std::string_view text, std::string_view format, TYearWindow years) {
  bool twelveHour;
  char separator;
  bool letterMarkers;
  const std::string order =
      FormatOrder(format, "DMY", 3, false, twelveHour, letterMarkers, separator);
  // All three letters and a separator are required, so a format such as "ddmmyyyy" fails for every
  // text.
  if (order.size() != 3 || separator == 0) RaiseTextError(text, "date");
  const std::vector<std::string> parts = CutParts(text, separator, 3);
  if (parts.size() != 3) RaiseTextError(text, "date");
  int day = 0, month = 0, year = 0;
  try {
    for (size_t i = 0; i < 3; ++i) {
      // Blanks around the numbers are allowed, as blanks in the format are.
      const std::string part = TrimAnsi(parts[i]);
      const int value = AnsiStrToInt(part);
      if (order[i] == 'D') day = value;
      if (order[i] == 'M') month = value;
      if (order[i] == 'Y') {
        year = value;
        // The length of the written number decides, not its value: "24" gets a century, while
        // "0024" stays the year 24.
        if (part.size() <= 2) {
          // The century of a two-digit year follows the window W: the year
          // lands in the hundred years that start W years before this one.
          year += ((years.CurrentYear - years.Window) / 100) * 100;
          // For the year 2024 and window 50 the span starts at 1974 and the base is 1900. 74
          // becomes 1974, while 73 gives 1973, below the start, and moves to 2073. A window of 0
          // skips this step, so 99 becomes 2099.
          if (years.Window != 0 && year < years.CurrentYear - years.Window) year += 100;
        }
      }
    }
  } catch (const rtl::EConvertError&) {
    // Replaces the message about a single number with one that names the whole text.
    RaiseTextError(text, "date");
  }
  TDateTime result;
  if (!rtl::TryEncodeDate(year, month, day, result)) RaiseTextError(text, "date");
  return result;
}

TDateTime ParseFormattedTime(std::string_view text, std::string_view format) {
  bool twelveHour;
  char separator;
  bool letterMarkers;
  const std::string order =
      FormatOrder(format, "HMSZ", 4, true, twelveHour, letterMarkers, separator);
  if (order.empty()) RaiseTextError(text, "time");
  std::vector<std::string> parts;
  if (separator != 0) {
    parts = CutParts(text, separator, order.size());
  } else {
    parts.emplace_back(text);
  }
  // The last part, which holds no separator, gives the milliseconds after
  // a "." ("07.5": 7 seconds, 5 milliseconds).
  if (parts.size() < order.size()) {
    // With the format "hh:nn:ss.zzz" and ":" as time separator, "10:20:07.5" is cut into three
    // parts for four letters. The split at the dot supplies the fourth.
    const size_t dot = parts.back().find('.');
    if (dot != std::string::npos) {
      std::string milliseconds = parts.back().substr(dot + 1);
      parts.back().resize(dot);
      parts.push_back(std::move(milliseconds));
    }
  }
  int offset = 0;
  bool pm = false;
  if (twelveHour) {
    // The markers the output formats write: the process's texts ("ampm"),
    // "AM"/"PM" in either case, and "A"/"P" for "a/p".
    const rtl::TFormatSettings& settings = rtl::FormatSettings();
    const auto removeMarker = [&](std::string& part,
                                  std::initializer_list<std::string_view> words) {
      for (std::string_view word : words) {
        // An empty word would be found at position 0 and count as a marker.
        if (word.empty()) continue;
        const size_t pos = FindWordNoCase(part, word);
        if (pos == std::string::npos) continue;
        part.erase(pos, word.size());
        return true;
      }
      return false;
    };
    // Markers must go before the numbers are read, since AnsiStrToInt refuses letters. Each part
    // is searched because the marker may stand beside any of the numbers, and the blank it leaves
    // behind is trimmed later.
    for (std::string& part : parts) {
      if (removeMarker(part, {settings.TimePMString, "PM", letterMarkers ? "P" : ""})) {
        offset = 12;
        pm = true;
        continue;
      }
      removeMarker(part, {settings.TimeAMString, "AM", letterMarkers ? "A" : ""});
    }
  }
  if (parts.size() > order.size()) RaiseTextError(text, "time");
  int hour = 0, minute = 0, second = 0, msec = 0;
  try {
    // There may be fewer parts than letters, and the missing ones stay 0: "10" under "hh:nn:ss"
    // gives 10:00:00.
    for (size_t i = 0; i < parts.size(); ++i) {
      const int value = AnsiStrToInt(TrimAnsi(parts[i]));
      switch (order[i]) {
        case 'H':
          hour = value;
          break;
        case 'M':
          minute = value;
          break;
        case 'S':
          second = value;
          break;
        default:
          msec = value;
          break;
      }
    }
  } catch (const rtl::EConvertError&) {
    RaiseTextError(text, "time");
  }
  if (twelveHour) {
    // 12 is the first hour of its half of the day: 12:30 AM becomes 0:30 and 12:30 PM stays 12:30,
    // while 3 PM becomes 15. Without a marker in the text, 12 counts as AM and other hours are
    // kept.
    if (hour == 12) {
      hour = pm ? 12 : 0;
    } else {
      hour += offset;
    }
  }
  TDateTime result;
  if (!rtl::TryEncodeTime(hour, minute, second, msec, result)) RaiseTextError(text, "time");
  return result;
}

TDateTime ParseFormattedDateTime(std::string_view text, std::string_view dateFormat,
                                 std::string_view timeFormat) {
  // Only the first blank cuts, so "2024-01-05 10:30 PM" passes "10:30 PM" whole to the time
  // parser. For the same reason the date part cannot contain blanks.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank + 1 >= text.size() ||
      dateFormat.empty() || timeFormat.empty()) {
    RaiseTextError(text, "date and time");
  }
  try {
    const TDateTime date = ParseFormattedDate(text.substr(0, blank), dateFormat);
    const TDateTime time = ParseFormattedTime(text.substr(blank + 1), timeFormat);
    return rtl::ComposeDateTime(date, time);
  } catch (const rtl::EConvertError&) {
    // The inner errors name only the date or the time half, so the error is raised again with the
    // full text.
    RaiseTextError(text, "date and time");
  }
}

double ParseDecimalFloat(std::string_view text, char decimalChar) {
  // With "," as decimalChar and "." as the process's separator, "1,5" becomes "1.5" before it is
  // parsed.
  return rtl::StrToFloat(ReplaceChar(text, decimalChar, rtl::FormatSettings().DecimalSeparator));
}

TCurrency ParseDecimalCurrency(std::string_view text, char decimalChar) {
  return rtl::StrToCurr(ReplaceChar(text, decimalChar, rtl::FormatSettings().DecimalSeparator));
}

std::string FormatDecimalFloat(char decimalChar, double value) {
  // The reverse swap: the number is formatted with the process's separator, which is then replaced
  // by decimalChar.
  return ReplaceChar(rtl::FloatToStr(value), rtl::FormatSettings().DecimalSeparator, decimalChar);
}

std::string FormatDecimalCurrency(char decimalChar, TCurrency value) {
  return ReplaceChar(rtl::CurrToStr(value), rtl::FormatSettings().DecimalSeparator, decimalChar);
}

// The rtl qualifier is needed here, as the bare name would make the function call itself.
int CurrentYear() { return rtl::CurrentYear(); }

}  // namespace korval
