/*
 * Executes SQL text of one or more statements and gives the dataset the cursor of a closing
 * SELECT. ParseSQL cuts the next statement out of the text and moves FPosition past it, PrepareSQL
 * turns it into a TPreparedStatement, and RunStatement binds the parameters, connects the events
 * and executes; ExecuteSQL loops over these steps. Opening the dataset gets there through
 * CreateHandle, while ExecSQL runs the text first and opens only if a cursor came out. That cursor
 * belongs to the statement in FStmtHandle, so FResultCursor has to be cleared before the statement
 * is dropped.
 */
#include "engine/components/korval_query.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_prepared_statement.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "platform/dataset/db_error.h"

namespace korval {

TKORVALQuery::TKORVALQuery(fw::TComponent* owner) : TKORVALDBDataSet(owner), FParams(this) {}

TKORVALQuery::~TKORVALQuery() {
  SetDestroying();
  // The master is detached first, so its events can no longer run the query again. Disconnect must
  // be called here because the base destructor cannot reach this class's UnPrepare.
  FDataLink.SetDataSource(nullptr);
  Disconnect();
}

void TKORVALQuery::Disconnect() {
  // The order matters: unpreparing raises an error on an active dataset.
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
  // The start of the statement about to be parsed, kept so that ExecuteSQL can go back to it for a
  // retry.
  FSavePosition = FPosition;
  if (FValuesByName != nullptr) {
    // Each statement's markers take the given values, whatever ParamCheck
    // says: the given list, not the statement before, holds them. For a
    // repeated name the first marker's parameter holds the value of all.
    FText = FParams.ParseStatement(FSQL, FPosition, true);
    for (int i = 0; i < FParams.Count(); ++i) {
      auto* param = static_cast<fw::TParam*>(FParams.Item(i));
      if (const TKORVALParam* given = FValuesByName->FindParam(param->Name())) {
        param->Assign(*given);
      }
    }
    return;
  }
  if (!createParams) {
    FText = FParams.ParseStatement(FSQL, FPosition, false);
    return;
  }
  // A fresh list for the statement's markers; values carry over by name.
  TKORVALParams previous(this);
  // The values are copied out first because parsing rebuilds FParams. If the old list holds A = 5
  // and the new statement has A and B, A gets its 5 back and B has nothing to take over.
  for (int i = 0; i < FParams.Count(); ++i) previous.AddItem()->Assign(*FParams.Items(i));
  FText = FParams.ParseStatement(FSQL, FPosition, true);
  FParams.AssignValues(previous);
}

void TKORVALQuery::SetMaxRowCount(int32_t value) {
  FMaxRowCount = value;
  // PrepareSQL passes the limit only when it builds a statement, so one that already exists has to
  // be told here.
  if (FStmtHandle) FStmtHandle->SetMaxNumOfRows(value);
}

void TKORVALQuery::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

uint8_t TKORVALQuery::StatementKind() const { return FStmtHandle ? FStmtHandle->Kind() : 0; }

bool TKORVALQuery::ResultIsLive() const { return FStmtHandle && FStmtHandle->IsLiveResult(); }

// --- Preparing ------------------------------------------------------------------------------

void TKORVALQuery::Prepare() {
  // The flag keeps the database held between executions. Without it, closing the cursor would
  // clear the last flag and DatabaseReleasing would drop the prepared statement.
  const bool previous = SetDBFlag(dbPrepared, true);
  try {
    PrepareSQL(true);
  } catch (...) {
    if (!previous) SetDBFlag(dbPrepared, false);
    throw;
  }
}

void TKORVALQuery::UnPrepare() {
  // The statement goes before the flag, because clearing the last flag closes the database it was
  // prepared on.
  PrepareSQL(false);
  if (DBFlag(dbPrepared)) TKORVALDBDataSet::SetDBFlag(dbPrepared, false);
}

// Does nothing if the state is already the wanted one, so preparing a new FText takes a call with
// false first. Preparing needs a database flag to be set, since DBHandle is dereferenced.
void TKORVALQuery::PrepareSQL(bool value) {
  CheckInactive();
  if (value == FPrepared) return;
  if (!value) {
    FStmtHandle.reset();
    FPrepared = false;
    return;
  }
  if (FText.empty()) fw::DatabaseError("No SQL statement available", this);
  // The parser's line and column are passed along so that the engine counts error positions from
  // there, not from the start of FText.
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
  // Repacks the parameter values into one buffer, each slot being an indicator byte followed by
  // the data. Offsets are worked out anew because a BLOB slot changes size: it now takes 1 + 4
  // bytes plus a pointer. With 8-byte pointers, a 4-byte value, a BLOB and a third value start at
  // 0, 5 and 18.
  FParams.BuildEngineParams(FPacked);
  // The statement takes a BLOB as its length and the address of its bytes
  // (the packed form carries an index into the BLOB list instead).
  FParamDefinitions = FPacked.Definitions;
  FParamValues.clear();
  for (TFieldDefinition& definition : FParamDefinitions) {
    const uint8_t* slot = FPacked.Values.data() + definition.Offset;
    const size_t offset = FParamValues.size();
    // A definition stores its offset in 16 bits, so no slot may start beyond 65535.
    if (offset > 0xFFFF) fw::DatabaseError("Too many parameter values", this);
    definition.Offset = uint16_t(offset);
    if (definition.DataType == DATATYPE_BLOB) {
      FParamValues.resize(offset + 1 + 4 + sizeof(const uint8_t*));
      FParamValues[offset] = slot[0];
      const uint32_t length = DecodeFixed32(slot + 1);
      const uint32_t index = DecodeFixed32(slot + 5);
      const uint8_t* bytes = nullptr;
      // Without a value, or with an index outside the list, the statement gets a null address and
      // length 0.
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
  // The addresses are taken once the list is complete. They point into a member, as the BLOB
  // addresses do, and hold until the next BindParams.
  for (const TFieldDefinition& definition : FParamDefinitions) pointers.push_back(&definition);
  FStmtHandle->SetParameters(pointers, FParamValues.data());
}

void TKORVALQuery::SetDataSource(fw::TDataSource* source) {
  // A chain of links leading back to this query would make each refresh set off another; null is
  // let through and detaches the master.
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
    // A value the program has bound itself wins over the master's field of the same name.
    if (param->Bound()) continue;
    if (fw::TField* field = master->FindField(param->Name())) {
      param->AssignFieldValue(*field, field->Value());
      // Marked unbound again so that the next execution takes the value of the master's then
      // current record.
      param->SetBound(false);
    }
  }
}

void TKORVALQuery::GetDetailLinkFields(std::vector<fw::TField*>& masterFields,
                                       std::vector<fw::TField*>& detailFields) const {
  masterFields.clear();
  detailFields.clear();
  const fw::TDataSet* master = FDataLink.DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < FParams.Count(); ++i) {
    const std::string& name = FParams.Items(i)->Name();
    fw::TField* masterField = master->FindField(name);
    if (masterField == nullptr) continue;
    masterFields.push_back(masterField);
    // A master field goes in even if this query has no field of that name, so the second list can
    // be shorter than the first.
    if (fw::TField* field = FindField(name)) detailFields.push_back(field);
  }
}

void TKORVALQuery::RefreshParams() {
  // A closed query stays closed when its master moves. For an open one, closing and opening
  // executes the SELECT again, and RunStatement then fetches the master's new values. Controls are
  // disabled meanwhile and enabled on both ways out, as the calls must balance.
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
  // Only a master that becomes active refreshes the query; when it closes, the rows already read
  // stay.
  if (Active()) FQuery.RefreshParams();
}

void TKORVALQuery::TQueryDataLink::RecordChanged(fw::TField* field) {
  // Null stands for a change of the whole record, such as a move to another one; a change to a
  // single field does not run the query again.
  if (field == nullptr) FQuery.RefreshParams();
}

void TKORVALQuery::TQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

namespace {

// The engine's statement kinds whose events the query connects.
enum : uint8_t {
  kindSelect = 1,
  kindDelete = 4,
  kindAlter = 6,
  kindOptimize = 8,
  kindExport = 9,
  kindImport = 10,
  kindVerify = 11,
  kindRepair = 12,
  kindUpgrade = 13,
  kindCreateIndex = 16,
  kindStartTransaction = 18,
  kindRollback = 19,
  kindCommit = 20
};

}  // namespace

void TKORVALQuery::QueryProgress(void* clientData, uint16_t percentDone, bool& abort) {
  auto& query = *static_cast<TKORVALQuery*>(clientData);
  // The event is called without a test because RunStatement connects this function only when
  // OnQueryProgress is set.
  query.OnQueryProgress(query, percentDone, abort);
}

void TKORVALQuery::RunStatement() {
  const uint8_t kind = FStmtHandle->Kind();
  // Kinds 1 to 4, so despite the name a SELECT is included. For these OnGetParams runs before the
  // master's values are taken, which leaves alone whatever the handler has bound.
  const bool changesRows = kind >= kindSelect && kind <= kindDelete;
  if (changesRows) {
    if (OnGetParams && FParams.Count() > 0) OnGetParams(*this);
    if (DataSource() != nullptr) SetParamsFromMaster();
  }
  // The events of the statement's kind, connected for this execution only.
  const TProgressEvent* progress = nullptr;
  const TSteppedProgressEvent* stepped = nullptr;
  const TLogEvent* log = nullptr;
  const TDataLostEvent* dataLost = nullptr;
  switch (kind) {
    case kindAlter:
      progress = &OnAlterProgress, dataLost = &OnDataLost;
      break;
    case kindOptimize:
      progress = &OnOptimizeProgress;
      break;
    case kindExport:
      progress = &OnExportProgress;
      break;
    case kindImport:
      progress = &OnImportProgress;
      break;
    case kindVerify:
      stepped = &OnVerifyProgress, log = &OnVerifyLog;
      break;
    case kindRepair:
      stepped = &OnRepairProgress, log = &OnRepairLog;
      break;
    case kindUpgrade:
      stepped = &OnUpgradeProgress, log = &OnUpgradeLog;
      break;
    case kindCreateIndex:
      progress = &OnIndexProgress, dataLost = &OnDataLost;
      break;
    default:
      break;
  }
  TCursorCallbacks callbacks;
  TEventRelay relay(*this, callbacks, progress, stepped, log, dataLost);
  FStmtHandle->SetCallbacks(callbacks, changesRows && OnQueryProgress ? &QueryProgress : nullptr,
                            this);
  // Declared after the relay and therefore destroyed before it: the statement lets go of the
  // callbacks while the relay still exists, also when the execution throws.
  struct TDisconnect {
    TPreparedStatement& Statement;
    ~TDisconnect() { Statement.ClearCallbacks(); }
  } disconnect{*FStmtHandle};

  BindParams();
  FStmtHandle->SetGeneratePlan(FGeneratePlan);
  const auto started = std::chrono::steady_clock::now();
  // Rows and time add up over all statements of a run, which is why ExecuteSQL zeroes them.
  // Binding is not timed, and a statement that throws adds nothing.
  FRowsAffected += FStmtHandle->Execute(CursorDirectory());
  FExecutionTime +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (FGeneratePlan) FPlan.push_back(FromEngineText(FStmtHandle->PlanText()));
  FResultCursor = kind == TPreparedStatement::KindSelect ? FStmtHandle->ResultCursor() : nullptr;
}

void TKORVALQuery::RollbackStartedTransaction() noexcept {
  try {
    // The transaction is asked for again because it may have ended since it was started.
    if (Database() != nullptr && Database()->InTransaction()) Database()->Rollback();
  } catch (...) {
    // The statement's own error is the one the caller gets.
  }
}

TDataCursor* TKORVALQuery::ExecuteSQL() {
  if (FSQL.empty()) fw::DatabaseError("No SQL statement available", this);
  FRowsAffected = 0;
  FExecutionTime = 0;
  FPlan.clear();
  FResultCursor = nullptr;
  // Every statement of the text in turn; a single prepared statement runs
  // again as it is.
  const bool single = FPrepared && FPosition.Position > FSQL.size();
  if (!single) {
    PrepareSQL(false);
    FPosition = {};
    // The parameter list is not rebuilt here, so the values set for the first statement stay as
    // they are.
    ParseSQL(false);
  }
  bool several = false;
  bool startedHere = false;
  TAbortAction action = TAbortAction::aaContinue;
  // After a run of several statements, also a failed one, the text and the
  // parameters describe the first statement again.
  struct TFirstAgain {
    TKORVALQuery& Query;
    const bool& Several;
    ~TFirstAgain() {
      if (!Several) return;
      try {
        Query.FPosition = {};
        Query.ParseSQL(Query.FParamCheck);
      } catch (...) {
        // The text parsed once already; its error was reported then.
      }
    }
  } firstAgain{*this, several};
  while (true) {
    try {
      // Turns true as soon as text remains behind a statement. For a single statement it stays
      // false, so TFirstAgain leaves the text and the parameters untouched.
      if (FPosition.Position <= FSQL.size()) several = true;
      PrepareSQL(true);
      const uint8_t kind = FStmtHandle->Kind();
      // The text ends its transaction itself, so from here on a failure rolls nothing back until
      // another START TRANSACTION has run.
      if (kind == kindRollback || kind == kindCommit) startedHere = false;
      if (BeforeExecute) BeforeExecute(*this);
      RunStatement();
      // Only a START TRANSACTION that ran makes the transaction this run's:
      // one refused because the program holds a transaction already must
      // not roll back the program's work when a later failure ends the run.
      if (kind == kindStartTransaction) startedHere = true;
    } catch (const std::exception& e) {
      FResultCursor = nullptr;
      // With no handler the error goes to the caller, and an EAbort does so even when there is
      // one.
      if (!OnQueryError || dynamic_cast<const fw::EAbort*>(&e) != nullptr) {
        if (startedHere) RollbackStartedTransaction();
        throw;
      }
      OnQueryError(*this, e, action);
      if (action == TAbortAction::aaAbort) {
        if (startedHere) RollbackStartedTransaction();
        fw::Abort();
      }
      // The failed statement is taken again below.
      if (action == TAbortAction::aaRetry) FPosition = FSavePosition;
    }
    // Also reached after a failure that the handler chose to continue from or to retry.
    if (AfterExecute) AfterExecute(*this);
    // Leaving here keeps the last statement prepared and its cursor valid for the caller.
    if (FPosition.Position > FSQL.size()) break;
    // A statement of blanks is the engine's to judge; only an empty one
    // ends the run.
    ParseSQL(FParamCheck);
    if (FText.empty()) break;
    FResultCursor = nullptr;
    // Needed before the next round, where PrepareSQL(true) would otherwise find FPrepared set and
    // run the old statement again. The result of a SELECT with another statement behind it is lost
    // here.
    PrepareSQL(false);
  }
  // The query's own setting follows a result that cannot be edited, and it stays that way until
  // SetReadOnly changes it.
  if (FResultCursor != nullptr && FResultCursor->Mode().ReadOnly) FReadOnly = true;
  return FResultCursor;
}

// Checks both directions before anything is executed. Names are gathered over the whole text
// because a value may serve just one of its statements: with markers A and B in two statements, a
// list of A and B passes, A alone fails at B, and A, B and C fails at C.
void TKORVALQuery::CheckNamesGiven(const TKORVALParams& values) const {
  TKORVALParams used;
  TKORVALParams statement;
  TScriptPosition at;
  while (at.Position <= FSQL.size()) {
    const size_t before = at.Position;
    statement.ParseStatement(FSQL, at, true);
    for (int i = 0; i < statement.Count(); ++i) {
      const std::string& name = static_cast<fw::TParam*>(statement.Item(i))->Name();
      values.ParamByName(name);  // raises for a marker the list does not name
      if (used.FindParam(name) == nullptr) used.CreateParam(fw::TFieldType::ftUnknown, name);
    }
    // Ends the loop if a parse did not move forward, which would otherwise repeat forever.
    if (at.Position == before) break;
  }
  for (int i = 0; i < values.Count(); ++i) {
    const std::string& name = static_cast<fw::TParam*>(values.Item(i))->Name();
    if (used.FindParam(name) == nullptr) {
      fw::DatabaseError("Parameter '" + name + "' is not used by the SQL text", this);
    }
  }
}

void TKORVALQuery::ExecSQLByName(const TKORVALParams& values) {
  CheckInactive();
  CheckNamesGiven(values);
  // The list belongs to the caller and is used only during this call, so the pointer is reset on
  // every way out, errors included.
  struct TRestore {
    const TKORVALParams*& Values;
    ~TRestore() { Values = nullptr; }
  } restore{FValuesByName};
  FValuesByName = &values;
  // The first statement again, its parameters from the list; a single
  // prepared statement keeps its preparation.
  FPosition = {};
  ParseSQL(true);
  ExecSQL();
}

void TKORVALQuery::ExecSQL() {
  CheckInactive();
  // Holds the database for the whole run, since CursorDirectory raises an error without one. If a
  // SELECT gets opened, the flag is deliberately left set and CloseCursor clears it later;
  // otherwise it is cleared here if it was set here.
  const bool previous = SetDBFlag(dbOpen, true);
  try {
    ExecuteSQL();
    if (FResultCursor) {
      // Makes CreateHandle hand over the cursor at hand; otherwise Open would execute the whole
      // text a second time.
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

std::string TKORVALQuery::TableName() const {
  return FStmtHandle ? FromEngineText(FStmtHandle->TableName()) : std::string();
}

int32_t TKORVALQuery::LocaleID() const { return FStmtHandle ? FStmtHandle->LocaleID() : 0; }

int32_t TKORVALQuery::ImportTable(std::string_view fileName,
                                  const TTextTransferSettings& settings) {
  // Handle() is dereferenced in this and the next three methods, so a closed query has to be
  // refused first.
  CheckActive();
  return DoImportTable(*Handle(), fileName, settings);
}

int32_t TKORVALQuery::ExportTable(std::string_view fileName,
                                  const TTextTransferSettings& settings) {
  CheckActive();
  return DoExportTable(*Handle(), fileName, settings);
}

void TKORVALQuery::LoadFromStream(fw::TStream& source) {
  CheckActive();
  DoLoadFromStream(*Handle(), source);
}

void TKORVALQuery::SaveToStream(fw::TStream& destination) {
  CheckActive();
  DoSaveToStream(*Handle(), destination);
}

void TKORVALQuery::SaveToTable(std::string_view newDatabaseName, std::string_view newTableName) {
  // Without an open result nothing is done and no error is raised.
  if (!FStmtHandle || FResultCursor == nullptr || !Active()) return;
  CheckBrowseMode();
  // The rows as the query shows them (a live result through its filters),
  // into a table of the result's fields; an auto-increment value is copied
  // as the plain number it is.
  TKORVALTable target;
  target.SetSessionName(SessionName());
  target.SetDatabaseName(newDatabaseName.empty() ? DatabaseName() : std::string(newDatabaseName));
  target.SetTableName(newTableName);
  for (int i = 0; i < FieldCount(); ++i) {
    const fw::TField& field = *Fields(i);
    // Only data fields become columns; the copy loop below skips the others by the same test.
    if (field.FieldKind() != fw::TFieldKind::fkData) continue;
    const fw::TFieldType type = field.DataType() == fw::TFieldType::ftAutoInc
                                    ? fw::TFieldType::ftInteger
                                    : field.DataType();
    target.TableFieldDefs().Add(field.FieldName(), type, field.Size());
  }
  // A table of that name is replaced, not added to.
  if (target.Exists()) target.DeleteTable();
  target.CreateTable();
  target.Open();
  const fw::TBookmark position = Bookmark();
  DisableControls();
  try {
    const int total = RecordCount();
    int done = 0;
    for (First(); !Eof(); Next()) {
      target.Append();
      for (int i = 0; i < FieldCount(); ++i) {
        const fw::TField& field = *Fields(i);
        if (field.FieldKind() != fw::TFieldKind::fkData) continue;
        // Matched by name, since skipped fields make the positions in the two field lists differ.
        target.FieldByName(field.FieldName())->Assign(field);
      }
      target.Post();
      ++done;
      // Whole percent, rounded down: with 3 rows the event gets 33, 66 and 100.
      if (OnSaveProgress && total > 0) OnSaveProgress(*this, uint16_t(done * 100 / total));
    }
    // An empty result would otherwise report no progress at all.
    if (OnSaveProgress && done == 0) OnSaveProgress(*this, 100);
    // Only a finished copy returns to the saved row; after an error the query stays on the row it
    // had reached.
    if (!position.empty()) GotoBookmark(position);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace korval
