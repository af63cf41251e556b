#pragma once
// The departments of the data folder's "BUMON" that the calculators read.

#include <cstdint>
#include <vector>

namespace app {
class TDM;
}

namespace app::totals {

// The input departments combined into the current summary ("F1" 1 and
// "F11" 1), in code order.
std::vector<int32_t> CombinedDepartments(const TDM& dm);

}  // namespace app::totals
