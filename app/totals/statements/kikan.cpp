/*
 * Adds the third remembered option and the run of the financial statements to the period dialog
 * base. Options pass through the base class first, then slot 3 holds Naitori. Run hands the dates
 * and Naitori to the shared calculators, then calls CalcC and last CalcC2, and the first step that
 * returns an error text ends it.
 */
#include "app/totals/statements/kikan.h"

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "app/totals/period/kikan1b.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

TKikan::TKikan(TDM& dm, fw::TMessageSink& sink, TPeriodRun& run, TStatementRun& statements)
    : TPeriodDialog(dm, sink, {RegistID, 2, 1990, true}),
      FSink(sink),
      FRun(run),
      FStatements(statements) {}

void TKikan::LoadOptions(const TFormSettings& settings) {
  TPeriodDialog::LoadOptions(settings);
  Naitori = ItemIndex(settings.P(3, 0), 2);
}

void TKikan::SaveOptions(TFormSettings& settings) const {
  TPeriodDialog::SaveOptions(settings);
  settings.SetP(3, Naitori);
}

bool TKikan::CheckFromDate() {
  rtl::TDateTime from = 0;
  // The 1990 repeats the one given to the base in the constructor, so 1989-04-01 is refused just
  // as 2025-04-31 is.
  if (From.ToDate(1990, from)) return true;
  FSink.Show(BadDateText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return false;
}

TRunError TKikan::Run() {
  // The apportionment pseudo-department totals like an input department.
  const bool input = DataModule().State().BumonKind > 0;
  SetProgressMax(CalculatorSteps(input));
  if (TRunError error = RunCalculators(FRun, input, Naitori, Kdate(), Sdate(), Edate(),
                                       [this](int32_t position) { Step(position); })) {
    return error;
  }
  if (TRunError failed = FRun.CalcC()) return failed;
  Step(0);
  return FStatements.CalcC2();
}

}  // namespace app::totals
