#include "app/totals/budget/department_choice.h"

#include <memory>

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
  // The main window's next button takes the current row, and the prints
  // name the facility of the work head: both go back to the department
  // that stays current.
  bumon.FindKey({fw::Variant(saved.BumonNo)});
  std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
  head->Open();
  if (!head->IsEmpty()) {
    head->Edit();
    head->FieldByName("施設名")->SetAsString(saved.BumonName);
    head->Post();
  }
  return false;
}

std::vector<TDepartmentEntry> Departments(TDM& dm) {
  // A cursor of its own: the shared one is the main window's current row.
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  std::vector<TDepartmentEntry> list;
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    list.push_back(
        {bumon->FieldByName("code")->AsInteger(), bumon->FieldByName("Bumonmei")->AsString(),
         !bumon->FieldByName("F1")->IsNull() && bumon->FieldByName("F1")->AsInteger() == 1});
  }
  return list;
}

}  // namespace app::totals
