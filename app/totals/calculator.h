#pragma once
// The calculators of one report run. A period dialog (or the new fiscal
// year) runs, for the department chosen in the data module's state:
//
//   TCalc1 calc(dm, sink);
//   calc.makeDenpyou();                  // work journal "denpyou1"
//   if (summary && eliminate) TCalc5(dm).naitoriDenpyou();
//   calc.CreateTable(false);             // "kamoku", "kamoku2", "hojokamoku", "WTBL7"
//   if (!calc.Calc1(kisyu, from, to, false)) { /* the run failed; stay in the dialog */ }
//   calc.Calc2(false);
//   calc.CalcC();
//
// and the report screens then read the work tables of the work folder:
//
// "kamoku" (one row per account and level row, key "code"): "前残高" the
//   balance before the period, "借方"/"貸方" the period's debits and credits,
//   "残高" the movement on the account's side, "残高合計" the balance at the
//   period end, "差異" budget minus balance (activity statement, "FlgB" 2)
//   or the movement (balance sheet), "比"/"実績比" the balance as per cent
//   of the budget / prior-year actual (empty when there is none or above
//   1000). After CalcC every money cell of a visible row holds an amount;
//   heading rows ("FlgA" 9 or empty) are empty.
// "hojokamoku": the same per sub-account ("前残高" … "差異").
// "WTBL7": per account, side and description (the text of "tekiyou1" before
//   its first "／", "その他" when empty): "kin0" before the period, "kinL",
//   "kinR" the period's debits and credits, "kin1" the balance at the end,
//   "kin2" the movement, "Cnt" the line sides counted.
// "kamoku2": the fund-flow list with its budgets, balances and "比".
//
// The options come from the state: `SeiriMode` (adjusting slips 0 include,
// 1 exclude, 2 only), `MikessaiMode` (unsettled slips 0 include,
// 1 exclude), `BumonKind`/`BumonNo`/`BumonCode` (the department),
// `ShinnendoMode`, `KamokuOrderFwd`. Amounts are summed as currency.
// Each step writes its work tables in one transaction on the work folder:
// a step that fails leaves them as the step before left them.

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::totals {

// Shown when a line posts through a sub-account code that names no
// redirection target; the run stops.
extern const char* const MSG_BAD_SUB_ACCOUNT;

class TCalc1 {
public:
  TCalc1(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // Rebuilds the work journal of the current department: an input
  // department's own lines and its apportioned shares of the common lines;
  // for a summary department those of every input department combined into
  // it ("BUMON" "F1" 1 and "F11" 1, in code order), which leaves `BumonNo`
  // and `BumonCode` at the last of them (the caller restores both).
  void makeDenpyou();

  // Rebuilds "kamoku", "kamoku2", "hojokamoku" from the department's
  // figures (a summary department: the common chart with the combined
  // departments' openings, budgets and prior-year actuals added up), puts
  // the opening balance into "前残高", empties the period columns and
  // recreates "WTBL7" empty. `flg` (the elimination option) does not change
  // the result.
  void CreateTable(bool flg);

  // Adds the counted lines of the work journal dated from `kisyu` (fiscal
  // start) to `to` into "kamoku", "hojokamoku" and "WTBL7": lines from
  // `from` on are the period's, earlier ones move "前残高". False, after
  // the message MSG_BAD_SUB_ACCOUNT, when a line of a redirecting account
  // carries a sub-account code outside its range; the tables are then left
  // as CreateTable made them and the run must stop. `naitoriF` is unused.
  [[nodiscard]] bool Calc1(rtl::TDateTime kisyu, rtl::TDateTime from, rtl::TDateTime to,
                           bool naitoriF);

  // Level totals, special rows, balances, differences and ratios of
  // "kamoku" and "kamoku2". `naitoriF` is unused.
  void Calc2(bool naitoriF);

  // Empty amounts of "kamoku" become 0; heading rows are emptied.
  void CalcC();

  // 1 while the general ledger's menu runs the totals: Calc2 then keeps the
  // account names whole instead of shortening them after their "／".
  int32_t MotocyouCalc = 0;

private:
  // CreateTable's copy of the chart and its opening balances, in the work
  // folder's transaction.
  void CopyTables();
  void CombinedCopy();

  TDM& FDM;
  fw::TMessageSink& FSink;
};

// How a journal line counts in a run.
enum class TLinePlace : uint8_t { NotCounted, BeforePeriod, InPeriod };

// The place of a line dated `hizuke` with the adjusting mark `flgU` and the
// unsettled mark `flgV`. Lines before the fiscal start or after the period
// end never count; `seiriMode` 1 drops adjusting lines, 2 keeps only them in
// the period (the others still move the opening); `mikessaiMode` 1 drops
// unsettled lines.
TLinePlace PlaceOfLine(rtl::TDateTime hizuke, int32_t flgU, int32_t flgV, rtl::TDateTime kisyu,
                       rtl::TDateTime from, rtl::TDateTime to, int32_t seiriMode,
                       int32_t mikessaiMode) noexcept;

// The description a line is totalled under: "tekiyou1" up to its first
// "／", at most 40 characters, "その他" when that leaves nothing.
std::string DescriptionOf(const std::string& tekiyou1);

}  // namespace app::totals
