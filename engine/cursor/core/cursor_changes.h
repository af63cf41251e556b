#pragma once
// Change detection of one cursor: the table's update stamps the cursor last
// saw, the table read lock of the read protocol, and the refresh that takes
// another process's changes in (range, filters, position and current
// record). The cursor owns it and its callers reach it through
// TDataCursor::Changes(); the read scopes of the cursor's operations begin
// and end with it. Its work on the order is defined with the order
// (order/cursor_changes.cpp).
//
// A remote cursor's server detects the changes: the remote cursor's
// changes (remote/remote_cursor.cpp) see none and send Refresh.

#include "engine/cursor/core/cursor_part.h"

namespace korval {

class TCursorChanges : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  virtual void SynchLastUpdateStamps();
  // False for exclusive and marked-read-only cursors; else whether any
  // header stamp differs from the one the cursor last saw.
  virtual bool PerformChangeDetection() const;
  // Resynchronises when the table changed (unless suppressed).
  void CheckForChanges();
  // The first step of every read: the table read lock with strict change
  // detection, else CheckForChanges. Pair with ReadUnlockTable.
  void ReadLockForChangeDetection();
  // The table read lock, held by this cursor until ReadUnlockTable (or the
  // end of the read scope it was taken in).
  void ReadLockTable();
  void ReadUnlockTable() noexcept;
  void ForceRefresh();
  // ForceRefresh for a caller that places the cursor anew at once (as
  // SetToBegin does): the current record is not sought first.
  void ForceRefreshBeforePlacing();
  virtual void Refresh();
  // Set by the SQL executor while it changes the table through this cursor.
  void SetNoCursorChangeDetection(bool value) noexcept { FNoCursorChangeDetection = value; }
  bool NoCursorChangeDetection() const noexcept { return FNoCursorChangeDetection; }

private:
  bool FNoCursorChangeDetection = false;
};

}  // namespace korval
