#pragma once
// TKORVALQuery: runs the SQL text of its SQL property against the database
// named by DatabaseName. The text may hold several statements; they run one
// after the other, each prepared as an engine statement with its own
// ":name" parameters, and the result of the last one, when it is a SELECT,
// becomes the dataset's rows.
//
// A SELECT's result is the engine's: a live one is the source table's own
// cursor, a canned one a result table that the statement drops when it is
// unprepared, which happens when the query lets its database go (closed and
// not prepared). Statements the engine cannot execute yet fail with the
// engine's execution error.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/component_types.h"
#include "engine/components/korval_db_dataset.h"
#include "engine/components/query_params.h"
#include "platform/dataset/data_link.h"

namespace korval {

class TPreparedStatement;

// What happens after a statement of a query failed: the next statement runs
// (aaContinue), the failed one runs again (aaRetry), or the run stops
// silently (aaAbort).
enum class TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };
using TAbortProgressEvent =
    std::function<void(fw::TDataSet& sender, uint16_t percentDone, bool& abort)>;
using TAbortErrorEvent =
    std::function<void(fw::TDataSet& sender, const std::exception& e, TAbortAction& action)>;
using TQueryNotifyEvent = std::function<void(fw::TDataSet& sender)>;

class TKORVALQuery : public TKORVALDBDataSet {
public:
  explicit TKORVALQuery(fw::TComponent* owner = nullptr);
  ~TKORVALQuery() override;

  const std::string& SQL() const noexcept { return FSQL; }
  // A changed text closes and unprepares the query and, with ParamCheck,
  // makes the parameters of its first statement anew (values kept by name).
  void SetSQL(std::string_view text);
  TKORVALParams& Params() noexcept { return FParams; }
  TKORVALParam* ParamByName(std::string_view name) const { return FParams.ParamByName(name); }
  int ParamCount() const { return FParams.Count(); }
  bool ParamCheck() const noexcept { return FParamCheck; }
  void SetParamCheck(bool value) noexcept { FParamCheck = value; }
  bool RequestLive() const noexcept { return FRequestLive; }
  void SetRequestLive(bool value) noexcept { FRequestLive = value; }
  int32_t MaxRowCount() const noexcept { return FMaxRowCount; }
  void SetMaxRowCount(int32_t value);
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value);
  // The current statement as the engine gets it ("?" for each parameter).
  const std::string& Text() const noexcept { return FText; }
  // Rows the statements of the last execution changed.
  int32_t RowsAffected() const noexcept { return FRowsAffected; }
  // The prepared statement; null while unprepared.
  TPreparedStatement* StmtHandle() const noexcept { return FStmtHandle.get(); }
  // The engine's statement kind of the prepared statement (0 for none).
  uint8_t StatementKind() const;
  // The public type of the prepared statement (stUnknown for none).
  TSQLStatementType SQLStatementType() const { return ConvertStatementType(StatementKind()); }
  // The prepared SELECT gave the source table's own cursor.
  bool ResultIsLive() const;
  // Seconds the statements of the last execution took.
  double ExecutionTime() const noexcept { return FExecutionTime; }
  // With GeneratePlan the engine describes how it runs each statement:
  // one entry per statement of the last execution.
  bool GeneratePlan() const noexcept { return FGeneratePlan; }
  void SetGeneratePlan(bool value) noexcept { FGeneratePlan = value; }
  const std::vector<std::string>& Plan() const noexcept { return FPlan; }
  // Copies the rows of the open result into a new table `newTableName` of
  // the database `newDatabaseName` (replacing one of that name); nothing
  // while the query has no result.
  void SaveToTable(std::string_view newDatabaseName, std::string_view newTableName);
  // The table name of the prepared statement (empty when unprepared).
  std::string TableName() const;
  // The locale of the prepared statement's table (0 when unprepared).
  int32_t LocaleID() const;

  // On the open result.
  int32_t ImportTable(std::string_view fileName,
                      const TTextTransferSettings& settings = {}) override;
  int32_t ExportTable(std::string_view fileName,
                      const TTextTransferSettings& settings = {}) override;
  void LoadFromStream(fw::TStream& source) override;
  void SaveToStream(fw::TStream& destination) override;

  // Around every statement of a run.
  TQueryNotifyEvent BeforeExecute, AfterExecute;
  // Before a SELECT, INSERT, UPDATE or DELETE with parameters runs: the
  // place to set the values of the statements after the first.
  TQueryNotifyEvent OnGetParams;
  // A statement failed; without a handler the error passes on.
  TAbortErrorEvent OnQueryError;
  // Progress of SELECT, INSERT, UPDATE and DELETE; abort stops the statement.
  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;

  // A master source: parameters without a value of their own (not Bound)
  // take the value of the master's field of the same name at each run, and
  // an open query runs again when the master's record changes.
  fw::TDataSource* DataSource() const override { return FDataLink.DataSource(); }
  // Each parameter named after a master field gives that master field and,
  // when this query has a field of the name, that field.
  void GetDetailLinkFields(std::vector<fw::TField*>& masterFields,
                           std::vector<fw::TField*>& detailFields) const;
  void SetDataSource(fw::TDataSource* source);

  void Prepare();
  void UnPrepare();
  bool Prepared() const noexcept { return FPrepared; }
  // Runs every statement of the text; a SELECT last opens the dataset on
  // its rows.
  void ExecSQL();

  void Disconnect() override;

