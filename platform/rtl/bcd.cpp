/*
 * Converts packed decimals to and from currency, text and double, and compares, rounds and checks
 * them. The work is done on TDigits, one digit per byte: Unpack fills it, Trim and RoundToPlaces
 * change it in place, and Pack writes it back at the wanted precision. TryBCDToCurr instead reads
 * the nibbles directly and gathers them in a 64-bit integer. Unpack does not check its input, so
 * the value must pass IsValidBcd or RequireValid first; precision 0 skips that check and counts as
 * zero.
 */
#include "platform/rtl/bcd.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace {

// A decimal number unpacked for work: Count digits (values 0..9, most
// significant first) of which the last Places are decimals.
struct TDigits {
  bool Negative = false;
  int Count = 0;
  int Places = 0;
  // Starts zeroed, so Count may be raised over places not written and they read as zeros;
  // DoubleToBcd relies on this for 1e20.
  uint8_t D[MaxBcdPrecision + 2] = {};
};

// Replaces one nibble and keeps its neighbour: even positions are the high half, odd ones the low
// half. The digit is not masked, so it must be 0..9.
void SetDigit(TBcd& bcd, int i, int digit) {
  uint8_t& b = bcd.Fraction[static_cast<size_t>(i) / 2];
  if (i % 2 == 0) {
    b = static_cast<uint8_t>((b & 0x0F) | (digit << 4));
  } else {
    b = static_cast<uint8_t>((b & 0xF0) | digit);
  }
}

TDigits Unpack(const TBcd& bcd) {
  TDigits t;
  t.Negative = bcd.IsNegative();
  t.Count = bcd.Precision;
  t.Places = bcd.Places();
  for (int i = 0; i < t.Count; ++i) t.D[i] = static_cast<uint8_t>(bcd.Digit(i));
  return t;
}

// Leading integer zeros and trailing decimal zeros removed.
void Trim(TDigits& t) {
  // Only integer zeros go: 0.05 is held as 0, 5 with Places 2 and keeps its zero. A zero value
  // ends with Count 0, which IsZero accepts.
  int lead = 0;
  while (lead < t.Count - t.Places && t.D[lead] == 0) ++lead;
  if (lead > 0) {
    for (int i = lead; i < t.Count; ++i) t.D[i - lead] = t.D[i];
    t.Count -= lead;
  }
  while (t.Places > 0 && t.D[t.Count - 1] == 0) {
    --t.Count;
    --t.Places;
  }
}

bool IsZero(const TDigits& t) {
  for (int i = 0; i < t.Count; ++i) {
    if (t.D[i] != 0) return false;
  }
  return true;
}

// Writes the digits right-aligned into exactly `precision` nibbles.
TBcd Pack(const TDigits& t, int precision) {
  TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(precision);
  // A zero never carries a sign, so -0 and a negative value rounded to nothing are stored alike.
  const bool negative = t.Negative && !IsZero(t);
  bcd.SignSpecialPlaces = static_cast<uint8_t>((negative ? 0x80 : 0) | t.Places);
  // Needs Count <= precision, otherwise the offset is negative. The nibbles in front stay zero
  // from the fresh TBcd.
  const int offset = precision - t.Count;
  for (int i = 0; i < t.Count; ++i) SetDigit(bcd, offset + i, t.D[i]);
  return bcd;
}

// Drops decimals down to `places`, rounding to the nearest, ties to even.
// The digit count can grow by one through the carry.
void RoundToPlaces(TDigits& t, int places) {
  if (t.Places <= places) return;
  // For 99.995 to 2 places, Count 5 and Places 3 give cut 4: four digits stay and D[4] = 5
  // decides. Places never exceeds Count, so cut is at least 0.
  const int cut = t.Count - (t.Places - places);  // digits kept
  bool up = false;
  if (t.D[cut] > 5) {
    up = true;
  } else if (t.D[cut] == 5) {
    // An exact half goes up only after an odd digit; with cut 0 the kept part is 0, which is even,
    // so 0.5 becomes 0. A nonzero digit further on means more than half and rounds up regardless.
    up = cut > 0 && t.D[cut - 1] % 2 != 0;
    for (int i = cut + 1; i < t.Count; ++i) {
      if (t.D[i] != 0) {
        up = true;
        break;
      }
    }
  }
  t.Count = cut;
  t.Places = places;
  if (!up) return;
  int i = t.Count - 1;
  while (i >= 0 && t.D[i] == 9) {
    t.D[i] = 0;
    --i;
  }
  if (i >= 0) {
    ++t.D[i];
  } else {
    // Every kept digit was 9 and is now 0, so a 1 goes in front: 99.995 becomes 100.00. With cut 0
    // nothing moves and 0.6 becomes 1.
    for (int j = t.Count; j > 0; --j) t.D[j] = t.D[j - 1];
    t.D[0] = 1;
    ++t.Count;
  }
}

