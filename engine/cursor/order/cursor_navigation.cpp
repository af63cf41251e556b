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

#include "engine/cursor/order/cursor_navigation.h"

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/cursor/order/cursor_ranges.h"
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

void TDataCursor::SelectIndexPos(uint8_t indexPos) {
  if (indexPos == FIndexPos) return;
  FIndexPos = indexPos;
  LoadIndexInfo();
  FFiltersInEffect = indexPos == PHYSICAL_ORDER_POS;
}

void TDataCursor::LoadIndexInfo() {
  FPages->SelectIndexPos(FIndexPos);
  FIndexInfo = FPages->Definition();
  FIndexName = FIndexInfo.IndexName;
  FTree->ForgetCurrentPage();
  FTree->FCurrentPage.Initialize(FPages->KeyLayout());
  FTree->FCurKeyCounter = 0;
}

// ---------------------------------------------------------------------------
// Filters, as far as the cursor keeps them yet: in physical order the
// bitmap of the live records.

void TDataCursor::RefreshRangeAndFilters() {
  FTree->FFilterBitmap = nullptr;
  FOrder->DropPendingPhysicalBitmap();
  FOrder->CalcRangeSequenceNumbers();
  if (FOrder->ActiveFilters()) {
    FFilterList->EvaluateFilters();
    FOrder->ApplyFilters();
    FOrder->BuildFilterKeys();
    return;
  }
  FFilterKeys.clear();
  if (GetIsPhysicalNavigation()) FOrder->RebuildPhysicalBitmap();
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
  if (!FCursor.FMode.CachedUpdates && !FCursor.FMode.Repairing) {
    const int32_t slots = FCursor.FDataTable->PhysicalRecordsUsed();
    if (slots >= 0 && FCursor.FDataTable->Counters().RecordCount == slots) {
      FCursor.FFilterBitmap.SetBitCount(slots);
      FCursor.FFilterBitmap.SetBits();
      FCursor.FFilterRecordCount = slots;
      return;
    }
    if (FCursor.FFilterList == nullptr) FCursor.FFilterList.reset(new TCursorFilters(FCursor));
    FCursor.FFilterBitmap.Assign(FCursor.FFilterList->LiveRecordsBitmap());
    FCursor.FFilterRecordCount = FCursor.FFilterBitmap.TotalBitsSet();
    if (FCursor.FFilterRecordCount == FCursor.FDataTable->Counters().RecordCount) return;
  }
  const int32_t used = std::max(FCursor.FDataTable->PhysicalRecordsUsed(), 0);
  FCursor.FFilterBitmap.SetBitCount(used);
  FCursor.FFilterBitmap.ClearBits();
  std::vector<uint8_t> record(FCursor.RecordSize(), 0);
  for (int32_t n = 1; n <= used; ++n) {
    // A read that meets another process's change is made again once.
    if (!FCursor.GetRecord(n, true, DirectionForward, record.data(), false) &&
        !FCursor.GetRecord(n, true, DirectionForward, record.data(), false))
      continue;
    if (GetRecordStatus(record.data()) != RECORD_DELETED) FCursor.FFilterBitmap.SetBit(n);
  }
  FCursor.FFilterRecordCount = FCursor.FFilterBitmap.TotalBitsSet();
}

// Only an order that counts its live records by the bitmap builds it (a
// repair's open walks physical order without one).
void TCursorOrder::EnsurePhysicalBitmap() {
  if (!FPhysicalBitmapPending || !FCursor.FFiltersInEffect || !FCursor.GetIsPhysicalNavigation())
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
  const bool deleted = GetRecordStatus(FCursor.FCurrentRecord.data()) == RECORD_DELETED;
  if (FCursor.FTree->FFilterBitmap != nullptr) {
    TDataBitmap& kept = FCursor.FFilterBitmap;
    const int32_t n = FCursor.Navigation().PhysicalRecordNumber();
    if (n < 1 || n > kept.BitCount() || !kept.BitSet(n)) return false;
    if ((deleted || FCursor.Changes().PerformChangeDetection()) &&
        !FCursor.FFilterList->VerifyRecordInFilters(n, FCursor.FCurrentRecord.data())) {
      kept.ClearBit(n);
      FCursor.FFilterRecordCount = kept.TotalBitsSet();
      ++FFilterResult;
      return false;
    }
  }
  if (!deleted) return FCursor.FOrder->InRange();
  // A bitmap still to be built leaves the deleted record out itself.
  if (FCursor.GetIsPhysicalNavigation() && !FPhysicalBitmapPending &&
      FCursor.FCurRecordNumber >= 1 &&
      FCursor.FCurRecordNumber <= FCursor.FFilterBitmap.BitCount() &&
      FCursor.FFilterBitmap.BitSet(FCursor.FCurRecordNumber)) {
    FCursor.FFilterBitmap.ClearBit(FCursor.FCurRecordNumber);
    FCursor.FFilterRecordCount = FCursor.FFilterBitmap.TotalBitsSet();
  }
  return false;
}

