#include "engine/cursor/core/cursor_upkeep.h"

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"

namespace korval {

TCursorUpkeep& UpkeepOf(const TDataCursor& cursor, TCursorUpkeep& local) noexcept {
  TCursorUpkeep* twin = cursor.State().FUpkeep.get();
  return twin != nullptr ? *twin : local;
}

TCursorTransfers& TransfersOf(const TDataCursor& cursor, TCursorTransfers& local) noexcept {
  TCursorTransfers* twin = cursor.State().FTransfers.get();
  return twin != nullptr ? *twin : local;
}

}  // namespace korval
