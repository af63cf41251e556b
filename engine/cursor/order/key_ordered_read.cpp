#include "engine/cursor/order/key_ordered_read.h"

#include <algorithm>
#include <numeric>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/table/cursor_access.h"

namespace korval {

namespace {

// The read serves filters that keep at most one record in this many slots.
constexpr int64_t MIN_SLOTS_PER_KEPT_RECORD = 8;

// Grows `bytes` to at least `size` (new bytes are cleared once).
void Reserve(std::vector<uint8_t>& bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size);
}

}  // namespace

void TKeyOrderedRead::Clear() noexcept {
  FNumbers.clear();
  FOrder.clear();
}

bool TKeyOrderedRead::Read(TDataCursor& cursor) {
  Clear();
  TCursorState& state = StateOf(cursor);
  if (!state.FFiltering->FiltersMakeTheOrder()) return false;
  const int64_t used = state.FDataTable->PhysicalRecordsUsed();
  const int64_t kept = state.FFiltering->FilterBitmap().TotalBitsSet();
  if (kept * MIN_SLOTS_PER_KEPT_RECORD > used) return false;
  // The table seen changed since the filters' evaluation: the bitmap may
  // hold records that no longer pass, which the walk's steps test again.
  if (state.FChanges->PerformChangeDetection()) return false;
  if (ReadKeptRecords(state, static_cast<size_t>(kept)) && SortByKey(state) &&
      !state.FChanges->PerformChangeDetection())
    return true;
  Clear();
  return false;
}

bool TKeyOrderedRead::ReadKeptRecords(TCursorState& state, size_t kept) {
  TCursorTable& table = *state.FDataTable;
  const TDataBitmap& bitmap = state.FFiltering->FilterBitmap();
  const int32_t used = table.PhysicalRecordsUsed();
  FRecordLength = table.RecordLength();
  Reserve(FRecords, kept * FRecordLength);
  FNumbers.reserve(kept);
  int32_t first = 0;
  while (bitmap.NextBitSet(first)) {
    int32_t end = first;
    if (!bitmap.NextBitClear(end)) end = bitmap.BitCount() + 1;
    if (end - 1 > used) return false;
    const int32_t count = end - first;
    uint8_t* run = FRecords.data() + FNumbers.size() * FRecordLength;
    // False: another process changed the table since the filters saw it.
    if (FNumbers.size() + static_cast<size_t>(count) > kept ||
        !table.GetRecords(&state.FCacheCursor, first, count, run))
      return false;
    for (int32_t i = 0; i < count; ++i, run += FRecordLength) {
      if (GetRecordStatus(run) == RECORD_DELETED) return false;
      PutRecordNo(first + i, run);
      FNumbers.push_back(first + i);
    }
    first = end;
  }
  return true;
}

bool TKeyOrderedRead::SortByKey(TCursorState& state) {
  const TCursorKeys& keys = state.FKeys;
  FKeySize = keys.KeySize();
  const size_t count = FNumbers.size();
  Reserve(FKeys, count * FKeySize);
  for (size_t i = 0; i < count; ++i)
    keys.GetKeyValues(FRecords.data() + i * FRecordLength, FKeys.data() + i * FKeySize);
  const auto compare = [&](uint32_t a, uint32_t b) {
    return keys.CompareKeys(FKeys.data() + size_t{a} * FKeySize,
                            FKeys.data() + size_t{b} * FKeySize, FKeySize);
  };
  FOrder.resize(count);
  std::iota(FOrder.begin(), FOrder.end(), 0u);
  // Records appended in key order come sorted already: one pass sees it.
  const auto unordered = std::adjacent_find(
      FOrder.begin(), FOrder.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) >= 0; });
  if (unordered == FOrder.end()) return true;
  std::sort(FOrder.begin(), FOrder.end(),
            [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  return std::adjacent_find(FOrder.begin(), FOrder.end(), [&](uint32_t a, uint32_t b) {
           return compare(a, b) == 0;
         }) == FOrder.end();
}

}  // namespace korval
