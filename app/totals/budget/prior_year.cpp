/*
 * CalcB recalculates in a fixed order: read the rows, total them, write them back, then redisplay.
 * The overrides supply the base class with the edit rule, the totalling and the consolidated copy.
 */
#include "app/totals/budget/prior_year.h"

#include "app/shell/data_module.h"
#include "app/totals/budget/level_rollups.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

// FlgG 112 and 132 open a row before its level or FlgE is looked at.
bool Tzenjitu::CanEdit(size_t index) const {
  if (index >= FRows.size() || !InputDepartment()) return false;
  const TAccountRow& row = FRows[index];
  if (row.FlgG == 112 || row.FlgG == 132) return true;
  return row.Level(0) && row.FlgG != 110 && row.FlgE != 10;
}

void Tzenjitu::CalcB() {
  std::vector<TAccountRow> rows = ReadRows();
  RollUp(rows);
  WriteRows(rows);
  ShowRows();
}

void Tzenjitu::RollUp(std::vector<TAccountRow>& rows) {
  RollUpPriorYear(rows, FDM.State().KamokuOrderFwd);
}

std::vector<TConsolidatedCopy> Tzenjitu::Copies() const {
  return {{"Mkamoku", {"前年実績"}, 2, "WM科目とAM科目が一致していません。"}};
}

void Tzenjitu::Refused() {
  FSink.Show("計算は中止されました。", "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

}  // namespace app::totals
