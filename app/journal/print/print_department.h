#pragma once
// TPrintDepartment: the list "会計部門の選択" of both print dialogs and what
// choosing an item does to the program's current department.
//
// Item 0 is "自動按分" (the apportionment pseudo-department, department
// -1); item k + 1 is the k-th row of "BUMON" in code order. Choosing:
//   - a summary department ("F1" not 1): the department is checked and the
//     combined work journal of its input departments is built;
//   - item 0: checked as the apportionment pseudo-department (BumonKind
//     999);
//   - item 1 (department 0): the combined work journal, then the check;
//   - any other item: checked as an input department.
// The "自動按分" option applies to the first two items and to summaries.
// A refused check puts the list back on the item it showed when the
// mouse entered it; the department check has changed the program's
// current department for the rest of the run.

#include <cstdint>
#include <string>
#include <vector>

namespace app {
class TDM;
}

namespace app::journal::print {

class TPrintDepartment {
public:
  explicit TPrintDepartment(TDM& dm) noexcept : FDM(dm) {}

  // Reads the list and chooses the current department's item (none chosen
  // and department 0 show "自動按分").
  void Show();
  // The item chosen.
  void Change(int32_t item);
  // Remembers the shown item, to go back to when a check refuses.
  void MouseEnter() noexcept { FSaved = FIndex; }

  const std::vector<std::string>& Items() const noexcept { return FItems; }
  int32_t Index() const noexcept { return FIndex; }
  // Whether the "自動按分" option is offered.
  bool ApportionShown() const noexcept { return FApportionShown; }

private:
  TDM& FDM;
  std::vector<std::string> FItems;
  std::vector<int32_t> FCodes;  // codes of items 1, 2, ...
  int32_t FIndex = 0;
  int32_t FSaved = 0;
  bool FApportionShown = false;
};

}  // namespace app::journal::print
