#pragma once
// Table version bytes. Tables written by this engine carry 6 ("4.00"); the
// bytes 0 to 5 are the older formats that table upgrade reads.

#include <cstdint>
#include <string_view>

namespace korval {

constexpr uint8_t CURRENT_TABLE_VERSION = 6;

// True for the version bytes 0 to 6.
constexpr bool ValidVersion(uint8_t versionByte) noexcept { return versionByte <= 6; }

// "1.00" ... "4.00"; the empty text for a byte that is not a valid version.
std::string_view VersionToStr(uint8_t versionByte) noexcept;

}  // namespace korval
