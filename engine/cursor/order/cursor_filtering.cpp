// The cursor's filter operations: the filters (filter/cursor_filters.h)
// evaluated inside the read protocol, and their result taken as the
// records of the cursor's order.

#include <algorithm>
#include <chrono>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

// Keeps a cursor's filters and turns them into what it shows. Each drop, activation, deactivation
// or reset passes through ChangeFilters, which alters the filter list, lets ApplyFilters derive
// the bitmap and record count, lets BuildFilterKeys derive a sorted key list from those two, and
// then repositions the cursor. Moves and record numbers use the key list when it fits the current
// index, and otherwise count over the index or step through it. Filters, bitmap, count and keys
// live in the shared cursor state, so the order of these steps matters.
void TCursorPartDeleter::operator()(TCursorFiltering* part) const noexcept { delete part; }

TCursorPartPtr<TCursorFiltering> MakeCursorFiltering(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorFiltering>(new TCursorFiltering(cursor));
}

// Does not go through ChangeFilters: a new filter is inactive, so neither the records shown nor
// the position can change yet.
int32_t TCursorFiltering::AddFilter(const TFilterRequest& request) {
  FState.RequireOpen();
  TCursorReadScope scope(FCursor);
  if (FState.FFilterList == nullptr) FState.FFilterList.reset(new TCursorFilters(FCursor));
  return FState.FFilterList->AddFilter(request);
}

void TCursorFiltering::DropFilter(int32_t filterHandle, bool /*noRemoteCall*/) {
  // Dropping all filters when no list exists ends here, before the cursor is required to be open.
  // Any other handle goes on, so that the filter list judges it.
  if (filterHandle == 0 && FState.FFilterList == nullptr) return;
  FState.FOrder->ChangeFilters([&](TCursorFilters& filters) { filters.DropFilter(filterHandle); });
}

// One change of the filters inside the read protocol, then their result
// taken as the order's records and the cursor back on its record.
template <typename Change>
void TCursorOrder::ChangeFilters(Change&& change) {
  // The order of the steps is fixed: the keys are built from the bitmap and count that
  // ApplyFilters leaves, and repositioning needs both finished. If the change throws, none of the
  // later steps runs and the previous result stays in use.
  FState.RequireOpen();
  TCursorReadScope scope(FCursor);
  if (FState.FFilterList == nullptr)
    FState.FFilterList.reset(new TCursorFilters(FCursor));
  change(*FState.FFilterList);
  ApplyFilters();
  BuildFilterKeys();
  FState.FNavigation->RepositionCurrentRecord();
}

void TCursorFiltering::ActivateFilter(int32_t filterHandle) {
  FState.FOrder->ChangeFilters(
      [&](TCursorFilters& filters) { filters.ActivateFilter(filterHandle); });
}

void TCursorFiltering::DeactivateFilter(int32_t filterHandle) {
  FState.FOrder->ChangeFilters(
      [&](TCursorFilters& filters) { filters.DeactivateFilter(filterHandle); });
}

void TCursorFiltering::ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer,
                                   TExpFieldValues* fieldValues, int32_t localeID) {
  FState.FOrder->ChangeFilters([&](TCursorFilters& filters) {
    filters.ResetFilter(filterHandle, recordBuffer, fieldValues, localeID);
  });
}

TOptimizeLevel TCursorFiltering::GetFilterOptimizeLevel() const {
  return FState.FFilterList != nullptr ? FState.FFilterList->GetFilterOptimizeLevel() : olNone;
}

bool TCursorFiltering::HasActiveCallbackFilter() const {
  return FState.FSteps->CallbackFilterActive();
}

// Binary search under the same comparison that sorted the list. Among 10, 20, 30 a search for 25
// tries 20, then 30, and ends with lo = 2, the place where 25 belongs. An empty list gives false
// and index 0. Among equal keys the entry found may be any one of them.
bool TCursorFiltering::FindFilterKey(const uint8_t* key, int32_t& index) const {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(FState.FFilterKeys.size()) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c =
        FState.FKeys.CompareKeys(FState.FFilterKeys[mid].data(), key, FState.FKeys.KeySize());
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  index = lo;
  return false;
}

