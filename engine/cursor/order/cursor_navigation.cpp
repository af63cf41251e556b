// The order of a cursor and its position in it: index selection, first and
// last, moves, keyed seeks, sequence numbers, repositioning, counts and the
// read-ahead counts.
//
// Index order walks the index tree's leaves; every walk that meets another
// process's change (a retry) starts again from the root after the position
// was re-established by key. Physical order walks the set bits of the filter
// bitmap.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/order/cursor_navigation.h"

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorNavigation* part) const noexcept { delete part; }

TCursorPartPtr<TCursorNavigation> MakeCursorNavigation(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorNavigation>(new TCursorNavigation(cursor));
}

// ---------------------------------------------------------------------------
// Index selection

void TCursorSteps::SelectIndexPos(uint8_t indexPos) {
  if (indexPos == FState.FIndexPos) return;
  FState.FIndexPos = indexPos;
  LoadIndexInfo();
  FState.FFiltersInEffect = indexPos == PHYSICAL_ORDER_POS;
}

void TCursorSteps::LoadIndexInfo() {
  FState.FPages->SelectIndexPos(FState.FIndexPos);
  FState.FIndexInfo = FState.FPages->Definition();
  FState.FIndexName = FState.FIndexInfo.IndexName;
  FState.FTree->ForgetCurrentPage();
  FState.FTree->FCurrentPage.Initialize(FState.FPages->KeyLayout());
  FState.FTree->FCurKeyCounter = 0;
}

// ---------------------------------------------------------------------------
// Filters, as far as the cursor keeps them yet: in physical order the
// bitmap of the live records.

void TCursorSteps::RefreshRangeAndFilters() {
  FState.FTree->FFilterBitmap = nullptr;
  FState.FOrder->DropPendingPhysicalBitmap();
  FState.FOrder->CalcRangeSequenceNumbers();
  if (FState.FOrder->ActiveFilters()) {
    FState.FFilterList->EvaluateFilters();
    FState.FOrder->ApplyFilters();
    FState.FOrder->BuildFilterKeys();
    return;
  }
  FState.FFilterKeys.clear();
  if (FState.GetIsPhysicalNavigation()) FState.FOrder->RebuildPhysicalBitmap();
}

// The live records of physical order: the primary index's keys (every live
// record has one), found without reading a record. A cached-updates
// cursor's records are not all in the index, a repair does not trust the
// index, and keys that do not add up to the table's record count (records
// written without their keys) do not tell the live records: there each
// record is read for its status. A table whose record count is its number
// of record slots has no deleted slot: every slot is live, known without
// the walk (a step still skips a record it finds deleted).
void TCursorOrder::BuildPhysicalBitmap() {
  if (!FState.FMode.CachedUpdates && !FState.FMode.Repairing) {
    const int32_t slots = FState.FDataTable->PhysicalRecordsUsed();
    if (slots >= 0 && FState.FDataTable->Counters().RecordCount == slots) {
      FState.FFilterBitmap.SetBitCount(slots);
      FState.FFilterBitmap.SetBits();
      FState.FFilterRecordCount = slots;
      return;
    }
    if (FState.FFilterList == nullptr)
      FState.FFilterList.reset(new TCursorFilters(FCursor));
    FState.FFilterBitmap.Assign(FState.FFilterList->LiveRecordsBitmap());
    FState.FFilterRecordCount = FState.FFilterBitmap.TotalBitsSet();
    if (FState.FFilterRecordCount == FState.FDataTable->Counters().RecordCount)
      return;
  }
  const int32_t used = std::max(FState.FDataTable->PhysicalRecordsUsed(), 0);
  FState.FFilterBitmap.SetBitCount(used);
  FState.FFilterBitmap.ClearBits();
  std::vector<uint8_t> record(FState.FFields.RecordSize(), 0);
  for (int32_t n = 1; n <= used; ++n) {
    // A read that meets another process's change is made again once.
    if (!FState.FSteps->GetRecord(n, true, DirectionForward, record.data(), false) &&
        !FState.FSteps->GetRecord(n, true, DirectionForward, record.data(), false))
      continue;
    if (GetRecordStatus(record.data()) != RECORD_DELETED) FState.FFilterBitmap.SetBit(n);
  }
  FState.FFilterRecordCount = FState.FFilterBitmap.TotalBitsSet();
}

// Only an order that counts its live records by the bitmap builds it (a
// repair's open walks physical order without one).
void TCursorOrder::EnsurePhysicalBitmap() {
  if (!FPhysicalBitmapPending || !FState.FFiltersInEffect ||
      !FState.GetIsPhysicalNavigation())
    return;
  // The build's own record reads ask for read-ahead counts: they see the
  // bitmap as built so far, as an eager build's reads did.
  FPhysicalBitmapPending = false;
  try {
    BuildPhysicalBitmap();
  } catch (...) {
    FPhysicalBitmapPending = true;
    throw;
  }
}

