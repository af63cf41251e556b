#pragma once
// Checks of a table's proposed structure, run before a table is created or
// altered and before a cursor takes over a foreign field list. Each check
// normalises the definitions it is given as it goes (names trimmed and cut,
// sizes derived, offsets assigned, the primary and full-text definitions
// completed) and raises the first violation it meets; definitions may then
// be partly normalised, so a caller that needs them as they were keeps a
// copy.
//
// Field lists are the table's fields in order; index lists hold positions 0
// (primary) … indexCount (secondary) and FULLTEXT_INDEX_POS, so they are at
// least 32 long. Key field lists name fields by FieldNum, RECORDID_FIELD and
// RECORDHASH_FIELD standing for the pseudo-fields of the record prefix.
//
// Key sizes count, per key field, one not-null byte and the field's key size
// (GetFieldKeySize: DataSize, 8 for BCD); the record ID counts 5 and the
// record hash 17. A non-unique index adds the 4-byte record ID that makes its
// keys unique. A key may take at most a third of a page's key area (page
// size − 13) so that every page holds three keys.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The longest declared length of strings and bytes; of wide strings.
inline constexpr uint16_t MAX_FIELD_LENGTH = 512;
inline constexpr uint16_t MAX_WIDE_FIELD_LENGTH = 256;
inline constexpr int32_t MAX_PASSWORD_LENGTH = 128;

// What the checks name in their errors, and what they ask of the engine.
struct TStructureCheckContext {
  // The table and database the errors carry.
  TErrorNames Names;
  // Whether a locale other than 0 is one the engine can sort by.
  std::function<bool(int32_t)> IsValidLocale;
};

// Whole-table limits (password, locale, field count, page size, index count,
// BLOB block size), then CheckFieldDefinitions with offsets assigned and no
// expression fields, then CheckIndexDefinitions. The caller rounded the two
// sizes up to multiples of 8.
void CheckTableStructure(const TStructureCheckContext& context, int32_t localeID, bool encrypted,
                         std::string_view password, std::span<TFieldDefinition> fields,
                         uint8_t indexCount, std::span<TIndexDefinition> indexes,
                         int32_t indexPageSize, int32_t blobBlockSize);

// Names, numbers, types, lengths, value texts and compression of each field;
// derives DataSize and DataDecimals and, with assignOffsets, lays the fields
// out from offset 25 (expression fields take no place).
void CheckFieldDefinitions(const TStructureCheckContext& context, bool assignOffsets,
                           std::span<TFieldDefinition> fields, bool allowExpressions);

// Positions 0 … indexCount and the full-text definition of position 31.
void CheckIndexDefinitions(const TStructureCheckContext& context, int32_t indexPageSize,
                           uint8_t indexCount, std::span<TIndexDefinition> indexes,
                           std::span<const TFieldDefinition> fields);

// The page size (4096, 8192 or 16384) that suits the largest key of
// positions 0 … indexCount: up to 256 bytes 4096, up to 512 bytes 8192.
int32_t GetMaxPageSize(std::span<TFieldDefinition> fields, uint8_t indexCount,
                       std::span<TIndexDefinition> indexes);

// Whether the records must be rewritten for the new definition of a field:
// number, type, sizes, required, case, compression or a value text differ,
// or a plain integer becomes an auto-increment one. Names and descriptions
// do not count.
bool FieldDefinitionChanged(const TFieldDefinition& current, const TFieldDefinition& next);

// Whether the keys must be rebuilt for the new definition of an index
// (the name does not count). `currentFields` are the table's fields as they
// are, `nextFields` the new ones; a key field that names no new field raises
// 9985 through `context`.
bool IndexDefinitionChanged(const TStructureCheckContext& context, const TIndexDefinition& current,
                            const TIndexDefinition& next,
                            std::span<const TFieldDefinition> currentFields,
                            std::span<const TFieldDefinition> nextFields);

// After an alteration: each key field number becomes the position of the
// field that bears it (pseudo-fields stay), then each field's number becomes
// its position.
void RenumberFields(std::span<TFieldDefinition> fields, uint8_t indexCount,
                    std::span<TIndexDefinition> indexes);

// The field of `fields` whose FieldNum is `fieldNum`, or nullptr.
const TFieldDefinition* FindFieldByNumber(std::span<const TFieldDefinition> fields,
                                          uint16_t fieldNum) noexcept;

// Key bytes of one key field (not-null byte included): 5 and 17 for the
// pseudo-fields.
int32_t KeyFieldSize(uint16_t fieldNum, const TFieldDefinition* field) noexcept;

}  // namespace korval
