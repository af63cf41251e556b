// The cursor's callbacks and callback filters following a new owner.

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"

namespace korval {

void TDataCursor::CheckCallbacks(void* newClientData) noexcept {
  FState->FCallbacks.Repoint(newClientData);
  if (FState->FFilterList == nullptr) return;
  for (const auto& filter : FState->FFilterList->Filters())
    if (filter->IsCallbackFilter()) filter->SetClientData(newClientData);
}

}  // namespace korval