// The current record belongs to the order: it is not deleted (a record
// deleted since the physical bitmap was built leaves it) and its key lies in
// the range. With filters in index order its bit in the filter bitmap must
// be set; once the table was found changed since the filters were last
// evaluated (a read in this operation met another process's write), the
// record as now read is tested by the filters again, and one that fails
// leaves the bitmaps and the count.
bool TCursorOrder::RecordQualifies() {
  const bool deleted = GetRecordStatus(FState.FCurrentRecord.data()) == RECORD_DELETED;
  if (FState.FTree->FFilterBitmap != nullptr) {
    TDataBitmap& kept = FState.FFilterBitmap;
    const int32_t n = FState.FNavigation->PhysicalRecordNumber();
    if (n < 1 || n > kept.BitCount() || !kept.BitSet(n)) return false;
    if ((deleted || FState.FChanges->PerformChangeDetection()) &&
        !FState.FFilterList->VerifyRecordInFilters(
            n, FState.FCurrentRecord.data())) {
      kept.ClearBit(n);
      FState.FFilterRecordCount = kept.TotalBitsSet();
      ++FFilterResult;
      return false;
    }
  }
  if (!deleted) return FState.FOrder->InRange();
  // A bitmap still to be built leaves the deleted record out itself.
  if (FState.GetIsPhysicalNavigation() && !FPhysicalBitmapPending &&
      FState.FCurRecordNumber >= 1 &&
      FState.FCurRecordNumber <= FState.FFilterBitmap.BitCount() &&
      FState.FFilterBitmap.BitSet(FState.FCurRecordNumber)) {
    FState.FFilterBitmap.ClearBit(FState.FCurRecordNumber);
    FState.FFilterRecordCount = FState.FFilterBitmap.TotalBitsSet();
  }
  return false;
}

// The order a cursor opens in: the primary index, or physical order for a
// source table, and the position there.
void TCursorSteps::EnterOpeningOrder() {
  // 128 stands in no order, so that the first selection always loads.
  FState.FIndexPos = 128;
  SelectIndexPos(FState.FMode.SourceTable ? PHYSICAL_ORDER_POS : PRIMARY_INDEX_POS);
  RefreshRangeAndFilters();
  if (!FState.FMode.SourceTable) return FState.FNavigation->SetToBegin();
  // A source table opens before its first record without looking for it:
  // that would count the live records, which the statement's filter,
  // installed next, usually replaces unread. A step forward finds the
  // first record as from the beginning.
  FState.FTree->FBOF = true;
  FState.FTree->FEOF = false;
  FState.FTree->FSequenceNumber = 0;
  FState.FCurRecordNumber = 0;
}

// ---------------------------------------------------------------------------
// Position

void TCursorNavigation::ClearPosition() {
  FState.FTree->ClearPosition();
  FState.FOrder->SetRangeSequenceNumbers(0, 0);
  FState.FFilterRecordCount = 0;
  FState.FCurRecordNumber = 0;
}

// Descends to the first (last) key of the order, within the range when one
// is in effect; false on a retry.
bool TCursorOrder::PositionAtEndInIndex(bool first) {
  TLeafWalk walk;
  const bool reached =
      FState.FTree->Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
        if (FState.FRangeInEffect && first)
          FState.FTree->SeekRangeStartInPage(page, pos, count);
        else if (FState.FRangeInEffect)
          FState.FTree->SeekRangeEndInPage(page, pos, count);
        else if (first)
          FState.FTree->PageFirstKey(page, pos, count);
        else
          FState.FTree->PageLastKeyCounted(page, pos, count);
        return true;
      });
  if (walk.Retry) return false;
  if (!reached) {
    FState.FNavigation->ClearPosition();
    return true;
  }
  if (FState.FRangeInEffect) {
    const TRangeAdjustment adjusted = AdjustRangePosition(walk);
    if (adjusted == TRangeAdjustment::Retry) return false;
    if (adjusted == TRangeAdjustment::Outside) {
      FState.FNavigation->ClearPosition();
      return true;
    }
  }
  if (!StandOnFilteredKey(walk, first)) return !walk.Retry;
  FState.FTree->TakePosition(walk);
  if (FState.FRangeInEffect) FState.FTree->FRangeKeyTaken = true;
  return true;
}

// With filters in index order: from a key whose record the filters leave
// out, on to the first one they keep in `forward` direction. False (the
// position cleared) when there is none, or on a retry.
bool TCursorOrder::StandOnFilteredKey(TLeafWalk& walk, bool forward) {
  if (FState.FTree->FFilterBitmap == nullptr) return true;
  const int32_t n = walk.RecordNumber();
  if (n >= 1 && n <= FState.FFilterBitmap.BitCount() &&
      FState.FFilterBitmap.BitSet(n))
    return true;
  if (StepInOrder(walk, forward)) return true;
  if (!walk.Retry) FState.FNavigation->ClearPosition();
  return false;
}

// At the leaf a range descent reached: onto the right sibling when the key
// is below the range start, onto the left sibling when it is beyond the
// end; Outside when the range holds no key there.
TCursorOrder::TRangeAdjustment TCursorOrder::AdjustRangePosition(TLeafWalk& walk) {
  const size_t length = FState.FKeys.KeySize();
  const uint8_t* begin = FState.FTree->FBeginBuffer.data();
  const uint8_t* end = FState.FTree->FEndBuffer.data();
  if (FState.FKeys.CompareKeys(walk.Key(), begin, length) < 0) {
    if (!FState.FTree->GetNextPage(walk))
      return walk.Retry ? TRangeAdjustment::Retry : TRangeAdjustment::Outside;
    if (FState.FKeys.CompareKeys(walk.Key(), begin, length) < 0) return TRangeAdjustment::Outside;
    ++walk.Sequence;
    return FState.FKeys.CompareKeys(walk.Key(), end, length) <= 0 ? TRangeAdjustment::Inside
                                                                    : TRangeAdjustment::Outside;
  }
  if (FState.FKeys.CompareKeys(walk.Key(), end, length) <= 0) return TRangeAdjustment::Inside;
  if (walk.Pos > 1) return TRangeAdjustment::Outside;
  if (!FState.FTree->GetPriorPage(walk))
    return walk.Retry ? TRangeAdjustment::Retry : TRangeAdjustment::Outside;
  if (FState.FKeys.CompareKeys(walk.Key(), end, length) > 0) return TRangeAdjustment::Outside;
  --walk.Sequence;
  return FState.FKeys.CompareKeys(walk.Key(), begin, length) >= 0 ? TRangeAdjustment::Inside
                                                                    : TRangeAdjustment::Outside;
}