// The order a cursor opens in: the primary index, or physical order for a
// source table, and the position there.
void TDataCursor::EnterOpeningOrder() {
  // 128 stands in no order, so that the first selection always loads.
  FIndexPos = 128;
  SelectIndexPos(FMode.SourceTable ? PHYSICAL_ORDER_POS : PRIMARY_INDEX_POS);
  RefreshRangeAndFilters();
  if (!FMode.SourceTable) return Navigation().SetToBegin();
  // A source table opens before its first record without looking for it:
  // that would count the live records, which the statement's filter,
  // installed next, usually replaces unread. A step forward finds the
  // first record as from the beginning.
  FTree->FBOF = true;
  FTree->FEOF = false;
  FTree->FSequenceNumber = 0;
  FCurRecordNumber = 0;
}

// ---------------------------------------------------------------------------
// Position

void TCursorNavigation::ClearPosition() {
  FCursor.FTree->ClearPosition();
  FCursor.FTree->FBeginSequenceNumber = 0;
  FCursor.FTree->FEndSequenceNumber = 0;
  FCursor.FFilterRecordCount = 0;
  FCursor.FCurRecordNumber = 0;
}

// Descends to the first (last) key of the order, within the range when one
// is in effect; false on a retry.
bool TCursorOrder::PositionAtEndInIndex(bool first) {
  TLeafWalk walk;
  const bool reached =
      FCursor.FTree->Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
        if (FCursor.FRangeInEffect && first)
          FCursor.FTree->SeekRangeStartInPage(page, pos, count);
        else if (FCursor.FRangeInEffect)
          FCursor.FTree->SeekRangeEndInPage(page, pos, count);
        else if (first)
          FCursor.FTree->PageFirstKey(page, pos, count);
        else
          FCursor.FTree->PageLastKeyCounted(page, pos, count);
        return true;
      });
  if (walk.Retry) return false;
  if (!reached) {
    FCursor.Navigation().ClearPosition();
    return true;
  }
  if (FCursor.FRangeInEffect) {
    const TRangeAdjustment adjusted = AdjustRangePosition(walk);
    if (adjusted == TRangeAdjustment::Retry) return false;
    if (adjusted == TRangeAdjustment::Outside) {
      FCursor.Navigation().ClearPosition();
      return true;
    }
  }
  if (!StandOnFilteredKey(walk, first)) return !walk.Retry;
  FCursor.FTree->TakePosition(walk);
  return true;
}

// With filters in index order: from a key whose record the filters leave
// out, on to the first one they keep in `forward` direction. False (the
// position cleared) when there is none, or on a retry.
bool TCursorOrder::StandOnFilteredKey(TLeafWalk& walk, bool forward) {
  if (FCursor.FTree->FFilterBitmap == nullptr) return true;
  const int32_t n = walk.RecordNumber();
  if (n >= 1 && n <= FCursor.FFilterBitmap.BitCount() && FCursor.FFilterBitmap.BitSet(n))
    return true;
  if (StepInOrder(walk, forward)) return true;
  if (!walk.Retry) FCursor.Navigation().ClearPosition();
  return false;
}

// At the leaf a range descent reached: onto the right sibling when the key
// is below the range start, onto the left sibling when it is beyond the
// end; Outside when the range holds no key there.
TCursorOrder::TRangeAdjustment TCursorOrder::AdjustRangePosition(TLeafWalk& walk) {
  const size_t length = FCursor.Keys().KeySize();
  const uint8_t* begin = FCursor.FTree->FBeginBuffer.data();
  const uint8_t* end = FCursor.FTree->FEndBuffer.data();
  if (FCursor.Keys().CompareKeys(walk.Key(), begin, length) < 0) {
    if (!FCursor.FTree->GetNextPage(walk))
      return walk.Retry ? TRangeAdjustment::Retry : TRangeAdjustment::Outside;
    if (FCursor.Keys().CompareKeys(walk.Key(), begin, length) < 0) return TRangeAdjustment::Outside;
    ++walk.Sequence;
    return FCursor.Keys().CompareKeys(walk.Key(), end, length) <= 0 ? TRangeAdjustment::Inside
                                                                    : TRangeAdjustment::Outside;
  }
  if (FCursor.Keys().CompareKeys(walk.Key(), end, length) <= 0) return TRangeAdjustment::Inside;
  if (walk.Pos > 1) return TRangeAdjustment::Outside;
  if (!FCursor.FTree->GetPriorPage(walk))
    return walk.Retry ? TRangeAdjustment::Retry : TRangeAdjustment::Outside;
  if (FCursor.Keys().CompareKeys(walk.Key(), end, length) > 0) return TRangeAdjustment::Outside;
  --walk.Sequence;
  return FCursor.Keys().CompareKeys(walk.Key(), begin, length) >= 0 ? TRangeAdjustment::Inside
                                                                    : TRangeAdjustment::Outside;
}

