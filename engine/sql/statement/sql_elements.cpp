/*
 * Names statement kinds for messages and keeps the linked names of result columns and source
 * tables in step. Setting a field name can also supply the result name, and setting a table name
 * replaces the correlation name, so an alias must be set after the table name.
 */
#include "engine/sql/statement/sql_elements.h"

#include "engine/storage/support/text_utils.h"

namespace korval {

std::string_view GetStatementName(uint8_t kind) noexcept {
  // The kind is the index, so the order has to follow TStatementKind: 5 gives "CREATE TABLE". The
  // 23 entries cover 0 to 22; 99 falls back to entry 0.
  static constexpr std::string_view NAMES[] = {"UNKNOWN",
                                               "SELECT",
                                               "INSERT",
                                               "UPDATE",
                                               "DELETE",
                                               "CREATE TABLE",
                                               "ALTER TABLE",
                                               "EMPTY TABLE",
                                               "OPTIMIZE TABLE",
                                               "EXPORT TABLE",
                                               "IMPORT TABLE",
                                               "VERIFY TABLE",
                                               "REPAIR TABLE",
                                               "UPGRADE TABLE",
                                               "DROP TABLE",
                                               "RENAME TABLE",
                                               "CREATE INDEX",
                                               "DROP INDEX",
                                               "START TRANSACTION",
                                               "ROLLBACK",
                                               "COMMIT",
                                               "BACKUP",
                                               "RESTORE"};
  return kind < std::size(NAMES) ? NAMES[kind] : NAMES[0];
}

void TResultField::SetFieldName(const AnsiString& name) {
  // The first name other than "*" fills an empty result name; later ones leave it alone.
  if (name == FFieldName) return;
  FFieldName = name;
  if (FResultName.empty() && name != "*") FResultName = name;
}

void TSourceTable::SetTableName(const AnsiString& name, std::string_view dataExtension) {
  FTableName = name;
  FAliasName = TableNameFromFileName(name, dataExtension);
}

}  // namespace korval
