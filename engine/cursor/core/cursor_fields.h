#pragma once
// TCursorFields: a cursor's own field list. It starts as a copy of the
// table's fields and may be replaced by a mapping (query results, cached
// updates) whose expression fields have no room in the table's record: they
// are laid out behind it, each taking DataSize + 1 bytes, so a cursor's record
// buffers are RecordSize bytes:
//
//   0 … tableRecordLength − 1     the table's record
//   tableRecordLength …           expression field 1 (not-null byte, value),
//                                 expression field 2, …
//
// The list never holds the pseudo-fields RecordID and RecordHash; look-ups by
// number find them in the table's list.
//
// A cursor closed and opened again on an unchanged table would build the
// same list again: the list keeps what it was built from, and a Build from
// equal fields (member by member), record length, origins and kind takes the
// list it had back as it is, unless a mapping or a change replaced or
// touched it since. The inputs are kept from a list's second build on: a
// cursor opened once does not pay for them.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Where the fields of a cursor come from, for FieldOrigin and
// FieldDatabaseOrigin.
struct TFieldOrigins {
  AnsiString TableName;
  AnsiString DatabaseOrigin;  // the folder, or the database's name on a server

  bool operator==(const TFieldOrigins&) const = default;
};

class TCursorFields {
public:
  // A copy of the table's fields. Origins: a cursor that is not a result set
  // gets "table.field", the field number and the database origin; a result
  // set that is not its own source table only the field number. The list
  // built last, or cleared last, serves again when built from the same.
  void Build(std::span<const TFieldDefinition> tableFields, uint16_t tableRecordLength,
             const TFieldOrigins& origins, bool isResultSet, bool isSourceTable);
  // Replaces the list by copies of `definitions`; expression fields are laid
  // out behind the table's record.
  void SetMapping(std::span<const TFieldDefinition> definitions);
  // Re-lays the expression fields and gives every field its origin.
  void SetDefaultMapping(const TFieldOrigins& origins);
  // An empty list. The fields' room stays for the next Build: a cursor
  // opened again copies its table's fields into the texts it had.
  void Clear() noexcept;

  uint16_t Count() const noexcept { return static_cast<uint16_t>(FFields.size()); }
  uint16_t RecordSize() const noexcept { return FRecordSize; }
  bool HasValidityChecks() const noexcept { return FHasValidityChecks; }
  bool HasDefaultValues() const noexcept { return FHasDefaultValues; }
  bool HasExpressionFields() const noexcept { return FHasExpressionFields; }
  bool HasAutoIncFields() const noexcept { return FHasAutoIncFields; }

  // Position 1 … Count, else nullptr.
  const TFieldDefinition* ByPos(uint16_t fieldIndex) const noexcept;
  // ByPos, to change the field in place.
  TFieldDefinition* ChangeByPos(uint16_t fieldIndex) noexcept;
  // The first field whose FieldNum matches, else nullptr.
  const TFieldDefinition* ByNumber(uint16_t fieldNum) const noexcept;
  // The first field of that name (ASCII case ignored, trimmed), else nullptr.
  const TFieldDefinition* ByName(std::string_view nameOfField) const noexcept;
  std::span<const TFieldDefinition> All() const noexcept { return FFields; }
  // Field `key` of `fields`: at position key (1-based), or with byNumber the
  // first whose FieldNum is key; nullptr when none.
  template <typename TField>
  static TField* Find(std::span<TField> fields, uint16_t key, bool byNumber) noexcept {
    if (!byNumber) return key < 1 || key > fields.size() ? nullptr : &fields[key - 1u];
    for (TField& field : fields)
      if (field.FieldNum == key) return &field;
    return nullptr;
  }

private:
  // What a Build made its list from.
  struct TBuildInputs {
    std::vector<TFieldDefinition> TableFields;
    uint16_t TableRecordLength = 0;
    TFieldOrigins Origins;
    bool IsResultSet = false;
    bool IsSourceTable = false;
  };

  bool BuiltFrom(std::span<const TFieldDefinition> tableFields, uint16_t tableRecordLength,
                 const TFieldOrigins& origins, bool isResultSet, bool isSourceTable) const;
  void LayOutExpressionFields();
  void Summarise();

  std::vector<TFieldDefinition> FFields;
  std::vector<TFieldDefinition> FClearedFields;  // the last list cleared (Clear)
  // FBuilt made FFields (FBuiltKept) or FClearedFields (FClearedKept), and
  // nothing changed that list since; at most one of the two is set.
  TBuildInputs FBuilt;
  bool FBuiltKept = false;
  bool FClearedKept = false;
  bool FBuiltBefore = false;  // a Build made a list (not taken back) before
  uint16_t FTableRecordLength = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
};

}  // namespace korval
