#pragma once
// The checks a cursor's operations make before they run, each raising its
// error for the cursor's table (naming the table and database): exclusive
// use, a writable table, a closed cursor, a failed step's error code; and
// the transaction a change runs under. The cursor owns it and its callers
// reach it through TDataCursor::Guards() (cursor_guards.cpp).
//
// The checks sit on every write and open, so their tests are inline and
// only the raising is a call.

#include <cstdint>
#include <string_view>

#include "engine/cursor/core/cursor_mode.h"

namespace korval {

class TCursorState;

class TCursorGuards {
public:
  // `state` (a cursor's) owns the part, its mode and open flag, and
  // outlives them.
  TCursorGuards(const TCursorState& state, const TCursorMode& mode, const bool& isOpen) noexcept
      : FState(state), FMode(mode), FIsOpen(isOpen) {}
  TCursorGuards(const TCursorGuards&) = delete;
  TCursorGuards& operator=(const TCursorGuards&) = delete;

  // 10253 unless opened exclusively; 11013 when read-only; 10031 while open.
  void CheckExclusive() const {
    if (!FMode.Exclusive) RaiseNeedExclusive();
  }
  void CheckNotReadOnly() const {
    if (FMode.ReadOnly) RaiseReadOnly();
  }
  void CheckNotOpen() const {
    if (FIsOpen) RaiseOpen();
  }
  // Raises `errorCode` for this cursor's table unless it is 0.
  void CheckError(uint16_t errorCode, std::string_view errorMsg = {}) const {
    if (errorCode != 0) RaiseError(errorCode, errorMsg);
  }
  // Whether the open table's transaction is running.
  bool InTransaction() const;
  // Commits the database's running transaction, unless the cursor is a
  // result set that is not its own source table.
  void CheckTransaction() const;

private:
  [[noreturn]] void RaiseNeedExclusive() const;
  [[noreturn]] void RaiseReadOnly() const;
  [[noreturn]] void RaiseOpen() const;
  [[noreturn]] void RaiseError(uint16_t errorCode, std::string_view errorMsg) const;

  const TCursorState& FState;
  const TCursorMode& FMode;
  const bool& FIsOpen;
};

}  // namespace korval
