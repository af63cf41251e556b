/*
 * Turns the period that the base dialog has checked and stored into totals. Run() takes the
 * department kind from the shared state, sizes the progress bar, passes the common steps to
 * RunCalculators and finishes with CalcC. The first step to return a message ends the run, and
 * that message goes back to Execute(). The third remembered option is loaded and saved beside the
 * two of the base class.
 */
#include "app/totals/period/kikan1b.h"

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"

namespace app::totals {

TKikan1B::TKikan1B(TDM& dm, fw::TMessageSink& sink, TPeriodRun& run)
    : TPeriodDialog(dm, sink, {RegistID, 3, 1990, true}), FRun(run) {}

void TKikan1B::LoadOptions(const TFormSettings& settings) {
  TPeriodDialog::LoadOptions(settings);
  Naitori = ItemIndex(settings.P(3, 0), 2);
}

void TKikan1B::SaveOptions(TFormSettings& settings) const {
  TPeriodDialog::SaveOptions(settings);
  settings.SetP(3, Naitori);
}

TRunError TKikan1B::Run() {
  naitoriF = Naitori == 1;
  const bool input = DataModule().State().BumonKind > 0;
  const int32_t steps = CalculatorSteps(input);
  // The extra position belongs to CalcC, giving 4 + 1 = 5 for an input department and 5 + 1 = 6
  // for a totalling one.
  SetProgressMax(steps + 1);
  if (TRunError error = RunCalculators(FRun, input, Naitori, Kdate(), Sdate(), Edate(),
                                       [this](int32_t position) { Step(position); })) {
    return error;
  }
  if (TRunError error = FRun.CalcC()) return error;
  Step(steps + 1);
  return {};
}

int32_t CalculatorSteps(bool inputDepartment) { return inputDepartment ? 4 : 5; }

TRunError RunCalculators(TPeriodRun& run, bool inputDepartment, int32_t naitori,
                         rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                         const std::function<void(int32_t)>& step) {
  const bool naitoriF = naitori == 1;
  int32_t position = 0;
  if (TRunError error = run.MakeDenpyou()) return error;
  step(++position);
  if (!inputDepartment) {
    if (naitoriF) {
      if (TRunError error = run.NaitoriDenpyou()) return error;
    }
    // Counted even when nothing is eliminated, so that the last position matches
    // CalculatorSteps(false), which is 5.
    step(++position);
  }
  if (TRunError error = run.CreateTable(!inputDepartment && naitori != 0)) return error;
  step(++position);
  if (TRunError error = run.Calc1(kdate, sdate, edate, inputDepartment && naitoriF)) return error;
  step(++position);
  if (TRunError error = run.Calc2(naitoriF)) return error;
  step(++position);
  return {};
}

}  // namespace app::totals
