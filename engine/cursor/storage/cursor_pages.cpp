#include "engine/cursor/storage/cursor_pages.h"

#include <utility>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

TCursorPages::TCursorPages(TCursorTable& table, TCacheCursor* cursor, TErrorNames names)
    : FTable(table), FCursor(cursor), FNames(std::move(names)) {
  SetPagesInOwnCache(table.PagesInOwnCache());
}

TCursorPages::TCursorPages(TCursorTable& table, TCacheCursor* cursor, const TPageErrorNames& names)
    : FTable(table), FCursor(cursor), FNamesSource(&names) {
  SetPagesInOwnCache(table.PagesInOwnCache());
}

void TCursorPages::SelectIndexPos(uint8_t indexPos) {
  FIndexPos = indexPos;
  if (indexPos == PHYSICAL_ORDER_POS) {
    FDefinition = TIndexDefinition{};
    FLayout = TPageKeyLayout{};
    FComparer.reset();
    return;
  }
  FDefinition = FTable.GetIndexDefinition(indexPos);
  FLayout = FTable.PageKeyLayout(indexPos);
  FComparer.emplace(FDefinition, indexPos, FTable.Fields(), FTable.LocaleID());
}

void TCursorPages::RequireIndex() const {
  if (!FComparer) RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
}

int TCursorPages::CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const {
  RequireIndex();
  return FComparer->CompareKeys(left, right, length);
}

bool TCursorPages::GetPage(int32_t pageNumber, TPage*& page) {
  RequireIndex();
  if (!FTable.GetPage(FCursor, FIndexPos, pageNumber, page)) return false;
  // The cache decodes a page with the key layout of the index that read it
  // first. A damaged root or child link may name a page of another index:
  // its entries are not this index's size, and comparing this index's keys
  // against them would read past them.
  const TPageKeyLayout& layout = page->Layout();
  if (layout.KeySize != FLayout.KeySize ||
      layout.KeyCompressionType != FLayout.KeyCompressionType) {
    FTable.PutPage(std::exchange(page, nullptr));
    RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
  }
  return true;
}

void TCursorPages::PutPage(TPage* page) noexcept { FTable.PutPage(page); }

std::optional<bool> TCursorPages::ReadPagePastCache(int32_t pageNumber, TPage& page) {
  RequireIndex();
  return FTable.ReadPagePastCache(FCursor, FIndexPos, pageNumber, page);
}

TPage* TCursorPages::AllocatePage() {
  RequireIndex();
  return FTable.AllocatePage(FIndexPos);
}

void TCursorPages::FreePage(TPage* page) { FTable.FreePage(page); }

int32_t TCursorPages::GetRootPageNumber() const {
  return FIndexPos == PHYSICAL_ORDER_POS ? 0 : FTable.GetRootPageNumber(FIndexPos);
}

void TCursorPages::SetRootPageNumber(int32_t value) {
  RequireIndex();
  FTable.SetRootPageNumber(FIndexPos, value);
}

}  // namespace korval