void RequireValid(const TBcd& value) {
  if (!IsValidBcd(value)) throw EConvertError("Invalid BCD value");
}

}  // namespace

// Fields are copied one by one, so the stored form does not depend on how the struct is laid out
// in memory. Neither this nor DecodeBcd checks the value.
void EncodeBcd(const TBcd& value, uint8_t* dest) noexcept {
  dest[0] = value.Precision;
  dest[1] = value.SignSpecialPlaces;
  for (size_t i = 0; i < 32; ++i) dest[2 + i] = value.Fraction[i];
}

TBcd DecodeBcd(const uint8_t* source) noexcept {
  TBcd value;
  value.Precision = source[0];
  value.SignSpecialPlaces = source[1];
  for (size_t i = 0; i < 32; ++i) value.Fraction[i] = source[2 + i];
  return value;
}

bool IsValidBcd(const TBcd& value) noexcept {
  const int precision = value.Precision;
  // Tested first because the loops below index Fraction by precision: at most 64 digits keeps them
  // within its 32 bytes.
  if (precision > MaxBcdPrecision || value.Places() > precision) return false;
  // Whole bytes of digits, then a half-used byte, then zero bytes.
  const int full = precision / 2;
  for (int i = 0; i < full; ++i) {
    const uint8_t b = value.Fraction[static_cast<size_t>(i)];
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
  }
  int i = full;
  if (precision % 2 != 0) {
    const uint8_t b = value.Fraction[static_cast<size_t>(i)];
    if ((b >> 4) > 9 || (b & 0x0F) != 0) return false;
    ++i;
  }
  for (; i < 32; ++i) {
    if (value.Fraction[static_cast<size_t>(i)] != 0) return false;
  }
  return true;
}

bool CurrToBCD(TCurrency value, TBcd& result, int precision, int decimals) noexcept {
  if (precision < 1 || precision > MaxBcdPrecision || decimals < 0 || decimals > 4 ||
      decimals > precision) {
    return false;
  }
  // Rounded to the decimals on the magnitude, ties to even; the extreme
  // values round without overflow here (a BCD holds 922337203685478).
  const int64_t raw = value.Raw();
  // Indexed by decimals: what one unit of the last kept decimal is worth in ten-thousandths.
  static constexpr uint64_t DIVISOR[] = {10000, 1000, 100, 10, 1};
  const uint64_t divisor = DIVISOR[decimals];
  // Negating the smallest int64 would overflow, so 1 is added before the negation and given back
  // afterwards as unsigned.
  const uint64_t whole =
      raw < 0 ? static_cast<uint64_t>(-(raw + 1)) + 1 : static_cast<uint64_t>(raw);
  uint64_t magnitude = whole / divisor;
  const uint64_t rest = whole % divisor;
  // Raw 12450 to 2 decimals: divisor 100 leaves 124 and rest 50, a tie on an even 124, so 1.24.
  // Raw 12350 leaves 123, which is odd, and also becomes 1.24.
  if (rest * 2 > divisor || (rest * 2 == divisor && magnitude % 2 != 0)) ++magnitude;
  TDigits t;
  t.Negative = raw < 0 && magnitude != 0;
  t.Places = decimals;
  uint8_t reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // At least the decimals plus one integer digit, when the precision allows.
  while (n < decimals + 1 && n < precision) reversed[n++] = 0;
  if (n > precision) {
    // Only leading zeros may be dropped.
    while (n > precision && reversed[n - 1] == 0) --n;
    if (n > precision) return false;
  }
  t.Count = n;
  for (int i = 0; i < n; ++i) t.D[i] = reversed[n - 1 - i];
  result = Pack(t, precision);
  return true;
}

