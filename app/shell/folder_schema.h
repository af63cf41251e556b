#pragma once
// One folder's tables as the schema defines them, reached through its
// database component: which tables exist, what columns they have, the
// creation of missing tables and of missing added columns.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/schema.h"

namespace korval {
class TKORVALDatabase;
class TKORVALTable;
}  // namespace korval

namespace app {

class TFolderSchema {
public:
  TFolderSchema(korval::TKORVALDatabase& database, TSchemaFolder folder) noexcept
      : FDatabase(database), FFolder(folder) {}

  korval::TKORVALDatabase& Database() const noexcept { return FDatabase; }
  TSchemaFolder Folder() const noexcept { return FFolder; }

  // A closed table component on `tableName` of this folder.
  std::unique_ptr<korval::TKORVALTable> NewTable(std::string_view tableName) const;
  bool Exists(std::string_view tableName) const;
  // Whether the existing table has the column (ASCII letters folded).
  bool HasColumn(std::string_view tableName, std::string_view column) const;
  // The stored size of the column (characters of a text); -1 when the table
  // has no such column.
  int ColumnSize(std::string_view tableName, std::string_view column) const;

  // Runs the folder's creation script: every table of the schema that is
  // missing is created with its indexes; existing tables are not touched.
  void CreateMissing() const;
  // Creates one table of the schema with its indexes when it is missing.
  void CreateIfMissing(const TSchemaTable& table) const;
  // Adds to an existing table, at its end, those of `columns` (a short
  // form) it lacks; a table that has them all is not touched.
  void AddMissingColumns(std::string_view tableName, std::string_view columns) const;
  // The schema's definition of `tableName`; throws when the folder has none.
  const TSchemaTable& Definition(std::string_view tableName) const;

private:
  korval::TKORVALDatabase& FDatabase;
  TSchemaFolder FFolder;
};

}  // namespace app