void TCursorNavigation::PositionAtFirst() {
  if (FCursor.Counts().RecordCount() == 0) return ClearPosition();
  if (FCursor.GetIsPhysicalNavigation()) {
    int32_t first = 0;
    if (!FCursor.FFilterBitmap.NextBitSet(first)) return ClearPosition();
    FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
    FCursor.FTree->FSequenceNumber = 0;
    FCursor.FCurRecordNumber = first;
    return;
  }
  if (FCursor.FOrder->PositionAtFilterKey(true)) return;
  FCursor.FTree->RetryBounded([&] { return FCursor.FOrder->PositionAtEndInIndex(true); });
}

void TCursorNavigation::PositionAtLast() {
  if (FCursor.Counts().RecordCount() == 0) return ClearPosition();
  if (FCursor.GetIsPhysicalNavigation()) {
    int32_t last = FCursor.FFilterBitmap.BitCount() + 1;
    if (!FCursor.FFilterBitmap.PriorBitSet(last)) return ClearPosition();
    FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
    FCursor.FTree->FSequenceNumber = 0;
    FCursor.FCurRecordNumber = last;
    return;
  }
  if (FCursor.FOrder->PositionAtFilterKey(false)) return;
  FCursor.FTree->RetryBounded([&] { return FCursor.FOrder->PositionAtEndInIndex(false); });
}

// The sequence number of the range's first key (begin) or last key; 0 when
// the range holds none. False on a retry.
bool TCursorOrder::CalcRangeEnd(bool begin, int64_t& sequence) {
  const size_t length = FCursor.Keys().KeySize();
  const uint8_t* bound =
      begin ? FCursor.FTree->FBeginBuffer.data() : FCursor.FTree->FEndBuffer.data();
  TLeafWalk walk;
  sequence = 0;
  const bool reached =
      FCursor.FTree->Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
        if (begin)
          FCursor.FTree->SeekRangeStartInPage(page, pos, count);
        else
          FCursor.FTree->SeekRangeEndInPage(page, pos, count);
        return true;
      });
  if (walk.Retry) return false;
  if (!reached) return true;
  const int c = FCursor.Keys().CompareKeys(walk.Key(), bound, length);
  if (begin ? c < 0 : c > 0) {
    if (!(begin ? FCursor.FTree->GetNextPage(walk) : FCursor.FTree->GetPriorPage(walk)))
      return !walk.Retry;
    const int d = FCursor.Keys().CompareKeys(walk.Key(), bound, length);
    if (begin ? d < 0 : d > 0) return true;
    walk.Sequence += begin ? 1 : -1;
  }
  sequence = walk.Sequence;
  return true;
}

// One step of the order (within the range when one is in effect).
bool TCursorOrder::StepInOrder(TLeafWalk& walk, bool forward) {
  if (FCursor.FTree->FFilterBitmap != nullptr) {
    if (FCursor.FRangeInEffect)
      return forward ? FCursor.FTree->StepNextFilteredKeyInRange(walk)
                     : FCursor.FTree->StepPriorFilteredKeyInRange(walk);
    return forward ? FCursor.FTree->StepNextFilteredKey(walk)
                   : FCursor.FTree->StepPriorFilteredKey(walk);
  }
  if (FCursor.FRangeInEffect)
    return forward ? FCursor.FTree->StepNextKeyInRange(walk)
                   : FCursor.FTree->StepPriorKeyInRange(walk);
  return forward ? FCursor.FTree->StepNextKey(walk) : FCursor.FTree->StepPriorKey(walk);
}

// After a step that failed without a retry: a step that landed beyond the
// range is undone. False when that fails too (the position is cleared) or
// on a retry (retry set).
bool TCursorOrder::UndoStepBeyondRange(TLeafWalk& walk, bool forward, bool& retry) {
  retry = false;
  if (!FCursor.FRangeInEffect || !walk.Found) return true;
  if (forward ? FCursor.FTree->StepPriorKey(walk) : FCursor.FTree->StepNextKey(walk)) return true;
  retry = walk.Retry;
  if (!retry) FCursor.Navigation().ClearPosition();
  return false;
}