size_t TCursorFiltering::FilterKeyCount() const noexcept { return FState.FFilterKeys.size(); }

bool TCursorFiltering::FiltersInEffect() const noexcept { return FState.FFiltersInEffect; }

bool TCursorFiltering::FiltersMakeTheOrder() const {
  if (FState.FDataTable == nullptr || FState.FMode.CachedUpdates) return false;
  // Physical order is ruled out first because FFiltersInEffect is also true there with no active
  // filter (see ApplyFilters).
  if (FState.FIndexes->IndexPos() == PHYSICAL_ORDER_POS) return false;
  return FiltersInEffect() && !HasActiveCallbackFilter() && !FState.FRanges->RangeInEffect();
}

const TDataBitmap& TCursorFiltering::FilterBitmap() const noexcept { return FState.FFilterBitmap; }

TCursorFilters* TCursorFiltering::Filters() const noexcept { return FState.FFilterList.get(); }

bool TCursorSteps::CallbackFilterActive() const {
  return FState.FFilterList != nullptr && FState.FFilterList->HasActiveCallbackFilter();
}

bool TCursorOrder::ActiveFilters() const {
  return FState.FFilterList != nullptr && FState.FFilterList->AnyActive();
}

void TCursorOrder::ApplyFilters() {
  // A new result number outdates the count remembered in FNumberedKey, which FilteredRecordNumber
  // reuses only while the two numbers agree.
  ++FFilterResult;
  if (!ActiveFilters()) {
    // With no active filter, physical order still works from a bitmap and so counts as filtered,
    // while an index order does not.
    FState.FFiltersInEffect = FState.GetIsPhysicalNavigation();
    FState.FTree->FFilterBitmap = nullptr;
    FState.FOrder->CalcRangeSequenceNumbers();
    if (!FState.GetIsPhysicalNavigation()) return;
    return RebuildPhysicalBitmap();
  }
  FState.FFiltersInEffect = true;
  FPhysicalBitmapPending = false;
  FState.FFilterList->CountFilterRecords();
  FState.FFilterBitmap.Assign(FState.FFilterList->FilterBitmap());
  if (FState.FRangeInEffect && !FState.GetIsPhysicalNavigation()) {
    // Only the records whose key of the current index lies in the range.
    TDataBitmap range;
    // The range bitmap gets the same number of bits as the filter bitmap before the two are
    // combined.
    range.SetBitCount(FState.FFilterBitmap.BitCount());
    FState.FFilterList->RangeBitmap(FState.FIndexPos,
                                             FState.FTree->FBeginBuffer.data(),
                                             FState.FTree->FEndBuffer.data(), range);
    FState.FFilterBitmap.AndBits(range);
  }
  // Counted after the range is applied, so only records passing both remain: 40 kept by the
  // filters and 25 in the range, with 10 in common, give 10.
  FState.FFilterRecordCount = FState.FFilterBitmap.TotalBitsSet();
  // The tree receives a pointer to the cursor's own bitmap, so later bit changes reach it without
  // another assignment. In physical order it gets none.
  FState.FTree->FFilterBitmap =
      FState.GetIsPhysicalNavigation() ? nullptr : &FState.FFilterBitmap;
  SetRangeSequenceNumbers(1, FState.FCounts->TotalRecordCount());
}

// ---------------------------------------------------------------------------
// The filter key list: the current index's keys of the records the filters
// keep, sorted, when they are few (at most the engine's threshold in
// percent of the record slots). It answers record numbers and moves to a
// record number without a walk of the index.

