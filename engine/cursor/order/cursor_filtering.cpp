// The cursor's filter operations: the filters (filter/cursor_filters.h)
// evaluated inside the read protocol, and their result taken as the
// records of the cursor's order.

#include <chrono>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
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
  if (!ActiveFilters()) {
    FFiltersInEffect = GetIsPhysicalNavigation();
    FTree->FFilterBitmap = nullptr;
    CalcRangeSequenceNumbers();
    if (!GetIsPhysicalNavigation()) return;
    if (FFilterList == nullptr || FMode.CachedUpdates) return RebuildPhysicalBitmap();
    // The live records from the primary index's keys, without reading one.
    FFilterBitmap.Assign(FFilterList->LiveRecordsBitmap());
    FFilterRecordCount = FFilterBitmap.TotalBitsSet();
    return;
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

}  // namespace korval
