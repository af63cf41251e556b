#include "engine/storage/codec/md5.h"

#include <string.h>

#include <bit>
#include <cstring>

#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// The working context of one digest: chaining state, the message length in
// bytes so far, and the partial 64-byte block not yet processed.
struct TMD5Context {
  uint32_t State[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  uint64_t ByteCount = 0;
  uint8_t Buffer[64] = {};
};

// One 64-byte block: four rounds of sixteen steps. Message words are read
// little-endian straight from the block, which need not be aligned. Each step
// adds the message word, the constant and the part of the round function
// that does not involve the newest word first, so that the chain through the
// newest word (the only dependency between steps) stays short.
void Transform(uint32_t state[4], const uint8_t* block) noexcept {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

// w = x1 + rotl(w + f(x1, y, z) + word + k, s); x1 is the newest word.
#define KORVAL_MD5_WORD(i) DecodeFixed32(block + 4 * (i))
#define KORVAL_MD5_F(w, x1, y, z, i, k, s) \
  w += KORVAL_MD5_WORD(i) + (k);           \
  w += (z) ^ ((x1) & ((y) ^ (z)));         \
  w = std::rotl(w, s) + (x1);
// G = (x1 & z) | (y & ~z): the two halves never share a bit, so they may be
// added, and y & ~z is ready before x1.
#define KORVAL_MD5_G(w, x1, y, z, i, k, s)      \
  w += KORVAL_MD5_WORD(i) + (k) + ((y) & ~(z)); \
  w += (x1) & (z);                              \
  w = std::rotl(w, s) + (x1);
#define KORVAL_MD5_H(w, x1, y, z, i, k, s) \
  w += KORVAL_MD5_WORD(i) + (k);           \
  w += (x1) ^ ((y) ^ (z));                 \
  w = std::rotl(w, s) + (x1);
#define KORVAL_MD5_I(w, x1, y, z, i, k, s) \
  w += KORVAL_MD5_WORD(i) + (k);           \
  w += (y) ^ ((x1) | ~(z));                \
  w = std::rotl(w, s) + (x1);

  KORVAL_MD5_F(a, b, c, d, 0, 0xD76AA478, 7)
  KORVAL_MD5_F(d, a, b, c, 1, 0xE8C7B756, 12)
  KORVAL_MD5_F(c, d, a, b, 2, 0x242070DB, 17)
  KORVAL_MD5_F(b, c, d, a, 3, 0xC1BDCEEE, 22)
  KORVAL_MD5_F(a, b, c, d, 4, 0xF57C0FAF, 7)
  KORVAL_MD5_F(d, a, b, c, 5, 0x4787C62A, 12)
  KORVAL_MD5_F(c, d, a, b, 6, 0xA8304613, 17)
  KORVAL_MD5_F(b, c, d, a, 7, 0xFD469501, 22)
  KORVAL_MD5_F(a, b, c, d, 8, 0x698098D8, 7)
  KORVAL_MD5_F(d, a, b, c, 9, 0x8B44F7AF, 12)
  KORVAL_MD5_F(c, d, a, b, 10, 0xFFFF5BB1, 17)
  KORVAL_MD5_F(b, c, d, a, 11, 0x895CD7BE, 22)
  KORVAL_MD5_F(a, b, c, d, 12, 0x6B901122, 7)
  KORVAL_MD5_F(d, a, b, c, 13, 0xFD987193, 12)
  KORVAL_MD5_F(c, d, a, b, 14, 0xA679438E, 17)
  KORVAL_MD5_F(b, c, d, a, 15, 0x49B40821, 22)

  KORVAL_MD5_G(a, b, c, d, 1, 0xF61E2562, 5)
  KORVAL_MD5_G(d, a, b, c, 6, 0xC040B340, 9)
  KORVAL_MD5_G(c, d, a, b, 11, 0x265E5A51, 14)
  KORVAL_MD5_G(b, c, d, a, 0, 0xE9B6C7AA, 20)
  KORVAL_MD5_G(a, b, c, d, 5, 0xD62F105D, 5)
  KORVAL_MD5_G(d, a, b, c, 10, 0x02441453, 9)
  KORVAL_MD5_G(c, d, a, b, 15, 0xD8A1E681, 14)
  KORVAL_MD5_G(b, c, d, a, 4, 0xE7D3FBC8, 20)
  KORVAL_MD5_G(a, b, c, d, 9, 0x21E1CDE6, 5)
  KORVAL_MD5_G(d, a, b, c, 14, 0xC33707D6, 9)
  KORVAL_MD5_G(c, d, a, b, 3, 0xF4D50D87, 14)
  KORVAL_MD5_G(b, c, d, a, 8, 0x455A14ED, 20)
  KORVAL_MD5_G(a, b, c, d, 13, 0xA9E3E905, 5)
  KORVAL_MD5_G(d, a, b, c, 2, 0xFCEFA3F8, 9)
  KORVAL_MD5_G(c, d, a, b, 7, 0x676F02D9, 14)
  KORVAL_MD5_G(b, c, d, a, 12, 0x8D2A4C8A, 20)

  KORVAL_MD5_H(a, b, c, d, 5, 0xFFFA3942, 4)
  KORVAL_MD5_H(d, a, b, c, 8, 0x8771F681, 11)
  KORVAL_MD5_H(c, d, a, b, 11, 0x6D9D6122, 16)
  KORVAL_MD5_H(b, c, d, a, 14, 0xFDE5380C, 23)
  KORVAL_MD5_H(a, b, c, d, 1, 0xA4BEEA44, 4)
  KORVAL_MD5_H(d, a, b, c, 4, 0x4BDECFA9, 11)
  KORVAL_MD5_H(c, d, a, b, 7, 0xF6BB4B60, 16)
  KORVAL_MD5_H(b, c, d, a, 10, 0xBEBFBC70, 23)
  KORVAL_MD5_H(a, b, c, d, 13, 0x289B7EC6, 4)
  KORVAL_MD5_H(d, a, b, c, 0, 0xEAA127FA, 11)
  KORVAL_MD5_H(c, d, a, b, 3, 0xD4EF3085, 16)
  KORVAL_MD5_H(b, c, d, a, 6, 0x04881D05, 23)
  KORVAL_MD5_H(a, b, c, d, 9, 0xD9D4D039, 4)
  KORVAL_MD5_H(d, a, b, c, 12, 0xE6DB99E5, 11)
  KORVAL_MD5_H(c, d, a, b, 15, 0x1FA27CF8, 16)
  KORVAL_MD5_H(b, c, d, a, 2, 0xC4AC5665, 23)

  KORVAL_MD5_I(a, b, c, d, 0, 0xF4292244, 6)
  KORVAL_MD5_I(d, a, b, c, 7, 0x432AFF97, 10)
  KORVAL_MD5_I(c, d, a, b, 14, 0xAB9423A7, 15)
  KORVAL_MD5_I(b, c, d, a, 5, 0xFC93A039, 21)
  KORVAL_MD5_I(a, b, c, d, 12, 0x655B59C3, 6)
  KORVAL_MD5_I(d, a, b, c, 3, 0x8F0CCC92, 10)
  KORVAL_MD5_I(c, d, a, b, 10, 0xFFEFF47D, 15)
  KORVAL_MD5_I(b, c, d, a, 1, 0x85845DD1, 21)
  KORVAL_MD5_I(a, b, c, d, 8, 0x6FA87E4F, 6)
  KORVAL_MD5_I(d, a, b, c, 15, 0xFE2CE6E0, 10)
  KORVAL_MD5_I(c, d, a, b, 6, 0xA3014314, 15)
  KORVAL_MD5_I(b, c, d, a, 13, 0x4E0811A1, 21)
  KORVAL_MD5_I(a, b, c, d, 4, 0xF7537E82, 6)
  KORVAL_MD5_I(d, a, b, c, 11, 0xBD3AF235, 10)
  KORVAL_MD5_I(c, d, a, b, 2, 0x2AD7D2BB, 15)
  KORVAL_MD5_I(b, c, d, a, 9, 0xEB86D391, 21)

#undef KORVAL_MD5_WORD
#undef KORVAL_MD5_F
#undef KORVAL_MD5_G
#undef KORVAL_MD5_H
#undef KORVAL_MD5_I

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Update(TMD5Context& context, const uint8_t* data, size_t length) noexcept {
  size_t used = size_t(context.ByteCount & 63);
  context.ByteCount += length;
  if (used != 0) {
    size_t room = 64 - used;
    if (length < room) {
      std::memcpy(context.Buffer + used, data, length);
      return;
    }
    std::memcpy(context.Buffer + used, data, room);
    Transform(context.State, context.Buffer);
    data += room;
    length -= room;
  }
  // Whole blocks straight from the caller's bytes, without copying.
  for (; length >= 64; data += 64, length -= 64) Transform(context.State, data);
  if (length != 0) std::memcpy(context.Buffer, data, length);
}

// Appends 0x80, zeros up to 56 mod 64, and the message length in bits as a
// little-endian 64-bit number; returns the state words.
TMD5Digest Final(TMD5Context& context) noexcept {
  uint64_t bitCount = context.ByteCount << 3;
  size_t used = size_t(context.ByteCount & 63);
  context.Buffer[used++] = 0x80;
  if (used > 56) {
    std::memset(context.Buffer + used, 0, 64 - used);
    Transform(context.State, context.Buffer);
    used = 0;
  }
  std::memset(context.Buffer + used, 0, 56 - used);
  EncodeFixed64(context.Buffer + 56, bitCount);
  Transform(context.State, context.Buffer);

  TMD5Digest digest;
  digest.A = int32_t(context.State[0]);
  digest.B = int32_t(context.State[1]);
  digest.C = int32_t(context.State[2]);
  digest.D = int32_t(context.State[3]);
  // The context held message bytes (passwords among them): clear it in a
  // way the compiler may not drop as a dead store.
  explicit_bzero(&context, sizeof context);
  return digest;
}

}  // namespace

TMD5Digest MD5DigestBuffer(const void* buffer, size_t length) noexcept {
  TMD5Context context;
  if (length != 0) Update(context, static_cast<const uint8_t*>(buffer), length);
  return Final(context);
}

TMD5Digest MD5DigestString(std::string_view text) noexcept {
  return MD5DigestBuffer(text.data(), text.size());
}

bool MD5DigestsEqual(const TMD5Digest& left, const TMD5Digest& right) noexcept {
  return left.A == right.A && left.B == right.B && left.C == right.C && left.D == right.D;
}

std::string MD5DigestToHex(const TMD5Digest& digest) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  uint8_t bytes[MD5DigestBytes];
  EncodeMD5Digest(digest, bytes);
  std::string text(2 * MD5DigestBytes, '0');
  for (size_t i = 0; i < MD5DigestBytes; ++i) {
    text[2 * i] = Digits[bytes[i] >> 4];
    text[2 * i + 1] = Digits[bytes[i] & 0x0F];
  }
  return text;
}

void EncodeMD5Digest(const TMD5Digest& digest, uint8_t* dest) noexcept {
  EncodeFixed32(dest, uint32_t(digest.A));
  EncodeFixed32(dest + 4, uint32_t(digest.B));
  EncodeFixed32(dest + 8, uint32_t(digest.C));
  EncodeFixed32(dest + 12, uint32_t(digest.D));
}

TMD5Digest DecodeMD5Digest(const uint8_t* source) noexcept {
  TMD5Digest digest;
  digest.A = int32_t(DecodeFixed32(source));
  digest.B = int32_t(DecodeFixed32(source + 4));
  digest.C = int32_t(DecodeFixed32(source + 8));
  digest.D = int32_t(DecodeFixed32(source + 12));
  return digest;
}

}  // namespace korval
