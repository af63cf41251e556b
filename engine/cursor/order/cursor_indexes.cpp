// Which index orders a cursor: selecting an order by position or by name.

#include <string>

#include "engine/cursor/core/cursor_indexes.h"

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

// Switches the order a cursor reads in, by index position or by name. A name is resolved to a
// position and handed to SetIndexPos, which checks it, drops the range, selects the order,
// refreshes the filters and puts the cursor back on its record.
void TCursorPartDeleter::operator()(TCursorIndexes* part) const noexcept { delete part; }

TCursorPartPtr<TCursorIndexes> MakeCursorIndexes(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorIndexes>(new TCursorIndexes(cursor));
}

uint8_t TCursorIndexes::IndexPos() const noexcept { return FState.FIndexPos; }

const AnsiString& TCursorIndexes::IndexName() const noexcept { return FState.FIndexName; }

bool TCursorIndexes::GetIsPhysicalNavigation() const noexcept {
  return FState.GetIsPhysicalNavigation();
}

void TCursorIndexes::SetIndexPos(uint8_t value) {
  FState.FSteps->RequireLocal();
  FState.RequireOpen();
  // Choosing the current order again changes nothing, so a range that is set survives.
  if (value == FState.FIndexPos) return;
  CheckIndexPos(value);
  TCursorReadScope scope(FCursor);
  // Physical order continues from the record the index showed.
  const int32_t current = FState.FNavigation->PhysicalRecordNumber();
  // The range's bounds are keys of the old index, so it has to go before another index is
  // selected.
  FState.FRanges->ClearRange();
  FState.FSteps->SelectIndexPos(value);
  if (value == PHYSICAL_ORDER_POS) FState.FCurRecordNumber = current;
  // Runs after the selection because the filter result and its key list depend on the current
  // index, and before repositioning, which relies on them.
  FState.FSteps->RefreshRangeAndFilters();
  FState.FNavigation->RepositionCurrentRecord();
}

// Positions run from 0 to IndexCount inclusive: with a count of 2, positions 0, 1 and 2 pass and 3
// raises, unless it is one of the two special positions.
void TCursorIndexes::CheckIndexPos(uint8_t value) const {
  if (value != PHYSICAL_ORDER_POS && value != FULLTEXT_INDEX_POS &&
      value > FState.FDataTable->IndexCount())
    FState.Raise(KORVAL_INVALIDINDEXNAME, FState.Names().Index(std::to_string(value)));
}

void TCursorIndexes::SetIndexName(std::string_view value) {
  FState.RequireOpen();
  // In physical order a matching name is no reason to stop, as no index is ordering the cursor.
  if (!GetIsPhysicalNavigation() && rtl::SameTextMbcs(value, FState.FIndexName)) return;
  const uint8_t count = FState.FDataTable->IndexCount();
  for (uint8_t pos = 0; pos <= count; ++pos) {
    if (rtl::SameTextMbcs(FState.FDataTable->GetIndexDefinition(pos).IndexName, value)) {
      SetIndexPos(pos);
      return;
    }
  }
  FState.Raise(KORVAL_INVALIDINDEXNAME, FState.Names().Index(AnsiString(value)));
}

const TIndexDefinition& TCursorIndexes::GetIndexDefinition(uint8_t indexPos) const {
  FState.RequireOpen();
  return FState.FDataTable->GetIndexDefinition(indexPos);
}

}  // namespace korval
