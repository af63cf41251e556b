#pragma once
// The database lock file: the list of the tables of one database folder,
// each table's ID being the position of its entry. The file only grows:
// entries are never removed or reordered.
//
//   offset  size  field
//   0       4     UpdateCount  signed; +1 at every rewrite, after 2147483647
//                              it continues at 1; never 0 in a written file
//   4       4     Size         signed; 4 + the total length of all entries
//   8       Size-4 entries     one per table in ID order (table ID 1 first)
//
// Each entry: 1 byte name length n (at most 255), then n bytes of the table
// name (CP932, no terminator, spelled as first registered). At most 4096
// entries. Everything after the entries is ignored.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/errors/error_context.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

constexpr size_t LOCK_FILE_UPDATE_COUNT_OFFSET = 0;
constexpr size_t LOCK_FILE_SIZE_OFFSET = 4;
constexpr size_t LOCK_FILE_ENTRIES_OFFSET = 8;
constexpr size_t LOCK_FILE_HEADER_SIZE = 8;
// The Size field counts itself.
constexpr int32_t LOCK_FILE_SIZE_BYTES = 4;
constexpr size_t LOCK_FILE_MAX_NAME_LENGTH = 255;
constexpr int32_t LOCK_FILE_MAX_TABLES = 4096;
// The largest Size a valid file can hold: 4096 entries of 255-byte names.
constexpr int32_t LOCK_FILE_MAX_SIZE =
    LOCK_FILE_SIZE_BYTES + LOCK_FILE_MAX_TABLES * int32_t(1 + LOCK_FILE_MAX_NAME_LENGTH);

struct TLockFileHeader {
  int32_t UpdateCount = 0;
  int32_t Size = 0;

  bool operator==(const TLockFileHeader&) const = default;
};

// The update count that follows `updateCount`: +1, and 1 after 2147483647.
int32_t NextLockFileUpdateCount(int32_t updateCount) noexcept;

// The Size field for these names (each counted at most 255 bytes long).
int32_t LockFileSize(std::span<const AnsiString> names) noexcept;

// The whole file: header and entries. A name longer than 255 bytes is
// written cut to 255 (callers cut names first, without splitting a
// character). REQUIRES: at most 4096 names.
std::vector<uint8_t> EncodeLockFile(int32_t updateCount, std::span<const AnsiString> names);

// The first 8 bytes. Raises KORVAL_HEADERCORRUPT with `names` when fewer
// are given, when UpdateCount is not above 0, or when Size is below 4 or
// above LOCK_FILE_MAX_SIZE.
TLockFileHeader DecodeLockFileHeader(std::span<const uint8_t> source, const TErrorNames* names);

// The entries: exactly Size - 4 bytes that follow the header. Raises
// KORVAL_HEADERCORRUPT with `names` when an entry runs past the end or more
// than 4096 entries are listed.
std::vector<AnsiString> DecodeLockFileEntries(std::span<const uint8_t> source,
                                              const TErrorNames* names);

}  // namespace korval
