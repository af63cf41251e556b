/*
 * Finds a locale's collation in the active engine context's table.
 */
#include "engine/storage/values/locale_collation.h"

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/engine_context.h"

namespace korval {

const TLocaleCollation& GetLocaleCollation(int32_t localeID) {
  const TLocaleTable* table = ActiveEngineContext().Locales;
  const TLocaleCollation* collation = table ? table->FindCollation(localeID) : nullptr;
  // A missing table and an unlisted locale end in the same error; it has to leave the function,
  // since the next line dereferences the pointer.
  if (collation == nullptr) RaiseError(KORVAL_CANNOTLOADLDDRV);
  return *collation;
}

}  // namespace korval
