#pragma once
// TIndexPageNumbers (TIndexFile::PageNumbers()): the page numbers the index
// file's header keeps: each index's root and data root, and the head of the
// free-page chain. Setters mark the header dirty only on a change.

#include "engine/storage/btree/index_file.h"

namespace korval {

class TIndexPageNumbers {
public:
  explicit TIndexPageNumbers(TIndexFile& file) noexcept : FFile(file) {}

  int32_t GetRootPageNumber(uint8_t indexPos) const { return FFile.GetRootPageNumber(indexPos); }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) {
    FFile.SetRootPageNumber(indexPos, value);
  }
  int32_t GetDataRootPageNumber(uint8_t indexPos) const {
    return FFile.GetDataRootPageNumber(indexPos);
  }
  void SetDataRootPageNumber(uint8_t indexPos, int32_t value) {
    FFile.SetDataRootPageNumber(indexPos, value);
  }
  // The page the next allocation takes: the free chain's head, else the end.
  int32_t GetNextFreePageNumber() const noexcept { return FFile.GetNextFreePageNumber(); }
  void SetNextFreePageNumber(int32_t value) { FFile.SetNextFreePageNumber(value); }
  // 0, or 1 … pages in the file.
  bool ValidPageNumber(int32_t pageNumber) const noexcept {
    return FFile.ValidPageNumber(pageNumber);
  }

private:
  TIndexFile& FFile;
};

inline TIndexPageNumbers TIndexFile::PageNumbers() noexcept { return TIndexPageNumbers(*this); }
inline const TIndexPageNumbers TIndexFile::PageNumbers() const noexcept {
  return TIndexPageNumbers(const_cast<TIndexFile&>(*this));
}

}  // namespace korval
