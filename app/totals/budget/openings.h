#pragma once
// Tkurikoshi: the opening balances ("期首繰越") of the balance sheet per
// department, with the sub-account balances of Tkurikoshi2, the level
// totals and the debit and credit totals, which must agree.

#include <string>
#include <vector>

#include "app/totals/budget/figures_entry.h"
#include "app/totals/budget/level_rollups.h"

namespace app::totals {

struct TSubAccountRow {
  std::string Code;  // "hojo_CD"
  std::string Name;  // "補助科目名"
  TAmount Amount;    // "期首繰越"
};

class Tkurikoshi : public TFiguresEntry {
public:
  using TFiguresEntry::TFiguresEntry;

  // "借方合計" and "貸方合計" of the last recalculation or Enter.
  const TSideTotals& Totals() const noexcept { return FTotals; }
  bool CanEdit(size_t row) const override;
  // Enter in the grid: the side totals again and empty amounts made 0.
  void Enter();

  // "補助科目繰越金設定" is offered on accounts with sub-accounts.
  bool HasSubAccounts(size_t row) const;
  // Tkurikoshi2: the sub-accounts of the account of `row`.
  std::vector<TSubAccountRow> SubAccounts(size_t row);
  bool CanEditSubAccounts() const { return InputDepartment(); }
  bool SetSubAccount(size_t row, const std::string& hojo, TAmount amount);
  // The dialog closed: the account's balance becomes the sum of its
  // sub-accounts.
  void SubAccountsClosed(size_t row);

protected:
  const char* Column() const override { return "期首繰越"; }
  int32_t Statement() const override { return 1; }
  void RollUp(std::vector<TAccountRow>& rows) override;
  std::vector<TConsolidatedCopy> Copies() const override;
  std::vector<TAccountRow> ReadRows() override;

private:
  TSideTotals FTotals;
};

}  // namespace app::totals
