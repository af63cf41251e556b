#pragma once
// TkikanD: the period dialog of the monthly report ("集計期間"). It always
// proposes the fiscal start as the from-date and the stored period end as
// the to-date, has the two slip options of the statements' dialogs and
// remembers nothing. Its run totals the department like the statements'
// dialog (the work journal, the work tables, the period totals, the
// balances and the filled-in amounts) and then makes the monthly tables
// with one column per month of the period.
//
// A period that spans more than twelve calendar months has no place in the
// monthly tables: Execute() refuses it with PeriodTooLongText before
// anything is stored.
//
// After a run for a summary department `BumonNo` and `BumonCode` name the
// last department combined into it, as the work journal left them.
//
// Use: `TkikanD dialog(dm, sink, calculators); dialog.Activate(); ...
// dialog.Execute(); dialog.Close();` (see TPeriodDialog).

#include "app/totals/monthly/monthly_tables.h"
#include "app/totals/period/period_dialog.h"

namespace app::totals {

class TkikanD : public TPeriodDialog {
public:
  static constexpr const char* PeriodTooLongText =
      "月別集計の集計期間は１２ヶ月以内で指定してください。";

  TkikanD(TDM& dm, fw::TMessageSink& sink, TPeriodRun& run);

  // "内部取引消去": 0 "する", 1 "しない"; not shown, stays on "しない".
  int32_t Naitori = 1;

  // The shared activation, then the fiscal start as the from-date.
  void Activate();
  // Refuses a period of more than twelve months (PeriodTooLong() then
  // true, nothing stored), else the shared execute.
  bool Execute();
  bool PeriodTooLong() const noexcept { return FTooLong; }

  // The month numbers of the last completed run.
  TMonthSpan Span() const noexcept { return FSpan; }

protected:
  TRunError Run() override;

private:
  TRunError RunInputDepartment();
  TRunError RunSummaryDepartment();

  fw::TMessageSink& FSink;
  TPeriodRun& FRun;
  TMonthlyTables FTables;
  TMonthSpan FSpan;
  bool FTooLong = false;
};

}  // namespace app::totals
