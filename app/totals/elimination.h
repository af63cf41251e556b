#pragma once
// Internal-transaction elimination and the combined work journal of a
// summary department.

#include <cstdint>

namespace app {
class TDM;
class THeigouChooser;
}  // namespace app

namespace app::totals {

class TCalc5 {
public:
  explicit TCalc5(TDM& dm) noexcept : FDM(dm) {}

  // Adds to the work journal, for every line between two departments
  // combined into the current summary, an elimination line under "FlgT" 999
  // with the same slip, line, date, accounts and descriptions and the
  // amounts negated (several department copies of one line accumulate in
  // one row). Which lines are internal follows `NaitoriMode`: 0 "FlgW" 1,
  // 2 "FlgW" -1, 1 "FlgW" naming a combined department (the mark is then
  // rewritten: 8000 - "FlgT" when both departments belong to the same
  // summary at the class of `SelBumonNo`, 9999 otherwise). Only department
  // rows ("FlgT" > 0) are eliminated, never a summary's sum row of a common
  // line. A side is left empty where it is not eliminated: a "FlgG" 1
  // account unless it is a balance-sheet "区分間" account, and the ordinary
  // side of a line with one "区分間" account (unless the other is "非資金").
  // The copies of the eliminated lines stay in the work folder's "WTBL8".
  // Run once per freshly built work journal.
  void naitoriDenpyou();

  // The work journal of every input department combined into the summary:
  // `chooser` (the combined-department dialog; none: the stored marks
  // stand) lets the user mark them, whatever the answer the journal is
  // rebuilt from the marks; then `BumonNo` 0, `BumonCode` "0" and
  // `BumonKind` 0 (summary).
  void WDenpyou1Calc(THeigouChooser* chooser);

private:
  // naitoriDenpyou's marks, copies and eliminating rows, in the work
  // folder's transaction.
  void EliminateInternalLines();
  TDM& FDM;
};

}  // namespace app::totals
