// The cursor's filter operations: the filters (filter/cursor_filters.h)
// evaluated inside the read protocol, and their result taken as the
// records of the cursor's order.

#include <algorithm>
#include <chrono>

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorFiltering* part) const noexcept { delete part; }

TCursorPartPtr<TCursorFiltering> MakeCursorFiltering(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorFiltering>(new TCursorFiltering(cursor));
}

int32_t TCursorFiltering::AddFilter(void* clientData, std::string_view filterExpr,
                                    TExpToken* nextToken, bool freeTokens,
                                    pFilterFunction filterCallback, bool useExisting,
                                    bool calculateCosts, bool caseInsensitive,
                                    bool noPartialMatch) {
  FCursor.RequireOpen();
  TDataCursor::TReadScope scope(FCursor);
  if (FCursor.FFilterList == nullptr) FCursor.FFilterList.reset(new TCursorFilters(FCursor));
  return FCursor.FFilterList->AddFilter(clientData, filterExpr, nextToken, freeTokens,
                                        filterCallback, useExisting, calculateCosts,
                                        caseInsensitive, noPartialMatch);
}

void TCursorFiltering::DropFilter(int32_t filterHandle, bool /*noRemoteCall*/) {
  if (filterHandle == 0 && FCursor.FFilterList == nullptr) return;
  FCursor.FOrder->ChangeFilters([&](TCursorFilters& filters) { filters.DropFilter(filterHandle); });
}

// One change of the filters inside the read protocol, then their result
// taken as the order's records and the cursor back on its record.
template <typename Change>
void TCursorOrder::ChangeFilters(Change&& change) {
  FCursor.RequireOpen();
  TDataCursor::TReadScope scope(FCursor);
  if (FCursor.FFilterList == nullptr) FCursor.FFilterList.reset(new TCursorFilters(FCursor));
  change(*FCursor.FFilterList);
  ApplyFilters();
  BuildFilterKeys();
  FCursor.Navigation().RepositionCurrentRecord();
}

void TCursorFiltering::ActivateFilter(int32_t filterHandle) {
  FCursor.FOrder->ChangeFilters(
      [&](TCursorFilters& filters) { filters.ActivateFilter(filterHandle); });
}

void TCursorFiltering::DeactivateFilter(int32_t filterHandle) {
  FCursor.FOrder->ChangeFilters(
      [&](TCursorFilters& filters) { filters.DeactivateFilter(filterHandle); });
}

void TCursorFiltering::ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer,
                                   TExpFieldValues* fieldValues, int32_t localeID) {
  FCursor.FOrder->ChangeFilters([&](TCursorFilters& filters) {
    filters.ResetFilter(filterHandle, recordBuffer, fieldValues, localeID);
  });
}

TOptimizeLevel TCursorFiltering::GetFilterOptimizeLevel() const {
  return FCursor.FFilterList != nullptr ? FCursor.FFilterList->GetFilterOptimizeLevel() : olNone;
}

bool TCursorFiltering::HasActiveCallbackFilter() const { return FCursor.CallbackFilterActive(); }

