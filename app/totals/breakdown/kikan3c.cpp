/*
 * Runs the department breakdown from the dialog's options and passes its progress on. Run checks
 * the selection, rebuilds the work journal, then has FCalc create the tables, post the lines and
 * finish the figures. These steps build on each other, so their order is fixed, and the first
 * refusal or failure returns at once. Options are loaded and saved by numbered settings, on top of
 * those of the base class.
 */
#include "app/totals/breakdown/kikan3c.h"

#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "app/totals/calculator.h"

namespace app::totals {

TKikan3C::TKikan3C(TDM& dm, fw::TMessageSink& sink)
    : TPeriodDialog(dm, sink, {RegistID, 2, 1990, true}), FCalc(dm, sink), FSink(sink) {
  // The callback keeps a pointer to this object, so the dialog must stay at one address while
  // FCalc can call it.
  FCalc.OnLines = [this](int32_t position, int32_t maximum) {
    FLinesPosition = position;
    FLinesMax = maximum;
    if (OnProgress) OnProgress();
  };
}

void TKikan3C::LoadOptions(const TFormSettings& settings) {
  TPeriodDialog::LoadOptions(settings);
  Amounts = ItemIndex(settings.P(3, 0), 2);
  FlgH999 = ItemIndex(settings.P(5, 0), 2);
  // The hidden elimination choice is not remembered: it stays on "する".
  Naitori = 0;
}

void TKikan3C::SaveOptions(TFormSettings& settings) const {
  TPeriodDialog::SaveOptions(settings);
  settings.SetP(3, Amounts);
  settings.SetP(5, FlgH999);
  const TDateFields* dates[2] = {&From, &To};
  // From fills fields 11 to 13 and To 14 to 16, so the end month lands in 15.
  int32_t field = 11;
  for (const TDateFields* d : dates) {
    settings.SetP(field++, d->Year);
    settings.SetP(field++, d->Month);
    settings.SetP(field++, d->Day);
  }
}

TRunError TKikan3C::Run() {
  TAppState& state = DataModule().State();
  state.FlgH999Out = FlgH999 == 0;
  const bool naitoriF = Naitori == 0;
  SetProgressMax(6);
  // A selection the breakdown cannot hold is refused before anything is
  // rebuilt.
  TBreakdownColumns probe;
  if (TRunError refused = TBreakdownColumns::Read(DataModule(), probe)) return refused;
  Step(1);
  TCalc1(DataModule(), FSink).makeDenpyou();
  Step(2);
  if (TRunError refused = FCalc.utiwakeCreateTable(Amounts, naitoriF)) return refused;
  Step(3);
  if (TRunError failed = FCalc.utiwakeCalc1(Kdate(), Sdate(), Edate(), naitoriF)) return failed;
  Step(4);
  FCalc.utiwakeCalc2();
  Step(5);
  FCalc.utiwakeCalc3();
  Step(6);
  FCalc.utiwakeZero();
  return {};
}

}  // namespace app::totals
