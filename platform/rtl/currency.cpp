#include "platform/rtl/currency.h"

#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace {

using int128 = __int128;

constexpr int64_t POW10[] = {1, 10, 100, 1000, 10000};

[[noreturn]] void ThrowOverflow() { throw EConvertError("Currency value out of range"); }

bool FitsInt64(int128 v) { return v >= INT64_MIN && v <= INT64_MAX; }

// n / d rounded to the nearest integer, ties to even (d > 0 or d < 0).
int128 DivRoundHalfEven(int128 n, int128 d) {
  int128 q = n / d;
  int128 r = n % d;
  if (r == 0) return q;
  const int128 absR2 = (r < 0 ? -r : r) * 2;
  const int128 absD = d < 0 ? -d : d;
  const bool positive = (n < 0) == (d < 0);
  if (absR2 > absD || (absR2 == absD && (q % 2 != 0))) q += positive ? 1 : -1;
  return q;
}

// Decimal digits of a non-negative value, most significant first.
std::string UnsignedDigits(uint64_t v) {
  char buf[24];
  int i = 24;
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return std::string(buf + i, buf + 24);
}

uint64_t Magnitude(int64_t v) {
  return v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
}

}  // namespace

TCurrency TCurrency::FromInt(int64_t value) {
  TCurrency result;
  if (!TryFromInt(value, result)) ThrowOverflow();
  return result;
}

bool TCurrency::TryFromInt(int64_t value, TCurrency& result) noexcept {
  const int128 raw = static_cast<int128>(value) * Scale;
  if (!FitsInt64(raw)) return false;
  result = TCurrency(static_cast<int64_t>(raw));
  return true;
}

bool TCurrency::TryAdd(TCurrency a, TCurrency b, TCurrency& result) noexcept {
  int64_t sum = 0;
  if (__builtin_add_overflow(a.FRaw, b.FRaw, &sum)) return false;
  result = TCurrency(sum);
  return true;
}

bool TCurrency::TrySubtract(TCurrency a, TCurrency b, TCurrency& result) noexcept {
  int64_t diff = 0;
  if (__builtin_sub_overflow(a.FRaw, b.FRaw, &diff)) return false;
  result = TCurrency(diff);
  return true;
}

bool TCurrency::TryMultiply(TCurrency a, TCurrency b, TCurrency& result) noexcept {
  // Both raw values carry the scale once too many: the product of two values
  // below 2^63 fits 127 bits.
  const int128 q = DivRoundHalfEven(static_cast<int128>(a.FRaw) * b.FRaw, Scale);
  if (!FitsInt64(q)) return false;
  result = TCurrency(static_cast<int64_t>(q));
  return true;
}

bool TCurrency::TryDivide(TCurrency a, TCurrency b, TCurrency& result) noexcept {
  if (b.FRaw == 0) return false;
  const int128 q = DivRoundHalfEven(static_cast<int128>(a.FRaw) * Scale, b.FRaw);
  if (!FitsInt64(q)) return false;
  result = TCurrency(static_cast<int64_t>(q));
  return true;
}

TCurrency operator+(TCurrency a, TCurrency b) {
  TCurrency r;
  if (!TCurrency::TryAdd(a, b, r)) ThrowOverflow();
  return r;
}

TCurrency operator-(TCurrency a, TCurrency b) {
  TCurrency r;
  if (!TCurrency::TrySubtract(a, b, r)) ThrowOverflow();
  return r;
}

TCurrency operator*(TCurrency a, TCurrency b) {
  TCurrency r;
  if (!TCurrency::TryMultiply(a, b, r)) ThrowOverflow();
  return r;
}

TCurrency operator/(TCurrency a, TCurrency b) {
  if (b.Raw() == 0) throw EConvertError("Division of a currency value by zero");
  TCurrency r;
  if (!TCurrency::TryDivide(a, b, r)) ThrowOverflow();
  return r;
}

TCurrency TCurrency::operator-() const {
  if (FRaw == INT64_MIN) ThrowOverflow();
  return TCurrency(-FRaw);
}

bool TryDoubleToCurr(double value, TCurrency& result) noexcept {
  // In double precision first. The half-integers below 2^51 are doubles, and
  // rounding is monotonic, so the double product and the extended one never
  // lie on different sides of one: both round to the same integer unless the
  // double product is itself a half-integer (a tie whose extended product
  // may lie off it). Only those ties, large values, infinities and NaN take
  // the extended path.
  const double product = value * 10000.0;
  if (std::fabs(product) < 0x1p51) {
    // rint without the library call: below 2^51 in magnitude the sum lies in
    // [2^52, 2^53), where the doubles are the integers, so the addition
    // rounds the product to an integer as rint does, and the subtraction is
    // exact.
    constexpr double ROUNDER = 0x1.8p52;
    const double nearest = (product + ROUNDER) - ROUNDER;
    if (std::fabs(product - nearest) != 0.5) {
      result = TCurrency::FromRaw(static_cast<int64_t>(nearest));
      return true;
    }
  }
  if (!std::isfinite(value)) return false;
  // The platform multiplies in 64-bit-mantissa extended precision and stores
  // with the default rounding (nearest, ties to even); long double does the
  // same on x86. rint rounds as nearbyint does in the default mode, without
  // saving and restoring the floating-point flags (a hot path: every
  // AsCurrency of a field goes through here).
  const long double scaled = std::rint(static_cast<long double>(value) * 10000.0L);
  // 2^63 is exact in long double; anything at or beyond it does not fit.
  constexpr long double TWO_TO_THE_63 = 9223372036854775808.0L;
  if (scaled >= TWO_TO_THE_63 || scaled < -TWO_TO_THE_63) return false;
  result = TCurrency::FromRaw(static_cast<int64_t>(scaled));
  return true;
}

