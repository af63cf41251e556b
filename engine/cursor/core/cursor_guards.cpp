// The checks of a cursor's operations and the transaction they run under.

#include "engine/cursor/core/cursor_guards.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

void TCursorGuards::RaiseNeedExclusive() const {
  FCursor.Raise(KORVAL_NEEDEXCLACCESS, FCursor.Names());
}

void TCursorGuards::RaiseReadOnly() const { FCursor.Raise(KORVAL_OSEACCES, FCursor.Names()); }

void TCursorGuards::RaiseOpen() const { FCursor.Raise(KORVAL_TABLEOPEN, FCursor.Names()); }

void TCursorGuards::RaiseError(uint16_t errorCode, std::string_view errorMsg) const {
  FCursor.Raise(errorCode, FCursor.Names().Text(AnsiString(errorMsg)));
}

bool TCursorGuards::InTransaction() const {
  FCursor.RequireOpen();
  return FCursor.FDataTable->InTransaction();
}

void TCursorGuards::CheckTransaction() const {
  if (FMode.ResultSet && !FMode.SourceTable) return;
  FCursor.FDataDirectory.CheckTransaction();
}

}  // namespace korval