protected:
  void DatabaseReleasing() noexcept override;
  TDataCursor* CreateHandle() override;
  void FreeHandle() override;
  bool GetCanModify() override { return TKORVALDBDataSet::GetCanModify() && !FReadOnly; }

private:
  friend class TKORVALDatabase;
  // ExecSQL with the parameters of every statement of the text taking
  // their values from `values` by name, case aside (the database's
  // Execute). A marker that `values` does not name, or a name of `values`
  // that no marker uses, is refused before any statement runs.
  void ExecSQLByName(const TKORVALParams& values);
  // Every parameter name of the whole text is one of `values`, and every
  // name of `values` is used by the text.
  void CheckNamesGiven(const TKORVALParams& values) const;
  void QueryChanged();
  // Cuts the statement at the current position into FText.
  void ParseSQL(bool createParams);
  void PrepareSQL(bool value);
  // Runs the whole text; the result cursor of a SELECT last, else null.
  TDataCursor* ExecuteSQL();
  // Executes the prepared statement with the parameters' values and the
  // events its kind reports to.
  void RunStatement();
  // After a failed statement: rolls back the database's transaction when a
  // START TRANSACTION of this run began it.
  void RollbackStartedTransaction() noexcept;
  static void QueryProgress(void* clientData, uint16_t percentDone, bool& abort);
  void BindParams();
  void SetParamsFromMaster();
  // The master's record changed.
  void RefreshParams();

  class TQueryDataLink final : public fw::TDetailDataLink {
  public:
    explicit TQueryDataLink(TKORVALQuery& query) : FQuery(query) {}
    fw::TDataSet* DetailDataSet() const override { return &FQuery; }

  protected:
    void ActiveChanged() override;
    void RecordChanged(fw::TField* field) override;
    void CheckBrowseMode() override;

  private:
    TKORVALQuery& FQuery;
  };
  TQueryDataLink FDataLink{*this};

  std::string FSQL;
  TKORVALParams FParams;
  std::string FText;
  TScriptPosition FPosition;
  // The position before the current statement was taken (to run it again).
  TScriptPosition FSavePosition;
  std::vector<std::string> FPlan;
  bool FGeneratePlan = false;
  double FExecutionTime = 0;
  std::unique_ptr<TPreparedStatement> FStmtHandle;
  // The result of the last SELECT run (the statement's).
  TDataCursor* FResultCursor = nullptr;
  // The parameter values as the statement reads them (BLOB bytes by
  // address, so they live as long as the statement may read them).
  TEngineParams FPacked;
  std::vector<uint8_t> FParamValues;
  std::vector<TFieldDefinition> FParamDefinitions;
  // While ExecSQLByName runs: where each statement's values come from.
  const TKORVALParams* FValuesByName = nullptr;
  bool FPrepared = false;
  bool FParamCheck = true;
  bool FRequestLive = false;
  bool FReadOnly = false;
  bool FUseExistingHandle = false;
  int32_t FMaxRowCount = -1;
  int32_t FRowsAffected = 0;
};

}  // namespace korval
