#include "engine/storage/btree/leaf_entry_format.h"

#include <algorithm>
#include <cstring>

namespace korval {

namespace {

std::span<const uint8_t> Span(const uint8_t* p, size_t n) { return {p, n}; }

// Copies `size` bytes in moves of `Width` bytes, the last one ending at
// `size` and overlapping the one before it. REQUIRES size >= Width.
template <size_t Width>
void CopyInMoves(uint8_t* to, const uint8_t* from, size_t size) noexcept {
  size_t at = 0;
  for (; at + Width < size; at += Width) std::memcpy(to + at, from + at, Width);
  std::memcpy(to + size - Width, from + size - Width, Width);
}

// The first `size` bytes of each of `count` entries `stride` apart, end to
// end into `to`. An entry of a page is a few dozen bytes: fixed-size moves
// cost less than a call to copy each.
void CopyEntryHeads(uint8_t* to, const uint8_t* from, size_t count, size_t stride, size_t size) {
  if (size >= 16) {
    for (size_t i = 0; i < count; ++i, to += size, from += stride) CopyInMoves<16>(to, from, size);
  } else if (size >= 8) {
    for (size_t i = 0; i < count; ++i, to += size, from += stride) CopyInMoves<8>(to, from, size);
  } else {
    for (size_t i = 0; i < count; ++i, to += size, from += stride) std::memcpy(to, from, size);
  }
}

// Whether a leaf of this layout keeps the 4 suffix bytes apart when lead bytes
// are shared: only non-unique keys with at least 5 bytes after the lead.
bool SeparateSuffix(const TPageKeyLayout& layout, size_t lead) noexcept {
  return !layout.KeyUnique && layout.KeySize >= lead + 5;
}

}  // namespace

size_t InternalEntryDiskSize(const TPageKeyLayout& layout) noexcept {
  return size_t(layout.KeySize) + (layout.NoKeyStatistics ? 4 : 8);
}

size_t LeafEntryDiskSize(const TPageKeyLayout& layout, size_t lead, size_t trail) noexcept {
  const size_t k = layout.KeySize;
  switch (layout.KeyCompressionType) {
    case 1:
      return k - lead + 5;
    case 2:
      return k - trail + 5;
    case 3:
      return k - lead - trail + 6;
    default:
      return k + 4;
  }
}

size_t MinimumEntryDiskSize(const TPageKeyLayout& layout, bool leaf) noexcept {
  if (!leaf) return InternalEntryDiskSize(layout);
  // Lead and trail counts are single bytes: long keys keep most of their
  // bytes whatever the counts say.
  constexpr size_t maxCount = UINT8_MAX;
  const size_t k = layout.KeySize;
  switch (layout.KeyCompressionType) {
    case 1:
    case 2:
      return std::max<size_t>(5, k + 5 > maxCount ? k + 5 - maxCount : 0);
    case 3:
      return std::max<size_t>(6, k + 6 > 2 * maxCount ? k + 6 - 2 * maxCount : 0);
    default:
      return k + 4;
  }
}

void EncodePageEntries(const TPageKeyLayout& layout, bool leaf, const uint8_t* entries,
                       size_t count, TByteWriter& w) {
  const size_t k = layout.KeySize;
  const size_t type = leaf ? layout.KeyCompressionType : 0;
  if (type == 0) {
    // Whole keys: the key, the record number and (internal pages with
    // statistics) the count lie in that order from the entry's start, as
    // on disk, so each entry is one run of bytes.
    static_assert(TPageKeyLayout::ENTRY_OVERHEAD >= 8);
    const size_t onDisk = k + 4 + (!leaf && !layout.NoKeyStatistics ? 4 : 0);
    if (count > 0)
      CopyEntryHeads(w.Room(count * onDisk).data(), entries, count, layout.EntrySize(), onDisk);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * layout.EntrySize();
    const size_t lead = (type == 1 || type == 3) && i > 0 ? e[layout.LeadOffset()] : 0;
    const size_t trail = type >= 2 ? e[layout.TrailOffset()] : 0;
    if (type == 1 || type == 3) w.U8(static_cast<uint8_t>(lead));
    if (type >= 2) w.U8(static_cast<uint8_t>(trail));
    if (type == 0) {
      w.Bytes(Span(e, k));
    } else if (type == 2 ? !layout.KeyUnique : SeparateSuffix(layout, lead)) {
      w.Bytes(Span(e + lead, k - lead - trail - KEY_SUFFIX_SIZE));
      w.Bytes(Span(e + k - KEY_SUFFIX_SIZE, KEY_SUFFIX_SIZE));
    } else {
      w.Bytes(Span(e + lead, k - lead - trail));
    }
    w.Bytes(Span(e + layout.NumberOffset(), 4));
    if (!leaf && !layout.NoKeyStatistics) w.Bytes(Span(e + layout.CountOffset(), 4));
  }
}

namespace {

// Entries of one page form, decoded from `p` (the reader's next bytes, `end`
// the end of its span) into `entries`. Every byte of every entry is written:
// the bytes a form leaves out (a leaf's count, cut trailing zeros, counts of
// uncompressed forms) are stored as zero. Returns the bytes consumed. Type is
// the leaf compression type, or 0 for every internal page.
template <size_t Type>
size_t DecodeEntries(const TPageKeyLayout& layout, bool withCount, size_t count, const uint8_t* p,
                     const uint8_t* end, const TByteReader& r, uint8_t* entries) {
  const size_t k = layout.KeySize;
  const size_t stride = layout.EntrySize();
  const uint8_t* const begin = p;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = entries + i * stride;
    size_t lead = 0;
    size_t trail = 0;
    if constexpr (Type != 0) {
      constexpr size_t countBytes = Type == 3 ? 2 : 1;
      r.Require(size_t(end - p) >= countBytes);
      if constexpr (Type == 1 || Type == 3) lead = i == 0 ? 0 : p[0];
      if constexpr (Type >= 2) trail = p[countBytes - 1];
      p += countBytes;
      r.Require(lead + trail <= k);
      if (lead > 0) std::memcpy(e, e - stride, lead);
    }
    // Key bytes on disk: lead … k − trail − 1, less the suffix when it is
    // kept apart from them (then the suffix follows them on disk).
    const bool suffixApart =
        Type == 2 ? !layout.KeyUnique : Type != 0 && SeparateSuffix(layout, lead);
    size_t keyBytes = k - lead - trail;
    if (suffixApart) {
      r.Require(keyBytes >= KEY_SUFFIX_SIZE);
      keyBytes -= KEY_SUFFIX_SIZE;
    }
    const size_t onDisk = keyBytes + (suffixApart ? KEY_SUFFIX_SIZE : 0) + 4 + (withCount ? 4 : 0);
    r.Require(size_t(end - p) >= onDisk);
    std::memcpy(e + lead, p, keyBytes);
    p += keyBytes;
    if (trail > 0) std::memset(e + lead + keyBytes, 0, trail);
    if (suffixApart) {
      std::memcpy(e + k - KEY_SUFFIX_SIZE, p, KEY_SUFFIX_SIZE);
      p += KEY_SUFFIX_SIZE;
    }
    std::memcpy(e + layout.NumberOffset(), p, 4);
    p += 4;
    if (withCount) {
      std::memcpy(e + layout.CountOffset(), p, 4);
      p += 4;
    } else {
      std::memset(e + layout.CountOffset(), 0, 4);
    }
    e[layout.LeadOffset()] = static_cast<uint8_t>(lead);
    e[layout.TrailOffset()] = static_cast<uint8_t>(trail);
  }
  return size_t(p - begin);
}

}  // namespace

void DecodePageEntries(const TPageKeyLayout& layout, bool leaf, size_t count, TByteReader& r,
                       uint8_t* entries) {
  // The rest of the reader's span, read through directly: each entry's
  // bytes are checked against its end before they are taken.
  const size_t start = r.Position();
  const size_t available = r.Remaining();
  const uint8_t* p = r.Bytes(0).data();
  const uint8_t* end = p + available;
  const bool withCount = !leaf && !layout.NoKeyStatistics;
  size_t used = 0;
  switch (leaf ? layout.KeyCompressionType : 0) {
    case 1:
      used = DecodeEntries<1>(layout, false, count, p, end, r, entries);
      break;
    case 2:
      used = DecodeEntries<2>(layout, false, count, p, end, r, entries);
      break;
    case 3:
      used = DecodeEntries<3>(layout, false, count, p, end, r, entries);
      break;
    default:
      used = DecodeEntries<0>(layout, withCount, count, p, end, r, entries);
      break;
  }
  r.Seek(start + used);
}

}  // namespace korval
