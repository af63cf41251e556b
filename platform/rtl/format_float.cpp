/*
 * Writes a double or a currency amount in the layout that a picture string describes. FormatFloat
 * and FormatCurr both hand FormatPicture a callable that yields the value's rounded decimal
 * digits, which is where the two number types differ. FormatPicture picks a section by sign, has
 * Scan measure it, asks for as many digits as it can show, and lets TPictureWriter walk the
 * section again to place them. Scan and Write must agree on what counts as a placeholder, since
 * the writer matches its own count against Scan's positions.
 */
#include "platform/rtl/format_float.h"

#include <array>
#include <climits>
#include <cmath>

#include "platform/rtl/cp932.h"
#include "platform/rtl/float_text.h"

namespace rtl {

namespace {

using detail::TFloatDigits;

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Index just after the quoted text that starts at `i` (the quote itself).
size_t SkipQuoted(std::string_view s, size_t i) {
  // Just the same kind of quote closes the text, so "'" may stand inside double quotes. An
  // unclosed quote runs to the end of the string.
  const char quote = s[i++];
  while (i < s.size() && s[i] != quote) i += CharSizeAt(s, i);
  return i < s.size() ? i + 1 : i;
}

// An "E" with no sign after it is ordinary text. Callers must step by whole characters, because
// the second byte of a CP932 character can equal "E", as in "\x83\x45-".
bool IsExponentAt(std::string_view s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// The sections are views into the picture, so its text must outlive them. Sections that are absent
// stay empty, the same as ones written empty: "#,##0;(#,##0)" gives "#,##0", "(#,##0)" and "".
std::array<std::string_view, 3> SplitSections(std::string_view picture) {
  std::array<std::string_view, 3> sections{};
  size_t start = 0;
  size_t n = 0;
  size_t i = 0;
  while (i < picture.size() && n < 2) {
    if (IsQuote(picture[i])) {
      i = SkipQuoted(picture, i);
    } else if (picture[i] == ';') {
      sections[n++] = picture.substr(start, i - start);
      start = ++i;
    } else {
      i += CharSizeAt(picture, i);
    }
  }
  // The last section runs to the next ";" (a fourth one is ignored).
  size_t end = start;
  while (end < picture.size()) {
    if (IsQuote(picture[end])) {
      end = SkipQuoted(picture, end);
    } else if (picture[end] == ';') {
      break;
    } else {
      end += CharSizeAt(picture, end);
    }
  }
  sections[n] = picture.substr(start, end - start);
  return sections;
}

// Measures of one section, counted in placeholders and not in bytes. "#,##0.0#" gives DigitCount
// 6, DecimalIndex 4, FirstZero 3 and LastZero 5.
struct TLayout {
  int DigitCount = 0;     // "0" and "#" placeholders, exponent digits not counted
  int DecimalIndex = -1;  // placeholders before the first "."
  // INT_MAX means no "0" was seen; it is never below DecimalIndex, so no integer digit is forced.
  int FirstZero = INT_MAX;
  int LastZero = 0;  // index just after the last "0"
  bool Thousands = false;
  bool Scientific = false;
};

TLayout Scan(std::string_view section, const TFormatSettings& settings) {
  TLayout l;
  size_t i = 0;
  while (i < section.size()) {
    const char c = section[i];
    if (IsQuote(c)) {
      i = SkipQuoted(section, i);
      continue;
    }
    // Tested before the placeholders so that the exponent's zeros are consumed here: "0.00E+00"
    // has a DigitCount of 3, not 5.
    if (IsExponentAt(section, i)) {
      l.Scientific = true;
      i += 2;
      while (i < section.size() && section[i] == '0') ++i;
      continue;
    }
    switch (c) {
      case '#':
        ++l.DigitCount;
        break;
      case '0':
        if (l.DigitCount < l.FirstZero) l.FirstZero = l.DigitCount;
        ++l.DigitCount;
        l.LastZero = l.DigitCount;
        break;
      case '.':
        if (l.DecimalIndex < 0) l.DecimalIndex = l.DigitCount;
        break;
      case ',':
        l.Thousands = settings.ThousandSeparator != '\0';
        break;
      default:
        break;
    }
    i += CharSizeAt(section, i);
  }
  // Without a point every placeholder is an integer one, which makes the number of decimals zero.
  if (l.DecimalIndex < 0) l.DecimalIndex = l.DigitCount;
  return l;
}

// Rounds exact digits to `keep` digits, ties to even (keep may be 0 or
// negative: the value then becomes 1 unit of the position or zero). The
// digits carry no trailing zeros, so a "5" that is the last digit is a tie.
void RoundDigitsHalfEven(TFloatDigits& d, int keep) {
  if (d.Count == 0 || keep >= d.Count) return;
  // Here the value is less than a tenth of the last place kept, so it cannot reach the half that
  // would round it up.
  if (keep < 0) {
    d.Count = 0;
    return;
  }
  // With keep 0 there is no digit before the tie and it counts as even, so 0.5 becomes zero.
  // 1235.5 goes up to 1236, while 1234.5001 goes up because its "5" is not the last digit.
  const bool tie = d.Digits[keep] == '5' && keep + 1 == d.Count;
  const bool oddBefore = keep > 0 && (d.Digits[keep - 1] - '0') % 2 != 0;
  const bool up = tie ? oddBefore : d.Digits[keep] >= '5';
  // Cutting can expose zeros, as when "1005" is cut to "100"; the final loop strips them to keep
  // the rule that no trailing zeros are stored.
  d.Count = keep;
  if (up) {
    // Nines that carry are dropped rather than turned into stored zeros. If all of them carry,
    // 9999.5 becomes the single digit "1" with Exponent raised from 4 to 5, which is 10000.
    int i = keep - 1;
    while (i >= 0 && d.Digits[i] == '9') --i;
    if (i < 0) {
      d.Digits[0] = '1';
      d.Count = 1;
      ++d.Exponent;
    } else {
      ++d.Digits[i];
      d.Count = i + 1;
    }
  }
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
}

TFloatDigits CurrencyDigits(TCurrency value) {
  TFloatDigits d;
  const int64_t raw = value.Raw();
  d.Negative = raw < 0;
  // Negating INT64_MIN directly would overflow, so one is added before the negation and given back
  // in unsigned arithmetic.
  uint64_t m = raw < 0 ? static_cast<uint64_t>(-(raw + 1)) + 1 : static_cast<uint64_t>(raw);
  char rev[20];
  int n = 0;
  while (m != 0) {
    rev[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  for (int i = 0; i < n; ++i) d.Digits[i] = rev[n - 1 - i];
  d.Count = n;
  // The raw value counts ten-thousandths, so 12345000 has eight digits and Exponent 4, meaning
  // 1234.5. This must use n from before the zeros are stripped, since stripping does not move the
  // point.
  d.Exponent = n - 4;
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
  if (d.Count == 0) d.Negative = false;
  return d;
}

// The constructor prepares the integer digits, decimals and exponent; Write then merges them with
// the section's text. Write appends to FOut without clearing it, so a writer serves for one call.
class TPictureWriter {
public:
  TPictureWriter(std::string_view section, const TLayout& layout, const TFloatDigits& d,
                 const TFormatSettings& settings)
      : FSection(section), FLayout(layout), FSettings(settings) {
    const int decimals = layout.DigitCount - layout.DecimalIndex;
    // Counting from the first "0" to the point makes a "#" between them count as a zero: "0#0"
    // forces three digits, "#,##0" one.
    const int forcedInt =
        layout.FirstZero < layout.DecimalIndex ? layout.DecimalIndex - layout.FirstZero : 0;
    const int forcedFrac =
        layout.LastZero > layout.DecimalIndex ? layout.LastZero - layout.DecimalIndex : 0;
    if (layout.Scientific) {
      // The first DecimalIndex digits stand before the point.
      for (int i = 0; i < layout.DecimalIndex; ++i) FInt.push_back(i < d.Count ? d.Digits[i] : '0');
      for (int k = 0; k < decimals; ++k) {
        const int pos = layout.DecimalIndex + k;
        FFrac.push_back(pos < d.Count ? d.Digits[pos] : '0');
      }
      // Value is 0.Digits x 10^Exponent, so each digit moved before the point lowers the exponent
      // by one: 1234 as "00.0E+0" has 4 - 2 = 2 and reads "12.3E+2".
      FExponent = d.Count > 0 ? d.Exponent - layout.DecimalIndex : 0;
      // Leading zeros of the mantissa only where a "0" forces them.
      size_t lead = 0;
      while (lead < FInt.size() && FInt[lead] == '0' &&
             static_cast<int>(FInt.size() - lead) > forcedInt) {
        ++lead;
      }
      FInt.erase(0, lead);
    } else {
      for (int i = 0; i < d.Exponent; ++i) FInt.push_back(i < d.Count ? d.Digits[i] : '0');
      for (int k = 0; k < decimals; ++k) {
        // Negative for the zeros between the point and the first digit: 0.001234 has Exponent -2,
        // so its first two decimals are "0".
        const int pos = d.Exponent + k;
        FFrac.push_back(pos >= 0 && pos < d.Count ? d.Digits[pos] : '0');
      }
      if (static_cast<int>(FInt.size()) < forcedInt) {
        FInt.insert(0, static_cast<size_t>(forcedInt) - FInt.size(), '0');
      }
    }
    while (static_cast<int>(FFrac.size()) > forcedFrac && FFrac.back() == '0') FFrac.pop_back();
  }

  std::string Write() {
    const int intPlaces = FLayout.DecimalIndex;
    int placeholder = 0;
    bool pointSeen = false;
    size_t i = 0;
    while (i < FSection.size()) {
      const char c = FSection[i];
      if (IsQuote(c)) {
        size_t j = i + 1;
        while (j < FSection.size() && FSection[j] != c) j += CharSizeAt(FSection, j);
        FOut.append(FSection.substr(i + 1, j - i - 1));
        i = j < FSection.size() ? j + 1 : j;
        continue;
      }
      if (FLayout.Scientific && IsExponentAt(FSection, i)) {
        FOut.push_back(c);
        const bool alwaysSign = FSection[i + 1] == '+';
        i += 2;
        int width = 0;
        while (i < FSection.size() && FSection[i] == '0') {
          ++width;
          ++i;
        }
        if (FExponent < 0) {
          FOut.push_back('-');
        } else if (alwaysSign) {
          FOut.push_back('+');
        }
        std::string e = std::to_string(FExponent < 0 ? -FExponent : FExponent);
        // The zeros set a minimum width, not a limit: with "00", 3 becomes "03" and 300 stays
        // whole.
        if (static_cast<int>(e.size()) < width)
          FOut.append(static_cast<size_t>(width) - e.size(), '0');
        FOut += e;
        continue;
      }
      switch (c) {
        case '0':
        case '#':
          if (placeholder < intPlaces) {
            IntegerPlaceholder(placeholder, intPlaces);
          } else {
            const size_t k = static_cast<size_t>(placeholder - intPlaces);
            if (k < FFrac.size()) FOut.push_back(FFrac[k]);
          }
          ++placeholder;
          break;
        case '.':
          if (!pointSeen) {
            pointSeen = true;
            // With no placeholder before the point, the integer digits would be lost unless
            // written here: 12.5 as ".00" gives "12.50".
            if (intPlaces == 0) EmitIntegerDigits(0, FInt.size());
            if (!FFrac.empty()) FOut.push_back(FSettings.DecimalSeparator);
          }
          break;
        case ',':
          break;
        default:
          FOut.append(FSection.substr(i, CharSizeAt(FSection, i)));
          break;
      }
      i += CharSizeAt(FSection, i);
    }
    return FOut;
  }

private:
  // Integer placeholder j of `places` stands for the digit at position
  // places - j counted from the point; the first one also takes every digit
  // beyond the placeholders.
  void IntegerPlaceholder(int j, int places) {
    const size_t n = FInt.size();
    const size_t p = static_cast<size_t>(places - j);
    if (j == 0) {
      // For 12345 as "00", the first placeholder writes "1234" and the second "5". The check keeps
      // the unsigned n - p from wrapping when there are fewer digits than placeholders.
      if (n >= p) EmitIntegerDigits(0, n - p + 1);
    } else if (p <= n) {
      EmitIntegerDigits(n - p, n - p + 1);
    }
  }

  void EmitIntegerDigits(size_t from, size_t to) {
    const size_t n = FInt.size();
    for (size_t idx = from; idx < to; ++idx) {
      FOut.push_back(FInt[idx]);
      const size_t p = n - idx;  // position of this digit from the point
      // Separators depend on the distance from the point, not on where the comma stands. Excluding
      // p = 1 avoids one after the last integer digit.
      if (FLayout.Thousands && p > 1 && (p - 1) % 3 == 0)
        FOut.push_back(FSettings.ThousandSeparator);
    }
  }

  std::string_view FSection;
  const TLayout& FLayout;
  const TFormatSettings& FSettings;
  std::string FInt;
  std::string FFrac;
  int FExponent = 0;
  std::string FOut;
};

// Chooses the section, rounds the digits for it and writes the text.
// `digitsFor` gives the value's digits rounded to (precision, decimals) the
// way the number's type rounds. A value that rounds to zero in its section
// is zero: the zero section (or the first, when there is none) writes it,
// with no sign.
template <typename DigitsFor>
std::string FormatPicture(std::string_view picture, bool negative, bool zero,
                          const TFormatSettings& settings, DigitsFor digitsFor) {
  const std::array<std::string_view, 3> sections = SplitSections(picture);
  const std::string_view zeroSection = sections[2].empty() ? sections[0] : sections[2];
  // The writer keeps references to its layout and settings, so Write has to run in this same
  // expression, while Scan's temporary still exists.
  if (zero) return TPictureWriter(zeroSection, Scan(zeroSection, settings), {}, settings).Write();
  std::string_view section = sections[0];
  bool autoSign = negative;
  if (negative && !sections[1].empty()) {
    section = sections[1];
    autoSign = false;
  }
  const TLayout layout = Scan(section, settings);
  // The exponent form rounds to its placeholder count, clamped to the 1..18 that FloatToDecimal
  // accepts; the fixed form rounds by decimals.
  TFloatDigits d =
      layout.Scientific
          ? digitsFor(layout.DigitCount < 1 ? 1 : (layout.DigitCount > 18 ? 18 : layout.DigitCount),
                      -1)
          : digitsFor(15, layout.DigitCount - layout.DecimalIndex);
  // Recurses at most once, because passing zero as true returns near the top.
  if (d.Count == 0) return FormatPicture(picture, false, true, settings, digitsFor);
  std::string text = TPictureWriter(section, layout, d, settings).Write();
  // The sign precedes the whole section, literals included: -42 as "'No.'000" gives "-No.042".
  return autoSign ? "-" + text : text;
}

}  // namespace

std::string FormatFloat(std::string_view picture, double value) {
  return FormatFloat(picture, value, FormatSettings());
}

std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& settings) {
  // NaN and infinities have no digits to lay out, so they bypass the picture.
  if (picture.empty() || !std::isfinite(value)) return FloatToStr(value, settings);
  return FormatPicture(picture, value < 0, value == 0, settings, [&](int precision, int decimals) {
    TFloatDigits d;
    detail::FloatToDecimal(value, precision, decimals, d);
    return d;
  });
}

std::string FormatCurr(std::string_view picture, TCurrency value) {
  return FormatCurr(picture, value, FormatSettings());
}

std::string FormatCurr(std::string_view picture, TCurrency value, const TFormatSettings& settings) {
  if (picture.empty()) return CurrToStr(value, settings);
  return FormatPicture(picture, value.Raw() < 0, value.Raw() == 0, settings,
                       [&](int precision, int decimals) {
                         // Fresh digits are needed on each call because the rounding changes them
                         // in place.
                         TFloatDigits d = CurrencyDigits(value);
                         int keep = precision < 19 && decimals < 0 ? precision : 19;
                         // Exponent + decimals is the number of digits down to the last decimal
                         // shown. The 15-digit precision of fixed sections is not applied here, so
                         // all 19 digits of INT64_MAX survive in "#,##0.0000".
                         if (decimals >= 0 && d.Exponent + decimals < keep)
                           keep = d.Exponent + decimals;
                         RoundDigitsHalfEven(d, keep);
                         return d;
                       });
}

}  // namespace rtl
