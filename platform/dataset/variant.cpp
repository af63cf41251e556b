/*
 * Converts a Variant's held value to the kind a caller asks for, without changing the value. Whole
 * numbers go through AsInt64, on which ConvertToInteger and the integer cases of AsCurrency and
 * AsString rely; other numeric requests go through AsFloat and end in ConvertToFloat. Text goes
 * through AsString, with AsAnsi and then AsBytes built on top of it. A conversion that is refused
 * here ends in ConvertError, which throws EConvertError naming the held kind and the wanted one.
 */
#include "platform/dataset/variant.h"

#include <cmath>
#include <limits>

#include "platform/dataset/db_messages.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/int_text.h"
#include "platform/rtl/string_format.h"

namespace fw {

namespace {

// Indexed by the numeric value of TVarType, so order and count must match the enum. A kind added
// there needs its name at the same position here, or TypeName returns a wrong name or reads past
// the end.
constexpr const char* kTypeNames[] = {
    "Empty",    "Null", "Smallint", "Integer",  "Single", "Double", "Currency", "Date",  "Boolean",
    "ShortInt", "Byte", "Word",     "LongWord", "Int64",  "String", "UString",  "Bytes", "Array"};

// Joins several lambdas into one callable, so that std::visit picks the handler by overload
// resolution. A lambda for an exact type wins over the generic `auto` one.
template <class... F>
struct TOverload : F... {
  using F::operator()...;
};
template <class... F>
TOverload(F...) -> TOverload<F...>;

}  // namespace

const char* Variant::TypeName(TVarType type) noexcept {
  return kTypeNames[static_cast<size_t>(type)];
}

void Variant::ConvertError(TVarType to) const {
  throw rtl::EConvertError(rtl::Format(msg::SVariantConvert, {TypeName(VarType()), TypeName(to)}));
}

// Boolean and Date count as non-numeric here, although AsFloat converts both.
bool Variant::IsNumeric() const noexcept {
  switch (VarType()) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varSingle:
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varShortInt:
    case TVarType::varByte:
    case TVarType::varWord:
    case TVarType::varLongWord:
    case TVarType::varInt64:
      return true;
    default:
      return false;
  }
}

// The `auto` handler at the end takes the plain number types. Bool needs its own handler: through
// `auto`, true would become 1.0 instead of -1.0. The raising lambdas spell out `-> double` because
// std::visit needs one return type from all handlers.
double Variant::ConvertToFloat() const {
  return std::visit(TOverload{
                        [this](const TEmpty&) -> double { ConvertError(TVarType::varDouble); },
                        [this](const TNull&) -> double { ConvertError(TVarType::varDouble); },
                        [](rtl::TCurrency v) -> double { return rtl::CurrToDouble(v); },
                        [](const TDate& v) -> double { return v.Value; },
                        [](bool v) -> double { return v ? -1.0 : 0.0; },
                        [this](const TAnsi& v) -> double {
                          double d = 0;
                          if (!rtl::TryStrToFloat(v.Value, d)) ConvertError(TVarType::varDouble);
                          return d;
                        },
                        [this](const std::string& v) -> double {
                          double d = 0;
                          if (!rtl::TryStrToFloat(v, d)) ConvertError(TVarType::varDouble);
                          return d;
                        },
                        [this](const TBytes&) -> double { ConvertError(TVarType::varDouble); },
                        [this](const TArray&) -> double { ConvertError(TVarType::varDouble); },
                        [](auto v) -> double { return static_cast<double>(v); },
                    },
                    FValue);
}

// Integer kinds are read directly and never pass through a double, which could not hold every
// Int64 above 2^53 exactly. Kinds without a result in the switch are rounded from AsFloat at the
// end.
int64_t Variant::AsInt64() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      // ConvertError is [[noreturn]], so control cannot fall into the Smallint case.
      ConvertError(TVarType::varInt64);
    case TVarType::varSmallint:
      return std::get<int16_t>(FValue);
    case TVarType::varInteger:
      return std::get<int32_t>(FValue);
    case TVarType::varShortInt:
      return std::get<int8_t>(FValue);
    case TVarType::varByte:
      return std::get<uint8_t>(FValue);
    case TVarType::varWord:
      return std::get<uint16_t>(FValue);
    case TVarType::varLongWord:
      return std::get<uint32_t>(FValue);
    case TVarType::varInt64:
      return std::get<int64_t>(FValue);
    case TVarType::varBoolean:
      return std::get<bool>(FValue) ? -1 : 0;
    case TVarType::varString:
    case TVarType::varUString: {
      int64_t i = 0;
      // Text that does not parse as an integer leaves the switch and gets a second try through
      // AsFloat. If that fails too, the error names Double, not Int64, as the wanted kind.
      if (rtl::TryStrToInt64(VarType() == TVarType::varString ? std::get<TAnsi>(FValue).Value
                                                              : std::get<std::string>(FValue),
                             i)) {
        return i;
      }
      break;
    }
    case TVarType::varCurrency: {
      const int64_t raw = std::get<rtl::TCurrency>(FValue).Raw();
      // Ties to even, as the platform rounds a currency to an integer.
      int64_t q = raw / 10000, r = raw % 10000;
      // Raw counts ten-thousandths. 25000 gives q = 2, r = 5000 and stays 2 because q is even;
      // 35000 gives q = 3 and becomes 4. Division truncates toward zero, so negative values have a
      // negative r and are adjusted downward: -35000 becomes -4.
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      return q;
    }
    default:
      break;
  }
  const double d = std::nearbyint(AsFloat());
  // Written as a negated range test so that NaN, which fails both comparisons, raises too. The
  // upper bound is exclusive because the literal is 2^63 as a double, one more than the largest
  // int64_t.
  if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) {
    ConvertError(TVarType::varInt64);
  }
  return static_cast<int64_t>(d);
}

