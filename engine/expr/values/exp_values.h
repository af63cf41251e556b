#pragma once
// Typed access to the value of a token, for the operators, the functions and
// the evaluator.
//
// Reads never go past the token's value buffer: a fixed-width value is one
// load of its width when the buffer holds 8 bytes (every token's own block
// does), else read from a zeroed copy of the bytes there are; a text ends at
// its first zero byte or at the end of the buffer. Writes first make the
// token's size at least the width of what they write, so the buffer holds
// it, and store a value of up to 8 bytes at once: a read of the same width
// right after then takes it straight from the store.
// Values are little-endian (exp_convert.h has the layouts).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"

namespace korval {

// A BCD value's bytes.
constexpr int32_t EXP_BCD_SIZE = static_cast<int32_t>(rtl::BcdSize);
// Milliseconds of a day: a date meets a timestamp as its midnight.
constexpr int64_t EXP_MSECS_PER_DAY = 86400000;

constexpr bool IsExpTextType(uint8_t type) noexcept {
  return type == DATATYPE_STRING || type == DATATYPE_BLOB;
}
// smallint, integer and word: the integers of 32-bit arithmetic.
constexpr bool IsExpShortIntegerType(uint8_t type) noexcept {
  return type == DATATYPE_SMALLINT || type == DATATYPE_INTEGER || type == DATATYPE_WORD;
}
constexpr bool IsExpIntegerType(uint8_t type) noexcept {
  return IsExpShortIntegerType(type) || type == DATATYPE_LARGEINT;
}
// Bytes of a fixed-width type; 0 for texts, bytes, BLOBs and unknown types.
inline int32_t ExpFixedWidth(uint8_t type) noexcept {
  if (IsExpTextType(type) || type == DATATYPE_BYTES || type == DATATYPE_VARBYTES) return 0;
  return GetDataTypeTokenSize(type, SUBTYPE_NONE);
}

// The first `width` (at most 8) bytes of the value, zero-filled past the
// buffer, as an unsigned number.
inline uint64_t ReadValueBits(const TExpToken& token, int32_t width) noexcept {
  if (token.ValueBufferSize() >= 8) {
    // The usual case (every token's own block holds 8 bytes): one load of
    // the value's own width, which the store that wrote it can forward.
    const uint8_t* p = token.Value();
    switch (width) {
      case 2:
        return DecodeFixed16(p);
      case 4:
        return DecodeFixed32(p);
      case 8:
        return DecodeFixed64(p);
      default:
        break;
    }
  }
  uint8_t bytes[8] = {};
  const int32_t n = std::min(width, token.ValueBufferSize());
  if (n > 0) std::memcpy(bytes, token.Value(), static_cast<size_t>(n));
  return DecodeFixed64(bytes);
}

inline int16_t ReadSmallInt(const TExpToken& t) noexcept {
  return static_cast<int16_t>(ReadValueBits(t, 2));
}
inline uint16_t ReadWord(const TExpToken& t) noexcept {
  return static_cast<uint16_t>(ReadValueBits(t, 2));
}
inline int32_t ReadInt32(const TExpToken& t) noexcept {
  return static_cast<int32_t>(ReadValueBits(t, 4));
}
inline int64_t ReadInt64(const TExpToken& t) noexcept {
  return static_cast<int64_t>(ReadValueBits(t, 8));
}
inline double ReadDouble(const TExpToken& t) noexcept {
  const uint64_t bits = ReadValueBits(t, 8);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
// A boolean operand is true when its word is not 0.
inline bool ReadBoolean(const TExpToken& t) noexcept { return ReadWord(t) != 0; }

// An integer operand widened to 64 bits: smallint sign-extended, word
// zero-extended; 0 for other types.
inline int64_t ReadIntegerValue(const TExpToken& t) noexcept {
  switch (t.DataType()) {
    case DATATYPE_SMALLINT:
      return ReadSmallInt(t);
    case DATATYPE_WORD:
      return ReadWord(t);
    case DATATYPE_INTEGER:
      return ReadInt32(t);
    case DATATYPE_LARGEINT:
      return ReadInt64(t);
    default:
      return 0;
  }
}

// A BCD operand as currency; false for bytes that hold no valid BCD or a
// value outside the currency range (the currency is then 0).
inline bool ReadCurrency(const TExpToken& t, rtl::TCurrency& result) noexcept {
  result = rtl::TCurrency();
  if (t.ValueBufferSize() < EXP_BCD_SIZE) return false;
  return rtl::TryBCDToCurr(rtl::DecodeBcd(t.Value()), result);
}

// The text of a string or memo value: up to its first zero byte, never past
// the buffer.
inline std::string_view TokenText(const TExpToken& t) noexcept {
  const char* p = reinterpret_cast<const char*>(t.Value());
  if (p == nullptr) return {};
  return std::string_view(p, strnlen(p, static_cast<size_t>(t.ValueBufferSize())));
}

// Makes the token's size at least `width`, so its buffer holds that many
// bytes.
inline uint8_t* ValueRoom(TExpToken& t, int32_t width) {
  if (t.DataSize() < width || t.ValueBufferSize() < width)
    t.SetDataSize(std::max(width, t.DataSize()));
  return t.Value();
}

inline void WriteValueBits(TExpToken& t, uint64_t bits, int32_t width) {
  uint8_t* p = ValueRoom(t, width);
  switch (width) {  // one store of the value's width
    case 2:
      EncodeFixed16(p, static_cast<uint16_t>(bits));
      break;
    case 4:
      EncodeFixed32(p, static_cast<uint32_t>(bits));
      break;
    case 8:
      EncodeFixed64(p, bits);
      break;
    default:
      EncodeFixedWidth(p, bits, static_cast<size_t>(width));
      break;
  }
}
inline void WriteBoolean(TExpToken& t, bool v) { EncodeFixed16(ValueRoom(t, 2), v ? 1 : 0); }
inline void WriteDouble(TExpToken& t, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteValueBits(t, bits, 8);
}

// Writes a text and its zero byte, setting the size to length + 1.
inline void WriteText(TExpToken& t, std::string_view text) {
  t.SetDataSize(static_cast<int32_t>(text.size()) + 1);
  if (!text.empty()) std::memmove(t.Value(), text.data(), text.size());
  t.Value()[text.size()] = 0;
}

// Zero-fills the value over its size.
inline void ClearValue(TExpToken& t) noexcept {
  const int32_t n = std::min(t.DataSize(), t.ValueBufferSize());
  if (n > 0) std::memset(t.Value(), 0, static_cast<size_t>(n));
}

// The NULL result of a function or an operator: flag set, value zeroed.
inline void SetNullValue(TExpToken& t) noexcept {
  t.SetIsNull(true);
  ClearValue(t);
}

// The run-time floating-point error: an operation without a defined result
// (SQRT(-1), POWER(0, -1)) or an overflow of the double range. It ends the
// evaluation; a value is never NaN or infinite.
class EExpFloatError : public rtl::Exception {
public:
  using Exception::Exception;
};
[[noreturn]] void RaiseFloatError(bool overflow);
// The value as a double; NaN raises the invalid-operation error, an infinity
// or a finite value beyond the double range the overflow error.
double CheckedFloat(long double value);

// Stores a value given as `type` bytes (its fixed width) in the result: as
// it is when the result has that type (or none yet, which it then takes),
// else converted to the result's type, size and scale.
void StoreTypedValue(TExpToken& result, uint8_t type, const uint8_t* bytes);
void StoreInt32(TExpToken& result, uint8_t type, int32_t value);
void StoreInt64(TExpToken& result, int64_t value);
void StoreFloat(TExpToken& result, uint8_t type, long double value);
// A currency as a BCD of precision 32 at `decimals` places (ties to even);
// a value that does not fit raises the conversion error.
void StoreCurrency(TExpToken& result, rtl::TCurrency value, uint8_t decimals);
// An extended value rounded to the nearest whole number of currency units
// (ties to even); out of the 64-bit range raises the conversion error.
int64_t RoundToCurrencyUnits(long double units);
// Rounds an extended value to the nearest whole currency unit (ties to even)
// and stores it; out of range raises the conversion error.
void StoreCurrencyUnits(TExpToken& result, long double units, uint8_t decimals);

}  // namespace korval
