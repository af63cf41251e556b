/*
 * Encodes and decodes the journal's headers and frames and computes the checksum that guards both.
 * A frame is a fixed prefix followed by its payload, and it is built at the end of a growable byte
 * buffer. It is either appended and sealed in one call, or reserved, filled in by the caller,
 * trimmed and then sealed, in that order, because the seal sums what the earlier steps wrote. The
 * salt seeds each frame's checksum, so a frame decodes under the salt it was sealed with. Decoding
 * returns nothing for bytes that are short, fail the checksum or hold values out of range.
 */
#include "engine/storage/cache/journal_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// Magic 8, salt 4, frame count 4, frames' end 8 and a zero word 4 make 28 bytes. The checksum
// stands right behind them, at offset 28, and so does not sum itself.
constexpr size_t HEADER_CHECKED_SIZE = 28;

}  // namespace

namespace {

// It must stay odd: multiplying by an odd number modulo 2^64 can be undone, which the bijection
// below rests on.
constexpr uint64_t ChecksumMultiplier = 0x9E3779B97F4A7C15ull;

// One step: a bijection of h for a given word, and of the word for a given h.
inline uint64_t ChecksumStep(uint64_t h, uint64_t word) noexcept {
  h ^= word;
  h *= ChecksumMultiplier;
  return h ^ (h >> 29);
}

// Mixing in the byte count tells a short tail padded with zeros from the same bytes followed by
// real zeros. The lanes go in one after another, so swapping two of them changes the result. The
// last line folds the high half into the 32 bits kept.
uint32_t FinishChecksum(size_t byteCount, const uint64_t (&lane)[4]) noexcept {
  uint64_t h = ChecksumStep(0, byteCount);
  for (uint64_t value : lane) h = ChecksumStep(h, value);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Versions 1 and 2.
uint32_t StepChecksum(uint32_t seed, std::span<const uint8_t> bytes) noexcept {
  // Four lanes side by side, so the multiplications overlap.
  uint64_t lane[4] = {seed, uint64_t{seed} + 1, uint64_t{seed} + 2, uint64_t{seed} + 3};
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; p += 32, left -= 32)
    for (int i = 0; i < 4; ++i) lane[i] = ChecksumStep(lane[i], DecodeFixed64(p + 8 * i));
  uint8_t tail[32] = {};
  std::memcpy(tail, p, left);
  // Rounds the tail up to whole words: 13 bytes left give two words, for lanes 0 and 1, the second
  // holding 5 bytes and 3 zeros. At most 31 bytes are left, so the lane index stays below 4.
  for (size_t i = 0; i < (left + 7) / 8; ++i)
    lane[i] = ChecksumStep(lane[i], DecodeFixed64(tail + 8 * i));
  return FinishChecksum(bytes.size(), lane);
}

// Version 3: the CRC-32C lanes. TCrcLanes sums a run of words given in
// pieces (each piece but the last a whole number of words), copying them
// on the way when asked.
struct TCrcLanes {
  // The seeds wrap at 32 bits here, while StepChecksum adds in 64 bits.
  uint32_t Lane[4];
  size_t Words = 0;  // words summed so far: the next goes to lane Words % 4
  explicit TCrcLanes(uint32_t seed) noexcept : Lane{seed, seed + 1, seed + 2, seed + 3} {}
  // `byteCount` is the total over all pieces. The lanes count words, so they cannot tell how many
  // bytes of a padded last word were real.
  uint32_t Finish(size_t byteCount) const noexcept {
    const uint64_t lane[4] = {Lane[0], Lane[1], Lane[2], Lane[3]};
    return FinishChecksum(byteCount, lane);
  }
};

// Built on first use, which the language makes safe between threads. Entry n is the remainder of
// the byte n, low bit first: 128 shifts down to 1 in seven rounds and the eighth gives 0x82F63B78.
const std::array<uint32_t, 256>& Crc32cTable() noexcept {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Takes the word's bytes lowest first and does not invert the sum at either end, which matches the
// crc32 instruction. The result stays below 2^32, since table entries are 32 bits wide and the old
// sum is shifted right.
uint64_t PortableCrcWord(uint64_t crc, uint64_t word) noexcept {
  const auto& table = Crc32cTable();
  for (int k = 0; k < 8; ++k, word >>= 8) crc = table[(crc ^ word) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The words of `bytes` into the lanes (a last partial word padded with zero
// bytes), copied to `copyTo` when it is not null. `crc.At(lane, q)` updates
// a lane by the word at q. Rounds of 64 bytes: the copy in wide moves, then
// two words into each lane, every lane in a register.
template <bool Copy, class Crc>
[[gnu::always_inline]] inline void AddCrcWords(TCrcLanes& sum, const uint8_t* p, size_t n,
                                               uint8_t* copyTo, Crc crc) {
  // Rotates the lanes so that the next word falls to local lane 0. After a piece of two words r is
  // 2, and local lane 0 is Lane[2].
  const size_t r = sum.Words % 4;
  // 64 bits wide in registers, as the CRC instruction takes them.
  uint64_t lanes[4] = {sum.Lane[r], sum.Lane[(r + 1) % 4], sum.Lane[(r + 2) % 4],
                       sum.Lane[(r + 3) % 4]};
  // For n = 100 there are 12 whole words: one round takes 8 of them, the loop below the other 4,
  // and the last 4 bytes become a padded thirteenth word.
  size_t words = n / 8;
  const uint8_t* const roundsEnd = p + (words / 8) * 64;
  uint64_t l0 = lanes[0], l1 = lanes[1], l2 = lanes[2], l3 = lanes[3];
  for (; p != roundsEnd; p += 64) {
    if constexpr (Copy) {
      std::memcpy(copyTo, p, 64);
      copyTo += 64;
    }
    l0 = crc.At(l0, p);
    l1 = crc.At(l1, p + 8);
    l2 = crc.At(l2, p + 16);
    l3 = crc.At(l3, p + 24);
    l0 = crc.At(l0, p + 32);
    l1 = crc.At(l1, p + 40);
    l2 = crc.At(l2, p + 48);
    l3 = crc.At(l3, p + 56);
  }
  lanes[0] = l0, lanes[1] = l1, lanes[2] = l2, lanes[3] = l3;
  // A round takes 8 words, a multiple of the 4 lanes, so the words left over start again at local
  // lane 0.
  size_t k = 0;
  for (size_t i = (words / 8) * 8; i < words; ++i, k = (k + 1) % 4, p += 8) {
    if constexpr (Copy) {
      std::memcpy(copyTo, p, 8);
      copyTo += 8;
    }
    lanes[k] = crc.At(lanes[k], p);
  }
  // The padding goes into the sum but not into the copy, so nothing is written past n bytes of
  // `copyTo`. The padded word counts as a whole one, which is why a piece with a partial word must
  // be the last.
  if (const size_t left = n % 8; left != 0) {
    uint8_t tail[8] = {};
    std::memcpy(tail, p, left);
    if constexpr (Copy) std::memcpy(copyTo, p, left);
    lanes[k] = crc.At(lanes[k], tail);
    ++words;
  }
  // Undoes the rotation. The cast loses nothing, as both ways of summing leave the upper 32 bits
  // zero.
  for (size_t i = 0; i < 4; ++i) sum.Lane[(r + i) % 4] = static_cast<uint32_t>(lanes[i]);
  sum.Words += words;
}

// Decides once, ahead of the loops, whether to copy, so the loops carry no test for it.
template <class Crc>
[[gnu::always_inline]] inline void AddCrcWords(TCrcLanes& sum, const uint8_t* p, size_t n,
                                               uint8_t* copyTo, Crc crc) {
  if (copyTo != nullptr)
    AddCrcWords<true>(sum, p, n, copyTo, crc);
  else
    AddCrcWords<false>(sum, p, n, copyTo, crc);
}

struct TPortableCrc {
  uint64_t At(uint64_t crc, const uint8_t* q) const noexcept {
    return PortableCrcWord(crc, DecodeFixed64(q));
  }
};

void AddPortable(TCrcLanes& sum, const uint8_t* p, size_t n, uint8_t* copyTo) {
  AddCrcWords(sum, p, n, copyTo, TPortableCrc{});
}

#if defined(__x86_64__)
// The crc32 instruction takes its word straight from memory (a little-endian
// load, as the sum asks): one instruction a word.
struct THardwareCrc {
  // Tells the compiler that the instruction reads all eight bytes, so that stores to them, such as
  // the padded tail's, are done first. Being made of bytes, it asks for no alignment.
  struct TWord {
    uint8_t Bytes[8];
  };
  [[gnu::target("sse4.2")]] uint64_t At(uint64_t crc, const uint8_t* q) const noexcept {
    asm("crc32q %1, %0" : "+r"(crc) : "m"(*reinterpret_cast<const TWord*>(q)));
    return crc;
  }
};
// May run only where the processor has SSE4.2; AddWords checks that. The attribute lets At be
// inlined into the loops.
[[gnu::target("sse4.2")]] void AddHardware(TCrcLanes& sum, const uint8_t* p, size_t n,
                                           uint8_t* copyTo) {
  AddCrcWords(sum, p, n, copyTo, THardwareCrc{});
}
#endif

using TAddWords = void (*)(TCrcLanes&, const uint8_t*, size_t, uint8_t*);

// The processor is asked once and the answer kept. Both functions give the same sums, so the
// choice does not show in the journal's bytes.
TAddWords AddWords() noexcept {
#if defined(__x86_64__)
  static const TAddWords chosen = __builtin_cpu_supports("sse4.2") ? AddHardware : AddPortable;
  return chosen;
#else
  return AddPortable;
#endif
}

}  // namespace

// Copies the bytes but keeps this object's allocation when it is large enough. The size test
// avoids calling memcpy on a null pointer when both are empty.
TJournalBytes& TJournalBytes::operator=(const TJournalBytes& other) {
  if (this == &other) return *this;
  resize(other.FSize);
  if (FSize > 0) std::memcpy(FData.get(), other.FData.get(), FSize);
  return *this;
}

// Bytes gained are not initialised, so the caller must write them before they are read. Growing
// past the capacity moves the data and leaves old pointers into it dangling; shrinking keeps the
// allocation.
void TJournalBytes::resize(size_t size) {
  if (size > FCapacity) {
    // A slip's journal holds some 64 KB: the first allocation takes room for
    // a few of them at once, so that the first commits do not copy the
    // frames over and over as they grow (pages of it not written to are
    // never touched).
    constexpr size_t FIRST_CAPACITY = size_t{256} * 1024;
    // At least doubling keeps repeated appends cheap: from 256 KB, a request for 300 KB takes 512
    // KB, and one for 600 KB takes just that.
    const size_t capacity = std::max({size, FCapacity * 2, FIRST_CAPACITY});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (FSize > 0) std::memcpy(grown.get(), FData.get(), FSize);
    FData = std::move(grown);
    FCapacity = capacity;
  }
  FSize = size;
}

bool TJournalBytes::operator==(const TJournalBytes& other) const noexcept {
  return FSize == other.FSize && (FSize == 0 || std::memcmp(data(), other.data(), FSize) == 0);
}

// The version must be the one the bytes were written under, since the two methods give different
// sums for the same input.
uint32_t JournalChecksum(uint32_t seed, std::span<const uint8_t> bytes, uint8_t version) noexcept {
  if (version < 3) return StepChecksum(seed, bytes);
  TCrcLanes sum(seed);
  AddWords()(sum, bytes.data(), bytes.size(), nullptr);
  return sum.Finish(bytes.size());
}

// The version 3 sum worked out by table on every processor, for comparison with what AddWords
// chose.
uint32_t PortableJournalChecksum(uint32_t seed, std::span<const uint8_t> bytes) noexcept {
  TCrcLanes sum(seed);
  AddPortable(sum, bytes.data(), bytes.size(), nullptr);
  return sum.Finish(bytes.size());
}

void EncodeJournalHeader(const TJournalHeader& header,
                         std::span<uint8_t, JOURNAL_HEADER_SIZE> out) {
  TByteWriter w(out);
  const char* magic = header.Version >= 3   ? JOURNAL_MAGIC
                      : header.Version == 2 ? JOURNAL_MAGIC_V2
                                            : JOURNAL_MAGIC_V1;
  w.Bytes({reinterpret_cast<const uint8_t*>(magic), 8});
  w.U32(header.Salt);
  w.U32(header.FrameCount);
  w.I64(header.FramesEnd);
  w.U32(0);
  // Must come last, as it sums the 28 bytes written above, the magic included.
  w.U32(JournalChecksum(0, out.first(HEADER_CHECKED_SIZE), header.Version));
}

std::optional<TJournalHeader> DecodeJournalHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < JOURNAL_HEADER_SIZE) return std::nullopt;
  TJournalHeader header;
  if (std::memcmp(bytes.data(), JOURNAL_MAGIC, 8) == 0)
    header.Version = 3;
  else if (std::memcmp(bytes.data(), JOURNAL_MAGIC_V2, 8) == 0)
    header.Version = 2;
  else if (std::memcmp(bytes.data(), JOURNAL_MAGIC_V1, 8) == 0)
    header.Version = 1;
  else
    return std::nullopt;
  // The magic had to be read first, because the version picks the checksum method. No other field
  // is used until the sum agrees.
  if (DecodeFixed32(bytes.data() + 28) !=
      JournalChecksum(0, bytes.first(HEADER_CHECKED_SIZE), header.Version))
    return std::nullopt;
  header.Salt = DecodeFixed32(bytes.data() + 8);
  header.FrameCount = DecodeFixed32(bytes.data() + 12);
  header.FramesEnd = static_cast<int64_t>(DecodeFixed64(bytes.data() + 16));
  // Each frame takes at least its prefix, so a smaller end contradicts the count. The 64-bit
  // product cannot overflow for a 32-bit count.
  const int64_t leastEnd =
      JOURNAL_FRAMES_OFFSET + int64_t{header.FrameCount} * int64_t{JOURNAL_FRAME_PREFIX_SIZE};
  if (header.FrameCount == 0 || header.FramesEnd < leastEnd) return std::nullopt;
  return header;
}

// The area holds two headers side by side. If one is damaged the other serves; if both are sound
// the one counting more frames wins, and the first on a tie.
std::optional<TJournalHeader> DecodeJournalHeaders(std::span<const uint8_t> bytes) {
  if (bytes.size() < JOURNAL_HEADER_AREA_SIZE) return std::nullopt;
  const std::optional<TJournalHeader> first = DecodeJournalHeader(bytes);
  const std::optional<TJournalHeader> second =
      DecodeJournalHeader(bytes.subspan(JOURNAL_HEADER_SIZE));
  if (!first) return second;
  if (!second) return first;
  return second->FrameCount > first->FrameCount ? second : first;
}

namespace {

// Behind the payload size 4, checksum 4, kind 1, zero byte 1 and file number 2.
constexpr size_t FRAME_ZERO_TAIL_OFFSET = 12;

std::array<uint8_t, JOURNAL_FRAME_PREFIX_SIZE> FramePrefix(TJournalFrameKind kind,
                                                           uint16_t fileNumber, int64_t value,
                                                           uint32_t payloadSize,
                                                           uint32_t zeroTail) {
  std::array<uint8_t, JOURNAL_FRAME_PREFIX_SIZE> prefix{};
  TByteWriter w(prefix);
  w.U32(payloadSize);
  w.U32(0);  // the checksum, sealed once the payload is in
  w.U8(static_cast<uint8_t>(kind));
  w.U8(0);
  w.U16(fileNumber);
  w.U32(zeroTail);
  w.I64(value);
  return prefix;
}

// Zero bytes at the end of `bytes`: 128 bytes at a time while they are all
// zero (a block's unused end is long: sixteen words OR-ed, mostly straight
// from memory), then 32, then a word, then a byte at a time.
size_t TrailingZeros(std::span<const uint8_t> bytes) noexcept {
  const uint8_t* data = bytes.data();
  size_t end = bytes.size();
  // Each loop stops at the first stretch with a set bit and leaves it to the next, finer one. With
  // 200 bytes whose last non-zero is at index 50, `end` goes 200, 72, 56, 51, and the result is
  // 149.
  while (end >= 128) {
    const uint8_t* q = data + end - 128;
    uint64_t any = 0;
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) any |= DecodeFixed64(q + 8 * i);
    if (any != 0) break;
    end -= 128;
  }
  while (end >= 32) {
    const uint8_t* q = data + end - 32;
    if ((DecodeFixed64(q) | DecodeFixed64(q + 8) | DecodeFixed64(q + 16) | DecodeFixed64(q + 24)) !=
        0)
      break;
    end -= 32;
  }
  while (end >= 8 && DecodeFixed64(data + end - 8) == 0) end -= 8;
  while (end > 0 && bytes[end - 1] == 0) --end;
  return bytes.size() - end;
}

// Adds the frame: the prefix, then the payload copied and summed in one
// pass (version 3), or copied and then summed (earlier versions, written
// only by tests).
void AppendFrame(TJournalBytes& out, uint32_t salt, TJournalFrameKind kind, uint16_t fileNumber,
                 int64_t value, std::span<const uint8_t> payload, uint32_t zeroTail,
                 uint8_t version = JOURNAL_VERSION) {
  // An offset rather than a pointer, because the resize below may move the buffer. For the same
  // reason `payload` must not lie inside `out`.
  const size_t start = out.size();
  const auto prefix =
      FramePrefix(kind, fileNumber, value, static_cast<uint32_t>(payload.size()), zeroTail);
  out.resize(start + prefix.size() + payload.size());
  uint8_t* frame = out.data() + start;
  std::memcpy(frame, prefix.data(), prefix.size());
  if (version < 3) {
    if (!payload.empty()) std::memcpy(frame + prefix.size(), payload.data(), payload.size());
    EncodeFixed32(frame + 4,
                  JournalChecksum(salt, std::span<const uint8_t>(out).subspan(start + 8), version));
    return;
  }
  TCrcLanes sum(salt);
  const TAddWords add = AddWords();
  // The sum starts at offset 8, past the size and the checksum. The size is still covered, as it
  // is part of the byte count given to Finish. This piece must be whole words so that the payload
  // goes on in the right lane.
  add(sum, frame + 8, prefix.size() - 8, nullptr);
  add(sum, payload.data(), payload.size(), frame + prefix.size());
  EncodeFixed32(frame + 4, sum.Finish(prefix.size() - 8 + payload.size()));
}

}  // namespace

// Reserves a frame whose payload the caller fills in. It returns the payload's offset, whereas
// TrimJournalFrame and SealJournalFrame take the frame's start, one prefix size earlier.
size_t AppendJournalFrame(TJournalBytes& out, TJournalFrameKind kind, uint16_t fileNumber,
                          int64_t value, uint32_t payloadSize) {
  const size_t start = out.size();
  const auto prefix = FramePrefix(kind, fileNumber, value, payloadSize, 0);
  out.resize(start + JOURNAL_FRAME_PREFIX_SIZE + payloadSize);
  std::memcpy(out.data() + start, prefix.data(), prefix.size());
  return start + JOURNAL_FRAME_PREFIX_SIZE;
}

// The frame must be the last in `out` and not yet sealed, since its size and zero tail change
// here. A payload of 4096 bytes ending in 1000 zeros becomes 3096 bytes with a zero tail of 1000;
// one of zeros alone becomes empty.
void TrimJournalFrame(TJournalBytes& out, size_t frameStart) {
  const size_t payload = frameStart + JOURNAL_FRAME_PREFIX_SIZE;
  const size_t zeros = TrailingZeros(std::span<const uint8_t>(out).subspan(payload));
  if (zeros == 0) return;
  out.resize(out.size() - zeros);
  EncodeFixed32(out.data() + frameStart, static_cast<uint32_t>(out.size() - payload));
  EncodeFixed32(out.data() + frameStart + FRAME_ZERO_TAIL_OFFSET, static_cast<uint32_t>(zeros));
}

void AppendSealedJournalFrame(TJournalBytes& out, uint32_t salt, TJournalFrameKind kind,
                              uint16_t fileNumber, int64_t value,
                              std::span<const uint8_t> payload) {
  // A File frame keeps its zeros, because DecodeJournalFrame refuses one with a zero tail.
  const size_t zeros = kind == TJournalFrameKind::Bytes ? TrailingZeros(payload) : 0;
  AppendFrame(out, salt, kind, fileNumber, value, payload.first(payload.size() - zeros),
              static_cast<uint32_t>(zeros));
}

// Reads the payload size back from the prefix, so the frame need not be the last in `out`. Any
// later change to the frame calls for sealing it again.
void SealJournalFrame(TJournalBytes& out, size_t frameStart, uint32_t salt) {
  const std::span<const uint8_t> frame = std::span<const uint8_t>(out).subspan(frameStart);
  const uint32_t size = DecodeFixed32(frame.data());
  EncodeFixed32(out.data() + frameStart + 4,
                JournalChecksum(salt, frame.subspan(8, JOURNAL_FRAME_PREFIX_SIZE - 8 + size)));
}

// Writes the payload and the zero tail just as given, without trimming.
std::vector<uint8_t> EncodeJournalFrame(uint32_t salt, const TJournalFrame& frame,
                                        uint8_t version) {
  TJournalBytes bytes;
  AppendFrame(bytes, salt, frame.Kind, frame.FileNumber, frame.Value, frame.Payload, frame.ZeroTail,
              version);
  return {bytes.begin(), bytes.end()};
}

// Needs just the first four bytes. The size is not yet proved by the checksum at this point, so
// the limit keeps a damaged one from being taken at its word.
std::optional<uint32_t> DecodeJournalFramePayloadSize(std::span<const uint8_t> prefix) {
  if (prefix.size() < 4) return std::nullopt;
  const uint32_t size = DecodeFixed32(prefix.data());
  if (size > JOURNAL_MAX_PAYLOAD) return std::nullopt;
  return size;
}

std::optional<TJournalFrame> DecodeJournalFrame(uint32_t salt, std::span<const uint8_t> bytes,
                                                uint8_t version) {
  if (bytes.size() < JOURNAL_FRAME_PREFIX_SIZE) return std::nullopt;
  const std::optional<uint32_t> size = DecodeJournalFramePayloadSize(bytes);
  // The prefix check above keeps this subtraction from wrapping below zero.
  if (!size || bytes.size() - JOURNAL_FRAME_PREFIX_SIZE < *size) return std::nullopt;
  // Bytes past the frame, such as the frames that follow it, are left out of the sum.
  bytes = bytes.first(JOURNAL_FRAME_PREFIX_SIZE + *size);
  if (DecodeFixed32(bytes.data() + 4) != JournalChecksum(salt, bytes.subspan(8), version))
    return std::nullopt;
  TJournalFrame frame;
  const uint8_t kind = bytes[8];
  if (kind != static_cast<uint8_t>(TJournalFrameKind::File) &&
      kind != static_cast<uint8_t>(TJournalFrameKind::Bytes))
    return std::nullopt;
  frame.Kind = static_cast<TJournalFrameKind>(kind);
  frame.FileNumber = DecodeFixed16(bytes.data() + 10);
  frame.ZeroTail = DecodeFixed32(bytes.data() + FRAME_ZERO_TAIL_OFFSET);
  frame.Value = static_cast<int64_t>(DecodeFixed64(bytes.data() + 16));
  if (frame.Value < 0) return std::nullopt;
  if (frame.Kind == TJournalFrameKind::File && frame.ZeroTail != 0) return std::nullopt;
  // The trimmed zeros are not put back: the frame stands for the payload followed by ZeroTail zero
  // bytes.
  frame.Payload.assign(bytes.begin() + JOURNAL_FRAME_PREFIX_SIZE, bytes.end());
  return frame;
}

}  // namespace korval
