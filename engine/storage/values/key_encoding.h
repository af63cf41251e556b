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
#include <cstring>

#include "engine/storage/values/field_types.h"

namespace korval {

namespace key_detail {

inline void StoreBigEndian16(uint16_t value, uint8_t* dest) noexcept {
  dest[0] = static_cast<uint8_t>(value >> 8);
  dest[1] = static_cast<uint8_t>(value);
}

inline void StoreBigEndian32(uint32_t value, uint8_t* dest) noexcept {
  dest[0] = static_cast<uint8_t>(value >> 24);
  dest[1] = static_cast<uint8_t>(value >> 16);
  dest[2] = static_cast<uint8_t>(value >> 8);
  dest[3] = static_cast<uint8_t>(value);
}

inline void StoreBigEndian64(uint64_t value, uint8_t* dest) noexcept {
  for (int i = 7; i >= 0; --i) {
    dest[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace key_detail

// Signed 32-bit (integer, date day number, time of day): 4 bytes.
inline void IntegerToKeyBytes(int32_t value, uint8_t* dest) noexcept {
  key_detail::StoreBigEndian32(static_cast<uint32_t>(value) ^ 0x80000000u, dest);
}

// Signed 16-bit: 2 bytes.
inline void SmallIntToKeyBytes(int16_t value, uint8_t* dest) noexcept {
  key_detail::StoreBigEndian16(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u), dest);
}

// Signed 64-bit: 8 bytes.
inline void LargeIntToKeyBytes(int64_t value, uint8_t* dest) noexcept {
  key_detail::StoreBigEndian64(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, dest);
}

// A currency value as its 64-bit integer scaled by 10000: 8 bytes.
inline void CurrencyToKeyBytes(int64_t scaledValue, uint8_t* dest) noexcept {
  LargeIntToKeyBytes(scaledValue, dest);
}

// Unsigned 16-bit (word, boolean): 2 bytes, plain big-endian.
inline void WordToKeyBytes(uint16_t value, uint8_t* dest) noexcept {
  key_detail::StoreBigEndian16(value, dest);
}

// IEEE double (float, timestamp): 8 bytes. Minus zero is not negative, so it
// gets the key of plus zero.
inline void FloatToKeyBytes(double value, uint8_t* dest) noexcept {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (value < 0) {
    bits = ~bits;
  } else {
    bits |= 0x8000000000000000ull;  // minus zero already has it
  }
  key_detail::StoreBigEndian64(bits, dest);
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
