/*
 * Maps a table version byte to its text by indexing a constant array, with ValidVersion guarding
 * the index beforehand.
 */
#include "engine/storage/values/table_version.h"

namespace korval {

std::string_view VersionToStr(uint8_t versionByte) noexcept {
  static constexpr std::string_view VERSION_TEXTS[] = {"1.00", "1.02", "1.04", "1.08",
                                                       "2.00", "3.00", "4.00"};
  return ValidVersion(versionByte) ? VERSION_TEXTS[versionByte] : std::string_view();
}

}  // namespace korval
