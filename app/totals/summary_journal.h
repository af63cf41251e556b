#pragma once
// The work journal of a summary department in one pass over the data
// folder's journal: every line of a combined department as it is, and each
// common line once per combined department with that department's share
// (the accounts' apportionment ratios), plus its row "FlgT" 0 holding the
// sum of the shares that moved. The rows are those the data module's
// per-department build gives when run for each department in turn; reading
// the journal once instead of once per department is what makes a summary
// of many departments affordable.

#include <cstdint>
#include <vector>

namespace app {
class TDM;
}

namespace app::totals {

// Empties the work folder's "denpyou1" for a new build. Emptying the table
// in one go is far cheaper than deleting its rows one by one (and leaves
// no free space that slows the appends after it), but it needs the table
// to itself: while another screen holds it open, its rows are deleted.
void EmptyWorkJournal(TDM& dm);

// Appends the rows of `departments` (input departments, codes above 0) to
// the work folder's "denpyou1", which the caller has emptied, in one
// transaction on the work folder (a caller's own is joined instead).
void AppendSummaryJournal(TDM& dm, const std::vector<int32_t>& departments);

// The same where `departments` may also hold codes the single pass does not
// take (0 or below), or where the current department is not a summary
// ("BumonKind" other than 0): then each department is built in turn by the data
// module, which leaves "BumonNo" and "BumonCode" at the last one.
void AppendCombinedJournal(TDM& dm, const std::vector<int32_t>& departments);

}  // namespace app::totals
