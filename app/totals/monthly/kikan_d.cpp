/*
 * Proposes the dates of the monthly report's period, tests its length and drives the calculators
 * behind the monthly tables. Execute tests the length before the shared execute sees the period.
 * Run takes the input or the summary sequence, stops at the first error and makes the monthly
 * tables last, from the month span of the totalled period.
 */
#include "app/totals/monthly/kikan_d.h"

#include "app/shell/data_module.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

TkikanD::TkikanD(TDM& dm, fw::TMessageSink& sink, TPeriodRun& run)
    : TPeriodDialog(dm, sink, {0, 2, 1990, false}), FSink(sink), FRun(run), FTables(dm) {}

void TkikanD::Activate() {
  TPeriodDialog::Activate();
  FTooLong = false;
  // With no fiscal start (0) the from-date of the shared activation stays.
  if (Kdate() != 0) From = TDateFields::Of(Kdate());
}

bool TkikanD::Execute() {
  rtl::TDateTime from = 0, to = 0;
  // A date that does not convert ends the test early, so the period counts as not too long and is
  // left to the shared execute.
  FTooLong =
      From.ToDate(1990, from) && To.ToDate(1990, to) && CalendarMonths(from, to) > MaxTukiCount;
  if (FTooLong) {
    FSink.Show(PeriodTooLongText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  return TPeriodDialog::Execute();
}

TRunError TkikanD::Run() {
  const bool input = DataModule().State().BumonKind > 0;
  if (TRunError error = input ? RunInputDepartment() : RunSummaryDepartment()) return error;
  // Set after the last calculator has succeeded, so a failed run leaves Span() on the run before.
  FSpan = MonthSpanOf(Sdate(), Edate());
  FTables.tukibetuCreateTB2(FSpan.Stuki, FSpan.Etuki);
  return {};
}

TRunError TkikanD::RunInputDepartment() {
  SetProgressMax(4);
  if (TRunError error = FRun.MakeDenpyou()) return error;
  Step(1);
  if (TRunError error = FRun.CreateTable(false)) return error;
  Step(2);
  if (TRunError error = FRun.Calc1(Kdate(), Sdate(), Edate(), false)) return error;
  Step(3);
  if (TRunError error = FRun.Calc2(false)) return error;
  Step(4);
  if (TRunError error = FRun.CalcC()) return error;
  Step(0);
  return {};
}

TRunError TkikanD::RunSummaryDepartment() {
  SetProgressMax(5);
  if (TRunError error = FRun.MakeDenpyou()) return error;
  Step(1);
  if (Naitori == 0) {
    if (TRunError error = FRun.NaitoriDenpyou()) return error;
  }
  Step(2);
  if (TRunError error = FRun.CreateTable(false)) return error;
  Step(3);
  if (TRunError error = FRun.Calc1(Kdate(), Sdate(), Edate(), false)) return error;
  Step(4);
  if (TRunError error = FRun.Calc2(false)) return error;
  Step(5);
  if (TRunError error = FRun.CalcC()) return error;
  Step(0);
  return {};
}

}  // namespace app::totals
