// The cursor's filter operations: the filters (filter/cursor_filters.h)
// evaluated inside the read protocol, and their result taken as the
// records of the cursor's order.

#include <algorithm>
#include <chrono>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

int32_t TDataCursor::AddFilter(void* clientData, std::string_view filterExpr, TExpToken* nextToken,
                               bool freeTokens, pFilterFunction filterCallback, bool useExisting,
                               bool calculateCosts, bool caseInsensitive, bool noPartialMatch) {
  RequireOpen();
  TReadScope scope(*this);
  if (FFilterList == nullptr) FFilterList.reset(new TCursorFilters(*this));
  return FFilterList->AddFilter(clientData, filterExpr, nextToken, freeTokens, filterCallback,
                                useExisting, calculateCosts, caseInsensitive, noPartialMatch);
}

void TDataCursor::DropFilter(int32_t filterHandle, bool /*noRemoteCall*/) {
  if (filterHandle == 0 && FFilterList == nullptr) return;
  ChangeFilters([&](TCursorFilters& filters) { filters.DropFilter(filterHandle); });
}

// One change of the filters inside the read protocol, then their result
// taken as the order's records and the cursor back on its record.
template <typename Change>
void TDataCursor::ChangeFilters(Change&& change) {
  RequireOpen();
  TReadScope scope(*this);
  if (FFilterList == nullptr) FFilterList.reset(new TCursorFilters(*this));
  change(*FFilterList);
  ApplyFilters();
  BuildFilterKeys();
  RepositionCurrentRecord();
}

void TDataCursor::ActivateFilter(int32_t filterHandle) {
  ChangeFilters([&](TCursorFilters& filters) { filters.ActivateFilter(filterHandle); });
}

void TDataCursor::DeactivateFilter(int32_t filterHandle) {
  ChangeFilters([&](TCursorFilters& filters) { filters.DeactivateFilter(filterHandle); });
}

void TDataCursor::ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer,
                              TExpFieldValues* fieldValues, int32_t localeID) {
  ChangeFilters([&](TCursorFilters& filters) {
    filters.ResetFilter(filterHandle, recordBuffer, fieldValues, localeID);
  });
}

TOptimizeLevel TDataCursor::GetFilterOptimizeLevel() const {
  return FFilterList != nullptr ? FFilterList->GetFilterOptimizeLevel() : olNone;
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return FFilterList != nullptr && FFilterList->HasActiveCallbackFilter();
}

bool TDataCursor::ActiveFilters() const {
  return FFilterList != nullptr && FFilterList->AnyActive();
}

void TDataCursor::ApplyFilters() {
  ++FFilterResult;
  if (!ActiveFilters()) {
    FFiltersInEffect = GetIsPhysicalNavigation();
    FTree->FFilterBitmap = nullptr;
    FOrder->CalcRangeSequenceNumbers();
    if (!GetIsPhysicalNavigation()) return;
    return RebuildPhysicalBitmap();
  }
  FFiltersInEffect = true;
  FFilterList->CountFilterRecords();
  FFilterBitmap.Assign(FFilterList->FilterBitmap());
  if (FRangeInEffect && !GetIsPhysicalNavigation()) {
    // Only the records whose key of the current index lies in the range.
    TDataBitmap range;
    range.SetBitCount(FFilterBitmap.BitCount());
    FFilterList->RangeBitmap(FIndexPos, FTree->FBeginBuffer.data(), FTree->FEndBuffer.data(),
                             range);
    FFilterBitmap.AndBits(range);
  }
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
  FTree->FFilterBitmap = GetIsPhysicalNavigation() ? nullptr : &FFilterBitmap;
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = TotalRecordCount();
}

// ---------------------------------------------------------------------------
// The filter key list: the current index's keys of the records the filters
// keep, sorted, when they are few (at most the engine's threshold in
// percent of the record slots). It answers record numbers and moves to a
// record number without a walk of the index.

