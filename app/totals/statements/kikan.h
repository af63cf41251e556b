#pragma once
// TKikan: the period dialog of the financial statements ("集計期間"). Its
// "整理伝票の扱い" has two items ("含める", "整理伝票は除く"); the options
// share "Regist" row 3759 with the trial-balance dialog, so a 2 stored
// there shows as the last item and is written back as 1. The hidden
// "内部取引仕訳" ("含む", "除く") is remembered with them.
//
// The run: the work journal, for a totalling department the elimination
// when "内部取引仕訳" is on "除く", the work tables, the period totals, the
// balances, the filled-in amounts and the statement table "BS". The
// department chosen before the run is the current one again afterwards.
//
// Besides Execute()'s check, the from-date is checked when the from-day
// field is left (CheckFromDate()).
//
// Use: `TKikan dialog(dm, sink, calculators, statements); dialog.Activate();
// ... dialog.Execute(); dialog.Close();` (see TPeriodDialog).

#include "app/totals/period/period_dialog.h"
#include "app/totals/statements/statement_table.h"

namespace app::totals {

class TKikan : public TPeriodDialog {
public:
  static constexpr int32_t RegistID = 3759;
  static constexpr const char* SeiriItems[2] = {"含める", "整理伝票は除く"};

  TKikan(TDM& dm, fw::TMessageSink& sink, TPeriodRun& run, TStatementRun& statements);

  int32_t Naitori = 0;  // "内部取引仕訳": 0 "含む", 1 "除く"

  // Leaving the from-day field: false, after "日付に誤りがあります。", when the
  // from-fields name no date; the focus then belongs on the from-day.
  bool CheckFromDate();

protected:
  TRunError Run() override;
  void LoadOptions(const TFormSettings& settings) override;
  void SaveOptions(TFormSettings& settings) const override;

private:
  fw::TMessageSink& FSink;
  TPeriodRun& FRun;
  TStatementRun& FStatements;
};

}  // namespace app::totals
