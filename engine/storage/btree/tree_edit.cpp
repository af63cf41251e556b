#include "engine/storage/btree/tree_edit.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace korval {

namespace {

std::atomic<uint64_t> EditsBegun{0};

}  // namespace

uint64_t TIndexTree::EditCount() noexcept { return EditsBegun.load(std::memory_order_relaxed); }

TTreeEdit::TTreeEdit(TPageProvider& provider, TEditScratch& scratch)
    : FProvider(provider),
      FSpare(scratch.SparePages),
      FEntries(scratch.Entries),
      FKeyChanges(scratch.KeyChanges),
      FOldKeys(scratch.OldKeys),
      FRootBefore(provider.GetRootPageNumber()),
      FRoot(FRootBefore) {
  if (!FEntries.empty() || !FKeyChanges.empty())
    throw std::logic_error("index tree edited by two changes at once");
  FNumber = EditsBegun.fetch_add(1, std::memory_order_relaxed) + 1;
  // A descent fetches a page per level: room for a deep tree at once.
  FEntries.reserve(16);
}

TTreeEdit::~TTreeEdit() {
  // A commit that failed part-way still gives the pages and the list back.
  if (!FDone)
    Rollback();
  else
    Release();
}

TTreeEdit::TEntry* TTreeEdit::Find(int32_t pageNumber) {
  // Newest first: a descent counts and inserts into the page it held last.
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (it->Page && it->Page->Number() == pageNumber) return &*it;
  }
  return nullptr;
}

TPage& TTreeEdit::Fetch(int32_t pageNumber) { return *Get(pageNumber, true).Page; }

TPage& TTreeEdit::Hold(int32_t pageNumber) { return *Get(pageNumber, false).Page; }

TPage& TTreeEdit::Hold(TPage& known) {
  if (TEntry* entry = Find(known.Number())) return *entry->Page;
  FProvider.HoldPageAgain(known);
  TEntry entry;
  entry.Page = TPageRef(&FProvider, &known);
  FEntries.push_back(std::move(entry));
  return *FEntries.back().Page;
}

TTreeEdit::TEntry& TTreeEdit::Get(int32_t pageNumber, bool copy) {
  if (TEntry* entry = Find(pageNumber)) {
    if (copy && entry->Before == nullptr && !entry->Allocated) CopyBefore(*entry);
    return *entry;
  }
  TEntry entry;
  if (!entry.Page.Fetch(FProvider, pageNumber))
    throw std::logic_error("index page changed under the table's write lock");
  FEntries.push_back(std::move(entry));
  if (copy) CopyBefore(FEntries.back());
  return FEntries.back();
}

void TTreeEdit::CopyBefore(TEntry& entry) {
  if (FSpare.empty()) {
    entry.Before =
        std::make_unique<TPage>(static_cast<uint16_t>(entry.Page->BufferSize() + PAGE_HEADER_SIZE));
  } else {
    entry.Before = std::move(FSpare.back());
    FSpare.pop_back();
  }
  entry.Before->Copy(*entry.Page);
}

void TTreeEdit::ChangeLowerKeyCount(TPage& page, int32_t pos, int32_t delta) {
  const TEntry* entry = Find(page.Number());
  if (entry == nullptr || &*entry->Page != &page)
    throw std::logic_error("index page counted that the change does not hold");
  // A copied page goes back whole; a count change is remembered only when
  // no copy holds the page as it was. A copy taken later holds the changed
  // count, which the rollback then takes back after restoring the copy.
  if (entry->Before == nullptr && !entry->Allocated) {
    if (FCountChangeCount == FCountChanges.size())
      throw std::logic_error("more index page counts changed than a change descends");
    FCountChanges[FCountChangeCount++] = {page.Number(), pos, delta};
  }
  if (delta > 0)
    page.IncLowerKeyCount(pos);
  else
    page.DecLowerKeyCount(pos);
}

