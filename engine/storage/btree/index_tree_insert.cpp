// Inserting a key: the descent that counts the new key in every entry on
// its path, the leaf insert, page splits and root growth.

#include <algorithm>
#include <array>
#include <cassert>

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/tree_edit.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

namespace {

bool IsRootType(uint8_t type) { return type == PAGETYPE_ROOT || type == PAGETYPE_ROOT_LEAF; }

}  // namespace

void TIndexTree::InsertIndexKey(const uint8_t* key, int32_t recordNumber, TKeyPlace* place) {
  TTreeEdit edit(FProvider, FEditScratch);
  InsertKeyIntoTree(edit, key, recordNumber, place);
  edit.Commit();
}

bool TIndexTree::InsertIndexKeyUnlessPresent(const uint8_t* key, int32_t recordNumber,
                                             TKeyPlace* place) {
  TTreeEdit edit(FProvider, FEditScratch);
  // A refused key changed nothing: the pages the way down held are let go.
  const bool inserted = InsertKeyIntoTree(edit, key, recordNumber, place, true);
  edit.Commit();
  return inserted;
}

void TIndexTree::ReplaceIndexKey(const uint8_t* oldKey, const uint8_t* newKey,
                                 int32_t recordNumber) {
  TTreeEdit edit(FProvider, FEditScratch);
  DeleteKeyFromTree(edit, oldKey);
  InsertKeyIntoTree(edit, newKey, recordNumber, nullptr);
  edit.Commit();
}

void TIndexTree::ClearPath() {
  FCurIndexLevel = 1;
  const auto levels = static_cast<size_t>(FPathDepth) + 1;
  std::fill_n(FParentPages.begin(), levels, 0);
  std::fill_n(FIndexKeyCounters.begin(), levels, 0);
  FPathDepth = 1;
}

TPage& TIndexTree::HoldAlongRecentWay(TTreeEdit& edit, int32_t level, int32_t number,
                                      bool& wayStands, const TPageKeyLayout& layout) {
  const TRecentWay& way = FRecentWay;
  if (wayStands && level <= way.Levels && IsIndexPage(*way.Blocks[level], number, layout)) {
    assert(way.ListChanges == FProvider.BlockListStamp());
    return edit.Hold(*way.Blocks[level]);
  }
  TPage& held = edit.Hold(number);
  if (wayStands) wayStands = way.ListChanges == FProvider.BlockListStamp();
  return held;
}

TPage& TIndexTree::DescendForChange(TTreeEdit& edit, const uint8_t* key, bool inserting,
                                    int64_t* keysBefore) {
  if (inserting) {
    if (TPage* leaf = DescendByInsertPath(edit, key, keysBefore)) return *leaf;
  }
  TWayPages pages;
  TPage& leaf = HoldWayDown(edit, key, inserting, pages);
  CountWayDown(edit, pages, inserting ? 1 : -1, keysBefore);
  return inserting ? leaf : edit.Fetch(leaf.Number());
}

TPage& TIndexTree::HoldWayDown(TTreeEdit& edit, const uint8_t* key, bool inserting,
                               TWayPages& pages) {
  ClearPath();
  // A page of the last way down that is still listed is held again without
  // a look-up; the way this descent takes becomes the last one.
  TRecentWay& way = FRecentWay;
  const uint64_t listed = FProvider.BlockListStamp();
  // The way's blocks stand while the stamp stays as the way found it: asked
  // again only after a page had to be looked up (which may drop blocks).
  bool wayStands = way.ListChanges == listed;
  const TPageKeyLayout& layout = FProvider.KeyLayout();
  const auto hold = [&](int32_t number) -> TPage& {
    TPage& held = HoldAlongRecentWay(edit, FCurIndexLevel, number, wayStands, layout);
    pages[FCurIndexLevel] = &held;
    return held;
  };
  // Pages above the leaf only change their count on the way down: they are
  // held, not copied (the edit copies one that a split or merge changes).
  // So is the leaf an insert goes into (InsertKeyIntoPage).
  TPage* page = &hold(edit.GetRootPageNumber());
  if (!IsRootType(page->PageType())) RaiseIndexCorrupt();
  const TKeyOrder order = KeyOrder();
  for (;;) {
    TInsertHint& hint = FInsertHints[FCurIndexLevel];
    const int32_t pos = !inserting ? PageDeletePosition(*page, key)
                        : hint.Page == page->Number()
                            ? PageInsertPositionNear(*page, key, hint.Pos, order)
                            : PageInsertPosition(*page, key);
    if (inserting) hint = {page->Number(), pos};
    FIndexKeyCounters[FCurIndexLevel] = pos;
    if (page->IsLeaf()) {
      way.Levels = 0;
      if (FProvider.BlockListStamp() == listed) {
        std::copy_n(pages.begin() + 1, FCurIndexLevel, way.Blocks.begin() + 1);
        way.ListChanges = listed;
        way.Levels = FCurIndexLevel;
      }
      return *page;
    }
    if (FCurIndexLevel == MAX_TREE_LEVELS) RaiseIndexCorrupt();
    const int32_t parent = page->Number();
    ++FCurIndexLevel;
    page = &hold(page->GetRecordNumber(pos));
    CheckChildPage(*page);
    FPathDepth = std::max(FPathDepth, FCurIndexLevel);
    FParentPages[FCurIndexLevel] = parent;
  }
}

