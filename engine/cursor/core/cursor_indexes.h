#pragma once
// Which index orders one cursor: the current index's position and name (or
// physical order), selecting another order by position or by name, and the
// definitions of the open table's indexes. The cursor owns it and its
// callers reach it through TDataCursor::Indexes(); it is defined with the
// order (order/cursor_indexes.cpp). The selection itself stays in the
// cursor, whose every step reads it.
//
// Selecting by name is a request of a remote cursor: it is virtual, and the
// remote cursor's twin (remote/remote_cursor.cpp) sends it to the server.

#include <cstdint>
#include <string_view>

#include "engine/cursor/core/cursor_part.h"
#include "platform/rtl/cp932.h"

namespace korval {

struct TIndexDefinition;
using rtl::AnsiString;

class TCursorIndexes : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // The current order: an index's position, or PHYSICAL_ORDER_POS.
  uint8_t IndexPos() const noexcept;
  const AnsiString& IndexName() const noexcept;
  bool GetIsPhysicalNavigation() const noexcept;
  // Selects an order and repositions on the current record (range cleared);
  // 10022 for a position the table has no index at.
  void SetIndexPos(uint8_t value);
  // 10022 unless the open table has an order at `value`.
  void CheckIndexPos(uint8_t value) const;
  // The first index whose name equals `value` (ASCII case ignored; empty:
  // the primary index); 10022 when none.
  virtual void SetIndexName(std::string_view value);
  // The open table's index at `indexPos`.
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const;
};

}  // namespace korval
