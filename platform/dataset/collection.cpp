/*
 * Inserts, deletes and finds items by position, with the item's and the collection's Changed both
 * ending in the virtual Update while FUpdateCount is zero. Nothing records what changed during a
 * batch, so the outermost EndUpdate sends Update(nullptr) even if no item was touched. Index
 * checks come before any alteration, so a bad index throws and leaves the list as it was.
 */
#include "platform/dataset/collection.h"

#include "platform/dataset/db_messages.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace fw {

void ListIndexError(int index) { throw rtl::Exception(rtl::Format(msg::SListIndexError, {index})); }

int TCollectionItem::Index() const {
  return FCollection != nullptr ? FCollection->IndexOf(this) : -1;
}

std::string TCollectionItem::DisplayName() const { return "TCollectionItem"; }

void TCollectionItem::Assign(const TCollectionItem&) {
  throw rtl::EConvertError("Cannot assign to " + DisplayName());
}

void TCollectionItem::Changed(bool allItems) {
  if (FCollection != nullptr && FCollection->FUpdateCount == 0) {
    FCollection->Update(allItems ? nullptr : this);
  }
}

TCollectionItem* TCollection::InsertItem(int index) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) ListIndexError(index);
  std::unique_ptr<TCollectionItem> item = CreateItem();
  item->FCollection = this;
  // An ID is not handed out again after Delete or Clear, so IDs drift from positions: with IDs 0
  // and 1 in the list, deleting the first leaves ID 1 at index 0.
  item->FID = FNextID++;
  TCollectionItem* result = item.get();
  FItems.insert(FItems.begin() + index, std::move(item));
  Changed();
  return result;
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

void TCollection::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

}  // namespace fw
