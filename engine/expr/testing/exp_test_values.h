/*
 * Builds expression tokens that already hold a typed value, so tests can supply constants and
 * column values without parsing text. The builders start from TypedToken, which sets type, size
 * and scale, and then write the value into the token's buffer in the encoding that belongs to the
 * type. Each returned token is owned by the caller.
 */
#pragma once
// Test helpers: tokens holding typed values, built without the parser.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/values/exp_token.h"
#include "engine/expr/values/exp_values.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"

namespace korval::testing {

using TTokenPtr = std::unique_ptr<TExpToken>;

inline TTokenPtr TypedToken(uint8_t type, int32_t size, uint8_t decimals = 0) {
  auto t = std::make_unique<TExpToken>();
  t->SetTokenType(etCONST);
  t->SetDataType(type);
  t->SetDataSize(size);
  t->SetDataDecimals(decimals);
  return t;
}
inline TTokenPtr Int(int32_t v) {
  auto t = TypedToken(DATATYPE_INTEGER, 4);
  EncodeFixed32(t->Value(), static_cast<uint32_t>(v));
  return t;
}
inline TTokenPtr Small(int16_t v) {
  auto t = TypedToken(DATATYPE_SMALLINT, 2);
  EncodeFixed16(t->Value(), static_cast<uint16_t>(v));
  return t;
}
inline TTokenPtr Word(uint16_t v) {
  auto t = TypedToken(DATATYPE_WORD, 2);
  EncodeFixed16(t->Value(), v);
  return t;
}
inline TTokenPtr Large(int64_t v) {
  auto t = TypedToken(DATATYPE_LARGEINT, 8);
  EncodeFixed64(t->Value(), static_cast<uint64_t>(v));
  return t;
}
inline TTokenPtr Float(double v) {
  auto t = TypedToken(DATATYPE_FLOAT, 8);
  EncodeDouble(t->Value(), v);
  return t;
}
inline TTokenPtr Bool(bool v) {
  // A boolean takes two bytes, with 1 for true and 0 for false.
  auto t = TypedToken(DATATYPE_BOOLEAN, 2);
  EncodeFixed16(t->Value(), v ? 1 : 0);
  return t;
}
// A BCD from its text, at `decimals` places.
inline TTokenPtr Bcd(std::string_view text, uint8_t decimals) {
  auto t = TypedToken(DATATYPE_BCD, EXP_BCD_SIZE, decimals);
  rtl::TBcd bcd;
  // The parsed number is brought to the same scale that the token declares, so the stored digits
  // and the token's decimals agree.
  rtl::NormalizeBcd(rtl::StrToBcd(text), bcd, 32, decimals);
  rtl::EncodeBcd(bcd, t->Value());
  return t;
}
inline TTokenPtr Text(std::string_view s, uint8_t type = DATATYPE_STRING) {
  // The size counts one byte more than the characters, so "abc" gets size 4.
  auto t = TypedToken(type, static_cast<int32_t>(s.size()) + 1);
  WriteText(*t, s);
  return t;
}
inline int32_t DayNumber(int y, int m, int d) {
  int32_t n = 0;
  rtl::TryEncodeDayNumber(y, m, d, n);
  return n;
}
inline TTokenPtr Date(int y, int m, int d) {
  auto t = TypedToken(DATATYPE_DATE, 4);
  EncodeFixed32(t->Value(), static_cast<uint32_t>(DayNumber(y, m, d)));
  return t;
}
inline TTokenPtr Time(int32_t msecs) {
  auto t = TypedToken(DATATYPE_TIME, 4);
  EncodeFixed32(t->Value(), static_cast<uint32_t>(msecs));
  return t;
}
inline TTokenPtr Stamp(double msecs) {
  auto t = TypedToken(DATATYPE_TIMESTAMP, 8);
  EncodeDouble(t->Value(), msecs);
  return t;
}
inline TTokenPtr Bytes(std::string_view s, uint8_t type = DATATYPE_BYTES) {
  // Unlike Text, the size is exactly the number of bytes: "abc" gets size 3, with nothing added
  // for an end mark.
  auto t = TypedToken(type, static_cast<int32_t>(s.size()));
  std::memcpy(t->Value(), s.data(), s.size());
  return t;
}
// A NULL of a type (untyped for 0): the flag set, the value zeroed.
inline TTokenPtr Null(uint8_t type = DATATYPE_UNKNOWN, int32_t size = 0) {
  // A size of 0 asks for the fixed width of the type, raised to 1 if that width is smaller.
  auto t = TypedToken(type, size != 0 ? size : std::max<int32_t>(ExpFixedWidth(type), 1));
  t->SetIsNull(true);
  return t;
}
// The token is marked as an operator node instead of a constant and no value is written, so it can
// serve as the target of a computation.
inline TTokenPtr Result(uint8_t type, uint8_t decimals = 0) {
  auto t = TypedToken(type, std::max<int32_t>(ExpFixedWidth(type), 1), decimals);
  t->SetTokenType(etBINARY);
  return t;
}

inline std::string BcdText(const TExpToken& t) { return rtl::BcdToStr(rtl::DecodeBcd(t.Value())); }

}  // namespace korval::testing
