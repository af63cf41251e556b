// The checks of a cursor's operations and the transaction they run under.

#include "engine/cursor/core/cursor_guards.h"

#include "engine/cursor/core/cursor_state.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

void TCursorGuards::RaiseNeedExclusive() const {
  FState.Raise(KORVAL_NEEDEXCLACCESS, FState.Names());
}

void TCursorGuards::RaiseReadOnly() const {
  FState.Raise(KORVAL_OSEACCES, FState.Names());
}

void TCursorGuards::RaiseOpen() const {
  FState.Raise(KORVAL_TABLEOPEN, FState.Names());
}

void TCursorGuards::RaiseError(uint16_t errorCode, std::string_view errorMsg) const {
  // The caller's message travels with the table and database names, so the error carries both.
  FState.Raise(errorCode, FState.Names().Text(AnsiString(errorMsg)));
}

bool TCursorGuards::InTransaction() const {
  // The answer comes from the table, so a closed cursor raises instead of reporting false.
  FState.RequireOpen();
  return FState.FDataTable->InTransaction();
}

void TCursorGuards::CheckTransaction() const {
  // Leaves before the directory is touched: work on a detached result set must not commit the
  // transaction running on the database.
  if (FMode.ResultSet && !FMode.SourceTable) return;
  FState.FDataDirectory.CheckTransaction();
}

}  // namespace korval