// Under a range whose sequence numbers are still to be found, the descent
// finds an empty range itself (it clears the position, as here).
void TCursorNavigation::PositionAtFirst() {
  if (!FState.FOrder->RangeSequencePending() && FState.FCounts->RecordCount() == 0)
    return ClearPosition();
  if (FState.GetIsPhysicalNavigation()) {
    int32_t first = 0;
    if (!FState.FFilterBitmap.NextBitSet(first)) return ClearPosition();
    FState.FTree->FBOF = FState.FTree->FEOF = false;
    FState.FTree->FSequenceNumber = 0;
    FState.FCurRecordNumber = first;
    return;
  }
  if (FState.FOrder->PositionAtFilterKey(true)) return;
  FState.FTree->RetryBounded([&] { return FState.FOrder->PositionAtEndInIndex(true); });
}

void TCursorNavigation::PositionAtLast() {
  if (!FState.FOrder->RangeSequencePending() && FState.FCounts->RecordCount() == 0)
    return ClearPosition();
  if (FState.GetIsPhysicalNavigation()) {
    int32_t last = FState.FFilterBitmap.BitCount() + 1;
    if (!FState.FFilterBitmap.PriorBitSet(last)) return ClearPosition();
    FState.FTree->FBOF = FState.FTree->FEOF = false;
    FState.FTree->FSequenceNumber = 0;
    FState.FCurRecordNumber = last;
    return;
  }
  if (FState.FOrder->PositionAtFilterKey(false)) return;
  FState.FTree->RetryBounded([&] { return FState.FOrder->PositionAtEndInIndex(false); });
}

// The sequence number of the range's first key (begin) or last key; 0 when
// the range holds none. False on a retry.
bool TCursorOrder::CalcRangeEnd(bool begin, int64_t& sequence) {
  const size_t length = FState.FKeys.KeySize();
  const uint8_t* bound =
      begin ? FState.FTree->FBeginBuffer.data() : FState.FTree->FEndBuffer.data();
  TLeafWalk walk;
  sequence = 0;
  const bool reached =
      FState.FTree->Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
        if (begin)
          FState.FTree->SeekRangeStartInPage(page, pos, count);
        else
          FState.FTree->SeekRangeEndInPage(page, pos, count);
        return true;
      });
  if (walk.Retry) return false;
  if (!reached) return true;
  const int c = FState.FKeys.CompareKeys(walk.Key(), bound, length);
  if (begin ? c < 0 : c > 0) {
    if (!(begin ? FState.FTree->GetNextPage(walk)
                : FState.FTree->GetPriorPage(walk)))
      return !walk.Retry;
    const int d = FState.FKeys.CompareKeys(walk.Key(), bound, length);
    if (begin ? d < 0 : d > 0) return true;
    walk.Sequence += begin ? 1 : -1;
  }
  sequence = walk.Sequence;
  return true;
}

// One step of the order (within the range when one is in effect).
bool TCursorOrder::StepInOrder(TLeafWalk& walk, bool forward) {
  if (FState.FTree->FFilterBitmap != nullptr) {
    if (FState.FRangeInEffect)
      return forward ? FState.FTree->StepNextFilteredKeyInRange(walk)
                     : FState.FTree->StepPriorFilteredKeyInRange(walk);
    return forward ? FState.FTree->StepNextFilteredKey(walk)
                   : FState.FTree->StepPriorFilteredKey(walk);
  }
  if (FState.FRangeInEffect)
    return forward ? FState.FTree->StepNextKeyInRange(walk)
                   : FState.FTree->StepPriorKeyInRange(walk);
  return forward ? FState.FTree->StepNextKey(walk)
                 : FState.FTree->StepPriorKey(walk);
}

// After a step that failed without a retry: a step that landed beyond the
// range is undone. False when that fails too (the position is cleared) or
// on a retry (retry set).
bool TCursorOrder::UndoStepBeyondRange(TLeafWalk& walk, bool forward, bool& retry) {
  retry = false;
  if (!FState.FRangeInEffect || !walk.Found) return true;
  if (forward ? FState.FTree->StepPriorKey(walk)
              : FState.FTree->StepNextKey(walk))
    return true;
  retry = walk.Retry;
  if (!retry) FState.FNavigation->ClearPosition();
  return false;
}

