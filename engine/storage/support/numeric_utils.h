#pragma once
// Small integer helpers: counters that wrap, negation without overflow,
// rounding to a unit.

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

}  // namespace korval
