#include "engine/sql/statement/result_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/cursor/core/record_buffer.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

// Stores a value (not a BLOB) into its field of a record buffer as the
// result table holds it: a text longer than the field is cut without
// splitting a character.
void PutResultValue(const TFieldDefinition& field, uint8_t* record, const TResultValue& value,
                    std::vector<uint8_t>& bytes) {
  if (value.IsNull) {
    WriteFieldValue(field, record, false, nullptr);
    return;
  }
  const size_t size = value.Bytes.size();
  // A number, date or the like of the field's size or more (no text,
  // boolean or BLOB): its first DataSize bytes, as WriteFieldValue copies
  // them.
  if (field.DataType != DATATYPE_STRING && field.DataType != DATATYPE_BOOLEAN &&
      field.DataType != DATATYPE_BLOB && !IsPseudoField(field) && !IsExpTextType(value.DataType) &&
      size >= field.DataSize) {
    record[field.Offset] = 1;
    std::memcpy(record + field.Offset + 1, value.Bytes.data(), field.DataSize);
    return;
  }
  // A text into a text field without a case rule is stored in place as
  // WriteFieldValue stores it, without a copy of its own: up to its first
  // zero byte, cut to the field's room without splitting a character, its
  // trailing blanks dropped unless the field is fixed-length; empty is
  // blank.
  if (field.DataType == DATATYPE_STRING && field.CharCase == CHARCASE_NONE &&
      IsExpTextType(value.DataType) && field.DataSize > 0) {
    const char* text = reinterpret_cast<const char*>(value.Bytes.data());
    const size_t cut =
        size > field.DataSize ? rtl::LeftBytesMbcs(value.Text(), field.DataSize) : size;
    const std::string_view given(text, strnlen(text, cut));
    size_t n = rtl::LeftBytesMbcs(given, field.DataSize - 1u);
    if (field.SubType != SUBTYPE_FIXEDCHAR)
      while (n > 0 && text[n - 1] == ' ') --n;
    uint8_t* notNull = record + field.Offset;
    std::memset(notNull + 1, 0, field.DataSize);
    if (n > 0) std::memcpy(notNull + 1, text, n);
    *notNull = n > 0 ? 1 : 0;
    return;
  }
  // A field other than a text reads its size in bytes: a value that long,
  // no text, is written from its own bytes.
  if (field.DataType != DATATYPE_STRING && !IsExpTextType(value.DataType) &&
      size >= field.DataSize) {
    WriteFieldValue(field, record, false, value.Bytes.data());
    return;
  }
  // Else the value's bytes (a text cut to the field without splitting a
  // character) followed by zeros: a text field reads up to the first one,
  // any other field its size.
  const size_t room = std::max<size_t>(field.DataSize + 1u, size);
  if (bytes.size() < room) bytes.resize(room);
  size_t n = size;
  if (IsExpTextType(value.DataType) && size > field.DataSize)
    n = rtl::LeftBytesMbcs(value.Text(), field.DataSize);
  if (n > 0) std::memcpy(bytes.data(), value.Bytes.data(), n);
  if (field.DataType == DATATYPE_STRING) {
    if (n < room) bytes[n] = 0;
  } else {
    std::fill(bytes.begin() + static_cast<ptrdiff_t>(n),
              bytes.begin() + static_cast<ptrdiff_t>(room), 0);
  }
  WriteFieldValue(field, record, false, bytes.data());
}

TResultRecordWriter::TResultRecordWriter(const std::vector<const TFieldDefinition*>& fields,
                                         std::span<const uint8_t> blank) {
  FColumns.reserve(fields.size());
  for (const TFieldDefinition* field : fields) {
    TColumn column{field, TPath::General, field->Offset, field->DataSize,
                   field->SubType == SUBTYPE_FIXEDCHAR};
    const size_t end = size_t{column.Offset} + 1 + column.DataSize;
    if (field->DataType == DATATYPE_STRING) {
      // In place only where the blank's bytes are the zeros a stored text
      // leaves after itself.
      if (field->CharCase == CHARCASE_NONE && column.DataSize > 0 && end <= blank.size() &&
          std::all_of(blank.begin() + column.Offset, blank.begin() + static_cast<ptrdiff_t>(end),
                      [](uint8_t b) { return b == 0; }))
        column.Path = TPath::Text;
    } else if (field->DataType != DATATYPE_BOOLEAN && field->DataType != DATATYPE_BLOB &&
               !IsPseudoField(*field)) {
      column.Path = TPath::Fixed;
    }
    FColumns.push_back(column);
  }
}

void TResultRecordWriter::Put(size_t index, uint8_t* record, const TResultValue& value) {
  const TColumn& column = FColumns[index];
  if (!value.IsNull) {
    switch (column.Path) {
      case TPath::Fixed:
        if (!IsExpTextType(value.DataType) && value.Bytes.size() >= column.DataSize) {
          record[column.Offset] = 1;
          CopyValueBytes(record + column.Offset + 1, value.Bytes.data(), column.DataSize);
          return;
        }
        break;
      case TPath::Text:
        if (IsExpTextType(value.DataType)) {
          PutText(column, record, value);
          return;
        }
        break;
      case TPath::General:
        break;
    }
  }
  PutResultValue(*column.Field, record, value, FBytes);
}

// As PutResultValue stores a text into a text field without a case rule,
// the zeros after it being there already.
void TResultRecordWriter::PutText(const TColumn& column, uint8_t* record,
                                  const TResultValue& value) {
  const char* text = reinterpret_cast<const char*>(value.Bytes.data());
  const size_t size = value.Bytes.size();
  const size_t room = column.DataSize;
  const size_t cut = size > room ? rtl::LeftBytesMbcs(value.Text(), room) : size;
  const std::string_view given(text, strnlen(text, cut));
  size_t n = given.size() < room ? given.size() : rtl::LeftBytesMbcs(given, room - 1);
  if (!column.KeepBlanks)
    while (n > 0 && text[n - 1] == ' ') --n;
  if (n == 0) return;
  record[column.Offset] = 1;
  CopyValueBytes(record + column.Offset + 1, value.Bytes.data(), n);
}

}  // namespace korval
