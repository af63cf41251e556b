// Record numbers and counts of the cursor's order, and how many records and
// BLOB blocks are worth reading ahead.

#include <algorithm>
#include <cstdlib>

#include "engine/cursor/order/cursor_counts.h"

#include "engine/cursor/core/data_cursor.h"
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
  if (FCursor.Counts().RecordCount() == 0 || FCursor.FTree->FSequenceNumber <= 0) return 0;
  // With filters the number counts only the records they keep; finding it
  // may read index pages (cursor_filtering.cpp).
  if (FCursor.FTree->FFilterBitmap != nullptr) return FCursor.FOrder->FilteredRecordNumber();
  return static_cast<int32_t>(FCursor.FTree->FSequenceNumber - FCursor.FTree->FBeginSequenceNumber +
                              1);
}

int32_t TCursorNavigation::PhysicalRecordNumber() const {
  if (FCursor.FTree == nullptr || FCursor.Counts().RecordCount() == 0) return 0;
  if (FCursor.GetIsPhysicalNavigation()) return FCursor.FCurRecordNumber;
  const TPage& page = FCursor.FTree->FCurrentPage;
  const int32_t pos = FCursor.FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys()) return 0;
  return page.GetRecordNumber(pos);
}

int32_t TCursorCounts::RecordCount() const {
  if (FCursor.FTree == nullptr) return 0;
  if (FCursor.FFiltersInEffect) {
    // Physical order counts its live records: the bitmap is built here at
    // the latest, since every physical step asks the count first. FOrder
    // changes the cursor's order state, not what the caller sees of it.
    FCursor.FOrder->EnsurePhysicalBitmap();
    return FCursor.FFilterRecordCount;
  }
  return FCursor.FTree->KeysInRange();
}

int32_t TCursorCounts::TotalRecordCount() const {
  FCursor.RequireOpen();
  return FCursor.FDataTable->Counters().RecordCount;
}

void TCursorCounts::SetTotalRecordCount(int32_t value) {
  FCursor.RequireOpen();
  FCursor.FDataTable->ChangeCounters([&](TTableCounters& c) { c.RecordCount = value; });
}

void TCursorCounts::IncRecordCount() { SetTotalRecordCount(TotalRecordCount() + 1); }
void TCursorCounts::DecRecordCount() { SetTotalRecordCount(TotalRecordCount() - 1); }

// ---------------------------------------------------------------------------
// Read-ahead

int32_t TDataCursor::RecordReadAheadCount(uint8_t direction, int32_t limit) {
  return std::clamp(Counts().GetReadAheadCount(limit, direction), 1, std::max(limit, 1));
}

int32_t TDataCursor::BlobReadAheadCount() { return Counts().ReadAheadBlocks(); }

int32_t TCursorCounts::GetReadAheadCount(int32_t count, uint8_t direction) {
  int32_t result = 1;
  if (FCursor.GetIsPhysicalNavigation())
    result = CountPhysicalReadAhead(count, direction);
  else if (FCursor.FTree != nullptr && FCursor.FTree->FCurrentPage.NumberOfKeys() > 0)
    result = CountSequentialRecords(FCursor.FTree->FCurrentPage, count,
                                    FCursor.FTree->FCurKeyCounter, direction);
  result = std::max(result, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

int32_t TCursorCounts::GetBlobBlockCount(int32_t length, int32_t offset) const {
  if (length <= 0 || offset >= length) return 1;
  const int64_t size = std::max(FCursor.FDataTable->BlobBlockBufferSize(), 1);
  const int64_t remaining = int64_t{length} - std::max(offset, 0);
  return static_cast<int32_t>((remaining + size - 1) / size);
}

int32_t TCursorCounts::CountSequentialRecords(const TPage& page, int32_t count, int32_t pos,
                                              uint8_t direction) const {
  if (page.NumberOfKeys() == 0) FCursor.Raise(KORVAL_INDEXCORRUPT, FCursor.Names());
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
  FCursor.FOrder->EnsurePhysicalBitmap();
  const int32_t step = direction == DirectionBackward ? -1 : 1;
  const int32_t last = FCursor.FFilterBitmap.FarthestSetBit(FCursor.FCurRecordNumber, step,
                                                            count - 1, count / 4 + 2);
  return std::abs(last - FCursor.FCurRecordNumber) + 1;
}

}  // namespace korval