// One run of a move in index order from the current leaf; false on a retry.
// The held leaf stands for a fetch of the current leaf's number while the
// cache still lists it: the fetch would return that same block.
bool TCursorOrder::MoveByInIndex(int32_t count, TLeafWalk& held) {
  TLeafWalk& walk = held;
  const int32_t leaf = FCursor.FTree->FCurrentPage.Number();
  if (!walk.Page || walk.Page->Number() != leaf || walk.Page->Dropped()) {
    if (!walk.Page.Fetch(*FCursor.FPages, leaf)) return false;
  }
  if (walk.Page->NumberOfKeys() == 0) {
    walk.Page.Release();
    return false;
  }
  walk.Pos = std::clamp(FCursor.FTree->FCurKeyCounter, 1, int32_t{walk.Page->NumberOfKeys()});
  walk.Sequence = FCursor.FTree->FSequenceNumber;
  walk.Found = false;
  walk.Retry = false;
  FCursor.FTree->ResumeWalk(walk);
  const bool forward = count > 0;
  // Where the move starts, when the filters keep that record: a first step
  // that runs off from it makes it the last record they keep that way.
  const auto startPos = walk.Pos;
  const auto startSequence = walk.Sequence;
  bool startKept = false;
  if (FCursor.FTree->FFilterBitmap != nullptr && !FCursor.FRangeInEffect) {
    const int32_t n = walk.RecordNumber();
    startKept = n >= 1 && n <= FCursor.FFilterBitmap.BitCount() && FCursor.FFilterBitmap.BitSet(n);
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
      if (!walk.Page.Fetch(*FCursor.FPages, leaf)) return false;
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
  FCursor.FTree->TakePosition(walk);
  if (ranOff) (forward ? FCursor.FTree->FEOF : FCursor.FTree->FBOF) = true;
  if (FCursor.FRangeInEffect && !ranOff) FStepBound = forward ? 1 : -1;
  return true;
}

void TCursorNavigation::MoveBy(int32_t count) {
  FCursor.RequireLocal();
  TLeafWalk held;
  MoveBy(count, held);
}

// One key on or back in index order with neither filters nor range, inside
// the leaf the position copied, while the cache still holds the leaf's block
// as the position copied it: no fetch and no walk (a held leaf, if any,
// stays held for the steps after). False, nothing changed, when the move
// takes MoveBy's general path.
bool TCursorNavigation::StepInCopiedLeaf(int32_t count) {
  TIndexTree* tree = FCursor.FTree.get();
  // In index order the filters in effect are those of the tree's bitmap.
  if (tree == nullptr || (count != 1 && count != -1) || FCursor.GetIsPhysicalNavigation() ||
      tree->FFilterBitmap != nullptr || FCursor.FRangeInEffect || tree->KeysInRange() == 0 ||
      tree->FCurrentPage.Number() == 0 || !tree->StepInCopiedLeaf(count > 0))
    return false;
  FCursor.FOrder->FStepBound = 0;
  return true;
}

void TCursorNavigation::MoveBy(int32_t count, TLeafWalk& held) {
  if (StepInCopiedLeaf(count)) return;
  FCursor.FOrder->FStepBound = 0;
  if (count == 0) return;
  if (FCursor.Counts().RecordCount() == 0) return ClearPosition();
  if (FCursor.GetIsPhysicalNavigation()) {
    int32_t n = std::clamp(FCursor.FCurRecordNumber, 0, FCursor.FFilterBitmap.BitCount() + 1);
    if (count > 0) {
      if (FCursor.FFilterBitmap.NextBitsSet(n, count))
        FCursor.FCurRecordNumber = n;
      else
        FCursor.FTree->FBOF = false, FCursor.FTree->FEOF = true;
    } else {
      if (n == 0) n = 1;
      if (FCursor.FFilterBitmap.PriorBitsSet(n, -count))
        FCursor.FCurRecordNumber = n;
      else
        FCursor.FTree->FBOF = true, FCursor.FTree->FEOF = false;
    }
    return;
  }
  if (FCursor.FOrder->MoveByFilterKeys(count)) return;
  // Without a position (the order was empty when it was last taken) a move
  // starts from the end it moves away from.
  if (FCursor.FTree->FCurrentPage.Number() == 0 ||
      FCursor.FTree->FCurrentPage.NumberOfKeys() == 0) {
    if (count > 0) {
      PositionAtFirst();
      if (!FCursor.IsEOF()) MoveBy(count - 1);
    } else {
      PositionAtLast();
      if (!FCursor.IsBOF()) MoveBy(count + 1);
    }
    return;
  }
  // A page that changed underneath: the position is found again by key; an
  // order that became empty meanwhile ends the move.
  FCursor.FTree->RetryBounded([&] {
    if (FCursor.FOrder->MoveByInIndex(count, held)) return true;
    held.Page.Release();
    FCursor.FOrder->RepositionByKey();
    return FCursor.FTree->FCurrentPage.NumberOfKeys() == 0;
  });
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
  FCursor.FTree->TakePosition(walk);
  if (!stepped) FCursor.FTree->FEOF = true;
  return true;
}

bool TCursorOrder::SeekKeyInIndex(const uint8_t* key, bool isSoftSeek, bool& found) {
  TLeafWalk walk;
  found = false;
  if (FCursor.FRangeInEffect) {
    // A key outside the range finds its nearest end of the range.
    if (FCursor.Keys().CompareKeys(key, FCursor.FTree->FBeginBuffer.data(),
                                   FCursor.Keys().KeySize()) < 0) {
      FCursor.Navigation().PositionAtFirst();
      return true;
    }
    if (FCursor.Keys().CompareKeys(key, FCursor.FTree->FEndBuffer.data(),
                                   FCursor.Keys().KeySize()) > 0) {
      FCursor.Navigation().PositionAtLast();
      return true;
    }
  }
  const bool reached =
      FCursor.FTree->Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
        if (FCursor.FRangeInEffect)
          found = FCursor.FTree->PageSearchInRange(page, key, isSoftSeek, pos, count,
                                                   FCursor.FTree->FEndBuffer.data());
        else
          found = FCursor.FTree->PageSearchCounted(page, key, isSoftSeek, pos, count);
        return true;
      });
  if (walk.Retry) return false;
  if (!reached) {
    FCursor.Navigation().ClearPosition();
    return true;
  }
  found = found && walk.Page->IsLeaf();
  if (found) {
    FCursor.FTree->TakePosition(walk);
    return true;
  }
  if (!isSoftSeek) return true;
  if (FCursor.Keys().CompareKeys(walk.Key(), key, FCursor.Keys().KeySize()) < 0)
    return TakeNextPosition(walk);
  FCursor.FTree->TakePosition(walk);
  return true;
}

