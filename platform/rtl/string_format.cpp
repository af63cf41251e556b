/*
 * Expands a pattern into text, one directive at a time. Run copies plain characters and hands each
 * "%" to Directive, which reads index, alignment, width and precision, has Convert turn one
 * argument into text, and then pads it. A single argument cursor runs through the whole pattern,
 * so the order in which parts are read decides which argument each takes. Failures raised here go
 * through Fail, which quotes the whole pattern.
 */
#include "platform/rtl/string_format.h"

#include "platform/rtl/cp932.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/int_text.h"

namespace rtl {

namespace {

// Holds views of the pattern and arguments and a reference to the settings, so it must not outlive
// the call that supplies them. Format creates it and runs it in one expression.
class TFormatter {
public:
  TFormatter(std::string_view pattern, std::initializer_list<TFormatArg> args,
             const TFormatSettings& settings)
      : FPattern(pattern), FArgs(args), FSettings(settings) {}

  std::string Run() {
    std::string out;
    out.reserve(FPattern.size() + 16);
    size_t i = 0;
    while (i < FPattern.size()) {
      const char c = FPattern[i];
      if (c != '%') {
        // Copies a double-byte character whole, so its second byte is not looked at as a character
        // of its own.
        const size_t size = CharSizeAt(FPattern, i);
        out.append(FPattern.substr(i, size));
        i += size;
        continue;
      }
      ++i;
      if (i < FPattern.size() && FPattern[i] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      Directive(i, out);
    }
    return out;
  }

private:
  [[noreturn]] void Fail() const {
    throw EConvertError("Format '" + std::string(FPattern) +
                        "' invalid or incompatible with argument");
  }

  const TFormatArg& NextArg() {
    // An index past the last argument is also caught here, when the value is fetched.
    if (FNext >= FArgs.size()) Fail();
    return FArgs.begin()[FNext++];
  }

  // Digits or "*"; -1 when neither is there.
  int Number(size_t& i) {
    if (i < FPattern.size() && FPattern[i] == '*') {
      ++i;
      const TFormatArg& a = NextArg();
      if (a.Kind() != TFormatArg::TKind::Integer) Fail();
      // Clamped in 64 bits before narrowing to int; a negative argument counts as 0.
      return a.Int() < 0 ? 0 : (a.Int() > 100000 ? 100000 : static_cast<int>(a.Int()));
    }
    if (i >= FPattern.size() || FPattern[i] < '0' || FPattern[i] > '9') return -1;
    int n = 0;
    for (; i < FPattern.size() && FPattern[i] >= '0' && FPattern[i] <= '9'; ++i) {
      // Digits stop adding up once n reaches 100000, so n stays below 1000000 and int cannot
      // overflow, while the rest of the number is still consumed.
      if (n < 100000) n = n * 10 + (FPattern[i] - '0');
    }
    return n;
  }

  void Directive(size_t& i, std::string& out) {
    // A leading number may be the index or the width, and the next character decides. In "%2:8d"
    // the 2 becomes the index and 8 is read as the width below; in "%8d" the 8 is already the
    // width.
    int width = Number(i);
    if (i < FPattern.size() && FPattern[i] == ':') {  // it was the index
      ++i;
      // Moves the cursor for good: after "%0:d" a plain "%d" takes argument 1. An empty index, as
      // in "%:d", means 0.
      FNext = width < 0 ? 0 : static_cast<size_t>(width);
      width = -1;
    }
    bool left = false;
    if (width < 0 && i < FPattern.size() && FPattern[i] == '-') {
      left = true;
      ++i;
    }
    if (width < 0) width = Number(i);
    int precision = -1;
    if (i < FPattern.size() && FPattern[i] == '.') {
      ++i;
      precision = Number(i);
      // A point without digits means precision 0, unlike no point at all, which stays -1 and
      // selects the default.
      if (precision < 0) precision = 0;
    }
    if (i >= FPattern.size()) Fail();
    const char type = FPattern[i++];
    // Any "*" has taken its argument by now, so "%*.*f" uses width, precision and value in that
    // order.
    std::string text = Convert(type, precision);
    // Width counts bytes, so a double-byte character fills two places. Longer text is not cut.
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (left) {
        text.append(pad, ' ');
      } else {
        text.insert(0, pad, ' ');
      }
    }
    out += text;
  }

