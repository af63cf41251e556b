#pragma once
// Engine data types and the field definition as the engine keeps it in
// memory, with the helpers that derive a field's sizes from its type.
//
// Type and subtype codes are stored in table headers and in every field
// definition on disk; their values never change.

#include <cstdint>
#include <string>

#include "engine/storage/support/data_types.h"

namespace korval {

class TExpToken;  // the expression tree of a computed result-set field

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

  // Member by member (the expression tokens by address).
  bool operator==(const TFieldDefinition&) const = default;
};

// Derives DataSize from DataType, SubType and Length.
void SetFieldDataSize(TFieldDefinition& definition) noexcept;

// DataDecimals := Decimals.
inline void SetFieldDataDecimals(TFieldDefinition& definition) noexcept {
  definition.DataDecimals = definition.Decimals;
}

// Size of an expression value of the type (the evaluator's value buffers).
int32_t GetDataTypeTokenSize(uint8_t dataType, uint8_t subType) noexcept;
// Bytes of a value of a fixed-width type; 0 for texts, bytes and BLOBs.
int32_t FixedDataTypeSize(uint8_t dataType) noexcept;

// Bytes the field's value takes in a key after its null byte: BCD values are
// keyed as 8-byte currency values, every other type by its DataSize.
inline int32_t GetFieldKeySize(const TFieldDefinition& definition) noexcept {
  return definition.DataType == DATATYPE_BCD ? BCD_KEY_SIZE : definition.DataSize;
}

}  // namespace korval
