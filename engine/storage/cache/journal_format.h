#pragma once
// The rollback journal: a file of our own beside the database's lock file
// that holds, while a commit writes, the old bytes of every block the commit
// overwrites and the old length of every table file it writes. No table file
// changes format; a program that does not know the journal never opens it.
//
// A journal is two copies of a 32-byte header at offsets 0 and 32 of a
// 512-byte first sector, then frames from offset 512 on. All integers are
// little-endian.
//
// Header (JOURNAL_HEADER_SIZE bytes, at offset 0 and at offset 32)
//   offset  size  field        meaning
//        0     8  Magic        "KVJRNL03" ("KVJRNL02" and "KVJRNL01" are
//                              read as well: the same layout with the
//                              first checksum, KVJRNL01 before ZeroTail)
//        8     4  Salt         random per journal; every frame's checksum
//                              starts with it, so frames of an earlier use
//                              of the file never pass as this journal's
//       12     4  FrameCount   frames that belong to the journal
//       16     8  FramesEnd    offset just past the last of them
//       24     4  (reserved)   0
//       28     4  Checksum     JournalChecksum of bytes 0-27, seed 0, of
//                              the version its magic names
// A header whose magic or checksum does not hold, or whose FrameCount is 0,
// counts for nothing. The journal is the copy that holds with the larger
// FrameCount; with neither, the file is idle, or was torn before any table
// was written (frames and header are written, and synced when the commit is
// forced, before the first table write they protect). The copies take turns
// as frames are added, so a header write torn by power loss leaves the other
// copy, which counts every frame that a table write may have followed.
// Ending a journal is one 64-byte write of zeros over both copies.
//
// Frame (JOURNAL_FRAME_PREFIX_SIZE bytes, then the payload)
//   offset  size  field        meaning
//        0     4  PayloadSize  bytes after the prefix, at most
//                              JOURNAL_MAX_PAYLOAD
//        4     4  Checksum     JournalChecksum of bytes 8 to the end,
//                              seeded with Salt
//        8     1  Kind         1 file, 2 old bytes
//        9     1  (reserved)   0
//       10     2  FileNumber   0-based, in the order the file frames come
//       12     4  ZeroTail     bytes: zero bytes that follow the payload
//                              in the old bytes (a block's unused end is
//                              not copied); file: 0
//       16     8  Value        file: the old length; bytes: the file offset
//       24     -  payload      file: the file's name in the database folder
//                              (CP932, no folder); bytes: the old bytes up
//                              to their trailing zero bytes
// A file frame comes before the first bytes frame of its file. A frame whose
// checksum fails ends the journal where it stands: nothing after it was
// overwritten (the frames are synced before the writes they protect).
//
// Worked example: salt 0x11223344, a commit that overwrites the first 4
// bytes of "A.dat" (old length 1024, old bytes DE AD BE EF):
//   000  4B 56 4A 52 4E 4C 30 33  44 33 22 11  02 00 00 00   magic salt count
//   010  39 02 00 00 00 00 00 00  00 00 00 00  <crc 000-01B>  FramesEnd 0x239
//   020  00 ... 00                                            second copy unused
//   200  05 00 00 00  <crc>  01 00 00 00  00 00 00 00         file frame 0
//   210  00 04 00 00 00 00 00 00  41 2E 64 61 74              1024, "A.dat"
//   21D  04 00 00 00  <crc>  02 00 00 00  00 00 00 00         old bytes of 0
//   22D  00 00 00 00 00 00 00 00  DE AD BE EF                 at offset 0
// Rolling it back writes DE AD BE EF at offset 0 of A.dat and cuts A.dat to
// 1024 bytes (journal_format_test.cpp checks these bytes). Had the old bytes
// been DE AD 00 00, the frame would hold DE AD with ZeroTail 2 (bytes 12-15
// of the frame 02 00 00 00) and PayloadSize 2.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

inline constexpr size_t JOURNAL_HEADER_SIZE = 32;
inline constexpr size_t JOURNAL_HEADER_AREA_SIZE = 2 * JOURNAL_HEADER_SIZE;
inline constexpr int64_t JOURNAL_FRAMES_OFFSET = 512;
inline constexpr size_t JOURNAL_FRAME_PREFIX_SIZE = 24;
// Old bytes are journaled in pieces of at most this many bytes.
inline constexpr uint32_t JOURNAL_MAX_CHUNK = 1u << 20;
inline constexpr uint32_t JOURNAL_MAX_PAYLOAD = JOURNAL_MAX_CHUNK;
inline constexpr char JOURNAL_MAGIC[9] = "KVJRNL03";
inline constexpr char JOURNAL_MAGIC_V2[9] = "KVJRNL02";
inline constexpr char JOURNAL_MAGIC_V1[9] = "KVJRNL01";
// The version written; 1 and 2 are read (the magic's last digit).
inline constexpr uint8_t JOURNAL_VERSION = 3;

