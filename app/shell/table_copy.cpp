/*
 * Moves rows from table to table, from a table or query to a CSV file, and from such a file into a
 * table. An export builds the whole text in UTF-8 and converts it to CP932 on writing. An import
 * decodes and splits the file, checks every value against its field, and only then writes, inside
 * a transaction. Key modes 1 to 3 look rows up by that many key values; mode 0 rewrites the first
 * row when copying but empties the table when importing. Tables and queries are closed once their
 * rows are through, even if the caller had them open.
 */
#include "app/shell/table_copy.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// At most this many values of a line are used.
constexpr size_t MAX_VALUES = 1001;

// These types are handled as raw bytes: copied as such, exported as an empty value and refused on
// import unless empty. Memos are among them.
bool IsBlobType(fw::TFieldType type) {
  return type == fw::TFieldType::ftBlob || type == fw::TFieldType::ftMemo ||
         type == fw::TFieldType::ftGraphic || type == fw::TFieldType::ftBytes ||
         type == fw::TFieldType::ftVarBytes;
}

// Numbers go into the CSV without quotes. Every other type is quoted, dates included, except that
// the byte types get an empty pair.
bool IsBareType(fw::TFieldType type) {
  switch (type) {
    case fw::TFieldType::ftSmallint:
    case fw::TFieldType::ftInteger:
    case fw::TFieldType::ftWord:
    case fw::TFieldType::ftFloat:
    case fw::TFieldType::ftCurrency:
    case fw::TFieldType::ftAutoInc:
    case fw::TFieldType::ftLargeint:
      return true;
    default:
      return false;
  }
}

void CopyTyped(const fw::TField& source, fw::TField& target) {
  // Tested first so that a null stays null and does not turn into a zero or an empty text.
  if (source.IsNull()) {
    target.Clear();
  } else if (IsBlobType(source.DataType()) || IsBlobType(target.DataType())) {
    target.SetAsBytes(source.AsBytes());
  } else {
    target.Assign(source);
  }
}

// Doubles the quotes inside, so a"b is written as "a""b"; SplitCsvLine undoes exactly this.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The CSV text of every row from the current one to the end, header first.
std::string CsvText(fw::TDataSet& data) {
  std::string text;
  for (int i = 0; i < data.FieldCount(); ++i) {
    text += (i > 0 ? "," : "") + Quoted(data.Fields(i)->DisplayName());
  }
  text += "\r\n";
  // There is no First here, so the caller decides where the export begins. The cursor is left at
  // the end.
  for (; !data.Eof(); data.Next()) {
    for (int i = 0; i < data.FieldCount(); ++i) {
      const fw::TField& field = *data.Fields(i);
      if (i > 0) text += ",";
      if (IsBareType(field.DataType())) {
        text += field.AsString();
      } else if (IsBlobType(field.DataType())) {
        text += "\"\"";  // pictures and bytes have no text form
      } else {
        text += Quoted(field.AsString());
      }
    }
    text += "\r\n";
  }
  return text;
}

void WriteCp932File(const std::string& fileName, const std::string& utf8) {
  rtl::AnsiString bytes;
  // The whole text is converted before the file is opened, so a character CP932 lacks leaves an
  // existing file as it was.
  if (!rtl::TryUtf8ToCp932(utf8, bytes)) {
    throw rtl::Exception("ＣＳＶファイルに書けない文字があります。");
  }
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  // Checked after close, because only then is buffered output handed over. One test thus covers a
  // failed open, write and flush.
  if (!out) throw rtl::Exception("ファイル「" + fileName + "」に書き込めません。");
}

