#include "engine/sql/statement/query_statement.h"

#include "engine/storage/errors/error_codes.h"

namespace korval {

TSQLStatementType StatementTypeOfKind(uint8_t kind) noexcept {
  // Indexed by TStatementKind.
  static constexpr TSQLStatementType kTypes[] = {
      stUnknown,           stSelect,      stInsert,      stUpdate,           stDelete,
      stCreateTable,       stAlterTable,  stEmptyTable,  stOptimizeTable,    stExportTable,
      stImportTable,       stVerifyTable, stRepairTable, stUpgradeTable,     stDropTable,
      stRenameTable,       stCreateIndex, stDropIndex,   stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,      stRestore};
  return kind < std::size(kTypes) ? kTypes[kind] : stUnknown;
}

TQueryStatement::TQueryStatement(TStatementSettings settings)
    : FSettings(std::move(settings)),
      FExpressionParser(std::make_unique<TExpressionParser>(this, this)),
      FExpressionVerifier(std::make_unique<TExpressionVerifier>(this)),
      FDataQuery(std::make_unique<TDataQuery>(this)) {}

// The query goes first: its trees hold the parameter tokens listed here.
TQueryStatement::~TQueryStatement() { FDataQuery.reset(); }

void TQueryStatement::PrepareStatement(std::string_view sqlText, int32_t lineOffset,
                                       int32_t columnOffset) {
  TExpressionParser& p = *FExpressionParser;
  p.SetErrorCode(KORVAL_SQLPARSE);
  p.SetErrorDBName(FSettings.DatabaseName);
  p.SetErrorTableName({});
  p.SetErrorContext("SQL statement");
  p.SetObjectContext(FDataQuery.get());
  p.SetFunctionSource(FSettings.FunctionSource);
  p.SetDataExtension(FSettings.DataExtension);
  p.SetExpression(sqlText, lineOffset, columnOffset);
  p.NextToken();
  TExpressionVerifier& v = *FExpressionVerifier;
  v.SetErrorCode(KORVAL_SQLPARSE);
  v.SetErrorDBName(FSettings.DatabaseName);
  v.SetErrorTableName({});
  v.SetErrorContext("SQL statement");
  v.SetFunctionSource(FSettings.FunctionSource);
  FConstantParameters.clear();
  FDataQuery->ParseQuery(nullptr);
  FStatementKind = FDataQuery->FQueryType;
  if (FStatementKind == skSelect) {
    FDataQuery->FWantLiveResult = FWantLiveResult;
    FDataQuery->FMaxNumOfRows = FMaxNumOfRows;
  } else {
    FDataQuery->FWantLiveResult = true;
    FDataQuery->FMaxNumOfRows = -1;
  }
  FParametersCount = static_cast<int32_t>(FConstantParameters.size());
  FTableName.clear();
  if (FStatementKind >= skInsert && FStatementKind <= skDelete) {
    if (const TSourceTable* table = FDataQuery->MasterSourceTable()) FTableName = table->FTableName;
  } else if (FStatementKind >= skCreateTable && FStatementKind <= skDropIndex) {
    FTableName = FDataQuery->FResultTableName;
  }
}

void TQueryStatement::SetMaxNumOfRows(int32_t v) noexcept {
  if (v == FMaxNumOfRows) return;
  FMaxNumOfRows = v;
  FDataQuery->FMaxNumOfRows = v;
}

void TQueryStatement::AddConstantParameter(TExpToken* token) {
  FConstantParameters.push_back(token);
}

TExpObjectContext* TQueryStatement::CreateSubSelectQuery(TExpObjectContext* callingQuery) {
  auto query = std::make_unique<TDataQuery>(this);
  TDataQuery* subQuery = query.get();
  subQuery->FWantLiveResult = true;
  subQuery->FSubSelectType = stSubSelect;
  static_cast<TDataQuery*>(callingQuery)->AddSubQuery(std::move(query));
  return subQuery;
}

AnsiString TQueryStatement::ParseSubSelectQuery(TExpObjectContext* subQuery,
                                                TExpObjectContext* callingQuery) {
  auto* query = static_cast<TDataQuery*>(subQuery);
  query->ParseQuery(static_cast<TDataQuery*>(callingQuery));
  return query->FStatementText;
}

}  // namespace korval
