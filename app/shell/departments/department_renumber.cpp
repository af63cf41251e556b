/*
 * Changes department codes in every listed table of the books and the work folder as one
 * operation. Insert, Delete and Exchange only describe the change as a TMove; Run carries it out.
 * Run first lets Check refuse without touching anything, then reshapes the ratio table, renumbers
 * both databases in a transaction each, and commits the books before the work folder. An empty
 * string means done and any other is the refusal to show, while failures during the work are
 * undone and rethrown.
 */
#include "app/shell/departments/department_renumber.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/component_tables.h"
#include "app/shell/departments/ratio_table.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// A code c moves to c' = -1000 - c first; no department code, partner or
// group is ever that low, which Check makes sure of.
constexpr int32_t PARK = -1000;
// Upper end of an open selection: insert and delete move every code from Lo up to this one.
constexpr int32_t HIGHEST = 9999;
// With slips numbered per department, a slip number is code × 10000 plus the number within the
// department: 30012 is slip 12 of department 3.
constexpr int32_t SLIP_RANGE = 10000;

// One column that holds department codes. A key cannot simply be shifted in place: turning 2 into
// 3 while the old 3 is still there would give two rows the same key, hence the detour through the
// parking codes.
struct TCodeColumn {
  const char* Table;
  const char* Column;
  // Part of a key: moved through the parking codes. Other columns take
  // their new code in one statement.
  bool InKey;
};
// Department columns renumbered as they are (the deleted department's rows
// and references are dealt with before).
constexpr TCodeColumn DATA_COLUMNS[] = {{"BUMON", "code", true},      {"Mkamoku", "B_ID", true},
                                        {"Mkamoku2", "B_ID", true},   {"Mhojokamoku", "B_ID", true},
                                        {"yosancyuki", "B_ID", true}, {"kariire", "bumon", false},
                                        {"denpyou1", "FlgT", false},  {"denpyou1", "FlgW", false}};
constexpr TCodeColumn WORK_COLUMNS[] = {{"DMemH", "GID", true},
                                        {"DMem", "GID", true},
                                        {"DMem", "FlgT", false},
                                        {"DMem", "FlgW", false},
                                        {"TEKIYOU", "BMNFlg", false}};

using TNamedValues = std::vector<std::pair<const char*, int32_t>>;

// Runs one statement with its parameters bound by name.
int32_t Execute(korval::TKORVALDatabase& database, const std::string& sql,
                const TNamedValues& values = {}) {
  korval::TKORVALQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL(sql);
  for (const auto& [name, value] : values) query.ParamByName(name)->SetAsInteger(value);
  query.ExecSQL();
  return query.RowsAffected();
}

// Reads the first field of the first row, so `sql` must be a query that yields a row even when
// nothing matches, as COUNT(*) does.
int32_t CountRows(korval::TKORVALDatabase& database, const std::string& sql,
                  const TNamedValues& values = {}) {
  korval::TKORVALQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL(sql);
  for (const auto& [name, value] : values) query.ParamByName(name)->SetAsInteger(value);
  query.Open();
  const int32_t count = query.Fields(0)->AsInteger();
  query.Close();
  return count;
}

bool TableExists(const korval::TKORVALDatabase& database, const char* table) {
  return NewTableOf(database, table)->Exists();
}

