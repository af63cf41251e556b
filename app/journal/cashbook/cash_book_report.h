#pragma once
// The printout of the cash book: the rows the grid shows, in its order
// (date "yyyy-mm-dd", counter account code and name, receipt under "入金"
// and payment under "出金", both descriptions, the slip number once per
// run and the line number), headed by the cash account and sub-account,
// closed by the carried-over amount, the receipts, the payments and the
// balance. A4 portrait; the back end (preview, printer, PDF) renders
// Report().

#include <string>

#include "app/journal/cashbook/cash_book.h"
#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app::journal {

class TCashBookReport {
public:
  // `title` is the cash account's and sub-account's text.
  TCashBookReport(TInput4& book, const TCashBalance& balance, const std::string& title);
  fw::TReport& Report() noexcept { return FReport; }
  size_t RowCount() const noexcept { return FRows.RowCount(); }

private:
  void Layout(const std::string& title);

  fw::TReport FReport;
  fw::TVectorRowSource FRows;
  fw::TVectorRowSource FTotals;
};

}  // namespace app::journal