// One run of a move in index order from the current leaf; false on a retry.
// The held leaf stands for a fetch of the current leaf's number while the
// cache still lists it: the fetch would return that same block.
bool TCursorOrder::MoveByInIndex(int32_t count, TLeafWalk& held) {
  TLeafWalk& walk = held;
  const int32_t leaf = FState.FTree->FCurrentPage.Number();
  if (!walk.Page || walk.Page->Number() != leaf || walk.Page->Dropped()) {
    if (!walk.Page.Fetch(*FState.FPages, leaf)) return false;
  }
  if (walk.Page->NumberOfKeys() == 0) {
    walk.Page.Release();
    return false;
  }
  walk.Pos =
      std::clamp(FState.FTree->FCurKeyCounter, 1, int32_t{walk.Page->NumberOfKeys()});
  walk.Sequence = FState.FTree->FSequenceNumber;
  walk.Found = false;
  walk.Retry = false;
  FState.FTree->ResumeWalk(walk);
  const bool forward = count > 0;
  // Where the move starts, when the filters keep that record: a first step
  // that runs off from it makes it the last record they keep that way.
  const auto startPos = walk.Pos;
  const auto startSequence = walk.Sequence;
  bool startKept = false;
  if (FState.FTree->FFilterBitmap != nullptr && !FState.FRangeInEffect) {
    const int32_t n = walk.RecordNumber();
    startKept = n >= 1 && n <= FState.FFilterBitmap.BitCount() &&
                FState.FFilterBitmap.BitSet(n);
  }
  bool ranOff = false;
  bool backAtStart = false;
  for (int32_t i = 0; i < std::abs(count); ++i) {
    if (StepInOrder(walk, forward)) continue;
    if (walk.Retry) return false;
    bool retry = false;
    if (!UndoStepBeyondRange(walk, forward, retry)) return !retry;
    ranOff = true;
    if (i == 0 && startKept) {
      if (!walk.Page.Fetch(*FState.FPages, leaf)) return false;
      walk.Pos = startPos;
      walk.Sequence = startSequence;
      backAtStart = true;
    }
    break;
  }
  // A filtered step that ran off the end went past keys the filters leave
  // out: the position goes back to the last record they keep (found by
  // walking back over those keys, unless it is where the move started).
  if (ranOff && !backAtStart && !StandOnFilteredKey(walk, !forward)) return !walk.Retry;
  FState.FTree->TakePosition(walk);
  if (ranOff) (forward ? FState.FTree->FEOF : FState.FTree->FBOF) = true;
  if (FState.FRangeInEffect && !ranOff) FStepBound = forward ? 1 : -1;
  return true;
}

void TCursorNavigation::MoveBy(int32_t count) {
  FState.FSteps->RequireLocal();
  TLeafWalk held;
  MoveBy(count, held);
}

// One key on or back in index order with neither filters nor range, inside
// the leaf the position copied, while the cache still holds the leaf's block
// as the position copied it: no fetch and no walk (a held leaf, if any,
// stays held for the steps after). False, nothing changed, when the move
// takes MoveBy's general path.
bool TCursorNavigation::StepInCopiedLeaf(int32_t count) {
  TIndexTree* tree = FState.FTree.get();
  // In index order the filters in effect are those of the tree's bitmap.
  if (tree == nullptr || (count != 1 && count != -1) || FState.GetIsPhysicalNavigation() ||
      tree->FFilterBitmap != nullptr || FState.FRangeInEffect || tree->KeysInRange() == 0 ||
      tree->FCurrentPage.Number() == 0 || !tree->StepInCopiedLeaf(count > 0))
    return false;
  FState.FOrder->FStepBound = 0;
  return true;
}

void TCursorNavigation::MoveBy(int32_t count, TLeafWalk& held) {
  if (StepInCopiedLeaf(count)) return;
  FState.FOrder->FStepBound = 0;
  if (count == 0) return;
  if (FState.FCounts->OrderEmpty()) return ClearPosition();
  if (FState.GetIsPhysicalNavigation()) {
    int32_t n = std::clamp(FState.FCurRecordNumber, 0, FState.FFilterBitmap.BitCount() + 1);
    if (count > 0) {
      if (FState.FFilterBitmap.NextBitsSet(n, count))
        FState.FCurRecordNumber = n;
      else
        FState.FTree->FBOF = false, FState.FTree->FEOF = true;
    } else {
      if (n == 0) n = 1;
      if (FState.FFilterBitmap.PriorBitsSet(n, -count))
        FState.FCurRecordNumber = n;
      else
        FState.FTree->FBOF = true, FState.FTree->FEOF = false;
    }
    return;
  }
  if (FState.FOrder->MoveByFilterKeys(count)) return;
  // Without a position (the order was empty when it was last taken) a move
  // starts from the end it moves away from.
  if (FState.FTree->FCurrentPage.Number() == 0 || FState.FTree->FCurrentPage.NumberOfKeys() == 0) {
    if (count > 0) {
      PositionAtFirst();
      if (!FState.AtEOF()) MoveBy(count - 1);
    } else {
      PositionAtLast();
      if (!FState.AtBOF()) MoveBy(count + 1);
    }
    return;
  }
  // A page that changed underneath: the position is found again by key; an
  // order that became empty meanwhile ends the move.
  TIndexTree& tree = *FState.FTree;
  const bool forward = count > 0;
  std::vector<uint8_t> startKey;
  tree.RetryBounded([&] {
    if (FState.FOrder->MoveByInIndex(count, held)) return true;
    held.Page.Release();
    if (startKey.empty()) {
      const uint8_t* key = FState.FOrder->CurrentRecordKey();
      startKey.assign(key, key + FState.FKeys.KeySize());
    }
    const int32_t crossings = tree.FCrossForward == forward ? tree.FCrossings : 0;
    FState.FOrder->RepositionByKey();
    // The retry counts as a crossing: a damaged level that keeps sending
    // the walk back ends as a circle of links does.
    tree.FCrossings = crossings + 1;
    tree.FCrossForward = forward;
    return tree.FCurrentPage.NumberOfKeys() == 0;
  });
  if (!startKey.empty()) CheckMovedBeyond(startKey.data(), forward);
}

