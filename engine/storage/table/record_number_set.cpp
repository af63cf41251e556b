#include "engine/storage/table/record_number_set.h"

#include <algorithm>

namespace korval {

// Out of line and cold: apart from the adding it serves, which a record lock
// and its release run each time.
[[gnu::noinline, gnu::cold]] void TRecordNumberSet::GrowToHold(int32_t n) {
  const int64_t doubled = int64_t{FBits.BitCount()} * 2;
  FBits.SetBitCount(static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(doubled, n), std::numeric_limits<int32_t>::max())));
}

}  // namespace korval