void TTreeEdit::ChangeKey(TPage& page, int32_t pos, const uint8_t* key) {
  const TEntry* entry = Find(page.Number());
  if (entry == nullptr || &*entry->Page != &page)
    throw std::logic_error("index key changed in a page the change does not hold");
  // As with counts: a copied page goes back whole, a held one takes its old
  // key back (after any copy taken later is restored).
  if (entry->Before == nullptr && !entry->Allocated) {
    const uint8_t* old = page.GetKey(pos);
    const size_t size = page.Layout().KeySize;
    const size_t at = FOldKeys.size();
    FOldKeys.insert(FOldKeys.end(), old, old + size);
    FKeyChanges.push_back({page.Number(), pos, at});
  }
  page.UpdateKey(key, pos);
}

void TTreeEdit::InsertedEntry(TPage& page, int32_t pos) {
  const TEntry* entry = Find(page.Number());
  if (entry == nullptr || &*entry->Page != &page)
    throw std::logic_error("index entry inserted into a page the change does not hold");
  if (entry->Before != nullptr || entry->Allocated) return;
  if (FInserted.PageNumber != 0)
    throw std::logic_error("two index entries inserted into held pages by one change");
  FInserted = {page.Number(), pos};
}

TPage& TTreeEdit::Allocate() {
  TEntry entry;
  entry.Page = TPageRef(&FProvider, FProvider.AllocatePage());
  entry.Allocated = true;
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

bool TTreeEdit::BeganRightAfter(uint64_t editCount) const noexcept {
  return FEntries.empty() && FNumber == editCount + 1 && TIndexTree::EditCount() == FNumber;
}

void TTreeEdit::SetRootPageNumber(int32_t value) {
  FProvider.SetRootPageNumber(value);
  FRoot = value;
}

int32_t TTreeEdit::GetRootPageNumber() const { return FRoot; }

void TTreeEdit::Commit() {
  FDone = true;
  for (int32_t number : FFreed) Find(number)->Page.Free();
  Release();
}

void TTreeEdit::Release() noexcept {
  for (TEntry& entry : FEntries) {
    if (entry.Before == nullptr) continue;
    try {
      FSpare.push_back(std::move(entry.Before));
    } catch (...) {
      // No room in the pool: the page is simply freed.
    }
  }
  FEntries.clear();
  FKeyChanges.clear();
  FOldKeys.clear();
}

void TTreeEdit::Rollback() noexcept {
  try {
    for (TEntry& entry : FEntries) {
      if (entry.Before == nullptr) continue;
      const bool dirty = entry.Page->IsDirty() || entry.Before->IsDirty();
      entry.Page->Copy(*entry.Before);
      entry.Page->SetDirty(dirty);
    }
    // A copy taken after the insert holds the page with the entry: the
    // entry goes after the copies are back. Only a leaf takes an entry so,
    // and no count change touches a leaf.
    if (FInserted.PageNumber != 0) {
      TPage& page = *Find(FInserted.PageNumber)->Page;
      int32_t pos = FInserted.Pos;
      page.UpdateCompressedSize(pos, false, false);
      page.DeleteKey(pos);
    }
    for (auto it = FKeyChanges.rbegin(); it != FKeyChanges.rend(); ++it)
      Find(it->PageNumber)->Page->UpdateKey(FOldKeys.data() + it->OldKey, it->Pos);
    for (size_t i = FCountChangeCount; i-- > 0;) {
      const TCountChange& change = FCountChanges[i];
      TPage& page = *Find(change.PageNumber)->Page;
      if (change.Delta > 0)
        page.DecLowerKeyCount(change.Pos);
      else
        page.IncLowerKeyCount(change.Pos);
    }
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
      if (it->Allocated) it->Page.Free();
    }
    FProvider.SetRootPageNumber(FRootBefore);
    FRoot = FRootBefore;
  } catch (...) {
    // The error that stopped the change is the one to report.
  }
  Release();
}

}  // namespace korval
