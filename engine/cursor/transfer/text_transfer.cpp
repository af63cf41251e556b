#include "engine/cursor/transfer/text_transfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/transfer/local_transfers.h"
#include "engine/cursor/transfer/transfer_progress.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/import/import_parser.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/values/value_conversions.h"
#include "platform/rtl/bcd.h"

namespace korval {

namespace {

constexpr std::string_view IMPORT_CONTEXT = "import data";

[[noreturn]] void RaiseTransferError(TDataCursor& cursor, int32_t code, AnsiString message,
                                     AnsiString fieldName = {}) {
  RaiseError(static_cast<uint16_t>(code),
             TErrorNames()
                 .Database(cursor.Naming().GetProperDataDirectoryName())
                 .Table(cursor.TableName())
                 .Field(std::move(fieldName))
                 .Text(std::move(message)));
}

// A delimiter the row lexer cannot tell from its own tokens: the end and
// value token codes, the line ends, the quotes, and a lead byte (the lexer
// steps over double-byte characters, so it would never see it).
bool UsableDelimiter(char delimiter) {
  const auto c = static_cast<uint8_t>(delimiter);
  switch (c) {
    case IMPORT_TOKEN_END:
    case IMPORT_TOKEN_VALUE:
    case IMPORT_TOKEN_SINGLE_QUOTED:
    case IMPORT_TOKEN_DOUBLE_QUOTED:
    case IMPORT_TOKEN_LF:
    case IMPORT_TOKEN_CR:
    case '\'':
    case '"':
      return false;
    default:
      return !rtl::IsLeadByte(c);
  }
}

void CheckDelimiter(TDataCursor& cursor, int32_t code, char delimiter) {
  if (!UsableDelimiter(delimiter))
    RaiseTransferError(
        cursor, code,
        "Invalid delimiter character " + std::to_string(static_cast<uint8_t>(delimiter)));
}

// A value buffer that holds the field's stored value, any fixed-width value
// and a value text of TEXT_TRANSFER_VALUE_WIDTH bytes with its terminator.
size_t ValueBufferSize(const TFieldDefinition& field) {
  return std::max<size_t>(field.DataSize, sizeof(rtl::TBcd) + 8) + TEXT_TRANSFER_VALUE_WIDTH + 1;
}
std::vector<uint8_t> ValueBuffer(const TFieldDefinition& field) {
  return std::vector<uint8_t>(ValueBufferSize(field), 0);
}

std::string_view BufferText(const std::vector<uint8_t>& buffer) {
  const auto* text = reinterpret_cast<const char*>(buffer.data());
  return {text, strnlen(text, buffer.size())};
}

// ---------------------------------------------------------------------------
// Export

// The text of one value; false when it cannot be formatted.
bool ExportValue(TDataCursor& cursor, const TFieldDefinition& field, const uint8_t* record,
                 const TTextTransferOptions& options, std::vector<uint8_t>& buffer,
                 std::string& row) {
  if (field.DataType == DATATYPE_BLOB) return true;
  std::fill(buffer.begin(), buffer.end(), 0);
  bool isBlank = false;
  cursor.Values().GetField(field.FieldNum, record, buffer.data(), isBlank);
  if (isBlank) return true;
  switch (field.DataType) {
    case DATATYPE_STRING: {
      const std::string_view text = BufferText(buffer);
      row += '"';
      for (char c : text) {
        if (c == '"') row += '"';
        row += c;
      }
      row += '"';
      return true;
    }
    case DATATYPE_DATE:
    case DATATYPE_TIME:
    case DATATYPE_TIMESTAMP:
      if (!DateTimeValueToFormattedText(buffer.data(), buffer.size(), field.DataType,
                                        options.DateFormat, options.TimeFormat))
        return false;
      break;
    case DATATYPE_FLOAT:
    case DATATYPE_BCD:
      if (!NumericValueToText(buffer.data(), buffer.size(), field.DataType, options.DecSeparator))
        return false;
      break;
    default:
      if (!ConvertDataValue(field.DataType, field.DataSize, field.DataDecimals, DATATYPE_STRING,
                            TEXT_TRANSFER_VALUE_WIDTH + 1, 0, buffer.data()))
        return false;
  }
  row += BufferText(buffer);
  return true;
}

// Collects rows and writes them in pieces below the transfer buffer size.
class TExportWriter {
public:
  explicit TExportWriter(TEngineFile& file) : FFile(file) {
    FBuffer.reserve(TEXT_TRANSFER_BUFFER_SIZE);
  }
  void Add(const std::string& row) {
    if (FBuffer.size() + row.size() >= static_cast<size_t>(TEXT_TRANSFER_BUFFER_SIZE)) Flush();
    if (row.size() >= static_cast<size_t>(TEXT_TRANSFER_BUFFER_SIZE)) {
      Write(row);
      return;
    }
    FBuffer += row;
  }
  void Flush() {
    Write(FBuffer);
    FBuffer.clear();
  }

private:
  void Write(const std::string& bytes) {
    if (!bytes.empty()) FFile.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  TEngineFile& FFile;
  std::string FBuffer;
};

// ---------------------------------------------------------------------------
// Import

// The appends of one chunk of a shared table are written together: they run
// in a transaction of that table alone, committed at the end of the chunk,
// and when the import fails (the records appended before stay). One write
// per chunk instead of one per record; other processes see each chunk whole.
// An exclusive cursor writes lazily already, and a transaction of the
// caller keeps the appends in its own.
class TChunkTransaction {
public:
  explicit TChunkTransaction(TDataCursor& cursor) {
    TDataDirectory* database = cursor.DataDirectory().HookDataDirectory();
    const TCursorMode& mode = cursor.Mode();
    if (database == nullptr || database->GetIsRemote() || database->InTransaction() ||
        mode.Exclusive || mode.ReadOnly || mode.ResultSet || mode.Temporary ||
        cursor.MarkedReadOnly())
      return;
    FDatabase = database;
    FTables = {cursor.TableName()};
  }
  ~TChunkTransaction() {
    if (!Running()) return;
    try {
      Commit();
    } catch (...) {
      try {
        FDatabase->RollbackTransaction();
      } catch (...) {}
    }
  }
  TChunkTransaction(const TChunkTransaction&) = delete;
  TChunkTransaction& operator=(const TChunkTransaction&) = delete;