// Keys are unique (a non-unique index's carry the record ID), so a move
// found again by key after a retry ends beyond the key it started from.
// One that does not stands in a leaf whose keys fall, which would give the
// same records again on every step.
void TCursorNavigation::CheckMovedBeyond(const uint8_t* startKey, bool forward) const {
  const TIndexTree& tree = *FState.FTree;
  if (tree.FCurrentPage.NumberOfKeys() == 0 || (forward ? tree.FEOF : tree.FBOF)) return;
  const int c = FState.FKeys.CompareKeys(tree.GetCurrentKey(), startKey, FState.FKeys.KeySize());
  if (forward ? c <= 0 : c >= 0) FState.Raise(KORVAL_INDEXCORRUPT, FState.Names());
}

// Takes the key after the walk's position; at the end of the order the
// walk's own key, with EOF. False on a retry.
bool TCursorOrder::TakeNextPosition(TLeafWalk& walk) {
  const bool stepped = StepInOrder(walk, true);
  if (!stepped) {
    if (walk.Retry) return false;
    bool retry = false;
    if (!UndoStepBeyondRange(walk, true, retry)) return !retry;
  }
  FState.FTree->TakePosition(walk);
  if (!stepped) FState.FTree->FEOF = true;
  return true;
}

bool TCursorOrder::SeekKeyInIndex(const uint8_t* key, bool isSoftSeek, bool& found) {
  TLeafWalk walk;
  found = false;
  if (FState.FRangeInEffect) {
    // A key outside the range finds its nearest end of the range.
    if (FState.FKeys.CompareKeys(key, FState.FTree->FBeginBuffer.data(),
                                   FState.FKeys.KeySize()) < 0) {
      FState.FNavigation->PositionAtFirst();
      return true;
    }
    if (FState.FKeys.CompareKeys(key, FState.FTree->FEndBuffer.data(),
                                   FState.FKeys.KeySize()) > 0) {
      FState.FNavigation->PositionAtLast();
      return true;
    }
  }
  const bool reached =
      FState.FTree->Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
        if (FState.FRangeInEffect)
          found = FState.FTree->PageSearchInRange(
              page, key, isSoftSeek, pos, count, FState.FTree->FEndBuffer.data());
        else
          found = FState.FTree->PageSearchCounted(page, key, isSoftSeek, pos, count);
        return true;
      });
  if (walk.Retry) return false;
  if (!reached) {
    FState.FNavigation->ClearPosition();
    return true;
  }
  found = found && walk.Page->IsLeaf();
  if (found) {
    FState.FTree->TakePosition(walk);
    return true;
  }
  if (!isSoftSeek) return true;
  if (FState.FKeys.CompareKeys(walk.Key(), key, FState.FKeys.KeySize()) < 0)
    return TakeNextPosition(walk);
  FState.FTree->TakePosition(walk);
  return true;
}

bool TCursorKeys::SeekKey(const uint8_t* key, bool isSoftSeek, bool nearSet) {
  FState.FSteps->RequireLocal();
  TCursorReadScope scope(FCursor);
  const bool found = FState.FOrder->SeekKeyPosition(key, isSoftSeek, nearSet);
  // The record the seek stands on is current, as after every public
  // positioning; a hard seek that found nothing reloads the same record.
  FState.FNavigation->RefreshCurrentRecord(DirectionNone);
  return found;
}

bool TCursorOrder::SeekKeyPosition(const uint8_t* key, bool isSoftSeek, bool nearSet) {
  if (FState.GetIsPhysicalNavigation()) return false;
  if (FState.FCounts->RecordCount() == 0) {
    FState.FNavigation->ClearPosition();
    return false;
  }
  const bool wasBOF = FState.AtBOF();
  const bool wasEOF = FState.AtEOF();
  bool found = false;
  const uint64_t edits = TIndexTree::EditCount();
  FState.FTree->RetryBounded([&] { return SeekKeyInIndex(key, isSoftSeek, found); });
  if (edits == TIndexTree::EditCount() && !FState.FRangeInEffect &&
      !FState.FFiltersInEffect)
    FState.FTree->FExactAtEditCount = edits;
  // An index found empty leaves no position to keep near.
  if (FState.FTree->FCurrentPage.NumberOfKeys() == 0) return false;
  if (nearSet) {
    if (wasBOF) {
      FState.FNavigation->MoveBy(-1);
      if (!FState.AtBOF()) FState.FNavigation->MoveBy(1);
    } else {
      FState.FTree->FBOF = false;
    }
    if (wasEOF) {
      FState.FNavigation->MoveBy(1);
      if (!FState.AtEOF()) FState.FNavigation->MoveBy(-1);
    } else {
      FState.FTree->FEOF = false;
    }
  }
  return found;
}

bool TCursorOrder::SetToSequenceNumberInIndex(int32_t value) {
  EnsureRangeSequenceNumbers();
  TLeafWalk walk;
  const bool hit = FState.FTree->SeekSequenceNumber(value, walk);
  if (walk.Retry) return false;
  if (!walk.Page) {
    FState.FNavigation->ClearPosition();
    return true;
  }
  if (!hit && walk.Sequence - FState.FTree->FBeginSequenceNumber + 1 < value)
    return TakeNextPosition(walk);
  FState.FTree->TakePosition(walk);
  return true;
}

