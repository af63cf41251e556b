/*
 * Computes a department's budget columns and level totals in memory, on rows that must be in code
 * order and hold at least the eleven rolled-up amounts. RollUpBudget makes several walks; each
 * adds detail rows into running sums and stores a sum when it meets a row of the matching level.
 * Stored totals of levels 1 to 8 are never added into one another. FillZeros comes last, because
 * storing a sum leaves 0 as empty.
 */
#include "app/totals/budget/budget_rollup.h"

namespace app::totals {

namespace {

using rtl::TCurrency;
using TSums = std::array<TCurrency, bcRolledUp>;

bool Expense(const TAccountRow& row) { return row.FlgC && *row.FlgC == 0; }

// The value an input row adds to a total: income plus, expense minus.
TCurrency Signed(const TAccountRow& row, size_t column) {
  const TCurrency value = ValueOf(row.Amounts[column]);
  return Expense(row) ? -value : value;
}

void AddSigned(TSums& sums, const TAccountRow& row) {
  for (size_t c = 0; c < bcRolledUp; ++c) sums[c] += Signed(row, c);
}

// A total stored in its own row's side.
void StoreInSide(TAccountRow& row, const TSums& sums) {
  // Expenses of 300 and 200 sum to -500; an expense row stores 500, another row -500.
  for (size_t c = 0; c < bcRolledUp; ++c) {
    row.Amounts[c] = StoredSum(Expense(row) ? -sums[c] : sums[c]);
  }
}

void StorePlain(TAccountRow& row, const TSums& sums) {
  for (size_t c = 0; c < bcRolledUp; ++c) row.Amounts[c] = StoredSum(sums[c]);
}

int32_t LevelOf(const TAccountRow& row) { return row.FlgA.value_or(-1); }

// Walks from the last row up, so a level 1 row collects the FlgE 1 inputs that follow it, down to
// the next row of level 1 or more.
void LevelOne(std::vector<TAccountRow>& rows) {
  TSums s{};
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int32_t level = LevelOf(*it);
    if (level >= 2) s = {};
    if (level == 1) {
      StoreInSide(*it, s);
      s = {};
    }
    if (level == 0 && it->FlgE == 1) AddSigned(s, *it);
  }
}

// The formula runs first so that an input's budget is current before it is added. Level 3 clears
// both sums, level 2 just its own, so several level 2 groups can make up one level 3 total.
void LevelsTwoThree(TAccountRow& row, TSums& a2, TSums& a3, const TIncluded& included) {
  ApplyRowFormula(row, included);
  const int32_t level = LevelOf(row);
  if (level >= 4 && level <= 8) a2 = a3 = {};
  if (level == 3) {
    StoreInSide(row, a3);
    a3 = a2 = {};
  }
  if (level == 2) {
    StoreInSide(row, a2);
    a2 = {};
  }
  if (level == 0) {
    AddSigned(a2, row);
    AddSigned(a3, row);
  }
}

void LevelsFourFive(std::vector<TAccountRow>& rows) {
  TSums a4{}, a5{};
  for (TAccountRow& row : rows) {
    const int32_t level = LevelOf(row);
    if (level >= 6 && level <= 8) a4 = a5 = {};
    if (level == 5) {
      StoreInSide(row, a5);
      a5 = a4 = {};
    }
    if (level == 4) {
      StoreInSide(row, a4);
      a4 = {};
    }
    if (level == 0) {
      AddSigned(a4, row);
      AddSigned(a5, row);
    }
  }
}

// A8 is never reset: the result line runs from the first row.
void Differences(std::vector<TAccountRow>& rows) {
  TSums a6{}, a7{}, a8{};
  for (TAccountRow& row : rows) {
    const int32_t level = LevelOf(row);
    if (level == 8) StorePlain(row, a8);
    if (level == 7) {
      StorePlain(row, a7);
      a7 = a6 = {};
    }
    if (level == 6) {
      StorePlain(row, a6);
      a6 = {};
    }
    // With income 1000 and expense 700, then 50 and 150, the level 6 rows after each pair show 300
    // and -100, and a level 7 row after them 200.
    if ((level == 0 || level == 10) && row.FlgC && (*row.FlgC == 0 || *row.FlgC == 1)) {
      AddSigned(a6, row);
      AddSigned(a7, row);
      AddSigned(a8, row);
    }
  }
}

void FillZeros(std::vector<TAccountRow>& rows) {
  for (TAccountRow& row : rows) {
    const bool blank = row.Blank();
    for (size_t c = 0; c < bcLast && c < row.Amounts.size(); ++c) {
      if (blank) {
        row.Amounts[c].reset();
      } else if (!row.Amounts[c]) {
        row.Amounts[c] = TCurrency();
      }
    }
  }
}

}  // namespace

const std::vector<std::string>& BudgetColumns() {
  static const std::vector<std::string> columns = {
      "当初予算", "補正額１",   "補正額２",   "補正額３",   "補正額４",     "補正額５",
      "予算",     "前年度予算", "予算増減額", "次年度予算", "予算増減額２", "期首繰越",
      "前残高",   "借方",       "貸方",       "残高"};
  return columns;
}

void ApplyRowFormula(TAccountRow& row, const TIncluded& included) {
  TCurrency budget = ValueOf(row.Amounts[bcInitial]);
  // The loop ends at 補正額４. Initial 1000, 補正額１ 200 included, 補正額２ 50 not included and prior 900
  // give a budget of 1200 and a change of 300.
  for (size_t n = 0; n < included.size(); ++n) {
    if (included[n]) budget += ValueOf(row.Amounts[bcCorrection1 + n]);
  }
  row.Amounts[bcBudget] = StoredSum(budget);
  row.Amounts[bcChange] = StoredSum(budget - ValueOf(row.Amounts[bcPrior]));
  // Last, as it reads the budget just stored.
  ApplyNextYearFormula(row);
}

void ApplyNextYearFormula(TAccountRow& row) {
  row.Amounts[bcNextChange] =
      StoredSum(ValueOf(row.Amounts[bcNext]) - ValueOf(row.Amounts[bcBudget]));
}

void RollUpBudget(std::vector<TAccountRow>& rows, const TIncluded& included, bool forward) {
  LevelOne(rows);
  TSums a2{}, a3{};
  // A level 2 or 3 row receives the inputs above it when walking forward, those below it when
  // walking backward.
  if (forward) {
    for (TAccountRow& row : rows) LevelsTwoThree(row, a2, a3, included);
  } else {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) LevelsTwoThree(*it, a2, a3, included);
  }
  LevelsFourFive(rows);
  Differences(rows);
  FillZeros(rows);
}

}  // namespace app::totals