void TCursorOrder::BuildFilterKeys() {
  // Cleared before the checks, so each early return leaves an empty list, which FilterKeysServe
  // reads as no list and callers then take the slower way.
  FState.FFilterKeys.clear();
  if (!FState.FFiltersInEffect || FState.GetIsPhysicalNavigation() ||
      FState.FRangeInEffect)
    return;
  const int32_t used = FState.FDataTable->PhysicalRecordsUsed();
  if (used <= 0 || FState.FFilterRecordCount <= 0) return;
  // 50 kept records in 2000 used slots make 2.5 percent; the list is built if the threshold is 2.5
  // or higher.
  const double share = static_cast<double>(FState.FFilterRecordCount) / used * 100.0;
  if (share > FState.FDataDirectory.FilterIndexThreshhold()) return;
  // Keys of one index mean nothing in another, so the list remembers which index it was built for.
  FFilterKeyIndexPos = FState.FIndexPos;
  FState.FFilterKeys.reserve(static_cast<size_t>(FState.FFilterRecordCount));
  std::vector<uint8_t> record(FState.FFields.RecordSize(), 0);
  int32_t n = 0;
  while (FState.FFilterBitmap.NextBitSet(n)) {
    // A read that meets another process's change is made again once.
    if (!FState.FSteps->GetRecord(n, false, DirectionNone, record.data(), false) &&
        !FState.FSteps->GetRecord(n, false, DirectionNone, record.data(), false))
      continue;
    // Skipped records can leave the list shorter than FFilterRecordCount, which is why
    // SetToFilteredSequenceNumber compares the sizes before it trusts the list.
    if (GetRecordStatus(record.data()) == RECORD_DELETED) continue;
    std::vector<uint8_t> key(FState.FKeys.KeySize(), 0);
    FState.FKeys.GetKeyValues(record.data(), key.data());
    FState.FFilterKeys.push_back(std::move(key));
  }
  std::sort(FState.FFilterKeys.begin(), FState.FFilterKeys.end(),
            [&](const auto& a, const auto& b) {
              return FState.FKeys.CompareKeys(a.data(), b.data(), FState.FKeys.KeySize()) < 0;
            });
}

bool TCursorOrder::FilterKeysServe() const noexcept {
  return FState.FFiltersInEffect && !FState.FFilterKeys.empty() &&
         FFilterKeyIndexPos == FState.FIndexPos &&
         !FState.GetIsPhysicalNavigation();
}

// False means the list could not be used or the seek failed, and the caller has to position the
// cursor another way. The BOF and EOF flags are cleared only after a successful seek.
bool TCursorOrder::PositionAtFilterKey(bool first) {
  if (!FilterKeysServe()) return false;
  const std::vector<uint8_t>& key =
      first ? FState.FFilterKeys.front() : FState.FFilterKeys.back();
  if (!FState.FOrder->SeekKeyPosition(key.data(), false, false)) return false;
  FState.FTree->FBOF = FState.FTree->FEOF = false;
  return true;
}

bool TCursorOrder::MoveByFilterKeys(int32_t count) {
  if (!FilterKeysServe()) return false;
  const TPage& page = FState.FTree->FCurrentPage;
  const int32_t pos = FState.FTree->FCurKeyCounter;
  int32_t index = 0;
  // Key positions in a page start at 1. A cursor that is off the page's keys, or on a key the list
  // lacks, has no starting entry to count from.
  if (pos < 1 || pos > page.NumberOfKeys() ||
      !FState.FFiltering->FindFilterKey(page.GetKey(pos), index))
    return false;
  const int64_t last = static_cast<int64_t>(FState.FFilterKeys.size()) - 1;
  // Added in 64 bits so that a large count cannot overflow. With 5 keys, from index 3, a move of 1
  // lands on entry 4 with no flag, while a move of 4 gives 7, is held at entry 4 and sets EOF.
  const int64_t target = std::clamp(int64_t{index} + count, int64_t{0}, last);
  const bool bof = int64_t{index} + count < 0;
  const bool eof = int64_t{index} + count > last;
  if (!FState.FOrder->SeekKeyPosition(
          FState.FFilterKeys[static_cast<size_t>(target)].data(), false, false))
    return false;
  FState.FTree->FBOF = bof;
  FState.FTree->FEOF = eof;
  return true;
}

