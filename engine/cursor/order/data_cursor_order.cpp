// The facade's members whose bodies take the parts of the order room: the
// callbacks and callback filters following a new owner, the read-ahead the
// shared caches ask for, and positioning on another cursor's record.

#include <algorithm>
#include <vector>

#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

void TDataCursor::CheckCallbacks(void* newClientData) noexcept {
  FState->FCallbacks.Repoint(newClientData);
  if (FState->FFilterList == nullptr) return;
  for (const auto& filter : FState->FFilterList->Filters())
    if (filter->IsCallbackFilter()) filter->SetClientData(newClientData);
}

// ---------------------------------------------------------------------------
// Read-ahead

int32_t TDataCursor::RecordReadAheadCount(uint8_t direction, int32_t limit) {
  return std::clamp(Counts().GetReadAheadCount(limit, direction), 1, std::max(limit, 1));
}

int32_t TDataCursor::BlobReadAheadCount() { return Counts().ReadAheadBlocks(); }

// ---------------------------------------------------------------------------
// Positioning on another cursor's record

void TDataCursor::SetToDataCursor(TDataCursor& source) {
  TCursorReadScope scope(*this);
  bool found = false;
  if (FState->GetIsPhysicalNavigation()) {
    // Physical order has no key to seek by: the record number stands in.
    const int32_t number = source.Navigation().PhysicalRecordNumber();
    FState->FOrder->SetToPhysicalRecordNumber(number);
    Navigation().RefreshCurrentRecord(DirectionNone);
    Navigation().VerifyCurrentRecord(DirectionNone);
    found = number != 0 && !(IsBOF() && IsEOF()) && Navigation().PhysicalRecordNumber() == number;
  } else {
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    Keys().GetKeyValues(source.GetCurrentRecordBuffer(), key.data());
    found = FState->FOrder->SeekKeyPosition(key.data(), false, false);
    Navigation().RefreshCurrentRecord(DirectionNone);
    Navigation().VerifyCurrentRecord(DirectionNone);
    found = found && Navigation().CompareCurrentRecordToKey(key.data(), Keys().KeySize());
  }
  if (!found)
    RaiseError(
        KORVAL_RECNOTFOUND,
        TErrorNames().Database(Naming().GetProperDataDirectoryName()).Table(FState->FTableName));
}

}  // namespace korval
