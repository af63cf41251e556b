// Change detection of a cursor: the update stamps it last saw, the table
// read lock of the read protocol and the refresh of range, filters and
// position after another process's change.

#include "engine/cursor/core/cursor_changes.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorChanges* part) const noexcept { delete part; }

TCursorPartPtr<TCursorChanges> MakeCursorChanges(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorChanges>(new TCursorChanges(cursor));
}

void TCursorChanges::SynchLastUpdateStamps() {
  FCursor.FLastUpdateStamps = FCursor.FDataTable->UpdateStamps();
}

bool TCursorChanges::PerformChangeDetection() const {
  if (FCursor.FMode.Exclusive || FCursor.FMarkedReadOnly || FCursor.FDataTable == nullptr)
    return false;
  return FCursor.FDataTable->UpdateStamps() != FCursor.FLastUpdateStamps;
}

void TCursorChanges::CheckForChanges() {
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  ForceRefresh();
}

void TCursorChanges::ReadLockForChangeDetection() {
  FCursor.RequireOpen();
  try {
    if (FCursor.FDataDirectory.StrictChangeDetection())
      ReadLockTable();
    else
      CheckForChanges();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
}

void TCursorChanges::ReadLockTable() {
  if (FCursor.FMode.Exclusive || FCursor.FMarkedReadOnly) return;
  const bool changed = FCursor.FDataTable->ReadLockTable();
  FCursor.KeepReadLockUse(true);
  if (changed) ++FCursor.FTableChangesSeen;
  // A callback filter may depend on anything outside the table: its
  // records are tested again at every read lock.
  if (changed || PerformChangeDetection() || FCursor.CallbackFilterActive()) ForceRefresh();
}

void TCursorChanges::ReadUnlockTable() noexcept {
  if (!FCursor.FReadLockHeld) return;
  FCursor.FReadLockHeld = false;
  if (FCursor.FDataTable != nullptr) FCursor.FDataTable->ReadUnlockTable();
}

void TCursorChanges::ForceRefresh() {
  SynchLastUpdateStamps();
  FCursor.RefreshRangeAndFilters();
  FCursor.Navigation().RepositionCurrentRecord();
}

void TCursorChanges::Refresh() {
  FCursor.RequireOpen();
  // A read lock the cursor holds already belongs to an operation that is
  // still running: it stays.
  const bool held = FCursor.FReadLockHeld;
  try {
    ReadLockTable();
  } catch (...) {
    if (!held) ReadUnlockTable();
    throw;
  }
  if (!held) ReadUnlockTable();
}

}  // namespace korval