void TCursorOrder::UpdateFilterKey(int32_t recordNumber, const uint8_t* recordBuffer,
                                   const uint8_t* oldRecordBuffer) {
  // An empty list is not started here, since one holding just this record would pass for the
  // complete list.
  if (!FState.FFiltersInEffect || FState.FFilterKeys.empty()) return;
  // The list belongs to another index or the cursor is in physical order, so this record's keys
  // cannot be matched to it. It is dropped rather than left out of date.
  if (!FilterKeysServe()) return FState.FFilterKeys.clear();
  std::vector<uint8_t> entry(FState.FKeys.KeySize(), 0);
  int32_t index = 0;
  if (oldRecordBuffer != nullptr) {
    // The old key goes whether or not the changed record still passes. The bitmap then decides
    // about the new key, so the record's bit must be up to date before this call.
    FState.FKeys.GetKeyValues(oldRecordBuffer, entry.data());
    if (FState.FFiltering->FindFilterKey(entry.data(), index))
      FState.FFilterKeys.erase(FState.FFilterKeys.begin() + index);
  }
  if (FState.FDataTable->PhysicalRecordsUsed() <= 0 ||
      FState.FFilterRecordCount <= 0 || recordNumber < 1 ||
      recordNumber > FState.FFilterBitmap.BitCount() ||
      !FState.FFilterBitmap.BitSet(recordNumber))
    return;
  FState.FKeys.GetKeyValues(recordBuffer, entry.data());
  // The result is ignored on purpose: on a match or a miss, index is a place where inserting keeps
  // the list sorted.
  FState.FFiltering->FindFilterKey(entry.data(), index);
  FState.FFilterKeys.insert(FState.FFilterKeys.begin() + index, std::move(entry));
}

void TCursorOrder::DeleteFilterKey(const uint8_t* recordBuffer) {
  if (!FilterKeysServe()) return;
  std::vector<uint8_t> key(FState.FKeys.KeySize(), 0);
  FState.FKeys.GetKeyValues(recordBuffer, key.data());
  int32_t index = 0;
  if (FState.FFiltering->FindFilterKey(key.data(), index))
    FState.FFilterKeys.erase(FState.FFilterKeys.begin() + index);
}

// ---------------------------------------------------------------------------
// Record numbers with filters in index order count the records the filters
// keep, so that record n is the n-th record the cursor shows and record
// numbers run from 1 to RecordCount: a block read from an absolute
// position, or a scroll bar standing for the record number, finds the
// record it asks for. (Ordinals of the whole index would skip the records
// left out and pass RecordCount.)

