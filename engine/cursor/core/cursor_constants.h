#pragma once
// Constants of a cursor's calls: reading directions, the table-name width
// and the physical bookmark's size.

#include <cstddef>
#include <cstdint>

namespace korval {

// Reading directions of record refreshes and read-ahead.
inline constexpr uint8_t DirectionNone = 0;
inline constexpr uint8_t DirectionForward = 1;
inline constexpr uint8_t DirectionBackward = 2;

// Longest table name a cursor keeps.
inline constexpr size_t TABLE_NAME_WIDTH = 60;
// Bookmark size in physical order: the record number.
inline constexpr int32_t PHYSICAL_BOOKMARK_SIZE = 4;

}  // namespace korval
