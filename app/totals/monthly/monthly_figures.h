#pragma once
// TTukibetuCalc: fills the month columns of "Mtukibetu" for the current
// department and the period stored in the work folder's "Head", either as
// each month's change or as the balance at the end of each month.
//
//   1. the department's accounts as base rows (TDM::WtukibetuCopy), each
//      with "前残高" of its account in the work table "kamoku";
//   2. the counted lines of the work journal ("FlgT" > 0, inside the
//      period, without unsettled or adjusting slips when the slip options
//      leave them out) spread over the months on the accounts' sides, and
//      repeated on the rows that receive a sub-account's amounts ("FlgG" 11
//      to 921 … 926, "FlgG" 920 debits to the balance-sheet credit rows
//      901 … 919);
//   3. the activity result of each month on the "FlgG" 120 rows, the level
//      totals of the activity statement, the balance brought forward and
//      carried out of each month on the rows 112 and 111 when asked for,
//      the row 111 into 110 and the activity rows 901 … 919 into the
//      balance-sheet rows of the same class, the balance sheet's level
//      totals;
//   4. the view: changes with "計" the sum of the months, or running
//      balances from "前残高" ("FlgG" 130 starts from nothing) with "計"
//      empty; "kubun" 1 on the rows with a month amount or of level 9.
//
// The figures are worked out in memory and written in one transaction.
// A line whose sub-account names no receiving row, or that falls outside
// the table's month columns, stops the computation with a message; the
// table then holds the base rows without month figures.

#include <cstdint>
#include <string>
#include <vector>

#include "app/totals/monthly/month_rollups.h"

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
}

namespace app::totals {

enum class TMonthlyView : int32_t { Changes = 0, Cumulative = 1 };

class TTukibetuCalc {
public:
  // Shown when a counted line falls outside the month columns (the table
  // was made for a shorter period than the one stored).
  static constexpr const char* OutsideMonthsText =
      "集計期間の月の列に入らない伝票がありました。月別集計の集計期間を"
      "１２ヶ月以内で指定し直してください。";

  TTukibetuCalc(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // Recomputes "Mtukibetu". `zougenKurikoshi`: "増減＋繰越額", rows 112 and
  // 111 show each month's opening and closing balance (changes view only).
  // False after the message when the computation stopped.
  bool tukibetuSet(TMonthlyView view, bool zougenKurikoshi);

  // Of the last computation: the position of the first month column and
  // the number of month columns.
  int32_t TukiStartCol() const noexcept;
  int32_t TukiCount() const noexcept { return FTukiCount; }
  // The rows as written, in code order.
  const std::vector<TMonthRow>& Rows() const noexcept { return FRows; }

private:
  void LoadRows();
  bool Spread();
  void ActivityResult();
  void CarryRows();
  void ClassTransfers();
  void ApplyView(TMonthlyView view, bool zougenKurikoshi);
  void Mark();
  void ClearMonths();
  void Save();
  bool Stop(const char* text);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::vector<TMonthRow> FRows;
  int32_t FTukiCount = 0;
};

}  // namespace app::totals
