/*
 * Builds the two index definitions the engine supplies itself and compares index names.
 */
#include "engine/storage/btree/index_definition.h"

#include <algorithm>

#include "engine/storage/support/text_utils.h"

namespace korval {

TIndexDefinition AutomaticPrimaryIndexDefinition() {
  TIndexDefinition d;
  d.KeySize = RECORDID_KEY_SIZE;
  // A unique key needs no record-ID suffix, so the size stays at 5 instead of 5 + 4.
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = RECORDID_FIELD;
  return d;
}

TIndexDefinition FullTextIndexDefinition(std::span<const uint16_t> fieldNumbers) {
  TIndexDefinition d;
  d.IndexName = AnsiString(FULLTEXT_INDEX_NAME);
  d.KeySize = FULLTEXT_KEY_SIZE;
  d.KeyCompressionType = KEYCOMPRESS_BOTH;
  d.NoKeyStatistics = true;
  // Fields beyond the 128th are dropped; an empty list gives a field count of 0.
  const size_t count = std::min(fieldNumbers.size(), MAX_KEY_FIELDS);
  d.KeyFieldCount = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) d.KeyFields[i] = fieldNumbers[i];
  return d;
}

bool SameIndexName(std::string_view a, std::string_view b) {
  return rtl::SameTextMbcs(TrimAnsi(a), TrimAnsi(b));
}

}  // namespace korval
