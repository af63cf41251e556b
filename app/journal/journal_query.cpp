/*
 * Creates closed queries tied to the data module's session and a given database, and prepares
 * typed text for LIKE patterns.
 */
#include "app/journal/journal_query.h"

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"

namespace app::journal {

std::unique_ptr<korval::TKORVALQuery> NewQuery(const TDM& dm,
                                               const korval::TKORVALDatabase& database,
                                               std::string_view sql) {
  auto query = std::make_unique<korval::TKORVALQuery>();
  query->SetSessionName(dm.Session().SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetSQL(sql);
  return query;
}

std::string EscapeLike(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace app::journal
