// The lookup of a joined table's rows by their key.

#include "engine/sql/statement/join_key_lookup.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korval {

namespace {

uint64_t Load64(const char* p) noexcept {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

uint32_t Load32(const char* p) noexcept {
  uint32_t word = 0;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

uint64_t Mix(uint64_t h) noexcept {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

// A hash of a short text: eight bytes a step; the last one to seven as one
// word of overlapping loads, so that no byte past the text is read.
uint64_t HashText(std::string_view text) noexcept {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  for (; n >= 8; p += 8, n -= 8) h = Mix(h ^ Load64(p));
  uint64_t tail = 0;
  if (n >= 4) {
    tail = Load32(p) | static_cast<uint64_t>(Load32(p + n - 4)) << 32;
  } else if (n > 0) {
    tail = static_cast<uint64_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16 | 1ULL << 24;
  }
  return Mix(h ^ tail);
}

}  // namespace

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
  const auto at = static_cast<uint32_t>(FTextBytes.size());
  FTextBytes.insert(FTextBytes.end(), text.begin(), text.end());
  FAdded.push_back({{at, static_cast<uint32_t>(text.size())}, place});
}

void TJoinKeyLookup::AddNumber(long double value, int32_t place) {
  FNumbers.emplace_back(value, place);
}

void TJoinKeyLookup::Build() {
  // Texts: equal ones side by side, each run in place order (added so).
  const auto textOf = [&](const auto& added) {
    return std::string_view(FTextBytes.data() + added.first.first, added.first.second);
  };
  std::stable_sort(FAdded.begin(), FAdded.end(),
                   [&](const auto& a, const auto& b) { return textOf(a) < textOf(b); });
  for (size_t i = 0; i < FAdded.size(); ++i) {
    if (i == 0 || textOf(FAdded[i]) != textOf(FAdded[i - 1]))
      FRuns.push_back({FAdded[i].first.first, FAdded[i].first.second,
                       static_cast<int32_t>(FTextPlaces.size()), 0});
    FTextPlaces.push_back(FAdded[i].second);
    ++FRuns.back().Count;
  }
  FAdded.clear();
  if (!FRuns.empty()) {
    FSlots.assign(std::bit_ceil(std::max<size_t>(8, FRuns.size() * 2)), -1);
    const size_t mask = FSlots.size() - 1;
    for (size_t r = 0; r < FRuns.size(); ++r) {
      size_t slot = HashText(RunText(FRuns[r])) & mask;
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

std::span<const int32_t> TJoinKeyLookup::FindText(std::string_view text) const noexcept {
  if (FSlots.empty()) return {};
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = HashText(text) & mask;; slot = (slot + 1) & mask) {
    const int32_t r = FSlots[slot];
    if (r < 0) return {};
    const TTextRun& run = FRuns[static_cast<size_t>(r)];
    if (run.Size == text.size() &&
        (run.Size == 0 || std::memcmp(FTextBytes.data() + run.At, text.data(), run.Size) == 0))
      return {FTextPlaces.data() + run.First, static_cast<size_t>(run.Count)};
  }
}

std::span<const int32_t> TJoinKeyLookup::FindNumber(long double value) const noexcept {
  const auto range = std::equal_range(FNumberValues.begin(), FNumberValues.end(), value);
  return {FNumberPlaces.data() + (range.first - FNumberValues.begin()),
          static_cast<size_t>(range.second - range.first)};
}

}  // namespace korval
