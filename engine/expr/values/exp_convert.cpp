#include "engine/expr/values/exp_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/value_conversions.h"
#include "engine/storage/values/value_text.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/int_text.h"

namespace korval {
namespace {

constexpr int32_t MSECS_PER_DAY = rtl::MSecsPerDay;
constexpr int32_t FAILED_DATE = rtl::DateDelta;  // 1899-12-30
constexpr double FAILED_TIMESTAMP = static_cast<double>(rtl::DateDelta) * MSECS_PER_DAY;
constexpr size_t MAX_FIXED_WIDTH = 34;  // a BCD, the widest fixed-width value

// Bytes of a fixed-width type; 0 for strings, bytes, BLOBs and unknown types.
size_t FixedWidth(uint8_t type) noexcept { return static_cast<size_t>(FixedDataTypeSize(type)); }

bool IsIntegerType(uint8_t type) noexcept {
  return type == DATATYPE_SMALLINT || type == DATATYPE_INTEGER || type == DATATYPE_WORD ||
         type == DATATYPE_LARGEINT;
}

// An integer-type value widened to 64 bits (word zero-extended).
int64_t ReadInteger(uint8_t type, const uint8_t* p) noexcept {
  switch (type) {
    case DATATYPE_SMALLINT:
      return static_cast<int16_t>(DecodeFixed16(p));
    case DATATYPE_WORD:
      return DecodeFixed16(p);
    case DATATYPE_INTEGER:
      return static_cast<int32_t>(DecodeFixed32(p));
    case DATATYPE_LARGEINT:
      return static_cast<int64_t>(DecodeFixed64(p));
    default:
      return 0;
  }
}

// The low-order bits of `value` in an integer type's bytes.
void EncodeInteger(uint8_t type, int64_t value, uint8_t* p) noexcept {
  const uint64_t bits = static_cast<uint64_t>(value);
  switch (type) {
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
      EncodeFixed16(p, static_cast<uint16_t>(bits));
      break;
    case DATATYPE_INTEGER:
      EncodeFixed32(p, static_cast<uint32_t>(bits));
      break;
    case DATATYPE_LARGEINT:
      EncodeFixed64(p, bits);
      break;
    default:
      break;
  }
}

// The value of a BCD as currency; false for a malformed BCD or one outside
// the currency range. Precision 0 reads as 0.
bool TryBcdBytesToCurrency(const uint8_t* p, rtl::TCurrency& result) noexcept {
  if (p[0] == 0) {
    result = rtl::TCurrency();
    return true;
  }
  return rtl::TryBCDToCurr(rtl::DecodeBcd(p), result);
}

// True when any digit of the BCD is not zero (whatever its range).
bool BcdIsNonZero(const uint8_t* p) noexcept {
  const int precision = std::min<int>(p[0], rtl::MaxBcdPrecision);
  for (int i = 0; i < precision; ++i) {
    const uint8_t b = p[2 + i / 2];
    if (((i % 2 == 0) ? (b >> 4) : (b & 0x0F)) != 0) return true;
  }
  return false;
}

// A currency value as a 34-byte BCD of precision 32 at `decimals` places;
// false for a scale the engine does not keep (above 4).
bool EncodeCurrencyBcd(rtl::TCurrency value, uint8_t decimals, uint8_t* p) noexcept {
  rtl::TBcd bcd;
  if (!rtl::CurrToBCD(value, bcd, 32, decimals)) return false;
  rtl::EncodeBcd(bcd, p);
  return true;
}

// A float truncated toward zero into 64 bits; false when it does not fit.
bool TruncateFloat(double value, int64_t& result) noexcept {
  // 2^63 is exact as a double; NaN fails both comparisons.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
  result = static_cast<int64_t>(std::trunc(value));
  return true;
}

// Whole milliseconds of a timestamp value; false when not finite or beyond
// 64 bits.
bool TimestampMSecs(double value, int64_t& msecs) noexcept {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
  msecs = static_cast<int64_t>(rounded);
  return true;
}

// Day number and milliseconds of the day of a timestamp value (floor
// division, so the milliseconds are never negative); false when the day
// does not fit 32 bits.
bool SplitTimestamp(double value, int32_t& day, int32_t& msecOfDay) noexcept {
  int64_t msecs;
  if (!TimestampMSecs(value, msecs)) return false;
  int64_t d = msecs / MSECS_PER_DAY;
  int64_t m = msecs % MSECS_PER_DAY;
  if (m < 0) {
    m += MSECS_PER_DAY;
    --d;
  }
  if (d < INT32_MIN || d > INT32_MAX) return false;
  day = static_cast<int32_t>(d);
  msecOfDay = static_cast<int32_t>(m);
  return true;
}

// Fixed-point text of a currency value with exactly `decimals` digits after
// ".", rounded half away from zero when fewer than four; no thousands
// separators.
std::string FixedCurrencyText(rtl::TCurrency value, int decimals) {
  const int64_t raw = value.Raw();
  const bool negative = raw < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  int kept = std::min(decimals, 4);
  uint64_t unit = 1;
  for (int i = kept; i < 4; ++i) unit *= 10;
  // Rounded to `kept` decimals, half away from zero, in units of 10^-kept.
  const uint64_t scaled = magnitude / unit + ((magnitude % unit) * 2 >= unit ? 1 : 0);
  uint64_t divisor = 1;
  for (int i = 0; i < kept; ++i) divisor *= 10;
  std::string text = std::to_string(scaled / divisor);
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % divisor);
    if (kept > 0)
      fraction.insert(0, static_cast<size_t>(kept) - fraction.size(), '0');
    else
      fraction.clear();
    fraction.append(static_cast<size_t>(decimals - kept), '0');
    text += '.';
    text += fraction;
  }
  if (negative && scaled != 0) text.insert(0, 1, '-');
  return text;
}

