#pragma once
// What the B-tree operations need of whoever owns the pages of one index:
// the cursor, over the table's page cache, and in tests a page store of
// their own. Everything works on the provider's current index position.
//
// Pages are held between GetPage (or AllocatePage) and PutPage (or
// FreePage); a held page stays in memory and may be changed in place. The
// B-tree operations release and hold again through ReleasePage and
// HoldPageAgain, which go straight to the page's block cache for a
// provider whose pages live in one (PagesInOwnCache).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/storage/btree/page.h"
#include "engine/storage/cache/buffered_file.h"
#include "engine/storage/errors/error_record.h"

namespace korval {

class TPageProvider {
public:
  virtual ~TPageProvider() = default;

  // The key description of the index's pages.
  virtual const TPageKeyLayout& KeyLayout() const = 0;
  // −1, 0 or 1 over the first `length` bytes of two keys of the index.
  virtual int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const = 0;
  // True when CompareKeys is the unsigned order of the bytes over every
  // length (CompareBytesUnsigned): searches then compare keys inline.
  virtual bool KeysCompareAsBytes() const { return false; }

  // Page `pageNumber`, held. False, with no page held, when another process
  // changed the table (its caches are dropped): the caller releases its
  // pages and starts again from the root. A number outside the file, or an
  // image that does not decode, raises KORVAL_INDEXCORRUPT.
  virtual bool GetPage(int32_t pageNumber, TPage*& page) = 0;
  // Releases a held page. Never throws.
  virtual void PutPage(TPage* page) noexcept = 0;
  // Page `pageNumber` decoded into `page`, a page of no cache, where a
  // fetch would take it into the cache only for the cache to replace it
  // before its next use most likely (a leaf found at random in an index far
  // larger than its cache). nullopt where GetPage is to fetch it; false,
  // `page` unchanged, as GetPage on another process's change. The checks
  // are those of a fetch.
  virtual std::optional<bool> ReadPagePastCache(int32_t /*pageNumber*/, TPage& /*page*/) {
    return std::nullopt;
  }
  // Takes the next free page (the free chain's head, or a new page at the
  // end of the file), initialised empty for the index, held.
  virtual TPage* AllocatePage() = 0;
  // Puts a held page at the head of the free chain and releases it.
  virtual void FreePage(TPage* page) = 0;

  // The index's root page; 0 when it holds no key.
  virtual int32_t GetRootPageNumber() const = 0;
  virtual void SetRootPageNumber(int32_t value) = 0;
  // While it stays, a page fetched since it took its value is still the
  // object a fetch of its number returns (BlockListChanges, the whole
  // process's count, unless the provider knows a narrower one).
  virtual uint64_t BlockListStamp() const { return BlockListChanges(); }
  // Holds `page` again, fetched earlier with BlockListStamp unchanged since:
  // what a fetch of its number returns, without the look-up.
  virtual void RetainPage(TPage& page) {
    TPage* again = nullptr;
    if (GetPage(page.Number(), again) && again == &page) return;
    if (again != nullptr) PutPage(again);
    throw std::logic_error("index page retained that a fetch does not return");
  }

  // Pages in the index file: no walk along a level crosses more.
  virtual int32_t PagesUsed() const = 0;
  // Records in the data file: leaf record numbers lie in 1 … this.
  virtual int32_t PhysicalRecordsUsed() const = 0;
  // Table and database names for errors, and the index's own name (empty
  // for the primary index).
  virtual TErrorNames ErrorNames() const = 0;
  virtual AnsiString IndexName() const = 0;

  // PutPage and RetainPage as the B-tree operations call them: in the
  // page's own block cache, inline, where PagesInOwnCache (every page a
  // descent passes is held and released, several per insert).
  void ReleasePage(TPage* page) noexcept {
    if (FPagesInOwnCache)
      page->BufferedFile()->PutBuffer(page);
    else
      PutPage(page);
  }
  void HoldPageAgain(TPage& page) {
    if (FPagesInOwnCache)
      page.BufferedFile()->RetainBuffer(page);
    else
      RetainPage(page);
  }

protected:
  // Whether every page GetPage and AllocatePage hand out is a block of the
  // cache it names (TBuffer::BufferedFile), and PutPage and RetainPage do
  // no more than PutBuffer and RetainBuffer there.
  void SetPagesInOwnCache(bool value) noexcept { FPagesInOwnCache = value; }

private:
  bool FPagesInOwnCache = false;
};

// A held page, released when the reference ends.
class TPageRef {
public:
  TPageRef() = default;
  TPageRef(TPageProvider* provider, TPage* page) noexcept : FProvider(provider), FPage(page) {}
  TPageRef(TPageRef&& other) noexcept
      : FProvider(other.FProvider), FPage(std::exchange(other.FPage, nullptr)) {}
  TPageRef& operator=(TPageRef&& other) noexcept {
    if (this != &other) {
      Release();
      FProvider = other.FProvider;
      FPage = std::exchange(other.FPage, nullptr);
    }
    return *this;
  }
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;
  ~TPageRef() { Release(); }

  // Releases what is held, then holds page `pageNumber`. False, holding
  // nothing, when the provider reports another process's change.
  bool Fetch(TPageProvider& provider, int32_t pageNumber) {
    Release();
    TPage* page = nullptr;
    if (!provider.GetPage(pageNumber, page)) return false;
    FProvider = &provider;
    FPage = page;
    return true;
  }
  void Release() noexcept {
    if (FPage != nullptr) FProvider->ReleasePage(std::exchange(FPage, nullptr));
  }
  // Puts the page on the free chain (which releases it).
  void Free() {
    TPage* page = std::exchange(FPage, nullptr);
    if (page != nullptr) FProvider->FreePage(page);
  }

  TPage* Get() const noexcept { return FPage; }
  TPage* operator->() const noexcept { return FPage; }
  TPage& operator*() const noexcept { return *FPage; }
  explicit operator bool() const noexcept { return FPage != nullptr; }

private:
  TPageProvider* FProvider = nullptr;
  TPage* FPage = nullptr;
};

}  // namespace korval
