#pragma once
// Conversion of values between the engine's data types.
//
// Every value lives as the raw bytes of its data type, in a record buffer or
// in a token's value buffer (little-endian):
//   string     CP932 text and a zero byte; the size counts the zero byte
//   date       int32 day number, 0001-01-01 is day 1 (1899-12-30 is 693594)
//   boolean    uint16, 0 false, anything else true
//   smallint   int16          integer   int32          word   uint16
//   largeint   int64          float     IEEE double (subtype 21: money)
//   BCD        34 bytes (rtl::TBcd); converted through a 64-bit currency
//   time       int32 milliseconds since midnight, 0 .. 86399999
//   timestamp  double holding whole milliseconds since 0001-01-01 00:00:
//              day number * 86400000 + milliseconds of the day
//   bytes, varbytes  raw bytes of the declared size
//   BLOB       the bytes themselves; never converted here
// Texts use the engine's fixed forms (value_text.h): "." as the decimal
// point whatever the settings, dates yyyy-mm-dd, booleans True/False.
//
// A value that does not convert gives a zero value of the target type and a
// false result, never an exception: expression routines do not raise for
// bad values.

#include <cstdint>

#include "engine/expr/values/exp_token.h"

namespace korval {

// Converts the value in `buffer` in place from the source type, size and
// scale to the target ones, writing the target value over the first
// `destSize` bytes. `buffer` must hold at least the larger of the two sizes
// (and, for fixed-width types, at least their widths: 2, 4, 8 or 34 bytes;
// a smaller size is honoured, never overrun). Texts are read only up to
// their terminator within `sourceSize`.
//
// Same source and target type: nothing changes (true), except that a string
// longer than the target is cut to destSize - 1 bytes without splitting a
// double-byte character. Source types without conversions (unknown, BLOB,
// unlisted codes): nothing changes (true). A pair without a conversion: the
// first destSize bytes are zeroed (false). A failed conversion leaves the
// failure value of the pair (an empty text, zeros, day 693594 for texts
// that are no date, 693594 * 86400000 for texts that are no timestamp) and
// gives false.
bool ConvertDataValue(uint8_t sourceType, int32_t sourceSize, uint8_t sourceDecimals,
                      uint8_t destType, int32_t destSize, uint8_t destDecimals, uint8_t* buffer);

// Converts the constant side of a comparison (`value`, of `sourceType`) into
// the type of the other side, saturating instead of wrapping. Writes the
// target value (its width: at most 34 bytes) into `result` and sets
// `invalid` when the value did not fit and was clamped; `invalid` is set
// false first. Returns false, writing nothing, for a pair it does not
// handle (see the table in the definition); such pairs never reach it from
// checked trees.
bool ClampComparisonConstant(uint8_t sourceType, const uint8_t* value, uint8_t destType,
                             bool& invalid, uint8_t* result, uint8_t destDecimals);

// Stores `source`'s value in `dest`, converted to dest's own type, size and
// scale. A NULL source makes dest NULL with a zeroed value (a BLOB dest gets
// size 1). Between non-BLOB types the value goes through ConvertDataValue in
// a work buffer sized from both values; a failed conversion makes dest NULL
// with a zeroed value. A BLOB source into a string dest is cut to the dest
// size; a BLOB dest takes the source's bytes and size (one more for a memo
// fed a value that carries no terminator). A boolean dest ends as 0 or 1.
// Dest's NULL flag is not cleared: the caller clears it before it assigns.
void AssignConvertedValue(TExpToken& dest, const TExpToken& source);

// A numeric value as a floating-point number: smallint, integer, word and
// largeint as their numbers, float as is, BCD as its currency value / 10000;
// every other type (and a malformed BCD) 0.
long double ValueAsFloat(uint8_t dataType, const uint8_t* value) noexcept;

// A numeric value as a 32-bit integer: smallint sign-extended, integer,
// word zero-extended, the low 32 bits of a largeint; every other type,
// floats and BCD included, 0.
int32_t ValueAsInteger(uint8_t dataType, const uint8_t* value) noexcept;

// 0 and 1 stay; any other value becomes 1.
constexpr uint16_t NormalizeBooleanValue(uint16_t value) noexcept { return value == 0 ? 0 : 1; }

}  // namespace korval
