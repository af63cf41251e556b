// Field definitions of a cursor: its own list and the table's, the
// pseudo-fields, and the field mapping.

#include "engine/cursor/core/cursor_definitions.h"

#include <string>

#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

namespace {

const TFieldDefinition& RecordIDField() {
  // The static is built on the first call and lives until the program ends, so PseudoField can
  // hand out its address and callers may keep it.
  static const TFieldDefinition field = MakeRecordIDField();
  return field;
}

const TFieldDefinition& RecordHashField() {
  static const TFieldDefinition field = MakeRecordHashField();
  return field;
}

}  // namespace

const TFieldDefinition* PseudoField(uint16_t fieldNum) noexcept {
  // Nearly all look-ups leave here with one comparison. This holds only while RECORDID_FIELD_NUM
  // is not below RECORDHASH_FIELD_NUM; otherwise RecordID would never be found.
  if (fieldNum < RECORDHASH_FIELD_NUM) return nullptr;
  if (fieldNum == RECORDID_FIELD_NUM) return &RecordIDField();
  if (fieldNum == RECORDHASH_FIELD_NUM) return &RecordHashField();
  return nullptr;
}

// `what` is a field's name, or its key as text when the look-up went by position or number. The
// function does not return, which is why callers dereference their pointer straight after the null
// test.
void TCursorDefinitions::RaiseFieldError(std::string_view what) const {
  RaiseError(KORVAL_OUTOFRANGE, TErrorNames()
                                    .Database(FState.FNaming.GetProperDataDirectoryName())
                                    .Table(FState.FTableName)
                                    .Field(AnsiString(what)));
}

uint16_t TCursorDefinitions::GetPhysicalRecordSize() const {
  FState.RequireOpen();
  return FState.FDataTable->RecordLength();
}

uint16_t TCursorDefinitions::GetPhysicalFieldCount() const {
  return static_cast<uint16_t>(PhysicalFields().size());
}

std::span<const TFieldDefinition> TCursorDefinitions::PhysicalFields() const {
  FState.RequireOpen();
  return FState.FDataTable->Fields();
}

uint16_t TCursorDefinitions::GetBlobFieldCount() const {
  FState.RequireOpen();
  return FState.FDataTable->BlobFieldCount();
}

const TFieldDefinition& TCursorDefinitions::GetFieldDefinition(uint16_t fieldNum) {
  // The mode decides what the key means. With fields numbered 5 and 7, the second field is key 2
  // normally but key 7 while the structure is being altered.
  return FieldDefinition(fieldNum, false, FState.FMode.AlteringStructure);
}

const TFieldDefinition& TCursorDefinitions::GetPhysicalFieldDefinition(uint16_t fieldNum) {
  return FieldDefinition(fieldNum, true, FState.FMode.AlteringStructure);
}

// The reference leads into the list itself, not to a copy, so one taken from the cursor's own list
// must not be used after that list is built anew or mapped.
const TFieldDefinition& TCursorDefinitions::FieldDefinition(uint16_t key, bool physical,
                                                            bool byNumber) {
  // Only the table's list needs an open table. The cursor's own list can be asked at any time;
  // when it is empty, any key but a pseudo-field's raises the field error.
  if (physical) FState.RequireOpen();
  // Tested before either list, because the cursor's list never holds the pseudo-fields and their
  // numbers would fail as positions.
  if (const TFieldDefinition* pseudo = PseudoField(key)) return *pseudo;
  const TFieldDefinition* field =
      physical   ? TCursorFields::Find(FState.FDataTable->Fields(), key, byNumber)
      : byNumber ? FState.FFields.ByNumber(key)
                 : FState.FFields.ByPos(key);
  if (field == nullptr) RaiseFieldError(std::to_string(key));
  return *field;
}

const TFieldDefinition& TCursorDefinitions::GetFieldDefinitionByName(std::string_view nameOfField) {
  const TFieldDefinition* field = FState.FFields.ByName(nameOfField);
  if (field == nullptr) RaiseFieldError(nameOfField);
  return *field;
}

bool TCursorDefinitions::FieldExists(std::string_view nameOfField) {
  return FState.FFields.ByName(nameOfField) != nullptr;
}

const TFieldDefinition* TCursorDefinitions::GetPhysicalFieldDefinitionForFieldName(
    std::string_view nameOfField) {
  const TFieldDefinition& field = GetFieldDefinitionByName(nameOfField);
  // An unknown name has already raised above; nullptr therefore means that the field exists but
  // comes from no table field, as with a computed one.
  if (field.OriginFieldNum == 0) return nullptr;
  return &FieldDefinition(field.OriginFieldNum, true, false);
}

void TCursorDefinitions::UpdateFieldDefinitionByPos(uint16_t fieldIndex,
                                                    const TFieldDefinition& buffer) {
  // ChangeByPos also marks the list as touched, so a later Build from the same table does not take
  // the overwritten definition back.
  TFieldDefinition* field = FState.FFields.ChangeByPos(fieldIndex);
  if (field == nullptr) RaiseFieldError(std::to_string(fieldIndex));
  *field = buffer;
}

void TCursorDefinitions::SetFieldMapping(std::span<const TFieldDefinition> definitions) {
  // The mapping lays its expression fields out behind the open table's
  // record; an open replaces the field list again.
  FState.RequireOpen();
  FState.FFields.SetMapping(definitions);
  // A mapping can change the record size, and values written at the new offsets would run past
  // buffers of the old size.
  if (FState.FIsOpen) FState.SizeRecordBuffers();
}

void TCursorDefinitions::SetDefaultFieldMapping() {
  FState.FFields.SetDefaultMapping(
      TFieldOrigins{FState.FTableName, FState.FDataDirectory.OriginName()});
}

void TCursorDefinitions::RefreshFieldDefinitions() {
  FState.RequireOpen();
  // The list comes first, since building it sets the record size that the buffers have to match.
  FState.BuildFieldDefinitions();
  FState.SizeRecordBuffers();
}

}  // namespace korval
