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
  // The apportionment pseudo-department totals like an input department.
  return DataModule().State().BumonKind > 0 ? RunInputDepartment() : RunTotallingDepartment();
}

TRunError TKikan1B::RunInputDepartment() {
  SetProgressMax(5);
  if (TRunError error = FRun.MakeDenpyou()) return error;
  Step(1);
  if (TRunError error = FRun.CreateTable(false)) return error;
  Step(2);
  if (TRunError error = FRun.Calc1(Kdate(), Sdate(), Edate(), naitoriF)) return error;
  Step(3);
  if (TRunError error = FRun.Calc2(naitoriF)) return error;
  Step(4);
  if (TRunError error = FRun.CalcC()) return error;
  Step(5);
  return {};
}

TRunError TKikan1B::RunTotallingDepartment() {
  SetProgressMax(6);
  if (TRunError error = FRun.MakeDenpyou()) return error;
  Step(1);
  if (naitoriF) {
    if (TRunError error = FRun.NaitoriDenpyou()) return error;
  }
  Step(2);
  if (TRunError error = FRun.CreateTable(Naitori != 0)) return error;
  Step(3);
  if (TRunError error = FRun.Calc1(Kdate(), Sdate(), Edate(), false)) return error;
  Step(4);
  if (TRunError error = FRun.Calc2(naitoriF)) return error;
  Step(5);
  if (TRunError error = FRun.CalcC()) return error;
  Step(6);
  return {};
}

}  // namespace app::totals
