#pragma once
// The apportionment table "anbunwari" of the books: one row per account
// ("code", "科目名", "FlgA", "FlgB", "FlgC", "合計") and one INTEGER ratio
// column per department, "bumon1" … "bumonN" in code order, in per mille.
//
// Its shape follows the department list. Fitting it to a department count
// adds or drops only the department columns that differ and keeps every
// row. A reshape for an inserted, deleted or exchanged department moves the
// table aside to "TMPTB", builds the new layout and copies the rows over;
// the old table stays there until the next reshape, so Restore can put it
// back when the rest of the renumbering fails.

#include <cstdint>
#include <string>
#include <vector>

namespace korval {
class TKORVALDatabase;
}

namespace app {

class TRatioTable {
public:
  static constexpr const char* TableName = "anbunwari";
  static constexpr const char* AsideName = "TMPTB";
  // Columns before the departments'.
  static constexpr int FixedColumns = 6;

  explicit TRatioTable(korval::TKORVALDatabase& data) noexcept : FData(data) {}

  bool Exists() const;
  // The column names of the table in order; empty when it is missing.
  std::vector<std::string> ColumnNames() const;
  // "bumon" + code.
  static std::string ColumnName(int32_t code);

  // Drops the table when it exists and creates it empty with `departments`
  // ratio columns.
  void Create(int32_t departments);
  // Brings the table to `departments` ratio columns named in code order:
  // a missing table is created; columns of departments beyond the count or
  // of other names are dropped, missing ones added in place; the rows stay.
  // False when nothing needed changing.
  bool Fit(int32_t departments);
  // Adds the ratio column of a new last department.
  void AddColumn(int32_t code);

  // New layouts for the renumbering of departments; the table must exist.
  // `sources[k - 1]` is the old code whose ratios the new department k
  // takes, 0 for an empty column; old columns no department takes are
  // dropped, and a department whose old column is missing starts empty.
  void Reshape(const std::vector<int32_t>& sources);
  // Puts the table moved aside by the last Reshape back.
  void Restore();

private:
  void Execute(const std::string& sql) const;
  std::vector<std::string> ColumnsOf(const char* tableName) const;
  std::string CreateStatement(int32_t departments) const;

  korval::TKORVALDatabase& FData;
};

}  // namespace app
