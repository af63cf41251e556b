/*
 * Converts a replacement marker to its bytes and back. Encoding measures the entries, writes
 * header and entries in one pass and fills in the checksum last; decoding checks the header before
 * it reads an entry. Both must walk the flags and the four names in the same order.
 */
#include "engine/storage/table/replace_marker_format.h"

#include <zlib.h>

#include <stdexcept>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

constexpr uint8_t MARKER_MAGIC[4] = {'K', 'R', 'P', 'L'};
constexpr uint8_t MARKER_VERSION = 1;
constexpr uint8_t HAD_TARGET = 1;
constexpr uint8_t HAD_NEW = 2;

uint32_t Checksum(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

std::vector<uint8_t> EncodeReplaceMarker(const TReplaceMarker& marker) {
  if (marker.Files.empty() || marker.Files.size() > MAX_MARKED_FILES)
    throw std::invalid_argument("replacement of no files or too many");
  // Sizes the buffer exactly before writing. The header's example gives 12 + 1 + (2+5) + (2+10) +
  // (2+15) + (2+0) = 51.
  size_t size = REPLACE_MARKER_HEADER_SIZE;
  for (const TMarkedFile& f : marker.Files) {
    size += 1;
    for (const AnsiString* name : {&f.NewName, &f.TargetName, &f.AsideName, &f.BackupName}) {
      // The length field has 16 bits, so a longer name would lose its high bits in the cast below.
      if (name->size() > UINT16_MAX) throw std::invalid_argument("file name too long");
      size += 2 + name->size();
    }
  }
  std::vector<uint8_t> bytes(size, 0);
  TByteWriter w(bytes);
  for (uint8_t b : MARKER_MAGIC) w.U8(b);
  w.U8(MARKER_VERSION);
  w.U8(static_cast<uint8_t>(marker.State));
  w.U16(static_cast<uint16_t>(marker.Files.size()));
  w.U32(0);  // the checksum, once the entries are in
  for (const TMarkedFile& f : marker.Files) {
    w.U8(static_cast<uint8_t>((f.HadTarget ? HAD_TARGET : 0) | (f.HadNew ? HAD_NEW : 0)));
    for (const AnsiString* name : {&f.NewName, &f.TargetName, &f.AsideName, &f.BackupName}) {
      w.U16(static_cast<uint16_t>(name->size()));
      for (char c : *name) w.U8(static_cast<uint8_t>(c));
    }
  }
  // Offset 8 follows magic (4), version (1), state (1) and count (2).
  EncodeFixed32(bytes.data() + 8,
                Checksum(std::span<const uint8_t>(bytes).subspan(REPLACE_MARKER_HEADER_SIZE)));
  return bytes;
}

TReplaceMarker DecodeReplaceMarker(std::span<const uint8_t> bytes, const AnsiString& markerName) {
  const TErrorNames names = TErrorNames().Table(markerName);
  TByteReader r(bytes, KORVAL_FILECORRUPT, &RaiseCorruptionError, &names);
  for (uint8_t b : MARKER_MAGIC) r.Require(r.U8() == b);
  r.Require(r.U8() == MARKER_VERSION);
  TReplaceMarker marker;
  const uint8_t state = r.U8();
  // The checksum does not cover the state, so this is the only test that refuses a value such as
  // 3.
  r.Require(state == uint8_t(TReplaceState::Swapping) || state == uint8_t(TReplaceState::Swapped));
  marker.State = static_cast<TReplaceState>(state);
  const uint16_t count = r.U16();
  r.Require(count >= 1 && count <= MAX_MARKED_FILES);
  const uint32_t checksum = r.U32();
  // The reads above have consumed all 12 header bytes, so the subspan starts within the input.
  r.Require(checksum == Checksum(bytes.subspan(REPLACE_MARKER_HEADER_SIZE)));
  for (uint16_t i = 0; i < count; ++i) {
    TMarkedFile& f = marker.Files.emplace_back();
    const uint8_t flags = r.U8();
    // A flags byte of 4 or more has an unknown bit set and is refused.
    r.Require((flags & ~(HAD_TARGET | HAD_NEW)) == 0);
    f.HadTarget = (flags & HAD_TARGET) != 0;
    f.HadNew = (flags & HAD_NEW) != 0;
    for (AnsiString* name : {&f.NewName, &f.TargetName, &f.AsideName, &f.BackupName}) {
      const std::span<const uint8_t> text = r.Bytes(r.U16());
      name->assign(text.begin(), text.end());
    }
  }
  // The count is outside the checksum too: lowered from 2 to 1 it would pass the checks above, but
  // the second entry's unread bytes fail here.
  r.Require(r.Remaining() == 0);
  return marker;
}

}  // namespace korval
