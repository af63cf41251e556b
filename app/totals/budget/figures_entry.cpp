/*
 * Recalculates and edits one amount column of the account table for the department held in the
 * shared state. A recalculation reads the rows, lets the derived screen roll up the totals, posts
 * them and refills the list on screen. For a summary department the consolidated amounts are
 * copied in first, so the totals build on them. Rows are read and written for whichever department
 * is current, so the choice has to come before either.
 */
#include "app/totals/budget/figures_entry.h"

#include <algorithm>
#include <memory>

#include "app/shell/data_module.h"
#include "app/totals/budget/department_choice.h"
#include "engine/components/korval_table.h"

namespace app::totals {

TFiguresEntry::TFiguresEntry(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

bool TFiguresEntry::DepartmentChange(int32_t code) {
  if (!ChooseDepartment(FDM, code)) {
    Refused();
    ShowRows();
    return false;
  }
  if (InputDepartment()) {
    for (const TDepartmentEntry& entry : Departments(FDM)) {
      if (!entry.Input || entry.Code < 1) continue;
      if (!ChooseDepartment(FDM, entry.Code)) {
        Refused();
        continue;
      }
      RecalculateCurrent();
    }
    // The walk leaves the last input department current, so the requested one is chosen again
    // before its rows are calculated and shown.
    ChooseDepartment(FDM, code);
  }
  RecalculateCurrent();
  return true;
}

bool TFiguresEntry::Recalculate() { return DepartmentChange(FDM.State().BumonNo); }

void TFiguresEntry::RecalculateCurrent() {
  if (FDM.State().BumonKind == 0) {
    TCalc5Consolidation calc5(FDM);
    calc5.WKDataCopy();
    calc5.Goukei();
    for (const TConsolidatedCopy& copy : Copies()) {
      CopyConsolidated(FDM, FSink, FDM.State().BumonNo, copy);
    }
  }
  std::vector<TAccountRow> rows = ReadRows();
  RollUp(rows);
  WriteRows(rows);
  ShowRows();
}

void TFiguresEntry::SetShowZero(bool value) {
  FShowZero = value;
  ShowRows();
}

bool TFiguresEntry::InputDepartment() const { return FDM.State().BumonKind == 1; }

bool TFiguresEntry::SetAmount(size_t index, TAmount amount) {
  if (!CanEdit(index)) return false;
  FRows[index].Amounts[0] = amount;
  WriteRows({FRows[index]});
  FRows[index].Stored = FRows[index].Amounts;
  return true;
}

std::vector<TAccountRow> TFiguresEntry::ReadRows() {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  return ReadAccountRows(*table, FDM.State().BumonNo, Statement(), {Column()});
}

void TFiguresEntry::WriteRows(const std::vector<TAccountRow>& rows) {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  WriteAccountRows(*table, FDM.State().BumonNo, {Column()}, rows);
}

void TFiguresEntry::ShowRows() {
  FRows = ReadRows();
  // Hidden rows, empty amounts among them, are missing from FRows only. Recalculation reads the
  // table again, so row indexes can shift but totals do not.
  if (!FShowZero) {
    std::erase_if(FRows, [](const TAccountRow& row) {
      return row.Amounts[0].value_or(rtl::TCurrency()) == rtl::TCurrency();
    });
  }
}

}  // namespace app::totals
