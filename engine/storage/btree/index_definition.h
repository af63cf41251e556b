#pragma once
// One index of a table as the engine keeps it in memory, and the two
// definitions every table has from its creation: the automatic primary index
// (over the record ID) and the full-text word index in slot 31.
//
// Key field numbers are the table's field numbers (1 …) plus two
// pseudo-fields: RECORDID_FIELD (the record's 4-byte ID at record offset 5,
// keyed as an integer, never blank) and RECORDHASH_FIELD (the 16-byte record
// hash at record offset 9, keyed as raw bytes, never blank).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Index positions.
constexpr uint8_t PRIMARY_INDEX_POS = 0;
constexpr uint8_t MAX_SECONDARY_INDEXES = 30;
constexpr uint8_t FULLTEXT_INDEX_POS = 31;
constexpr uint8_t PHYSICAL_ORDER_POS = 255;  // never stored

constexpr size_t INDEX_NAME_WIDTH = 60;  // bytes of an index name
constexpr size_t MAX_KEY_FIELDS = 128;
// Longest key a definition may declare (null bytes and values, without the
// record-ID suffix of a non-unique index), and the key buffers' size: room for
// that key and its suffix.
constexpr size_t MAX_KEY_LENGTH = 4106;
constexpr size_t KEY_SUFFIX_SIZE = 4;
constexpr size_t MAX_KEY_BUFFER_SIZE = MAX_KEY_LENGTH + KEY_SUFFIX_SIZE;

constexpr uint16_t RECORDID_FIELD = 65535;
constexpr uint16_t RECORDHASH_FIELD = 65534;
constexpr uint16_t RECORDID_KEY_SIZE = 5;     // null byte + 4
constexpr uint16_t RECORDHASH_KEY_SIZE = 17;  // null byte + 16

// Leaf entry encodings (KeyCompressionType).
constexpr uint8_t KEYCOMPRESS_NONE = 0;
constexpr uint8_t KEYCOMPRESS_LEADING = 1;   // leading bytes shared with the previous key
constexpr uint8_t KEYCOMPRESS_TRAILING = 2;  // trailing zero bytes cut
constexpr uint8_t KEYCOMPRESS_BOTH = 3;

// The full-text word index.
inline constexpr std::string_view FULLTEXT_INDEX_NAME = "Sys Text";
constexpr uint16_t FULLTEXT_KEY_SIZE = 68;
constexpr size_t FULLTEXT_WORD_WIDTH = 61;  // bytes 3..63; a word that fills them has no zero

struct TIndexDefinition {
  AnsiString IndexName;  // empty for the primary index
  uint16_t KeySize = 0;  // Σ (field key size + 1), + 4 when not unique
  bool KeyForeign = false;
  uint8_t KeyForeignRule = 0;
  AnsiString KeyForeignTable;
  bool KeyDescending = false;  // declared descending as a whole
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = KEYCOMPRESS_NONE;
  uint8_t KeyFieldCount = 0;
  // Element i is key field i + 1; the list ends at the first 0.
  std::array<bool, MAX_KEY_FIELDS> KeyDescendingFields{};
  std::array<uint16_t, MAX_KEY_FIELDS> KeyFields{};
  bool NoKeyStatistics = false;  // internal entries carry no lower-key counts
  bool IndexChanged = false;
  bool RemoveIndex = false;

  bool operator==(const TIndexDefinition&) const = default;
};

// Position 0 when no primary index was declared: unique, over RECORDID_FIELD.
TIndexDefinition AutomaticPrimaryIndexDefinition();
// Slot 31 over the given full-text fields (none: no full-text index).
TIndexDefinition FullTextIndexDefinition(std::span<const uint16_t> fieldNumbers);

inline bool IsAutomaticPrimaryIndex(const TIndexDefinition& definition) noexcept {
  return definition.KeyFields[0] == RECORDID_FIELD;
}

// Whether two index names are the same: trimmed, without regard to case.
bool SameIndexName(std::string_view a, std::string_view b);

}  // namespace korval
