#pragma once
// TTableDefinition: what creating and altering a table take (the stored
// properties, the field definitions in order, the 32 index slots), local
// or sent to a server (maintenance/table_lifecycle.h tells its rules).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/values/field_types.h"

namespace korval {

struct TTableDefinition {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  AnsiString Password;
  AnsiString Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  // Last value of the auto-increment counter; −1: 0 for a new table, the
  // table's current value for an alteration.
  int32_t LastAutoIncID = -1;
  std::vector<TFieldDefinition> Fields;
  uint8_t IndexCount = 0;
  std::array<TIndexDefinition, 32> Indexes{};
  // Full-text parameters: a missing list or an empty set means the engine's
  // default for creation and the table's current one for an alteration.
  std::optional<std::vector<AnsiString>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

// n rounded up to a multiple of 8.
constexpr int32_t RoundUpToEight(int32_t n) noexcept { return (n + 7) / 8 * 8; }

}  // namespace korval
