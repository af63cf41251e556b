#pragma once
// The row filter of the trial balance prints (and of the statements that
// print the same work account table "kamoku"): which account rows a print
// keeps, from the print dialog's choices. The text is in the engine's filter
// syntax and is built only from fixed pieces; no typed text enters it.
//
//   "(" zero part ") " range part level-5 part " and FlgA is Not null "
//
// Zero part: every row (" 1=1 "), or only rows with an amount in one of the
// printed columns, optionally keeping every total of level 3 and above.
// Range part: all rows, no small accounts ("FlgE" 1) nor the "FlgG" 510
// row, or only totals from level 2 / level 3 up (and the "FlgG" 999 row).
// Level-5 part: the balance sheet drops its debit-side level-5 rows, the
// activity statements every level-5 row. A row without a level is a heading
// and never prints.

#include <cstdint>
#include <string>

namespace app::reports {

// The report chosen: the dialog's report list index.
enum class TTrialBalanceKind : int32_t {
  BalanceSheet = 0,  // "貸借対照表"
  PriorYear = 1,     // the activity statement against the prior year
  Budget = 2,        // the activity statement against the budget
};

// The dialog's radio indexes, as stored in its settings row.
struct TTrialBalanceFilterOptions {
  TTrialBalanceKind Kind = TTrialBalanceKind::BalanceSheet;
  // "０円の科目": 0 "印刷する", 1 "印刷しない".
  int32_t ZeroAccounts = 1;
  // "印刷範囲": 0 all accounts, 1 no small accounts, 2 level 2 and up
  // ("準大科目以上"), 3 level 3 and up ("大科目以上").
  int32_t Range = 0;
  // "大科目の0円" (read only while zero accounts are dropped): 0 "印刷する"
  // keeps every row of level 3 and up, 1 "印刷しない".
  int32_t ZeroMajor = 1;
};

// The filter text. An index out of its range reads as its first item.
std::string MakeFilter(const TTrialBalanceFilterOptions& options);

}  // namespace app::reports
