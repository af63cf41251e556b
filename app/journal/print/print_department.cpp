/*
 * Fills the department list and carries a choice over into the program's shared state. Show reads
 * the rows, finds the item for the current department and passes it to Change, which sets the
 * department in the state, runs the check and, for some items, builds the combined journal. FItems
 * has one entry more than FCodes, so item n has its code at n - 1.
 */
#include "app/journal/print/print_department.h"

#include <exception>
#include <string>

#include "app/shell/data_module.h"
#include "app/totals/elimination.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace app::journal::print {

void TPrintDepartment::Show() {
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (!bumon.Active()) bumon.Open();
  FItems = {"自動按分"};
  FCodes.clear();
  for (bumon.First(); !bumon.Eof(); bumon.Next()) {
    FItems.push_back(bumon.FieldByName("Bumonmei")->AsString());
    FCodes.push_back(bumon.FieldByName("code")->AsInteger());
  }
  TAppState& state = FDM.State();
  if (state.BumonCode.empty()) state.BumonCode = "1";
  // Department 0 overrides even the "1" just filled in, so that the search below ends at item 0.
  if (state.BumonNo == 0) {
    state.BumonNo = -1;
    state.BumonCode = "-1";
  }
  // The item of BumonCode; "-1" (and any text that is no code) is item 0.
  int32_t item = 0;
  // Stays -1 when the text isn't a number, as std::stoi throws then.
  int32_t current = -1;
  try {
    current = std::stoi(state.BumonCode);
  } catch (const std::exception&) {}
  for (size_t i = 0; i < FCodes.size(); ++i) {
    if (FCodes[i] == current) item = int32_t(i) + 1;
  }
  FIndex = item;
  FSaved = item;
  Change(item);
}

void TPrintDepartment::Change(int32_t item) {
  if (item < 0 || size_t(item) >= FItems.size()) return;
  FIndex = item;
  TAppState& state = FDM.State();
  FApportionShown = false;
  FDM.JA = 0;
  // With codes 0, 10, 20, item 3 gives 20. Item 0 looks up the row of code 0 but stores -1 as the
  // department.
  const int32_t code = item == 0 ? 0 : FCodes[size_t(item) - 1];
  state.BumonNo = item == 0 ? -1 : code;
  state.BumonCode = std::to_string(state.BumonNo);
  korval::TKORVALTable& bumon = FDM.BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!bumon.Locate("code", fw::Variant(code), {})) return;
  bool accepted = true;
  if (item != 0 && bumon.FieldByName("F1")->AsInteger() != 1) {
    FApportionShown = true;
    FDM.heigouShow = 1;
    accepted = FDM.BumonChk(false);
    if (accepted) totals::TCalc5(FDM).WDenpyou1Calc(FDM.HeigouChooser);
  } else if (item == 0) {
    FApportionShown = true;
    FDM.JA = 1;
    accepted = FDM.BumonChk(false);
  } else if (item == 1) {
    FApportionShown = true;
    totals::TCalc5(FDM).WDenpyou1Calc(FDM.HeigouChooser);
    accepted = FDM.BumonChk(false);
  } else {
    accepted = FDM.BumonChk(true);
  }
  // Only the list goes back; BumonNo and BumonCode keep the refused choice.
  if (!accepted) FIndex = FSaved;
  FDM.JA = 0;
  FDM.heigouShow = 0;
}

}  // namespace app::journal::print
