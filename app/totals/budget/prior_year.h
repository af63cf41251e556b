#pragma once
// Tzenjitu: the prior year's actuals ("前年実績") of the activity statement
// per department, with their level totals (CalcB).

#include "app/totals/budget/figures_entry.h"

namespace app::totals {

class Tzenjitu : public TFiguresEntry {
public:
  using TFiguresEntry::TFiguresEntry;

  bool CanEdit(size_t row) const override;
  // The roll-up of the current department (also run before printing and at
  // close).
  void CalcB();

protected:
  const char* Column() const override { return "前年実績"; }
  int32_t Statement() const override { return 2; }
  void RollUp(std::vector<TAccountRow>& rows) override;
  std::vector<TConsolidatedCopy> Copies() const override;
  void Refused() override;
};

}  // namespace app::totals