// What a conversion left: the target value bytes (fixed-width targets), a
// text (string targets), or a failure.
class TConversion {
public:
  TConversion(uint8_t destType, int32_t destSize, uint8_t destDecimals, uint8_t* buffer) noexcept
      : FDestType(destType), FDestSize(destSize), FDestDecimals(destDecimals), FBuffer(buffer) {}

  // Writes a fixed-width value encoded in `bytes` over at most destSize
  // bytes of the buffer.
  bool Fixed(const uint8_t* bytes) noexcept {
    const size_t width = std::min(FixedWidth(FDestType), static_cast<size_t>(FDestSize));
    std::memmove(FBuffer, bytes, width);
    return true;
  }
  bool Text(std::string_view text) noexcept {
    if (FDestSize <= 0) return true;
    const size_t n = rtl::LeftBytesMbcs(text, static_cast<size_t>(FDestSize) - 1);
    std::memmove(FBuffer, text.data(), n);
    FBuffer[n] = 0;
    return true;
  }
  bool Integer(int64_t value) noexcept {
    std::array<uint8_t, MAX_FIXED_WIDTH> bytes{};
    EncodeInteger(FDestType, value, bytes.data());
    return Fixed(bytes.data());
  }
  bool Word16(uint16_t value) noexcept {
    std::array<uint8_t, MAX_FIXED_WIDTH> bytes{};
    EncodeFixed16(bytes.data(), value);
    return Fixed(bytes.data());
  }
  bool Int32(int32_t value) noexcept {
    std::array<uint8_t, MAX_FIXED_WIDTH> bytes{};
    EncodeFixed32(bytes.data(), static_cast<uint32_t>(value));
    return Fixed(bytes.data());
  }
  bool Float(double value) noexcept {
    std::array<uint8_t, MAX_FIXED_WIDTH> bytes{};
    EncodeDouble(bytes.data(), value);
    return Fixed(bytes.data());
  }
  // A BCD at the target's scale.
  bool Currency(rtl::TCurrency value) noexcept {
    std::array<uint8_t, MAX_FIXED_WIDTH> bytes{};
    if (!EncodeCurrencyBcd(value, FDestDecimals, bytes.data())) return Fail();
    return Fixed(bytes.data());
  }
  // Zero fill of the target's bytes (an empty text for a string target).
  bool Fail() noexcept {
    if (FDestSize > 0) std::memset(FBuffer, 0, static_cast<size_t>(FDestSize));
    return false;
  }
  bool FailWithDate(int32_t day) noexcept {
    Fail();
    Int32(day);
    return false;
  }
  bool FailWithTimestamp(double value) noexcept {
    Fail();
    Float(value);
    return false;
  }

private:
  uint8_t FDestType;
  int32_t FDestSize;
  uint8_t FDestDecimals;
  uint8_t* FBuffer;
};

int32_t DayNumberOf(TDateTime value) { return rtl::DateTimeToDayNumber(value); }

int32_t MSecsOfDayOf(TDateTime value) { return rtl::DateTimeToTimeStamp(value).Time; }

