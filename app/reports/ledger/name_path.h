#pragma once
// TFanc.kamokumeiB: the name path of an account in the data folder's chart
// "kamoku", as the ledger's print titles show it: "中科目/小科目の計/科目/"
// for the balance sheet ("FlgB" 1) and "大科目/中科目/小科目の計/科目/" for
// the activity statement ("FlgB" 2 or more).
//
// Walking back from the account, the first small account ("FlgE" 1) gives
// the lowest name; the walk stops at the first total ("FlgA" 1) or input
// account that is not a small one, which gives the next name and decides
// the statement. From there the walk goes the way the level totals roll up
// (forward when `KamokuOrderFwd`): the first level-2 total, then the first
// level-3 total, which ends it (a higher level ends it without a name).
// Blanks go from every name, and everything up to and including its first
// "／"; an empty name adds nothing, not even its "/".

#include <string>

namespace app {
class TDM;
}

namespace app::reports {

// Empty for a code the chart does not hold or a statement it cannot tell.
std::string kamokumeiB(TDM& dm, const std::string& code);

}  // namespace app::reports
