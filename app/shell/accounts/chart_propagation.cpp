/*
 * Brings the department copies of the chart tables in line with the chart, inside one transaction.
 * The run first works out which departments to serve, then handles accounts, fund-flow accounts
 * and sub-accounts in turn. Both copy routines work alike: they read the existing copies into a
 * map, compare it with the chart for each department, write only the rows that differ or are
 * absent, and finally delete copies whose key has left the chart. The department count found at
 * the start is shared with them as the scale of the progress gauge.
 */
#include "app/shell/accounts/chart_propagation.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/shell/component_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::accounts {

namespace {

constexpr int16_t PSEUDO_DEPARTMENT = 999;
constexpr int16_t TOTAL_DEPARTMENT = 1000;

// The chart's columns a department copy takes; the copies' budgets,
// balances and notes are never touched here.
const char* const ACCOUNT_COLUMNS[] = {"code", "科目名", "FlgA", "FlgB", "FlgC", "FlgD",
                                       "FlgE", "FlgF",   "FlgG", "FlgH", "FlgI", "FlgJ"};

// A field's value as the comparison above sees it: null, or its text.
using TKept = std::optional<std::string>;

// Takes the value out of the field, because a field shows whatever record its table is on and
// changes with the next move.
TKept Kept(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsString();
}

// When either side is null, they are equal only if both are. Null against an empty text gives true
// == false, hence a difference, and the copy is rewritten.
bool Same(const fw::TField& from, const TKept& to) {
  if (from.IsNull() || !to) return from.IsNull() == !to;
  return from.AsString() == *to;
}

// Null is passed on by clearing the field, so that it does not turn into an empty text or a zero.
void CopyValue(const fw::TField& from, fw::TField& to) {
  if (from.IsNull()) {
    to.Clear();
  } else {
    to.SetValue(from.Value());
  }
}

}  // namespace

// `count` receives the number of rows, including those without a code, and also bounds the codes
// accepted. With 3 rows coded 0, 1 and 7 the count is 3 and codes 0 to 4 are tried, so the result
// is 0, 1, 999, 1000; code 7 lies outside the range.
std::vector<int16_t> TChartPropagation::Departments(int32_t& count) const {
  std::unique_ptr<korval::TKORVALTable> bumon = NewTableOf(FData, "BUMON");
  bumon->Open();
  std::set<int32_t> codes;
  count = 0;
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    ++count;
    if (!bumon->FieldByName("code")->IsNull())
      codes.insert(bumon->FieldByName("code")->AsInteger());
  }
  // Departments 0 .. N + 1 that exist, then the pseudo-department and the
  // total, which every chart keeps.
  std::vector<int16_t> departments;
  for (int32_t v = 0; v <= count + 1; ++v) {
    if (codes.count(v) != 0) departments.push_back(int16_t(v));
  }
  departments.push_back(PSEUDO_DEPARTMENT);
  departments.push_back(TOTAL_DEPARTMENT);
  return departments;
}

// `key` is the column that identifies an account within a department: "code" for "Mkamoku", "SNo"
// for "Mkamoku2". The table and column names go unquoted into the SQL at the end, so they must be
// fixed names from the program.
void TChartPropagation::CopyAccounts(const char* chart, const char* copy, const char* key,
                                     const std::vector<int16_t>& departments, int step,
                                     const TProgress& progress) {
  std::unique_ptr<korval::TKORVALTable> source = NewTableOf(FData, chart);
  std::unique_ptr<korval::TKORVALTable> target = NewTableOf(FData, copy);
  source->Open();
  target->Open();
  std::vector<std::pair<fw::TField*, fw::TField*>> columns;
  const bool fundFlow = std::string(key) == "SNo";
  // "SNo" is not among the common columns, so it is added here. The key is thereby always one of
  // the copied columns, which is why a new row below needs only its department set separately.
  if (fundFlow) columns.emplace_back(source->FieldByName("SNo"), target->FieldByName("SNo"));
  for (const char* name : ACCOUNT_COLUMNS) {
    columns.emplace_back(source->FieldByName(name), target->FieldByName(name));
  }
  fw::TField* targetDepartment = target->FieldByName("B_ID");
  fw::TField* sourceKey = source->FieldByName(key);
  // The copies as they are, read in one pass: looking each one up by its
  // key would cost an index search per department and account.
  std::map<std::pair<int32_t, std::string>, std::vector<TKept>> copies;
  fw::TField* targetKey = target->FieldByName(key);
  for (target->First(); !target->Eof(); target->Next()) {
    // The values are stored in the order of `columns`, and the comparison below pairs them by that
    // index.
    std::vector<TKept>& values = copies[{targetDepartment->AsInteger(), targetKey->AsString()}];
    values.reserve(columns.size());
    for (auto& [from, to] : columns) values.push_back(Kept(*to));
  }
  int32_t position = 0;
  for (const int16_t department : departments) {
    // Called before each department's work. With 3 departments coded 0, 1 and 2 the list has 5
    // entries, so the position runs from 0 to 4 and ends on the maximum, 3 + 1.
    if (progress) progress(step, position++, FCount + 1);
    for (source->First(); !source->Eof(); source->Next()) {
      const auto found = copies.find({department, sourceKey->AsString()});
      if (found != copies.end()) {
        // A copy already in line is left alone: a close after a small
        // change writes only what changed.
        bool same = true;
        for (size_t i = 0; same && i < columns.size(); ++i) {
          same = Same(*columns[i].first, found->second[i]);
        }
        if (same) continue;
        // The map tells only what the copy held, so the table must still be moved to that row
        // before editing. The search values are the department and then the key, in the order of
        // the table's index.
        if (!target->FindKey({fw::Variant(department), sourceKey->Value()})) {
          throw std::runtime_error(std::string(copy) + ": a department copy vanished");
        }
        target->Edit();
      } else {
        target->Append();
        targetDepartment->SetValue(fw::Variant(department));
      }
      for (auto& [from, to] : columns) CopyValue(*from, *to);
      target->Post();
    }
  }
  target->Close();
  source->Close();
  // Tests the key alone, so a removed account loses its copies in all departments, including ones
  // not in `departments`. Copies of an account still in the chart stay, even for a department that
  // is no longer listed.
  FData.Execute("DELETE FROM \"" + std::string(copy) + "\" WHERE \"" + key +
                "\" NOT IN (SELECT \"" + key + "\" FROM \"" + chart + "\")");
}

