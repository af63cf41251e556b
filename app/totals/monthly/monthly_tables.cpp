/*
 * Works out the month numbers of a period and rebuilds the two monthly work tables for them.
 * tukibetuCreateTB2 checks the numbers first, then has Create make both tables empty, and
 * FillAccounts and FillLines copy the base rows, so "kamoku" and "kamoku2" must hold their rows
 * beforehand. Month numbers run on past 12 into the next year; MonthSpanOf yields them and
 * MonthColumnName folds them back into names.
 */
#include "app/totals/monthly/monthly_tables.h"

#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/rtl/exceptions.h"

namespace app::totals {

namespace {

// Fields 2 to 14 of both tables, copied by position from the work tables.
constexpr const char* FLAGS[] = {"FlgA", "FlgB", "FlgC", "FlgD", "FlgE", "FlgF", "FlgG",
                                 "FlgH", "FlgI", "FlgJ", "FlgK", "FlgL", "FlgAN"};
// The key, "科目名" and the 13 flags: 2 + 13 = 15. The copies stop before "kubun", which stays null
// with the fields after it.
constexpr int BASE_FIELDS = 15;  // "code" … "FlgAN"

// A null goes over as null, so an unset flag stays distinct from 0.
void CopyField(const fw::TField& source, fw::TField& target) {
  if (source.IsNull()) {
    target.Clear();
  } else {
    target.Assign(source);
  }
}

}  // namespace

std::string MonthColumnName(int32_t m) {
  // 12 stays 12 and 13 becomes 1; 4 and 16 would give the same name.
  return "　" + std::to_string(m <= 12 ? m : m - 12) + "月";
}

TMonthSpan MonthSpanOf(rtl::TDateTime from, rtl::TDateTime to) {
  uint16_t y = 0, sm = 0, em = 0, d = 0;
  rtl::DecodeDate(from, y, sm, d);
  rtl::DecodeDate(to, y, em, d);
  TMonthSpan span{sm, em};
  // April to March gives 4 and 3, so 3 becomes 15. The years are not looked at: April 2025 to
  // April 2026 gives 4 and 4, a single month, so the length of a period must be checked with
  // CalendarMonths.
  if (span.Etuki < span.Stuki) span.Etuki += 12;
  return span;
}

int32_t CalendarMonths(rtl::TDateTime from, rtl::TDateTime to) {
  return MonthIndexOf(to, from) + 1;
}

int32_t MonthIndexOf(rtl::TDateTime date, rtl::TDateTime from) {
  uint16_t sy = 0, sm = 0, y = 0, m = 0, d = 0;
  rtl::DecodeDate(from, sy, sm, d);
  rtl::DecodeDate(date, y, m, d);
  // November 2025 to February 2026: 12 * 1 + (2 - 11) = 3, the fourth column. An earlier month
  // gives a negative index.
  return 12 * (int32_t(y) - int32_t(sy)) + (int32_t(m) - int32_t(sm));
}

void TMonthlyTables::tukibetuCreateTB2(int32_t Stuki, int32_t Etuki) {
  // Two months of the same name would be two fields of one name; a month
  // past 23 names no month at all.
  if (Stuki < 1 || Stuki > 23 || Etuki < 1 || Etuki > 23 || Etuki - Stuki >= MaxTukiCount) {
    // 4 to 15 differ by 11 and pass; 4 to 16 differ by 12 and stop here, before Create deletes
    // anything.
    throw rtl::Exception("月別集計の期間は１２ヶ月以内で指定してください。");
  }
  Create("Mtukibetu", false, Stuki, Etuki);
  Create("Mtukibetu2", true, Stuki, Etuki);
  FillAccounts();
  FillLines();
}

void TMonthlyTables::Create(const std::string& name, bool lines, int32_t Stuki, int32_t Etuki) {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Work(), name);
  if (table->Exists()) table->DeleteTable();
  auto& fields = table->TableFieldDefs();
  fields.Clear();
  if (lines) {
    fields.Add("SNo", fw::TFieldType::ftInteger);
  } else {
    fields.Add("code", fw::TFieldType::ftString, 5);
  }
  fields.Add("科目名", fw::TFieldType::ftString, 40);
  for (const char* flag : FLAGS) fields.Add(flag, fw::TFieldType::ftInteger);
  fields.Add("kubun", fw::TFieldType::ftInteger);
  if (lines) {
    // Takes the place of "dumy", so that "前残高" and the month columns have the same positions in
    // both tables.
    fields.Add("Code", fw::TFieldType::ftString, 5);
  } else {
    fields.Add("dumy", fw::TFieldType::ftInteger);
  }
  fields.Add("前残高", fw::TFieldType::ftCurrency);
  for (int32_t m = Stuki; m <= Etuki; ++m)
    fields.Add(MonthColumnName(m), fw::TFieldType::ftCurrency);
  fields.Add("計", fw::TFieldType::ftCurrency);

  auto& indexes = table->IndexDefs();
  indexes.Clear();
  if (lines) {
    indexes.Add("", "SNo", fw::ixPrimary | fw::ixUnique);
    indexes.Add("Ccode", "FlgC;Code", 0);
    indexes.Add("FlgCBcode", "FlgC;FlgB;SNo", 0);
  } else {
    indexes.Add("", "code", fw::ixPrimary | fw::ixUnique);
    indexes.Add("FlgCBcode", "FlgC;FlgB;code", 0);
  }
  table->CreateTable();
}

void TMonthlyTables::FillAccounts() {
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  kamoku->SetIndexName("");  // the primary index: code order
  kamoku->Open();
  std::unique_ptr<korval::TKORVALTable> report = FDM.NewTable(FDM.Work(), "Mtukibetu");
  report->Open();
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    report->Append();
    // Relies on the first fifteen fields of "kamoku" having the order Create gives them; a field
    // moved in one table only would put values under the wrong name.
    for (int i = 0; i < BASE_FIELDS; ++i) CopyField(*kamoku->Fields(i), *report->Fields(i));
    report->Post();
  }
}

void TMonthlyTables::FillLines() {
  std::unique_ptr<korval::TKORVALTable> kamoku2 = FDM.NewTable(FDM.Work(), "kamoku2");
  kamoku2->Open();
  std::unique_ptr<korval::TKORVALTable> report = FDM.NewTable(FDM.Work(), "Mtukibetu2");
  report->Open();
  for (kamoku2->First(); !kamoku2->Eof(); kamoku2->Next()) {
    report->Append();
    // Starts at 1 because position 0 here is "SNo", which is filled by name below, as is "Code" at
    // position 16.
    for (int i = 1; i < BASE_FIELDS; ++i) CopyField(*kamoku2->Fields(i), *report->Fields(i));
    CopyField(*kamoku2->FieldByName("code"), *report->FieldByName("Code"));
    CopyField(*kamoku2->FieldByName("SNo"), *report->FieldByName("SNo"));
    report->Post();
  }
}

}  // namespace app::totals