  void Begin() {
    if (FDatabase == nullptr || FDatabase->InTransaction()) return;
    // The import's own transactions are no events of the program's.
    TSuppressedTriggers quiet(*FDatabase);
    FDatabase->StartTransaction(FTables);
    FStarted = true;
  }
  void Commit() {
    if (!Running()) return;
    FStarted = false;
    TSuppressedTriggers quiet(*FDatabase);
    FDatabase->CommitTransaction();
  }

private:
  struct TSuppressedTriggers {
    explicit TSuppressedTriggers(TDataDirectory& database)
        : Database(database), Before(database.SuppressTriggers()) {
      Database.SetSuppressTriggers(true);
    }
    ~TSuppressedTriggers() { Database.SetSuppressTriggers(Before); }
    TDataDirectory& Database;
    bool Before;
  };
  // Ours, and not committed meanwhile by a callback's work.
  bool Running() const { return FStarted && FDatabase->InTransaction(); }

  TDataDirectory* FDatabase = nullptr;
  std::vector<AnsiString> FTables;
  bool FStarted = false;
};

class TTextImport {
public:
  TTextImport(TDataCursor& cursor, std::span<const TFieldDefinition> fields,
              const TTextTransferOptions& options)
      : FCursor(cursor),
        FOptions(options),
        FFields(fields.begin(), fields.end()),
        FHeaderRow(options.Headers),
        FRecord(cursor.RecordSize(), 0) {
    FParser.SetFieldDelimiter(options.Delimiter);
    FParser.SetErrorCode(KORVAL_IMPORTERROR);
    FParser.SetErrorDBName(cursor.Naming().GetProperDataDirectoryName());
    FParser.SetErrorTableName(cursor.TableName());
    FParser.SetErrorContext(AnsiString(IMPORT_CONTEXT));
    FCursor.Writer().InitRecord(FRecord.data());
  }

  int32_t Run(TEngineFile& file);

private:
  // Parses the rows of the chunk text[0, size) that end in it (all of them
  // in the last chunk); returns where the unparsed tail starts.
  size_t ParseChunk(std::string_view text, bool lastChunk);
  // ParseChunk, with the lines of earlier chunks added to a lexer error's.
  size_t ParseChunkCountingLines(std::string_view text, bool lastChunk);
  // One row from the parser's position; false at the end of the text.
  bool ParseRow(bool lastChunk);
  void EndRow(bool hasContent);
  void StoreValue(const TFieldDefinition& field, std::string_view text);

