#include "app/totals/budget/department_choice.h"

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

bool ChooseDepartment(TDM& dm, int32_t code) {
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!bumon.FindKey({fw::Variant(code)})) return false;
  const TAppState saved = dm.State();
  if (dm.BumonChk(false)) return true;
  TAppState& state = dm.State();
  state.BumonNo = saved.BumonNo;
  state.BumonCode = saved.BumonCode;
  state.BumonName = saved.BumonName;
  state.BumonKind = saved.BumonKind;
  state.BumonLevel = saved.BumonLevel;
  state.SelBumonNo = saved.SelBumonNo;
  state.BumonCount = saved.BumonCount;
  return false;
}

std::vector<TDepartmentEntry> Departments(TDM& dm) {
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  std::vector<TDepartmentEntry> list;
  for (bumon.First(); !bumon.Eof(); bumon.Next()) {
    list.push_back(
        {bumon.FieldByName("code")->AsInteger(), bumon.FieldByName("Bumonmei")->AsString(),
         !bumon.FieldByName("F1")->IsNull() && bumon.FieldByName("F1")->AsInteger() == 1});
  }
  return list;
}

}  // namespace app::totals
