#include "engine/components/korval_query.h"

#include <algorithm>
#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_prepared_statement.h"
#include "engine/components/session_component.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"

namespace korval {

TKORVALQuery::TKORVALQuery(fw::TComponent* owner) : TKORVALDBDataSet(owner), FParams(this) {}

TKORVALQuery::~TKORVALQuery() {
  SetDestroying();
  FDataLink.SetDataSource(nullptr);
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

void TKORVALQuery::DatabaseReleasing() noexcept {
  // The statement and its cursors go before the database may.
  FResultCursor = nullptr;
  FStmtHandle.reset();
  FPrepared = false;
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

void TKORVALQuery::SetDataSource(fw::TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) {
    fw::DatabaseError("Circular data links are not allowed", this);
  }
  FDataLink.SetDataSource(source);
}

void TKORVALQuery::SetParamsFromMaster() {
  fw::TDataSet* master = FDataLink.DataSet();
  if (master == nullptr || !master->Active()) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    TKORVALParam* param = FParams.Items(i);
    if (param->Bound()) continue;
    if (fw::TField* field = master->FindField(param->Name())) {
      param->AssignFieldValue(*field, field->Value());
      param->SetBound(false);
    }
  }
}

void TKORVALQuery::RefreshParams() {
  if (!Active()) return;
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TKORVALQuery::TQueryDataLink::ActiveChanged() {
  if (Active()) FQuery.RefreshParams();
}

void TKORVALQuery::TQueryDataLink::RecordChanged(fw::TField* field) {
  if (field == nullptr) FQuery.RefreshParams();
}

void TKORVALQuery::TQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

void TKORVALQuery::RunStatement() {
  if (DataSource() != nullptr) SetParamsFromMaster();
  BindParams();
  FRowsAffected += FStmtHandle->Execute(CursorDirectory());
  FResultCursor =
      FStmtHandle->Kind() == TPreparedStatement::KindSelect ? FStmtHandle->ResultCursor() : nullptr;
}

TDataCursor* TKORVALQuery::ExecuteSQL() {
  if (FSQL.empty()) fw::DatabaseError("No SQL statement available", this);
  FRowsAffected = 0;
  FResultCursor = nullptr;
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
    FResultCursor = nullptr;
    PrepareSQL(false);
    ParseSQL(FParamCheck);
  }
  return FResultCursor;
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
    FResultCursor = nullptr;
    if (!previous) SetDBFlag(dbOpen, false);
    throw;
  }
  if (!previous) SetDBFlag(dbOpen, false);
}

TDataCursor* TKORVALQuery::CreateHandle() {
  if (FUseExistingHandle) return FResultCursor;
  return ExecuteSQL();
}

// The result cursor belongs to the statement, which drops a result table
// when it goes.
void TKORVALQuery::FreeHandle() { FResultCursor = nullptr; }

}  // namespace korval
