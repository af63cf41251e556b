#pragma once
// Entries of an index page: the in-memory form every page is decoded into,
// and the on-disk forms of internal entries and of the four leaf encodings.
//
// In memory every entry is uncompressed, KeySize + 10 bytes:
//   offset        size     content
//   0             KeySize  the full key
//   KeySize       4        record number (leaf) or child page (internal), LE
//   KeySize + 4   4        internal: keys in the child's subtree, LE
//   KeySize + 8   1        L, lead-duplicate count (compressed leaves)
//   KeySize + 9   1        T, trailing-zero count (compressed leaves)
//
// On disk, one entry after another from page offset 13 (K = KeySize, R the
// record number, the suffix the 4-byte record ID ending a non-unique key):
//   internal     key (K) · child (4) · count (4, omitted without statistics)
//   leaf 0       key (K) · R                                    K + 4
//   leaf 1       L · key bytes L … K−1 · R                      K − L + 5
//   leaf 2       T · unique: key bytes 0 … K−T−1;
//                non-unique: key bytes 0 … K−T−5, suffix · R   K − T + 5
//   leaf 3       L · T · unique or K − L < 5: key bytes L … K−T−1;
//                otherwise key bytes L … K−T−5, suffix · R      K − L − T + 6
// Leading bytes come from the previous entry's key (the first entry's L is
// read as 0 and written as 0); cut trailing bytes are zeros.

#include <cstddef>
#include <cstdint>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/support/coding.h"

namespace korval {

// The key description of the index a page belongs to; a page image can only
// be decoded with it.
struct TPageKeyLayout {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = 0;
  bool NoKeyStatistics = false;

  size_t EntrySize() const noexcept { return size_t(KeySize) + ENTRY_OVERHEAD; }
  size_t NumberOffset() const noexcept { return KeySize; }
  size_t CountOffset() const noexcept { return size_t(KeySize) + 4; }
  size_t LeadOffset() const noexcept { return size_t(KeySize) + 8; }
  size_t TrailOffset() const noexcept { return size_t(KeySize) + 9; }
  bool Compressed() const noexcept { return KeyCompressionType != 0; }

  static constexpr size_t ENTRY_OVERHEAD = 10;
};

// Largest lead or trail count an entry stores.
constexpr uint8_t MAX_COMPRESS_COUNT = 254;

// Bytes an internal entry takes on disk.
size_t InternalEntryDiskSize(const TPageKeyLayout& layout) noexcept;
// Bytes a leaf entry with lead `lead` and trail `trail` takes on disk.
size_t LeafEntryDiskSize(const TPageKeyLayout& layout, size_t lead, size_t trail) noexcept;
// The fewest bytes any entry of such a page takes on disk (at least 1).
size_t MinimumEntryDiskSize(const TPageKeyLayout& layout, bool leaf) noexcept;

// Writes `count` in-memory entries in their on-disk form. The writer throws
// when they do not fit (an overflowed page is never written).
void EncodePageEntries(const TPageKeyLayout& layout, bool leaf, const uint8_t* entries,
                       size_t count, TByteWriter& w);
// Reads `count` on-disk entries into `entries` (count × EntrySize bytes of
// any content: every byte is written, the bytes a form leaves out as zero).
// The reader raises its corruption error for entries
// that reach past the page, and for a lead or trail count that exceeds the
// key or leaves a negative number of key bytes.
void DecodePageEntries(const TPageKeyLayout& layout, bool leaf, size_t count, TByteReader& r,
                       uint8_t* entries);

}  // namespace korval
