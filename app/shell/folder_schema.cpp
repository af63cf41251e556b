/*
 * Compares the tables of one folder with the schema and creates what is absent. Questions about a
 * table go through a fresh, unopened table component that takes its session and database name from
 * FDatabase, while changes are sent to FDatabase as SQL statements. An existing table is altered
 * only by AddMissingColumns.
 */
#include "app/shell/folder_schema.h"

#include <stdexcept>

#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/rtl/ascii.h"

namespace app {

std::unique_ptr<korval::TKORVALTable> TFolderSchema::NewTable(std::string_view tableName) const {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(FDatabase.SessionName());
  table->SetDatabaseName(FDatabase.DatabaseName());
  table->SetTableName(tableName);
  return table;
}

bool TFolderSchema::Exists(std::string_view tableName) const {
  return NewTable(tableName)->Exists();
}

int TFolderSchema::ColumnSize(std::string_view tableName, std::string_view column) const {
  std::unique_ptr<korval::TKORVALTable> table = NewTable(tableName);
  table->ReadFieldDefs();
  korval::TKORVALFieldDefs& defs = table->TableFieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    if (rtl::SameTextAscii(defs.Items(i)->Name(), column)) return defs.Items(i)->Size();
  }
  // A size of 0 still means the column is there, so absence needs a negative value, which
  // HasColumn tests for.
  return -1;
}

bool TFolderSchema::HasColumn(std::string_view tableName, std::string_view column) const {
  return ColumnSize(tableName, column) >= 0;
}

const TSchemaTable& TFolderSchema::Definition(std::string_view tableName) const {
  const TSchemaTable* table = FindSchemaTable(FFolder, tableName);
  if (table == nullptr) {
    throw std::logic_error("no schema of table " + std::string(tableName));
  }
  return *table;
}

void TFolderSchema::CreateIfMissing(const TSchemaTable& table) const {
  // Only the name is checked: an existing table with another layout is left as it is.
  if (Exists(table.Name)) return;
  for (const std::string& statement : CreateStatements(table)) FDatabase.Execute(statement);
}

void TFolderSchema::CreateMissing() const {
  for (const TSchemaTable& table : SchemaTables(FFolder)) CreateIfMissing(table);
}

void TFolderSchema::AddMissingColumns(std::string_view tableName, std::string_view columns) const {
  std::string items;
  for (const TSchemaColumn& column : ExpandColumns(columns)) {
    if (HasColumn(tableName, column.Name)) continue;
    // The first item starts with a space and later ones with a comma, so lacking columns A and B
    // gives " ADD A type, ADD B type", both added by a single ALTER TABLE.
    items += (items.empty() ? " ADD " : ", ADD ") + QuoteName(column.Name) + " " + SqlType(column);
  }
  if (items.empty()) return;
  FDatabase.Execute("ALTER TABLE " + QuoteName(tableName) + items);
}

}  // namespace app
