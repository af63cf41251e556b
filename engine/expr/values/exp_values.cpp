#include "engine/expr/values/exp_values.h"

#include <cmath>
#include <limits>

#include "engine/expr/values/exp_convert.h"

namespace korval {

// The extended-precision steps of the operators and functions use long
// double: on this platform the x87 80-bit format, a 64-bit mantissa, which
// holds every currency value exactly.
static_assert(std::numeric_limits<long double>::digits >= 64, "extended precision required");

void RaiseFloatError(bool overflow) {
  throw EExpFloatError(overflow ? "Floating point overflow" : "Invalid floating point operation");
}

double CheckedFloat(long double value) {
  if (std::isnan(value)) RaiseFloatError(false);
  if (std::fabs(value) > static_cast<long double>(std::numeric_limits<double>::max()))
    RaiseFloatError(true);
  return static_cast<double>(value);
}

void StoreTypedValue(TExpToken& result, uint8_t type, const uint8_t* bytes) {
  const int32_t width = ExpFixedWidth(type);
  if (result.DataType() == DATATYPE_UNKNOWN) {
    result.SetDataType(type);
    result.SetDataSize(width);
  }
  if (result.DataType() == type) {
    if (width <= 8)
      WriteValueBits(result, DecodeFixedWidth(bytes, static_cast<size_t>(width)), width);
    else
      std::memcpy(ValueRoom(result, width), bytes, static_cast<size_t>(width));
    return;
  }
  // A result type other than the operation's natural one: convert in a work
  // buffer wide enough for either value.
  uint8_t work[EXP_BCD_SIZE + 1] = {};
  std::memcpy(work, bytes, static_cast<size_t>(width));
  const int32_t destWidth = ExpFixedWidth(result.DataType());
  if (destWidth == 0) return;  // no typed destination: nothing to write
  ConvertDataValue(type, width, 0, result.DataType(), destWidth, result.DataDecimals(), work);
  std::memcpy(ValueRoom(result, destWidth), work, static_cast<size_t>(destWidth));
}

void StoreInt32(TExpToken& result, uint8_t type, int32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  StoreTypedValue(result, type, bytes);
}

void StoreInt64(TExpToken& result, int64_t value) {
  uint8_t bytes[8];
  EncodeFixed64(bytes, static_cast<uint64_t>(value));
  StoreTypedValue(result, DATATYPE_LARGEINT, bytes);
}

void StoreFloat(TExpToken& result, uint8_t type, long double value) {
  // A float into a float: its eight bytes, no conversion to look up.
  if (type == DATATYPE_FLOAT && result.DataType() == DATATYPE_FLOAT)
    return WriteDouble(result, CheckedFloat(value));
  uint8_t bytes[8];
  EncodeDouble(bytes, CheckedFloat(value));
  StoreTypedValue(result, type, bytes);
}

void StoreCurrency(TExpToken& result, rtl::TCurrency value, uint8_t decimals) {
  rtl::TBcd bcd;
  if (!rtl::CurrToBCD(value, bcd, 32, std::min<int>(decimals, 4)))
    throw rtl::EConvertError("BCD overflow");
  uint8_t bytes[EXP_BCD_SIZE];
  rtl::EncodeBcd(bcd, bytes);
  if (result.DataType() == DATATYPE_UNKNOWN) result.SetDataDecimals(decimals);
  StoreTypedValue(result, DATATYPE_BCD, bytes);
}

int64_t RoundToCurrencyUnits(long double units) {
  // nearbyint rounds in the current mode, which the engine leaves at
  // round-to-nearest-even.
  const long double rounded = std::nearbyint(units);
  // 2^63 is exact in the 64-bit mantissa of long double.
  constexpr long double TWO_TO_THE_63 = 9223372036854775808.0L;
  if (std::isnan(rounded) || rounded >= TWO_TO_THE_63 || rounded < -TWO_TO_THE_63)
    throw rtl::EConvertError("Currency overflow");
  return static_cast<int64_t>(rounded);
}

void StoreCurrencyUnits(TExpToken& result, long double units, uint8_t decimals) {
  StoreCurrency(result, rtl::TCurrency::FromRaw(RoundToCurrencyUnits(units)), decimals);
}

}  // namespace korval
