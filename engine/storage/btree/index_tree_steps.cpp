// Steps along the leaf level: plain, bounded by the range, filtered by the
// record bitmap, and the marking of a key range in a bitmap.

#include "engine/storage/btree/index_tree.h"

namespace korval {

// A level whose links run in a circle would keep a walk going for ever, and
// deliver its records again each time round. Keys rise along the level, so
// a sibling whose keys do not go on from the leaf being left is a page met
// before (or none of this level): the walk ends there, before any of its
// keys is delivered again. Behind that, a walk crosses at most as many
// siblings in one direction as the file has pages, counted across its steps
// and calls (TLeafWalk::Crossings), should a level hold only equal keys.
bool TIndexTree::CrossPage(TLeafWalk& walk, bool forward) {
  walk.Retry = false;
  const int32_t current = walk.Page->Number();
  const int32_t next = forward ? walk.Page->RightNumber() : walk.Page->LeftNumber();
  if (next == 0) return false;
  if (walk.CrossForward != forward) {
    walk.CrossForward = forward;
    walk.Crossings = 0;
  }
  if (next == current || ++walk.Crossings > FProvider.PagesUsed()) RaiseIndexCorrupt();
  TPageRef sibling;
  if (!sibling.Fetch(FProvider, next) || sibling->NumberOfKeys() == 0) {
    // Freed by another process since this leaf was read.
    walk.Page.Release();
    walk.Retry = true;
    return false;
  }
  if (sibling->PageType() != PAGETYPE_LEAF || !GoesOn(*walk.Page, *sibling, forward))
    RaiseIndexCorrupt();
  walk.Page = std::move(sibling);
  walk.Pos = forward ? 1 : walk.Page->NumberOfKeys();
  return true;
}

bool TIndexTree::GoesOn(const TPage& leaving, const TPage& sibling, bool forward) const {
  if (leaving.NumberOfKeys() == 0) return true;
  const uint8_t* edge = leaving.GetKey(forward ? leaving.NumberOfKeys() : 1);
  const uint8_t* first = sibling.GetKey(forward ? 1 : sibling.NumberOfKeys());
  const int c = FProvider.CompareKeys(first, edge, KeySize());
  return forward ? c >= 0 : c <= 0;
}

bool TIndexTree::GetNextPage(TLeafWalk& walk) { return CrossPage(walk, true); }

bool TIndexTree::GetPriorPage(TLeafWalk& walk) { return CrossPage(walk, false); }

bool TIndexTree::Step(TLeafWalk& walk, bool forward) {
  const bool atEdge = forward ? walk.Pos >= walk.Page->NumberOfKeys() : walk.Pos <= 1;
  if (atEdge) {
    walk.Found = CrossPage(walk, forward);
    if (!walk.Found || walk.Retry) return false;
  } else {
    walk.Found = true;
    walk.Pos += forward ? 1 : -1;
  }
  walk.Sequence += forward ? 1 : -1;
  return true;
}

bool TIndexTree::StepNextKey(TLeafWalk& walk) { return Step(walk, true); }

bool TIndexTree::StepPriorKey(TLeafWalk& walk) { return Step(walk, false); }

bool TIndexTree::InRange(const uint8_t* key, bool forward) const {
  const int c =
      FProvider.CompareKeys(key, forward ? FEndBuffer.data() : FBeginBuffer.data(), KeySize());
  return forward ? c <= 0 : c >= 0;
}

bool TIndexTree::FilterPasses(int32_t recordNumber) const {
  return FFilterBitmap != nullptr && recordNumber >= 1 &&
         recordNumber <= FFilterBitmap->BitCount() && FFilterBitmap->BitSet(recordNumber);
}

bool TIndexTree::StepNextKeyInRange(TLeafWalk& walk) {
  return StepNextKey(walk) && InRange(walk.Key(), true);
}

bool TIndexTree::StepPriorKeyInRange(TLeafWalk& walk) {
  return StepPriorKey(walk) && InRange(walk.Key(), false);
}

bool TIndexTree::StepFiltered(TLeafWalk& walk, bool forward, bool inRange) {
  for (;;) {
    if (!Step(walk, forward)) return false;
    if (inRange && !InRange(walk.Key(), forward)) return false;
    if (FilterPasses(walk.RecordNumber())) return true;
  }
}

bool TIndexTree::StepNextFilteredKey(TLeafWalk& walk) { return StepFiltered(walk, true, false); }

bool TIndexTree::StepPriorFilteredKey(TLeafWalk& walk) { return StepFiltered(walk, false, false); }

bool TIndexTree::StepNextFilteredKeyInRange(TLeafWalk& walk) {
  return StepFiltered(walk, true, true);
}

bool TIndexTree::StepPriorFilteredKeyInRange(TLeafWalk& walk) {
  return StepFiltered(walk, false, true);
}

void TIndexTree::MarkKeyRangeInBitmap(TLeafWalk& walk, TDataBitmap& bitmap, const uint8_t* endKey) {
  VisitKeyRange(walk, endKey, [&](int32_t record) {
    // A record number outside the bitmap names no record: it selects none.
    if (record >= 1 && record <= bitmap.BitCount()) bitmap.SetBit(record);
    return true;
  });
}

}  // namespace korval
