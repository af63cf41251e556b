#pragma once
// The two steps that turn a copy of last year's books into the new year's.
//
// CarryForwardAccounts works on the work account tables of one department
// after the whole old year has been totalled into them: closing balances of
// the balance sheet become openings, the next year's budget becomes the
// initial budget (the budget itself starts empty), the year's result
// becomes the prior-year actual. The caller writes the tables back into the
// department's rows.
//
// CutJournal removes the old year's lines from the books' journal and
// numbers the rest afresh in date order. The renumbered lines are built in
// the scratch table "W$$$" and replace the journal only when every
// remaining line is there; the old journal is set aside under "W$$$0"
// while the new one takes its name, and comes back when that fails.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace app {
class TDM;
}
namespace korval {
class TKORVALDatabase;
}

namespace app::totals::newyear {

// The work tables "kamoku", "kamoku2", "hojokamoku" of the current
// department turned into the new year's.
void CarryForwardAccounts(TDM& dm);

// Where the journal's cut stands (tests make one fail).
enum class TCutStep : uint8_t { Deleted, Renumbered, SetAside };

// Deletes the lines dated up to `lastDay` and renumbers the rest: one
// numbering for the whole books (`perDepartment` false, slips 1, 2, ...),
// or one per department from the first number of its range (d x 10000 + 1,
// department 0 at 990001).
// A new slip starts where the slip number or the date changes. Throws
// (the journal kept as it was after the delete) when the lines cannot all
// be carried.
void CutJournal(TDM& dm, rtl::TDateTime lastDay, bool perDepartment,
                const std::function<void(TCutStep)>& onStep = {});

// Runs `work` as one transaction of `database` over `tables` (a caller's
// transaction is joined): the rows are written once at the commit, and a
// failure leaves none of them.
void InTransaction(korval::TKORVALDatabase& database, const std::vector<std::string>& tables,
                   const std::function<void()>& work);

// The number a renumbered slip `k` (1, 2, ...) of `department` gets.
int32_t RenumberedSlip(bool perDepartment, int32_t department, int32_t k) noexcept;

}  // namespace app::totals::newyear