// Whether `text` converts to the field's type.
bool Converts(const fw::TField& field, const std::string& text) {
  // An empty value suits every type, since WriteRows clears the field for it.
  if (text.empty()) return true;
  switch (field.DataType()) {
    case fw::TFieldType::ftSmallint:
    case fw::TFieldType::ftInteger:
    case fw::TFieldType::ftWord:
    case fw::TFieldType::ftAutoInc: {
      int32_t value = 0;
      return rtl::TryStrToInt(text, value);
    }
    case fw::TFieldType::ftLargeint: {
      int64_t value = 0;
      return rtl::TryStrToInt64(text, value);
    }
    case fw::TFieldType::ftFloat: {
      double value = 0;
      return rtl::TryStrToFloat(text, value);
    }
    case fw::TFieldType::ftCurrency: {
      rtl::TCurrency value;
      return rtl::TryStrToCurr(text, value);
    }
    case fw::TFieldType::ftDate:
    case fw::TFieldType::ftDateTime: {
      rtl::TDateTime value = 0;
      // Tries a date alone first, then one with a time.
      return rtl::TryStrToDate(text, value) || rtl::TryStrToDateTime(text, value);
    }
    case fw::TFieldType::ftBoolean:
      return rtl::SameTextAscii(text, "True") || rtl::SameTextAscii(text, "False");
    case fw::TFieldType::ftString:
    case fw::TFieldType::ftFixedChar: {
      rtl::AnsiString bytes;
      // The field's size counts CP932 bytes, not characters or UTF-8 bytes: a kanji takes 2 there
      // instead of 3, so a size of 4 holds two of them.
      return rtl::TryUtf8ToCp932(text, bytes) && int(bytes.size()) <= field.Size();
    }
    default:
      return !IsBlobType(field.DataType()) || text.empty();
  }
}

// Writes the converted rows: mode 0 empties the table first; modes 1-3
// update the row their key finds and append the others.
void WriteRows(korval::TKORVALTable& table, const std::vector<fw::TField*>& targets,
               const std::vector<size_t>& keyColumns,
               const std::vector<std::vector<std::string>>& rows, int mode) {
  if (mode == 0) {
    table.First();
    while (!table.IsEmpty()) table.Delete();
  }
  for (const std::vector<std::string>& values : rows) {
    bool found = false;
    if (mode > 0) {
      std::vector<fw::Variant> key;
      for (size_t column : keyColumns) {
        // A line too short to reach a key column contributes fewer key values.
        if (column < values.size()) key.push_back(values[column]);
      }
      found = table.FindKey(key);
    }
    // With a filter on, a miss may only mean that the row is hidden, and appending could then
    // double its key. Such lines are passed over.
    if (!found && table.Filtered() && mode > 0) continue;
    if (found) {
      table.Edit();
    } else {
      table.Append();
    }
    // Stops at the shorter of the two lists: surplus values are dropped, and fields the line does
    // not reach keep their contents in an updated row.
    for (size_t i = 0; i < values.size() && i < targets.size(); ++i) {
      // A null target marks a value that belongs to no field.
      if (targets[i] == nullptr) continue;
      if (values[i].empty()) {
        targets[i]->Clear();
      } else {
        targets[i]->SetAsString(values[i]);
      }
    }
    table.Post();
  }
}

}  // namespace

std::vector<std::string> DecodeCsvLines(std::string_view bytes) {
  std::string text;
  // A UTF-8 byte order mark decides the encoding and is cut off. Without it the bytes are read as
  // CP932, which is what the exports write.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else {
    text = rtl::Cp932ToUtf8(bytes);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Takes CR LF as one line end. In "a\r\nb" the CR is at 1, end moves to 2 and the next line
    // starts at 3; a lone CR or LF also ends a line. Empty lines between others are kept, but a
    // break at the very end adds none.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// Always gives at least one value: an empty line yields one empty value, and "a," yields "a" and
// an empty one.
std::vector<std::string> SplitCsvLine(std::string_view line) {
  // Runs between quotes and commas are appended whole: this reads every
  // line of an import.
  auto upToComma = [&](size_t from) { return std::min(line.find(',', from), line.size()); };
  std::vector<std::string> values;
  size_t i = 0;
  while (true) {
    std::string value;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size()) {
        const size_t quote = line.find('"', i);
        // A quote that is never closed takes the rest of the line.
        if (quote == std::string_view::npos) {
          value.append(line.substr(i));
          i = line.size();
          break;
        }
        value.append(line.substr(i, quote - i));
        // A doubled quote stands for one quote character, and the value goes on behind it.
        if (quote + 1 < line.size() && line[quote + 1] == '"') {
          value += '"';
          i = quote + 2;
          continue;
        }
        i = quote + 1;
        break;
      }
      // Anything between the closing quote and the next comma belongs to it.
      const size_t comma = upToComma(i);
      value.append(line.substr(i, comma - i));
      i = comma;
      // Commas within a quoted value are dropped, so "1,234" arrives as 1234 and can be converted
      // to a number.
      std::erase(value, ',');
    } else {
      const size_t comma = upToComma(i);
      value.assign(line.substr(i, comma - i));
      i = comma;
    }
    values.push_back(std::move(value));
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return values;
}