void TDataCursor::BuildFilterKeys() {
  FFilterKeys.clear();
  if (!FFiltersInEffect || GetIsPhysicalNavigation() || FRangeInEffect) return;
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  if (used <= 0 || FFilterRecordCount <= 0) return;
  const double share = static_cast<double>(FFilterRecordCount) / used * 100.0;
  if (share > FDataDirectory.FilterIndexThreshhold()) return;
  FFilterKeyIndexPos = FIndexPos;
  FFilterKeys.reserve(static_cast<size_t>(FFilterRecordCount));
  std::vector<uint8_t> record(RecordSize(), 0);
  int32_t n = 0;
  while (FFilterBitmap.NextBitSet(n)) {
    // A read that meets another process's change is made again once.
    if (!GetRecord(n, false, DirectionNone, record.data(), false) &&
        !GetRecord(n, false, DirectionNone, record.data(), false))
      continue;
    if (GetRecordStatus(record.data()) == RECORD_DELETED) continue;
    std::vector<uint8_t> key(KeySize(), 0);
    GetKeyValues(record.data(), key.data());
    FFilterKeys.push_back(std::move(key));
  }
  std::sort(FFilterKeys.begin(), FFilterKeys.end(), [&](const auto& a, const auto& b) {
    return CompareKeys(a.data(), b.data(), KeySize()) < 0;
  });
}

bool TDataCursor::FilterKeysServe() const noexcept {
  return FFiltersInEffect && !FFilterKeys.empty() && FFilterKeyIndexPos == FIndexPos &&
         !GetIsPhysicalNavigation();
}

bool TDataCursor::PositionAtFilterKey(bool first) {
  if (!FilterKeysServe()) return false;
  const std::vector<uint8_t>& key = first ? FFilterKeys.front() : FFilterKeys.back();
  if (!FOrder->SeekKeyPosition(key.data(), false, false)) return false;
  FTree->FBOF = FTree->FEOF = false;
  return true;
}

bool TDataCursor::MoveByFilterKeys(int32_t count) {
  if (!FilterKeysServe()) return false;
  const TPage& page = FTree->FCurrentPage;
  const int32_t pos = FTree->FCurKeyCounter;
  int32_t index = 0;
  if (pos < 1 || pos > page.NumberOfKeys() || !FindFilterKey(page.GetKey(pos), index)) return false;
  const int64_t last = static_cast<int64_t>(FFilterKeys.size()) - 1;
  const int64_t target = std::clamp(int64_t{index} + count, int64_t{0}, last);
  const bool bof = int64_t{index} + count < 0;
  const bool eof = int64_t{index} + count > last;
  if (!FOrder->SeekKeyPosition(FFilterKeys[static_cast<size_t>(target)].data(), false, false))
    return false;
  FTree->FBOF = bof;
  FTree->FEOF = eof;
  return true;
}

void TDataCursor::UpdateFilterKey(int32_t recordNumber, const uint8_t* recordBuffer,
                                  const uint8_t* oldRecordBuffer) {
  if (!FFiltersInEffect || FFilterKeys.empty()) return;
  if (!FilterKeysServe()) return FFilterKeys.clear();
  std::vector<uint8_t> entry(KeySize(), 0);
  int32_t index = 0;
  if (oldRecordBuffer != nullptr) {
    GetKeyValues(oldRecordBuffer, entry.data());
    if (FindFilterKey(entry.data(), index)) FFilterKeys.erase(FFilterKeys.begin() + index);
  }
  if (FDataTable->PhysicalRecordsUsed() <= 0 || FFilterRecordCount <= 0 || recordNumber < 1 ||
      recordNumber > FFilterBitmap.BitCount() || !FFilterBitmap.BitSet(recordNumber))
    return;
  GetKeyValues(recordBuffer, entry.data());
  FindFilterKey(entry.data(), index);
  FFilterKeys.insert(FFilterKeys.begin() + index, std::move(entry));
}

