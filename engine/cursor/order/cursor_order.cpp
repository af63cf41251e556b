// The cursor's order and position object.

#include "engine/cursor/order/cursor_order.h"

#include "engine/cursor/core/data_cursor.h"

namespace korval {

void TDataCursor::TCursorOrderDeleter::operator()(TCursorOrder* order) const noexcept {
  delete order;
}

std::unique_ptr<TCursorOrder, TDataCursor::TCursorOrderDeleter> TDataCursor::MakeCursorOrder(
    TDataCursor& cursor) {
  return std::unique_ptr<TCursorOrder, TCursorOrderDeleter>(new TCursorOrder(cursor));
}

}  // namespace korval