void TCursorOrder::SetToSequenceNumber(int32_t value) {
  if (FState.FCounts->RecordCount() == 0) return FState.FNavigation->ClearPosition();
  if (FState.GetIsPhysicalNavigation()) {
    // Below the first record the cursor stands at BOF on it, beyond the
    // last at EOF on it: the position always designates a record.
    if (value < 1) {
      FState.FNavigation->PositionAtFirst();
      FState.FTree->FBOF = true;
      return;
    }
    int32_t n = 0;
    if (FState.FFilterBitmap.NextBitsSet(n, value)) {
      FState.FTree->FBOF = FState.FTree->FEOF = false;
      FState.FTree->FSequenceNumber = 0;
      FState.FCurRecordNumber = n;
    } else {
      FState.FNavigation->PositionAtLast();
      FState.FTree->FEOF = true;
    }
    return;
  }
  if (FState.FTree->FFilterBitmap != nullptr) return SetToFilteredSequenceNumber(value);
  FState.FNavigation->PositionAtFirst();
  if (value <
      FState.FTree->FSequenceNumber - FState.FTree->FBeginSequenceNumber + 1) {
    FState.FTree->FBOF = true;
    FState.FTree->FEOF = false;
    return;
  }
  FState.FNavigation->PositionAtLast();
  if (FState.FTree->FSequenceNumber - FState.FTree->FBeginSequenceNumber + 1 <
      value) {
    FState.FTree->FBOF = false;
    FState.FTree->FEOF = true;
    return;
  }
  FState.FTree->RetryBounded([&] { return SetToSequenceNumberInIndex(value); });
}

void TCursorOrder::SetToPhysicalRecordNumber(int32_t value) {
  if (!FState.GetIsPhysicalNavigation() || value == 0) return;
  FState.FTree->FBOF = FState.FTree->FEOF = false;
  FState.FTree->FSequenceNumber = 0;
  FState.FCurRecordNumber =
      std::clamp(value, 1, std::max(FState.FDataTable->PhysicalRecordsUsed(), 1));
  RepositionPhysical();
}

void TCursorOrder::RepositionPhysical() {
  if (FState.FCounts->RecordCount() == 0) return FState.FNavigation->ClearPosition();
  int32_t n =
      std::clamp(FState.FCurRecordNumber - 1, 0, FState.FFilterBitmap.BitCount());
  if (FState.FFilterBitmap.NextBitSet(n)) {
    FState.FCurRecordNumber = n;
    return;
  }
  n = std::clamp(FState.FCurRecordNumber + 1, 1,
                 FState.FFilterBitmap.BitCount() + 1);
  if (FState.FFilterBitmap.PriorBitSet(n)) {
    FState.FCurRecordNumber = n;
    return;
  }
  FState.FNavigation->ClearPosition();
}

void TCursorOrder::RepositionByKey() {
  if (FState.FCounts->RecordCount() == 0) return FState.FNavigation->ClearPosition();
  // A retry inside the seek repositions again and rebuilds the same bytes
  // in the same buffer: the current record does not change during a seek.
  SeekKeyPosition(CurrentRecordKey(), true, true);
}

bool TCursorOrder::TakeInsertedKeyPosition(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                                           int32_t recordNumber) {
  if (place.Page == 0 || editCount != TIndexTree::EditCount() ||
      FState.GetIsPhysicalNavigation() || FState.FRangeInEffect ||
      FState.FFiltersInEffect || FState.FCounts->RecordCount() == 0)
    return false;
  TLeafWalk walk;
  // The leaf the insert just left is held again without a look-up while
  // the cache lists the blocks it did then.
  TCursorPages& pages = *FState.FPages;
  if (place.Leaf != nullptr && pages.BlockListStamp() == place.LeafListed &&
      place.Leaf->Number() == place.Page) {
    pages.RetainPage(*place.Leaf);
    walk.Page = TPageRef(&pages, place.Leaf);
  } else if (!walk.Page.Fetch(pages, place.Page)) {
    return false;
  }
  const TPage& leaf = *walk.Page;
  const int32_t last = leaf.NumberOfKeys();
  if (!leaf.IsLeaf() || place.Pos < 1 || place.Pos > last ||
      leaf.GetRecordNumber(place.Pos) != recordNumber)
    return false;
  // The seek finds this entry only when no other key equals it (keys
  // written without checks or record IDs may repeat). An insert that
  // refused equal keys knows that none does; otherwise its neighbours must
  // differ, and one in a sibling leaf is not looked for.
  const uint8_t* key = leaf.GetKey(place.Pos);
  const auto differs = [&](int32_t pos, int32_t sibling) {
    if (pos < 1 || pos > last) return sibling == 0;
    return FState.FKeys.CompareKeys(leaf.GetKey(pos), key, FState.FKeys.KeySize()) != 0;
  };
  if (!place.Alone &&
      (!differs(place.Pos - 1, leaf.LeftNumber()) || !differs(place.Pos + 1, leaf.RightNumber())))
    return false;
  // As the seek takes an exact hit; the write cleared BOF and EOF, so
  // keeping the position near them changes nothing.
  walk.Pos = place.Pos;
  walk.Sequence = place.Sequence;
  FState.FTree->TakeInsertedPosition(walk, place);
  return true;
}

void TCursorOrder::RepositionAtInsertedKey(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                                           int32_t recordNumber, bool currentStored) {
  if (!TakeInsertedKeyPosition(place, editCount, recordNumber))
    return FState.FNavigation->RepositionCurrentRecord();
  if (currentStored)
    FState.FValues.CalculateExpressionFields(FState.FCurrentRecord.data());
  else
    FState.FNavigation->RefreshCurrentRecord(DirectionNone);
  // The position stands off both ends: the verification would ask this
  // first and keep the record when it qualifies (a record just written
  // mostly does). Asked again there when it does not, it answers the same.
  if (!RecordQualifies()) FState.FNavigation->VerifyCurrentRecord(DirectionNone);
}

