#pragma once
// The 13-byte header at the start of every index page image.
//
//   offset  size  field           meaning
//   0       1     PageType        0 root, 1 internal, 2 leaf, 3 root leaf, 4 data page
//   1       2     NumberOfKeys    entries in the page (word); 0 for data and free pages
//   3       4     LeftNumber      left sibling on the same level, 0 = none
//   7       4     RightNumber     right sibling; free pages: next free page; data
//                                 pages: next data page
//   11      2     CompressedSize  compressed leaves: entry bytes in use; else 0
//   13      …     entries         page size − 13 bytes (leaf_entry_format.h)

#include <cstdint>
#include <span>

#include "engine/storage/errors/error_context.h"

namespace korval {

constexpr size_t PAGE_HEADER_SIZE = 13;

constexpr uint8_t PAGETYPE_ROOT = 0;
constexpr uint8_t PAGETYPE_INTERNAL = 1;
constexpr uint8_t PAGETYPE_LEAF = 2;
constexpr uint8_t PAGETYPE_ROOT_LEAF = 3;  // the only page of a small index
constexpr uint8_t PAGETYPE_DATA = 4;

// Types above PAGETYPE_INTERNAL are leaves throughout the engine.
constexpr bool IsLeafPageType(uint8_t pageType) noexcept { return pageType > PAGETYPE_INTERNAL; }

struct TPageHeader {
  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;

  bool operator==(const TPageHeader&) const = default;
};

// REQUIRES: dest holds PAGE_HEADER_SIZE bytes.
void EncodePageHeader(const TPageHeader& header, std::span<uint8_t> dest);
// Raises KORVAL_INDEXCORRUPT with `names` for fewer than 13 bytes or a page
// type above 4.
TPageHeader DecodePageHeader(std::span<const uint8_t> source, const TErrorNames* names);

}  // namespace korval
