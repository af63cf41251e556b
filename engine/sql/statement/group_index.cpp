// The groups of a grouped SELECT by their key bytes.

#include "engine/sql/statement/group_index.h"

#include <algorithm>
#include <bit>

namespace korval {

uint32_t TGroupIndex::Add(std::string_view key, uint64_t hash) {
  const auto number = static_cast<uint32_t>(FKeys.size());
  FKeys.push_back({FBytes.size(), key.size(), hash});
  FBytes.insert(FBytes.end(), key.begin(), key.end());
  if (FSlots.size() < FKeys.size() * 2) {
    // A table of at least twice the slots, every key placed again.
    FSlots.assign(std::bit_ceil(std::max<size_t>(16, FKeys.size() * 4)), -1);
    const size_t mask = FSlots.size() - 1;
    for (size_t n = 0; n < FKeys.size(); ++n) {
      size_t slot = FKeys[n].Hash & mask;
      while (FSlots[slot] >= 0) slot = (slot + 1) & mask;
      FSlots[slot] = static_cast<int32_t>(n);
    }
    return number;
  }
  const size_t mask = FSlots.size() - 1;
  size_t slot = hash & mask;
  while (FSlots[slot] >= 0) slot = (slot + 1) & mask;
  FSlots[slot] = static_cast<int32_t>(number);
  return number;
}

}  // namespace korval