int32_t TCursorOrder::FilteredRecordNumber() {
  const TPage& page = FState.FTree->FCurrentPage;
  const int32_t pos = FState.FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys()) return 0;
  const uint8_t* key = page.GetKey(pos);
  int32_t index = 0;
  if (FilterKeysServe() && FState.FFiltering->FindFilterKey(key, index)) return index + 1;
  const int32_t record = page.GetRecordNumber(pos);
  // A record the filters leave out has no number of its own; the counts below then give the number
  // of kept records before it.
  const bool kept = record >= 1 && record <= FState.FFilterBitmap.BitCount() &&
                    FState.FFilterBitmap.BitSet(record);
  TNumberedKey& last = FNumberedKey;
  // The remembered number holds only for the same filter result and the same index.
  const bool known = last.Result == FFilterResult && last.IndexPos == FState.FIndexPos;
  if (known && FState.FKeys.CompareKeys(key, last.Key.data(), FState.FKeys.KeySize()) == 0)
    return last.Number;
  // Counted over the index leaves from the nearest of: the first key, the
  // last key, the key counted last (as a dataset reads record after
  // record, each number then costs a step).
  TCursorReadScope scope(FCursor, false);
  const int64_t sequence = FState.FTree->FSequenceNumber;
  const int64_t total = FState.FCounts->TotalRecordCount();
  const int64_t fromLast = known ? std::abs(sequence - last.Sequence) : total;
  int32_t number = 0;
  // The last key is used only if it is at least as near as both ends. At sequence 620 of 1000,
  // with the last count at 600, the distances are 20, 620 and 380, so counting starts from the
  // last key.
  if (known && fromLast <= sequence && fromLast <= total - sequence) {
    // The counted span includes both end keys, so a kept end is corrected for once. From number
    // 300, a span of 12 kept records forward gives 300 - 1 + 12 = 311, and backward to a kept key
    // 300 + 1 - 12 = 289.
    if (FState.FKeys.CompareKeys(key, last.Key.data(), FState.FKeys.KeySize()) > 0)
      number = last.Number - (last.Kept ? 1 : 0) +
               FState.FFilterList->CountKeptRecords(
                   FState.FIndexPos, last.Key.data(), key, FState.FFilterBitmap);
    else
      number = last.Number + (kept ? 1 : 0) -
               FState.FFilterList->CountKeptRecords(
                   FState.FIndexPos, key, last.Key.data(), FState.FFilterBitmap);
  } else if (sequence > total / 2) {
    // Counted back from the end: with 500 kept records, 40 of them from this kept key onward, the
    // number is 500 + 1 - 40 = 461.
    number = FState.FFilterRecordCount + (kept ? 1 : 0) -
             FState.FFilterList->CountKeptRecords(FState.FIndexPos, key, nullptr,
                                                           FState.FFilterBitmap);
  } else {
    number = FState.FFilterList->CountKeptRecords(FState.FIndexPos, nullptr, key,
                                                           FState.FFilterBitmap);
  }
  // The key's bytes are copied because key points into the current page, which changes as the
  // cursor moves.
  last.Key.assign(key, key + FState.FKeys.KeySize());
  last.Sequence = sequence;
  last.Number = number;
  last.Kept = kept;
  last.Result = FFilterResult;
  last.IndexPos = FState.FIndexPos;
  return number;
}

void TCursorOrder::SetToFilteredSequenceNumber(int32_t value) {
  const int32_t count = FState.FCounts->RecordCount();
  if (value < 1 || value > count) {
    // Before the first record the cursor stands at BOF on it, beyond the
    // last at EOF on it.
    if (value < 1)
      FState.FNavigation->PositionAtFirst();
    else
      FState.FNavigation->PositionAtLast();
    if (FState.FCounts->RecordCount() == 0) return;
    FState.FTree->FBOF = value < 1;
    FState.FTree->FEOF = value >= 1;
    return;
  }
  // Entry value - 1 is record value only if the list holds every counted record, hence the size
  // check. A failed seek falls through to stepping.
  if (FilterKeysServe() && static_cast<int32_t>(FState.FFilterKeys.size()) == count &&
      FState.FOrder->SeekKeyPosition(FState.FFilterKeys[value - 1].data(), false,
                                              false)) {
    FState.FTree->FBOF = FState.FTree->FEOF = false;
    return;
  }
  // Stepping over the records the filters keep, from the nearer end.
  if (value - 1 <= count - value) {
    // With 100 records, record 30 is 29 steps from the first, while record 80 is reached from the
    // last by a move of -20.
    FState.FNavigation->PositionAtFirst();
    FState.FNavigation->MoveBy(value - 1);
  } else {
    FState.FNavigation->PositionAtLast();
    FState.FNavigation->MoveBy(value - count);
  }
  if (FState.FCounts->RecordCount() != 0)
    FState.FTree->FBOF = FState.FTree->FEOF = false;
}

}  // namespace korval
