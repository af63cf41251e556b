#pragma once
// The rows of the monthly report in memory, and the level totals rolled up
// over them.
//
// A row holds its month cells followed by the "計" cell; a cell is empty or
// an amount, and an empty cell reads as 0. The level totals compare the
// level "FlgA" as text, as the chart's level codes have always been
// compared here: "51" sorts between "5" and "6", and an empty level
// matches no level at all.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"

namespace app::totals {

using TMonthCell = std::optional<rtl::TCurrency>;

struct TMonthRow {
  std::string Code;
  std::string Name;
  std::string Level;  // "FlgA" as decimal text, "" when empty
  std::optional<int32_t> FlgB, FlgC, FlgD, FlgE, FlgG;
  TMonthCell Zen;  // "前残高"
  // The month columns in period order, then "計".
  std::vector<TMonthCell> Cells;
  bool Kubun = false;

  int32_t B() const noexcept { return FlgB.value_or(0); }
  int32_t G() const noexcept { return FlgG.value_or(0); }
  bool DebitSide() const noexcept { return FlgC == 0; }
  bool CreditSide() const noexcept { return FlgC == 1; }
  rtl::TCurrency Amount(size_t k) const noexcept { return Cells[k].value_or(rtl::TCurrency()); }
};

// Adds `amount` to a cell; an empty cell stays empty when nothing is added.
void AddToCell(TMonthCell& cell, rtl::TCurrency amount);
// A total as the level rows show it: empty when it is 0.
TMonthCell TotalCell(rtl::TCurrency total);

// The level totals of the activity statement over `rows` (in code order),
// on every month cell and "計":
//   level 1: the "FlgE" 1 input rows that follow it up to the next row of
//            level "1" or higher;
//   levels 2 and 3: the input rows since the last total of that level or
//            above (a "FlgG" 119 row counts negated);
//   levels 4, 5 and 51: likewise, level 4 of a debit-side row also closing
//            level 5's run;
//   levels 6, 7 and 8: the input rows' credit-side amounts less their
//            debit-side amounts, 8 running on from the first row.
void tukibetuKei(const std::vector<TMonthRow*>& rows);
// The same for the balance sheet: levels 1 to 5 and 51, where level 51
// runs on over the level-6 rows.
void tukibetuKeiBS(const std::vector<TMonthRow*>& rows);

}  // namespace app::totals
