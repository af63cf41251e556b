#include "engine/sql/statement/result_table.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/sql/expr/values/exp_token.h"
#include "engine/storage/values/field_types.h"

namespace korval {

namespace {

constexpr int32_t MAX_RESULT_TEXT_SIZE = 512;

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
      field.Length = static_cast<uint16_t>(length < 1 ? MAX_RESULT_TEXT_SIZE
                                                      : std::min(length, MAX_RESULT_TEXT_SIZE));
    } else if (field.DataType == DATATYPE_BYTES || field.DataType == DATATYPE_VARBYTES) {
      const int32_t size = column.DataSize();
      field.Length = static_cast<uint16_t>(size < 1 ? MAX_RESULT_TEXT_SIZE
                                                    : std::min(size, MAX_RESULT_TEXT_SIZE));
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
  // Created closed and then opened: a table created to be left open gets
  // files flagged temporary that go when creation closes it, when the
  // cursor is a temporary one; opened afterwards by a temporary cursor the
  // table is temporary all the same (its files unjournaled, deleted when the
  // cursor frees it).
  CreateTable(cursor, std::move(definition), false, true);
  cursor.OpenCursor();
}

void CopyResultTable(TDataCursor& cursor, const rtl::AnsiString& newDataDirectoryName,
                     const rtl::AnsiString& newTableName) {
  CopyTable(cursor, newDataDirectoryName, newTableName, true, true);
}

}  // namespace korval
