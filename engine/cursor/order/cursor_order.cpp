// The cursor's order and position object.

#include "engine/cursor/order/cursor_order.h"

#include "engine/cursor/core/cursor_parts.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorOrder* part) const noexcept { delete part; }

TCursorPartPtr<TCursorOrder> MakeCursorOrder(TDataCursor& cursor, TCursorState& state) {
  return TCursorPartPtr<TCursorOrder>(new TCursorOrder(cursor, state));
}

}  // namespace korval
