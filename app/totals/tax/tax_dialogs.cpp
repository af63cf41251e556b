#include "app/totals/tax/tax_dialogs.h"

#include <string>

#include "app/shell/data_module.h"
#include "app/totals/calculator.h"
#include "app/totals/tax/tax_tables.h"

namespace app::totals::tax {

namespace {

// The period dialog's options: none are remembered.
TPeriodDialogSpec TaxSpec() {
  TPeriodDialogSpec spec;
  spec.RegistID = 0;
  return spec;
}

}  // namespace

void RebuildTaxJournal(TDM& dm, fw::TMessageSink& sink) {
  TAppState& state = dm.State();
  const int32_t bumonNo = state.BumonNo;
  const std::string bumonCode = state.BumonCode;
  try {
    TCalc1(dm, sink).makeDenpyou();
  } catch (...) {
    state.BumonNo = bumonNo;
    state.BumonCode = bumonCode;
    throw;
  }
  state.BumonNo = bumonNo;
  state.BumonCode = bumonCode;
}

TSyohizei::TSyohizei(TDM& dm, fw::TMessageSink& sink)
    : TPeriodDialog(dm, sink, TaxSpec()), FSink(sink) {}

void TSyohizei::FormActivate() {
  // The work accounts give each side its statement, nature and name: those
  // left by another department's run, or none after a start, would put the
  // figures in the wrong columns or leave them out.
  TCalc1(DataModule(), FSink).CreateTable(false);
  RebuildTaxJournal(DataModule(), FSink);
  Activate();
}

TRunError TSyohizei::Run() {
  // An earlier run's rows go first: the run makes their tables anew, and a
  // run that fails must not leave them owed to the new tables.
  FLists = TStandardLists();
  FLists = BuildStandardAccounts(DataModule(), Sdate(), Edate());
  DataModule().ConstInitil2(Sdate());
  return {};
}

TSyohizei2::TSyohizei2(TDM& dm, fw::TMessageSink& sink)
    : TPeriodDialog(dm, sink, TaxSpec()), FSink(sink) {}

void TSyohizei2::FormActivate() {
  if (DataModule().State().BumonNo > 0) DataModule().WkamokuCopy();
  RebuildTaxJournal(DataModule(), FSink);
  Activate();
}

TRunError TSyohizei2::Run() {
  BuildSimplifiedTables(DataModule(), Sdate(), Edate());
  DataModule().ConstInitil2(Sdate());
  return {};
}

}  // namespace app::totals::tax
