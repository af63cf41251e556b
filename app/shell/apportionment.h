#pragma once
// Apportionment of a common journal line (department 0) over the
// departments by the per-mille ratios of an account's "anbunwari" row.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/currency.h"

namespace app {

// One "anbunwari" row: "合計" and the ratio of departments 1..n (index 0 is
// department 1).
struct TRatioRow {
  int32_t Total = 0;
  std::vector<int32_t> Ratios;
  bool AllZero() const noexcept;
};

// The ratios a common line is split by when both of its accounts may carry
// a row: the side whose row totals 1000, else the first side (debit, then
// credit) with a non-zero ratio; none when neither has one. The line is
// split once, by that one row.
const TRatioRow* ChooseRatios(const TRatioRow* debit, const TRatioRow* credit) noexcept;

// The shares of `amount` for departments 1..n: ratio x amount / 1000, cut
// toward zero to whole units; what is left goes to the department with the
// largest ratio (the first of equals), so the shares add up to the amount.
// All ratios 0: every share is 0.
std::vector<rtl::TCurrency> Apportion(rtl::TCurrency amount, const std::vector<int32_t>& ratios);

}  // namespace app
