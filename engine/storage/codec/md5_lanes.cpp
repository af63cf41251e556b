#include "engine/storage/codec/md5_lanes.h"

#include <string.h>

#include <bit>
#include <cstring>

#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// One 32-bit word per message; + ^ & | ~ << >> act lane by lane. The
// lanes come in groups of eight, one vector each; the steps of the groups
// are independent of each other and interleaved, so the processor works on
// one group while another waits for the result of its last step.
constexpr size_t GroupLanes = 8;
constexpr size_t Groups = MD5Lanes / GroupLanes;
static_assert(Groups * GroupLanes == MD5Lanes);
using TLanes = uint32_t __attribute__((vector_size(4 * GroupLanes)));

// Per step: the additive constant, the left rotation, and which word of the
// block it reads.
constexpr uint32_t StepConstant[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613,
    0xFD469501, 0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193,
    0xA679438E, 0x49B40821, 0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D,
    0x02441453, 0xD8A1E681, 0xE7D3FBC8, 0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED,
    0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A, 0xFFFA3942, 0x8771F681, 0x6D9D6122,
    0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70, 0x289B7EC6, 0xEAA127FA,
    0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665, 0xF4292244,
    0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB,
    0xEB86D391};
// The same constants spread over a group's lanes, one vector a step: each
// step adds its constant straight from memory, where a constant taken as
// an immediate went through a general register and a broadcast first.
struct TLaneConstants {
  alignas(sizeof(TLanes)) uint32_t Words[64][GroupLanes];
};
constexpr TLaneConstants SpreadConstants() {
  TLaneConstants c{};
  for (size_t i = 0; i < 64; ++i)
    for (size_t k = 0; k < GroupLanes; ++k) c.Words[i][k] = StepConstant[i];
  return c;
}
constexpr TLaneConstants LaneConstants = SpreadConstants();
constexpr uint8_t RoundShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23},
                                      {6, 10, 15, 21}};
// Round r reads word (First[r] + Stride[r] * i) mod 16 at its step i.
constexpr uint8_t First[4] = {0, 1, 5, 0};
constexpr uint8_t Stride[4] = {1, 5, 3, 7};

// The sixteen steps of one round: a = b + rotl(a + mix + word + constant),
// then the four words turn by one. Inlined always, into each processor's
// version of the digest.
template <int Round>
[[gnu::always_inline]] inline void RoundSteps(TLanes (&a)[Groups], TLanes (&b)[Groups],
                                              TLanes (&c)[Groups], TLanes (&d)[Groups],
                                              const TLanes (&words)[Groups][16],
                                              const uint32_t (*constants)[GroupLanes]) noexcept {
  // Unrolled, each step's word, constant and rotation are fixed.
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    const int shift = RoundShift[Round][i & 3];
    TLanes constant;
    std::memcpy(&constant, constants[Round * 16 + i], sizeof constant);
#pragma GCC unroll 4
    for (size_t g = 0; g < Groups; ++g) {
      TLanes sum = a[g] + words[g][(First[Round] + Stride[Round] * i) & 15] + constant;
      if constexpr (Round == 0) sum += d[g] ^ (b[g] & (c[g] ^ d[g]));  // (b & c) | (~b & d)
      if constexpr (Round == 1) sum += c[g] ^ (d[g] & (b[g] ^ c[g]));  // (b & d) | (c & ~d)
      if constexpr (Round == 2) sum += b[g] ^ c[g] ^ d[g];
      if constexpr (Round == 3) sum += c[g] ^ (b[g] | ~d[g]);
      sum = (sum << shift) | (sum >> (32 - shift));
      a[g] = d[g];
      d[g] = c[g];
      c[g] = b[g];
      b[g] += sum;
    }
  }
}