bool TCursorKeys::SeekKey(const uint8_t* key, bool isSoftSeek, bool nearSet) {
  FCursor.RequireLocal();
  TDataCursor::TReadScope scope(FCursor);
  const bool found = FCursor.FOrder->SeekKeyPosition(key, isSoftSeek, nearSet);
  // The record the seek stands on is current, as after every public
  // positioning; a hard seek that found nothing reloads the same record.
  FCursor.Navigation().RefreshCurrentRecord(DirectionNone);
  return found;
}

bool TCursorOrder::SeekKeyPosition(const uint8_t* key, bool isSoftSeek, bool nearSet) {
  if (FCursor.GetIsPhysicalNavigation()) return false;
  if (FCursor.Counts().RecordCount() == 0) {
    FCursor.Navigation().ClearPosition();
    return false;
  }
  const bool wasBOF = FCursor.IsBOF();
  const bool wasEOF = FCursor.IsEOF();
  bool found = false;
  const uint64_t edits = TIndexTree::EditCount();
  FCursor.FTree->RetryBounded([&] { return SeekKeyInIndex(key, isSoftSeek, found); });
  if (edits == TIndexTree::EditCount() && !FCursor.FRangeInEffect && !FCursor.FFiltersInEffect)
    FCursor.FTree->FExactAtEditCount = edits;
  // An index found empty leaves no position to keep near.
  if (FCursor.FTree->FCurrentPage.NumberOfKeys() == 0) return false;
  if (nearSet) {
    if (wasBOF) {
      FCursor.Navigation().MoveBy(-1);
      if (!FCursor.IsBOF()) FCursor.Navigation().MoveBy(1);
    } else {
      FCursor.FTree->FBOF = false;
    }
    if (wasEOF) {
      FCursor.Navigation().MoveBy(1);
      if (!FCursor.IsEOF()) FCursor.Navigation().MoveBy(-1);
    } else {
      FCursor.FTree->FEOF = false;
    }
  }
  return found;
}

bool TCursorOrder::SetToSequenceNumberInIndex(int32_t value) {
  TLeafWalk walk;
  const bool hit = FCursor.FTree->SeekSequenceNumber(value, walk);
  if (walk.Retry) return false;
  if (!walk.Page) {
    FCursor.Navigation().ClearPosition();
    return true;
  }
  if (!hit && walk.Sequence - FCursor.FTree->FBeginSequenceNumber + 1 < value)
    return TakeNextPosition(walk);
  FCursor.FTree->TakePosition(walk);
  return true;
}

void TCursorOrder::SetToSequenceNumber(int32_t value) {
  if (FCursor.Counts().RecordCount() == 0) return FCursor.Navigation().ClearPosition();
  if (FCursor.GetIsPhysicalNavigation()) {
    // Below the first record the cursor stands at BOF on it, beyond the
    // last at EOF on it: the position always designates a record.
    if (value < 1) {
      FCursor.Navigation().PositionAtFirst();
      FCursor.FTree->FBOF = true;
      return;
    }
    int32_t n = 0;
    if (FCursor.FFilterBitmap.NextBitsSet(n, value)) {
      FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
      FCursor.FTree->FSequenceNumber = 0;
      FCursor.FCurRecordNumber = n;
    } else {
      FCursor.Navigation().PositionAtLast();
      FCursor.FTree->FEOF = true;
    }
    return;
  }
  if (FCursor.FTree->FFilterBitmap != nullptr) return SetToFilteredSequenceNumber(value);
  FCursor.Navigation().PositionAtFirst();
  if (value < FCursor.FTree->FSequenceNumber - FCursor.FTree->FBeginSequenceNumber + 1) {
    FCursor.FTree->FBOF = true;
    FCursor.FTree->FEOF = false;
    return;
  }
  FCursor.Navigation().PositionAtLast();
  if (FCursor.FTree->FSequenceNumber - FCursor.FTree->FBeginSequenceNumber + 1 < value) {
    FCursor.FTree->FBOF = false;
    FCursor.FTree->FEOF = true;
    return;
  }
  FCursor.FTree->RetryBounded([&] { return SetToSequenceNumberInIndex(value); });
}

