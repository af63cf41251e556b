/*
 * Forwards the period steps to the calculators; only Calc1 turns a false result into an error
 * text, the others return an empty TRunError.
 */
#include "app/totals/period/calculator_run.h"

#include "app/totals/elimination.h"

namespace app::totals {

TRunError TCalculatorRun::MakeDenpyou() {
  FCalc.makeDenpyou();
  return {};
}

TRunError TCalculatorRun::NaitoriDenpyou() {
  TCalc5(FDM).naitoriDenpyou();
  return {};
}

TRunError TCalculatorRun::CreateTable(bool flg) {
  FCalc.CreateTable(flg);
  return {};
}

TRunError TCalculatorRun::Calc1(rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                                bool naitoriF) {
  // Cleared first so that a message left from an earlier step is not returned for this one.
  FHeld.Text.clear();
  if (FCalc.Calc1(kdate, sdate, edate, naitoriF)) return {};
  return FHeld.Text.empty() ? std::string(MSG_BAD_SUB_ACCOUNT) : FHeld.Text;
}

TRunError TCalculatorRun::Calc2(bool naitoriF) {
  FCalc.Calc2(naitoriF);
  return {};
}

TRunError TCalculatorRun::CalcC() {
  FCalc.CalcC();
  return {};
}

}  // namespace app::totals
