// Record numbers and counts of the cursor's order, and how many records and
// BLOB blocks are worth reading ahead.

#include <algorithm>
#include <cstdlib>

#include "engine/cursor/order/cursor_counts.h"

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorCounts* part) const noexcept { delete part; }

TCursorPartPtr<TCursorCounts> MakeCursorCounts(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorCounts>(new TCursorCounts(cursor));
}

// ---------------------------------------------------------------------------
// Numbers and counts

int32_t TCursorNavigation::RecordNumber() const {
  if (FState.FCounts->RecordCount() == 0 || FState.FTree->FSequenceNumber <= 0) return 0;
  // With filters the number counts only the records they keep; finding it
  // may read index pages (cursor_filtering.cpp).
  if (FState.FTree->FFilterBitmap != nullptr) return FState.FOrder->FilteredRecordNumber();
  return static_cast<int32_t>(FState.FTree->FSequenceNumber - FState.FTree->FBeginSequenceNumber +
                              1);
}

int32_t TCursorNavigation::PhysicalRecordNumber() const {
  if (FState.FTree == nullptr) return 0;
  // A physical order that stands on no record answers 0 without the count,
  // which would build the bitmap of the live records (a fresh cursor asked
  // for its record before it changes order).
  if (FState.GetIsPhysicalNavigation())
    return FState.FCurRecordNumber == 0 || FState.FCounts->RecordCount() == 0
               ? 0
               : FState.FCurRecordNumber;
  // An index position off its leaf answers 0 whatever the count.
  const TPage& page = FState.FTree->FCurrentPage;
  const int32_t pos = FState.FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys() || FState.FCounts->OrderEmpty()) return 0;
  return page.GetRecordNumber(pos);
}

int32_t TCursorCounts::RecordCount() const {
  if (FState.FTree == nullptr) return 0;
  if (FState.FFiltersInEffect) {
    // Physical order counts its live records: the bitmap is built here at
    // the latest, since every physical step asks the count first. FOrder
    // changes the cursor's order state, not what the caller sees of it.
    FState.FOrder->EnsurePhysicalBitmap();
    return FState.FFilterRecordCount;
  }
  FState.FOrder->EnsureRangeSequenceNumbers();
  return FState.FTree->KeysInRange();
}

// The numbers are pending only without filters (CalcRangeSequenceNumbers).
bool TCursorCounts::OrderEmpty() const {
  if (FState.FTree != nullptr && FState.FOrder->RangeKeyTaken()) return false;
  return RecordCount() == 0;
}

int32_t TCursorCounts::TotalRecordCount() const {
  FState.RequireOpen();
  return FState.FDataTable->Counters().RecordCount;
}

void TCursorCounts::SetTotalRecordCount(int32_t value) {
  FState.RequireOpen();
  FState.FDataTable->ChangeCounters([&](TTableCounters& c) { c.RecordCount = value; });
}

void TCursorCounts::IncRecordCount() { SetTotalRecordCount(TotalRecordCount() + 1); }
void TCursorCounts::DecRecordCount() { SetTotalRecordCount(TotalRecordCount() - 1); }

// ---------------------------------------------------------------------------
// Read-ahead

int32_t TCursorCounts::GetReadAheadCount(int32_t count, uint8_t direction) {
  int32_t result = 1;
  if (FState.GetIsPhysicalNavigation())
    result = CountPhysicalReadAhead(count, direction);
  else if (FState.FTree != nullptr && FState.FTree->FCurrentPage.NumberOfKeys() > 0)
    result = CountSequentialRecords(FState.FTree->FCurrentPage, count, FState.FTree->FCurKeyCounter,
                                    direction);
  result = std::max(result, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

int32_t TCursorCounts::GetBlobBlockCount(int32_t length, int32_t offset) const {
  if (length <= 0 || offset >= length) return 1;
  const int64_t size = std::max(FState.FDataTable->BlobBlockBufferSize(), 1);
  const int64_t remaining = int64_t{length} - std::max(offset, 0);
  return static_cast<int32_t>((remaining + size - 1) / size);
}

int32_t TCursorCounts::CountSequentialRecords(const TPage& page, int32_t count, int32_t pos,
                                              uint8_t direction) const {
  if (page.NumberOfKeys() == 0) FState.Raise(KORVAL_INDEXCORRUPT, FState.Names());
  pos = std::clamp(pos, 1, int32_t{page.NumberOfKeys()});
  const int32_t step = direction == DirectionBackward ? -1 : 1;
  int32_t result = 1;
  int32_t record = page.GetRecordNumber(pos);
  for (int32_t i = pos + step; i >= 1 && i <= page.NumberOfKeys() && result < count; i += step) {
    const int32_t next = page.GetRecordNumber(i);
    if (next != record + step) break;
    record = next;
    ++result;
  }
  return result;
}

int32_t TCursorCounts::CountPhysicalReadAhead(int32_t count, uint8_t direction) const {
  // The records from the current one through the farthest kept one within
  // `count` records that a walk reaches without passing more than a
  // quarter of that (plus 2) records it does not keep in a row: a run read
  // of them brings in every kept record of the stretch at once.
  FState.FOrder->EnsurePhysicalBitmap();
  const int32_t step = direction == DirectionBackward ? -1 : 1;
  const int32_t last =
      FState.FFilterBitmap.FarthestSetBit(FState.FCurRecordNumber, step, count - 1, count / 4 + 2);
  return std::abs(last - FState.FCurRecordNumber) + 1;
}

}  // namespace korval
