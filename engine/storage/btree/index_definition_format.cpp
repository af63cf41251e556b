/*
 * Converts index definitions to and from fixed-size slots in one block of the table's header data.
 * The single-definition functions must list the fields in the same order, since nothing in the
 * image identifies them. The block functions place slot 0 and the secondary indexes one after
 * another and put the full-text definition at its own offset, whatever the index count is.
 */
#include "engine/storage/btree/index_definition_format.h"

#include <algorithm>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

void EncodeIndexDefinition(const TIndexDefinition& d, std::span<uint8_t> dest) {
  TByteWriter w(dest.first(INDEX_DEFINITION_SIZE));
  w.ShortString(d.IndexName, INDEX_NAME_WIDTH);
  w.U16(d.KeySize);
  w.U8(d.KeyForeign ? 1 : 0);
  w.U8(d.KeyForeignRule);
  w.ShortString(d.KeyForeignTable, INDEX_NAME_WIDTH);
  w.U8(d.KeyDescending ? 1 : 0);
  w.U8(d.KeyCaseInsensitive ? 1 : 0);
  w.U8(d.KeyUnique ? 1 : 0);
  w.U8(d.KeyCompressionType);
  w.U8(d.KeyFieldCount);
  // All 128 flags and 128 field numbers are written regardless of KeyFieldCount, which keeps the
  // offsets of the later fields fixed.
  for (bool descending : d.KeyDescendingFields) w.U8(descending ? 1 : 0);
  for (uint16_t field : d.KeyFields) w.U16(field);
  w.U8(d.NoKeyStatistics ? 1 : 0);
  w.U8(d.IndexChanged ? 1 : 0);
  w.U8(d.RemoveIndex ? 1 : 0);
  w.Zeros(w.Remaining());
}

TIndexDefinition DecodeIndexDefinition(std::span<const uint8_t> source, const TErrorNames* names) {
  TByteReader r(source, KORVAL_HEADERCORRUPT, RaiseCorruptionError, names);
  // Checks the whole slot first, so one that lacks only the unused tail is also refused.
  r.Require(source.size() >= INDEX_DEFINITION_SIZE);
  TIndexDefinition d;
  d.IndexName = r.ShortString(INDEX_NAME_WIDTH);
  d.KeySize = r.U16();
  d.KeyForeign = r.U8() != 0;
  d.KeyForeignRule = r.U8();
  d.KeyForeignTable = r.ShortString(INDEX_NAME_WIDTH);
  d.KeyDescending = r.U8() != 0;
  d.KeyCaseInsensitive = r.U8() != 0;
  d.KeyUnique = r.U8() != 0;
  d.KeyCompressionType = r.U8();
  d.KeyFieldCount = r.U8();
  for (bool& descending : d.KeyDescendingFields) descending = r.U8() != 0;
  for (uint16_t& field : d.KeyFields) field = r.U16();
  d.NoKeyStatistics = r.U8() != 0;
  d.IndexChanged = r.U8() != 0;
  d.RemoveIndex = r.U8() != 0;
  return d;
}

void EncodeIndexDefinitions(const TIndexDefinitions& definitions, uint8_t indexCount,
                            std::span<uint8_t> dest) {
  dest = dest.first(INDEX_DEFINITION_BLOCK_SIZE);
  // Slots past the last index would otherwise keep whatever dest held before.
  std::fill(dest.begin(), dest.end(), uint8_t{0});
  const size_t last = std::min<size_t>(indexCount, MAX_SECONDARY_INDEXES);
  // The bound is inclusive because slot 0 is the primary index and is not counted: an indexCount
  // of 2 writes slots 0, 1 and 2.
  for (size_t i = 0; i <= last; ++i)
    EncodeIndexDefinition(definitions[i], dest.subspan(i * INDEX_DEFINITION_SIZE));
  EncodeIndexDefinition(definitions[FULLTEXT_INDEX_POS], dest.subspan(FULLTEXT_SLOT_OFFSET));
}

TIndexDefinitions DecodeIndexDefinitions(std::span<const uint8_t> source, uint8_t indexCount,
                                         const TErrorNames* names) {
  TByteReader r(source, KORVAL_HEADERCORRUPT, RaiseCorruptionError, names);
  // The encoder caps a count above 30, but here it raises header corruption, before the count is
  // used to index the slots.
  r.Require(source.size() >= INDEX_DEFINITION_BLOCK_SIZE && indexCount <= MAX_SECONDARY_INDEXES);
  TIndexDefinitions definitions;
  for (size_t i = 0; i <= indexCount; ++i)
    definitions[i] = DecodeIndexDefinition(source.subspan(i * INDEX_DEFINITION_SIZE), names);
  // Positions between the last index and the full-text slot keep their default definitions.
  definitions[FULLTEXT_INDEX_POS] =
      DecodeIndexDefinition(source.subspan(FULLTEXT_SLOT_OFFSET), names);
  return definitions;
}

}  // namespace korval
