#pragma once
// Comparators of the engine's sorted lists (file registries, lock tables,
// buffer lists, open tables, transaction order, record IDs). Each returns -1
// when the list entry sorts before the searched value, 0 when equal and 1
// when after, so one bisection routine serves every list.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korval {

// Two characters under a locale (the locale's character map order).
int CompareLocaleCharItems(int32_t localeID, uint8_t entry, uint8_t searched);

// Locale display names, with regard to case (byte order).
int CompareLocaleNames(std::string_view entry, std::string_view searched) noexcept;

// A registered file's name with a name: both trimmed, without regard to case.
int CompareFileNames(std::string_view entry, std::string_view searched) noexcept;

// A byte-lock entry's offset with a searched offset (signed 64-bit).
constexpr int CompareLockOffsets(int64_t entry, int64_t searched) noexcept {
  return entry < searched ? -1 : (entry > searched ? 1 : 0);
}

// A buffer's number with a searched number.
constexpr int CompareBufferNumbers(int32_t entry, int32_t searched) noexcept {
  return entry < searched ? -1 : (entry > searched ? 1 : 0);
}

// An open table's name with a name: both trimmed, without regard to case.
int CompareTableNames(std::string_view entry, std::string_view searched) noexcept;

// Two tables by lock-file table ID, ascending; a table without a lock-file
// entry (no ID) sorts first. This is the order in which a restricted
// transaction locks its tables.
constexpr int CompareTableIDs(std::optional<int32_t> entry,
                              std::optional<int32_t> searched) noexcept {
  if (!entry || !searched) return entry ? 1 : (searched ? -1 : 0);
  return *entry < *searched ? -1 : (*entry > *searched ? 1 : 0);
}

// Two signed 32-bit record IDs.
constexpr int CompareRecordIDs(int32_t entry, int32_t searched) noexcept {
  return entry < searched ? -1 : (entry > searched ? 1 : 0);
}

}  // namespace korval