void TIndexTree::CountWayDown(TTreeEdit& edit, const TWayPages& pages, int32_t delta,
                              int64_t* keysBefore) {
  int64_t total = -1;  // the page's keys, from its parent's entry (none for the root)
  for (int32_t level = 1; level < FCurIndexLevel; ++level)
    CountPathEntry(edit, *pages[level], FIndexKeyCounters[level], delta, keysBefore, total);
}

void TIndexTree::CountPathEntry(TTreeEdit& edit, TPage& page, int32_t pos, int32_t delta,
                                int64_t* keysBefore, int64_t& total) {
  if (keysBefore == nullptr) {
    edit.ChangeLowerKeyCount(page, pos, delta);
    return;
  }
  // The keys left of the entry, read before its count changes: from the
  // parent's count for the page when known, else (at the root) the sum of
  // the entries before it, unless the root is as this tree's last change
  // left it, with the path through the same entry.
  const bool root = total < 0;
  const TRootKeys& kept = FRootKeys;
  int64_t before = 0;
  if (!root)
    before = page.GetPageKeyCount(pos, total);
  else if (kept.Page == page.Number() && kept.Pos == pos && kept.Stamp == page.ContentStamp())
    before = kept.KeysBefore;
  else
    before = page.GetPageKeyCount(pos);
  *keysBefore += before;
  total = page.GetLowerKeyCount(pos);
  edit.ChangeLowerKeyCount(page, pos, delta);
  if (root) FRootKeys = {page.ContentStamp(), page.Number(), pos, before};
}

TPage* TIndexTree::DescendByInsertPath(TTreeEdit& edit, const uint8_t* key, int64_t* keysBefore) {
  TInsertPath& path = FInsertPath;
  const bool holds = path.Valid && edit.BeganRightAfter(path.EditCount) &&
                     path.Root == edit.GetRootPageNumber() && path.Root != 0 &&
                     path.KeyLength == KeySize() &&
                     std::equal(path.Key.begin(), path.Key.begin() + path.KeyLength, key);
  path.Valid = false;
  if (!holds) return nullptr;
  // The pages still link up as they did (nothing was edited since): checked
  // before the first count changes. Where the look-up that found the path
  // read a page still listed, that block is held again without a look-up.
  // The way's blocks stand while the cache's block list stamp stays as the
  // way found it: asked once, and again only after a page had to be looked
  // up (which may have dropped blocks).
  const TRecentWay& way = FRecentWay;
  bool wayStands = way.Levels == path.Levels && way.ListChanges == FProvider.BlockListStamp();
  const TPageKeyLayout& layout = FProvider.KeyLayout();
  TWayPages pages;
  for (int32_t level = 1; level <= path.Levels; ++level) {
    TPage& page = HoldAlongRecentWay(edit, level, path.Pages[level], wayStands, layout);
    const int32_t pos = path.Positions[level];
    const bool last = level == path.Levels;
    if (page.IsLeaf() != last || (!last && (pos < 1 || pos > page.NumberOfKeys() ||
                                            page.GetRecordNumber(pos) != path.Pages[level + 1])))
      return nullptr;
    pages[level] = &page;
  }
  ClearPath();
  FPathDepth = path.Levels;
  FCurIndexLevel = path.Levels;
  for (int32_t level = 1; level <= path.Levels; ++level) {
    FIndexKeyCounters[level] = path.Positions[level];
    if (level < path.Levels) FParentPages[level + 1] = pages[level]->Number();
  }
  CountWayDown(edit, pages, 1, keysBefore);
  return pages[path.Levels];
}