double TimestampOf(TDateTime value) {
  return static_cast<double>(rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(value)));
}

TDateTime DateTimeOfTimestamp(double value) {
  int32_t day;
  int32_t msec;
  if (!SplitTimestamp(value, day, msec)) throw rtl::EConvertError("Invalid timestamp value");
  return rtl::TimeStampToDateTime(rtl::TTimeStamp{msec, day});
}

int32_t TodayDayNumber() { return rtl::DateTimeToDayNumber(rtl::Date()); }

// The value being converted: a text read in place, or the bytes of a
// fixed-width value copied out of the buffer (the target is written over it).
struct TSource {
  uint8_t Type;
  uint8_t Decimals;
  std::string_view Text;
  const uint8_t* Bytes;

  int32_t Int32() const noexcept { return static_cast<int32_t>(DecodeFixed32(Bytes)); }
  uint16_t Word16() const noexcept { return DecodeFixed16(Bytes); }
  int64_t Integer() const noexcept { return ReadInteger(Type, Bytes); }
  double Float() const noexcept { return DecodeDouble(Bytes); }
};

// One routine per source and target family; each is called only for the
// pairs its row of CONVERT_TABLE lists.
using TConvert = bool (*)(const TSource& source, TConversion& out);

// --- from a string ---
bool StringToDate(const TSource& s, TConversion& out) {
  try {
    return out.Int32(DayNumberOf(ParseAnsiDate(s.Text)));
  } catch (const rtl::EConvertError&) {
    return out.FailWithDate(FAILED_DATE);
  }
}
bool StringToTimestamp(const TSource& s, TConversion& out) {
  try {
    return out.Float(TimestampOf(ParseAnsiDateTime(s.Text)));
  } catch (const rtl::EConvertError&) {
    return out.FailWithTimestamp(FAILED_TIMESTAMP);
  }
}
bool StringToBoolean(const TSource& s, TConversion& out) {
  return out.Word16(ParseAnsiBoolean(s.Text) ? 1 : 0);
}
bool StringToInteger(const TSource& s, TConversion& out) {
  return out.Integer(AnsiStrToInt(s.Text));
}
bool StringToLargeInt(const TSource& s, TConversion& out) {
  if (!IsLargeIntText(s.Text)) return out.Fail();
  return out.Integer(rtl::StrToInt64(s.Text));
}
bool StringToFloat(const TSource& s, TConversion& out) { return out.Float(ParseAnsiFloat(s.Text)); }
bool StringToBcd(const TSource& s, TConversion& out) {
  return out.Currency(ParseAnsiCurrency(s.Text));
}
bool StringToTime(const TSource& s, TConversion& out) {
  return out.Int32(MSecsOfDayOf(ParseAnsiTime(s.Text)));
}

// --- from a date ---
bool DateToString(const TSource& s, TConversion& out) {
  return out.Text(FormatAnsiDate(rtl::DayNumberToDateTime(s.Int32())));
}
bool DateToTimestamp(const TSource& s, TConversion& out) {
  return out.Float(static_cast<double>(s.Int32()) * MSECS_PER_DAY);
}

// --- from a boolean: true is 1 as a number ---
int64_t BooleanNumber(const TSource& s) noexcept { return s.Word16() != 0 ? 1 : 0; }
bool BooleanToString(const TSource& s, TConversion& out) {
  return out.Text(FormatAnsiBoolean(s.Word16() != 0));
}
bool BooleanToInteger(const TSource& s, TConversion& out) { return out.Integer(BooleanNumber(s)); }
bool BooleanToFloat(const TSource& s, TConversion& out) {
  return out.Float(static_cast<double>(BooleanNumber(s)));
}
bool BooleanToBcd(const TSource& s, TConversion& out) {
  return out.Currency(rtl::TCurrency::FromInt(BooleanNumber(s)));
}

// --- from an integer type (widened to 64 bits) ---
bool IntegerToString(const TSource& s, TConversion& out) {
  return out.Text(rtl::IntToStr(s.Integer()));
}
bool IntegerToBoolean(const TSource& s, TConversion& out) {
  return out.Word16(s.Integer() != 0 ? 0xFFFF : 0);
}
bool IntegerToInteger(const TSource& s, TConversion& out) { return out.Integer(s.Integer()); }
bool IntegerToFloat(const TSource& s, TConversion& out) {
  return out.Float(static_cast<double>(s.Integer()));
}
bool IntegerToBcd(const TSource& s, TConversion& out) {
  rtl::TCurrency c;
  if (!rtl::TCurrency::TryFromInt(s.Integer(), c)) return out.Fail();
  return out.Currency(c);
}

