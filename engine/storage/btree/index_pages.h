#pragma once
// TIndexPages (TIndexFile::Pages()): the index file's pages: held through
// the file's cache, taken from and given back to the free-page chain, and
// read and written as file images for the page cache.

#include <optional>

#include "engine/storage/btree/index_file.h"

namespace korval {

class TIndexPages {
public:
  explicit TIndexPages(TIndexFile& file) noexcept : FFile(file) {}

  // Cached pages. GetPage fetches page pageNum for index position
  // definitionPos (page IOBlocksUsed + 1 is appended empty); false when the
  // cursor found the table changed by another process (no page). PutPage
  // hands it back and queues it when changed.
  bool GetPage(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t pageNum, TPage*& page) {
    return FFile.GetPage(dataCursor, definitionPos, pageNum, page);
  }
  void PutPage(TPage* page) { FFile.PutPage(page); }
  // Page pageNum decoded into `page` (outside any cache) for index position
  // definitionPos straight from the file, without taking it into the cache,
  // where GetPage would cache a miss that the cache most likely replaces
  // before its next use (TBufferedFile::CopyMissedBlock: a file of many
  // times the pages the cache holds, outside transactions). nullopt where
  // GetPage is to fetch it; false when the cursor found the table changed
  // by another process (the caches are dropped, `page` is unchanged).
  std::optional<bool> ReadPagePastCache(TCacheCursor* dataCursor, uint8_t definitionPos,
                                        int32_t pageNum, TPage& page) {
    return FFile.ReadPagePastCache(dataCursor, definitionPos, pageNum, page);
  }
  // Holds again a page the cache lists (its BlockListStamp unchanged since
  // the page was fetched), without the look-up.
  void RetainPage(TPage& page) noexcept { FFile.RetainPage(page); }

  // The table's cipher over one page image, in place.
  void EncipherImage(std::span<uint8_t> image) const { FFile.EncipherImage(image); }
  void DecipherImage(std::span<uint8_t> image) const { FFile.DecipherImage(image); }
  // Deciphers a stored image in place and decodes it into `page`, whose key
  // layout decides how (TPage::Read); a page that does not decode raises
  // 8965 naming the table.
  void DecodeImage(std::span<uint8_t> image, TPage& page) const { FFile.DecodeImage(image, page); }

  // Page images, for the page cache. Reading page 0 or a number beyond the
  // file raises 8965, as does an image that does not decode.
  void ReadPage(int32_t pageNumber, TPage& page) { FFile.ReadPage(pageNumber, page); }
  void WritePage(TPage& page) { FFile.WritePage(page); }
  // Takes the next free page (the chain's head, or a new page at the end)
  // for `indexPos`: the chain moves on to the page's RightNumber and the page
  // is initialised empty for the index. The page is dirty.
  void TakePage(TPage& page, uint8_t indexPos) { FFile.TakePage(page, indexPos); }
  // Puts the page at the head of the free chain (RightNumber := old head,
  // no keys). The page is dirty.
  void ReleasePage(TPage& page) { FFile.ReleasePage(page); }
  // TakePage and ReleasePage for pages the cache keeps. TakePage reads the
  // chain's head from the file, which is stale while the cache holds that
  // page freed and not yet written: AllocatePage fetches it through the
  // cache instead (or appends through it), takes its link, and hands it out
  // held, empty for `indexPos` and dirty; false, with nothing changed, when
  // the cursor found the table changed. FreePage releases the page to the
  // chain and to the cache.
  bool AllocatePage(TCacheCursor* dataCursor, uint8_t indexPos, TPage*& page) {
    return FFile.AllocatePage(dataCursor, indexPos, page);
  }
  void FreePage(TPage* page) { FFile.FreePage(page); }

private:
  TIndexFile& FFile;
};

inline TIndexPages TIndexFile::Pages() noexcept { return TIndexPages(*this); }

}  // namespace korval
