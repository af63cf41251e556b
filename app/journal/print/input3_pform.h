#pragma once
// TInput3Pform: the slip print "印刷する伝票番号の範囲", headless. The
// slip screen opens it for a range of slips ("伝票印刷") or for the slip on
// screen ("単票印刷": TanpyoF 1 and TanpyoNo).
//
// A widget binds its controls to the public fields and calls FormShow()
// when shown, the department's Change()/MouseEnter() on the list,
// Execute() on "実　　行" (a printout to preview, or none after a message
// that named the field in error) and FormClose() when closed.
//
// Execute() refills the work table "WTBL8" with the blocks of the chosen
// layout from the journal of the current department (its work journal
// rebuilt first), reads them back and lays them out. Nothing in the
// journal is written.
//
// The options are kept in "Regist" row 1, shared with the slip screen:
// P1 layout, P2 order, P4 "相手方表示", P5 "摘要欄の部門名表示", P8
// "伝票番号の印刷", P9 "領収書表示", P10 "入金・出金・振替別表示", P11
// "自動按分", S1 and S2 the slip numbers; the period in the work folder's
// "Head", written when printing and when closing.

#include <cstdint>
#include <memory>
#include <string>

#include "app/journal/print/print_department.h"
#include "app/journal/print/print_fields.h"
#include "app/journal/print/slip_layouts.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal::print {

class TInput3Pform {
public:
  static constexpr const char* Caption = "印刷する伝票番号の範囲";

  TInput3Pform(TDM& dm, fw::TMessageSink& sink);

  // Set by the opener before FormShow: 1 prints the slip TanpyoNo.
  int32_t TanpyoF = 0;
  std::string TanpyoNo;

  // The controls' values (item indexes of the option groups).
  int32_t Layout = 0;           // "選　　　　択"
  int32_t Order = 0;            // "整列順": 0 "日付順", 1 "伝票番号順"
  int32_t Counterpart = 0;      // "相手方表示": 0 "摘要名上段", 1 "摘要名下段"
  int32_t BumonInText = 0;      // "摘要欄の部門名表示": 0 "あり", 1 "なし"
  int32_t PrintNumbers = 0;     // "伝票番号の印刷": 0 "する", 1 "しない"
  int32_t Receipt = 0;          // "領収書表示": 0 "あり", 1 "なし"
  int32_t ByKind = 0;           // "入金・出金・振替別表示": 0 "なし", 1 "あり"
  int32_t Apportion = 0;        // "自動按分": 0 "按分表示する", 1 "按分表示しない"
  TDateTexts From, To;          // "期間範囲"
  std::string FirstNo, LastNo;  // "伝票番号範囲"

  TPrintDepartment& Department() noexcept { return FDepartment; }

  // Which options the dialog shows for the chosen layout and order.
  bool CounterpartShown() const noexcept { return Layout == 6; }
  bool ReceiptShown() const noexcept { return Layout == 2; }
  bool ByKindShown() const noexcept { return Layout >= 0 && Layout <= 5; }
  bool PeriodShown() const noexcept { return Order == 0; }
  bool ApportionShown() const noexcept { return FDepartment.ApportionShown(); }

  void FormShow();
  std::unique_ptr<TSlipPrintout> Execute();
  void FormClose();

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
  TPrintDepartment FDepartment;
};

}  // namespace app::journal::print
