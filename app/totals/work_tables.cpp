// The work journal and the work account tables of one run.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/schema.h"
#include "app/totals/calculator.h"
#include "app/totals/departments.h"
#include "app/totals/summary_journal.h"
#include "app/totals/work_rows.h"
#include "app/totals/work_transaction.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

// "WTBL7": description totals, rebuilt empty on every run.
void RecreateDescriptionTable(korval::TKORVALDatabase& work) {
  // The three key columns are named again in the PRIMARY KEY clause below, so renaming one means
  // changing both places.
  const TSchemaColumn columns[] = {{"code", 'V', 5}, {"FlgC", 'I', 0}, {"tekiyoumei", 'V', 40},
                                   {"kin0", 'M', 0}, {"kinL", 'M', 0}, {"kinR", 'M', 0},
                                   {"kin1", 'M', 0}, {"kin2", 'M', 0}, {"Cnt", 'I', 0}};
  std::string sql = "CREATE TABLE \"WTBL7\" (";
  for (const TSchemaColumn& column : columns) {
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  }
  sql +=
      "PRIMARY KEY (\"code\", \"FlgC\", \"tekiyoumei\") COMPRESS NONE INDEX PAGE SIZE 4096 "
      "BLOB BLOCK SIZE 512 LOCALE CODE 0 USER MAJOR VERSION 1)";
  work.Execute("DROP TABLE IF EXISTS \"WTBL7\"");
  work.Execute(sql);
}

// The rows of a per-department table ("B_ID" leads its key) of one
// department.
std::unique_ptr<korval::TKORVALTable> DepartmentRows(const TDM& dm, const std::string& table,
                                                     int32_t department) {
  std::unique_ptr<korval::TKORVALTable> rows = dm.NewTable(dm.Data(), table);
  rows->Open();
  const fw::Variant key{int16_t(department)};
  // The same value as lower and upper bound of the leading key field leaves just the rows of this
  // department to walk.
  rows->SetRange({key}, {key});
  return rows;
}

// Sums per key of the combined departments' figures.
using TSums = std::map<std::string, std::map<std::string, TCurrency>>;

void AddSums(TSums& sums, korval::TKORVALTable& rows, const std::vector<std::string>& keyFields,
             const std::vector<const char*>& amounts) {
  // Adds one department's amounts to sums that the caller carries on to the next department. The
  // key is each field's text followed by a tab, so account 101 with sub-account 002 becomes 101,
  // tab, 002, tab.
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::string key;
    for (const std::string& field : keyFields) key += rows.FieldByName(field)->AsString() + '\t';
    std::map<std::string, TCurrency>& row = sums[key];
    for (const char* amount : amounts) row[amount] += rows.FieldByName(amount)->AsCurrency();
  }
}

// Appends to `target` the rows of `source`, copying `fields` by name and
// adding the summed amounts of their key.
void AppendRows(korval::TKORVALTable& source, korval::TKORVALTable& target,
                const std::vector<std::string>& keyFields, const std::vector<std::string>& fields,
                const TSums& sums) {
  // The source alone decides which rows appear: a key found only in the sums is dropped, and a
  // source row without sums gets no amounts written.
  target.Open();
  for (source.First(); !source.Eof(); source.Next()) {
    target.Append();
    std::string key;
    // Must be built exactly as in AddSums; otherwise the lookup below finds nothing and the
    // amounts stay unwritten without an error.
    for (const std::string& field : keyFields) key += source.FieldByName(field)->AsString() + '\t';
    for (const std::string& name : fields) {
      const fw::TField& from = *source.FieldByName(name);
      fw::TField& to = *target.FieldByName(name);
      if (from.IsNull()) {
        to.Clear();
      } else {
        // Text serves as the common form, so one loop can copy names and flags alike.
        to.SetAsString(from.AsString());
      }
    }
    const auto it = sums.find(key);
    if (it != sums.end()) {
      for (const auto& [name, value] : it->second) target.FieldByName(name)->SetAsCurrency(value);
    }
    target.Post();
  }
}

}  // namespace

void TCalc1::makeDenpyou() {
  TAppState& state = FDM.State();
  // Emptying comes before the branch, so the return for an empty department list leaves an empty
  // journal and not the lines of the previous run.
  EmptyWorkJournal(FDM);
  if (state.BumonKind > 0 || state.ShinnendoMode == 1) {
    FDM.WdenpyoMake();
    return;
  }
  const std::vector<int32_t> departments = CombinedDepartments(FDM);
  if (departments.empty()) return;
  AppendCombinedJournal(FDM, departments);
  // The state is left on the last of the combined departments; CopyTables compares this same
  // BumonNo with 999 and 1000.
  state.BumonNo = departments.back();
  state.BumonCode = std::to_string(departments.back());
}