bool TryBCDToCurr(const TBcd& value, TCurrency& result) noexcept {
  if (value.Precision == 0) {
    result = TCurrency();
    return true;
  }
  if (!IsValidBcd(value)) return false;
  const int count = value.Precision;
  const int places = value.Places();
  // 1.23445 has 6 digits and 5 places, so 5 digits are kept and the last one only rounds. With 4
  // places or fewer all digits are kept.
  const int keep = count - places + (places < 4 ? places : 4);  // digits down to 1/10000
  // The magnitude in ten-thousandths; leading zeros cost nothing, and more
  // significant digits than 64 bits hold fail on the way.
  uint64_t m = 0;
  // Steps over whole zero bytes, two digits at a time, and always leaves at least one digit to
  // read.
  int first = 0;
  while (first + 1 < keep && value.Fraction[static_cast<size_t>(first) / 2] == 0) first += 2;
  for (int i = first; i < keep; ++i) {
    if (__builtin_mul_overflow(m, uint64_t{10}, &m) ||
        __builtin_add_overflow(m, static_cast<uint64_t>(value.Digit(i)), &m)) {
      return false;
    }
  }
  // Scales up to ten-thousandths when fewer than four decimals are stored: 12.50 gives 1250, then
  // 125000.
  for (int p = places; p < 4; ++p) {
    if (__builtin_mul_overflow(m, uint64_t{10}, &m)) return false;
  }
  if (keep < count) {
    // Decimals beyond the fourth: to the nearest, ties to even.
    const int next = value.Digit(keep);
    bool up = next > 5;
    // m holds the digits kept so far, so its parity is that of the last one: 1.23445 stays 12344,
    // while 1.23455 goes from 12345 to 12346.
    if (next == 5) {
      up = m % 2 != 0;
      for (int i = keep + 1; i < count; ++i) {
        if (value.Digit(i) != 0) {
          up = true;
          break;
        }
      }
    }
    if (up && __builtin_add_overflow(m, uint64_t{1}, &m)) return false;
  }
  constexpr uint64_t MAX_POSITIVE = static_cast<uint64_t>(INT64_MAX);
  if (value.IsNegative()) {
    // The negative range reaches one further, to 2^63. That magnitude has no positive int64, hence
    // the negation is done in unsigned arithmetic.
    if (m > MAX_POSITIVE + 1) return false;
    result = TCurrency::FromRaw(static_cast<int64_t>(~m + 1));  // two's complement of m
  } else {
    if (m > MAX_POSITIVE) return false;
    result = TCurrency::FromRaw(static_cast<int64_t>(m));
  }
  return true;
}

TCurrency BCDToCurr(const TBcd& value) {
  // With invalid input ruled out here, a failure of TryBCDToCurr can only mean overflow. Precision
  // 0 is exempt because leftover places or digits would fail the check although the value reads as
  // 0.
  if (value.Precision != 0) RequireValid(value);
  TCurrency result;
  if (!TryBCDToCurr(value, result)) throw EConvertError("BCD overflow");
  return result;
}

std::string BcdToStr(const TBcd& value) {
  if (value.Precision == 0) return "0";
  RequireValid(value);
  TDigits t = Unpack(value);
  Trim(t);
  if (IsZero(t)) return "0";
  std::string out;
  if (t.Negative) out.push_back('-');
  const int whole = t.Count - t.Places;
  // Trim leaves no integer digit for values below 1, so the zero before the point is written here.
  if (whole == 0) out.push_back('0');
  for (int i = 0; i < t.Count; ++i) {
    if (i == whole) out.push_back('.');
    out.push_back(static_cast<char>('0' + t.D[i]));
  }
  return out;
}

bool TryStrToBcd(std::string_view text, TBcd& result) {
  detail::TDecimalText d;
  if (!detail::ParseDecimalText(text, '.', false, d)) return false;
  const int total = static_cast<int>(d.Digits.size());
  const int places = d.FractionDigits;
  if (places > MaxBcdPlaces) return false;
  // Digits holds the significant digits; the written decimals may start
  // with zeros that it left out ("0.05" is "5" with 2 places).
  TDigits t;
  t.Negative = d.Negative;
  t.Places = places;
  // Enough digits to cover all the decimals: "0.05" needs 2 although only one is significant. A
  // plain "0" has none and still gets one digit, since precision 0 is not written.
  const int count = total > places ? total : places;
  if (count > MaxBcdPrecision) return false;
  t.Count = count == 0 ? 1 : count;
  for (int i = 0; i < t.Count; ++i) {
    // The significant digits sit at the right end; a negative j is a position in front of them and
    // becomes 0.
    const int j = i - (t.Count - total);
    t.D[i] = j >= 0 ? static_cast<uint8_t>(d.Digits[static_cast<size_t>(j)] - '0') : 0;
  }
  result = Pack(t, t.Count);
  return true;
}

TBcd StrToBcd(std::string_view text) {
  TBcd result;
  if (!TryStrToBcd(text, result)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
  }
  return result;
}

