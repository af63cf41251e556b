#include "engine/components/korval_query.h"

#include <algorithm>
#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_prepared_statement.h"
#include "engine/components/session_component.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"

namespace korval {

namespace {

constexpr uint8_t KindSelect = 1;

// The longest text a canned result column keeps.
constexpr size_t MaxResultText = 512;

// What the engine cannot run yet, by statement kind.
const char* StatementName(uint8_t kind) {
  switch (kind) {
    case 2:
      return "INSERT";
    case 3:
      return "UPDATE";
    case 4:
      return "DELETE";
    case 5:
      return "CREATE TABLE";
    case 6:
      return "ALTER TABLE";
    case 16:
      return "CREATE INDEX";
    case 18:
    case 19:
    case 20:
      return "Transaction";
    default:
      return "This";
  }
}

// The field of result column `column`: the type of its first value that is
// not NULL (a text as wide as its widest value); a column without values is
// a one-byte text.
TFieldDefinition ResultField(const TSelectResult& result, size_t column,
                             TPreparedStatement& statement) {
  TFieldDefinition field;
  field.FieldNum = uint16_t(column + 1);
  field.FieldName = result.ColumnNames[column];
  field.DataType = DATATYPE_STRING;
  field.Length = 1;
  bool typed = false;
  size_t widest = 1;
  for (const std::vector<TResultValue>& row : result.Rows) {
    const TResultValue& value = row[column];
    if (value.IsNull) continue;
    // Texts (and memo values) of the evaluator become text columns.
    const uint8_t type =
        value.DataType == DATATYPE_BLOB ? uint8_t(DATATYPE_STRING) : value.DataType;
    if (!typed) {
      field.DataType = type;
      typed = true;
    } else if (type != field.DataType) {
      statement.ExecuteError("the result column " + field.FieldName + " mixes value types");
    }
    widest = std::max(widest, value.Bytes.size());
  }
  if (field.DataType == DATATYPE_STRING || field.DataType == DATATYPE_BYTES ||
      field.DataType == DATATYPE_VARBYTES) {
    if (widest > MaxResultText) {
      statement.ExecuteError("the result column " + field.FieldName +
                             " holds a value longer than " + std::to_string(MaxResultText) +
                             " bytes");
    }
    field.Length = uint16_t(widest);
  }
  return field;
}

}  // namespace

TKORVALQuery::TKORVALQuery(fw::TComponent* owner) : TKORVALDBDataSet(owner), FParams(this) {}

TKORVALQuery::~TKORVALQuery() {
  SetDestroying();
  Disconnect();
}

void TKORVALQuery::Disconnect() {
  Close();
  UnPrepare();
}

// --- Text and parameters --------------------------------------------------------------

void TKORVALQuery::SetSQL(std::string_view text) {
  if (text == FSQL) return;
  Disconnect();
  FSQL = text;
  QueryChanged();
}

void TKORVALQuery::QueryChanged() {
  FPosition = {};
  ParseSQL(FParamCheck);
  DataEvent(fw::TDataEvent::dePropertyChange, 0);
}

void TKORVALQuery::ParseSQL(bool createParams) {
  if (!createParams) {
    FText = FParams.ParseStatement(FSQL, FPosition, false);
    return;
  }
  // A fresh list for the statement's markers; values carry over by name.
  TKORVALParams previous(this);
  for (int i = 0; i < FParams.Count(); ++i) previous.AddItem()->Assign(*FParams.Items(i));
  FText = FParams.ParseStatement(FSQL, FPosition, true);
  FParams.AssignValues(previous);
}

void TKORVALQuery::SetMaxRowCount(int32_t value) {
  FMaxRowCount = value;
  if (FStmtHandle) FStmtHandle->SetMaxNumOfRows(value);
}

void TKORVALQuery::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

uint8_t TKORVALQuery::StatementKind() const { return FStmtHandle ? FStmtHandle->Kind() : 0; }

// --- Preparing ------------------------------------------------------------------------------

void TKORVALQuery::Prepare() {
  const bool previous = SetDBFlag(dbPrepared, true);
  try {
    PrepareSQL(true);
  } catch (...) {
    if (!previous) SetDBFlag(dbPrepared, false);
    throw;
  }
}

void TKORVALQuery::UnPrepare() {
  PrepareSQL(false);
  if (DBFlag(dbPrepared)) TKORVALDBDataSet::SetDBFlag(dbPrepared, false);
}

void TKORVALQuery::PrepareSQL(bool value) {
  CheckInactive();
  if (value == FPrepared) return;
  if (!value) {
    FStmtHandle.reset();
    FPrepared = false;
    return;
  }
  if (FText.empty()) fw::DatabaseError("No SQL statement available", this);
  FStmtHandle =
      std::make_unique<TPreparedStatement>(*DBHandle(), ToEngineText(FText), FPosition.LastLine,
                                           FPosition.LastColumn, FRequestLive, FMaxRowCount);
  FPrepared = true;
}

bool TKORVALQuery::SetDBFlag(int flag, bool value) {
  // The statement is registered with the database: it goes before the
  // database may.
  if (!value && DBFlag(flag)) {
    bool others = false;
    for (int f = 0; f < 16; ++f) others = others || (f != flag && DBFlag(f));
    if (!others) PrepareSQL(false);
  }
  return TKORVALDBDataSet::SetDBFlag(flag, value);
}

// --- Executing ------------------------------------------------------------------------------

void TKORVALQuery::BindParams() {
  FParams.BuildEngineParams(FPacked);
  // The statement takes a BLOB as its length and the address of its bytes
  // (the packed form carries an index into the BLOB list instead).
  FParamDefinitions = FPacked.Definitions;
  FParamValues.clear();
  for (TFieldDefinition& definition : FParamDefinitions) {
    const uint8_t* slot = FPacked.Values.data() + definition.Offset;
    const size_t offset = FParamValues.size();
    if (offset > 0xFFFF) fw::DatabaseError("Too many parameter values", this);
    definition.Offset = uint16_t(offset);
    if (definition.DataType == DATATYPE_BLOB) {
      FParamValues.resize(offset + 1 + 4 + sizeof(const uint8_t*));
      FParamValues[offset] = slot[0];
      const uint32_t length = DecodeFixed32(slot + 1);
      const uint32_t index = DecodeFixed32(slot + 5);
      const uint8_t* bytes = nullptr;
      if (slot[0] == 1 && index < FPacked.Blobs.size()) {
        bytes = reinterpret_cast<const uint8_t*>(FPacked.Blobs[index].data());
      }
      EncodeFixed32(&FParamValues[offset + 1], bytes != nullptr ? length : 0);
      std::memcpy(&FParamValues[offset + 5], &bytes, sizeof(bytes));
    } else {
      FParamValues.resize(offset + 1 + definition.DataSize);
      std::memcpy(&FParamValues[offset], slot, 1u + definition.DataSize);
    }
  }
  std::vector<const TFieldDefinition*> pointers;
  for (const TFieldDefinition& definition : FParamDefinitions) pointers.push_back(&definition);
  FStmtHandle->SetParameters(pointers, FParamValues.data());
}

void TKORVALQuery::RunStatement() {
  BindParams();
  const uint8_t kind = FStmtHandle->Kind();
  if (kind != KindSelect) {
    FStmtHandle->ExecuteError(AnsiString(StatementName(kind)) +
                              " statements cannot be executed yet");
  }
  StoreResult(FStmtHandle->ExecuteSelect(CursorDirectory()));
}

void TKORVALQuery::StoreResult(const TSelectResult& result) {
  TTableDefinition definition;
  for (size_t c = 0; c < result.ColumnNames.size(); ++c) {
    definition.Fields.push_back(ResultField(result, c, *FStmtHandle));
  }
  const size_t columns = definition.Fields.size();
  // The rows go to a table of the session's in-memory database, under a
  // name of its own, dropped with the result.
  ReleaseResult();
  FResultDatabase = DBSession()->OpenDatabase("Memory");
  FResultDirectory = std::make_unique<TStorageDirectory>(*FResultDatabase->Handle());
  AnsiString name;
  do {
    name = "query$" + std::to_string(++FResultCounter);
  } while (FResultDatabase->Handle()->DataTableExists(name, false, false));
  auto cursor = std::make_unique<TDataCursor>(*FResultDirectory);
  cursor->SetTableName(name);
  cursor->Mode().Exclusive = true;
  korval::CreateTable(*cursor, std::move(definition), true, false);
  FResultCursor = std::move(cursor);
  std::vector<uint8_t> record(FResultCursor->RecordSize());
  std::vector<uint8_t> value;
  for (const std::vector<TResultValue>& row : result.Rows) {
    FResultCursor->InitRecord(record.data());
    for (size_t c = 0; c < row.size() && c < columns; ++c) {
      if (row[c].IsNull) continue;
      const TFieldDefinition& field = FResultCursor->GetFieldDefinition(uint16_t(c + 1));
      // Integers of the evaluator's 32-bit arithmetic fit narrower fields
      // by their low bytes; a text gets its terminator.
      value.assign(size_t(field.DataSize) + 1, 0);
      std::memcpy(value.data(), row[c].Bytes.data(),
                  std::min(row[c].Bytes.size(), size_t(field.DataSize)));
      FResultCursor->PutField(uint16_t(c + 1), record.data(), value.data());
    }
    FResultCursor->AppendRecord(record.data());
  }
  FResultCursor->SetToBegin();
}

void TKORVALQuery::ReleaseResult() noexcept {
  try {
    if (FResultCursor) {
      FResultCursor->CloseCursor(true);
      korval::DeleteTable(*FResultCursor);
    }
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
  FResultCursor.reset();
  FResultDirectory.reset();
  if (FResultDatabase != nullptr && FResultDatabase->Session() != nullptr) {
    try {
      FResultDatabase->Session()->CloseDatabase(FResultDatabase);
    } catch (const std::exception& error) {
      fw::HandleException(error);
    }
  }
  FResultDatabase = nullptr;
}

TDataCursor* TKORVALQuery::ExecuteSQL() {
  if (FSQL.empty()) fw::DatabaseError("No SQL statement available", this);
  FRowsAffected = 0;
  ReleaseResult();
  // Every statement of the text in turn; a single prepared statement runs
  // again as it is.
  const bool single = FPrepared && FPosition.Position > FSQL.size();
  if (!single) {
    PrepareSQL(false);
    FPosition = {};
    ParseSQL(false);
  }
  while (true) {
    PrepareSQL(true);
    RunStatement();
    if (FPosition.Position > FSQL.size()) break;
    const TScriptPosition next = FPosition;
    TScriptPosition probe = next;
    if (FParams.ParseStatement(FSQL, probe, false).find_first_not_of(" \t\r\n") ==
        std::string::npos) {
      break;  // only blanks after the last ";"
    }
    PrepareSQL(false);
    ReleaseResult();
    ParseSQL(FParamCheck);
  }
  return FResultCursor.get();
}

void TKORVALQuery::ExecSQL() {
  CheckInactive();
  const bool previous = SetDBFlag(dbOpen, true);
  try {
    ExecuteSQL();
    if (FResultCursor) {
      FUseExistingHandle = true;
      try {
        Open();
      } catch (...) {
        FUseExistingHandle = false;
        throw;
      }
      FUseExistingHandle = false;
      return;
    }
  } catch (...) {
    ReleaseResult();
    if (!previous) SetDBFlag(dbOpen, false);
    throw;
  }
  if (!previous) SetDBFlag(dbOpen, false);
}

TDataCursor* TKORVALQuery::CreateHandle() {
  if (FUseExistingHandle) return FResultCursor.get();
  return ExecuteSQL();
}

void TKORVALQuery::FreeHandle() { ReleaseResult(); }

}  // namespace korval
