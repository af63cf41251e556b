#include "app/totals/name_shortening.h"

#include <cstddef>

namespace app::totals {

namespace {

constexpr std::string_view SOLIDUS = "\xEF\xBC\x8F";     // U+FF0F
constexpr std::string_view IDEO_SPACE = "\xE3\x80\x80";  // U+3000

// Bytes of the UTF-8 character that starts with `lead`.
size_t CharLength(unsigned char lead) noexcept {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string surashdori(std::string_view kamoku) {
  const size_t p = kamoku.find(SOLIDUS);
  if (p == std::string_view::npos) return std::string(kamoku);
  // The first character that is neither a blank (full-width ones included)
  // nor a control character.
  size_t first = 0;
  while (first < kamoku.size()) {
    if (kamoku.substr(first, IDEO_SPACE.size()) == IDEO_SPACE) {
      first += IDEO_SPACE.size();
    } else if (static_cast<unsigned char>(kamoku[first]) <= 0x20) {
      ++first;
    } else {
      break;
    }
  }
  // "／" itself stops the scan, so `first` <= p.
  const std::string_view ch =
      kamoku.substr(first, CharLength(static_cast<unsigned char>(kamoku[first])));
  // A whole UTF-8 sequence only matches at a character boundary.
  const size_t q = kamoku.find(ch);
  std::string result(kamoku.substr(0, q));
  result += kamoku.substr(p + SOLIDUS.size());
  return result;
}

}  // namespace app::totals