double BcdToDouble(const TBcd& value) {
  if (value.Precision == 0) return 0;
  RequireValid(value);
  TDigits t = Unpack(value);
  Trim(t);
  if (IsZero(t)) return 0;
  char buf[MaxBcdPrecision + 8];
  size_t n = 0;
  // Writes the digits as an integer with a negative exponent, 12.5 as "125e-1", and lets
  // from_chars round once to the nearest double. At most 64 digits, "e-" and two exponent digits
  // fit the buffer.
  for (int i = 0; i < t.Count; ++i) buf[n++] = static_cast<char>('0' + t.D[i]);
  buf[n++] = 'e';
  buf[n++] = '-';
  const auto conv = std::to_chars(buf + n, buf + sizeof buf, t.Places);
  double magnitude = 0;
  std::from_chars(buf, conv.ptr, magnitude, std::chars_format::scientific);
  return t.Negative ? -magnitude : magnitude;
}

TBcd DoubleToBcd(double value) {
  if (!std::isfinite(value)) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid BCD value");
  }
  // 15 significant digits, rounded again at the last place a BCD can hold.
  detail::TFloatDigits f;
  detail::FloatToDecimal(value, 15, MaxBcdPlaces, f);
  TDigits t;
  t.Negative = f.Negative;
  if (f.Count == 0) {
    t.Count = 1;
    return Pack(t, 1);
  }
  // value = 0.Digits x 10^Exponent
  if (f.Exponent > MaxBcdPrecision) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid BCD value");
  }
  if (f.Exponent >= f.Count) {  // a whole number
    // 1e20 is digit 1 with Exponent 21: Count becomes 21 and the 20 places after the digit are
    // already zero.
    t.Count = f.Exponent;
    t.Places = 0;
    for (int i = 0; i < f.Count; ++i) t.D[i] = static_cast<uint8_t>(f.Digits[i] - '0');
  } else if (f.Exponent > 0) {
    t.Count = f.Count;
    t.Places = f.Count - f.Exponent;
    for (int i = 0; i < f.Count; ++i) t.D[i] = static_cast<uint8_t>(f.Digits[i] - '0');
  } else {  // below 1: zeros after the point, then the digits
    // 0.05 is digit 5 with Exponent -1: one zero, then the digit, giving Count and Places 2.
    const int lead = -f.Exponent;
    t.Count = lead + f.Count;
    t.Places = t.Count;
    for (int i = 0; i < f.Count; ++i) t.D[lead + i] = static_cast<uint8_t>(f.Digits[i] - '0');
  }
  return Pack(t, t.Count);
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  TDigits x;
  TDigits y;
  if (a.Precision != 0) {
    RequireValid(a);
    x = Unpack(a);
  }
  if (b.Precision != 0) {
    RequireValid(b);
    y = Unpack(b);
  }
  // Precision 0 leaves the empty TDigits, which compares as zero. Trimming makes the count of
  // integer digits comparable, since no leading zeros remain.
  Trim(x);
  Trim(y);
  const bool xZero = IsZero(x);
  const bool yZero = IsZero(y);
  const int xSign = xZero ? 0 : (x.Negative ? -1 : 1);
  const int ySign = yZero ? 0 : (y.Negative ? -1 : 1);
  if (xSign != ySign) return xSign < ySign ? -1 : 1;
  if (xSign == 0) return 0;
  // Same sign: compare magnitudes, then flip for negatives.
  int cmp = 0;
  const int xWhole = x.Count - x.Places;
  const int yWhole = y.Count - y.Places;
  if (xWhole != yWhole) {
    cmp = xWhole < yWhole ? -1 : 1;
  } else {
    // With equal integer parts in length, index i has the same weight on both sides, and decimals
    // one side lacks count as 0.
    const int n = x.Count > y.Count ? x.Count : y.Count;
    for (int i = 0; i < n && cmp == 0; ++i) {
      const int dx = i < x.Count ? x.D[i] : 0;
      const int dy = i < y.Count ? y.D[i] : 0;
      if (dx != dy) cmp = dx < dy ? -1 : 1;
    }
  }
  return xSign < 0 ? -cmp : cmp;
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) noexcept {
  if (precision < 1 || precision > MaxBcdPrecision || places < 0 || places > MaxBcdPlaces ||
      places > precision) {
    return false;
  }
  TDigits t;
  if (in.Precision != 0) {
    if (!IsValidBcd(in)) return false;
    t = Unpack(in);
  }
  Trim(t);
  RoundToPlaces(t, places);
  // Rounding may leave trailing zeros or a zero value, so the digits are trimmed again before the
  // fit is judged. 99.995 to 2 places becomes 100, which needs 3 + 2 digits: precision 5 holds it,
  // 4 does not.
  Trim(t);
  // Pad the decimals up to `places`.
  if (t.Count + (places - t.Places) > precision) return false;
  while (t.Places < places) {
    t.D[t.Count++] = 0;
    ++t.Places;
  }
  if (t.Count > precision) return false;
  out = Pack(t, precision);
  return true;
}

}  // namespace rtl
