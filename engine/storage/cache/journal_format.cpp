#include "engine/storage/cache/journal_format.h"

#include <zlib.h>

#include <cstring>

#include "engine/storage/support/coding.h"

namespace korval {

namespace {

constexpr size_t HEADER_CHECKED_SIZE = 28;

}  // namespace

uint32_t JournalChecksum(uint32_t crc, std::span<const uint8_t> bytes) noexcept {
  // zlib takes a uInt length: feed large spans in pieces.
  while (!bytes.empty()) {
    const size_t piece = std::min<size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(piece)));
    bytes = bytes.subspan(piece);
  }
  return crc;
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
  if (std::memcmp(bytes.data(), JOURNAL_MAGIC, 8) != 0) return std::nullopt;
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

std::vector<uint8_t> EncodeJournalFrame(uint32_t salt, const TJournalFrame& frame) {
  std::vector<uint8_t> bytes(JOURNAL_FRAME_PREFIX_SIZE + frame.Payload.size());
  TByteWriter w(bytes);
  w.U32(static_cast<uint32_t>(frame.Payload.size()));
  w.U32(0);  // checksum, below
  w.U8(static_cast<uint8_t>(frame.Kind));
  w.U8(0);
  w.U16(frame.FileNumber);
  w.U32(0);
  w.I64(frame.Value);
  w.Bytes(frame.Payload);
  uint8_t saltBytes[4];
  EncodeFixed32(saltBytes, salt);
  const uint32_t crc =
      JournalChecksum(JournalChecksum(0, saltBytes), std::span<const uint8_t>(bytes).subspan(8));
  EncodeFixed32(bytes.data() + 4, crc);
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
  uint8_t saltBytes[4];
  EncodeFixed32(saltBytes, salt);
  if (DecodeFixed32(bytes.data() + 4) !=
      JournalChecksum(JournalChecksum(0, saltBytes), bytes.subspan(8)))
    return std::nullopt;
  TJournalFrame frame;
  const uint8_t kind = bytes[8];
  if (kind != static_cast<uint8_t>(TJournalFrameKind::File) &&
      kind != static_cast<uint8_t>(TJournalFrameKind::Bytes))
    return std::nullopt;
  frame.Kind = static_cast<TJournalFrameKind>(kind);
  frame.FileNumber = DecodeFixed16(bytes.data() + 10);
  frame.Value = static_cast<int64_t>(DecodeFixed64(bytes.data() + 16));
  if (frame.Value < 0) return std::nullopt;
  frame.Payload.assign(bytes.begin() + JOURNAL_FRAME_PREFIX_SIZE, bytes.end());
  return frame;
}

}  // namespace korval
