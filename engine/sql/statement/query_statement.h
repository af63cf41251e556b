#pragma once
// TQueryStatement: the handle of one SQL statement.
//
// It owns the statement's one expression parser (which holds the whole text
// and is the token stream of the statement parser), its expression verifier
// and the top TDataQuery, and keeps the parameter tokens ("?") in text
// order. The handle is prepared once with its text; a new text takes a new
// handle. Preparation here reads the statement; binding it to tables and
// executing it are the work of the query planner and executor.
//
// Text, names and messages are CP932.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/storage/cursor_table.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/values/exp_links.h"
#include "engine/sql/statement/plan_writer.h"
#include "engine/sql/statement/sql_elements.h"
#include "engine/sql/statement/statement_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataDirectory;
class TDataQuery;
class TDataLocaleList;
class TRemoteStatement;
struct TFieldDefinition;

// Progress of SELECT, INSERT, UPDATE and DELETE; setting `abort` stops the
// statement.
using pAbortProgressCallback = void (*)(void* clientData, uint16_t percentDone, bool& abort);

// The callbacks a handle relays from its executing statement to the
// component's events; a null function switches the relay off.
struct TStatementCallbacks {
  TCursorCallback<pAbortProgressCallback> AbortProgress;
  TCursorCallback<pProgressCallback> Progress;
  TCursorCallback<pSteppedProgressCallback> SteppedProgress;
  TCursorCallback<pDataLostCallback> DataLost;
  TCursorCallback<pLogCallback> Log;
};

// What a handle needs of its database and engine to read a statement. With
// a database, the handle registers with it (the database resets it and
// passes callback changes on), and the database's display name and the
// engine's locales are used unless given here.
struct TStatementSettings {
  AnsiString DatabaseName;                       // the database's display name, for messages
  const TDataLocaleList* Locales = nullptr;      // LOCALE names and codes; null: only code 0
  AnsiString DataExtension{".dat"};              // removed from table names written as files
  const TEngineHooks* FunctionSource = nullptr;  // custom function declarations
  TDataDirectory* DataDirectory = nullptr;       // not owned; outlives the handle
};

class TQueryStatement : public TExpStatementLink {
public:
  explicit TQueryStatement(TStatementSettings settings = {});
  // Registers with `dataDirectory` and takes its display name and engine.
  explicit TQueryStatement(TDataDirectory& dataDirectory);
  ~TQueryStatement();
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // Reads one statement of `sqlText` (up to its first zero byte). Lines
  // count from `lineOffset`; columns on the first line from `columnOffset`,
  // on later lines from 1. Raises engine error 11949 on any fault of the
  // text; the handle is then not used further.
  void PrepareStatement(std::string_view sqlText, int32_t lineOffset = 1, int32_t columnOffset = 1);

  // Copies the caller's parameter values into the parameter tokens, in
  // marker order: for each index below both `count` and the number of
  // markers, `definitions[i]` says where the value lies in `recordBuffer`:
  // at its Offset a flag byte (1 = a value, anything else = NULL), then
  // DataSize bytes of the value in its stored form, or for a BLOB (data
  // type 3) a 32-bit little-endian length followed by a pointer-sized
  // address of its bytes. Markers without a value keep the previous one
  // (initially NULL).
  void SetStatementParameters(int32_t count, std::span<const TFieldDefinition* const> definitions,
                              const uint8_t* recordBuffer);
  // The bytes a BLOB parameter's value at `at` (its flag byte) points to;
  // KORVAL_INVALIDBLOBLEN for a length of 2 GB or more.
  std::span<const uint8_t> BlobParameterBytes(const uint8_t* at) const;

  // Frees the statement object, the parameter list, the parser and the
  // verifier: the handle only awaits being freed. The database calls it
  // when it is reset or freed itself.
  void Reset() noexcept;
  bool IsReset() const noexcept { return !FExpressionParser; }

  // On a remote session's database the handle runs nothing here: making
  // it, preparing, setting parameters and resetting are requests to the
  // server's statement (remote_statement.h), and the executors hand a
  // remote handle to Remote()->Execute.
  bool IsRemote() const noexcept { return FRemote != nullptr; }
  TRemoteStatement* Remote() const noexcept { return FRemote.get(); }

  // The callbacks and their relays (invoked by the executing statement; a
  // relay does nothing while its callback is not set).
  TStatementCallbacks& Callbacks() noexcept { return FCallbacks; }
  // Every callback that is set gets `newClientData` as its client data.
  void CheckCallbacks(void* newClientData) noexcept;
  void AbortProgress(uint16_t percentDone, bool& abort) const;
  void Progress(uint16_t percentDone) const;
  void SteppedProgress(std::string_view step, uint16_t percentDone) const;
  void DataLost(uint8_t cause, std::string_view contextInfo, bool& continueWork,
                bool& stopAsking) const;
  void Log(std::string_view logMessage) const;

  // Raises engine error 11950 (KORVAL_SQLEXEC, "SQL execution error - %s")
  // with `errorMessage` and the database's name.
  [[noreturn]] void ExecuteError(const AnsiString& errorMessage) const;

  TExpressionParser& ExpressionParser() noexcept { return *FExpressionParser; }
  TExpressionVerifier& ExpressionVerifier() noexcept { return *FExpressionVerifier; }
  TDataQuery* DataQuery() const noexcept { return FDataQuery.get(); }
  const TStatementSettings& Settings() const noexcept { return FSettings; }
  uint8_t StatementKind() const noexcept { return FStatementKind; }
  TSQLStatementType StatementType() const noexcept { return StatementTypeOfKind(FStatementKind); }
  int32_t ParametersCount() const noexcept { return FParametersCount; }
  const std::vector<TExpToken*>& ConstantParameters() const noexcept { return FConstantParameters; }
  // The table the statement changes or targets: the first source table of
  // INSERT, UPDATE and DELETE, the named table of the definition and
  // maintenance statements; empty otherwise.
  const AnsiString& TableName() const noexcept { return FTableName; }
  bool WantLiveResult() const noexcept { return FWantLiveResult; }
  void SetWantLiveResult(bool v) noexcept { FWantLiveResult = v; }
  int32_t MaxNumOfRows() const noexcept { return FMaxNumOfRows; }
  void SetMaxNumOfRows(int32_t v) noexcept;

  // The plan of the last execution; executions write to it only while it
  // is enabled (the caller's generate-plan switch).
  TPlanWriter& Plan() noexcept { return FPlan; }

  // TExpStatementLink.
  void AddConstantParameter(TExpToken* token) override;
  TExpObjectContext* CreateSubSelectQuery(TExpObjectContext* callingQuery) override;
  AnsiString ParseSubSelectQuery(TExpObjectContext* subQuery,
                                 TExpObjectContext* callingQuery) override;

private:
  class TRegistration;

  TStatementSettings FSettings;
  std::unique_ptr<TRemoteStatement> FRemote;  // on a remote database only
  TRegistration* FRegistration = nullptr;     // owned by the database while registered
  TStatementCallbacks FCallbacks;
  // Held in place, as every handle has them until it is reset.
  std::optional<TExpressionParser> FExpressionParser;
  std::optional<TExpressionVerifier> FExpressionVerifier;
  std::unique_ptr<TDataQuery> FDataQuery;
  std::vector<TExpToken*> FConstantParameters;  // owned by the trees
  int32_t FParametersCount = 0;
  uint8_t FStatementKind = skUnknown;
  bool FPrepared = false;  // PrepareStatement has run (and filled the query)
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = -1;
  AnsiString FTableName;
  TPlanWriter FPlan;
};

}  // namespace korval
