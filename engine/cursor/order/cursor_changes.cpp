// Change detection of a cursor: the update stamps it last saw, the table
// read lock of the read protocol and the refresh of range, filters and
// position after another process's change.

#include "engine/cursor/core/cursor_changes.h"

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/order/cursor_navigation.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorChanges* part) const noexcept { delete part; }

TCursorPartPtr<TCursorChanges> MakeCursorChanges(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorChanges>(new TCursorChanges(cursor));
}

void TCursorChanges::SynchLastUpdateStamps() {
  FState.FLastUpdateStamps = FState.FDataTable->UpdateStamps();
}

bool TCursorChanges::PerformChangeDetection() const {
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly || FState.FDataTable == nullptr)
    return false;
  return FState.FDataTable->UpdateStamps() != FState.FLastUpdateStamps;
}

void TCursorChanges::CheckForChanges() {
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  ForceRefresh();
}

void TCursorChanges::ReadLockForChangeDetection() {
  FState.RequireOpen();
  try {
    if (FState.FDataDirectory.StrictChangeDetection())
      ReadLockTable();
    else
      CheckForChanges();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
}

void TCursorChanges::ReadLockTable() {
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  const bool changed = FState.FDataTable->ReadLockTable();
  FState.FSteps->KeepReadLockUse(true);
  if (changed) ++FState.FTableChangesSeen;
  // A callback filter may depend on anything outside the table: its
  // records are tested again at every read lock.
  if (changed || PerformChangeDetection() || FState.FSteps->CallbackFilterActive()) ForceRefresh();
}

void TCursorChanges::ReadUnlockTable() noexcept {
  if (!FState.FReadLockHeld) return;
  FState.FReadLockHeld = false;
  if (FState.FDataTable != nullptr) FState.FDataTable->ReadUnlockTable();
}

void TCursorChanges::ForceRefresh() {
  ForceRefreshBeforePlacing();
  FState.FNavigation->RepositionCurrentRecord();
}

void TCursorChanges::ForceRefreshBeforePlacing() {
  SynchLastUpdateStamps();
  FState.FSteps->RefreshRangeAndFilters();
}

void TCursorChanges::Refresh() {
  FState.RequireOpen();
  // A read lock the cursor holds already belongs to an operation that is
  // still running: it stays.
  const bool held = FState.FReadLockHeld;
  try {
    ReadLockTable();
  } catch (...) {
    if (!held) ReadUnlockTable();
    throw;
  }
  if (!held) ReadUnlockTable();
}

}  // namespace korval
