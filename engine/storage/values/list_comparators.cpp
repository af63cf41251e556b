/*
 * Compares characters and names for sorted lists; file and table names lose their outer blanks
 * first.
 */
#include "engine/storage/values/list_comparators.h"

#include "engine/storage/values/key_compare.h"

namespace korval {

namespace {

// Cuts bytes up to 0x20, control characters included, from both ends; the unsigned cast keeps
// CP932 bytes from 0x80 up from counting as negative and being cut.
std::string_view Trimmed(std::string_view text) noexcept {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

int CompareLocaleCharItems(int32_t localeID, uint8_t entry, uint8_t searched) {
  return CompareLocaleChars(localeID, entry, searched);
}

int CompareLocaleNames(std::string_view entry, std::string_view searched) noexcept {
  const int result = entry.compare(searched);
  // Only the sign of compare is defined: 5 gives 1 - 0 = 1.
  return (result > 0) - (result < 0);
}

int CompareFileNames(std::string_view entry, std::string_view searched) noexcept {
  return rtl::CompareTextMbcs(Trimmed(entry), Trimmed(searched));
}

int CompareTableNames(std::string_view entry, std::string_view searched) noexcept {
  return rtl::CompareTextMbcs(Trimmed(entry), Trimmed(searched));
}

}  // namespace korval