bool TIndexTree::InsertKeyIntoTree(TTreeEdit& edit, const uint8_t* key, int32_t recordNumber,
                                   TKeyPlace* place, bool unlessPresent) {
  if (edit.GetRootPageNumber() == 0) {
    TPage& root = edit.Allocate();
    root.SetPageType(PAGETYPE_ROOT_LEAF);
    int32_t pos = 0;
    root.InsertKey(key, pos);
    root.SetRecordNumber(pos, recordNumber);
    root.UpdateCompressedSize(pos, true, false);
    edit.SetRootPageNumber(root.Number());
    if (place != nullptr) {
      *place = {};
      place->Page = root.Number();
      place->Pos = pos;
      place->Sequence = pos;
      place->Alone = unlessPresent;
    }
    return true;
  }
  // The keys before the new one: those left of the path (counted before the
  // key is added, which changes no count left of it) and those before its
  // entry in the leaf.
  int64_t keysBefore = 0;
  const bool counted = place != nullptr && !FProvider.KeyLayout().NoKeyStatistics;
  int64_t* countInto = counted ? &keysBefore : nullptr;
  TPage* found = nullptr;
  if (!unlessPresent) {
    found = &DescendForChange(edit, key, true, countInto);
  } else {
    // The way down holds the leaf and the entry the key would follow: that
    // entry is the key itself when the index holds it. Nothing is counted
    // until the key is known to go in.
    TWayPages pages;
    found = &HoldWayDown(edit, key, true, pages);
    const int32_t after = FIndexKeyCounters[FCurIndexLevel];
    if (after >= 1 && CompareInOrder(found->GetKey(after), key, KeyOrder()) == 0) return false;
    CountWayDown(edit, pages, 1, countInto);
  }
  TPage& leaf = *found;
  const TContentStamp before = leaf.ContentStamp();
  const int32_t keys = leaf.NumberOfKeys();
  const int32_t leafLevel = FCurIndexLevel;
  InsertKeyIntoPage(edit, leaf, key, 0, recordNumber);
  // The next key that rises from this one goes right after it.
  FInsertHints[leafLevel] = {leaf.Number(), FInsertedLeafPos};
  if (place == nullptr) return true;
  *place = {};
  if (!counted) return true;
  // A split leaves the first entries in the leaf and moves the rest to its
  // new right sibling, keeping fewer than the leaf held before.
  const int32_t pos = FInsertedLeafPos;
  const int32_t kept = leaf.NumberOfKeys();
  place->Page = pos <= kept ? leaf.Number() : leaf.RightNumber();
  place->Pos = pos <= kept ? pos : pos - kept;
  place->Sequence = keysBefore + pos;
  place->Alone = unlessPresent;
  if (kept == keys + 1) {
    // No split: the entry went in at pos, entries from it on moved up, its
    // successor's compression counts were taken again; nothing before it
    // changed.
    place->LeafBefore = before;
    place->LeafAfter = leaf.ContentStamp();
    place->Leaf = &leaf;
    place->LeafListed = FProvider.BlockListStamp();
  }
  return true;
}

void TIndexTree::InsertKeyIntoPage(TTreeEdit& edit, TPage& page, const uint8_t* key,
                                   int64_t lowerCount, int32_t number) {
  const int32_t level = FCurIndexLevel;
  int32_t pos = FIndexKeyCounters[level];
  page.InsertKey(key, pos);
  FIndexKeyCounters[level] = pos;
  if (page.IsLeaf()) FInsertedLeafPos = pos;
  page.SetRecordNumber(pos, number);
  page.SetLowerKeyCount(pos, static_cast<int32_t>(lowerCount));
  page.UpdateCompressedSize(pos, true, false);
  edit.InsertedEntry(page, pos);
  UpdateParentKey(edit, page, pos);
  if (!page.PageDataOverflowed()) return;

  // The split rewrites the page: copied first (with the new entry, which
  // the rollback then takes out).
  edit.Fetch(page.Number());
  const bool wasRoot = IsRootType(page.PageType());
  TPage& newPage = edit.Allocate();
  SplitPage(edit, page, newPage, pos == page.NumberOfKeys());
  if (wasRoot) {
    if (level != 1) RaiseError(KORVAL_TABLEFULL, FProvider.ErrorNames());
    TPage& root = edit.Allocate();
    root.SetPageType(PAGETYPE_ROOT);
    int32_t at = 0;
    for (TPage* child : {&page, &newPage}) {
      root.InsertKey(child->GetKey(1), at);
      root.SetRecordNumber(at, child->Number());
      root.SetLowerKeyCount(at, static_cast<int32_t>(child->TotalLowerKeyCount()));
    }
    edit.SetRootPageNumber(root.Number());
    FIndexKeyCounters[1] = 2;
    return;
  }
  if (FParentPages[level] == 0) RaiseIndexCorrupt();
  TPage& parent = edit.Fetch(FParentPages[level]);
  FCurIndexLevel = level - 1;
  parent.SetLowerKeyCount(FIndexKeyCounters[FCurIndexLevel],
                          static_cast<int32_t>(page.TotalLowerKeyCount()));
  InsertKeyIntoPage(edit, parent, newPage.GetKey(1), newPage.TotalLowerKeyCount(),
                    newPage.Number());
  FCurIndexLevel = level;
}