void TCursorOrder::SetToPhysicalRecordNumber(int32_t value) {
  if (!FCursor.GetIsPhysicalNavigation() || value == 0) return;
  FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
  FCursor.FTree->FSequenceNumber = 0;
  FCursor.FCurRecordNumber =
      std::clamp(value, 1, std::max(FCursor.FDataTable->PhysicalRecordsUsed(), 1));
  RepositionPhysical();
}

void TCursorOrder::RepositionPhysical() {
  if (FCursor.Counts().RecordCount() == 0) return FCursor.Navigation().ClearPosition();
  int32_t n = std::clamp(FCursor.FCurRecordNumber - 1, 0, FCursor.FFilterBitmap.BitCount());
  if (FCursor.FFilterBitmap.NextBitSet(n)) {
    FCursor.FCurRecordNumber = n;
    return;
  }
  n = std::clamp(FCursor.FCurRecordNumber + 1, 1, FCursor.FFilterBitmap.BitCount() + 1);
  if (FCursor.FFilterBitmap.PriorBitSet(n)) {
    FCursor.FCurRecordNumber = n;
    return;
  }
  FCursor.Navigation().ClearPosition();
}

void TCursorOrder::RepositionByKey() {
  if (FCursor.Counts().RecordCount() == 0) return FCursor.Navigation().ClearPosition();
  // A retry inside the seek repositions again and rebuilds the same bytes
  // in the same buffer: the current record does not change during a seek.
  SeekKeyPosition(CurrentRecordKey(), true, true);
}

bool TCursorOrder::TakeInsertedKeyPosition(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                                           int32_t recordNumber) {
  if (place.Page == 0 || editCount != TIndexTree::EditCount() ||
      FCursor.GetIsPhysicalNavigation() || FCursor.FRangeInEffect || FCursor.FFiltersInEffect ||
      FCursor.Counts().RecordCount() == 0)
    return false;
  TLeafWalk walk;
  if (!walk.Page.Fetch(*FCursor.FPages, place.Page)) return false;
  const TPage& leaf = *walk.Page;
  const int32_t last = leaf.NumberOfKeys();
  if (!leaf.IsLeaf() || place.Pos < 1 || place.Pos > last ||
      leaf.GetRecordNumber(place.Pos) != recordNumber)
    return false;
  // The seek finds this entry only when no other key equals it (keys
  // written without checks or record IDs may repeat): its neighbours must
  // differ, and one in a sibling leaf is not looked for.
  const uint8_t* key = leaf.GetKey(place.Pos);
  const auto differs = [&](int32_t pos, int32_t sibling) {
    if (pos < 1 || pos > last) return sibling == 0;
    return FCursor.Keys().CompareKeys(leaf.GetKey(pos), key, FCursor.Keys().KeySize()) != 0;
  };
  if (!differs(place.Pos - 1, leaf.LeftNumber()) || !differs(place.Pos + 1, leaf.RightNumber()))
    return false;
  // As the seek takes an exact hit; the write cleared BOF and EOF, so
  // keeping the position near them changes nothing.
  walk.Pos = place.Pos;
  walk.Sequence = place.Sequence;
  FCursor.FTree->TakePosition(walk);
  return true;
}

void TCursorOrder::RepositionAtInsertedKey(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                                           int32_t recordNumber, bool currentStored) {
  if (!TakeInsertedKeyPosition(place, editCount, recordNumber))
    return FCursor.Navigation().RepositionCurrentRecord();
  if (currentStored)
    FCursor.Values().CalculateExpressionFields(FCursor.FCurrentRecord.data());
  else
    FCursor.Navigation().RefreshCurrentRecord(DirectionNone);
  FCursor.Navigation().VerifyCurrentRecord(DirectionNone);
}

void TCursorNavigation::RepositionCurrentRecord() {
  if (FCursor.GetIsPhysicalNavigation()) {
    FCursor.FTree->FSequenceNumber = 0;
    FCursor.FOrder->RepositionPhysical();
  } else {
    FCursor.FOrder->RepositionByKey();
  }
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
}

