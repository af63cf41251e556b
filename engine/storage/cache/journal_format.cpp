#include "engine/storage/cache/journal_format.h"

#include <array>
#include <cstring>

#include "engine/storage/support/coding.h"

namespace korval {

namespace {

constexpr size_t HEADER_CHECKED_SIZE = 28;

}  // namespace

namespace {

constexpr uint64_t ChecksumMultiplier = 0x9E3779B97F4A7C15ull;

// One step: a bijection of h for a given word, and of the word for a given h.
inline uint64_t ChecksumStep(uint64_t h, uint64_t word) noexcept {
  h ^= word;
  h *= ChecksumMultiplier;
  return h ^ (h >> 29);
}

}  // namespace

uint32_t JournalChecksum(uint32_t seed, std::span<const uint8_t> bytes) noexcept {
  // Four lanes side by side, so the multiplications overlap.
  uint64_t lane[4] = {seed, uint64_t{seed} + 1, uint64_t{seed} + 2, uint64_t{seed} + 3};
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; p += 32, left -= 32)
    for (int i = 0; i < 4; ++i) lane[i] = ChecksumStep(lane[i], DecodeFixed64(p + 8 * i));
  uint8_t tail[32] = {};
  std::memcpy(tail, p, left);
  for (size_t i = 0; i < (left + 7) / 8; ++i)
    lane[i] = ChecksumStep(lane[i], DecodeFixed64(tail + 8 * i));
  uint64_t h = ChecksumStep(0, bytes.size());
  for (uint64_t value : lane) h = ChecksumStep(h, value);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void EncodeJournalHeader(const TJournalHeader& header,
                         std::span<uint8_t, JOURNAL_HEADER_SIZE> out) {
  TByteWriter w(out);
  w.Bytes({reinterpret_cast<const uint8_t*>(JOURNAL_MAGIC), 8});
  w.U32(header.Salt);
  w.U32(header.FrameCount);
  w.I64(header.FramesEnd);
  w.U32(0);
  w.U32(JournalChecksum(0, out.first(HEADER_CHECKED_SIZE)));
}

std::optional<TJournalHeader> DecodeJournalHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < JOURNAL_HEADER_SIZE) return std::nullopt;
  if (std::memcmp(bytes.data(), JOURNAL_MAGIC, 8) != 0 &&
      std::memcmp(bytes.data(), JOURNAL_MAGIC_V1, 8) != 0)
    return std::nullopt;
  if (DecodeFixed32(bytes.data() + 28) != JournalChecksum(0, bytes.first(HEADER_CHECKED_SIZE)))
    return std::nullopt;
  TJournalHeader header;
  header.Salt = DecodeFixed32(bytes.data() + 8);
  header.FrameCount = DecodeFixed32(bytes.data() + 12);
  header.FramesEnd = static_cast<int64_t>(DecodeFixed64(bytes.data() + 16));
  const int64_t leastEnd =
      JOURNAL_FRAMES_OFFSET + int64_t{header.FrameCount} * int64_t{JOURNAL_FRAME_PREFIX_SIZE};
  if (header.FrameCount == 0 || header.FramesEnd < leastEnd) return std::nullopt;
  return header;
}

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

// Zero bytes at the end of `bytes`: 32 bytes at a time while they are all
// zero (a block's unused end is long), then a word, then a byte at a time.
// Four words straight from memory, OR-ed in registers.
size_t TrailingZeros(std::span<const uint8_t> bytes) noexcept {
  const uint8_t* data = bytes.data();
  size_t end = bytes.size();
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

void AppendFrame(std::vector<uint8_t>& out, uint32_t salt, TJournalFrameKind kind,
                 uint16_t fileNumber, int64_t value, std::span<const uint8_t> payload,
                 uint32_t zeroTail) {
  const size_t start = out.size();
  const auto prefix =
      FramePrefix(kind, fileNumber, value, static_cast<uint32_t>(payload.size()), zeroTail);
  // Copied in once, without the zero fill that room for the payload takes;
  // through plain pointers, so that the copy is one memmove and not a loop
  // over the span's iterators.
  out.insert(out.end(), prefix.data(), prefix.data() + prefix.size());
  out.insert(out.end(), payload.data(), payload.data() + payload.size());
  SealJournalFrame(out, start, salt);
}

}  // namespace

