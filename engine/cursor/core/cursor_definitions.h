#pragma once
// The field definitions of one cursor: look-ups in its own field list
// (TCursorFields) and in its table's, by position, by field number while
// the structure is being altered, and by name; the field mapping that
// replaces the list. The cursor owns them and its callers reach them through
// TDataCursor::Definitions(). Every look-up returns a definition or raises
// 9985 (KORVAL_OUTOFRANGE) naming the field; the pseudo-fields RecordID and
// RecordHash are found by their numbers in either list.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/storage/values/field_types.h"

namespace korval {

class TCursorState;
class TDataCursor;

// The pseudo-field RecordID or RecordHash that `fieldNum` names, else
// nullptr.
const TFieldDefinition* PseudoField(uint16_t fieldNum) noexcept;

class TCursorDefinitions {
public:
  // `cursor` owns the definitions and outlives them.
  TCursorDefinitions(TDataCursor& cursor, TCursorState& state) noexcept
      : FCursor(cursor), FState(state) {}
  TCursorDefinitions(const TCursorDefinitions&) = delete;
  TCursorDefinitions& operator=(const TCursorDefinitions&) = delete;

  // The open table's record length, field count and BLOB field count.
  uint16_t GetPhysicalRecordSize() const;
  uint16_t GetPhysicalFieldCount() const;
  // The open table's fields in position order, as GetPhysicalFieldDefinition
  // numbers them outside a structure change.
  std::span<const TFieldDefinition> PhysicalFields() const;
  uint16_t GetBlobFieldCount() const;
  // By position, or by number while the structure is being altered.
  const TFieldDefinition& GetFieldDefinition(uint16_t fieldNum);
  const TFieldDefinition& GetPhysicalFieldDefinition(uint16_t fieldNum);
  const TFieldDefinition& GetFieldDefinitionByPos(uint16_t fieldIndex) {
    return FieldDefinition(fieldIndex, false, false);
  }
  const TFieldDefinition& GetPhysicalFieldDefinitionByPos(uint16_t fieldIndex) {
    return FieldDefinition(fieldIndex, true, false);
  }
  const TFieldDefinition& GetFieldDefinitionByName(std::string_view nameOfField);
  bool FieldExists(std::string_view nameOfField);
  // The table field behind a cursor field; nullptr when it has no origin.
  const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view nameOfField);
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& buffer);
  // Field `key` of the cursor's list or, with physical, of the table's: by
  // position (1-based), or with byNumber the first of that field number.
  const TFieldDefinition& FieldDefinition(uint16_t key, bool physical, bool byNumber);
  [[noreturn]] void RaiseFieldError(std::string_view what) const;

  // Replaces the field list by copies of `definitions` (on an open cursor;
  // an open builds the list anew from the table).
  void SetFieldMapping(std::span<const TFieldDefinition> definitions);
  // Re-lays the expression fields and gives every field its origin.
  void SetDefaultFieldMapping();
  // Builds the field list anew from the open table's definitions and record
  // length, as after a repair of its headers changed them.
  void RefreshFieldDefinitions();

private:
  TDataCursor& FCursor;
  TCursorState& FState;  // FCursor's
};

}  // namespace korval
