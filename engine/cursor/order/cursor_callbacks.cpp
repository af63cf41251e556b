// The cursor's callbacks and callback filters following a new owner.

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"

namespace korval {

void TDataCursor::CheckCallbacks(void* newClientData) noexcept {
  FCallbacks.Repoint(newClientData);
  if (FFilterList == nullptr) return;
  for (const auto& filter : FFilterList->Filters())
    if (filter->IsCallbackFilter()) filter->SetClientData(newClientData);
}

}  // namespace korval
