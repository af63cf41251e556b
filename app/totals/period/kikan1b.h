#pragma once
// TKikan1B: the period dialog of the trial balance and of the general
// ledger ("集計期間"). Besides the shared period and slip options it keeps
// the hidden "内部取引仕訳" ("含む", "除く"), remembered with them in
// "Regist" row 3759 ("P1", "P2", "P3"), and the hidden "自動按分仕訳"
// ("部門ごとに表示", "一括表示"), which the ledger reads through ZAhyoji.
//
// The run: the work journal, for a totalling department the elimination
// when "内部取引仕訳" is on "除く", the work tables, the period totals, the
// balances and the filled-in amounts.
//
// Use: `TKikan1B dialog(dm, sink, calculators); dialog.Activate(); ...
// dialog.Execute(); dialog.Close();` (see TPeriodDialog).

#include "app/totals/period/period_dialog.h"

namespace app::totals {

// The calculators every period run starts with, from the journal's slips to
// the second totalling, calling `step` with 1, 2, ... after each. An input
// department (and the apportionment pseudo-department, which totals like
// one) takes CalculatorSteps(true) steps, a totalling department one more
// for taking out the internal transactions. `naitori` is the item of
// "内部取引仕訳" (1 "除く").
int32_t CalculatorSteps(bool inputDepartment);
TRunError RunCalculators(TPeriodRun& run, bool inputDepartment, int32_t naitori,
                         rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                         const std::function<void(int32_t)>& step);

class TKikan1B : public TPeriodDialog {
public:
  static constexpr int32_t RegistID = 3759;

  TKikan1B(TDM& dm, fw::TMessageSink& sink, TPeriodRun& run);

  int32_t Naitori = 0;        // "内部取引仕訳": 0 "含む", 1 "除く"
  int32_t AutoApportion = 1;  // "自動按分仕訳": 0 "部門ごとに表示", 1 "一括表示"

  // True when the last run excluded internal transactions ("除く").
  bool naitoriF = false;
  // Set only by AutoApportionClick(), so it keeps its value between runs.
  bool ZAhyoji = false;
  // The click of "自動按分仕訳": ZAhyoji := not on its first item.
  void AutoApportionClick() { ZAhyoji = AutoApportion != 0; }

protected:
  TRunError Run() override;
  void LoadOptions(const TFormSettings& settings) override;
  void SaveOptions(TFormSettings& settings) const override;

private:
  TPeriodRun& FRun;
};

}  // namespace app::totals