void TCursorNavigation::SetToBegin() {
  TDataCursor::TReadScope scope(FCursor);
  PositionAtFirst();
  const int32_t page = FCursor.FTree->FCurrentPage.Number();
  const int32_t key = FCursor.FTree->FCurKeyCounter;
  const int32_t record = FCursor.FCurRecordNumber;
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (!FCursor.IsBOF() && !FCursor.IsEOF() && FCursor.FTree->FCurrentPage.Number() == page &&
      FCursor.FTree->FCurKeyCounter == key && FCursor.FCurRecordNumber == record) {
    // Still on the first record of the order: a step back would run off the
    // front and stand on this record again, marked BOF — after walking back
    // over every key the filters leave out before it, and forward again.
    FCursor.FOrder->FStepBound = 0;
    FCursor.FTree->FBOF = true;
  } else {
    MoveBy(-1);
  }
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
}

void TCursorNavigation::SetToBeginAtKey(const uint8_t* firstKey) {
  if (FCursor.IsRemote()) return SetToBegin();
  TDataCursor::TReadScope scope(FCursor);
  if (FCursor.GetIsPhysicalNavigation() || FCursor.FRangeInEffect ||
      !FCursor.FOrder->SeekKeyPosition(firstKey, false, false))
    return SetToBegin();
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (FCursor.IsBOF() || FCursor.IsEOF()) return SetToBegin();
  // As SetToBegin marks the order's first record.
  FCursor.FOrder->FStepBound = 0;
  FCursor.FTree->FBOF = true;
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
}

void TCursorNavigation::SetToEnd() {
  TDataCursor::TReadScope scope(FCursor);
  PositionAtLast();
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  MoveBy(1);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
}

bool TCursorNavigation::SetToRecordNumber(int32_t value) {
  TDataCursor::TReadScope scope(FCursor);
  FCursor.FOrder->SetToSequenceNumber(value);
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
    std::fill(FCursor.FCurrentRecord.begin(), FCursor.FCurrentRecord.end(), uint8_t{0});
    FCursor.Values().CalculateExpressionFields(FCursor.FCurrentRecord.data());
    return;
  }
  const bool readAhead = direction != DirectionNone;
  if (direction == DirectionForward) {
    // A forward walk: the records come from the cache when it holds them,
    // else from the staged bytes of the file's forward reads, and are not
    // taken into the cache, which a walk would only fill with records read
    // once.
    ReadForwardRecord(number, FCursor.FCurrentRecord.data());
  } else if (!FCursor.GetRecord(number, readAhead, direction, FCursor.FCurrentRecord.data(),
                                true)) {
    FCursor.GetRecord(number, readAhead, direction, FCursor.FCurrentRecord.data(), true);
  }
  FCursor.Values().CalculateExpressionFields(FCursor.FCurrentRecord.data());
}

// Inlined: every forward step of every walk goes through it.
[[gnu::always_inline]] inline void TCursorNavigation::ReadForwardRecord(int32_t number,
                                                                        uint8_t* dest) {
  FCursor.RequireOpen();
  TStagedBlocks& staged = FCursor.FStagedRecords;
  // Runs are read only inside a forward record block.
  if (FCursor.FOrder->FRunActive && FCursor.FOrder->TakeRunRecord(number, dest)) {
  } else if (staged.Holds(number)) {
    std::memcpy(dest, staged.Block(number), staged.Length);
  } else {
    if (!FCursor.FDataTable->GetRecords(&FCursor, number, 1, dest))
      FCursor.FDataTable->GetRecords(&FCursor, number, 1, dest);
    // A walk in file order takes what follows from the staged bytes, as the
    // table would, without asking it for each record.
    if (number == FCursor.FLastForwardRecord + 1)
      staged = FCursor.FDataTable->StagedRecords(number);
  }
  FCursor.FLastForwardRecord = number;
  if (!FCursor.FMode.CachedUpdates && GetRecordStatus(dest) != RECORD_DELETED)
    PutRecordNo(number, dest);
}

bool TCursorNavigation::ReadQualifyingRecordInto(uint8_t* record) {
  const int32_t number = FCursor.FCurRecordNumber;
  ReadForwardRecord(number, record);
  // What TCursorOrder::RecordQualifies decides without the record's bytes
  // (a range does not bound physical order).
  if (GetRecordStatus(record) == RECORD_DELETED) return false;
  if (FCursor.FTree->FFilterBitmap == nullptr) return true;
  const TDataBitmap& kept = FCursor.FFilterBitmap;
  return number >= 1 && number <= kept.BitCount() && kept.BitSet(number) &&
         !FCursor.Changes().PerformChangeDetection();
}

