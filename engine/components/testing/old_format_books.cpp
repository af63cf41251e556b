/*
 * Turns a table described by column names and typed values into the numbered fields and raw bytes
 * that MakeOldTable takes, then writes the data and index bytes it returns to disk. Columns come
 * first, since key names and row values are both resolved against them by position. The checks on
 * keys and rows throw before either file is opened, so a rejected table leaves existing files
 * untouched.
 */
#include "engine/components/testing/old_format_books.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "engine/cursor/maintenance/testing/old_format_tables.h"
#include "engine/storage/support/data_types.h"
#include "platform/rtl/cp932.h"

namespace korval::testing {

namespace {

constexpr uint8_t FORMAT_300 = 5;

TOldFieldSpec FieldOf(const TOldColumn& column, uint16_t number) {
  TOldFieldSpec field;
  field.Number = number;
  field.Name = rtl::Utf8ToCp932(column.Name);
  switch (column.Type) {
    case TOldColumnType::String:
      field.Type = DATATYPE_STRING;
      field.Length = column.Length;
      break;
    case TOldColumnType::SmallInt:
      field.Type = DATATYPE_SMALLINT;
      break;
    case TOldColumnType::Integer:
      field.Type = DATATYPE_INTEGER;
      break;
  }
  return field;
}

// The bytes an old record holds for `value` in `column`.
std::string BytesOf(const TOldColumn& column, const int32_t* number, const std::string* text) {
  std::string bytes;
  if (column.Type == TOldColumnType::String) {
    if (text == nullptr) throw std::invalid_argument(column.Name + ": a text column takes text");
    bytes = rtl::Utf8ToCp932(*text);
    // The limit applies to the converted bytes: a text of two kanji takes 4 bytes in CP932 and is
    // refused by a column of Length 3.
    if (bytes.size() > column.Length) throw std::invalid_argument(column.Name + ": text too long");
    return bytes;
  }
  if (number == nullptr)
    throw std::invalid_argument(column.Name + ": a number column takes a number");
  // Going through unsigned keeps the two's complement bits, so negative numbers can be shifted out
  // bytewise.
  const auto value = static_cast<uint32_t>(*number);
  const size_t size = column.Type == TOldColumnType::SmallInt ? 2 : 4;
  if (size == 2 && (*number < INT16_MIN || *number > INT16_MAX)) {
    throw std::invalid_argument(column.Name + ": out of the small integer's range");
  }
  // Lowest byte first, whatever the host's byte order: 1000 in a SmallInt becomes E8 03, and -2
  // becomes FE FF.
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open or write leaves the stream in a failed state, and flushing first brings out
  // errors still held back by buffering.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void WriteOldFormatTable(const std::string& folder, const std::string& name,
                         const TOldBookTable& table) {
  TOldTableSpec spec;
  spec.Version = FORMAT_300;
  spec.Description = rtl::Utf8ToCp932(name);
  for (const TOldColumn& column : table.Columns) {
    spec.Fields.push_back(FieldOf(column, static_cast<uint16_t>(spec.Fields.size() + 1)));
  }
  spec.Primary.Unique = true;
  for (const std::string& key : table.Key) {
    const auto at = std::find_if(table.Columns.begin(), table.Columns.end(),
                                 [&](const TOldColumn& c) { return c.Name == key; });
    if (at == table.Columns.end()) throw std::invalid_argument(key + ": no such column");
    // Key fields are stored as column numbers from 1, in the order Key names them: naming the
    // third column stores 3.
    spec.Primary.Fields.push_back(static_cast<uint16_t>(at - table.Columns.begin() + 1));
  }
  int32_t recordID = 0;
  for (const std::vector<TOldValue>& row : table.Rows) {
    if (row.size() != table.Columns.size()) {
      throw std::invalid_argument(name + ": a row of " + std::to_string(row.size()) +
                                  " values for " + std::to_string(table.Columns.size()) +
                                  " columns");
    }
    TOldRecordSpec record;
    record.RecordID = ++recordID;
    for (size_t i = 0; i < row.size(); ++i) {
      if (std::holds_alternative<std::monostate>(row[i])) {
        // A null still takes up an entry, so the values after it stay aligned with their columns.
        record.Values.emplace_back();
        continue;
      }
      // get_if gives null for the kind the value does not hold, which is how BytesOf detects a
      // mismatch with the column.
      record.Values.emplace_back(BytesOf(table.Columns[i], std::get_if<int32_t>(&row[i]),
                                         std::get_if<std::string>(&row[i])));
    }
    spec.Records.push_back(std::move(record));
  }
  const TOldTableBytes bytes = MakeOldTable(spec);
  // The parts are joined as they are, so `folder` must end with its separator.
  WriteFile(folder + name + ".dat", bytes.Data);
  WriteFile(folder + name + ".idx", bytes.Index);
}

}  // namespace korval::testing
