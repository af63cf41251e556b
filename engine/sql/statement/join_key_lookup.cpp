// The lookup of a joined table's rows by their key.

#include "engine/sql/statement/join_key_lookup.h"

#include <algorithm>
#include <bit>

namespace korval {

// Keys pile up in FAdded and FNumbers, and Build turns them into the compact arrays that lookups
// read, so a key added later is not found until Build runs. Clear must come before the next round
// of adds, since Build appends to the runs and places already there.
void TJoinKeyLookup::Clear() noexcept {
  FTextBytes.clear();
  FAdded.clear();
  FRuns.clear();
  FTextPlaces.clear();
  FSlots.clear();
  FNumbers.clear();
  FNumberValues.clear();
  FNumberPlaces.clear();
  FNullPlaces.clear();
}

void TJoinKeyLookup::AddText(std::string_view text, int32_t place) {
  // An offset, not a pointer, is kept because FTextBytes may move as it grows; it must be taken
  // before the insert.
  FAdded.push_back({{FTextBytes.size(), text.size()}, place});
  FTextBytes.insert(FTextBytes.end(), text.begin(), text.end());
}

void TJoinKeyLookup::AddNumber(long double value, int32_t place) {
  FNumbers.emplace_back(value, place);
}

void TJoinKeyLookup::Build() {
  // Texts: equal ones side by side, each run in place order (added so).
  std::stable_sort(FAdded.begin(), FAdded.end(),
                   [&](const auto& x, const auto& y) { return TextOf(x.first) < TextOf(y.first); });
  for (size_t i = 0; i < FAdded.size(); ++i) {
    // Texts b, a, b at places 0, 1, 2 give places 1, 0, 2 and runs a (First 0, Count 1) and b
    // (First 1, Count 2).
    if (i == 0 || TextOf(FAdded[i].first) != TextOf(FAdded[i - 1].first))
      FRuns.push_back({FAdded[i].first, static_cast<int32_t>(FTextPlaces.size()), 0});
    FTextPlaces.push_back(FAdded[i].second);
    ++FRuns.back().Count;
  }
  FAdded.clear();
  if (!FRuns.empty()) {
    // Five runs get 16 slots; the spare -1 slots end every probe for a missing text.
    FSlots.assign(std::bit_ceil(std::max<size_t>(8, FRuns.size() * 2)), -1);
    const size_t mask = FSlots.size() - 1;
    for (size_t r = 0; r < FRuns.size(); ++r) {
      size_t slot = join_keys::HashText(TextOf(FRuns[r].Text)) & mask;
      while (FSlots[slot] >= 0) slot = (slot + 1) & mask;
      FSlots[slot] = static_cast<int32_t>(r);
    }
  }
  // Numbers: by value, then place.
  std::sort(FNumbers.begin(), FNumbers.end());
  FNumberValues.reserve(FNumbers.size());
  FNumberPlaces.reserve(FNumbers.size());
  for (const auto& [value, place] : FNumbers) {
    FNumberValues.push_back(value);
    FNumberPlaces.push_back(place);
  }
  FNumbers.clear();
}

std::span<const int32_t> TJoinKeyLookup::FindNumber(long double value) const noexcept {
  // An absent value gives an empty range, hence an empty view.
  const auto range = std::equal_range(FNumberValues.begin(), FNumberValues.end(), value);
  return {FNumberPlaces.data() + (range.first - FNumberValues.begin()),
          static_cast<size_t>(range.second - range.first)};
}

}  // namespace korval