void TCursorNavigation::RepositionCurrentRecord() {
  if (FState.GetIsPhysicalNavigation()) {
    FState.FTree->FSequenceNumber = 0;
    FState.FOrder->RepositionPhysical();
  } else {
    FState.FOrder->RepositionByKey();
  }
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
}

void TCursorNavigation::SetToBegin() {
  TCursorReadScope scope(FCursor);
  PositionAtFirst();
  const int32_t page = FState.FTree->FCurrentPage.Number();
  const int32_t key = FState.FTree->FCurKeyCounter;
  const int32_t record = FState.FCurRecordNumber;
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (!FState.AtBOF() && !FState.AtEOF() && FState.FTree->FCurrentPage.Number() == page &&
      FState.FTree->FCurKeyCounter == key && FState.FCurRecordNumber == record) {
    // Still on the first record of the order: a step back would run off the
    // front and stand on this record again, marked BOF — after walking back
    // over every key the filters leave out before it, and forward again.
    // The record is the one just read and found to qualify: it is not read
    // and checked a second time.
    FState.FOrder->FStepBound = 0;
    FState.FTree->FBOF = true;
    return;
  }
  MoveBy(-1);
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
}

void TCursorNavigation::SetToBeginAtKey(const uint8_t* firstKey) {
  TCursorReadScope scope(FCursor);
  if (FState.GetIsPhysicalNavigation() || FState.FRangeInEffect ||
      !FState.FOrder->SeekKeyPosition(firstKey, false, false))
    return SetToBegin();
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (FState.AtBOF() || FState.AtEOF()) return SetToBegin();
  // As SetToBegin marks the order's first record.
  FState.FOrder->FStepBound = 0;
  FState.FTree->FBOF = true;
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
}

void TCursorNavigation::SetToEnd() {
  TCursorReadScope scope(FCursor);
  PositionAtLast();
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  MoveBy(1);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
}

bool TCursorNavigation::SetToRecordNumber(int32_t value) {
  TCursorReadScope scope(FCursor);
  FState.FOrder->SetToSequenceNumber(value);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  return RecordNumber() == value;
}

// ---------------------------------------------------------------------------
// The current record

void TCursorNavigation::RefreshCurrentRecord(uint8_t direction) {
  RefreshCurrentRecord(PhysicalRecordNumber(), direction);
}

void TCursorNavigation::RefreshCurrentRecord(int32_t number, uint8_t direction) {
  if (number == 0) {
    std::fill(FState.FCurrentRecord.begin(), FState.FCurrentRecord.end(), uint8_t{0});
    FState.FValues.CalculateExpressionFields(FState.FCurrentRecord.data());
    return;
  }
  const bool readAhead = direction != DirectionNone;
  if (direction == DirectionForward) {
    // A forward walk: the records come from the cache when it holds them,
    // else from the staged bytes of the file's forward reads, and are not
    // taken into the cache, which a walk would only fill with records read
    // once; only the records a look-up starts on are kept, where the cache
    // mostly holds the table, and the window read around them, where it
    // holds all of it with room to spare.
    ReadForwardRecord(number, FState.FCurrentRecord.data());
  } else if (!FState.FSteps->GetRecord(number, readAhead, direction, FState.FCurrentRecord.data(), true)) {
    FState.FSteps->GetRecord(number, readAhead, direction, FState.FCurrentRecord.data(), true);
  }
  FState.FValues.CalculateExpressionFields(FState.FCurrentRecord.data());
}

// Inlined: every forward step of every walk goes through it.
[[gnu::always_inline]] inline void TCursorNavigation::ReadForwardRecord(int32_t number,
                                                                        uint8_t* dest) {
  FState.RequireOpen();
  TStagedBlocks& staged = FState.FStagedRecords;
  // Runs are read only inside a forward record block.
  if (FState.FOrder->FRunActive && FState.FOrder->TakeRunRecord(number, dest)) {
  } else if (staged.Holds(number)) {
    std::memcpy(dest, staged.Block(number), staged.Length);
  } else {
    if (!FState.FDataTable->GetRecords(&FState.FCacheCursor, number, 1, dest))
      FState.FDataTable->GetRecords(&FState.FCacheCursor, number, 1, dest);
    // A walk in file order takes what follows from the staged bytes, as the
    // table would, without asking it for each record.
    if (number == FState.FLastForwardRecord + 1) staged = FState.FDataTable->StagedRecords(number);
  }
  FState.FLastForwardRecord = number;
  if (!FState.FMode.CachedUpdates && GetRecordStatus(dest) != RECORD_DELETED)
    PutRecordNo(number, dest);
}

bool TCursorNavigation::ReadQualifyingRecordInto(uint8_t* record) {
  const int32_t number = FState.FCurRecordNumber;
  ReadForwardRecord(number, record);
  // What TCursorOrder::RecordQualifies decides without the record's bytes
  // (a range does not bound physical order).
  if (GetRecordStatus(record) == RECORD_DELETED) return false;
  if (FState.FTree->FFilterBitmap == nullptr) return true;
  const TDataBitmap& kept = FState.FFilterBitmap;
  return number >= 1 && number <= kept.BitCount() && kept.BitSet(number) &&
         !FState.FChanges->PerformChangeDetection();
}