// --- from a float ---
bool FloatToString(const TSource& s, TConversion& out) {
  return out.Text(FormatAnsiFloat(s.Float()));
}
bool FloatToBoolean(const TSource& s, TConversion& out) {
  return out.Word16(s.Float() != 0 ? 0xFFFF : 0);
}
bool FloatToInteger(const TSource& s, TConversion& out) {
  int64_t n;
  if (!TruncateFloat(s.Float(), n)) return out.Fail();
  return out.Integer(n);
}
bool FloatToBcd(const TSource& s, TConversion& out) {
  rtl::TCurrency c;
  if (!rtl::TryDoubleToCurr(s.Float(), c)) return out.Fail();
  return out.Currency(c);
}

// --- from a BCD: any digit not zero is true, whatever its range; the other
// targets take its value as currency, and fail outside the currency range ---
bool BcdToBoolean(const TSource& s, TConversion& out) {
  return out.Word16(BcdIsNonZero(s.Bytes) ? 0xFFFF : 0);
}
bool BcdToString(const TSource& s, TConversion& out) {
  rtl::TCurrency c;
  if (!TryBcdBytesToCurrency(s.Bytes, c)) return out.Fail();
  return out.Text(FixedCurrencyText(c, s.Decimals));
}
bool BcdToInteger(const TSource& s, TConversion& out) {
  rtl::TCurrency c;
  if (!TryBcdBytesToCurrency(s.Bytes, c)) return out.Fail();
  return out.Integer(c.Raw() / rtl::TCurrency::Scale);  // truncates toward zero
}
bool BcdToFloat(const TSource& s, TConversion& out) {
  rtl::TCurrency c;
  if (!TryBcdBytesToCurrency(s.Bytes, c)) return out.Fail();
  return out.Float(rtl::CurrToDouble(c));
}

// --- from a time (milliseconds of the day) ---
bool TimeToString(const TSource& s, TConversion& out) {
  const int32_t msecs = s.Int32();
  if (msecs < 0 || msecs >= MSECS_PER_DAY) return out.Fail();
  return out.Text(FormatAnsiTime(true, static_cast<double>(msecs) / MSECS_PER_DAY));
}
bool TimeToTimestamp(const TSource& s, TConversion& out) {
  return out.Float(static_cast<double>(TodayDayNumber()) * MSECS_PER_DAY + s.Int32());
}

// --- from a timestamp ---
bool TimestampToString(const TSource& s, TConversion& out) {
  return out.Text(FormatAnsiDateTime(true, DateTimeOfTimestamp(s.Float())));
}
bool TimestampToDate(const TSource& s, TConversion& out) {
  int32_t day;
  int32_t msec;
  if (!SplitTimestamp(s.Float(), day, msec)) return out.Fail();
  return out.Int32(day);
}
bool TimestampToTime(const TSource& s, TConversion& out) {
  int32_t day;
  int32_t msec;
  if (!SplitTimestamp(s.Float(), day, msec)) return out.Fail();
  return out.Int32(msec);
}

// Raw: the target takes the source's bytes as they are (a text with its
// terminator).
bool KeepBytes(const TSource&, TConversion&) { return true; }

constexpr uint32_t TypeBit(uint8_t type) noexcept { return 1u << type; }
constexpr bool HasType(uint32_t bits, uint8_t type) noexcept {
  return type < 32 && (bits & TypeBit(type)) != 0;
}
constexpr uint32_t BIT_STRING = TypeBit(DATATYPE_STRING);
constexpr uint32_t BIT_DATE = TypeBit(DATATYPE_DATE);
constexpr uint32_t BIT_TIME = TypeBit(DATATYPE_TIME);
constexpr uint32_t BIT_TIMESTAMP = TypeBit(DATATYPE_TIMESTAMP);
constexpr uint32_t BIT_BOOLEAN = TypeBit(DATATYPE_BOOLEAN);
constexpr uint32_t BIT_LARGEINT = TypeBit(DATATYPE_LARGEINT);
constexpr uint32_t BIT_FLOAT = TypeBit(DATATYPE_FLOAT);
constexpr uint32_t BIT_BCD = TypeBit(DATATYPE_BCD);
constexpr uint32_t INTEGER_BITS =
    TypeBit(DATATYPE_SMALLINT) | TypeBit(DATATYPE_INTEGER) | TypeBit(DATATYPE_WORD) | BIT_LARGEINT;
