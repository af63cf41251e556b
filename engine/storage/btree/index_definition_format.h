#pragma once
// One index definition on disk (768 bytes) and the definition block of 32
// slots that follows the index file's header.
//
//   offset  size  field                meaning
//   0       61    IndexName            length byte + up to 60 characters
//   61      2     KeySize              word
//   63      1     KeyForeign           Boolean, written 0
//   64      1     KeyForeignRule       written 0
//   65      61    KeyForeignTable      short string, written empty
//   126     1     KeyDescending        Boolean
//   127     1     KeyCaseInsensitive   Boolean
//   128     1     KeyUnique            Boolean
//   129     1     KeyCompressionType   0 … 3
//   130     1     KeyFieldCount        1 … 128 (0 for a table without full text)
//   131     128   KeyDescendingFields  one Boolean per key field
//   259     256   KeyFields            128 words, field numbers, 0 after the last
//   515     1     NoKeyStatistics      Boolean
//   516     1     IndexChanged         Boolean
//   517     1     RemoveIndex          Boolean
//   518     250   (reserved)           zero
//
// Block (24576 bytes at file offset 512): slot i at i × 768. Only slots
// 0 … IndexCount and slot 31 (block offset 23808, hexadecimal 5D00) hold
// definitions; the others are written as zeros and ignored when read.

#include <array>
#include <cstdint>
#include <span>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

constexpr size_t FULLTEXT_SLOT_OFFSET = FULLTEXT_INDEX_POS * INDEX_DEFINITION_SIZE;

using TIndexDefinitions = std::array<TIndexDefinition, INDEX_DEFINITION_SLOTS>;

// REQUIRES: dest holds INDEX_DEFINITION_SIZE bytes. Names longer than their
// width are cut (never inside a double-byte character).
void EncodeIndexDefinition(const TIndexDefinition& definition, std::span<uint8_t> dest);
// Raises KORVAL_HEADERCORRUPT with `names` when fewer than 768 bytes are
// given. A name whose length byte exceeds its width is cut to the width.
TIndexDefinition DecodeIndexDefinition(std::span<const uint8_t> source, const TErrorNames* names);

// REQUIRES: dest holds INDEX_DEFINITION_BLOCK_SIZE bytes, indexCount <= 30.
void EncodeIndexDefinitions(const TIndexDefinitions& definitions, uint8_t indexCount,
                            std::span<uint8_t> dest);
// Slots 0 … indexCount and 31; the others are left empty. Raises
// KORVAL_HEADERCORRUPT for a short block or an index count above 30.
TIndexDefinitions DecodeIndexDefinitions(std::span<const uint8_t> source, uint8_t indexCount,
                                         const TErrorNames* names);

}  // namespace korval
