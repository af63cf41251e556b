#pragma once
// Making a department current from the entry screens. The data module's
// BumonChk moves the shared state onto the new department before it asks
// which departments a summary combines; when the user cancels that
// question, the state is put back so the screen goes on with the
// department it shows.

#include <cstdint>
#include <string>
#include <vector>

namespace app {
class TDM;
}

namespace app::totals {

// Makes `code` the current department, the shared department table's row
// with it; false (the previous department still current, and the row back
// on it) when it is unknown or BumonChk refused it.
bool ChooseDepartment(TDM& dm, int32_t code);

// The departments of "BUMON" in code order: code and whether it is an
// input department ("F1" 1). The shared department table's row stays.
struct TDepartmentEntry {
  int32_t Code = 0;
  std::string Name;
  bool Input = false;
};
std::vector<TDepartmentEntry> Departments(TDM& dm);

}  // namespace app::totals
