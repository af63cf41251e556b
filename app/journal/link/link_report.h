#pragma once
// The printouts of the link form: "NPO法人会計と他会計との連結表" (each
// account of the other edition with the account it is linked to) and the
// list of the other edition's lines that the import leaves out, with the
// reason, printed before anything is replaced. Both head each page with
// the corporation name and the date; the back end (preview, PDF) renders
// Report().

#include <string>
#include <vector>

#include "app/journal/link/link_import.h"
#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"
#include "platform/rtl/date_time.h"

namespace app::journal {

class TLinkReport {
public:
  TLinkReport(const std::vector<TLinkRow>& rows, const std::string& corporation,
              rtl::TDateTime date);
  TLinkReport(const std::vector<TDroppedLine>& lines, const std::string& corporation,
              rtl::TDateTime date);

  fw::TReport& Report() noexcept { return FReport; }
  size_t RowCount() const noexcept { return FRows.RowCount(); }

private:
  struct TColumn {
    const char* Field;
    const char* Heading;
    double Left, Width;
    bool Right;
    bool Amount = false;
  };
  void Layout(const char* title, const std::vector<TColumn>& columns,
              const std::string& corporation, rtl::TDateTime date);

  fw::TReport FReport;
  fw::TVectorRowSource FRows;
};

}  // namespace app::journal
