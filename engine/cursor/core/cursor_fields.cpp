/*
 * Turns a table's fields, or a mapping's, into the list a cursor works with, and derives its
 * record size and summary flags. Clear parks the list in FClearedFields, and the next Build swaps
 * it back, either to take it as it is or to copy over it. FBuiltKept and FClearedKept say whether
 * FBuilt still describes the list in question, so whatever alters a list must drop its flag.
 * Look-ups return pointers into FFields, which go stale once the list is replaced.
 */
#include "engine/cursor/core/cursor_fields.h"

#include <algorithm>
#include <utility>

#include "engine/storage/support/text_utils.h"

namespace korval {

namespace {

// "table.field", cut to the origin's width, into the field's own origin.
void SetOriginOf(const AnsiString& tableName, TFieldDefinition& field) {
  AnsiString& origin = field.FieldOrigin;
  // Reserves the whole text at once: table "Orders" and field "ID" need 6 + 1 + 2 = 9 bytes for
  // "Orders.ID".
  origin.reserve(tableName.size() + 1 + field.FieldName.size());
  origin.assign(tableName).append(1, '.').append(field.FieldName);
  origin.resize(rtl::LeftBytesMbcs(origin, FIELD_ORIGIN_WIDTH));
}

}  // namespace

bool TCursorFields::BuiltFrom(std::span<const TFieldDefinition> tableFields,
                              uint16_t tableRecordLength, const TFieldOrigins& origins,
                              bool isResultSet, bool isSourceTable) const {
  // The cheap comparisons run first and the field-by-field one last. Given both ends, std::equal
  // also returns false when the number of fields differs.
  return FBuilt.TableRecordLength == tableRecordLength && FBuilt.IsResultSet == isResultSet &&
         FBuilt.IsSourceTable == isSourceTable && FBuilt.Origins == origins &&
         std::equal(tableFields.begin(), tableFields.end(), FBuilt.TableFields.begin(),
                    FBuilt.TableFields.end());
}

void TCursorFields::Build(std::span<const TFieldDefinition> tableFields, uint16_t tableRecordLength,
                          const TFieldOrigins& origins, bool isResultSet, bool isSourceTable) {
  const bool cleared = FFields.empty();
  // Copied over the fields cleared last, their texts' room reused.
  if (cleared) FFields.swap(FClearedFields);
  // Picks the flag that belongs to the list now in FFields: the parked list's after the swap, else
  // the current one's.
  const bool kept = cleared ? FClearedKept : FBuiltKept;
  FClearedKept = false;
  FTableRecordLength = tableRecordLength;
  FRecordSize = tableRecordLength;
  if (kept && BuiltFrom(tableFields, tableRecordLength, origins, isResultSet, isSourceTable)) {
    FBuiltKept = true;
    // Clear reset the summary flags, so they are worked out again even though the fields are
    // unchanged.
    Summarise();
    return;
  }
  FBuiltKept = false;
  FFields.assign(tableFields.begin(), tableFields.end());
  const AnsiString databaseOrigin =
      isResultSet ? AnsiString() : rtl::LeftStrMbcs(origins.DatabaseOrigin, FIELD_ORIGIN_WIDTH);
  // A result set that is its own source table passes through both branches untouched and keeps the
  // origins copied with its fields.
  for (TFieldDefinition& field : FFields) {
    if (!isResultSet) {
      SetOriginOf(origins.TableName, field);
      field.OriginFieldNum = field.FieldNum;
      field.FieldDatabaseOrigin = databaseOrigin;
    } else if (!isSourceTable) {
      field.OriginFieldNum = field.FieldNum;
    }
  }
  Summarise();
  // A list built once may be the only one its cursor builds: what it was
  // built from is kept from the second build on, when it is built again.
  if (!std::exchange(FBuiltBefore, true)) return;
  // So a first open builds, a second builds again and records its inputs here, and a third on an
  // unchanged table takes the list back.
  FBuilt.TableFields.assign(tableFields.begin(), tableFields.end());
  FBuilt.TableRecordLength = tableRecordLength;
  FBuilt.Origins = origins;
  FBuilt.IsResultSet = isResultSet;
  FBuilt.IsSourceTable = isSourceTable;
  // Set last: if a copy above throws, the flag is still false and a half-filled FBuilt is not
  // relied on.
  FBuiltKept = true;
}

void TCursorFields::SetMapping(std::span<const TFieldDefinition> definitions) {
  FBuiltKept = false;
  // `definitions` must not be a view of this same list, such as All() returns, because assign may
  // not read from the vector it overwrites.
  FFields.assign(definitions.begin(), definitions.end());
  LayOutExpressionFields();
  Summarise();
}

void TCursorFields::SetDefaultMapping(const TFieldOrigins& origins) {
  FBuiltKept = false;
  // Only offsets, sizes and origins change here, none of which Summarise looks at, so it is not
  // called.
  LayOutExpressionFields();
  const AnsiString databaseOrigin = rtl::LeftStrMbcs(origins.DatabaseOrigin, FIELD_ORIGIN_WIDTH);
  for (TFieldDefinition& field : FFields) {
    SetOriginOf(origins.TableName, field);
    field.OriginFieldNum = field.FieldNum;
    field.FieldDatabaseOrigin = databaseOrigin;
  }
}

// Each mapping lays its expression fields out afresh behind the table's
// record, so replacing a mapping never leaves the buffers growing.
void TCursorFields::LayOutExpressionFields() {
  uint32_t size = FTableRecordLength;
  FHasExpressionFields = false;
  for (TFieldDefinition& field : FFields) {
    if (!field.ExpressionField) continue;
    FHasExpressionFields = true;
    // The offset is that of the not-null byte. With a table record of 100 bytes and expression
    // fields of 4 and 20 bytes, the offsets are 100 and 105 and the record size becomes 126.
    field.Offset = static_cast<uint16_t>(size);
    size += field.DataSize + 1u;
  }
  FRecordSize = static_cast<uint16_t>(size);
}

void TCursorFields::Summarise() {
  // Starts from false so that flags of a replaced list do not linger. FHasExpressionFields is left
  // to LayOutExpressionFields.
  FHasValidityChecks = FHasDefaultValues = FHasAutoIncFields = false;
  for (const TFieldDefinition& field : FFields) {
    if (field.DataType == DATATYPE_INTEGER && field.SubType == SUBTYPE_AUTOINC)
      FHasAutoIncFields = true;
    if (field.Required || !field.Minimum.empty() || !field.Maximum.empty())
      FHasValidityChecks = true;
    if (!field.Default.empty()) FHasDefaultValues = true;
  }
}

void TCursorFields::Clear() noexcept {
  // Without this test a second Clear in a row would swap the empty list over the parked one and
  // lose it.
  if (!FFields.empty()) {
    FClearedFields.swap(FFields);
    FFields.clear();
    FClearedKept = FBuiltKept;
  }
  FBuiltKept = false;
  FTableRecordLength = 0;
  FRecordSize = 0;
  FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
}

const TFieldDefinition* TCursorFields::ByPos(uint16_t fieldIndex) const noexcept {
  return Find(std::span<const TFieldDefinition>(FFields), fieldIndex, false);
}

TFieldDefinition* TCursorFields::ChangeByPos(uint16_t fieldIndex) noexcept {
  // Dropped up front, even if no field is found, since the caller may write through the pointer at
  // any later time.
  FBuiltKept = false;
  return Find(std::span<TFieldDefinition>(FFields), fieldIndex, false);
}

const TFieldDefinition* TCursorFields::ByNumber(uint16_t fieldNum) const noexcept {
  return Find(std::span<const TFieldDefinition>(FFields), fieldNum, true);
}

const TFieldDefinition* TCursorFields::ByName(std::string_view nameOfField) const noexcept {
  // Trimmed once, ahead of the loop; each field's name is trimmed as it is compared.
  const AnsiString wanted = TrimAnsi(nameOfField);
  for (const TFieldDefinition& field : FFields)
    if (rtl::SameTextMbcs(TrimAnsi(field.FieldName), wanted)) return &field;
  return nullptr;
}

}  // namespace korval