// Works in two passes: it first sums the figures of the combined departments per key, then writes
// the common chart with those sums filled in. The work tables are emptied first because AppendRows
// only adds rows.
void TCalc1::CombinedCopy() {
  korval::TKORVALDatabase& work = FDM.Work();
  for (const char* table : {"kamoku", "kamoku2", "hojokamoku"}) {
    work.Execute("DELETE FROM \"" + std::string(table) + "\"");
  }
  TSums accounts, fundFlow, subAccounts;
  for (const int32_t department : CombinedDepartments(FDM)) {
    // The table from DepartmentRows is a temporary that lives until the end of the statement, so
    // it outlasts the call and is released before the next one is opened.
    AddSums(accounts, *DepartmentRows(FDM, "Mkamoku", department), {"code"},
            {"期首繰越", "予算", "前年実績"});
    AddSums(fundFlow, *DepartmentRows(FDM, "Mkamoku2", department), {"SNo"}, {"期首繰越", "予算"});
    AddSums(subAccounts, *DepartmentRows(FDM, "Mhojokamoku", department), {"kamoku_CD", "hojo_CD"},
            {"期首繰越"});
  }
  // The chart of the common department, its figures left empty.
  const std::vector<std::string> flags = {"科目名", "FlgA", "FlgB", "FlgC", "FlgD",
                                          "FlgE",   "FlgG", "FlgH", "注記", "注記２"};
  std::vector<std::string> accountFields = {"code"};
  accountFields.insert(accountFields.end(), flags.begin(), flags.end());
  std::vector<std::string> fundFields = {"SNo", "code"};
  fundFields.insert(fundFields.end(), flags.begin(), flags.end());
  AppendRows(*DepartmentRows(FDM, "Mkamoku", 0), *FDM.NewTable(work, "kamoku"), {"code"},
             accountFields, accounts);
  AppendRows(*DepartmentRows(FDM, "Mkamoku2", 0), *FDM.NewTable(work, "kamoku2"), {"SNo"},
             fundFields, fundFlow);
  // Sub-accounts take their rows from the data folder's hojokamoku as a whole, not from department
  // 0 of Mhojokamoku, so no range is set.
  std::unique_ptr<korval::TKORVALTable> hojo = FDM.NewTable(FDM.Data(), "hojokamoku");
  hojo->Open();
  AppendRows(*hojo, *FDM.NewTable(work, "hojokamoku"), {"kamoku_CD", "hojo_CD"},
             {"kamoku_CD", "hojo_CD", "補助科目名"}, subAccounts);
}

void TCalc1::CreateTable(bool) {
  RecreateDescriptionTable(FDM.Work());
  // One transaction spans the copy and the reset of the figures, so a failure between them does
  // not leave freshly copied rows with stale period columns.
  InWorkTransaction(FDM.Work(), {"kamoku", "kamoku2", "hojokamoku"}, [&] { CopyTables(); });
}

// Fills the three tables first and then resets figures through row images. The images must be
// loaded after the copy, because Save compares keys with the records it finds. Only kamoku and
// hojokamoku are reset here; kamoku2 stays as copied.
void TCalc1::CopyTables() {
  const TAppState& state = FDM.State();
  if (state.BumonKind > 0 || state.ShinnendoMode == 1) {
    FDM.WkamokuCopy();
  } else {
    CombinedCopy();
  }

  // The reserved departments of the elimination (999) and of the total
  // after it (1000) carry no budget, opening or period figures.
  const bool reserved = state.BumonNo == 999 || state.BumonNo == 1000;
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  TWorkRows accounts = TWorkRows::Load(*kamoku, TWorkTableKind::Accounts);
  // Running sums over the accounts in code order: a row "FlgG" 112, 122 or
  // 132 opens with the sum of the qualifying rows before it.
  TCurrency s1, s2, s3;
  for (TWorkRow& row : accounts.Rows) {
    if (reserved) {
      for (TMoney m : {TMoney::Yosan, TMoney::ZenZandaka, TMoney::Karikata, TMoney::Kashikata,
                       TMoney::Zandaka, TMoney::ZandakaGoukei, TMoney::Sai}) {
        row.Clear(m);
      }
      continue;
    }
    // Copying the cell and not its amount keeps an empty opening empty, where Get would turn it
    // into 0.
    row.Cell(TMoney::ZenZandaka) = row.Cell(TMoney::KisyuKurikoshi);
    for (TMoney m : {TMoney::Karikata, TMoney::Kashikata, TMoney::Zandaka, TMoney::ZandakaGoukei,
                     TMoney::Sai}) {
      row.Clear(m);
    }
    row.Hi.reset();
    row.JissekiHi.reset();
    const int32_t g = Flag(row.FlgG);
    const TCurrency opening = row.Get(TMoney::KisyuKurikoshi);
    // With openings of 500 on a row marked 100 and 200 on a row marked 110, a later row marked 112
    // gets 700. The test for 112 follows the addition, and rows further down in code order no
    // longer affect it.
    if (g == 110 || g == 100) s1 += opening;
    if (g == 112) row.Set(TMoney::ZenZandaka, s1);
    if (g == 120) s2 = opening;
    if (g == 122) row.Set(TMoney::ZenZandaka, s2);
    // Both bounds are inclusive, and FlgB must be 1 as well, so a row marked 905 with another FlgB
    // adds nothing.
    if (row.FlgB == 1 && g >= 901 && g <= 919) s3 += opening;
    if (g == 132) row.Set(TMoney::ZenZandaka, s3);
  }
  accounts.Save(*kamoku);

  std::unique_ptr<korval::TKORVALTable> hojo = FDM.NewTable(FDM.Work(), "hojokamoku");
  TWorkRows subAccounts = TWorkRows::Load(*hojo, TWorkTableKind::SubAccounts);
  for (TWorkRow& row : subAccounts.Rows) {
    if (reserved) {
      row.Clear(TMoney::ZenZandaka);
    } else {
      row.Cell(TMoney::ZenZandaka) = row.Cell(TMoney::KisyuKurikoshi);
    }
    // These cells are emptied for reserved departments too, so the loop stands after the branch.
    for (TMoney m : {TMoney::Karikata, TMoney::Kashikata, TMoney::Zandaka, TMoney::ZandakaGoukei}) {
      row.Clear(m);
    }
  }
  subAccounts.Save(*hojo);
}

}  // namespace app::totals