int32_t TCursorNavigation::ReadQualifyingRunInto(int32_t slots, uint8_t* records,
                                                 uint8_t* bookmarks) {
  const int32_t first = FCursor.FCurRecordNumber;
  const TDataBitmap& kept = FCursor.FFilterBitmap;
  if (first < 1 || first > kept.BitCount() || !kept.BitSet(first)) return 0;
  const int32_t limit = std::min(
      {slots, kept.BitCount() - first + 1, FCursor.FDataTable->PhysicalRecordsUsed() - first + 1});
  if (limit < 1) return 0;
  int32_t clear = first;
  const int32_t end = kept.NextBitClear(clear) ? clear : kept.BitCount() + 1;
  const int32_t count = std::min(limit, end - first);
  FCursor.RequireOpen();
  if (!FCursor.FDataTable->GetRecords(&FCursor, first, count, records)) return 0;
  // As ReadQualifyingRecordInto decides for each: a deleted record ends the
  // run, and a change the table saw since the filters' evaluation leaves
  // every record to the step's own checks.
  const size_t recordSize = FCursor.RecordSize();
  if (FCursor.FTree->FFilterBitmap != nullptr && FCursor.Changes().PerformChangeDetection())
    return 0;
  int32_t taken = 0;
  for (; taken < count; ++taken) {
    uint8_t* record = records + static_cast<size_t>(taken) * recordSize;
    if (GetRecordStatus(record) == RECORD_DELETED) break;
    if (!FCursor.FMode.CachedUpdates) PutRecordNo(first + taken, record);
    TCursorBookmarks::PhysicalBookmark(
        first + taken, bookmarks + static_cast<size_t>(taken) * PHYSICAL_BOOKMARK_SIZE);
  }
  if (taken > 0) FCursor.FCurRecordNumber = first + taken - 1;
  return taken;
}

// The caller's read lock is released at the end: stream loading holds one
// around each record it places.
void TCursorNavigation::SetCurrentRecord(int32_t recNumber) {
  if (recNumber >= 1 && recNumber <= FCursor.FDataTable->PhysicalRecordsUsed()) {
    FCursor.FCurRecordNumber = recNumber;
    // Callers go on by number (a stream's records, a statement's rows): the
    // first read asks for the records after this one too.
    if (!FCursor.GetRecord(recNumber, true, DirectionForward, FCursor.FCurrentRecord.data(), true))
      FCursor.GetRecord(recNumber, false, DirectionNone, FCursor.FCurrentRecord.data(), true);
    FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
    FCursor.Values().CalculateExpressionFields(FCursor.FCurrentRecord.data());
    FCursor.Changes().ReadUnlockTable();
    return;
  }
  std::fill(FCursor.FCurrentRecord.begin(), FCursor.FCurrentRecord.end(), uint8_t{0});
  FCursor.Values().CalculateExpressionFields(FCursor.FCurrentRecord.data());
}

void TCursorNavigation::VerifyCurrentRecord(uint8_t direction) {
  const int32_t first = direction == DirectionBackward ? -1 : 1;
  const uint8_t firstDirection = direction == DirectionBackward ? DirectionBackward : direction;
  const uint8_t secondDirection =
      direction == DirectionBackward ? DirectionForward : DirectionBackward;
  const auto atFirstEnd = [&] { return first > 0 ? FCursor.IsEOF() : FCursor.IsBOF(); };
  const auto atSecondEnd = [&] { return first > 0 ? FCursor.IsBOF() : FCursor.IsEOF(); };
  // A record that no longer qualifies leaves the filter key list too, or
  // the list's walks and record numbers would still count it.
  while (!atFirstEnd()) {
    if (FCursor.FOrder->RecordQualifies()) return;
    FCursor.FOrder->DeleteFilterKey(FCursor.FCurrentRecord.data());
    MoveBy(first);
    RefreshCurrentRecord(firstDirection);
  }
  while (!atSecondEnd()) {
    if (FCursor.FOrder->RecordQualifies()) {
      (first > 0 ? FCursor.FTree->FEOF : FCursor.FTree->FBOF) = true;
      return;
    }
    FCursor.FOrder->DeleteFilterKey(FCursor.FCurrentRecord.data());
    MoveBy(-first);
    RefreshCurrentRecord(secondDirection);
  }
  FCursor.FTree->FBOF = FCursor.FTree->FEOF = true;
}

void TCursorKeys::GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
  if (FCursor.GetIsPhysicalNavigation()) return;
  // The corruption error of a value no key holds names nothing here: the
  // empty names are made once, not for each key.
  static const TErrorNames noNames;
  BuildIndexKey(FIndex, FCursor.FDataTable->Fields(), FCursor.FDataTable->LocaleID(), recordBuffer,
                std::span<uint8_t>(keyBuffer, KeySize()), noNames);
}

int TCursorKeys::CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const {
  return FCursor.FPages->CompareKeys(left, right, length);
}

const uint8_t* TCursorOrder::CurrentRecordKey() {
  // Sized once per index selection; every byte is rewritten by the build.
  FRecordKey.resize(FCursor.Keys().KeySize());
  FCursor.Keys().GetKeyValues(FCursor.FCurrentRecord.data(), FRecordKey.data());
  return FRecordKey.data();
}

bool TCursorNavigation::CompareCurrentRecordToKey(const uint8_t* keyBuffer, size_t compareLength) {
  return FCursor.Keys().CompareKeys(FCursor.FOrder->CurrentRecordKey(), keyBuffer, compareLength) ==
         0;
}

}  // namespace korval
