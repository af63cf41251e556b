#pragma once
// TKikan3C: the period dialog of the department breakdown ("部門集計").
// Besides the shared period and the two slip options ("整理伝票の扱い" with
// two items) it keeps "集計金額の選択" ("残高合計（通常）", "指定期間残高"),
// the hidden "内部取引消去を" (stays on "する") and the hidden
// "FlgH=999の科目の出力" ("する", "しない"), remembered in "Regist" row
// 7352: "P1", "P2", "P3", "P5" and the six date fields in "P11" … "P16".
//
// The run: the work journal of the summary, then the breakdown's tables
// (TUtiwake). A selection the breakdown cannot hold, or a line that names
// no redirect target, fails the run with its message; the dialog stays
// open. After a completed run Columns() describes the tables.
//
// Use: `TKikan3C dialog(dm, sink); dialog.Activate(); ... dialog.Execute();
// dialog.Close();` (see TPeriodDialog).

#include <string>

#include "app/totals/breakdown/breakdown.h"
#include "app/totals/period/period_dialog.h"

namespace app::totals {

class TKikan3C : public TPeriodDialog {
public:
  static constexpr int32_t RegistID = 7352;
  static constexpr const char* Caption = "部門集計";
  static constexpr const char* AmountItems[2] = {"残高合計（通常）", "指定期間残高"};

  TKikan3C(TDM& dm, fw::TMessageSink& sink);

  int32_t Amounts = 0;  // "集計金額の選択"
  int32_t Naitori = 0;  // "内部取引消去を": 0 "する"
  int32_t FlgH999 = 0;  // "FlgH=999の科目の出力": 0 "する"

  // The second progress bar: journal lines read of all.
  int32_t LinesMax() const noexcept { return FLinesMax; }
  int32_t LinesPosition() const noexcept { return FLinesPosition; }

  const TBreakdownColumns& Columns() const noexcept { return FCalc.Columns(); }

protected:
  TRunError Run() override;
  void LoadOptions(const TFormSettings& settings) override;
  void SaveOptions(TFormSettings& settings) const override;

private:
  TUtiwake FCalc;
  fw::TMessageSink& FSink;
  int32_t FLinesMax = 0, FLinesPosition = 0;
};

}  // namespace app::totals
