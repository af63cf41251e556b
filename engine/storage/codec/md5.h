#pragma once
// MD5 message digests (RFC 1321): file-header signatures, password digests,
// record hashes and message signatures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korval {

// A digest as four signed 32-bit words. The digest's 16 bytes in standard
// order are A, B, C, D, each little-endian: byte 0 is the low byte of A.
// Files and messages store exactly those 16 bytes (EncodeMD5Digest).
struct TMD5Digest {
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = 0;
  int32_t D = 0;

  bool operator==(const TMD5Digest&) const = default;
};

constexpr size_t MD5DigestBytes = 16;

// Digest of the text's bytes, without any terminator; the empty text gives
// the digest of zero bytes.
TMD5Digest MD5DigestString(std::string_view text) noexcept;

// Digest of `length` bytes at `buffer` (which may be null when length is 0).
TMD5Digest MD5DigestBuffer(const void* buffer, size_t length) noexcept;

// All four words equal.
bool MD5DigestsEqual(const TMD5Digest& left, const TMD5Digest& right) noexcept;

// 32 upper-case hexadecimal digits, two per byte, in byte order.
std::string MD5DigestToHex(const TMD5Digest& digest);

// The 16 stored bytes of a digest, and back.
void EncodeMD5Digest(const TMD5Digest& digest, uint8_t* dest) noexcept;
TMD5Digest DecodeMD5Digest(const uint8_t* source) noexcept;

}  // namespace korval
