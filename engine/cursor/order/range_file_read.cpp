#include "engine/cursor/order/range_file_read.h"

#include <algorithm>
#include <numeric>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/table/cursor_access.h"

namespace korval {

void TRangeFileRead::Clear() noexcept {
  FNumbers.clear();
  FPlaces.clear();
  FByNumber.clear();
}

bool TRangeFileRead::Read(TDataCursor& cursor) {
  Clear();
  if (cursor.IsRemote()) return false;
  TCursorState& state = StateOf(cursor);
  if (state.FDataTable == nullptr || state.FMode.CachedUpdates || state.FTree == nullptr ||
      state.GetIsPhysicalNavigation() || !cursor.Ranges().RangeInEffect() ||
      cursor.Filtering().FiltersInEffect() || state.FFields.HasExpressionFields() ||
      state.FDataTable->RecordLength() != cursor.RecordSize())
    return false;
  // The keys and the records must be one state of the table: a change by
  // another process since the cursor last looked, or during the read,
  // leaves the read to the walk, whose steps see it.
  TCursorReadScope scope(cursor);
  if (state.FChanges->PerformChangeDetection()) return false;
  if (WalkKeys(cursor, state) && ReadInFileOrder(state) &&
      !state.FChanges->PerformChangeDetection())
    return true;
  Clear();
  return false;
}

// The range's record numbers in key order, from the keys alone.
bool TRangeFileRead::WalkKeys(TDataCursor& cursor, TCursorState& state) {
  TCursorNavigation& navigation = cursor.Navigation();
  TLeafWalk held;
  navigation.PositionAtFirst();
  while (!state.AtEOF()) {
    const int32_t number = navigation.PhysicalRecordNumber();
    if (number <= 0) return false;
    FNumbers.push_back(number);
    navigation.MoveBy(1, held);
  }
  return true;
}

bool TRangeFileRead::ReadInFileOrder(TCursorState& state) {
  TCursorTable& table = *state.FDataTable;
  const size_t count = FNumbers.size();
  FRecordLength = table.RecordLength();
  if (FRecords.size() < count * FRecordLength) FRecords.resize(count * FRecordLength);
  FByNumber.resize(count);
  std::iota(FByNumber.begin(), FByNumber.end(), 0u);
  std::sort(FByNumber.begin(), FByNumber.end(),
            [&](uint32_t a, uint32_t b) { return FNumbers[a] < FNumbers[b]; });
  // One key for each record: a number twice is no index this read knows.
  if (std::adjacent_find(FByNumber.begin(), FByNumber.end(), [&](uint32_t a, uint32_t b) {
        return FNumbers[a] == FNumbers[b];
      }) != FByNumber.end())
    return false;
  FPlaces.resize(count);
  const int32_t used = table.PhysicalRecordsUsed();
  size_t i = 0;
  while (i < count) {
    // A run of consecutive record numbers comes in one copy.
    const int32_t first = FNumbers[FByNumber[i]];
    size_t end = i + 1;
    while (end < count && FNumbers[FByNumber[end]] == first + static_cast<int32_t>(end - i)) ++end;
    const auto length = static_cast<int32_t>(end - i);
    if (first + length - 1 > used) return false;
    uint8_t* run = FRecords.data() + i * FRecordLength;
    // False: another process changed the table meanwhile.
    if (!table.GetRecords(&state.FCacheCursor, first, length, run)) return false;
    for (size_t k = i; k < end; ++k, run += FRecordLength) {
      if (GetRecordStatus(run) == RECORD_DELETED) return false;
      PutRecordNo(FNumbers[FByNumber[k]], run);
      FPlaces[FByNumber[k]] = static_cast<uint32_t>(k);
    }
    i = end;
  }
  return true;
}

}  // namespace korval