constexpr uint32_t BYTES_BITS = TypeBit(DATATYPE_BYTES) | TypeBit(DATATYPE_VARBYTES);
// The types a value is read from for conversion (bytes are copied raw).
constexpr uint32_t VALUE_SOURCES = BIT_STRING | BIT_DATE | BIT_TIME | BIT_TIMESTAMP | BIT_BOOLEAN |
                                   INTEGER_BITS | BIT_FLOAT | BIT_BCD;
constexpr uint32_t CONVERTIBLE_SOURCES = VALUE_SOURCES | BYTES_BITS;

// The pairs that convert: the source types and target types (one bit per
// type code) and the routine. A pair no row lists fails; a value into its own
// type is no conversion and is not listed.
struct TConvertRow {
  uint32_t Sources;
  uint32_t Targets;
  TConvert Convert;
};
constexpr TConvertRow CONVERT_TABLE[] = {
    {BIT_STRING, BIT_DATE, StringToDate},
    {BIT_STRING, BIT_TIMESTAMP, StringToTimestamp},
    {BIT_STRING, BIT_BOOLEAN, StringToBoolean},
    {BIT_STRING, INTEGER_BITS & ~BIT_LARGEINT, StringToInteger},
    {BIT_STRING, BIT_LARGEINT, StringToLargeInt},
    {BIT_STRING, BIT_FLOAT, StringToFloat},
    {BIT_STRING, BIT_BCD, StringToBcd},
    {BIT_STRING, BIT_TIME, StringToTime},
    {BIT_DATE, BIT_STRING, DateToString},
    {BIT_DATE, BIT_TIMESTAMP, DateToTimestamp},
    {BIT_BOOLEAN, BIT_STRING, BooleanToString},
    {BIT_BOOLEAN, INTEGER_BITS, BooleanToInteger},
    {BIT_BOOLEAN, BIT_FLOAT, BooleanToFloat},
    {BIT_BOOLEAN, BIT_BCD, BooleanToBcd},
    {INTEGER_BITS, BIT_STRING, IntegerToString},
    {INTEGER_BITS, BIT_BOOLEAN, IntegerToBoolean},
    {INTEGER_BITS, INTEGER_BITS, IntegerToInteger},
    {INTEGER_BITS, BIT_FLOAT, IntegerToFloat},
    {INTEGER_BITS, BIT_BCD, IntegerToBcd},
    {BIT_FLOAT, BIT_STRING, FloatToString},
    {BIT_FLOAT, BIT_BOOLEAN, FloatToBoolean},
    {BIT_FLOAT, INTEGER_BITS, FloatToInteger},
    {BIT_FLOAT, BIT_BCD, FloatToBcd},
    {BIT_BCD, BIT_BOOLEAN, BcdToBoolean},
    {BIT_BCD, BIT_STRING, BcdToString},
    {BIT_BCD, INTEGER_BITS, BcdToInteger},
    {BIT_BCD, BIT_FLOAT, BcdToFloat},
    {BIT_TIME, BIT_STRING, TimeToString},
    {BIT_TIME, BIT_TIMESTAMP, TimeToTimestamp},
    {BIT_TIMESTAMP, BIT_STRING, TimestampToString},
    {BIT_TIMESTAMP, BIT_DATE, TimestampToDate},
    {BIT_TIMESTAMP, BIT_TIME, TimestampToTime},
    {VALUE_SOURCES, BYTES_BITS, KeepBytes},
};

}  // namespace

