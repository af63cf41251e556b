#include "engine/storage/btree/tree_edit.h"

#include <algorithm>
#include <stdexcept>

namespace korval {

TTreeEdit::TTreeEdit(TPageProvider& provider)
    : FProvider(provider), FRootBefore(provider.GetRootPageNumber()) {}

TTreeEdit::~TTreeEdit() {
  if (!FDone) Rollback();
}

TTreeEdit::TEntry* TTreeEdit::Find(int32_t pageNumber) {
  for (TEntry& entry : FEntries) {
    if (entry.Page && entry.Page->Number() == pageNumber) return &entry;
  }
  return nullptr;
}

TPage& TTreeEdit::Fetch(int32_t pageNumber) {
  if (TEntry* entry = Find(pageNumber)) return *entry->Page;
  TEntry entry;
  if (!entry.Page.Fetch(FProvider, pageNumber))
    throw std::logic_error("index page changed under the table's write lock");
  entry.Before =
      std::make_unique<TPage>(static_cast<uint16_t>(entry.Page->BufferSize() + PAGE_HEADER_SIZE));
  entry.Before->Copy(*entry.Page);
  FEntries.push_back(std::move(entry));
  return *FEntries.back().Page;
}

TPage& TTreeEdit::Allocate() {
  TEntry entry;
  entry.Page = TPageRef(&FProvider, FProvider.AllocatePage());
  FEntries.push_back(std::move(entry));
  return *FEntries.back().Page;
}

void TTreeEdit::Free(TPage& page) {
  if (Find(page.Number()) == nullptr)
    throw std::logic_error("index page freed that the change does not hold");
  if (std::find(FFreed.begin(), FFreed.end(), page.Number()) != FFreed.end())
    throw std::logic_error("index page freed twice");
  FFreed.push_back(page.Number());
}

void TTreeEdit::SetRootPageNumber(int32_t value) { FProvider.SetRootPageNumber(value); }

int32_t TTreeEdit::GetRootPageNumber() const { return FProvider.GetRootPageNumber(); }

void TTreeEdit::Commit() {
  FDone = true;
  for (int32_t number : FFreed) Find(number)->Page.Free();
  FEntries.clear();
}

void TTreeEdit::Rollback() noexcept {
  try {
    for (TEntry& entry : FEntries) {
      if (entry.Before == nullptr) continue;
      const bool dirty = entry.Page->IsDirty() || entry.Before->IsDirty();
      entry.Page->Copy(*entry.Before);
      entry.Page->SetDirty(dirty);
    }
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
      if (it->Before == nullptr) it->Page.Free();
    }
    FProvider.SetRootPageNumber(FRootBefore);
  } catch (...) {
    // The error that stopped the change is the one to report.
  }
  FEntries.clear();
}

}  // namespace korval
