#pragma once
// TJournalCheck: "仕訳の点検" (the grid over "WTBL10" is closed while it
// runs, since the table is made anew). Every line of the journal (all departments)
// is compared with the current department's copy of the chart of accounts;
// what is wrong is listed in the work folder's table "WTBL10" (rebuilt by
// every run): unknown codes ("不正な科目コード1"), totalling or closed
// accounts ("不正な科目コード2"), missing or unknown sub-accounts. A class
// stored for a side whose account no longer has a tax attribute is cleared
// in the journal (one transaction) without being listed.

#include <cstdint>

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal {

class TJournalCheck {
public:
  TJournalCheck(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}
  // The rows listed; with none the all-clear message is shown.
  int32_t Run();

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::journal