void CopyTableRows(korval::TKORVALTable& source, korval::TKORVALTable& target, int mode) {
  if (mode < 0 || mode > 3) throw std::invalid_argument("key mode 0-3");
  // A missing target is created with the source's own fields and indexes, read from the stored
  // table first so that the definitions are current.
  if (!target.Exists()) {
    source.ReadFieldDefs();
    source.UpdateIndexDefs();
    korval::TKORVALFieldDefs& fields = target.TableFieldDefs();
    fields.Clear();
    for (int i = 0; i < source.TableFieldDefs().Count(); ++i) {
      fields.AddItem()->Assign(*source.TableFieldDefs().Items(i));
    }
    korval::TKORVALIndexDefs& indexes = target.IndexDefs();
    indexes.Clear();
    for (int i = 0; i < source.IndexDefs().Count(); ++i) {
      indexes.AddItem()->Assign(*source.IndexDefs().Items(i));
    }
    target.CreateTable();  // locale 0, user version 1, pages 4096, blocks 512
  }
  source.Open();
  target.Open();
  for (source.First(); !source.Eof(); source.Next()) {
    // Mode 0 treats the target as a table of one record: every source row goes into its first
    // record, so after rows A, B and C an initially empty target holds just C.
    if (mode == 0) {
      if (target.IsEmpty()) {
        target.Append();
      } else {
        target.First();
        target.Edit();
      }
    } else {
      // The key is made of the first fields by position: mode 2 takes fields 0 and 1, and the
      // target's current index has to begin with the same ones.
      std::vector<fw::Variant> key;
      for (int i = 0; i < mode && i < source.FieldCount(); ++i)
        key.push_back(source.Fields(i)->Value());
      if (target.FindKey(key)) {
        target.Edit();
      } else {
        target.Append();
      }
    }
    // Fields are paired by position, not by name, and those beyond the shorter table are left
    // alone.
    const int count = std::min(source.FieldCount(), target.FieldCount());
    for (int i = 0; i < count; ++i) CopyTyped(*source.Fields(i), *target.Fields(i));
    target.Post();
  }
  source.Close();
  target.Close();
}

bool ExportTableCsv(korval::TKORVALTable& table, const std::string& fileName,
                    fw::TMessageSink& sink) {
  if (std::filesystem::exists(fileName)) {
    const fw::TMsgButton answer =
        sink.Show("同名のファイルがあります。上書をしてもよいですか？", "", fw::TMsgKind::Warning,
                  {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel});
    // Closing the question or choosing No or Cancel returns false with the table and the file
    // untouched.
    if (answer != fw::TMsgButton::Yes) return false;
  }
  const bool wasOpen = table.Active();
  // A table opened here is exported from its first row, one already open from the row it stands
  // on.
  if (!wasOpen) table.Open();
  const std::string text = CsvText(table);
  // Closed before the file is written, so the table is closed even when the writing throws.
  table.Close();
  WriteCp932File(fileName, text);
  return true;
}

void ExportQueryCsv(korval::TKORVALQuery& query, const std::string& fileName) {
  if (!query.Active()) query.Open();
  const std::string text = CsvText(query);
  query.Close();
  WriteCp932File(fileName, text);
}