  TDataCursor& FCursor;
  const TTextTransferOptions& FOptions;
  std::vector<TFieldDefinition> FFields;
  bool FHeaderRow;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FValue;  // the value being converted
  TImportParser FParser{&FCursor};
  int32_t FAppended = 0;
  int32_t FLineBase = 0;  // lines of the chunks parsed before
};

int32_t TTextImport::Run(TEngineFile& file) {
  if (FFields.empty() && !FHeaderRow) {
    FParser.SetExpression({});
    FParser.InvalidError("No fields specified");
  }
  const int64_t fileSize = file.GetSize();
  TTransferProgress progress(FCursor, FOptions.ProgressStep);
  // One byte more than the chunk: the zero that ends the text.
  std::vector<char> buffer(TEXT_TRANSFER_BUFFER_SIZE + 1, 0);
  size_t carried = 0;
  int64_t bytesRead = 0;
  TChunkTransaction chunk(FCursor);
  for (;;) {
    const auto asked = static_cast<int32_t>(TEXT_TRANSFER_BUFFER_SIZE - carried);
    const int32_t got = file.Read(buffer.data() + carried, asked, true);
    bytesRead += got;
    const bool lastChunk = got < asked;
    const size_t size = carried + static_cast<size_t>(got);
    buffer[size] = 0;
    chunk.Begin();
    const size_t tail = ParseChunkCountingLines(std::string_view(buffer.data(), size), lastChunk);
    chunk.Commit();
    progress.Report(bytesRead, fileSize);
    if (lastChunk) break;
    carried = size - tail;
    std::memmove(buffer.data(), buffer.data() + tail, carried);
  }
  progress.Finish();
  return FAppended;
}

size_t TTextImport::ParseChunkCountingLines(std::string_view text, bool lastChunk) {
  size_t tail = 0;
  try {
    tail = ParseChunk(text, lastChunk);
  } catch (const EKORVALEngineError& e) {
    // The lexer counts the lines of its chunk; the error names the file's.
    if (e.ErrorCode() != KORVAL_IMPORTERROR || e.ErrorLine() <= 0 || FLineBase == 0) throw;
    RaiseError(KORVAL_IMPORTERROR, TErrorNames()
                                       .Database(e.ErrorDatabaseName())
                                       .Table(e.ErrorTableName())
                                       .Field(e.ErrorFieldName())
                                       .Text(e.ErrorMessage())
                                       .Position(e.ErrorLine() + FLineBase, e.ErrorColumn()));
  }
  // Each row parsed ended one line; the carried row starts the next chunk.
  FLineBase += FParser.CurLine() - 1;
  return tail;
}

size_t TTextImport::ParseChunk(std::string_view text, bool lastChunk) {
  FParser.SetExpression(text);
  size_t rowStart = 0;
  for (;;) {
    // A row is whole only once its line feed is in the buffer (quoted values
    // never hold one). Without it the row waits for the next chunk, unless
    // it already fills the whole buffer: then parsing runs into the end of
    // the text, which refuses it.
    if (!lastChunk && rowStart > 0 && text.find('\n', rowStart) == std::string_view::npos)
      return rowStart;
    if (!ParseRow(lastChunk)) return text.size();
    rowStart = FParser.TokenPos() + 1;
  }
}

bool TTextImport::ParseRow(bool lastChunk) {
  const auto delimiter = static_cast<uint8_t>(FOptions.Delimiter);
  size_t column = 0;
  bool hasContent = false;
  bool valueInColumn = false;
  for (;;) {
    const int32_t token = FParser.NextToken();
    if (token == IMPORT_TOKEN_VALUE || token == IMPORT_TOKEN_SINGLE_QUOTED ||
        token == IMPORT_TOKEN_DOUBLE_QUOTED) {
      if (valueInColumn) FParser.ExpectedTokenError(FOptions.Delimiter);
      valueInColumn = hasContent = true;
      if (FHeaderRow) {
        FFields.push_back(FCursor.Definitions().GetFieldDefinitionByName(FParser.TokenAsString()));
        continue;
      }
      if (column >= FFields.size()) FParser.InvalidError("Invalid number of fields");
      StoreValue(FFields[column], FParser.TokenAsString());
    } else if (token == delimiter) {
      ++column;
      hasContent = true;
      valueInColumn = false;
    } else if (token == IMPORT_TOKEN_CR) {
      if (FParser.NextToken() != IMPORT_TOKEN_LF) FParser.ExpectedTokenError('\n');
      EndRow(hasContent);
      return true;
    } else if (token == IMPORT_TOKEN_LF) {
      EndRow(hasContent);
      return true;
    } else {  // the end of the text
      if (!lastChunk) FParser.InvalidExpressionError();
      if (hasContent) EndRow(true);
      return false;
    }
  }
}

void TTextImport::EndRow(bool hasContent) {
  FParser.IncLine();
  if (FHeaderRow) {
    if (FFields.empty()) FParser.InvalidError("No fields specified");
    FHeaderRow = false;
    return;
  }
  if (!hasContent) return;
  FCursor.Writer().AppendRecord(FRecord.data());
  ++FAppended;
  FCursor.Writer().InitRecord(FRecord.data());
}

void TTextImport::StoreValue(const TFieldDefinition& field, std::string_view text) {
  if (field.DataType == DATATYPE_BLOB) {
    FCursor.Values().PutField(field.FieldNum, FRecord.data(), nullptr);
    return;
  }
  // One buffer for every value, zeroed behind the text.
  const size_t size = ValueBufferSize(field);
  if (FValue.size() < size) FValue.resize(size);
  uint8_t* buffer = FValue.data();
  const size_t length = rtl::LeftBytesMbcs(text, TEXT_TRANSFER_VALUE_WIDTH);
  std::memcpy(buffer, text.data(), length);
  std::memset(buffer + length, 0, size - length);
  bool ok = true;
  switch (field.DataType) {
    case DATATYPE_DATE:
    case DATATYPE_TIME:
    case DATATYPE_TIMESTAMP:
      ok = FormattedTextToDateTimeValue(buffer, size, field.DataType, FOptions.DateFormat,
                                        FOptions.TimeFormat);
      break;
    case DATATYPE_FLOAT:
    case DATATYPE_BCD:
      ok = TextToNumericValue(buffer, size, field.DataType, field.Decimals, FOptions.DecSeparator);
      break;
    default:
      ok = ConvertDataValue(DATATYPE_STRING, static_cast<int32_t>(length + 1), 0, field.DataType,
                            field.DataSize, field.Decimals, buffer);
  }
  if (!ok) FParser.InvalidExpressionError();
  FCursor.Values().PutField(field.FieldNum, FRecord.data(), buffer);
}

}  // namespace

int32_t ExportTable(TDataCursor& cursor, std::string_view exportToFile,
                    std::span<const TFieldDefinition> fields, const TTextTransferOptions& options) {
  if (fields.empty())
    RaiseTransferError(cursor, KORVAL_EXPORTERROR, "No fields specified for export data");
  CheckDelimiter(cursor, KORVAL_EXPORTERROR, options.Delimiter);
  TLocalTransfers local(cursor);
  return TransfersOf(cursor, local).ExportTable(exportToFile, fields, options);
}

int32_t TLocalTransfers::ExportTable(std::string_view exportToFile,
                                     std::span<const TFieldDefinition> fields,
                                     const TTextTransferOptions& options) {
  TDataCursor& cursor = FCursor;
  TEngineFile file;
  file.SetFileName(exportToFile);
  file.SetExclusive(true);
  file.CreateFile();
  TExportWriter writer(file);
  TTransferProgress progress(cursor, options.ProgressStep);
  std::string row;
  if (options.Headers) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) row += options.Delimiter;
      row += fields[i].FieldName;
    }
    row += "\r\n";
    writer.Add(row);
  }
  const int32_t recordCount = cursor.Counts().RecordCount();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<std::vector<uint8_t>> buffers;
  for (const TFieldDefinition& field : fields) buffers.push_back(ValueBuffer(field));
  int32_t written = 0;
  cursor.Navigation().SetToBegin();
  while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
    row.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) row += options.Delimiter;
      if (!ExportValue(cursor, fields[i], record.data(), options, buffers[i], row))
        RaiseTransferError(cursor, KORVAL_EXPORTERROR, "Error exporting data value",
                           fields[i].FieldName);
    }
    row += "\r\n";
    writer.Add(row);
    ++written;
    progress.Report(written, recordCount);
  }
  writer.Flush();
  file.CloseFile();
  progress.Finish();
  return written;
}

int32_t ImportTable(TDataCursor& cursor, std::string_view fileToImport,
                    std::span<const TFieldDefinition> fields, const TTextTransferOptions& options) {
  CheckDelimiter(cursor, KORVAL_IMPORTERROR, options.Delimiter);
  TLocalTransfers local(cursor);
  return TransfersOf(cursor, local).ImportTable(fileToImport, fields, options);
}

int32_t TLocalTransfers::ImportTable(std::string_view fileToImport,
                                     std::span<const TFieldDefinition> fields,
                                     const TTextTransferOptions& options) {
  TDataCursor& cursor = FCursor;
  try {
    TEngineFile file;
    file.SetFileName(fileToImport);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    const int32_t appended = TTextImport(cursor, fields, options).Run(file);
    file.CloseFile();
    cursor.Changes().ForceRefresh();
    return appended;
  } catch (...) {
    // The records appended so far stay; the cursor shows them.
    try {
      cursor.Changes().ForceRefresh();
    } catch (...) {}
    throw;
  }
}

}  // namespace korval
