// Deleting a key: the leaf delete, removal of emptied leaves, merging or
// balancing of underfull internal pages, and root collapse. Leaves that keep
// a key are never merged: a delete touches a second leaf only when one
// empties.

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/tree_edit.h"

namespace korval {

namespace {

// Entry `at` of `parent` takes the first key and the key count of `child`.
void ReferToChild(TPage& parent, int32_t at, const TPage& child, bool withKey) {
  if (withKey) parent.UpdateKey(child.GetKey(1), at);
  parent.SetLowerKeyCount(at, static_cast<int32_t>(child.TotalLowerKeyCount()));
}

}  // namespace

void TIndexTree::RemoveIndexKey(const uint8_t* key) {
  TTreeEdit edit(FProvider, FEditScratch);
  DeleteKeyFromTree(edit, key);
  edit.Commit();
}

void TIndexTree::DeleteKeyFromTree(TTreeEdit& edit, const uint8_t* key) {
  if (edit.GetRootPageNumber() == 0) RaiseIndexCorrupt();
  // The way down finds the key before any count on it changes: a key the
  // index does not hold leaves every page as it was.
  TWayPages pages;
  const TPage& found = HoldWayDown(edit, key, false, pages);
  // The last key ≤ key must be key itself, or another key would go.
  const int32_t pos = FIndexKeyCounters[FCurIndexLevel];
  if (pos < 1 || pos > found.NumberOfKeys() ||
      FProvider.CompareKeys(found.GetKey(pos), key, KeySize()) != 0)
    RaiseIndexCorrupt();
  CountWayDown(edit, pages, -1, nullptr);
  DeleteKeyFromPage(edit, edit.Fetch(found.Number()));
}

void TIndexTree::DeleteKeyFromPage(TTreeEdit& edit, TPage& page) {
  const int32_t level = FCurIndexLevel;
  int32_t pos = FIndexKeyCounters[level];
  page.UpdateCompressedSize(pos, false, false);
  page.DeleteKey(pos);
  FIndexKeyCounters[level] = pos;
  if (page.NumberOfKeys() > 0) UpdateParentKey(edit, page, pos);
  const int32_t parentNumber = FParentPages[level];

  if (page.IsLeaf()) {
    if (page.NumberOfKeys() > 0) return;
    if (parentNumber == 0) {
      edit.Free(page);
      edit.SetRootPageNumber(0);
      return;
    }
    RemoveEmptyPage(edit, page, edit.Fetch(parentNumber));
    return;
  }

  if (parentNumber == 0) {
    // A root left with one child hands the root over to it: one level less.
    // Pages with the longest keys hold two or three entries, so the child
    // may have one child only in turn: the root moves down until it has two
    // entries or is a leaf.
    for (TPage* root = &page; !root->IsLeaf() && root->NumberOfKeys() == 1;) {
      TPage& child = edit.Fetch(root->GetRecordNumber(1));
      child.SetPageType(child.IsLeaf() ? PAGETYPE_ROOT_LEAF : PAGETYPE_ROOT);
      child.SetLeftNumber(0);
      child.SetRightNumber(0);
      edit.SetRootPageNumber(child.Number());
      edit.Free(*root);
      root = &child;
    }
    return;
  }
  const int32_t maximum = page.MaximumKeys();
  if (page.NumberOfKeys() >= maximum / 2) return;

  TPage& parent = edit.Fetch(parentNumber);
  const int32_t p = FIndexKeyCounters[level - 1];
  if (p < 1 || p > parent.NumberOfKeys()) RaiseIndexCorrupt();
  if (p == 1 && parent.NumberOfKeys() == 1) {
    // The first and only child has no sibling under its parent (pages hold
    // as few as two entries with the longest keys): an empty one leaves the
    // tree, one with entries stays as it is.
    if (page.NumberOfKeys() == 0) RemoveEmptyPage(edit, page, parent);
    return;
  }
  FCurIndexLevel = level - 1;
  if (p == 1) {
    if (page.RightNumber() == 0) RaiseIndexCorrupt();
    TPage& right = edit.Fetch(page.RightNumber());
    if (page.NumberOfKeys() + right.NumberOfKeys() < maximum) {
      MergeIntoRight(edit, page, right);
      ReferToChild(parent, p + 1, right, true);
      DeleteKeyFromPage(edit, parent);
    } else {
      BalanceWithRight(page, right);
      // An emptied first child takes its first key from the right: the key
      // above it changes too.
      ReferToChild(parent, p, page, true);
      ReferToChild(parent, p + 1, right, true);
      UpdateParentKey(edit, parent, p);
    }
  } else {
    if (page.LeftNumber() == 0) RaiseIndexCorrupt();
    TPage& left = edit.Fetch(page.LeftNumber());
    if (page.NumberOfKeys() + left.NumberOfKeys() < maximum) {
      MergeIntoLeft(edit, left, page);
      ReferToChild(parent, p - 1, left, false);
      DeleteKeyFromPage(edit, parent);
    } else {
      BalanceWithLeft(left, page);
      ReferToChild(parent, p, page, true);
      ReferToChild(parent, p - 1, left, false);
    }
  }
  FCurIndexLevel = level;
}

// An emptied page leaves its level's list and its parent.
void TIndexTree::RemoveEmptyPage(TTreeEdit& edit, TPage& page, TPage& parent) {
  const int32_t level = FCurIndexLevel;
  if (page.RightNumber() != 0) edit.Fetch(page.RightNumber()).SetLeftNumber(page.LeftNumber());
  if (page.LeftNumber() != 0) edit.Fetch(page.LeftNumber()).SetRightNumber(page.RightNumber());
  page.SetLeftNumber(0);
  page.SetRightNumber(0);
  edit.Free(page);
  FCurIndexLevel = level - 1;
  DeleteKeyFromPage(edit, parent);
  FCurIndexLevel = level;
}

// `left` takes the entries of `page`, its right neighbour page's place in
// the level; `page` leaves the tree.
void TIndexTree::MergeIntoLeft(TTreeEdit& edit, TPage& left, TPage& page) {
  left.TakeEntries(page, 1, page.NumberOfKeys(), left.NumberOfKeys());
  left.SetRightNumber(page.RightNumber());
  if (page.RightNumber() != 0) edit.Fetch(page.RightNumber()).SetLeftNumber(left.Number());
  edit.Free(page);
}

void TIndexTree::MergeIntoRight(TTreeEdit& edit, TPage& page, TPage& right) {
  right.TakeEntries(page, 1, page.NumberOfKeys(), 0);
  right.SetLeftNumber(page.LeftNumber());
  if (page.LeftNumber() != 0) edit.Fetch(page.LeftNumber()).SetRightNumber(right.Number());
  edit.Free(page);
}

// The entries of left then page are shared out: left keeps ceil(total / 2).
void TIndexTree::BalanceWithLeft(TPage& left, TPage& page) {
  const int32_t total = left.NumberOfKeys() + page.NumberOfKeys();
  const int32_t keep = total - total / 2;
  if (left.NumberOfKeys() > keep) {
    page.TakeEntries(left, keep + 1, left.NumberOfKeys() - keep, 0);
  } else {
    left.TakeEntries(page, 1, keep - left.NumberOfKeys(), left.NumberOfKeys());
  }
}

// The entries of page then right are shared out: page keeps floor(total / 2).
void TIndexTree::BalanceWithRight(TPage& page, TPage& right) {
  const int32_t total = page.NumberOfKeys() + right.NumberOfKeys();
  const int32_t keep = total / 2;
  if (page.NumberOfKeys() > keep) {
    right.TakeEntries(page, keep + 1, page.NumberOfKeys() - keep, 0);
  } else {
    page.TakeEntries(right, 1, keep - page.NumberOfKeys(), page.NumberOfKeys());
  }
}

}  // namespace korval