TCurrency DoubleToCurr(double value) {
  TCurrency result;
  if (!TryDoubleToCurr(value, result)) ThrowOverflow();
  return result;
}

double CurrToDouble(TCurrency value) noexcept {
  return static_cast<double>(static_cast<long double>(value.Raw()) / 10000.0L);
}

TCurrency RoundCurrToDecimals(TCurrency value, int decimals) noexcept {
  if (decimals < 0 || decimals >= 4) return value;
  const int64_t unit = POW10[4 - decimals];
  int128 q = DivRoundHalfEven(value.Raw(), unit) * unit;
  if (!FitsInt64(q)) q += q < 0 ? unit : -unit;
  return TCurrency::FromRaw(static_cast<int64_t>(q));
}

std::string CurrToStr(TCurrency value) { return CurrToStr(value, FormatSettings()); }

std::string CurrToStr(TCurrency value, const TFormatSettings& settings) {
  return CurrToStrF(value, TFloatFormat::ffGeneral, 0, settings);
}

std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits,
                       const TFormatSettings& settings) {
  const bool negative = value.Raw() < 0;
  uint64_t magnitude = Magnitude(value.Raw());
  if (format == TFloatFormat::ffGeneral || format == TFloatFormat::ffExponent) {
    std::string whole = UnsignedDigits(magnitude / 10000);
    uint64_t frac = magnitude % 10000;
    std::string text = negative ? "-" : "";
    text += whole;
    if (frac != 0) {
      int places = 4;
      while (frac % 10 == 0) {
        frac /= 10;
        --places;
      }
      std::string f = UnsignedDigits(frac);
      text.push_back(settings.DecimalSeparator);
      text.append(static_cast<size_t>(places) - f.size(), '0');
      text += f;
    }
    return text;
  }
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // Round to the wanted decimals, ties to even; the magnitude of the
  // extreme value plus one unit still fits 64 unsigned bits.
  if (digits < 4) {
    const uint64_t unit = static_cast<uint64_t>(POW10[4 - digits]);
    uint64_t units = magnitude / unit;
    const uint64_t twiceRest = magnitude % unit * 2;
    if (twiceRest > unit || (twiceRest == unit && units % 2 != 0)) ++units;
    magnitude = units * unit;
  }
  const std::string whole = UnsignedDigits(magnitude / 10000);
  std::string amount = format == TFloatFormat::ffFixed
                           ? whole
                           : detail::GroupThousands(whole, settings.ThousandSeparator);
  if (digits > 0) {
    const std::string frac = UnsignedDigits(magnitude % 10000 + 10000).substr(1);  // 4 digits
    amount.push_back(settings.DecimalSeparator);
    if (digits <= 4) {
      amount.append(frac, 0, static_cast<size_t>(digits));
    } else {
      amount += frac;
      amount.append(static_cast<size_t>(digits - 4), '0');
    }
  }
  const bool shownNegative = negative && magnitude != 0;
  if (format == TFloatFormat::ffCurrency)
    return detail::PlaceCurrency(amount, shownNegative, settings);
  return shownNegative ? "-" + amount : amount;
}

bool TryStrToCurr(std::string_view text, TCurrency& result) {
  return TryStrToCurr(text, result, FormatSettings());
}

bool TryStrToCurr(std::string_view text, TCurrency& result, const TFormatSettings& settings) {
  detail::TDecimalText d;
  if (!detail::ParseDecimalText(text, settings.DecimalSeparator, true, d)) return false;
  if (d.Digits.empty()) {
    result = TCurrency();
    return true;
  }
  // raw = Digits x 10^(Exponent + 4), rounded to an integer.
  const int64_t shift = d.Exponent + 4;
  const int64_t len = static_cast<int64_t>(d.Digits.size());
  const int64_t keep = len + shift;  // digits left of the rounding point
  if (keep > 19) return false;
  int128 raw = 0;
  for (int64_t i = 0; i < keep; ++i) {
    raw = raw * 10 + (i < len ? d.Digits[static_cast<size_t>(i)] - '0' : 0);
  }
  if (keep < len && keep >= 0) {
    // Round on the dropped digits: above half up, exactly half to even. When
    // no digit is kept at all (keep < 0) the value is below a tenth of the
    // last unit and rounds to zero.
    const char c = d.Digits[static_cast<size_t>(keep)];
    bool up = c > '5';
    if (c == '5') {
      up = raw % 2 != 0;
      for (int64_t i = keep + 1; i < len; ++i) {
        if (d.Digits[static_cast<size_t>(i)] != '0') {
          up = true;
          break;
        }
      }
    }
    if (up) raw += 1;
  }
  if (d.Negative) raw = -raw;
  if (!FitsInt64(raw)) return false;
  result = TCurrency::FromRaw(static_cast<int64_t>(raw));
  return true;
}

TCurrency StrToCurr(std::string_view text) { return StrToCurr(text, FormatSettings()); }

TCurrency StrToCurr(std::string_view text, const TFormatSettings& settings) {
  TCurrency result;
  if (!TryStrToCurr(text, result, settings)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return result;
}

}  // namespace rtl