bool ConvertDataValue(uint8_t sourceType, int32_t sourceSize, uint8_t sourceDecimals,
                      uint8_t destType, int32_t destSize, uint8_t destDecimals, uint8_t* buffer) {
  if (buffer == nullptr) return false;
  sourceSize = std::max(sourceSize, 0);
  destSize = std::max(destSize, 0);
  if (sourceType == destType) {
    if (sourceType == DATATYPE_STRING && destSize < sourceSize && destSize > 0) {
      const std::string_view text =
          conversion_detail::BufferText(buffer, static_cast<size_t>(sourceSize));
      buffer[rtl::LeftBytesMbcs(text, static_cast<size_t>(destSize) - 1)] = 0;
    }
    return true;
  }
  if (!HasType(CONVERTIBLE_SOURCES, sourceType)) return true;

  TConversion out(destType, destSize, destDecimals, buffer);
  if (destType == DATATYPE_BLOB) return out.Fail();
  if (HasType(BYTES_BITS, sourceType)) {
    // Raw bytes; a longer source loses its last byte to a terminator.
    if (sourceSize > destSize && destSize > 0) buffer[destSize - 1] = 0;
    return true;
  }

  // A fixed-width source is copied out first, because the target is written
  // over it. A text is read in place: every conversion from text parses it
  // whole before it writes anything.
  std::array<uint8_t, MAX_FIXED_WIDTH> v{};
  TSource source{sourceType, sourceDecimals, {}, v.data()};
  if (sourceType == DATATYPE_STRING) {
    source.Text = conversion_detail::BufferText(buffer, static_cast<size_t>(sourceSize));
  } else {
    std::memcpy(v.data(), buffer,
                std::min(FixedWidth(sourceType), static_cast<size_t>(sourceSize)));
  }

  for (const TConvertRow& row : CONVERT_TABLE) {
    if (!HasType(row.Sources, sourceType) || !HasType(row.Targets, destType)) continue;
    try {
      return row.Convert(source, out);
    } catch (const rtl::EConvertError&) {
      // Bad text, a number out of range, a date beyond the calendar. A text
      // into a date or a timestamp catches its own, to leave its failure value.
      return out.Fail();
    }
  }
  return out.Fail();
}

