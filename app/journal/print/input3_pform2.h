#pragma once
// TInput3Pform2: the journal book "仕訳日記帳の集計期間", headless. The
// slip screen opens it with "日記帳印刷".
//
// A widget binds its controls to the public fields and calls FormShow()
// when shown, the department's Change()/MouseEnter() on the list,
// Execute() on "実　　行" (a printout to preview, or none after a message
// that named the field in error) and FormClose() when closed.
//
// Execute() writes the period and the facility name without blanks into
// the work folder's "Head" and lays out the period's lines of the current
// department (an input department's work journal rebuilt first). Nothing
// in the journal is written.
//
// The options are kept in "Regist" row 1, shared with the slip screen and
// the slip print: P2 "部門名の表示", P3 "改ページの選択", P6 "ページ数印刷",
// P7 "自動按分". "伝票番号の印刷" is not kept; the period is not written
// back on closing.

#include <cstdint>
#include <memory>

#include "app/journal/print/journal_book_layout.h"
#include "app/journal/print/print_department.h"
#include "app/journal/print/print_fields.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal::print {

class TInput3Pform2 {
public:
  static constexpr const char* Caption = "仕訳日記帳の集計期間";

  TInput3Pform2(TDM& dm, fw::TMessageSink& sink);

  int32_t ShowBumon = 0;     // "部門名の表示": 0 "する", 1 "しない"
  int32_t Paging = 0;        // "改ページの選択": 0 "日次改ページ", 1 "連続印刷"
  int32_t PageNumbers = 0;   // "ページ数印刷": 0 "する", 1 "しない"
  int32_t Apportion = 0;     // "自動按分": 0 "按分表示する", 1 "按分表示しない"
  int32_t PrintNumbers = 0;  // "伝票番号の印刷": 0 "する", 1 "しない"
  TDateTexts From, To;

  TPrintDepartment& Department() noexcept { return FDepartment; }
  bool ApportionShown() const noexcept { return FDepartment.ApportionShown(); }

  void FormShow();
  std::unique_ptr<TJournalBookPrintout> Execute();
  // After a day of either date was typed: both dates are checked at once,
  // so a day the month does not have is named before "実　　行". False
  // after the message naming the first date in error.
  bool CheckDate();
  void FormClose();

private:
  bool CheckDates(rtl::TDateTime& from, rtl::TDateTime& to);

  TDM& FDM;
  fw::TMessageSink& FSink;
  TPrintDepartment FDepartment;
};

}  // namespace app::journal::print