// After the first key of `page` changed (pos 1), the entries that lead to it
// take the new key, up to the first ancestor entry that is not its page's
// first.
void TIndexTree::UpdateParentKey(TTreeEdit& edit, const TPage& page, int32_t pos) {
  if (pos != 1) return;
  const uint8_t* key = page.GetKey(1);
  for (int32_t level = FCurIndexLevel; level > 1 && FParentPages[level] != 0; --level) {
    TPage& parent = edit.Hold(FParentPages[level]);
    const int32_t at = std::max(FIndexKeyCounters[level - 1], 1);
    edit.ChangeKey(parent, at, key);
    if (at != 1) break;
  }
}

// `page` keeps its first N − N div 2 entries, `newPage` (fresh) takes the
// rest and becomes its right sibling.
void TIndexTree::SplitPage(TTreeEdit& edit, TPage& page, TPage& newPage, bool keyWentLast) {
  const int32_t count = page.NumberOfKeys();
  const int32_t moved = count / 2;
  const uint8_t type = page.IsLeaf() ? PAGETYPE_LEAF : PAGETYPE_INTERNAL;
  // Keys that rise past a page's last (appended lines) go on into its new
  // sibling until that overflows in turn, holding as many entries as this
  // page does now: the sibling takes this page's room for them. Grown as
  // they come, the entries of a compressed page outgrow its image and take
  // a new allocation and a copy of them all at every eighth of the image.
  // Typed first: a new leaf then takes its entries in the form they have
  // (packed ones stay packed) rather than widening both halves.
  page.SetPageType(type);
  newPage.SetPageType(type);
  if (keyWentLast)
    newPage.TakeLastEntriesWithRoom(page, moved);
  else
    newPage.TakeEntries(page, count - moved + 1, moved, 0);
  const int32_t right = page.RightNumber();
  newPage.SetLeftNumber(page.Number());
  newPage.SetRightNumber(right);
  if (right != 0) edit.Fetch(right).SetLeftNumber(newPage.Number());
  page.SetRightNumber(newPage.Number());
  page.CalcCompressedSize();
  if (newPage.NumberOfKeys() > 0) newPage.UpdateCompressedSize(1, true, true);
  newPage.CalcCompressedSize();
  if (page.IsLeaf() && page.Layout().Compressed()) BalanceSplitLeaves(page, newPage);
}

// Halves of a compressed leaf are even by count, not by size: entries move
// across until both fit.
void TIndexTree::BalanceSplitLeaves(TPage& page, TPage& newPage) const {
  const size_t room = page.BufferSize();
  while (page.CompressedSize() > room && page.NumberOfKeys() > 1) {
    const int32_t last = page.NumberOfKeys();
    page.UpdateCompressedSize(last, false, false);
    newPage.TakeEntries(page, last, 1, 0);
    newPage.UpdateCompressedSize(1, true, false);
    if (newPage.CompressedSize() > room) RaiseIndexCorrupt();
  }
  while (newPage.CompressedSize() > room && newPage.NumberOfKeys() > 1) {
    newPage.UpdateCompressedSize(1, false, false);
    page.TakeEntries(newPage, 1, 1, page.NumberOfKeys());
    page.UpdateCompressedSize(page.NumberOfKeys(), true, false);
    if (page.CompressedSize() > room) RaiseIndexCorrupt();
  }
  if (page.CompressedSize() > room || newPage.CompressedSize() > room) RaiseIndexCorrupt();
}

}  // namespace korval
