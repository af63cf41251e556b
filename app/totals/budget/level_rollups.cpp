/*
 * Fills in the total rows of one department's account list from running sums. Each pass adds up
 * input rows, stores the sum when it meets a total row and starts that sum again. Opening balances
 * are added as they stand, while in the prior year's figures expenses count as negative and are
 * turned back when stored in an expense total. Rows are matched to totals by position alone, so
 * the list must already be in screen order.
 */
#include "app/totals/budget/level_rollups.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

int32_t LevelOf(const TAccountRow& row) { return row.FlgA.value_or(-1); }
TCurrency AmountOf(const TAccountRow& row) { return ValueOf(row.Amounts[0]); }
void Store(TAccountRow& row, TCurrency sum) { row.Amounts[0] = StoredSum(sum); }

bool Expense(const TAccountRow& row) { return row.FlgC && *row.FlgC == 0; }
TCurrency Signed(const TAccountRow& row) { return Expense(row) ? -AmountOf(row) : AmountOf(row); }
void StoreInSide(TAccountRow& row, TCurrency sum) { Store(row, Expense(row) ? -sum : sum); }

template <typename Visit>
void Walk(std::vector<TAccountRow>& rows, bool forward, Visit visit) {
  if (forward) {
    for (TAccountRow& row : rows) visit(row);
  } else {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) visit(*it);
  }
}

}  // namespace

void RollUpOpenings(std::vector<TAccountRow>& rows, bool forward) {
  TCurrency s;
  // Read from the end, because a level 1 total stands before the small accounts it sums.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->Level(1)) {
      Store(*it, s);
      s = {};
    }
    if (it->FlgE == 1) s += AmountOf(*it);
  }
  TCurrency s2, s3;
  Walk(rows, forward, [&](TAccountRow& row) {
    if (row.Level(3)) {
      Store(row, s3);
      // A level 3 total closes the level 2 sum too, so the next level 2 total does not take in
      // rows from before it.
      s3 = s2 = {};
    }
    if (row.Level(2)) {
      Store(row, s2);
      s2 = {};
    }
    if (row.Level(0)) {
      s2 += AmountOf(row);
      s3 += AmountOf(row);
    }
  });
  TCurrency s4, s5;
  for (TAccountRow& row : rows) {
    if (row.Level(5)) {
      Store(row, s5);
      s5 = {};
    }
    if (row.Level(4)) {
      Store(row, s4);
      s4 = {};
      // The debit side ends here. Without this, 150000 on each side would put 300000 into the
      // credit side's level 5 total.
      if (Expense(row)) s5 = {};
    }
    if (row.Level(0)) {
      s4 += AmountOf(row);
      s5 += AmountOf(row);
    }
  }
}

TSideTotals OpeningTotals(std::vector<TAccountRow>& rows) {
  TSideTotals totals;
  for (TAccountRow& row : rows) {
    if (row.Level(0) && row.FlgC == 0) totals.Debit += AmountOf(row);
    if (row.Level(0) && row.FlgC == 1) totals.Credit += AmountOf(row);
    if (!row.Amounts[0]) row.Amounts[0] = TCurrency();
    // Runs after the filling with 0, so that rows which carry no amount end up empty again.
    if (row.Blank()) row.Amounts[0].reset();
  }
  return totals;
}

void RollUpPriorYear(std::vector<TAccountRow>& rows, bool forward) {
  TCurrency s1;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    // A row of level 2 or higher ends the run of small accounts, keeping them out of a level 1
    // total further up.
    if (LevelOf(*it) >= 2) s1 = {};
    if (it->Level(1)) {
      StoreInSide(*it, s1);
      s1 = {};
    }
    if (it->Level(0) && it->FlgE == 1) s1 += Signed(*it);
  }
  TCurrency s2, s3;
  Walk(rows, forward, [&](TAccountRow& row) {
    const int32_t level = LevelOf(row);
    if (level >= 4 && level <= 8) s2 = s3 = {};
    if (level == 3) {
      StoreInSide(row, s3);
      s3 = s2 = {};
    }
    if (level == 2) {
      StoreInSide(row, s2);
      s2 = {};
    }
    if (level == 0) {
      s2 += Signed(row);
      s3 += Signed(row);
    }
  });
  TCurrency s4;
  for (TAccountRow& row : rows) {
    if (row.Level(4)) {
      StoreInSide(row, s4);
      s4 = {};
    }
    if (row.Level(8)) s4 = {};
    if (row.Level(0)) s4 += Signed(row);
  }
  // s8 runs from the first row: the result line of the whole statement.
  TCurrency s6, s7, s8;
  for (TAccountRow& row : rows) {
    if (row.Level(8)) {
      // Results keep the sign of income less expense: 500 of income and 300 of expense give 200,
      // and a loss stays negative.
      Store(row, s8);
      s7 = s6 = {};
    }
    if (row.Level(7)) {
      Store(row, s7);
      s6 = {};
    }
    if (row.Level(6)) {
      Store(row, s6);
      s6 = {};
    }
    if (row.Level(0)) {
      s6 += Signed(row);
      s7 += Signed(row);
      s8 += Signed(row);
    }
  }
  for (TAccountRow& row : rows) {
    if (row.Level(9)) row.Amounts[0].reset();
    if ((row.Level(0) || row.Level(3)) && !row.Amounts[0]) row.Amounts[0] = TCurrency();
  }
}

}  // namespace app::totals
