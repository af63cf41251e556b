#pragma once
// The two lists of the chart screen: "総勘定科目の一覧表" (every account with
// its level and attribute flags, in code order) and "補助科目の一覧表"
// (every sub-account with its account, in code order). The rows are read
// from the books when the report is made.

#include <memory>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace korval {
class TKORVALDatabase;
}

namespace app::accounts {

struct TChartList {
  fw::TReport Report;
  std::unique_ptr<fw::TVectorRowSource> Rows;
};

std::unique_ptr<TChartList> MakeAccountList(korval::TKORVALDatabase& data);
std::unique_ptr<TChartList> MakeSubAccountList(korval::TKORVALDatabase& data);

}  // namespace app::accounts
