#pragma once
// The marker of a replacement of table files (replace_files.h): a file of
// our own, named after the first file replaced with ReplaceMarkerSuffix
// ("kamoku.dat.~swp"), in the folder of every file it names. While it
// exists, the files moved aside are the only copies of the old table.
//
//   offset  size  field     meaning
//        0     4  Magic     "KRPL"
//        4     1  Version   1
//        5     1  State     1 swapping: files may be moved aside or in, and
//                           the next open undoes the swap; 2 swapped: every
//                           new file is in place, and the next open finishes
//                           the swap (the old files go or become backups)
//        6     2  Count     entries that follow, 1 to MAX_MARKED_FILES
//        8     4  Checksum  CRC-32 (zlib) of the bytes from offset 12 on
//       12     …  entries   one per file replaced:
//                   1  Flags  bit 0 the target existed, bit 1 the new file did
//                   then four names, each a 16-bit length and that many CP932
//                   bytes without folder: new, target, aside, backup (backup
//                   empty: the old file is deleted)
//
// The state lies outside the checksum: it changes by a one-byte write in
// place. A marker whose checksum fails was cut off while it was written,
// before any file moved (the marker is synced first).
//
// Example: one entry replacing "kamoku.dat" by "n.dat" with no backup,
// swapped: 4B 52 50 4C 01 02 01 00, the checksum 89 7F 2D F4, then 03
// 05 00 "n.dat" 0A 00 "kamoku.dat" 0F 00 "kamoku.dat.~old" 00 00 (51 bytes).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

inline constexpr std::string_view ReplaceMarkerSuffix = ".~swp";
inline constexpr size_t REPLACE_MARKER_HEADER_SIZE = 12;
inline constexpr size_t REPLACE_MARKER_STATE_OFFSET = 5;
inline constexpr uint16_t MAX_MARKED_FILES = 16;

enum class TReplaceState : uint8_t { Swapping = 1, Swapped = 2 };

struct TMarkedFile {
  bool HadTarget = false;
  bool HadNew = false;
  AnsiString NewName;  // names without folder
  AnsiString TargetName;
  AnsiString AsideName;
  AnsiString BackupName;

  bool operator==(const TMarkedFile&) const = default;
};

struct TReplaceMarker {
  TReplaceState State = TReplaceState::Swapping;
  std::vector<TMarkedFile> Files;

  bool operator==(const TReplaceMarker&) const = default;
};

std::vector<uint8_t> EncodeReplaceMarker(const TReplaceMarker& marker);
// KORVAL_FILECORRUPT naming `markerName` for bytes that are short, of
// another kind or whose checksum fails.
TReplaceMarker DecodeReplaceMarker(std::span<const uint8_t> bytes, const AnsiString& markerName);

}  // namespace korval
