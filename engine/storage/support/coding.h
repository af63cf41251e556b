#pragma once
// The one byte-coding module: every header, definition, page, block, entry
// and message of the engine is written and read through these, field by
// field, never through a struct overlay.
//
// Loads and stores of 16, 32 and 64 bits in little-endian (the file and wire
// byte order) and big-endian (byte-comparable keys, the cipher's halves).
// The pointer forms neither check nor allocate: REQUIRES the bytes to be
// there. TByteReader is the checked form for bytes that came from a disk or a
// peer: a read past its end raises the caller's corruption error.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

namespace coding_detail {
template <typename T>
inline T Load(const uint8_t* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Store(uint8_t* p, T v) noexcept {
  std::memcpy(p, &v, sizeof v);
}
inline uint16_t Swap(uint16_t v) noexcept { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) noexcept { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) noexcept { return __builtin_bswap64(v); }
template <typename T>
inline T ToLittle(T v) noexcept {
  if constexpr (std::endian::native == std::endian::little)
    return v;
  else
    return Swap(v);
}
template <typename T>
inline T ToBig(T v) noexcept {
  if constexpr (std::endian::native == std::endian::big)
    return v;
  else
    return Swap(v);
}
}  // namespace coding_detail

// Little-endian.
inline uint16_t DecodeFixed16(const uint8_t* p) noexcept {
  return coding_detail::ToLittle(coding_detail::Load<uint16_t>(p));
}
inline uint32_t DecodeFixed32(const uint8_t* p) noexcept {
  return coding_detail::ToLittle(coding_detail::Load<uint32_t>(p));
}
inline uint64_t DecodeFixed64(const uint8_t* p) noexcept {
  return coding_detail::ToLittle(coding_detail::Load<uint64_t>(p));
}
inline void EncodeFixed16(uint8_t* p, uint16_t v) noexcept {
  coding_detail::Store(p, coding_detail::ToLittle(v));
}
inline void EncodeFixed32(uint8_t* p, uint32_t v) noexcept {
  coding_detail::Store(p, coding_detail::ToLittle(v));
}
inline void EncodeFixed64(uint8_t* p, uint64_t v) noexcept {
  coding_detail::Store(p, coding_detail::ToLittle(v));
}
// IEEE doubles travel as their 64-bit pattern in little-endian order.
inline double DecodeDouble(const uint8_t* p) noexcept {
  return std::bit_cast<double>(DecodeFixed64(p));
}
inline void EncodeDouble(uint8_t* p, double v) noexcept {
  EncodeFixed64(p, std::bit_cast<uint64_t>(v));
}

// Big-endian.
inline uint16_t DecodeFixed16BE(const uint8_t* p) noexcept {
  return coding_detail::ToBig(coding_detail::Load<uint16_t>(p));
}
inline uint32_t DecodeFixed32BE(const uint8_t* p) noexcept {
  return coding_detail::ToBig(coding_detail::Load<uint32_t>(p));
}
inline uint64_t DecodeFixed64BE(const uint8_t* p) noexcept {
  return coding_detail::ToBig(coding_detail::Load<uint64_t>(p));
}
inline void EncodeFixed16BE(uint8_t* p, uint16_t v) noexcept {
  coding_detail::Store(p, coding_detail::ToBig(v));
}
inline void EncodeFixed32BE(uint8_t* p, uint32_t v) noexcept {
  coding_detail::Store(p, coding_detail::ToBig(v));
}
inline void EncodeFixed64BE(uint8_t* p, uint64_t v) noexcept {
  coding_detail::Store(p, coding_detail::ToBig(v));
}

// Little-endian integer of 1 to 8 bytes (widths the packed forms use).
inline uint64_t DecodeFixedWidth(const uint8_t* p, size_t width) noexcept {
  uint64_t v = 0;
  for (size_t i = width; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
inline void EncodeFixedWidth(uint8_t* p, uint64_t v, size_t width) noexcept {
  for (size_t i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Raises the engine error `code` and never returns; `context` is whatever the
// caller handed the reader (for example the names the error should carry).
// The engine's errors layer supplies RaiseCorruptionError of this type.
using TCorruptionHandler = void (*)(uint16_t code, const void* context);

// A bounded, checked reader over bytes from a disk or a peer. Every read
// checks what remains first; a read that does not fit calls the handler with
// the caller's corruption code, before anything is read.
class TByteReader {
public:
  TByteReader(std::span<const uint8_t> bytes, uint16_t corruptionCode, TCorruptionHandler handler,
              const void* context = nullptr) noexcept
      : FBytes(bytes), FCode(corruptionCode), FHandler(handler), FContext(context) {}

  size_t Position() const noexcept { return FPos; }
  size_t Remaining() const noexcept { return FBytes.size() - FPos; }
  size_t Size() const noexcept { return FBytes.size(); }

  uint8_t U8() { return *Take(1); }
  uint16_t U16() { return DecodeFixed16(Take(2)); }
  uint32_t U32() { return DecodeFixed32(Take(4)); }
  uint64_t U64() { return DecodeFixed64(Take(8)); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  double F64() { return DecodeDouble(Take(8)); }
  uint16_t U16BE() { return DecodeFixed16BE(Take(2)); }
  uint32_t U32BE() { return DecodeFixed32BE(Take(4)); }
  uint64_t U64BE() { return DecodeFixed64BE(Take(8)); }
  uint64_t UWidth(size_t width) { return DecodeFixedWidth(Take(width), width); }

  // The next `count` bytes, in place.
  std::span<const uint8_t> Bytes(size_t count) { return {Take(count), count}; }
  // A short string: a length byte, then `width` bytes of room; at most
  // `width` bytes of text are taken whatever the length byte says.
  std::string ShortString(size_t width) {
    const size_t length = std::min<size_t>(U8(), width);
    const uint8_t* room = Take(width);
    return std::string(reinterpret_cast<const char*>(room), length);
  }
  void Skip(size_t count) { Take(count); }
  // Moves to an absolute position; the end itself is a valid position.
  void Seek(size_t position) {
    if (position > FBytes.size()) Fail();
    FPos = position;
  }
  // A check of a value read from the bytes (a count, a length, a link):
  // raises the corruption error when it does not hold.
  void Require(bool condition) const {
    if (!condition) Fail();
  }
  [[noreturn]] void Fail() const {
    FHandler(FCode, FContext);
    std::abort();  // a handler must throw; returning would read out of bounds
  }

private:
  const uint8_t* Take(size_t count) {
    if (count > FBytes.size() - FPos) Fail();
    const uint8_t* p = FBytes.data() + FPos;
    FPos += count;
    return p;
  }

  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
  uint16_t FCode;
  TCorruptionHandler FHandler;
  const void* FContext;
};

// A writer over a buffer of known size, for encoders. Encoders size their
// buffers from the format's constants, so running past the end is a fault in
// the engine, not in the data: it throws std::out_of_range.
class TByteWriter {
public:
  explicit TByteWriter(std::span<uint8_t> bytes) noexcept : FBytes(bytes) {}

  size_t Position() const noexcept { return FPos; }
  size_t Remaining() const noexcept { return FBytes.size() - FPos; }

  void U8(uint8_t v) { *Take(1) = v; }
  void U16(uint16_t v) { EncodeFixed16(Take(2), v); }
  void U32(uint32_t v) { EncodeFixed32(Take(4), v); }
  void U64(uint64_t v) { EncodeFixed64(Take(8), v); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F64(double v) { EncodeDouble(Take(8), v); }
  void U16BE(uint16_t v) { EncodeFixed16BE(Take(2), v); }
  void U32BE(uint32_t v) { EncodeFixed32BE(Take(4), v); }
  void U64BE(uint64_t v) { EncodeFixed64BE(Take(8), v); }
  void UWidth(uint64_t v, size_t width) { EncodeFixedWidth(Take(width), v, width); }
  void Bytes(std::span<const uint8_t> bytes) {
    uint8_t* p = Take(bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  }
  void Zeros(size_t count) {
    uint8_t* p = Take(count);
    if (count != 0) std::memset(p, 0, count);
  }
  // The next `count` bytes, for an encoder that fills every one of them in
  // place (a run of records copied in one pass rather than a call each).
  std::span<uint8_t> Room(size_t count) { return {Take(count), count}; }
  // A short string: a length byte, then `width` bytes of room (at most 255).
  // Text that fits is stored as it stands, so stored bytes come back byte for
  // byte; longer CP932 text is cut without splitting a double-byte character.
  // The rest of the room is zero-filled.
  void ShortString(std::string_view text, size_t width) {
    const size_t room = width < 255 ? width : 255;
    const size_t length = text.size() <= room ? text.size() : rtl::LeftBytesMbcs(text, room);
    U8(static_cast<uint8_t>(length));
    Bytes({reinterpret_cast<const uint8_t*>(text.data()), length});
    Zeros(width - length);
  }
  void Seek(size_t position) {
    if (position > FBytes.size()) throw std::out_of_range("byte writer: seek past the end");
    FPos = position;
  }

private:
  uint8_t* Take(size_t count) {
    if (count > FBytes.size() - FPos) throw std::out_of_range("byte writer: write past the end");
    uint8_t* p = FBytes.data() + FPos;
    FPos += count;
    return p;
  }

  std::span<uint8_t> FBytes;
  size_t FPos = 0;
};

}  // namespace korval