std::string Quote(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

// What a renumbering does: the department `Deleted` goes, then every code
// the selection takes (Lo … Hi, or only Lo and Hi when Pair) becomes
// A × code + B, then the department `Inserted` comes in.
struct TDepartmentRenumber::TMove {
  // 0 means nothing is deleted or inserted. The pseudo-department has that code, so it can never
  // be the one meant.
  int32_t Deleted = 0;
  int32_t Inserted = 0;
  int32_t Lo = 0, Hi = HIGHEST;
  bool Pair = false;
  // Insert uses 1 and 1, delete 1 and -1. Exchanging 2 and 5 uses -1 and 7, which turns 2 into 5
  // and 5 into 2 with one formula.
  int32_t A = 1, B = 0;
  std::vector<int32_t> Sources;  // the new ratio columns' old codes

  // Must choose the same codes as Selection: Check predicts slip numbers with this one, while the
  // SQL moves rows with the other.
  bool Takes(int32_t code) const {
    return Pair ? code == Lo || code == Hi : code >= Lo && code <= Hi;
  }
  int32_t Target(int32_t code) const { return A * code + B; }
  // The condition names :LO and :HI in both forms, so the statement using it must bind both.
  std::string Selection(const char* column) const {
    const std::string c = Quote(column);
    return Pair ? "(" + c + " = :LO OR " + c + " = :HI)"
                : "(" + c + " >= :LO AND " + c + " <= :HI)";
  }
};

int32_t DepartmentCount(korval::TKORVALDatabase& data) {
  return CountRows(data, "SELECT COUNT(*) FROM \"BUMON\" WHERE \"code\" > 0");
}

int32_t TDepartmentRenumber::Count() const { return DepartmentCount(FData); }

// The pseudo-department and negative codes count as not existing, and no query is run for them.
bool TDepartmentRenumber::Exists(int32_t code) const {
  return code > 0 && CountRows(FData, "SELECT COUNT(*) FROM \"BUMON\" WHERE \"code\" = :PM1",
                               {{"PM1", code}}) > 0;
}

std::string TDepartmentRenumber::Insert(int32_t code) {
  const int32_t n = Count();
  if (n >= MaxDepartments) return TooManyText;
  if (!Exists(code)) return NoSuchText;
  TMove move;
  move.Inserted = code;
  move.Lo = code;
  move.B = 1;
  // Position k holds the old code whose ratio column becomes column k, with 0 for the new
  // department. Inserting at 2 among 3 departments gives 1, 0, 2, 3.
  for (int32_t k = 1; k <= n + 1; ++k) move.Sources.push_back(k < code ? k : k == code ? 0 : k - 1);
  return Run(move);
}

// Does not stop the last department from being deleted; the form refuses that before calling.
std::string TDepartmentRenumber::Delete(int32_t code) {
  const int32_t n = Count();
  if (!Exists(code)) return NoSuchText;
  TMove move;
  move.Deleted = code;
  // Only the codes above the deleted one move. For the highest code this selects nothing.
  move.Lo = code + 1;
  move.B = -1;
  // Deleting 2 of 3 gives the sources 1, 3.
  for (int32_t k = 1; k <= n - 1; ++k) move.Sources.push_back(k < code ? k : k + 1);
  return Run(move);
}

std::string TDepartmentRenumber::Exchange(int32_t first, int32_t second) {
  if (!Exists(first) || !Exists(second)) return NoSuchText;
  if (first == second) return SameText;
  TMove move;
  move.Lo = std::min(first, second);
  move.Hi = std::max(first, second);
  move.Pair = true;
  move.A = -1;
  move.B = first + second;
  const int32_t n = Count();
  for (int32_t k = 1; k <= n; ++k) {
    // Exchanging 1 and 3 among 3 departments gives the sources 3, 2, 1.
    move.Sources.push_back(k == first ? second : k == second ? first : k);
  }
  return Run(move);
}

// Only reads, so a refusal leaves both databases as they were. It makes sure that the values used
// for parking are free and that no two slip lines would end up with the same key.
std::string TDepartmentRenumber::Check(const TMove& move) const {
  // A key code already at or below -1000 would be taken for a parked one by the second pass of
  // MoveCodes and changed along with the moved rows.
  const auto parked = [](korval::TKORVALDatabase& database, const TCodeColumn& column) {
    return column.InKey && TableExists(database, column.Table) &&
           CountRows(database,
                     "SELECT COUNT(*) FROM " + Quote(column.Table) + " WHERE " +
                         Quote(column.Column) + " <= :PARK",
                     {{"PARK", PARK}}) > 0;
  };
  for (const TCodeColumn& column : DATA_COLUMNS) {
    if (parked(FData, column)) return ParkedText;
  }
  for (const TCodeColumn& column : WORK_COLUMNS) {
    if (parked(FWork, column)) return ParkedText;
  }
  if (!FSlipsPerDepartment) return {};
  // Every line's slip number after the move; two lines with one key refuse
  // the whole renumbering.
  std::vector<std::pair<int32_t, int32_t>> keys;
  korval::TKORVALQuery journal;
  journal.SetSessionName(FData.SessionName());
  journal.SetDatabaseName(FData.DatabaseName());
  journal.SetSQL("SELECT \"SNo\", \"Sub_No\", \"FlgT\" FROM \"denpyou1\"");
  journal.Open();
  fw::TField* sno = journal.FieldByName("SNo");
  fw::TField* subNo = journal.FieldByName("Sub_No");
  fw::TField* flgT = journal.FieldByName("FlgT");
  for (journal.First(); !journal.Eof(); journal.Next()) {
    const int32_t department = flgT->AsInteger();
    int32_t number = sno->AsInteger();
    // Parking negates the slip number and the way back looks for numbers below 0, so a number that
    // is not positive beforehand could not be told apart, and 0 would not change at all.
    if (number <= 0) return ParkedText;
    // Lines of the deleted department will be gone, so they cannot clash with anything.
    if (move.Deleted != 0 && department == move.Deleted) continue;
    // The department part is rebuilt from the new code and the rest kept: when department 3
    // becomes 4, 30012 becomes 40012.
    if (move.Takes(department)) number = move.Target(department) * SLIP_RANGE + number % SLIP_RANGE;
    keys.emplace_back(number, subNo->AsInteger());
  }
  journal.Close();
  std::sort(keys.begin(), keys.end());
  // After sorting, equal pairs of slip number and Sub_No are neighbours. A clash arises, for
  // example, when 30012 becomes 40012 while a line of an unmoved department already has 40012 with
  // the same Sub_No. The lowest clashing number is reported.
  const auto clash = std::adjacent_find(keys.begin(), keys.end());
  if (clash != keys.end()) return SlipClashText + std::to_string(clash->first);
  return {};
}

// Works in two passes: the first parks key codes and changes the other columns outright, the
// second brings the parked codes to their targets. With A = 1 and B = 1, code 3 becomes -1003,
// then -1000 + 1003 = 3 again, plus 1 gives 4.
void TDepartmentRenumber::MoveCodes(korval::TKORVALDatabase& database, bool work,
                                    const TMove& move) const {
  const std::span<const TCodeColumn> columns = work ? std::span<const TCodeColumn>(WORK_COLUMNS)
                                                    : std::span<const TCodeColumn>(DATA_COLUMNS);
  for (const TCodeColumn& column : columns) {
    if (!TableExists(database, column.Table)) continue;
    const std::string name = Quote(column.Column);
    if (column.InKey) {
      Execute(database,
              "UPDATE " + Quote(column.Table) + " SET " + name + " = :PARK - " + name + " WHERE " +
                  move.Selection(column.Column),
              {{"PARK", PARK}, {"LO", move.Lo}, {"HI", move.Hi}});
      continue;
    }
    // With slips numbered per department, a moved department's lines park
    // on their negative slip numbers until every code has moved.
    const bool slips = FSlipsPerDepartment && std::string_view(column.Table) == "denpyou1" &&
                       std::string_view(column.Column) == "FlgT";
    // The selection tests the codes as they were before this statement, so no row is moved twice,
    // not even in an exchange.
    Execute(database,
            "UPDATE " + Quote(column.Table) + " SET " + name + " = :A * " + name + " + :B" +
                (slips ? ", \"SNo\" = 0 - \"SNo\"" : "") + " WHERE " +
                move.Selection(column.Column),
            {{"A", move.A}, {"B", move.B}, {"LO", move.Lo}, {"HI", move.Hi}});
  }
  // Starts only when all selected codes have left their old places, so each target is free. Check
  // has ruled out other codes this low, so the condition finds just the parked rows.
  for (const TCodeColumn& column : columns) {
    if (!column.InKey || !TableExists(database, column.Table)) continue;
    const std::string name = Quote(column.Column);
    Execute(database,
            "UPDATE " + Quote(column.Table) + " SET " + name + " = :A * (:PARK1 - " + name +
                ") + :B WHERE " + name + " <= :PARK2",
            {{"A", move.A}, {"PARK1", PARK}, {"B", move.B}, {"PARK2", PARK}});
  }
}

// The order matters: the deleted department's rows go first, because the next code moves into its
// place, and the inserted one comes last, when its code has been vacated.
void TDepartmentRenumber::RenumberData(const TMove& move) {
  if (move.Deleted != 0) {
    const TNamedValues code = {{"PM1", move.Deleted}};
    for (const char* table : {"Mkamoku", "Mkamoku2", "Mhojokamoku", "yosancyuki"}) {
      if (TableExists(FData, table)) {
        Execute(FData, "DELETE FROM " + Quote(table) + " WHERE \"B_ID\" = :PM1", code);
      }
    }
    if (TableExists(FData, "kariire")) {
      Execute(FData, "UPDATE \"kariire\" SET \"bumon\" = 0 WHERE \"bumon\" = :PM1", code);
    }
    Execute(FData, "DELETE FROM \"denpyou1\" WHERE \"FlgT\" = :PM1", code);
    // Lines of other departments that name the deleted one in FlgW are kept, with that reference
    // set to 0. Its own lines are already deleted.
    Execute(FData, "UPDATE \"denpyou1\" SET \"FlgW\" = 0 WHERE \"FlgW\" = :PM1", code);
    Execute(FData, "DELETE FROM \"BUMON\" WHERE \"code\" = :PM1", code);
  }
  MoveCodes(FData, false, move);
  // FlgT holds the new code by now, so the number can be rebuilt from it: -30012 with FlgT 4
  // becomes 4 × 10000 + 12 = 40012.
  if (FSlipsPerDepartment) {
    // The lines moved were parked on their negative slip numbers.
    Execute(FData,
            "UPDATE \"denpyou1\" SET \"SNo\" = \"FlgT\" * :RANGE1 + MOD(0 - \"SNo\", :RANGE2) "
            "WHERE \"SNo\" < 0",
            {{"RANGE1", SLIP_RANGE}, {"RANGE2", SLIP_RANGE}});
  }
  if (move.Inserted != 0) {
    // Only the code is given, so the new department has no name until the user enters one.
    Execute(FData, "INSERT INTO \"BUMON\" (\"code\") VALUES (:PM1)", {{"PM1", move.Inserted}});
  }
}

// Follows the order of RenumberData, deletions before moves, for patterns and dictionary. An
// inserted department gets no rows here.
void TDepartmentRenumber::RenumberWork(const TMove& move) {
  if (move.Deleted != 0) {
    const TNamedValues code = {{"PM1", move.Deleted}};
    if (TableExists(FWork, "DMemH")) {
      Execute(FWork, "DELETE FROM \"DMemH\" WHERE \"GID\" = :PM1", code);
    }
    if (TableExists(FWork, "DMem")) {
      // A pattern row goes if it belongs to the deleted group or names the department in FlgT; a
      // mention in FlgW alone is only reset to 0 below.
      Execute(FWork, "DELETE FROM \"DMem\" WHERE \"GID\" = :PM1 OR \"FlgT\" = :PM2",
              {{"PM1", move.Deleted}, {"PM2", move.Deleted}});
      Execute(FWork, "UPDATE \"DMem\" SET \"FlgW\" = 0 WHERE \"FlgW\" = :PM1", code);
    }
    if (TableExists(FWork, "TEKIYOU")) {
      Execute(FWork, "DELETE FROM \"TEKIYOU\" WHERE \"BMNFlg\" = :PM1", code);
    }
  }
  MoveCodes(FWork, true, move);
}

std::string TDepartmentRenumber::Run(const TMove& move) {
  std::string refusal = Check(move);
  if (!refusal.empty()) return refusal;
  Step(TRenumberStep::Checked);
  TRatioTable ratios(FData);
  const bool reshaped = ratios.Exists();
  // Happens before the transactions start, so their rollback does not cover it; Restore in the
  // handler below does.
  if (reshaped) ratios.Reshape(move.Sources);
  // Once the books committed, the new ratio layout belongs to them; only a
  // failing commit of the work folder can still come, and it leaves the
  // patterns and dictionary as they were.
  bool dataCommitted = false;
  try {
    Step(TRenumberStep::RatiosShaped);
    if (!FData.Connected()) FData.Open();
    if (!FWork.Connected()) FWork.Open();
    FData.StartTransaction();
    FWork.StartTransaction();
    RenumberData(move);
    Step(TRenumberStep::DataRenumbered);
    RenumberWork(move);
    Step(TRenumberStep::WorkRenumbered);
    // The books go first. If this commit fails, neither database keeps any change and the ratio
    // table is restored.
    FData.Commit();
    dataCommitted = true;
    FWork.Commit();
  } catch (...) {
    // The failure may come before a transaction began or after the books committed, so each
    // database is asked whether there is still something to roll back.
    if (FWork.InTransaction()) FWork.Rollback();
    if (FData.InTransaction()) FData.Rollback();
    if (reshaped && !dataCommitted) ratios.Restore();
    throw;
  }
  return {};
}

}  // namespace app
