#include "engine/components/korval_prepared_statement.h"

#include "engine/sql/statement/query_statement.h"

namespace korval {

TPreparedStatement::TPreparedStatement(TDataDirectory& database, std::string_view text,
                                       int32_t line, int32_t column, bool wantLiveResult,
                                       int32_t maxNumOfRows)
    : FStatement(std::make_unique<TQueryStatement>(database)) {
  FStatement->SetWantLiveResult(wantLiveResult);
  FStatement->SetMaxNumOfRows(maxNumOfRows);
  FStatement->PrepareStatement(text, line, column);
}

TPreparedStatement::~TPreparedStatement() = default;

uint8_t TPreparedStatement::Kind() const noexcept { return FStatement->StatementKind(); }

int32_t TPreparedStatement::ParametersCount() const noexcept {
  return FStatement->ParametersCount();
}

void TPreparedStatement::SetMaxNumOfRows(int32_t value) noexcept {
  FStatement->SetMaxNumOfRows(value);
}

void TPreparedStatement::SetParameters(std::span<const TFieldDefinition* const> definitions,
                                       const uint8_t* values) {
  FStatement->SetStatementParameters(int32_t(definitions.size()), definitions, values);
}

void TPreparedStatement::ExecuteError(const rtl::AnsiString& message) const {
  FStatement->ExecuteError(message);
}

TSelectResult TPreparedStatement::ExecuteSelect(TCursorDirectory& directory) {
  TSingleTableSelect select(*FStatement, directory);
  return select.Execute();
}

}  // namespace korval
