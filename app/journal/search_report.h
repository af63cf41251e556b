#pragma once
// The printout of a search result, "検索仕訳の一覧表": one row per journal
// line of "wdenpyo" in its order, the date ("yyyy-mm-dd") and the slip
// number once per slip, the line number, then the debit side (code, name,
// sub-account, amount), the credit side and both descriptions. The back
// end (preview, printer, PDF) renders Report().

#include <memory>
#include <string>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace app {
class TDM;
}

namespace app::journal {

class TSearchReport {
public:
  // The rows of the search result now in the work folder's "wdenpyo";
  // `corporation` heads each page.
  TSearchReport(const TDM& dm, const std::string& corporation);
  fw::TReport& Report() noexcept { return FReport; }
  size_t RowCount() const noexcept { return FRows.RowCount(); }

private:
  void Layout(const std::string& corporation);

  fw::TReport FReport;
  fw::TVectorRowSource FRows;
};

}  // namespace app::journal
