#pragma once
// The level totals of the opening balances and of the prior year's actuals,
// over the rows of one department in the screen's order. Each works on the
// first amount of the rows.

#include <vector>

#include "app/totals/budget/account_rows.h"

namespace app::totals {

struct TSideTotals {
  rtl::TCurrency Debit, Credit;  // "借方合計", "貸方合計"
};

// Opening balances ("期首繰越") of the balance sheet, debit side first and
// each side in code order. Totals are plain sums in their own side: level 1
// the small accounts after it, levels 2 and 3 the input rows above them,
// levels 4 and 5 the same a tier higher (level 5 takes everything after the
// debit side's level-4 total). `forward` is the level-2 and level-3 walk.
void RollUpOpenings(std::vector<TAccountRow>& rows, bool forward);
// The side totals of the input rows, and the empty amounts made 0
// (headings left empty). Also run on every Enter in the grid.
TSideTotals OpeningTotals(std::vector<TAccountRow>& rows);

// Prior year's actuals ("前年実績") of the activity statement in code order:
// input rows count income plus and expense minus, totals of levels 1 to 4
// are kept in their own side, results (levels 6 to 8) are income less
// expense.
void RollUpPriorYear(std::vector<TAccountRow>& rows, bool forward);

}  // namespace app::totals