int32_t TCursorNavigation::ReadQualifyingRunInto(int32_t slots, uint8_t* records,
                                                 uint8_t* bookmarks) {
  const int32_t first = FState.FCurRecordNumber;
  const TDataBitmap& kept = FState.FFilterBitmap;
  if (first < 1 || first > kept.BitCount() || !kept.BitSet(first)) return 0;
  const int32_t limit = std::min(
      {slots, kept.BitCount() - first + 1, FState.FDataTable->PhysicalRecordsUsed() - first + 1});
  if (limit < 1) return 0;
  int32_t clear = first;
  const int32_t end = kept.NextBitClear(clear) ? clear : kept.BitCount() + 1;
  const int32_t count = std::min(limit, end - first);
  FState.RequireOpen();
  if (!FState.FDataTable->GetRecords(&FState.FCacheCursor, first, count, records)) return 0;
  // As ReadQualifyingRecordInto decides for each: a deleted record ends the
  // run, and a change the table saw since the filters' evaluation leaves
  // every record to the step's own checks.
  const size_t recordSize = FState.FFields.RecordSize();
  if (FState.FTree->FFilterBitmap != nullptr && FState.FChanges->PerformChangeDetection())
    return 0;
  int32_t taken = 0;
  for (; taken < count; ++taken) {
    uint8_t* record = records + static_cast<size_t>(taken) * recordSize;
    if (GetRecordStatus(record) == RECORD_DELETED) break;
    if (!FState.FMode.CachedUpdates) PutRecordNo(first + taken, record);
    TCursorBookmarks::PhysicalBookmark(
        first + taken, bookmarks + static_cast<size_t>(taken) * PHYSICAL_BOOKMARK_SIZE);
  }
  if (taken > 0) FState.FCurRecordNumber = first + taken - 1;
  return taken;
}

// The caller's read lock is released at the end: stream loading holds one
// around each record it places.
void TCursorNavigation::SetCurrentRecord(int32_t recNumber) {
  if (recNumber >= 1 && recNumber <= FState.FDataTable->PhysicalRecordsUsed()) {
    FState.FCurRecordNumber = recNumber;
    // Callers go on by number (a stream's records, a statement's rows): the
    // first read asks for the records after this one too.
    if (!FState.FSteps->GetRecord(recNumber, true, DirectionForward, FState.FCurrentRecord.data(), true))
      FState.FSteps->GetRecord(recNumber, false, DirectionNone, FState.FCurrentRecord.data(), true);
    FState.FTree->FBOF = FState.FTree->FEOF = false;
    FState.FValues.CalculateExpressionFields(FState.FCurrentRecord.data());
    FState.FChanges->ReadUnlockTable();
    return;
  }
  std::fill(FState.FCurrentRecord.begin(), FState.FCurrentRecord.end(), uint8_t{0});
  FState.FValues.CalculateExpressionFields(FState.FCurrentRecord.data());
}

void TCursorNavigation::SetCurrentRecord(int32_t recNumber, const uint8_t* record) {
  FState.FCurRecordNumber = recNumber;
  std::memcpy(FState.FCurrentRecord.data(), record, FState.FFields.RecordSize());
  FState.FTree->FBOF = FState.FTree->FEOF = false;
}

void TCursorNavigation::VerifyCurrentRecord(uint8_t direction) {
  const int32_t first = direction == DirectionBackward ? -1 : 1;
  const uint8_t firstDirection = direction == DirectionBackward ? DirectionBackward : direction;
  const uint8_t secondDirection =
      direction == DirectionBackward ? DirectionForward : DirectionBackward;
  const auto atFirstEnd = [&] { return first > 0 ? FState.AtEOF() : FState.AtBOF(); };
  const auto atSecondEnd = [&] { return first > 0 ? FState.AtBOF() : FState.AtEOF(); };
  // A record that no longer qualifies leaves the filter key list too, or
  // the list's walks and record numbers would still count it.
  while (!atFirstEnd()) {
    if (FState.FOrder->RecordQualifies()) return;
    FState.FOrder->DeleteFilterKey(FState.FCurrentRecord.data());
    MoveBy(first);
    RefreshCurrentRecord(firstDirection);
  }
  while (!atSecondEnd()) {
    if (FState.FOrder->RecordQualifies()) {
      (first > 0 ? FState.FTree->FEOF : FState.FTree->FBOF) = true;
      return;
    }
    FState.FOrder->DeleteFilterKey(FState.FCurrentRecord.data());
    MoveBy(-first);
    RefreshCurrentRecord(secondDirection);
  }
  FState.FTree->FBOF = FState.FTree->FEOF = true;
}

void TCursorKeys::GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
  if (FState.GetIsPhysicalNavigation()) return;
  // The corruption error of a value no key holds names nothing here: the
  // empty names are made once, not for each key.
  static const TErrorNames noNames;
  BuildIndexKey(FIndex, FState.FDataTable->Fields(), FState.FDataTable->LocaleID(), recordBuffer,
                std::span<uint8_t>(keyBuffer, KeySize()), noNames);
}

int TCursorKeys::CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const {
  return FState.FPages->CompareKeys(left, right, length);
}

const uint8_t* TCursorOrder::CurrentRecordKey() {
  // Sized once per index selection; every byte is rewritten by the build.
  FRecordKey.resize(FState.FKeys.KeySize());
  FState.FKeys.GetKeyValues(FState.FCurrentRecord.data(), FRecordKey.data());
  return FRecordKey.data();
}

bool TCursorNavigation::CompareCurrentRecordToKey(const uint8_t* keyBuffer, size_t compareLength) {
  return FState.FKeys.CompareKeys(FState.FOrder->CurrentRecordKey(), keyBuffer, compareLength) ==
         0;
}

}  // namespace korval