bool ImportCsvToTable(const std::string& fileName, korval::TKORVALTable& table, int mode,
                      fw::TMessageSink& sink) {
  if (mode < 0 || mode > 3) throw std::invalid_argument("key mode 0-3");
  // A file that does not exist counts as nothing to import, so it is a success and the table is
  // not opened.
  if (!std::filesystem::exists(fileName)) return true;
  std::ifstream in(fileName, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) throw rtl::Exception("ファイル「" + fileName + "」を読めません。");
  const std::vector<std::string> lines = DecodeCsvLines(bytes);
  if (!table.Active()) table.Open();

  // Which field each value of a line goes to (null: none).
  std::vector<fw::TField*> targets;
  const std::vector<std::string> names =
      lines.empty() ? std::vector<std::string>{} : SplitCsvLine(lines[0]);
  // One unknown name is enough to make the whole file go by position. The first line is skipped as
  // a header either way.
  const bool byName =
      !names.empty() && std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return table.FindField(name) != nullptr;
      });
  if (byName) {
    for (const std::string& name : names) targets.push_back(table.FindField(name));
  } else {
    const bool autoInc =
        table.FieldCount() > 0 && table.Fields(0)->DataType() == fw::TFieldType::ftAutoInc;
    // By position, the value in an auto-increment first column gets no target but keeps its place,
    // so value 1 still meets field 1.
    if (autoInc) targets.push_back(nullptr);
    for (int i = autoInc ? 1 : 0; i < table.FieldCount(); ++i) targets.push_back(table.Fields(i));
  }

  // The values a key mode looks rows up by: the first ones of the line, or,
  // when the header names the fields, the columns it names for the current
  // index's key fields, so that a file whose columns stand in another order
  // never updates the row of another key.
  std::vector<size_t> keyColumns;
  for (size_t k = 0; k < size_t(mode); ++k) keyColumns.push_back(k);
  if (byName && mode > 0 && table.IndexFieldCount() >= mode) {
    std::vector<size_t> named;
    for (int k = 0; k < mode; ++k) {
      // With a header "name,code", an index on code and mode 1, the key is found in column 1, so
      // rows are looked up by their second value.
      const auto column = std::find(targets.begin(), targets.end(), table.IndexField(k));
      if (column != targets.end()) named.push_back(size_t(column - targets.begin()));
    }
    // Used only when the header names every key field; otherwise the leading columns stay in
    // force.
    if (named.size() == size_t(mode)) keyColumns = std::move(named);
  }

  // Every line split and checked before anything changes.
  std::vector<std::vector<std::string>> rows;
  for (size_t n = 1; n < lines.size(); ++n) {
    std::vector<std::string> values = SplitCsvLine(lines[n]);
    if (values.size() > MAX_VALUES) values.resize(MAX_VALUES);
    for (size_t i = 0; i < values.size() && i < targets.size(); ++i) {
      if (targets[i] != nullptr && !Converts(*targets[i], values[i])) {
        // Index 0 is the header, so n + 1 is the line number counted from 1.
        sink.Show(std::to_string(n + 1) + "行目の「" + targets[i]->FieldName() + "」の値「" +
                      values[i] + "」を読み込めません。何も取り込みませんでした。",
                  "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
        return false;
      }
    }
    rows.push_back(std::move(values));
  }

  // The rows go in as one transaction on the table: written once at the
  // commit instead of each row flushed as a whole write of its own, and a
  // failure half-way leaves the table as it was. A caller's own transaction
  // is joined instead.
  korval::TKORVALDatabase& database = *table.Database();
  // A transaction begun by the caller is neither committed nor rolled back here; on a failure the
  // exception passes the decision on.
  const bool ownTransaction = !database.InTransaction();
  if (ownTransaction) database.StartTransaction({table.TableName()});
  try {
    WriteRows(table, targets, keyColumns, rows, mode);
    if (ownTransaction) database.Commit();
  } catch (...) {
    // Drops the row still being edited before the rollback undoes the posted ones.
    table.Cancel();
    if (ownTransaction) database.Rollback();
    throw;
  }
  table.Close();
  return true;
}

}  // namespace app
