#pragma once
// The engine's data type and subtype codes: stored in table headers, in every
// field definition on disk, in expression tokens and on the wire, so their
// values never change.

#include <cstdint>

namespace korval {

// Data types (TFieldDefinition::DataType, TExpToken::DataType). Stored as
// one byte: a byte read from a file or a peer may hold a value that is not
// listed (the enum's underlying type holds every byte), so a stored code is
// checked before it is trusted. The enum is unscoped so that the codes still
// convert to the byte they are stored as.
enum TDataType : uint8_t {
  DATATYPE_UNKNOWN = 0,     // not known yet (an untyped column, a NULL constant)
  DATATYPE_STRING = 1,      // zero-terminated CP932 text
  DATATYPE_DATE = 2,        // int32 day number, 0001-01-01 = day 1
  DATATYPE_BLOB = 3,        // int32 first block, int32 signature
  DATATYPE_BOOLEAN = 4,     // uint16 0 or 1
  DATATYPE_SMALLINT = 5,    // int16
  DATATYPE_INTEGER = 6,     // int32
  DATATYPE_FLOAT = 7,       // IEEE double
  DATATYPE_BCD = 8,         // 34-byte BCD record
  DATATYPE_BYTES = 9,       // Length raw bytes
  DATATYPE_TIME = 10,       // int32 milliseconds since midnight
  DATATYPE_TIMESTAMP = 11,  // double: day number * 86400000 + ms
  DATATYPE_WORD = 12,       // uint16
  DATATYPE_VARBYTES = 15,   // Length raw bytes
  DATATYPE_LARGEINT = 18,   // int64
};

// Subtypes (TFieldDefinition::SubType, TExpToken::SubType), stored as one
// byte like the data types.
enum TSubType : uint8_t {
  SUBTYPE_NONE = 0,
  SUBTYPE_MONEY = 21,      // float
  SUBTYPE_MEMO = 22,       // BLOB
  SUBTYPE_GRAPHIC = 26,    // BLOB
  SUBTYPE_AUTOINC = 29,    // integer
  SUBTYPE_FIXEDCHAR = 31,  // string
  SUBTYPE_WIDECHAR = 32,   // string, two bytes per character
  SUBTYPE_GUID = 50,       // string
};

}  // namespace korval
