#pragma once
// TCalculatorRun: the period dialogs' calculator steps over the real
// calculators of the current department (TCalc1, TCalc5). A step that the
// calculator stops with a message returns that message instead of showing
// it, so the dialog shows it once and stays open; an exception of the
// engine passes through to the dialog, which shows its text.

#include <string>

#include "app/totals/calculator.h"
#include "app/totals/period/period_run.h"
#include "platform/ui/ui_services.h"

namespace app {
class TDM;
}

namespace app::totals {

class TCalculatorRun : public TPeriodRun {
public:
  explicit TCalculatorRun(TDM& dm) : FDM(dm), FCalc(dm, FHeld) {}

  TRunError MakeDenpyou() override;
  TRunError NaitoriDenpyou() override;
  TRunError CreateTable(bool flg) override;
  TRunError Calc1(rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                  bool naitoriF) override;
  TRunError Calc2(bool naitoriF) override;
  TRunError CalcC() override;

  // The general ledger's run leaves the account names of the work tables
  // whole, "／" prefixes and all, as its counter-account column shows them.
  void KeepAccountNamesWhole() { FCalc.MotocyouCalc = 1; }

private:
  // Keeps the last message a calculator shows, for the step to return.
  class THeldMessage : public fw::TMessageSink {
  public:
    fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                        const std::vector<fw::TMsgButton>&) override {
      Text = text;
      return fw::TMsgButton::Ok;
    }
    void Beep() override {}
    std::string Text;
  };

  TDM& FDM;
  THeldMessage FHeld;
  TCalc1 FCalc;
};

}  // namespace app::totals
