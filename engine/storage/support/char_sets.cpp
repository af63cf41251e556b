/*
 * Converts between byte sets and text; duplicates and order are lost.
 */
#include "engine/storage/support/char_sets.h"

namespace korval {

std::string CharSetToString(const TCharSet& set) {
  std::string result;
  // An int counter, since a uint8_t would wrap before reaching 256.
  for (int c = 1; c < 256; ++c) {
    if (set.Contains(static_cast<uint8_t>(c))) result.push_back(static_cast<char>(c));
  }
  return result;
}

TCharSet StringToCharSet(std::string_view text) noexcept {
  TCharSet set;
  for (char c : text) set.Include(static_cast<uint8_t>(c));
  return set;
}

}  // namespace korval
