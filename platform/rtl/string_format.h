#pragma once
// Format: texts built from a pattern and arguments, with the platform's
// directives: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision are digits or "*" (taken from the arguments).
//   d  integer; precision = least number of digits (zero-padded after the sign)
//   u  integer as unsigned (a negative 32-bit argument as its 32 bits)
//   x  integer in upper-case hexadecimal; precision as for d
//   e  exponent form, precision = significant digits (default 15)
//   f  fixed, precision = decimals (default 2)
//   g  general (shortest), precision = significant digits (default 15)
//   n  fixed with thousands separators, precision = decimals (default 2)
//   m  money: the settings' currency format, precision = decimals
//      (default CurrencyDecimals)
//   s  text; precision = most bytes taken (never half a CP932 character)
//   %% a percent sign
// Width pads with blanks on the left ("-": on the right). A directive whose
// argument is missing or of another kind throws EConvertError
// "Format '<pattern>' invalid or incompatible with argument".

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

class TFormatArg {
public:
  enum class TKind { Integer, Float, Currency, String };

  TFormatArg(int v) : FKind(TKind::Integer), FInt(v), FWide(false) {}
  TFormatArg(long v) : FKind(TKind::Integer), FInt(v), FWide(sizeof(long) > 4) {}
  TFormatArg(long long v) : FKind(TKind::Integer), FInt(v), FWide(true) {}
  TFormatArg(unsigned v) : FKind(TKind::Integer), FInt(static_cast<int64_t>(v)), FWide(true) {}
  TFormatArg(unsigned long v) : FKind(TKind::Integer), FInt(static_cast<int64_t>(v)), FWide(true) {}
  TFormatArg(unsigned long long v)
      : FKind(TKind::Integer), FInt(static_cast<int64_t>(v)), FWide(true) {}
  TFormatArg(double v) : FKind(TKind::Float), FFloat(v) {}
  TFormatArg(TCurrency v) : FKind(TKind::Currency), FCurrency(v) {}
  TFormatArg(const char* v) : FKind(TKind::String), FText(v) {}
  TFormatArg(std::string_view v) : FKind(TKind::String), FText(v) {}
  TFormatArg(const std::string& v) : FKind(TKind::String), FText(v) {}
  TFormatArg(bool) = delete;

  TKind Kind() const noexcept { return FKind; }
  int64_t Int() const noexcept { return FInt; }
  bool Wide() const noexcept { return FWide; }  // a 64-bit integer argument
  double Float() const noexcept { return FFloat; }
  TCurrency Currency() const noexcept { return FCurrency; }
  std::string_view Text() const noexcept { return FText; }

private:
  TKind FKind;
  int64_t FInt = 0;
  bool FWide = false;
  double FFloat = 0;
  TCurrency FCurrency;
  std::string_view FText;
};

std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args);
std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args,
                   const TFormatSettings& settings);

}  // namespace rtl