// Words i .. i + 7 of eight rows, one row a lane: rows[k] holds words
// i .. i + 7 of lane k's block, and column j goes to words[i + j]. Three
// rounds of pairwise interleaving, each a shuffle the vector unit does in
// one step, instead of 64 loads and inserts of single words.
[[gnu::always_inline]] inline void TransposeRows(const TLanes (&rows)[8], TLanes* words) noexcept {
  // Within each half of 128 bits: the low or high word pairs of two rows,
  // then the low or high double-word pairs, then the halves themselves.
  TLanes t[8], u[8];
  for (int p = 0; p < 8; p += 2) {
    t[p] = __builtin_shufflevector(rows[p], rows[p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[p + 1] = __builtin_shufflevector(rows[p], rows[p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  // u[0..3]: words 0 4, 1 5, 2 6, 3 7 of rows 0-3; u[4..7] the same of rows 4-7.
  for (int q = 0; q < 8; q += 4) {
    u[q] = __builtin_shufflevector(t[q], t[q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[q + 1] = __builtin_shufflevector(t[q], t[q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[q + 2] = __builtin_shufflevector(t[q + 1], t[q + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[q + 3] = __builtin_shufflevector(t[q + 1], t[q + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int j = 0; j < 4; ++j) {
    words[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    words[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// One 64-byte block of each message, the block of lane k at blocks[k].
[[gnu::always_inline]] inline void Transform(TLanes (&state)[4][Groups],
                                             const uint8_t* const (&blocks)[MD5Lanes]) noexcept {
  TLanes words[Groups][16];
  for (size_t g = 0; g < Groups; ++g) {
    const uint8_t* const* group = blocks + g * GroupLanes;
    if constexpr (std::endian::native == std::endian::little) {
      // The block's words are little-endian, as the processor's: each half
      // block of a lane is loaded whole and the halves transposed.
      for (size_t half = 0; half < 2; ++half) {
        TLanes rows[8];
        for (size_t k = 0; k < GroupLanes; ++k) std::memcpy(&rows[k], group[k] + 32 * half, 32);
        TransposeRows(rows, words[g] + 8 * half);
      }
    } else {
      for (size_t i = 0; i < 16; ++i)
        for (size_t k = 0; k < GroupLanes; ++k) words[g][i][k] = DecodeFixed32(group[k] + 4 * i);
    }
  }
  TLanes a[Groups], b[Groups], c[Groups], d[Groups];
  for (size_t g = 0; g < Groups; ++g) {
    a[g] = state[0][g];
    b[g] = state[1][g];
    c[g] = state[2][g];
    d[g] = state[3][g];
  }
  // The table's address is made opaque: the compiler would otherwise see
  // through the loads to the values and take them as immediates again.
  const uint32_t(*constants)[GroupLanes] = LaneConstants.Words;
  asm("" : "+r"(constants));
  RoundSteps<0>(a, b, c, d, words, constants);
  RoundSteps<1>(a, b, c, d, words, constants);
  RoundSteps<2>(a, b, c, d, words, constants);
  RoundSteps<3>(a, b, c, d, words, constants);
  for (size_t g = 0; g < Groups; ++g) {
    state[0][g] += a[g];
    state[1][g] += b[g];
    state[2][g] += c[g];
    state[3][g] += d[g];
  }
}

}  // namespace

// Taken with 256-bit vectors where the processor has them (with a rotation
// and a three-way logic step of their own where it has the 512-bit
// instruction set), else as two halves of 128 bits.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void MD5DigestLanes(
    const uint8_t* const (&messages)[MD5Lanes], size_t length,
    TMD5Digest (&digests)[MD5Lanes]) noexcept {
  TLanes state[4][Groups];
  for (size_t g = 0; g < Groups; ++g) {
    state[0][g] = TLanes{} + 0x67452301u;
    state[1][g] = TLanes{} + 0xEFCDAB89u;
    state[2][g] = TLanes{} + 0x98BADCFEu;
    state[3][g] = TLanes{} + 0x10325476u;
  }
  const uint8_t* blocks[MD5Lanes];
  const size_t whole = length & ~size_t{63};
  for (size_t offset = 0; offset < whole; offset += 64) {
    for (size_t k = 0; k < MD5Lanes; ++k) blocks[k] = messages[k] + offset;
    Transform(state, blocks);
  }
  // The rest of each message, 0x80, zeros, and the length in bits as a
  // little-endian 64-bit number: one block, or two when the rest leaves
  // fewer than nine bytes of room.
  const size_t rest = length - whole;
  const size_t tailSize = rest + 9 <= 64 ? 64 : 128;
  // Lane k's tail lies at tails + k * tailSize. The zeros go in for every
  // lane at once, only over the tails used: one wide fill rather than a
  // short one per lane.
  uint8_t tails[MD5Lanes * 128];
  const size_t tailBytes = MD5Lanes * tailSize;
  std::memset(tails, 0, tailBytes);
  for (size_t k = 0; k < MD5Lanes; ++k) {
    uint8_t* tail = tails + k * tailSize;
    if (rest != 0) std::memcpy(tail, messages[k] + whole, rest);
    tail[rest] = 0x80;
    EncodeFixed64(tail + tailSize - 8, uint64_t{length} << 3);
  }
  for (size_t offset = 0; offset < tailSize; offset += 64) {
    for (size_t k = 0; k < MD5Lanes; ++k) blocks[k] = tails + k * tailSize + offset;
    Transform(state, blocks);
  }
  for (size_t k = 0; k < MD5Lanes; ++k) {
    const size_t g = k / GroupLanes, lane = k % GroupLanes;
    digests[k].A = int32_t(state[0][g][lane]);
    digests[k].B = int32_t(state[1][g][lane]);
    digests[k].C = int32_t(state[2][g][lane]);
    digests[k].D = int32_t(state[3][g][lane]);
  }
  // The tails held message bytes: cleared as the single digest clears its
  // context.
  explicit_bzero(tails, tailBytes);
}

}  // namespace korval