void TDataCursor::DeleteFilterKey(const uint8_t* recordBuffer) {
  if (!FilterKeysServe()) return;
  std::vector<uint8_t> key(KeySize(), 0);
  GetKeyValues(recordBuffer, key.data());
  int32_t index = 0;
  if (FindFilterKey(key.data(), index)) FFilterKeys.erase(FFilterKeys.begin() + index);
}

// ---------------------------------------------------------------------------
// Record numbers with filters in index order count the records the filters
// keep, so that record n is the n-th record the cursor shows and record
// numbers run from 1 to RecordCount: a block read from an absolute
// position, or a scroll bar standing for the record number, finds the
// record it asks for. (Ordinals of the whole index would skip the records
// left out and pass RecordCount.)

int32_t TDataCursor::FilteredRecordNumber() {
  const TPage& page = FTree->FCurrentPage;
  const int32_t pos = FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys()) return 0;
  const uint8_t* key = page.GetKey(pos);
  int32_t index = 0;
  if (FilterKeysServe() && FindFilterKey(key, index)) return index + 1;
  const int32_t record = page.GetRecordNumber(pos);
  const bool kept =
      record >= 1 && record <= FFilterBitmap.BitCount() && FFilterBitmap.BitSet(record);
  TNumberedKey& last = FNumberedKey;
  const bool known = last.Result == FFilterResult && last.IndexPos == FIndexPos;
  if (known && CompareKeys(key, last.Key.data(), KeySize()) == 0) return last.Number;
  // Counted over the index leaves from the nearest of: the first key, the
  // last key, the key counted last (as a dataset reads record after
  // record, each number then costs a step).
  TReadScope scope(*this, false);
  const int64_t sequence = FTree->FSequenceNumber;
  const int64_t total = TotalRecordCount();
  const int64_t fromLast = known ? std::abs(sequence - last.Sequence) : total;
  int32_t number = 0;
  if (known && fromLast <= sequence && fromLast <= total - sequence) {
    if (CompareKeys(key, last.Key.data(), KeySize()) > 0)
      number = last.Number - (last.Kept ? 1 : 0) +
               FFilterList->CountKeptRecords(FIndexPos, last.Key.data(), key, FFilterBitmap);
    else
      number = last.Number + (kept ? 1 : 0) -
               FFilterList->CountKeptRecords(FIndexPos, key, last.Key.data(), FFilterBitmap);
  } else if (sequence > total / 2) {
    number = FFilterRecordCount + (kept ? 1 : 0) -
             FFilterList->CountKeptRecords(FIndexPos, key, nullptr, FFilterBitmap);
  } else {
    number = FFilterList->CountKeptRecords(FIndexPos, nullptr, key, FFilterBitmap);
  }
  last.Key.assign(key, key + KeySize());
  last.Sequence = sequence;
  last.Number = number;
  last.Kept = kept;
  last.Result = FFilterResult;
  last.IndexPos = FIndexPos;
  return number;
}

void TDataCursor::SetToFilteredSequenceNumber(int32_t value) {
  const int32_t count = RecordCount();
  if (value < 1 || value > count) {
    // Before the first record the cursor stands at BOF on it, beyond the
    // last at EOF on it.
    if (value < 1)
      PositionAtFirst();
    else
      PositionAtLast();
    if (RecordCount() == 0) return;
    FTree->FBOF = value < 1;
    FTree->FEOF = value >= 1;
    return;
  }
  if (FilterKeysServe() && static_cast<int32_t>(FFilterKeys.size()) == count &&
      FOrder->SeekKeyPosition(FFilterKeys[value - 1].data(), false, false)) {
    FTree->FBOF = FTree->FEOF = false;
    return;
  }
  // Stepping over the records the filters keep, from the nearer end.
  if (value - 1 <= count - value) {
    PositionAtFirst();
    MoveBy(value - 1);
  } else {
    PositionAtLast();
    MoveBy(value - count);
  }
  if (RecordCount() != 0) FTree->FBOF = FTree->FEOF = false;
}

}  // namespace korval
