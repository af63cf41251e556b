#pragma once
// A general ledger laid out like the program's: one group per account,
// each starting a page and reprinted on its continuation pages with the
// title the master-row hook sets, a shaded row for month subtotals, amounts
// with "%2.0n" and hidden zeros, "[PAGE] of [TOTALPAGES]" in the footer.
// For tests of the back ends and for benchmarks.

#include <memory>
#include <vector>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace fw::testing {

struct TSampleLedger {
  TReport Report;
  TVectorRowSource Head{{"法人名", "施設名"}};
  TVectorRowSource Rows{{"Bumonmei", "hizuke", "denpyou_No", "aite", "tekiyou", "karikata",
                         "kashikata", "zandaka", "Flg"}};
};

// `rows` journal lines spread over `accounts` ledgers, every tenth line a
// shaded subtotal.
std::unique_ptr<TSampleLedger> MakeSampleLedger(int rows, int accounts);

}  // namespace fw::testing