namespace {

// --- clamping comparison constants ---------------------------------------------
//
// One routine per target family; each is called only for the source types
// its row of CLAMP_TABLE lists, writes the target value and reports whether
// the value had to be clamped.
using TClamp = bool (*)(uint8_t sourceType, const uint8_t* value, uint8_t destType,
                        uint8_t destDecimals, uint8_t* result);

// Integer targets: the source as a 64-bit number, saturated into the
// target's range.
bool ClampToInteger(uint8_t sourceType, const uint8_t* value, uint8_t destType, uint8_t,
                    uint8_t* result) {
  bool invalid = false;
  int64_t n = 0;
  if (sourceType == DATATYPE_BOOLEAN) {
    n = DecodeFixed16(value) != 0 ? 1 : 0;
  } else if (IsIntegerType(sourceType)) {
    n = ReadInteger(sourceType, value);
  } else if (sourceType == DATATYPE_FLOAT) {
    const double f = DecodeDouble(value);
    if (std::isnan(f)) {
      invalid = true;
    } else if (!TruncateFloat(f, n)) {
      n = f < 0 ? INT64_MIN : INT64_MAX;
      invalid = true;
    }
  } else {  // DATATYPE_BCD
    rtl::TCurrency c;
    if (TryBcdBytesToCurrency(value, c)) {
      n = c.Raw() / rtl::TCurrency::Scale;
    } else {
      // Beyond the currency range: saturate by its sign.
      n = (value[1] & 0x80) != 0 ? INT64_MIN : INT64_MAX;
      invalid = true;
    }
  }
  int64_t low = INT64_MIN;
  int64_t high = INT64_MAX;
  if (destType == DATATYPE_SMALLINT) {
    low = INT16_MIN;
    high = INT16_MAX;
  } else if (destType == DATATYPE_INTEGER) {
    low = INT32_MIN;
    high = INT32_MAX;
  } else if (destType == DATATYPE_WORD) {
    if (sourceType == DATATYPE_SMALLINT) {
      // The same 16 bits, reinterpreted.
      EncodeInteger(DATATYPE_WORD, n, result);
      return invalid;
    }
    low = 0;
    high = UINT16_MAX;
  }
  if (n < low) {
    n = low;
    invalid = true;
  } else if (n > high) {
    n = high;
    invalid = true;
  }
  EncodeInteger(destType, n, result);
  return invalid;
}

bool ClampToDate(uint8_t, const uint8_t* value, uint8_t, uint8_t, uint8_t* result) {
  int32_t day = 0;
  int32_t msec = 0;
  const bool invalid = !SplitTimestamp(DecodeDouble(value), day, msec);
  EncodeFixed32(result, static_cast<uint32_t>(day));
  return invalid;
}

bool ClampToTimestamp(uint8_t, const uint8_t* value, uint8_t, uint8_t, uint8_t* result) {
  EncodeDouble(result,
               static_cast<double>(static_cast<int32_t>(DecodeFixed32(value))) * MSECS_PER_DAY);
  return false;
}

bool ClampToBoolean(uint8_t sourceType, const uint8_t* value, uint8_t, uint8_t, uint8_t* result) {
  EncodeFixed16(result, ReadInteger(sourceType, value) != 0 ? 1 : 0);
  return false;
}

bool ClampToFloat(uint8_t sourceType, const uint8_t* value, uint8_t, uint8_t, uint8_t* result) {
  if (IsIntegerType(sourceType)) {
    EncodeDouble(result, static_cast<double>(ReadInteger(sourceType, value)));
    return false;
  }
  rtl::TCurrency c;  // DATATYPE_BCD
  if (TryBcdBytesToCurrency(value, c)) {
    EncodeDouble(result, rtl::CurrToDouble(c));
    return false;
  }
  EncodeDouble(result, 0.0);
  return true;
}

bool ClampToBcd(uint8_t sourceType, const uint8_t* value, uint8_t, uint8_t destDecimals,
                uint8_t* result) {
  rtl::TCurrency c;
  bool fits = true;
  if (IsIntegerType(sourceType)) {
    const int64_t n = ReadInteger(sourceType, value);
    if (!rtl::TCurrency::TryFromInt(n, c)) {
      fits = false;
      c = n < 0 ? rtl::CurrencyMinValue : rtl::CurrencyMaxValue;
    }
  } else {  // DATATYPE_FLOAT
    const double f = DecodeDouble(value);
    if (!rtl::TryDoubleToCurr(f, c)) {
      fits = false;
      c = std::isnan(f) ? rtl::TCurrency()
                        : (f < 0 ? rtl::CurrencyMinValue : rtl::CurrencyMaxValue);
    }
  }
  if (!EncodeCurrencyBcd(c, std::min<uint8_t>(destDecimals, 4), result)) {
    std::memset(result, 0, BCD_DATA_SIZE);
    fits = false;
  }
  return !fits;
}

// The pairs a comparison constant is clamped for: the target type, the source
// types taken (one bit per type code), and the routine. An integer source
// into its own type is no conversion and is not listed.
struct TClampRow {
  uint8_t Target;
  uint32_t Sources;
  TClamp Clamp;
};
constexpr uint32_t INTEGER_SOURCES =
    TypeBit(DATATYPE_BOOLEAN) | INTEGER_BITS | TypeBit(DATATYPE_FLOAT) | TypeBit(DATATYPE_BCD);
constexpr TClampRow CLAMP_TABLE[] = {
    {DATATYPE_SMALLINT, INTEGER_SOURCES & ~TypeBit(DATATYPE_SMALLINT), ClampToInteger},
    {DATATYPE_INTEGER, INTEGER_SOURCES & ~TypeBit(DATATYPE_INTEGER), ClampToInteger},
    {DATATYPE_WORD, INTEGER_SOURCES & ~TypeBit(DATATYPE_WORD), ClampToInteger},
    {DATATYPE_LARGEINT, INTEGER_SOURCES & ~TypeBit(DATATYPE_LARGEINT), ClampToInteger},
    {DATATYPE_DATE, TypeBit(DATATYPE_TIMESTAMP), ClampToDate},
    {DATATYPE_TIMESTAMP, TypeBit(DATATYPE_DATE), ClampToTimestamp},
    {DATATYPE_BOOLEAN, INTEGER_BITS, ClampToBoolean},
    {DATATYPE_FLOAT, INTEGER_BITS | TypeBit(DATATYPE_BCD), ClampToFloat},
    {DATATYPE_BCD, INTEGER_BITS | TypeBit(DATATYPE_FLOAT), ClampToBcd},
};

}  // namespace

bool ClampComparisonConstant(uint8_t sourceType, const uint8_t* value, uint8_t destType,
                             bool& invalid, uint8_t* result, uint8_t destDecimals) {
  invalid = false;
  if (value == nullptr || result == nullptr || sourceType >= 32) return false;
  for (const TClampRow& row : CLAMP_TABLE) {
    if (row.Target != destType) continue;
    if ((row.Sources & TypeBit(sourceType)) == 0) return false;
    invalid = row.Clamp(sourceType, value, destType, destDecimals, result);
    return true;
  }
  return false;
}

