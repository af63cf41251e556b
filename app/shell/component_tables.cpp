/*
 * The table is tied to its database by session and database name; the caller owns it and must open
 * it before use.
 */
#include "app/shell/component_tables.h"

namespace app {

std::unique_ptr<korval::TKORVALTable> NewTableOf(const korval::TKORVALDatabase& database,
                                                 const std::string& tableName) {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(tableName);
  return table;
}

}  // namespace app
