#include "app/shell/accounts/chart_propagation.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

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

bool Same(const fw::TField& from, const fw::TField& to) {
  if (from.IsNull() || to.IsNull()) return from.IsNull() == to.IsNull();
  return from.AsString() == to.AsString();
}

void CopyValue(const fw::TField& from, fw::TField& to) {
  if (from.IsNull()) {
    to.Clear();
  } else {
    to.SetValue(from.Value());
  }
}

}  // namespace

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

void TChartPropagation::CopyAccounts(const char* chart, const char* copy, const char* key,
                                     const std::vector<int16_t>& departments, int step,
                                     const TProgress& progress) {
  std::unique_ptr<korval::TKORVALTable> source = NewTableOf(FData, chart);
  std::unique_ptr<korval::TKORVALTable> target = NewTableOf(FData, copy);
  source->Open();
  target->Open();
  std::vector<std::pair<fw::TField*, fw::TField*>> columns;
  const bool fundFlow = std::string(key) == "SNo";
  if (fundFlow) columns.emplace_back(source->FieldByName("SNo"), target->FieldByName("SNo"));
  for (const char* name : ACCOUNT_COLUMNS) {
    columns.emplace_back(source->FieldByName(name), target->FieldByName(name));
  }
  fw::TField* targetDepartment = target->FieldByName("B_ID");
  fw::TField* sourceKey = source->FieldByName(key);
  int32_t position = 0;
  for (const int16_t department : departments) {
    if (progress) progress(step, position++, FCount + 1);
    for (source->First(); !source->Eof(); source->Next()) {
      if (target->FindKey({fw::Variant(department), sourceKey->Value()})) {
        // A copy already in line is left alone: a close after a small
        // change writes only what changed.
        bool same = true;
        for (auto& [from, to] : columns) same = same && Same(*from, *to);
        if (same) continue;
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
  std::set<std::pair<std::string, std::string>> chart;
  for (source->First(); !source->Eof(); source->Next()) {
    chart.emplace(account->AsString(), sub->AsString());
  }
  int32_t position = 0;
  for (const int16_t department : departments) {
    if (progress) progress(3, position++, FCount + 1);
    const bool always = department == PSEUDO_DEPARTMENT || department == TOTAL_DEPARTMENT;
    for (source->First(); !source->Eof(); source->Next()) {
      if (target->FindKey({fw::Variant(department), account->Value(), sub->Value()})) {
        const bool keepOwn =
            !commonNames && !always && !targetName->AsString().empty() && sub->AsString() < "900";
        if (keepOwn || Same(*name, *targetName)) continue;
        target->Edit();
      } else {
        target->Append();
        target->FieldByName("B_ID")->SetValue(fw::Variant(department));
        target->FieldByName("kamoku_CD")->SetValue(account->Value());
        target->FieldByName("hojo_CD")->SetValue(sub->Value());
      }
      CopyValue(*name, *targetName);
      target->Post();
    }
  }
  // Copies of sub-accounts the chart no longer has.
  fw::TField* copyAccount = target->FieldByName("kamoku_CD");
  fw::TField* copySub = target->FieldByName("hojo_CD");
  target->First();
  while (!target->Eof()) {
    if (chart.count({copyAccount->AsString(), copySub->AsString()}) == 0) {
      target->Delete();
    } else {
      target->Next();
    }
  }
}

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
