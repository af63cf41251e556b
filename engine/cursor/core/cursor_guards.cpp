// The checks of a cursor's operations and the transaction they run under.

#include "engine/cursor/core/cursor_guards.h"

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

void TCursorGuards::RaiseNeedExclusive() const {
  FCursor.State().Raise(KORVAL_NEEDEXCLACCESS, FCursor.State().Names());
}

void TCursorGuards::RaiseReadOnly() const {
  FCursor.State().Raise(KORVAL_OSEACCES, FCursor.State().Names());
}

void TCursorGuards::RaiseOpen() const {
  FCursor.State().Raise(KORVAL_TABLEOPEN, FCursor.State().Names());
}

void TCursorGuards::RaiseError(uint16_t errorCode, std::string_view errorMsg) const {
  FCursor.State().Raise(errorCode, FCursor.State().Names().Text(AnsiString(errorMsg)));
}

bool TCursorGuards::InTransaction() const {
  FCursor.State().RequireOpen();
  return FCursor.State().FDataTable->InTransaction();
}

void TCursorGuards::CheckTransaction() const {
  if (FMode.ResultSet && !FMode.SourceTable) return;
  FCursor.State().FDataDirectory.CheckTransaction();
}

}  // namespace korval
