#pragma once
// Result values stored into records of a result table, as the record
// writer stores a field's value: a number of the field's size or more its
// first bytes, a text up to its first zero byte, cut to the field without
// splitting a character, its trailing blanks dropped unless the field is
// fixed-length (empty is blank).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/sql/statement/result_rows.h"

namespace korval {

struct TFieldDefinition;

// Stores `value` (not a BLOB) into its field of `record`, whatever the
// field held before. `bytes` is room the call may use.
void PutResultValue(const TFieldDefinition& field, uint8_t* record, const TResultValue& value,
                    std::vector<uint8_t>& bytes);

// The fields of a result table's records, one per result column, with the
// way each column's values are stored decided once for the column: a
// number of the field's own size is copied, a text into a text field
// without a case rule is stored in place, anything else goes through
// PutResultValue.
class TResultRecordWriter {
public:
  // `fields` (none a BLOB field's definition that Put is given values of)
  // outlive the writer; `blank` is the record every row starts from.
  TResultRecordWriter(const std::vector<const TFieldDefinition*>& fields,
                      std::span<const uint8_t> blank);

  // Stores `value` (not NULL) into column `column`'s field of `record`,
  // where the field's bytes are still those of the blank record.
  void Put(size_t column, uint8_t* record, const TResultValue& value);

private:
  enum class TPath : uint8_t {
    General,  // PutResultValue
    Fixed,    // a value of the field's size or more, no text: copied
    Text,     // a text: stored in place; the blank's field bytes are zero
  };
  struct TColumn {
    const TFieldDefinition* Field;
    TPath Path;
    uint32_t Offset;    // of the field's not-null byte
    uint32_t DataSize;  // bytes after it
    bool KeepBlanks;    // a fixed-length text
  };
  void PutText(const TColumn& column, uint8_t* record, const TResultValue& value);

  std::vector<TColumn> FColumns;
  std::vector<uint8_t> FBytes;  // PutResultValue's room
};

}  // namespace korval
