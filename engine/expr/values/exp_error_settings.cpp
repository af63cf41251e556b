/*
 * Raises an error built from the stored code, database and table names with the caller's text and
 * position.
 */
#include "engine/expr/values/exp_error_settings.h"

#include "engine/storage/errors/error_context.h"

namespace korval {

void TExpErrorSettings::Raise(AnsiString text, int32_t line, int32_t column) const {
  RaiseError(
      Code,
      TErrorNames().Database(DBName).Table(TableName).Text(std::move(text)).Position(line, column));
}

}  // namespace korval
