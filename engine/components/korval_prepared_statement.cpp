/*
 * Runs one prepared SQL statement through the engine object that fits it. The constructor prepares
 * the text; Execute then hands a remote statement to its remote side and any other to the executor
 * for its kind, which is built at the first run and kept for the next ones. Questions about the
 * result go the same way, to the remote statement if there is one and otherwise to the SELECT
 * executor. The executors are built on the object in FStatement, so it has to outlive them.
 */
#include "engine/components/korval_prepared_statement.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/data_statements.h"
#include "engine/sql/statement/definition_statements.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/remote_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/statement_execution.h"

namespace korval {

TPreparedStatement::TPreparedStatement(TDataDirectory& database, std::string_view text,
                                       int32_t line, int32_t column, bool wantLiveResult,
                                       int32_t maxNumOfRows)
    : FStatement(std::make_unique<TQueryStatement>(database)) {
  // Both settings go in before the text is prepared. If PrepareStatement throws, the destructor
  // does not run, but the unique_ptr member still frees the statement.
  FStatement->SetWantLiveResult(wantLiveResult);
  FStatement->SetMaxNumOfRows(maxNumOfRows);
  FStatement->PrepareStatement(text, line, column);
}

TPreparedStatement::~TPreparedStatement() {
  FSelect.reset();
  FChange.reset();
  FDefinition.reset();
}

uint8_t TPreparedStatement::Kind() const noexcept { return FStatement->StatementKind(); }

void TPreparedStatement::SetMaxNumOfRows(int32_t value) noexcept {
  FStatement->SetMaxNumOfRows(value);
}

void TPreparedStatement::SetParameters(std::span<const TFieldDefinition* const> definitions,
                                       const uint8_t* values) {
  FStatement->SetStatementParameters(int32_t(definitions.size()), definitions, values);
}

int32_t TPreparedStatement::Execute(TCursorDirectory& directory) {
  const uint8_t kind = Kind();
  // Asked before the kind is looked at, since a remote statement uses none of the local executors.
  // A remote SELECT reports 0 rows like a local one, so callers can add up the results as changed
  // rows.
  if (TRemoteStatement* remote = FStatement->Remote()) {
    const int32_t rows = remote->Execute(directory);
    return kind == KindSelect ? 0 : rows;
  }
  if (kind == KindSelect) {
    // An executor keeps the directory it was built with; the argument of later calls is not looked
    // at, so that directory must live as long as the executor.
    if (!FSelect) FSelect = std::make_unique<TSingleTableSelect>(*FStatement, directory);
    // A live result is read through its cursor: its rows are only counted.
    FSelect->Execute(false);
    if (FSelect->ResultCursor() == nullptr) {
      FStatement->ExecuteError("the result of the SELECT has no table");
    }
    return 0;
  }
  if (IsDataChangeKind(kind)) {
    if (!FChange) FChange = std::make_unique<TDataChangeStatement>(*FStatement, directory);
    return FChange->Execute();
  }
  if (IsDefinitionKind(kind)) {
    if (!FDefinition) {
      FDefinition = std::make_unique<TDefinitionStatement>(*FStatement, directory);
    }
    return FDefinition->Execute();
  }
  FStatement->ExecuteError("this statement cannot be executed yet");
}

TDataCursor* TPreparedStatement::ResultCursor() const noexcept {
  if (const TRemoteStatement* remote = FStatement->Remote()) return remote->ResultCursor();
  // Null until a SELECT has been executed, as preparing alone builds no executor.
  return FSelect ? FSelect->ResultCursor() : nullptr;
}

void TPreparedStatement::SetCallbacks(const TCursorCallbacks& callbacks,
                                      pAbortProgress abortProgress,
                                      void* abortClientData) noexcept {
  // The client pointer is stored as given, so its object must stay alive until ClearCallbacks;
  // without a function it is stored as null.
  TStatementCallbacks& relays = FStatement->Callbacks();
  relays.Progress = callbacks.Progress;
  relays.SteppedProgress = callbacks.SteppedProgress;
  relays.Log = callbacks.Log;
  relays.DataLost = callbacks.DataLost;
  relays.AbortProgress = {abortProgress, abortProgress != nullptr ? abortClientData : nullptr};
}

void TPreparedStatement::ClearCallbacks() noexcept { FStatement->Callbacks() = {}; }

void TPreparedStatement::SetGeneratePlan(bool value) noexcept {
  // Cleared on switching off as well, so that PlanText cannot return the plan of an earlier run.
  FStatement->Plan().Clear();
  FStatement->Plan().SetEnabled(value);
}

std::string TPreparedStatement::PlanText() const { return FStatement->Plan().Text(); }

const rtl::AnsiString& TPreparedStatement::TableName() const noexcept {
  return FStatement->TableName();
}

int32_t TPreparedStatement::LocaleID() const {
  // A SELECT's result table takes its source's locale; a live result is
  // the source's own cursor.
  if (const TDataCursor* result = ResultCursor()) {
    return result->DataTable() != nullptr ? result->DataTable()->LocaleID() : 0;
  }
  // Without a result cursor, the locale comes from the prepared query; a statement that has no
  // query part gives 0.
  const TDataQuery* query = FStatement->DataQuery();
  return query != nullptr ? query->FLocaleID : 0;
}

bool TPreparedStatement::IsLiveResult() const noexcept {
  if (const TRemoteStatement* remote = FStatement->Remote()) return remote->Prepared().IsLiveResult;
  // False for a local SELECT that has not run yet, even if a live result was asked for.
  return FSelect && FSelect->IsLiveResult();
}

}  // namespace korval
