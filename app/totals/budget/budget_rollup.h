#pragma once
// The budget of one department's activity-statement rows: the row formula
// of the current budget and the level totals of the eleven budget columns.
//
// Signs: every total is kept in its own row's side. Levels 1 to 5 add input
// rows with their side's sign (income plus, expense minus) and store the sum
// negated again on an expense row, so an expense total over expense rows is
// positive and a total over both shows income less expense in its own side.
// Difference rows (levels 6 to 8) take income plus and expense minus and
// store that as it is.

#include <array>
#include <string>
#include <vector>

#include "app/totals/budget/account_rows.h"

namespace app::totals {

// The columns of a budget row, in this order; the first eleven are rolled
// up, all sixteen are normalised to 0 after a recalculation.
enum TBudgetColumn : size_t {
  bcInitial,      // 当初予算
  bcCorrection1,  // 補正額１ ... 補正額４ count into the budget when included
  bcCorrection2,
  bcCorrection3,
  bcCorrection4,
  bcCorrection5,  // rolled up, never entered and never part of the budget
  bcBudget,       // 予算
  bcPrior,        // 前年度予算
  bcChange,       // 予算増減額 = 予算 - 前年度予算
  bcNext,         // 次年度予算
  bcNextChange,   // 予算増減額２ = 次年度予算 - 予算
  bcRolledUp,     // the number of rolled-up columns
  bcLast = 16     // with 期首繰越, 前残高, 借方, 貸方, 残高
};

const std::vector<std::string>& BudgetColumns();

// Which of the corrections 1 to 4 count into "予算" ("Head"."chk1"-"chk4").
using TIncluded = std::array<bool, 4>;

// "予算", "予算増減額" and "予算増減額２" of one row; 0 is stored empty.
void ApplyRowFormula(TAccountRow& row, const TIncluded& included);
// The same for "予算増減額２" alone (the next year's page).
void ApplyNextYearFormula(TAccountRow& row);

// Levels 1 to 8 of the rows of one department in code order, then the
// empty amounts made 0 (headings left empty). `forward` is the walk of the
// level-2 and level-3 totals.
void RollUpBudget(std::vector<TAccountRow>& rows, const TIncluded& included, bool forward);

}  // namespace app::totals
