#pragma once
// Integers as text, independent of the C library's locale.
//
// Parsing takes optional leading blanks, an optional sign, then decimal
// digits, or hexadecimal digits after "$" or "0x"/"0X"; nothing may follow.
// Decimal values must fit the type; hexadecimal ones may use all its bits
// ("$FFFFFFFF" is -1 as a 32-bit integer), as the platform's own conversion
// allows.

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

std::string IntToStr(int64_t value);
// Upper-case hexadecimal digits, zero-padded to at least `digits` (of the
// value's two's-complement bits when negative, 64 of them).
std::string IntToHex(int64_t value, int digits);

bool TryStrToInt(std::string_view text, int32_t& result);
bool TryStrToInt64(std::string_view text, int64_t& result);
// Throw EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);

}  // namespace rtl