bool TCursorFiltering::FindFilterKey(const uint8_t* key, int32_t& index) const {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(FCursor.FFilterKeys.size()) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c =
        FCursor.Keys().CompareKeys(FCursor.FFilterKeys[mid].data(), key, FCursor.Keys().KeySize());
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

size_t TCursorFiltering::FilterKeyCount() const noexcept { return FCursor.FFilterKeys.size(); }

bool TCursorFiltering::FiltersInEffect() const noexcept { return FCursor.FFiltersInEffect; }

const TDataBitmap& TCursorFiltering::FilterBitmap() const noexcept { return FCursor.FFilterBitmap; }

TCursorFilters* TCursorFiltering::Filters() const noexcept { return FCursor.FFilterList.get(); }

bool TDataCursor::CallbackFilterActive() const {
  return FFilterList != nullptr && FFilterList->HasActiveCallbackFilter();
}

bool TCursorOrder::ActiveFilters() const {
  return FCursor.FFilterList != nullptr && FCursor.FFilterList->AnyActive();
}

void TCursorOrder::ApplyFilters() {
  ++FFilterResult;
  if (!ActiveFilters()) {
    FCursor.FFiltersInEffect = FCursor.GetIsPhysicalNavigation();
    FCursor.FTree->FFilterBitmap = nullptr;
    FCursor.FOrder->CalcRangeSequenceNumbers();
    if (!FCursor.GetIsPhysicalNavigation()) return;
    return RebuildPhysicalBitmap();
  }
  FCursor.FFiltersInEffect = true;
  FPhysicalBitmapPending = false;
  FCursor.FFilterList->CountFilterRecords();
  FCursor.FFilterBitmap.Assign(FCursor.FFilterList->FilterBitmap());
  if (FCursor.FRangeInEffect && !FCursor.GetIsPhysicalNavigation()) {
    // Only the records whose key of the current index lies in the range.
    TDataBitmap range;
    range.SetBitCount(FCursor.FFilterBitmap.BitCount());
    FCursor.FFilterList->RangeBitmap(FCursor.FIndexPos, FCursor.FTree->FBeginBuffer.data(),
                                     FCursor.FTree->FEndBuffer.data(), range);
    FCursor.FFilterBitmap.AndBits(range);
  }
  FCursor.FFilterRecordCount = FCursor.FFilterBitmap.TotalBitsSet();
  FCursor.FTree->FFilterBitmap =
      FCursor.GetIsPhysicalNavigation() ? nullptr : &FCursor.FFilterBitmap;
  FCursor.FTree->FBeginSequenceNumber = 1;
  FCursor.FTree->FEndSequenceNumber = FCursor.Counts().TotalRecordCount();
}

// ---------------------------------------------------------------------------
// The filter key list: the current index's keys of the records the filters
// keep, sorted, when they are few (at most the engine's threshold in
// percent of the record slots). It answers record numbers and moves to a
// record number without a walk of the index.

void TCursorOrder::BuildFilterKeys() {
  FCursor.FFilterKeys.clear();
  if (!FCursor.FFiltersInEffect || FCursor.GetIsPhysicalNavigation() || FCursor.FRangeInEffect)
    return;
  const int32_t used = FCursor.FDataTable->PhysicalRecordsUsed();
  if (used <= 0 || FCursor.FFilterRecordCount <= 0) return;
  const double share = static_cast<double>(FCursor.FFilterRecordCount) / used * 100.0;
  if (share > FCursor.FDataDirectory.FilterIndexThreshhold()) return;
  FFilterKeyIndexPos = FCursor.FIndexPos;
  FCursor.FFilterKeys.reserve(static_cast<size_t>(FCursor.FFilterRecordCount));
  std::vector<uint8_t> record(FCursor.RecordSize(), 0);
  int32_t n = 0;
  while (FCursor.FFilterBitmap.NextBitSet(n)) {
    // A read that meets another process's change is made again once.
    if (!FCursor.GetRecord(n, false, DirectionNone, record.data(), false) &&
        !FCursor.GetRecord(n, false, DirectionNone, record.data(), false))
      continue;
    if (GetRecordStatus(record.data()) == RECORD_DELETED) continue;
    std::vector<uint8_t> key(FCursor.Keys().KeySize(), 0);
    FCursor.Keys().GetKeyValues(record.data(), key.data());
    FCursor.FFilterKeys.push_back(std::move(key));
  }
  std::sort(FCursor.FFilterKeys.begin(), FCursor.FFilterKeys.end(),
            [&](const auto& a, const auto& b) {
              return FCursor.Keys().CompareKeys(a.data(), b.data(), FCursor.Keys().KeySize()) < 0;
            });
}

bool TCursorOrder::FilterKeysServe() const noexcept {
  return FCursor.FFiltersInEffect && !FCursor.FFilterKeys.empty() &&
         FFilterKeyIndexPos == FCursor.FIndexPos && !FCursor.GetIsPhysicalNavigation();
}

bool TCursorOrder::PositionAtFilterKey(bool first) {
  if (!FilterKeysServe()) return false;
  const std::vector<uint8_t>& key =
      first ? FCursor.FFilterKeys.front() : FCursor.FFilterKeys.back();
  if (!FCursor.FOrder->SeekKeyPosition(key.data(), false, false)) return false;
  FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
  return true;
}

bool TCursorOrder::MoveByFilterKeys(int32_t count) {
  if (!FilterKeysServe()) return false;
  const TPage& page = FCursor.FTree->FCurrentPage;
  const int32_t pos = FCursor.FTree->FCurKeyCounter;
  int32_t index = 0;
  if (pos < 1 || pos > page.NumberOfKeys() ||
      !FCursor.Filtering().FindFilterKey(page.GetKey(pos), index))
    return false;
  const int64_t last = static_cast<int64_t>(FCursor.FFilterKeys.size()) - 1;
  const int64_t target = std::clamp(int64_t{index} + count, int64_t{0}, last);
  const bool bof = int64_t{index} + count < 0;
  const bool eof = int64_t{index} + count > last;
  if (!FCursor.FOrder->SeekKeyPosition(FCursor.FFilterKeys[static_cast<size_t>(target)].data(),
                                       false, false))
    return false;
  FCursor.FTree->FBOF = bof;
  FCursor.FTree->FEOF = eof;
  return true;
}

void TCursorOrder::UpdateFilterKey(int32_t recordNumber, const uint8_t* recordBuffer,
                                   const uint8_t* oldRecordBuffer) {
  if (!FCursor.FFiltersInEffect || FCursor.FFilterKeys.empty()) return;
  if (!FilterKeysServe()) return FCursor.FFilterKeys.clear();
  std::vector<uint8_t> entry(FCursor.Keys().KeySize(), 0);
  int32_t index = 0;
  if (oldRecordBuffer != nullptr) {
    FCursor.Keys().GetKeyValues(oldRecordBuffer, entry.data());
    if (FCursor.Filtering().FindFilterKey(entry.data(), index))
      FCursor.FFilterKeys.erase(FCursor.FFilterKeys.begin() + index);
  }
  if (FCursor.FDataTable->PhysicalRecordsUsed() <= 0 || FCursor.FFilterRecordCount <= 0 ||
      recordNumber < 1 || recordNumber > FCursor.FFilterBitmap.BitCount() ||
      !FCursor.FFilterBitmap.BitSet(recordNumber))
    return;
  FCursor.Keys().GetKeyValues(recordBuffer, entry.data());
  FCursor.Filtering().FindFilterKey(entry.data(), index);
  FCursor.FFilterKeys.insert(FCursor.FFilterKeys.begin() + index, std::move(entry));
}

void TCursorOrder::DeleteFilterKey(const uint8_t* recordBuffer) {
  if (!FilterKeysServe()) return;
  std::vector<uint8_t> key(FCursor.Keys().KeySize(), 0);
  FCursor.Keys().GetKeyValues(recordBuffer, key.data());
  int32_t index = 0;
  if (FCursor.Filtering().FindFilterKey(key.data(), index))
    FCursor.FFilterKeys.erase(FCursor.FFilterKeys.begin() + index);
}

// ---------------------------------------------------------------------------
// Record numbers with filters in index order count the records the filters
// keep, so that record n is the n-th record the cursor shows and record
// numbers run from 1 to RecordCount: a block read from an absolute
// position, or a scroll bar standing for the record number, finds the
// record it asks for. (Ordinals of the whole index would skip the records
// left out and pass RecordCount.)

int32_t TCursorOrder::FilteredRecordNumber() {
  const TPage& page = FCursor.FTree->FCurrentPage;
  const int32_t pos = FCursor.FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys()) return 0;
  const uint8_t* key = page.GetKey(pos);
  int32_t index = 0;
  if (FilterKeysServe() && FCursor.Filtering().FindFilterKey(key, index)) return index + 1;
  const int32_t record = page.GetRecordNumber(pos);
  const bool kept = record >= 1 && record <= FCursor.FFilterBitmap.BitCount() &&
                    FCursor.FFilterBitmap.BitSet(record);
  TNumberedKey& last = FNumberedKey;
  const bool known = last.Result == FFilterResult && last.IndexPos == FCursor.FIndexPos;
  if (known && FCursor.Keys().CompareKeys(key, last.Key.data(), FCursor.Keys().KeySize()) == 0)
    return last.Number;
  // Counted over the index leaves from the nearest of: the first key, the
  // last key, the key counted last (as a dataset reads record after
  // record, each number then costs a step).
  TDataCursor::TReadScope scope(FCursor, false);
  const int64_t sequence = FCursor.FTree->FSequenceNumber;
  const int64_t total = FCursor.Counts().TotalRecordCount();
  const int64_t fromLast = known ? std::abs(sequence - last.Sequence) : total;
  int32_t number = 0;
  if (known && fromLast <= sequence && fromLast <= total - sequence) {
    if (FCursor.Keys().CompareKeys(key, last.Key.data(), FCursor.Keys().KeySize()) > 0)
      number = last.Number - (last.Kept ? 1 : 0) +
               FCursor.FFilterList->CountKeptRecords(FCursor.FIndexPos, last.Key.data(), key,
                                                     FCursor.FFilterBitmap);
    else
      number = last.Number + (kept ? 1 : 0) -
               FCursor.FFilterList->CountKeptRecords(FCursor.FIndexPos, key, last.Key.data(),
                                                     FCursor.FFilterBitmap);
  } else if (sequence > total / 2) {
    number = FCursor.FFilterRecordCount + (kept ? 1 : 0) -
             FCursor.FFilterList->CountKeptRecords(FCursor.FIndexPos, key, nullptr,
                                                   FCursor.FFilterBitmap);
  } else {
    number = FCursor.FFilterList->CountKeptRecords(FCursor.FIndexPos, nullptr, key,
                                                   FCursor.FFilterBitmap);
  }
  last.Key.assign(key, key + FCursor.Keys().KeySize());
  last.Sequence = sequence;
  last.Number = number;
  last.Kept = kept;
  last.Result = FFilterResult;
  last.IndexPos = FCursor.FIndexPos;
  return number;
}

void TCursorOrder::SetToFilteredSequenceNumber(int32_t value) {
  const int32_t count = FCursor.Counts().RecordCount();
  if (value < 1 || value > count) {
    // Before the first record the cursor stands at BOF on it, beyond the
    // last at EOF on it.
    if (value < 1)
      FCursor.Navigation().PositionAtFirst();
    else
      FCursor.Navigation().PositionAtLast();
    if (FCursor.Counts().RecordCount() == 0) return;
    FCursor.FTree->FBOF = value < 1;
    FCursor.FTree->FEOF = value >= 1;
    return;
  }
  if (FilterKeysServe() && static_cast<int32_t>(FCursor.FFilterKeys.size()) == count &&
      FCursor.FOrder->SeekKeyPosition(FCursor.FFilterKeys[value - 1].data(), false, false)) {
    FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
    return;
  }
  // Stepping over the records the filters keep, from the nearer end.
  if (value - 1 <= count - value) {
    FCursor.Navigation().PositionAtFirst();
    FCursor.Navigation().MoveBy(value - 1);
  } else {
    FCursor.Navigation().PositionAtLast();
    FCursor.Navigation().MoveBy(value - count);
  }
  if (FCursor.Counts().RecordCount() != 0) FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
}

}  // namespace korval
