/*
 * Assembles the print filter by joining fixed text pieces, each picked by one option. The options
 * only select pieces and are never written into the text, so a choice cannot break its syntax.
 */
#include "app/reports/trial_balance_filter.h"

namespace app::reports {

namespace {

// The amounts each report prints; a row with any of them not zero shows.
constexpr const char* ZERO_PART_BALANCE =
    " ([前残高]<>0) or ([借方]<>0) or ([貸方]<>0) or ([残高合計]<>0) ";
constexpr const char* ZERO_PART_PRIOR =
    " ([前残高]<>0) or ([借方]<>0) or ([貸方]<>0) or ([残高合計]<>0) or ([前年実績]<>0) ";
constexpr const char* ZERO_PART_BUDGET =
    " ([前残高]<>0) or ([借方]<>0) or ([貸方]<>0) or ([残高合計]<>0) or ([予算]<>0) ";

// Indexed by Range. Each non-empty piece starts with " and " because it is appended straight after
// the bracketed zero part.
constexpr const char* RANGE_PART[4] = {
    "",
    " and (FlgE<>1)  and (FlgG<>510)",
    " and ((FlgA>=2) or (FlgG=999)) ",
    " and ((FlgA>=3) or (FlgG=999)) ",
};

}  // namespace

std::string MakeFilter(const TTrialBalanceFilterOptions& options) {
  const bool balanceSheet = options.Kind == TTrialBalanceKind::BalanceSheet;
  std::string zero = " 1=1 ";
  if (options.ZeroAccounts == 1) {
    switch (options.Kind) {
      case TTrialBalanceKind::PriorYear:
        zero = ZERO_PART_PRIOR;
        break;
      case TTrialBalanceKind::Budget:
        zero = ZERO_PART_BUDGET;
        break;
      default:
        zero = ZERO_PART_BALANCE;
        break;
    }
    if (options.ZeroMajor == 0) zero += " or (FlgA>=3) ";
  }
  const int32_t range = options.Range >= 0 && options.Range <= 3 ? options.Range : 0;
  // The brackets matter: the zero part is a chain of "or" terms, and without them the following
  // "and" terms would bind to its last term only.
  std::string filter = "(" + zero + ") ";
  filter += RANGE_PART[range];
  filter += balanceSheet ? " and Not (FlgA=5 and FlgC=0)  " : " and Not (FlgA=5) ";
  filter += " and FlgA is Not null ";
  return filter;
}

}  // namespace app::reports
