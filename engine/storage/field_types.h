#pragma once
// Engine data types and the field definition as the engine keeps it in
// memory, with the helpers that derive a field's sizes from its type.
//
// Type and subtype codes are stored in table headers and in every field
// definition on disk; their values never change.

#include <cstdint>
#include <string>

namespace korval {

class TExpToken;  // the expression tree of a computed result-set field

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

// Size of a stored BCD value and of its key form (a scaled 64-bit currency).
constexpr uint16_t BCD_DATA_SIZE = 34;
constexpr uint16_t BCD_KEY_SIZE = 8;

// Values of TFieldDefinition::CharCase.
constexpr uint8_t CHARCASE_NONE = 0;
constexpr uint8_t CHARCASE_LOWER = 1;
constexpr uint8_t CHARCASE_UPPER = 2;

// Widths of the short strings of a field definition, in bytes of text
// (without the length byte they carry on disk).
constexpr size_t FIELD_NAME_WIDTH = 60;
constexpr size_t FIELD_DESCRIPTION_WIDTH = 100;
constexpr size_t FIELD_VALUE_TEXT_WIDTH = 100;  // Minimum, Maximum, Default
constexpr size_t FIELD_ORIGIN_WIDTH = 100;      // FieldOrigin, FieldDatabaseOrigin

// Size of one field definition on disk and in the cursors' lists.
constexpr size_t FIELD_DEFINITION_SIZE = 768;

// One field of a table, in memory. The fields after Compression (except
// Hidden) exist only in memory and are written to disk as zeros.
struct TFieldDefinition {
  uint16_t FieldNum = 0;    // 1-based position of the field
  std::string FieldName;    // CP932, at most FIELD_NAME_WIDTH bytes
  std::string Description;  // CP932, at most FIELD_DESCRIPTION_WIDTH bytes
  uint8_t DataType = DATATYPE_UNKNOWN;
  uint8_t SubType = SUBTYPE_NONE;
  uint16_t Length = 0;       // declared length of strings and bytes, else 0
  uint8_t Decimals = 0;      // scale; only BCD may have one
  uint16_t DataSize = 0;     // bytes of the value in the record
  uint8_t DataDecimals = 0;  // copy of Decimals
  uint16_t Offset = 0;       // record offset of the field's null-flag byte
  bool Required = false;
  uint8_t CharCase = CHARCASE_NONE;
  std::string Minimum;  // value texts, empty when none
  std::string Maximum;
  std::string Default;
  uint8_t Compression = 0;                // BLOB compression level
  bool ExpressionField = false;           // computed result-set field, no record space
  TExpToken* ExpressionTokens = nullptr;  // not owned
  bool Hidden = false;
  std::string FieldOrigin;
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;
};

// Derives DataSize from DataType, SubType and Length.
void SetFieldDataSize(TFieldDefinition& definition) noexcept;

// DataDecimals := Decimals.
inline void SetFieldDataDecimals(TFieldDefinition& definition) noexcept {
  definition.DataDecimals = definition.Decimals;
}

// Size of an expression value of the type (the evaluator's value buffers).
int32_t GetDataTypeTokenSize(uint8_t dataType, uint8_t subType) noexcept;

// Bytes the field's value takes in a key after its null byte: BCD values are
// keyed as 8-byte currency values, every other type by its DataSize.
inline int32_t GetFieldKeySize(const TFieldDefinition& definition) noexcept {
  return definition.DataType == DATATYPE_BCD ? BCD_KEY_SIZE : definition.DataSize;
}

}  // namespace korval
