#pragma once
// The department breakdown (内訳表) of a summary department: for every
// account, one money column per department the summary combines, then
// "部門0" (the total over the input departments, titled "合計"), "naitori"
// (internal-transaction elimination, "内部取引消去") and "kei" ("部門0" +
// "naitori", "計"). The figures are worked out in memory and written to the
// work folder's "utiwake" (the chart of accounts, three blocks "kubun":
// 1 actual, 2 budget of the year, 3 budget of the next year) and
// "utiwake2" (the fund-flow chart, the same blocks), which the breakdown
// screen and its prints read.
//
// A run, after the work journal of the summary is made:
//
//   TUtiwake calc(dm, sink);
//   if (auto refused = calc.utiwakeCreateTable(rg3, naitoriF)) { /* message */ }
//   if (auto failed = calc.utiwakeCalc1(kdate, sdate, edate, naitoriF)) { /* message */ }
//   calc.utiwakeCalc2();
//   calc.utiwakeCalc3();
//   calc.utiwakeZero();   // writes both tables
//
// Amount column j (0-based) is field 8 + j of both tables. Every sum is
// currency; an empty cell counts as 0 and is written once something is
// added to it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/totals/period/period_run.h"
#include "app/totals/work_rows.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::totals {

// Shown when a breakdown would need more columns, or higher department
// codes, than it holds.
extern const char* const MSG_BREAKDOWN_TOO_LARGE;
// Shown, once per line, for a fund-flow line whose debit side finds no row.
extern const char* const MSG_FUND_FLOW_LINE;

// The amount columns of a breakdown and the departments behind them.
struct TBreakdownColumns {
  // At most 98 selected departments, codes 0 to 99.
  static constexpr int32_t MaxSelected = 98;
  static constexpr int32_t MaxCode = 99;

  // N: the department columns plus one (the summary or the corporation).
  int32_t BumonCount = 1;
  // N + 2: every amount column.
  int32_t ColCount = 3;
  // Column position by department code; 0: no column.
  std::array<int32_t, MaxCode + 1> BumonPosTbl{};
  // By column index: title, tier ("F4"; 0 for the totals), field name.
  std::vector<std::string> BumonmeiTbl;
  std::vector<int32_t> BumonLevelTbl;
  std::vector<std::string> FieldNames;
  // By department column index: the department code and whether it is an
  // input department ("F1" 1).
  std::vector<int32_t> Codes;
  std::vector<bool> Input;
  // By department column index: the group marks "S1", "S2", "S3" ("1" a
  // member of the level's group, "10"/"20"/"30" its subtotal column).
  std::vector<std::array<std::string, 3>> Marks;

  // Column index of a department, -1 when it has none (code 0, the summary
  // itself, departments not selected, codes out of range).
  int32_t Bpoint(int32_t bId) const noexcept;
  int32_t TotalColumn() const noexcept { return BumonCount - 1; }  // "部門0"
  int32_t NaitoriColumn() const noexcept { return BumonCount; }
  int32_t KeiColumn() const noexcept { return BumonCount + 1; }

  // The selected departments of "BUMON" ("F11" 1), in code order; a
  // message instead when they exceed the limits (nothing is built then).
  static TRunError Read(const TDM& dm, TBreakdownColumns& columns);
};

// One row of "utiwake" or "utiwake2".
struct TBreakdownRow {
  std::string Code;
  std::string Name;
  int32_t SNo = 0;  // "utiwake2" only
  std::optional<int32_t> FlgA, FlgB, FlgC, FlgE, FlgH, FlgG;
  int32_t Kubun = 1;
  std::vector<TCell> Amounts;
  int32_t Chk = 0;

  rtl::TCurrency Get(size_t j) const noexcept { return Amounts[j].value_or(rtl::TCurrency()); }
  void Add(size_t j, rtl::TCurrency v) { Amounts[j] = Get(j) + v; }
};

using TSums = std::vector<rtl::TCurrency>;

// The rows of one breakdown table in key order, with the lookups the
// calculators use.
class TBreakdownTable {
public:
  std::vector<TBreakdownRow> Rows;

  // Rebuilds the lookups after rows were added or removed.
  void Index();
  // Row of block `kubun` with "Code" `code` (the first one).
  TBreakdownRow* Find(int32_t kubun, const std::string& code);
  // Row of block `kubun`, side `flgC`, "Code" `code`.
  TBreakdownRow* Find(int32_t kubun, int32_t flgC, const std::string& code);
  // Row of block `kubun` with "SNo" `sno`.
  TBreakdownRow* FindSNo(int32_t kubun, int32_t sno);
  // First row of block `kubun` with `flgC`, `flgB`, `flgH`.
  TBreakdownRow* FindCBH(int32_t kubun, int32_t flgC, int32_t flgB, int32_t flgH);
  // First row in key order (all blocks) with "FlgH" `flgH`.
  TBreakdownRow* FindH(int32_t flgH);

private:
  std::map<std::pair<int32_t, std::string>, size_t> FByCode;
  std::map<std::tuple<int32_t, int32_t, std::string>, size_t> FByCCode;
  std::map<std::pair<int32_t, int32_t>, size_t> FBySNo;
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, size_t> FByCBH;
  std::map<int32_t, size_t> FByH;
};

class TUtiwake {
public:
  TUtiwake(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // The columns, the rows of both charts in three blocks, the opening
  // balances (`rg3` 0 "残高合計（通常）"; 1 "指定期間残高" leaves them
  // out), budgets, the opening fund balance and, when `naitoriF`, the
  // balance-sheet elimination of the "区分間" accounts. A message, and
  // nothing built, when the selection exceeds the limits.
  TRunError utiwakeCreateTable(int32_t rg3, bool naitoriF);
  // The lines of the work journal into both charts: from the fiscal start
  // `kdate` (balances, `rg3` 0) or the period start `sdate` (`rg3` 1) to
  // `edate`. With `naitoriF` the elimination lines are made first. The
  // sub-account message when a redirecting account's line names no target:
  // the run must then stop.
  [[nodiscard]] TRunError utiwakeCalc1(rtl::TDateTime kdate, rtl::TDateTime sdate,
                                       rtl::TDateTime edate, bool naitoriF);
  // Called every 100 journal lines with the lines read and their number.
  std::function<void(int32_t position, int32_t maximum)> OnLines;
  // Level subtotals, statement totals and copied rows of both charts.
  void utiwakeCalc2();
  // Subtotal columns of department groups, "部門0", "kei" and "chk".
  void utiwakeCalc3();
  // Empty amounts of "utiwake" become 0, heading rows are emptied; then
  // both tables are written to the work folder.
  void utiwakeZero();

  const TBreakdownColumns& Columns() const noexcept { return FColumns; }
  TBreakdownTable& Accounts() noexcept { return FAccounts; }
  TBreakdownTable& FundFlow() noexcept { return FFundFlow; }
  // "code" of the rows "FlgG" 921 + k and of the credit balance-sheet rows
  // "FlgG" 901 + k; empty when there is none.
  const std::array<std::string, 6>& CodeG921() const noexcept { return FCodeG921; }
  const std::array<std::string, 20>& CodeG901() const noexcept { return FCodeG901; }

private:
  void ReadCharts();
  void EnterOpenings();
  void EnterBudgets();
  void EnterOpeningFund();
  void EliminateBalanceSheet();
  void WriteTables();

  TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FRG3 = 0;
  TBreakdownColumns FColumns;
  TBreakdownTable FAccounts, FFundFlow;
  std::array<std::string, 6> FCodeG921;
  std::array<std::string, 20> FCodeG901;
};

}  // namespace app::totals
