#include "engine/storage/values/locale_collation.h"

#include <atomic>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

namespace {
std::atomic<const TLocaleTable*> gLocaleTable{nullptr};
}  // namespace

void SetLocaleTable(const TLocaleTable* table) noexcept {
  gLocaleTable.store(table, std::memory_order_release);
}

const TLocaleCollation& GetLocaleCollation(int32_t localeID) {
  const TLocaleTable* table = gLocaleTable.load(std::memory_order_acquire);
  const TLocaleCollation* collation = table ? table->FindCollation(localeID) : nullptr;
  if (collation == nullptr) RaiseError(KORVAL_CANNOTLOADLDDRV);
  return *collation;
}

}  // namespace korval