// Journal bytes in memory: a growing array whose new bytes are not zero
// filled, since every byte is written right after (old bytes are copied and
// summed in one pass). Its capacity stays for the next journal.
class TJournalBytes {
public:
  TJournalBytes() = default;
  TJournalBytes(const TJournalBytes& other) { *this = other; }
  TJournalBytes& operator=(const TJournalBytes& other);
  size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  uint8_t* data() noexcept { return FData.get(); }
  const uint8_t* data() const noexcept { return FData.get(); }
  uint8_t* begin() noexcept { return data(); }
  uint8_t* end() noexcept { return data() + FSize; }
  const uint8_t* begin() const noexcept { return data(); }
  const uint8_t* end() const noexcept { return data() + FSize; }
  uint8_t& operator[](size_t i) noexcept { return FData[i]; }
  void clear() noexcept { FSize = 0; }
  // To `size` bytes; bytes past the old size hold anything until written.
  void resize(size_t size);
  bool operator==(const TJournalBytes& other) const noexcept;

private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

enum class TJournalFrameKind : uint8_t { File = 1, Bytes = 2 };

struct TJournalHeader {
  uint32_t Salt = 0;
  uint32_t FrameCount = 0;
  int64_t FramesEnd = JOURNAL_FRAMES_OFFSET;
  uint8_t Version = JOURNAL_VERSION;  // 1, 2 or 3, from the magic
};

struct TJournalFrame {
  TJournalFrameKind Kind = TJournalFrameKind::Bytes;
  uint16_t FileNumber = 0;
  int64_t Value = 0;             // old length, or file offset
  std::vector<uint8_t> Payload;  // name, or old bytes up to their zero tail
  uint32_t ZeroTail = 0;         // zero bytes after the payload (old bytes)
};

// The checksum of headers and frames. step(h, w) is h ^= w,
// h *= 0x9E3779B97F4A7C15, h ^= h >> 29 (64-bit). The bytes are taken as
// little-endian 64-bit words (the last padded with zero bytes); word k goes
// into lane k mod 4, the lanes starting at seed, seed + 1, seed + 2 and
// seed + 3 (32 bits each in version 3, wrapping). A word goes into its lane
// by
//   version 3     lane = crc32c(lane, word): the CRC-32C update of the
//                 lane by the word's 8 bytes (polynomial 0x1EDC6F41,
//                 reflected, no inversion before or after: the x86
//                 crc32 instruction on 64 bits)
//   versions 1-2  lane = step(lane, word)
// Then h = step(0, byte count) and h = step(h, lane i) for i = 0 to 3; the
// checksum is the low 32 bits of h ^ (h >> 32). A CRC catches every change
// of up to 32 bits of a lane's words, a step is a bijection; the four
// lanes run side by side (old blocks are summed on every commit, version 3
// with one instruction a word and in the same pass as their copy).
uint32_t JournalChecksum(uint32_t seed, std::span<const uint8_t> bytes,
                         uint8_t version = JOURNAL_VERSION) noexcept;
// Version 3 computed a byte at a time from a table, as on processors
// without the CRC instruction (for tests: it must equal JournalChecksum).
uint32_t PortableJournalChecksum(uint32_t seed, std::span<const uint8_t> bytes) noexcept;

// Writes the magic and checksum of header.Version.
void EncodeJournalHeader(const TJournalHeader& header, std::span<uint8_t, JOURNAL_HEADER_SIZE> out);
// The header, or nothing when the bytes hold no journal: too short, wrong
// magic, bad checksum, no frames, or a FramesEnd before the frames.
std::optional<TJournalHeader> DecodeJournalHeader(std::span<const uint8_t> bytes);
// The journal's header from both copies (JOURNAL_HEADER_AREA_SIZE bytes):
// the copy that holds with the larger FrameCount, or nothing.
std::optional<TJournalHeader> DecodeJournalHeaders(std::span<const uint8_t> bytes);

// The whole frame, prefix and payload, as given, summed as `version` sums.
std::vector<uint8_t> EncodeJournalFrame(uint32_t salt, const TJournalFrame& frame,
                                        uint8_t version = JOURNAL_VERSION);
// The same in steps, without a copy of the payload: AppendJournalFrame adds
// the prefix and room for `payloadSize` bytes to `out` and returns the
// offset of that room, which the caller fills; TrimJournalFrame turns the
// trailing zero bytes of the last frame's old bytes into its ZeroTail;
// SealJournalFrame then sets the checksum of the frame that starts at
// `frameStart`.
size_t AppendJournalFrame(TJournalBytes& out, TJournalFrameKind kind, uint16_t fileNumber,
                          int64_t value, uint32_t payloadSize);
void TrimJournalFrame(TJournalBytes& out, size_t frameStart);
void SealJournalFrame(TJournalBytes& out, size_t frameStart, uint32_t salt);
// Adds the whole frame, sealed, with `payload` copied in once; old bytes
// (kind Bytes) without their trailing zero bytes, which ZeroTail counts.
void AppendSealedJournalFrame(TJournalBytes& out, uint32_t salt, TJournalFrameKind kind,
                              uint16_t fileNumber, int64_t value, std::span<const uint8_t> payload);
// The payload size a frame prefix announces, or nothing when it is out of
// bounds; read before the rest of the frame.
std::optional<uint32_t> DecodeJournalFramePayloadSize(std::span<const uint8_t> prefix);
// The frame, or nothing when the bytes are short, the checksum (with
// `salt`, of the journal's version) fails, or a field is out of range
// (unknown kind, negative value, a zero tail on a file frame).
std::optional<TJournalFrame> DecodeJournalFrame(uint32_t salt, std::span<const uint8_t> bytes,
                                                uint8_t version = JOURNAL_VERSION);

}  // namespace korval
