#pragma once
// The engine's data type and subtype codes: stored in table headers, in every
// field definition on disk, in expression tokens and on the wire, so their
// values never change.

#include <cstdint>

namespace korval {

// Data types (TFieldDefinition::DataType).
constexpr uint8_t DATATYPE_UNKNOWN = 0;
constexpr uint8_t DATATYPE_STRING = 1;      // zero-terminated CP932 text
constexpr uint8_t DATATYPE_DATE = 2;        // int32 day number, 0001-01-01 = day 1
constexpr uint8_t DATATYPE_BLOB = 3;        // int32 first block, int32 signature
constexpr uint8_t DATATYPE_BOOLEAN = 4;     // uint16 0 or 1
constexpr uint8_t DATATYPE_SMALLINT = 5;    // int16
constexpr uint8_t DATATYPE_INTEGER = 6;     // int32
constexpr uint8_t DATATYPE_FLOAT = 7;       // IEEE double
constexpr uint8_t DATATYPE_BCD = 8;         // 34-byte BCD record
constexpr uint8_t DATATYPE_BYTES = 9;       // Length raw bytes
constexpr uint8_t DATATYPE_TIME = 10;       // int32 milliseconds since midnight
constexpr uint8_t DATATYPE_TIMESTAMP = 11;  // double: day number * 86400000 + ms
constexpr uint8_t DATATYPE_WORD = 12;       // uint16
constexpr uint8_t DATATYPE_VARBYTES = 15;   // Length raw bytes
constexpr uint8_t DATATYPE_LARGEINT = 18;   // int64

// Subtypes (TFieldDefinition::SubType).
constexpr uint8_t SUBTYPE_NONE = 0;
constexpr uint8_t SUBTYPE_MONEY = 21;      // float
constexpr uint8_t SUBTYPE_MEMO = 22;       // BLOB
constexpr uint8_t SUBTYPE_GRAPHIC = 26;    // BLOB
constexpr uint8_t SUBTYPE_AUTOINC = 29;    // integer
constexpr uint8_t SUBTYPE_FIXEDCHAR = 31;  // string
constexpr uint8_t SUBTYPE_WIDECHAR = 32;   // string, two bytes per character
constexpr uint8_t SUBTYPE_GUID = 50;       // string

}  // namespace korval
