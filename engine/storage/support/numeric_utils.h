#pragma once
// Small integer helpers: counters that wrap, rounding to a unit, flag bits,
// minimum and maximum per engine type.

#include <cstdint>

namespace korval {

// N + 1, or 1 when N is the largest 32-bit integer (counters such as record
// IDs and BLOB signatures wrap to 1, never to 0 or below).
constexpr int32_t IncrementWrapped(int32_t n) noexcept { return n == INT32_MAX ? 1 : n + 1; }

// -N; the smallest integer, which has no positive counterpart, stays itself
// (two's complement) instead of overflowing.
constexpr int32_t NegateInteger(int32_t n) noexcept {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
}

// N when it is a multiple of `unit`, else the next multiple above it. A unit
// of 0 or below leaves N unchanged.
constexpr int64_t RoundUpToMultiple(int64_t n, int64_t unit) noexcept {
  if (unit <= 0) return n;
  const int64_t rest = n % unit;
  if (rest == 0) return n;
  return rest > 0 ? n + (unit - rest) : n - rest;
}

// Bit N (taken modulo 32) of a 32-bit value.
constexpr bool TestFlagBit(int32_t value, int32_t n) noexcept {
  return (static_cast<uint32_t>(value) >> (static_cast<uint32_t>(n) & 31u)) & 1u;
}
constexpr void AssignFlagBit(int32_t& value, int32_t n, bool on) noexcept {
  const uint32_t mask = 1u << (static_cast<uint32_t>(n) & 31u);
  const uint32_t bits = static_cast<uint32_t>(value);
  value = static_cast<int32_t>(on ? (bits | mask) : (bits & ~mask));
}

// Minimum and maximum per engine type; on equal values either is returned.
constexpr int32_t IntegerMax(int32_t a, int32_t b) noexcept { return a > b ? a : b; }
constexpr int32_t IntegerMin(int32_t a, int32_t b) noexcept { return a < b ? a : b; }
constexpr int64_t LargeIntMax(int64_t a, int64_t b) noexcept { return a > b ? a : b; }
constexpr int64_t LargeIntMin(int64_t a, int64_t b) noexcept { return a < b ? a : b; }
constexpr uint16_t WordMax(uint16_t a, uint16_t b) noexcept { return a > b ? a : b; }
constexpr uint16_t WordMin(uint16_t a, uint16_t b) noexcept { return a < b ? a : b; }
constexpr int16_t SmallIntMax(int16_t a, int16_t b) noexcept { return a > b ? a : b; }
constexpr int16_t SmallIntMin(int16_t a, int16_t b) noexcept { return a < b ? a : b; }
constexpr double FloatMax(double a, double b) noexcept { return a > b ? a : b; }
constexpr double FloatMin(double a, double b) noexcept { return a < b ? a : b; }
constexpr uint8_t ByteMax(uint8_t a, uint8_t b) noexcept { return a > b ? a : b; }
constexpr uint8_t ByteMin(uint8_t a, uint8_t b) noexcept { return a < b ? a : b; }

}  // namespace korval
