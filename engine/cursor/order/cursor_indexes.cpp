// Which index orders a cursor: selecting an order by position or by name.

#include <string>

#include "engine/cursor/core/cursor_indexes.h"

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorIndexes* part) const noexcept { delete part; }

TCursorPartPtr<TCursorIndexes> MakeCursorIndexes(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorIndexes>(new TCursorIndexes(cursor));
}

uint8_t TCursorIndexes::IndexPos() const noexcept { return FCursor.FIndexPos; }

const AnsiString& TCursorIndexes::IndexName() const noexcept { return FCursor.FIndexName; }

bool TCursorIndexes::GetIsPhysicalNavigation() const noexcept {
  return FCursor.GetIsPhysicalNavigation();
}

void TCursorIndexes::SetIndexPos(uint8_t value) {
  FCursor.RequireLocal();
  FCursor.RequireOpen();
  if (value == FCursor.FIndexPos) return;
  if (value != PHYSICAL_ORDER_POS && value != FULLTEXT_INDEX_POS &&
      value > FCursor.FDataTable->IndexCount())
    FCursor.Raise(KORVAL_INVALIDINDEXNAME, FCursor.Names().Index(std::to_string(value)));
  TDataCursor::TReadScope scope(FCursor);
  // Physical order continues from the record the index showed.
  const int32_t current = FCursor.Navigation().PhysicalRecordNumber();
  FCursor.Ranges().ClearRange();
  FCursor.SelectIndexPos(value);
  if (value == PHYSICAL_ORDER_POS) FCursor.FCurRecordNumber = current;
  FCursor.RefreshRangeAndFilters();
  FCursor.Navigation().RepositionCurrentRecord();
}

void TCursorIndexes::SetIndexName(std::string_view value) {
  FCursor.RequireOpen();
  if (!GetIsPhysicalNavigation() && rtl::SameTextMbcs(value, FCursor.FIndexName)) return;
  const uint8_t count = FCursor.FDataTable->IndexCount();
  for (uint8_t pos = 0; pos <= count; ++pos) {
    if (rtl::SameTextMbcs(FCursor.FDataTable->GetIndexDefinition(pos).IndexName, value)) {
      SetIndexPos(pos);
      return;
    }
  }
  FCursor.Raise(KORVAL_INVALIDINDEXNAME, FCursor.Names().Index(AnsiString(value)));
}

const TIndexDefinition& TCursorIndexes::GetIndexDefinition(uint8_t indexPos) const {
  FCursor.RequireOpen();
  return FCursor.FDataTable->GetIndexDefinition(indexPos);
}

}  // namespace korval
