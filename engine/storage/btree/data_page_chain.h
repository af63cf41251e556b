#pragma once
// Values kept in a chain of data pages of an index position (the full-text
// index keeps its text parameters there). A data page's whole entry area is
// raw data; the pages are linked by RightNumber from the position's data root.
//
// A value is a sequence of items, each an int32 (little-endian) or a run of
// bytes. An item never straddles pages: one that does not fit in the rest of
// the current page starts at offset 0 of the next. No item is longer than a
// page's entry area.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/btree/index_file.h"

namespace korval {

// Writes items from the start of the chain, reusing its pages and taking new
// ones (linked at the end) when it is too short. The data root is set when
// the position had none.
class TDataPageWriter {
public:
  TDataPageWriter(TIndexFile& file, uint8_t indexPos);

  void WriteInteger(int32_t value);
  // REQUIRES: bytes.size() <= the file's BufferSize.
  void WriteBytes(std::span<const uint8_t> bytes);
  // Writes the last page. Pages after it stay linked and unread.
  void Finish();

private:
  uint8_t* Reserve(size_t size);
  void LoadPage(int32_t pageNumber, TPage& page);

  TIndexFile& FFile;
  uint8_t FIndexPos;
  TPage FPage;
  size_t FOffset = 0;
  std::vector<int32_t> FVisited;
};

// Reads items from the start of the chain. A chain that ends before an item,
// links back into itself or holds a page that is not a data page raises
// KORVAL_INDEXCORRUPT.
class TDataPageReader {
public:
  TDataPageReader(TIndexFile& file, uint8_t indexPos);

  // The position has no data pages.
  bool Empty() const noexcept { return FPage.Number() == 0; }
  int32_t ReadInteger();
  void ReadBytes(std::span<uint8_t> bytes);

private:
  const uint8_t* Take(size_t size);
  void LoadPage(int32_t pageNumber);

  TIndexFile& FFile;
  TPage FPage;
  size_t FOffset = 0;
  std::vector<int32_t> FVisited;
};

}  // namespace korval
