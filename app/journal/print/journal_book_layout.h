#pragma once
// The journal book 仕訳日記帳: every line of the period by date, slip and
// line, A4 landscape. A page header with the title, the corporation, the
// department ("施設名") and the period; a group per date ("GroupHeader1",
// which begins a page for each date when the book breaks daily) with the
// day's totals; one row per line: slip and line number, debit account and
// sub-account, amount, credit account and sub-account, amount, the two
// descriptions, the department ("memo_Bumon") and the tax classes; the
// page numbers in "PageFooter1". "memoMask" hides the slip numbers.

#include <memory>
#include <string>
#include <vector>

#include "app/journal/print/print_lines.h"
#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::journal::print {

struct TJournalBookOptions {
  std::string Corporation;  // "法人名"
  std::string Facility;     // "施設名", blanks removed
  std::string Period;       // the period as printed
  int32_t SeirekiFlg = 0;
  bool DailyPages = true;      // "日次改ページ"
  bool PageNumbers = true;     // "ページ数印刷" する
  bool ShowDepartment = true;  // "部門名の表示" する
  bool MaskNumbers = false;    // "伝票番号の印刷" しない
};

class TJournalBookPrintout {
public:
  TJournalBookPrintout(const std::vector<TPrintLine>& lines, TJournalBookOptions options);
  TJournalBookPrintout(const TJournalBookPrintout&) = delete;
  TJournalBookPrintout& operator=(const TJournalBookPrintout&) = delete;

  fw::TReport& Report() noexcept { return FReport; }
  size_t RowCount() const noexcept { return FRows.RowCount(); }

private:
  void Layout();

  TJournalBookOptions FOptions;
  fw::TReport FReport;
  fw::TVectorRowSource FRows;
};

}  // namespace app::journal::print
