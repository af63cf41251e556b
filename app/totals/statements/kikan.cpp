#include "app/totals/statements/kikan.h"

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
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
  if (From.ToDate(1990, from)) return true;
  FSink.Show(BadDateText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return false;
}

TRunError TKikan::Run() {
  // The apportionment pseudo-department totals like an input department.
  TRunError error =
      DataModule().State().BumonKind > 0 ? RunInputDepartment() : RunTotallingDepartment();
  if (error) return error;
  if (TRunError failed = FRun.CalcC()) return failed;
  Step(0);
  return FStatements.CalcC2();
}

TRunError TKikan::RunInputDepartment() {
  const bool naitoriF = Naitori == 1;
  SetProgressMax(4);
  if (TRunError error = FRun.MakeDenpyou()) return error;
  Step(1);
  if (TRunError error = FRun.CreateTable(false)) return error;
  Step(2);
  if (TRunError error = FRun.Calc1(Kdate(), Sdate(), Edate(), naitoriF)) return error;
  Step(3);
  if (TRunError error = FRun.Calc2(naitoriF)) return error;
  Step(4);
  return {};
}

TRunError TKikan::RunTotallingDepartment() {
  const bool naitoriF = Naitori == 1;
  SetProgressMax(5);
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
  return {};
}

}  // namespace app::totals
