#include "engine/storage/btree/leaf_entry_format.h"

#include <algorithm>
#include <cstring>

namespace korval {

namespace {

std::span<const uint8_t> Span(const uint8_t* p, size_t n) { return {p, n}; }

void CopyIn(uint8_t* dest, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::memcpy(dest, bytes.data(), bytes.size());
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

void DecodePageEntries(const TPageKeyLayout& layout, bool leaf, size_t count, TByteReader& r,
                       uint8_t* entries) {
  const size_t k = layout.KeySize;
  const size_t type = leaf ? layout.KeyCompressionType : 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = entries + i * layout.EntrySize();
    size_t lead = 0;
    size_t trail = 0;
    if (type == 1 || type == 3) {
      lead = r.U8();
      if (i == 0) lead = 0;
    }
    if (type >= 2) trail = r.U8();
    r.Require(lead <= k && trail <= k && lead + trail <= k);
    if (lead > 0) std::memcpy(e, e - layout.EntrySize(), lead);
    if (type == 0) {
      CopyIn(e, r.Bytes(k));
    } else if (type == 2 ? !layout.KeyUnique : SeparateSuffix(layout, lead)) {
      r.Require(lead + trail + KEY_SUFFIX_SIZE <= k);
      CopyIn(e + lead, r.Bytes(k - lead - trail - KEY_SUFFIX_SIZE));
      CopyIn(e + k - KEY_SUFFIX_SIZE, r.Bytes(KEY_SUFFIX_SIZE));
    } else {
      CopyIn(e + lead, r.Bytes(k - lead - trail));
    }
    CopyIn(e + layout.NumberOffset(), r.Bytes(4));
    if (!leaf && !layout.NoKeyStatistics) CopyIn(e + layout.CountOffset(), r.Bytes(4));
    e[layout.LeadOffset()] = static_cast<uint8_t>(lead);
    e[layout.TrailOffset()] = static_cast<uint8_t>(trail);
  }
}

}  // namespace korval