  std::string Convert(char type, int precision) {
    const TFormatArg& a = NextArg();
    using TKind = TFormatArg::TKind;
    switch (type) {
      case 'd':
      case 'D':
      case 'u':
      case 'U':
      case 'x':
      case 'X': {
        if (a.Kind() != TKind::Integer) Fail();
        std::string digits;
        bool negative = false;
        if (type == 'x' || type == 'X') {
          // A 32-bit argument is narrowed first, so -1 gives "FFFFFFFF" and not sixteen digits.
          digits = a.Wide() ? IntToHex(a.Int(), 0) : IntToHex(static_cast<uint32_t>(a.Int()), 0);
        } else if (type == 'u' || type == 'U') {
          digits = a.Wide() ? std::to_string(static_cast<uint64_t>(a.Int()))
                            : std::to_string(static_cast<uint32_t>(a.Int()));
        } else {
          negative = a.Int() < 0;
          digits = IntToStr(a.Int());
          // Takes the sign off the text instead of negating the number, which would overflow for
          // INT64_MIN. Zeros then go behind the sign: -42 with precision 5 gives "-00042".
          if (negative) digits.erase(0, 1);
        }
        if (precision > 0 && digits.size() < static_cast<size_t>(precision)) {
          digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        }
        return negative ? "-" + digits : digits;
      }
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        if (precision < 0 || precision > 18) precision = 15;
        const bool exponent = type == 'e' || type == 'E';
        return FloatToStrF(FloatOf(a),
                           exponent ? TFloatFormat::ffExponent : TFloatFormat::ffGeneral, precision,
                           3, FSettings);
      }
      case 'f':
      case 'F':
      case 'n':
      case 'N':
      case 'm':
      case 'M': {
        TFloatFormat format = TFloatFormat::ffFixed;
        if (type == 'n' || type == 'N') format = TFloatFormat::ffNumber;
        if (type == 'm' || type == 'M') format = TFloatFormat::ffCurrency;
        // A precision above 18 falls back to the default and is not clamped to 18.
        if (precision < 0 || precision > 18) {
          precision = format == TFloatFormat::ffCurrency ? FSettings.CurrencyDecimals : 2;
        }
        // Currency values go to their own routine without passing through double.
        if (a.Kind() == TKind::Currency)
          return CurrToStrF(a.Currency(), format, precision, FSettings);
        return FloatToStrF(FloatOf(a), format, 18, precision, FSettings);
      }
      case 's':
      case 'S': {
        if (a.Kind() != TKind::String) Fail();
        std::string_view t = a.Text();
        // Precision 0 gives an empty text, while a missing precision takes the whole argument.
        if (precision >= 0) t = t.substr(0, LeftBytesMbcs(t, static_cast<size_t>(precision)));
        return std::string(t);
      }
      default:
        Fail();
    }
  }

  double FloatOf(const TFormatArg& a) const {
    // Integers are refused: "%f" with the argument 5 fails, and 5.0 is needed.
    if (a.Kind() == TFormatArg::TKind::Float) return a.Float();
    if (a.Kind() == TFormatArg::TKind::Currency) return CurrToDouble(a.Currency());
    Fail();
  }

  std::string_view FPattern;
  std::initializer_list<TFormatArg> FArgs;
  const TFormatSettings& FSettings;
  size_t FNext = 0;
};

}  // namespace

std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args) {
  // Uses the process-wide settings as they are at the time of the call.
  return Format(pattern, args, FormatSettings());
}

std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args,
                   const TFormatSettings& settings) {
  return TFormatter(pattern, args, settings).Run();
}

}  // namespace rtl