size_t AppendJournalFrame(std::vector<uint8_t>& out, TJournalFrameKind kind, uint16_t fileNumber,
                          int64_t value, uint32_t payloadSize) {
  const size_t start = out.size();
  const auto prefix = FramePrefix(kind, fileNumber, value, payloadSize, 0);
  out.insert(out.end(), prefix.begin(), prefix.end());
  out.resize(start + JOURNAL_FRAME_PREFIX_SIZE + payloadSize);
  return start + JOURNAL_FRAME_PREFIX_SIZE;
}

void TrimJournalFrame(std::vector<uint8_t>& out, size_t frameStart) {
  const size_t payload = frameStart + JOURNAL_FRAME_PREFIX_SIZE;
  const size_t zeros = TrailingZeros(std::span<const uint8_t>(out).subspan(payload));
  if (zeros == 0) return;
  out.resize(out.size() - zeros);
  EncodeFixed32(out.data() + frameStart, static_cast<uint32_t>(out.size() - payload));
  EncodeFixed32(out.data() + frameStart + FRAME_ZERO_TAIL_OFFSET, static_cast<uint32_t>(zeros));
}

void AppendSealedJournalFrame(std::vector<uint8_t>& out, uint32_t salt, TJournalFrameKind kind,
                              uint16_t fileNumber, int64_t value,
                              std::span<const uint8_t> payload) {
  const size_t zeros = kind == TJournalFrameKind::Bytes ? TrailingZeros(payload) : 0;
  AppendFrame(out, salt, kind, fileNumber, value, payload.first(payload.size() - zeros),
              static_cast<uint32_t>(zeros));
}

void SealJournalFrame(std::vector<uint8_t>& out, size_t frameStart, uint32_t salt) {
  const std::span<const uint8_t> frame = std::span<const uint8_t>(out).subspan(frameStart);
  const uint32_t size = DecodeFixed32(frame.data());
  EncodeFixed32(out.data() + frameStart + 4,
                JournalChecksum(salt, frame.subspan(8, JOURNAL_FRAME_PREFIX_SIZE - 8 + size)));
}

std::vector<uint8_t> EncodeJournalFrame(uint32_t salt, const TJournalFrame& frame) {
  std::vector<uint8_t> bytes;
  AppendFrame(bytes, salt, frame.Kind, frame.FileNumber, frame.Value, frame.Payload,
              frame.ZeroTail);
  return bytes;
}

std::optional<uint32_t> DecodeJournalFramePayloadSize(std::span<const uint8_t> prefix) {
  if (prefix.size() < 4) return std::nullopt;
  const uint32_t size = DecodeFixed32(prefix.data());
  if (size > JOURNAL_MAX_PAYLOAD) return std::nullopt;
  return size;
}

std::optional<TJournalFrame> DecodeJournalFrame(uint32_t salt, std::span<const uint8_t> bytes) {
  if (bytes.size() < JOURNAL_FRAME_PREFIX_SIZE) return std::nullopt;
  const std::optional<uint32_t> size = DecodeJournalFramePayloadSize(bytes);
  if (!size || bytes.size() - JOURNAL_FRAME_PREFIX_SIZE < *size) return std::nullopt;
  bytes = bytes.first(JOURNAL_FRAME_PREFIX_SIZE + *size);
  if (DecodeFixed32(bytes.data() + 4) != JournalChecksum(salt, bytes.subspan(8)))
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
  frame.Payload.assign(bytes.begin() + JOURNAL_FRAME_PREFIX_SIZE, bytes.end());
  return frame;
}

}  // namespace korval
