#pragma once
// Byte-comparable key forms of field values.
//
// Every encoder writes big-endian bytes chosen so that comparing two keys as
// unsigned bytes, left to right, orders them exactly as the values order.
// Signed integers get their sign bit inverted; floats get the sign bit set
// when not negative and every bit inverted when negative. The encoders write
// into caller buffers and never allocate: they run for every key a B-tree
// builds.

#include <bit>
#include <cstdint>

#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// Signed 32-bit (integer, date day number, time of day): 4 bytes.
inline void IntegerToKeyBytes(int32_t value, uint8_t* dest) noexcept {
  EncodeFixed32BE(dest, static_cast<uint32_t>(value) ^ 0x80000000u);
}

// Signed 16-bit: 2 bytes.
inline void SmallIntToKeyBytes(int16_t value, uint8_t* dest) noexcept {
  EncodeFixed16BE(dest, static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u));
}

// Signed 64-bit: 8 bytes.
inline void LargeIntToKeyBytes(int64_t value, uint8_t* dest) noexcept {
  EncodeFixed64BE(dest, static_cast<uint64_t>(value) ^ 0x8000000000000000ull);
}

// A currency value as its 64-bit integer scaled by 10000: 8 bytes.
inline void CurrencyToKeyBytes(int64_t scaledValue, uint8_t* dest) noexcept {
  LargeIntToKeyBytes(scaledValue, dest);
}

// Unsigned 16-bit (word, boolean): 2 bytes, plain big-endian.
inline void WordToKeyBytes(uint16_t value, uint8_t* dest) noexcept { EncodeFixed16BE(dest, value); }

// IEEE double (float, timestamp): 8 bytes. Minus zero is not negative, so it
// gets the key of plus zero.
inline void FloatToKeyBytes(double value, uint8_t* dest) noexcept {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (value < 0) {
    bits = ~bits;
  } else {
    bits |= 0x8000000000000000ull;  // minus zero already has it
  }
  EncodeFixed64BE(dest, bits);
}

// Writes the key form of one field's value. `source` points at the stored
// value in the record (after the field's null-flag byte, little-endian as
// stored); `dest` points at the field's null byte in the key, which the
// caller writes: the key form goes to dest + 1 and takes exactly
// GetFieldKeySize(definition) bytes. Strings are copied up to their
// terminating zero and the rest of the span is zero; with `caseInsensitive`
// the copy is upper-cased with the locale (raises the locale error for a
// locale that the engine's locale table does not list).
void BuildFieldKeyValue(const TFieldDefinition& definition, const uint8_t* source, uint8_t* dest,
                        bool caseInsensitive, int32_t localeID);

}  // namespace korval