void AssignConvertedValue(TExpToken& dest, const TExpToken& source) {
  const int32_t destSize = std::max(dest.DataSize(), 0);
  const int32_t sourceSize = std::max(source.DataSize(), 0);
  uint8_t* destValue = dest.Value();
  const uint8_t* sourceValue = source.Value();
  auto zeroDest = [&] {
    if (destValue != nullptr && destSize > 0)
      std::memset(destValue, 0, static_cast<size_t>(destSize));
  };

  if (source.IsNull()) {
    dest.SetIsNull(true);
    if (dest.DataType() == DATATYPE_BLOB) {
      dest.SetDataSize(1);
      if (dest.Value() != nullptr) dest.Value()[0] = 0;
    } else {
      zeroDest();
    }
  } else if (dest.DataType() != DATATYPE_BLOB && source.DataType() != DATATYPE_BLOB) {
    // The work buffer holds the whole source value and the whole target
    // value, and at least the widest fixed-width value; tokens' own buffers
    // are never read or written past their sizes.
    const size_t workSize = std::max<size_t>(
        {static_cast<size_t>(sourceSize), static_cast<size_t>(destSize), MAX_FIXED_WIDTH});
    std::array<uint8_t, 1024> local{};
    std::vector<uint8_t> heap;
    uint8_t* work = local.data();
    if (workSize > local.size()) {
      heap.assign(workSize, 0);
      work = heap.data();
    }
    if (sourceValue != nullptr && sourceSize > 0) {
      std::memcpy(work, sourceValue, static_cast<size_t>(sourceSize));
    }
    if (ConvertDataValue(source.DataType(), sourceSize, source.DataDecimals(), dest.DataType(),
                         destSize, dest.DataDecimals(), work)) {
      if (destValue != nullptr && destSize > 0) {
        std::memcpy(destValue, work, static_cast<size_t>(destSize));
        if (dest.DataType() == DATATYPE_STRING) destValue[destSize - 1] = 0;
      }
    } else {
      zeroDest();
      dest.SetIsNull(true);
    }
  } else if (dest.DataType() == DATATYPE_STRING) {
    // A BLOB into a string: cut to the string's size.
    if (destValue != nullptr && destSize > 0) {
      const std::string_view bytes(reinterpret_cast<const char*>(sourceValue),
                                   sourceValue != nullptr ? static_cast<size_t>(sourceSize) : 0);
      const size_t n = rtl::LeftBytesMbcs(bytes, static_cast<size_t>(destSize) - 1);
      if (n > 0) std::memcpy(destValue, bytes.data(), n);
      std::memset(destValue + n, 0, static_cast<size_t>(destSize) - n);
    }
  } else if (dest.DataType() == DATATYPE_BLOB) {
    // The BLOB takes the source's bytes; a memo keeps a terminator, added
    // when the source does not end in one of its own.
    const bool addTerminator =
        dest.SubType() == SUBTYPE_MEMO && source.DataType() != DATATYPE_STRING &&
        !(source.DataType() == DATATYPE_BLOB && source.SubType() == SUBTYPE_MEMO);
    const int32_t newSize = sourceSize + (addTerminator ? 1 : 0);
    dest.SetDataSize(newSize);
    uint8_t* value = dest.Value();
    if (value != nullptr && newSize > 0) {
      if (sourceValue != nullptr && sourceSize > 0) {
        std::memmove(value, sourceValue, static_cast<size_t>(sourceSize));
      }
      if (dest.SubType() == SUBTYPE_MEMO) value[newSize - 1] = 0;
    }
  } else {
    // A BLOB into any other type does not convert.
    zeroDest();
    dest.SetIsNull(true);
  }

  if (dest.DataType() == DATATYPE_BOOLEAN && dest.Value() != nullptr && dest.DataSize() >= 2) {
    EncodeFixed16(dest.Value(), NormalizeBooleanValue(DecodeFixed16(dest.Value())));
  }
}

long double ValueAsFloat(uint8_t dataType, const uint8_t* value) noexcept {
  if (value == nullptr) return 0;
  switch (dataType) {
    case DATATYPE_SMALLINT:
    case DATATYPE_INTEGER:
    case DATATYPE_WORD:
    case DATATYPE_LARGEINT:
      return static_cast<long double>(ReadInteger(dataType, value));
    case DATATYPE_FLOAT:
      return DecodeDouble(value);
    case DATATYPE_BCD: {
      rtl::TCurrency c;
      if (!TryBcdBytesToCurrency(value, c)) return 0;
      return static_cast<long double>(c.Raw()) / rtl::TCurrency::Scale;
    }
    default:
      return 0;
  }
}

int32_t ValueAsInteger(uint8_t dataType, const uint8_t* value) noexcept {
  if (value == nullptr || !IsIntegerType(dataType)) return 0;
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(ReadInteger(dataType, value))));
}

}  // namespace korval
