/*
 * Rolls the input rows, level "0", up into the level rows, one cell column at a time. Each pass
 * keeps running sums for its own levels; a level row takes its sum and clears the runs it closes.
 * The passes read amounts from level "0" rows and write to other levels, so no total is summed
 * again and the order of the passes does not matter.
 */
#include "app/totals/monthly/month_rollups.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

bool Is(const TMonthRow& row, const char* level) { return row.Level == level; }
// Text order of the level codes; an empty level is never above anything.
bool Above(const TMonthRow& row, const char* level) {
  return !row.Level.empty() && row.Level > level;
}
bool AtLeast(const TMonthRow& row, const char* level) {
  return !row.Level.empty() && row.Level >= level;
}
// An input row's amount in the sums of levels 2 to 5.
TCurrency Signed(const TMonthRow& row, size_t k) {
  return row.G() == 119 ? -row.Amount(k) : row.Amount(k);
}

// Walks from the last row up because a level-1 row stands before its inputs: a level-1 row
// followed by inputs of 30 and 20 gets 50.
void Pass1(const std::vector<TMonthRow*>& rows, size_t k) {
  TCurrency s1;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    TMonthRow& row = **it;
    if (Above(row, "1")) {
      s1 = TCurrency();
    } else if (Is(row, "1")) {
      row.Cells[k] = TotalCell(s1);
      s1 = TCurrency();
    } else if (Is(row, "0") && row.FlgE == 1) {
      s1 += row.Amount(k);
    }
  }
}

void Pass2(const std::vector<TMonthRow*>& rows, size_t k) {
  TCurrency s2, s3;
  for (TMonthRow* r : rows) {
    TMonthRow& row = *r;
    // Level "9" sorts above "3" but must not break a run. A level-2 row clears s2 alone: an input
    // of 10, a level-2 row, an input of 20 and a level-3 row give 10 and 30.
    if (!Is(row, "9") && Above(row, "3")) {
      s2 = s3 = TCurrency();
    } else if (Is(row, "3")) {
      row.Cells[k] = TotalCell(s3);
      s2 = s3 = TCurrency();
    } else if (Is(row, "2")) {
      row.Cells[k] = TotalCell(s2);
      s2 = TCurrency();
    } else if (Is(row, "0")) {
      s2 += Signed(row, k);
      s3 += Signed(row, k);
    }
  }
}

void Pass3(const std::vector<TMonthRow*>& rows, size_t k, bool resetS51) {
  TCurrency s4, s5, s51;
  for (TMonthRow* r : rows) {
    TMonthRow& row = *r;
    if (!Is(row, "9") && AtLeast(row, "6")) {
      s4 = s5 = TCurrency();
      if (resetS51) s51 = TCurrency();
    } else if (Is(row, "51")) {
      row.Cells[k] = TotalCell(s51);
      s51 = TCurrency();
    } else if (Is(row, "5")) {
      row.Cells[k] = TotalCell(s5);
      s5 = s4 = TCurrency();
    } else if (Is(row, "4")) {
      row.Cells[k] = TotalCell(s4);
      s4 = TCurrency();
      // After an input of 100, a debit-side level-4 row and an input of 30, a level-5 row shows
      // 30; had the level-4 row been credit-side, it would show 130.
      if (row.DebitSide()) s5 = TCurrency();
    } else if (Is(row, "0")) {
      s4 += Signed(row, k);
      s5 += Signed(row, k);
      s51 += Signed(row, k);
    }
  }
}

void Pass4(const std::vector<TMonthRow*>& rows, size_t k) {
  TCurrency s6, s7, s8;
  for (TMonthRow* r : rows) {
    TMonthRow& row = *r;
    if (Is(row, "8")) {
      row.Cells[k] = TotalCell(s8);
      s7 = s6 = TCurrency();
    } else if (Is(row, "7")) {
      row.Cells[k] = TotalCell(s7);
      s6 = TCurrency();
    } else if (Is(row, "6")) {
      row.Cells[k] = TotalCell(s6);
      s6 = TCurrency();
    } else if (Is(row, "0")) {
      TCurrency amount;
      if (row.CreditSide()) amount = row.Amount(k);
      if (row.DebitSide()) amount = -row.Amount(k);
      s6 += amount;
      s7 += amount;
      s8 += amount;
    }
  }
}

size_t CellCount(const std::vector<TMonthRow*>& rows) {
  // The first row speaks for the rest: all rows must have equally many cells, since Amount(k)
  // indexes without a check.
  return rows.empty() ? 0 : rows.front()->Cells.size();
}

}  // namespace

void AddToCell(TMonthCell& cell, rtl::TCurrency amount) {
  // A filled cell keeps its 0: adding 50 and then -50 leaves 0, where TotalCell would give an
  // empty cell.
  if (!cell && amount == TCurrency()) return;
  cell = cell.value_or(TCurrency()) + amount;
}

TMonthCell TotalCell(rtl::TCurrency total) {
  if (total == TCurrency()) return std::nullopt;
  return total;
}

void tukibetuKei(const std::vector<TMonthRow*>& rows) {
  for (size_t k = 0; k < CellCount(rows); ++k) {
    Pass1(rows, k);
    Pass2(rows, k);
    Pass3(rows, k, true);
    Pass4(rows, k);
  }
}

void tukibetuKeiBS(const std::vector<TMonthRow*>& rows) {
  for (size_t k = 0; k < CellCount(rows); ++k) {
    Pass1(rows, k);
    Pass2(rows, k);
    Pass3(rows, k, false);
  }
}

}  // namespace app::totals
