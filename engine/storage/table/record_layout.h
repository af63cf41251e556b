#pragma once
// The record layout shared by the data file and every record buffer of the
// cursors:
//
//   offset  size  contents
//        0     1  Status: 0 live, 1 deleted (on the free chain), 2 failed in a
//                 record block, 3 written through cached updates
//        1     4  deleted: next deleted record (0 ends the chain); live: the
//                 record's own number, put there when it is fetched (not relied on)
//        5     4  RecordID
//        9    16  RecordHash (MD5 of the record's contents)
//       25     …  each field at its Offset: a null-flag byte (1 present, 0 null),
//                 then DataSize bytes of value; a null value is zero-filled
//      end   0-7  zeros up to RecordLength, a multiple of 8 so that an
//                 enciphered record is whole 8-byte cipher blocks
//
// Values (little-endian): strings zero-terminated and zero-filled; DATE the
// day number (0001-01-01 = 1; 2017-03-28 = 736416); TIME milliseconds since
// midnight; TIMESTAMP a double, day number x 86400000 + milliseconds; BLOB the
// first block number then the signature; BOOLEAN a Word 0 or 1; FLOAT a
// double; BCD 34 bytes; BYTES and VARBYTES Length raw bytes.
//
// Example: INTEGER, VARCHAR(10), DATE lie at offsets 25, 30 and 42; the sum
// 47 gives a RecordLength of 48.

#include <cstdint>
#include <span>

#include "engine/storage/values/field_types.h"

namespace korval {

inline constexpr uint16_t RECORD_STATUS_OFFSET = 0;
inline constexpr uint16_t RECORD_NUMBER_OFFSET = 1;
inline constexpr uint16_t RECORD_ID_OFFSET = 5;
inline constexpr uint16_t RECORD_HASH_OFFSET = 9;
inline constexpr uint16_t RECORD_HASH_SIZE = 16;
inline constexpr uint16_t RECORD_PREFIX_SIZE = 25;

// Record status values.
inline constexpr uint8_t RECORD_LIVE = 0;
inline constexpr uint8_t RECORD_DELETED = 1;
inline constexpr uint8_t RECORD_FAILED = 2;
inline constexpr uint8_t RECORD_CACHED = 3;

// The pseudo-fields of the record prefix. Their Offset points at the value
// itself: they have no null-flag byte and always count as present.
inline constexpr uint16_t RECORDID_FIELD_NUM = 65535;
inline constexpr uint16_t RECORDHASH_FIELD_NUM = 65534;
inline constexpr uint8_t SUBTYPE_RECORDHASH = 100;
TFieldDefinition MakeRecordIDField();
TFieldDefinition MakeRecordHashField();

// 25 + the sum of DataSize + 1 over the fields that are not expression
// fields, rounded up to a multiple of 8. Wide enough never to wrap, so the
// caller can refuse a length above the limit.
int64_t ComputeRecordLength(std::span<const TFieldDefinition> definitions) noexcept;

// Lays the fields out one after another as a new table does: FieldNum is the
// position, DataSize follows from type and length, DataDecimals from
// Decimals, and each Offset follows the one before from 25.
void LayOutFields(std::span<TFieldDefinition> definitions) noexcept;

// The successor of a counter (RecordID, autoincrement, BLOB signature):
// n + 1, and 1 after 2147483647.
constexpr int32_t NextCounterValue(int32_t value) noexcept {
  return value == INT32_MAX ? 1 : value + 1;
}

}  // namespace korval
