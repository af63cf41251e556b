#include "engine/cursor/maintenance/table_upgrade.h"

#include <stdexcept>

namespace korval {

void UpgradeTable(TDataCursor& cursor) {
  (void)cursor;
  throw std::logic_error("the upgrade of tables of the older formats is not built yet");
}

}  // namespace korval
