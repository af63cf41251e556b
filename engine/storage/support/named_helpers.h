#pragma once
// Helpers kept under the names the engine's design gives them, because
// callers written from the design use these names. Each is a thin form of
// something the standard library (or the runtime library) already says
// plainly; new code uses the standard library: std::max and std::min, bit
// operations or std::bitset, std::fill_n, vector assignment, std::to_string.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os/os_sync.h"
#include "platform/rtl/float_text.h"

namespace korval {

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

// Bit N (taken modulo 32) of a 32-bit flag word: tested, set or cleared.
constexpr bool TestFlagBit(int32_t value, int32_t n) noexcept {
  return (static_cast<uint32_t>(value) >> (static_cast<uint32_t>(n) & 31u)) & 1u;
}
constexpr void AssignFlagBit(int32_t& value, int32_t n, bool on) noexcept {
  const uint32_t mask = 1u << (static_cast<uint32_t>(n) & 31u);
  const uint32_t bits = static_cast<uint32_t>(value);
  value = static_cast<int32_t>(on ? (bits | mask) : (bits & ~mask));
}

// Sets `count` bytes to 0.
inline void ZeroFillBytes(uint8_t* p, uint8_t count) noexcept {
  for (uint8_t i = 0; i < count; ++i) p[i] = 0;
}

// `dest` becomes an exact copy of `source`: capacity, count and items.
template <typename T>
void CopyPointerList(const std::vector<T*>& source, std::vector<T*>& dest) {
  dest.clear();
  dest.reserve(source.capacity());
  dest.assign(source.begin(), source.end());
}

// Decimal texts of numbers ("-5", "1.5": the runtime library's general
// format for doubles).
inline std::string IntToAnsiStr(int32_t value) { return std::to_string(value); }
inline std::string Int64ToAnsiStr(int64_t value) { return std::to_string(value); }
inline std::string FloatToAnsiStr(double value) { return rtl::FloatToStr(value); }

// Critical sections held through a pointer: a section is usable exactly from
// AllocCriticalSection to FreeCriticalSection (TCriticalSection and
// std::lock_guard say the same).
inline std::unique_ptr<TCriticalSection> AllocCriticalSection() {
  return std::make_unique<TCriticalSection>();
}
inline void FreeCriticalSection(std::unique_ptr<TCriticalSection>& section) { section.reset(); }
inline void EnterSection(TCriticalSection& section) { section.Enter(); }
inline void LeaveSection(TCriticalSection& section) { section.Leave(); }

// Auto-reset events through a pointer (TAutoEvent says the same). Created
// not signalled; SignalEvent is false and WaitForEventSignal EventWaitFailed
// when there is no event; closing frees the event and empties the reference.
inline std::unique_ptr<TAutoEvent> CreateAutoEvent() { return std::make_unique<TAutoEvent>(); }
inline bool SignalEvent(TAutoEvent* event) {
  if (event == nullptr) return false;
  event->Signal();
  return true;
}
inline int32_t WaitForEventSignal(TAutoEvent* event, uint32_t milliseconds) {
  return event == nullptr ? EventWaitFailed : event->Wait(milliseconds);
}
inline void CloseEventHandle(std::unique_ptr<TAutoEvent>& event) { event.reset(); }

}  // namespace korval
