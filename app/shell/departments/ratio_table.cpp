/*
 * Creates and alters the ratio table through SQL, so that its department columns match a given
 * number of departments. The fixed columns come from the schema and stand first; after them comes
 * one "bumon" column per code, counted from 1. Fit repairs the columns in place, while Reshape
 * rebuilds the table and carries the ratios over to new codes. Reshape works by setting the old
 * table aside under AsideName, from where Restore can bring it back.
 */
#include "app/shell/departments/ratio_table.h"

#include <memory>

#include "app/shell/component_tables.h"
#include "app/shell/schema.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/ascii.h"

namespace app {

namespace {

const TSchemaTable& Definition() {
  // The result is dereferenced directly, so TableName has to be present in the data folder's
  // schema.
  return *FindSchemaTable(TSchemaFolder::Data, TRatioTable::TableName);
}

// The department code a column name stands for; 0 for any other name.
int32_t CodeOf(const std::string& name) {
  // One to three digits may follow the prefix, in either letter case: "bumon12" gives 1, then 1 *
  // 10 + 2 = 12.
  if (name.size() < 6 || name.size() > 8 || !rtl::SameTextAscii(name.substr(0, 5), "bumon")) {
    return 0;
  }
  int32_t code = 0;
  for (size_t i = 5; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    code = code * 10 + (name[i] - '0');
  }
  // A leading zero is refused, because ColumnName never produces one: "bumon012" gives 0.
  return name[5] == '0' ? 0 : code;
}

}  // namespace

std::string TRatioTable::ColumnName(int32_t code) { return "bumon" + std::to_string(code); }

void TRatioTable::Execute(const std::string& sql) const { FData.Execute(sql); }

bool TRatioTable::Exists() const { return NewTableOf(FData, TableName)->Exists(); }

std::vector<std::string> TRatioTable::ColumnNames() const { return ColumnsOf(TableName); }

std::vector<std::string> TRatioTable::ColumnsOf(const char* tableName) const {
  std::vector<std::string> names;
  std::unique_ptr<korval::TKORVALTable> table = NewTableOf(FData, tableName);
  // A missing table yields an empty list, not an error.
  if (!table->Exists()) return names;
  table->Open();
  for (int i = 0; i < table->FieldCount(); ++i) names.push_back(table->Fields(i)->FieldName());
  table->Close();
  return names;
}

std::string TRatioTable::CreateStatement(int32_t departments) const {
  std::string sql = "CREATE TABLE " + QuoteName(TableName) + " (";
  // Each column ends in a comma because the primary key clause always follows.
  for (const TSchemaColumn& column : SchemaColumns(Definition())) {
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  }
  for (int32_t code = 1; code <= departments; ++code) {
    sql += QuoteName(ColumnName(code)) + " INTEGER, ";
  }
  return sql + "PRIMARY KEY (\"code\") COMPRESS NONE LOCALE CODE 0 USER MAJOR VERSION 1)";
}

void TRatioTable::Create(int32_t departments) {
  Execute("DROP TABLE IF EXISTS " + QuoteName(TableName));
  Execute(CreateStatement(departments));
}

// Returns true when the table was created or altered. For three departments and the columns
// bumon1, bumon3, bumon5, it drops bumon5 and adds bumon2 at FixedColumns + 2.
bool TRatioTable::Fit(int32_t departments) {
  if (!Exists()) {
    Create(departments);
    return true;
  }
  const std::vector<std::string> names = ColumnNames();
  std::vector<std::string> changes;
  // Every column past the fixed ones that is not a department's in range, or
  // repeats one, goes; then the missing departments come in at their place.
  std::vector<bool> present(size_t(departments) + 1, false);
  for (size_t i = FixedColumns; i < names.size(); ++i) {
    const int32_t code = CodeOf(names[i]);
    if (code >= 1 && code <= departments && !present[size_t(code)]) {
      present[size_t(code)] = true;
    } else {
      changes.push_back("DROP " + QuoteName(names[i]));
    }
  }
  for (int32_t code = 1; code <= departments; ++code) {
    if (present[size_t(code)]) continue;
    changes.push_back("ADD " + QuoteName(ColumnName(code)) + " INTEGER AT " +
                      std::to_string(FixedColumns + code));
  }
  // The kept columns must also stand in code order.
  int32_t last = 0;
  bool ordered = true;
  for (size_t i = FixedColumns; i < names.size(); ++i) {
    const int32_t code = CodeOf(names[i]);
    if (code >= 1 && code <= departments) {
      // Only a step backwards counts, as gaps are filled by the ADDs above. For bumon2, bumon1 the
      // second code 1 is below 2, so both are redefined to their places.
      if (code < last) ordered = false;
      last = code;
    }
  }
  if (!ordered) {
    for (int32_t code = 1; code <= departments; ++code) {
      if (present[size_t(code)]) {
        changes.push_back("REDEFINE " + QuoteName(ColumnName(code)) + " AT " +
                          std::to_string(FixedColumns + code));
      }
    }
  }
  // Without this, an ALTER TABLE with no changes would be sent.
  if (changes.empty()) return false;
  std::string sql = "ALTER TABLE " + QuoteName(TableName) + " ";
  for (size_t i = 0; i < changes.size(); ++i) sql += (i == 0 ? "" : ", ") + changes[i];
  Execute(sql);
  return true;
}

void TRatioTable::AddColumn(int32_t code) {
  Execute("ALTER TABLE " + QuoteName(TableName) + " ADD " + QuoteName(ColumnName(code)) +
          " INTEGER");
}

// sources[k] is the old code whose ratios go to new department k + 1, and 0 means none. {2, 0, 1}
// copies old bumon2 to bumon1 and old bumon1 to bumon3, and leaves bumon2 empty.
void TRatioTable::Reshape(const std::vector<int32_t>& sources) {
  // A table left aside by an earlier call would stand in the way of the rename.
  Execute("DROP TABLE IF EXISTS " + QuoteName(AsideName));
  Execute("RENAME TABLE " + QuoteName(TableName) + " TO " + QuoteName(AsideName));
  // The try begins after the rename: had the rename itself failed, Restore would drop the table
  // while it still held the only data.
  try {
    Execute(CreateStatement(int32_t(sources.size())));
    std::string columns = "\"code\", \"科目名\", \"FlgA\", \"FlgB\", \"FlgC\", \"合計\"";
    // Both lists must grow in step, since INSERT pairs them by position.
    std::string values = columns;
    // A department the old table has no column for starts empty.
    const std::vector<std::string> old = ColumnsOf(AsideName);
    const auto has = [&](const std::string& name) {
      for (const std::string& column : old) {
        if (rtl::SameTextAscii(column, name)) return true;
      }
      return false;
    };
    for (size_t k = 0; k < sources.size(); ++k) {
      if (sources[k] == 0 || !has(ColumnName(sources[k]))) continue;
      columns += ", " + QuoteName(ColumnName(int32_t(k + 1)));
      values += ", " + QuoteName(ColumnName(sources[k]));
    }
    // The old table stays aside after success, so Restore can still undo the change.
    Execute("INSERT INTO " + QuoteName(TableName) + " (" + columns + ") SELECT " + values +
            " FROM " + QuoteName(AsideName));
  } catch (...) {
    Restore();
    throw;
  }
}

// Call this only while the set-aside table exists, because the current table is dropped first.
void TRatioTable::Restore() {
  Execute("DROP TABLE IF EXISTS " + QuoteName(TableName));
  Execute("RENAME TABLE " + QuoteName(AsideName) + " TO " + QuoteName(TableName));
}

}  // namespace app