void TChartPropagation::CopySubAccounts(bool commonNames, const std::vector<int16_t>& departments,
                                        const TProgress& progress) {
  std::unique_ptr<korval::TKORVALTable> source = NewTableOf(FData, "hojokamoku");
  std::unique_ptr<korval::TKORVALTable> target = NewTableOf(FData, "Mhojokamoku");
  source->Open();
  target->Open();
  fw::TField* account = source->FieldByName("kamoku_CD");
  fw::TField* sub = source->FieldByName("hojo_CD");
  fw::TField* name = source->FieldByName("補助科目名");
  fw::TField* targetName = target->FieldByName("補助科目名");
  fw::TField* targetDepartment = target->FieldByName("B_ID");
  fw::TField* targetAccount = target->FieldByName("kamoku_CD");
  fw::TField* targetSub = target->FieldByName("hojo_CD");
  // The chart's (account, sub-account) pairs, collected up front for the clean-up at the end.
  std::set<std::pair<std::string, std::string>> chart;
  for (source->First(); !source->Eof(); source->Next()) {
    chart.emplace(account->AsString(), sub->AsString());
  }
  // The copies' names as they are, read in one pass.
  std::map<std::tuple<int32_t, std::string, std::string>, TKept> copies;
  {
    fw::TField* copyDepartment = target->FieldByName("B_ID");
    fw::TField* copyAccount = target->FieldByName("kamoku_CD");
    fw::TField* copySub = target->FieldByName("hojo_CD");
    for (target->First(); !target->Eof(); target->Next()) {
      copies.emplace(
          std::tuple{copyDepartment->AsInteger(), copyAccount->AsString(), copySub->AsString()},
          Kept(*targetName));
    }
  }
  int32_t position = 0;
  for (const int16_t department : departments) {
    if (progress) progress(3, position++, FCount + 1);
    // The pseudo-department and the total have no names of their own: they take the chart's name
    // whatever `commonNames` says.
    const bool always = department == PSEUDO_DEPARTMENT || department == TOTAL_DEPARTMENT;
    for (source->First(); !source->Eof(); source->Next()) {
      const auto copy = copies.find({department, account->AsString(), sub->AsString()});
      if (copy != copies.end()) {
        // With `commonNames` off, a department's own name for "899" is kept, while "900" always
        // gets the chart's name. The codes are compared as text, which follows their numeric order
        // as long as they have the same number of digits. An empty own name does not count as one
        // and is filled from the chart.
        const bool keepOwn = !commonNames && !always && copy->second.has_value() &&
                             !copy->second->empty() && sub->AsString() < "900";
        if (keepOwn || Same(*name, copy->second)) continue;
        if (!target->FindKey({fw::Variant(department), account->Value(), sub->Value()})) {
          throw std::runtime_error("Mhojokamoku: a department copy vanished");
        }
        target->Edit();
      } else {
        target->Append();
        // Only the name is copied below, so a new row gets its three key fields here.
        targetDepartment->SetValue(fw::Variant(department));
        targetAccount->SetValue(account->Value());
        targetSub->SetValue(sub->Value());
      }
      CopyValue(*name, *targetName);
      target->Post();
    }
  }
  // Copies of sub-accounts the chart no longer has. Every row appended
  // above is the chart's, so only the copies read at the start can be
  // among them.
  for (const auto& [copyKey, copyName] : copies) {
    const auto& [copyDepartment, copyAccount, copySub] = copyKey;
    if (chart.count({copyAccount, copySub}) != 0) continue;
    // A copy that is not found has nothing left to delete and is passed over, unlike in the loop
    // above, where a missing row stops the run.
    if (target->FindKey({fw::Variant(int16_t(copyDepartment)), fw::Variant(copyAccount),
                         fw::Variant(copySub)})) {
      target->Delete();
    }
  }
}

// The departments are read before the transaction starts, so a failure there has nothing to roll
// back. From then on any exception, including one thrown by `progress` or by the commit, undoes
// all three steps and is passed on to the caller.
void TChartPropagation::Run(bool commonNames, const TProgress& progress) {
  const std::vector<int16_t> departments = Departments(FCount);
  FData.StartTransaction();
  try {
    CopyAccounts("kamoku", "Mkamoku", "code", departments, 1, progress);
    CopyAccounts("kamoku2", "Mkamoku2", "SNo", departments, 2, progress);
    // Sub-accounts of accounts removed or without "FlgD" = 1 go first, so
    // that their department copies are removed below in the same run.
    FData.Execute(
        "DELETE FROM \"hojokamoku\" WHERE \"kamoku_CD\" NOT IN "
        "(SELECT \"code\" FROM \"kamoku\" WHERE \"FlgD\" = 1)");
    CopySubAccounts(commonNames, departments, progress);
    FData.Commit();
  } catch (...) {
    FData.Rollback();
    throw;
  }
}

}  // namespace app::accounts