int32_t Variant::ConvertToInteger() const {
  // AsInt64 would raise for these as well, but its error would name Int64 as the wanted kind.
  if (IsClear()) ConvertError(TVarType::varInteger);
  const int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    ConvertError(TVarType::varInteger);
  }
  return static_cast<int32_t>(v);
}

// Texts and integers have their own exact routes, so they are not rounded through a double first.
// The default case takes floats, dates and booleans through AsFloat, which also raises for the
// kinds that have no number.
rtl::TCurrency Variant::AsCurrency() const {
  switch (VarType()) {
    case TVarType::varCurrency:
      return std::get<rtl::TCurrency>(FValue);
    case TVarType::varString:
    case TVarType::varUString: {
      rtl::TCurrency c;
      if (!rtl::TryStrToCurr(AsAnsi(), c)) ConvertError(TVarType::varCurrency);
      return c;
    }
    case TVarType::varInt64:
    case TVarType::varInteger:
    case TVarType::varSmallint:
    case TVarType::varWord:
    case TVarType::varLongWord:
    case TVarType::varByte:
    case TVarType::varShortInt: {
      rtl::TCurrency c;
      if (!rtl::TCurrency::TryFromInt(AsInt64(), c)) ConvertError(TVarType::varCurrency);
      return c;
    }
    default: {
      rtl::TCurrency c;
      if (!rtl::TryDoubleToCurr(AsFloat(), c)) ConvertError(TVarType::varCurrency);
      return c;
    }
  }
}

bool Variant::AsBoolean() const {
  if (VarType() == TVarType::varBoolean) return std::get<bool>(FValue);
  if (IsText()) {
    const std::string text = AsString();
    if (text.size() == 4 && rtl::SameTextMbcs(text, "TRUE")) return true;
    if (text.size() == 5 && rtl::SameTextMbcs(text, "FALSE")) return false;
    // Text that is neither word must parse as a number: "0" is false, "2" is true, and text that
    // is no number raises.
    return AsFloat() != 0;
  }
  return AsFloat() != 0;
}

rtl::TDateTime Variant::ConvertToDateTime() const {
  if (IsText()) {
    rtl::TDateTime d = 0;
    if (!rtl::TryStrToDateTime(AsAnsi(), d)) ConvertError(TVarType::varDate);
    return d;
  }
  // A number is taken as the date value itself, with no range check here.
  return AsFloat();
}

std::string Variant::AsString() const {
  switch (VarType()) {
    case TVarType::varUString:
      return std::get<std::string>(FValue);
    case TVarType::varString:
      return rtl::Cp932ToUtf8(std::get<TAnsi>(FValue).Value);
    case TVarType::varBoolean:
      return std::get<bool>(FValue) ? "True" : "False";
    case TVarType::varCurrency:
      return rtl::Cp932ToUtf8(rtl::CurrToStr(std::get<rtl::TCurrency>(FValue)));
    case TVarType::varDate:
      return rtl::Cp932ToUtf8(rtl::DateTimeToStr(std::get<TDate>(FValue).Value));
    case TVarType::varSingle:
    case TVarType::varDouble:
      return rtl::FloatToStr(AsFloat());
    case TVarType::varBytes: {
      const TBytes& b = std::get<TBytes>(FValue);
      return rtl::Cp932ToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    case TVarType::varEmpty:
    case TVarType::varNull:
    case TVarType::varArray:
      ConvertError(TVarType::varUString);
    // Only the integer kinds arrive here; the cases above return or raise.
    default:
      return rtl::IntToStr(AsInt64());
  }
}

std::string Variant::AsAnsi() const {
  // CP932 text is returned byte for byte, with no round trip through UTF-8.
  if (VarType() == TVarType::varString) return std::get<TAnsi>(FValue).Value;
  return rtl::Utf8ToCp932(AsString());
}

// Anything but a byte array is converted to CP932 text first, so UTF-8 "表" gives the two bytes 95
// 5C, and the integer 12 gives the two digit characters.
Variant::TBytes Variant::AsBytes() const {
  if (VarType() == TVarType::varBytes) return std::get<TBytes>(FValue);
  const std::string text = AsAnsi();
  return TBytes(text.begin(), text.end());
}

// The reference points into this Variant, so it must not be used after the value is reassigned or
// destroyed.
const Variant::TArray& Variant::Items() const {
  if (!IsArray()) ConvertError(TVarType::varArray);
  return std::get<TArray>(FValue);
}

}  // namespace fw
