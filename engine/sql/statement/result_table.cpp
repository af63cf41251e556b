#include "engine/sql/statement/result_table.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/sql/expr/values/exp_token.h"
#include "engine/storage/values/field_types.h"

namespace korval {

namespace {

constexpr int32_t kMaxResultTextSize = 512;

}  // namespace

TFieldDefinition ResultField(const TExpToken& column, const TFieldDefinition* source,
                             const AnsiString& name, uint16_t number) {
  TFieldDefinition field;
  if (source != nullptr) {
    field = *source;
    field.Compression = 0;
    field.CharCase = CHARCASE_NONE;
    field.Required = false;
    field.Default.clear();
    field.Minimum.clear();
    field.Maximum.clear();
    field.ExpressionField = false;
    field.ExpressionTokens = nullptr;
    field.Hidden = false;
  } else {
    field.DataType = column.DataType();
    field.SubType = column.SubType();
    if (field.DataType == DATATYPE_STRING) {
      const int32_t length = column.DataSize() - 1;
      field.Length = static_cast<uint16_t>(length < 1 ? kMaxResultTextSize
                                                      : std::min(length, kMaxResultTextSize));
    } else if (field.DataType == DATATYPE_BYTES || field.DataType == DATATYPE_VARBYTES) {
      const int32_t size = column.DataSize();
      field.Length =
          static_cast<uint16_t>(size < 1 ? kMaxResultTextSize : std::min(size, kMaxResultTextSize));
    } else if (field.DataType == DATATYPE_BCD) {
      field.Decimals = column.DataDecimals();
    }
  }
  field.FieldName = name;
  field.FieldNum = number;
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
  return field;
}

void CreateResultTable(TDataCursor& cursor, std::vector<TFieldDefinition> fields,
                       const TResultTableOptions& options) {
  TTableDefinition definition;
  definition.LocaleID = options.LocaleID;
  definition.IndexPageSize = options.IndexPageSize;
  definition.BlobBlockSize = options.BlobBlockSize;
  definition.Description = options.Description;
  definition.UserMajorVersion = options.UserMajorVersion;
  definition.UserMinorVersion = options.UserMinorVersion;
  definition.Fields = std::move(fields);
  definition.Indexes[0].KeyFieldCount = 1;
  definition.Indexes[0].KeyFields[0] = RECORDID_FIELD;
  CreateTable(cursor, std::move(definition), true, true);
}

void DeleteResultTable(TDataCursor& cursor) {
  cursor.CloseCursor(false);
  DeleteTable(cursor);
}

}  // namespace korval
