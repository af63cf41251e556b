/*
 * Chooses who runs a whole-table operation: a twin installed in the cursor's state wins, otherwise
 * the implementation the caller passed in is returned.
 */
#include "engine/cursor/core/cursor_upkeep.h"

#include "engine/cursor/core/cursor_state.h"

namespace korval {

TCursorUpkeep& UpkeepOf(const TDataCursor& cursor, TCursorUpkeep& local) noexcept {
  TCursorUpkeep* twin = StateOf(cursor).FUpkeep.get();
  return twin != nullptr ? *twin : local;
}

TCursorTransfers& TransfersOf(const TDataCursor& cursor, TCursorTransfers& local) noexcept {
  TCursorTransfers* twin = StateOf(cursor).FTransfers.get();
  return twin != nullptr ? *twin : local;
}

}  // namespace korval
