/*
 * Carries one SQL statement from its text to a parsed query whose parameters are filled in, and
 * ties the handle to its database. Construction registers an entry with the database; preparing
 * feeds the text to the shared parser, and the query built from it reports its "?" tokens and
 * sub-selects back through the statement link. Parameter values are then copied straight into
 * those tokens, so preparing must come first. On a remote database the same calls are forwarded to
 * the server's statement instead. Either side may go first: the database resets a living handle,
 * and a dying handle detaches its entry.
 */
#include "engine/sql/statement/query_statement.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/remote_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The table is positional, so its order must follow TStatementKind exactly; a kind added in the
// middle there needs its entry at the same place here.
TSQLStatementType StatementTypeOfKind(uint8_t kind) noexcept {
  // Indexed by TStatementKind.
  static constexpr TSQLStatementType STATEMENT_TYPES[] = {
      stUnknown,           stSelect,      stInsert,      stUpdate,           stDelete,
      stCreateTable,       stAlterTable,  stEmptyTable,  stOptimizeTable,    stExportTable,
      stImportTable,       stVerifyTable, stRepairTable, stUpgradeTable,     stDropTable,
      stRenameTable,       stCreateIndex, stDropIndex,   stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,      stRestore};
  // With 23 entries, kind 22 gives stRestore, while 23 and above fall back to stUnknown instead of
  // reading past the table.
  return kind < std::size(STATEMENT_TYPES) ? STATEMENT_TYPES[kind] : stUnknown;
}

// The database's member entry of a handle: freed by the database while the
// handle lives (the handle is reset then), or taken back by the handle.
class TQueryStatement::TRegistration final : public TRegisteredStatement {
public:
  explicit TRegistration(TQueryStatement& statement) : FStatement(&statement) {}
  // Runs with FStatement still set when the database frees the entry first. Clearing FRegistration
  // then keeps the handle's own destructor from touching the freed entry.
  ~TRegistration() override {
    if (FStatement == nullptr) return;
    FStatement->Reset();
    FStatement->FRegistration = nullptr;
  }
  // After this the entry can be destroyed without calling back into a handle that is itself being
  // destroyed.
  void Detach() noexcept { FStatement = nullptr; }
  void Reset() override {
    if (FStatement != nullptr) FStatement->Reset();
  }
  void CheckCallbacks(void* newClientData) override {
    if (FStatement != nullptr) FStatement->CheckCallbacks(newClientData);
  }

private:
  // Not owned; null once detached, which each method tests first.
  TQueryStatement* FStatement;
};

// Settings given by the caller win; the database fills in just those left empty or null. Without a
// database the handle is neither registered nor remote and still parses text.
TQueryStatement::TQueryStatement(TStatementSettings settings)
    : FSettings(std::move(settings)),
      FExpressionParser(std::in_place, this, this),
      FExpressionVerifier(std::in_place, this),
      FDataQuery(std::make_unique<TDataQuery>(this)) {
  if (TDataDirectory* directory = FSettings.DataDirectory) {
    if (FSettings.DatabaseName.empty()) {
      FSettings.DatabaseName = directory->GetProperDataDirectoryName();
    }
    if (FSettings.Locales == nullptr) FSettings.Locales = &directory->DataEngine().Locales();
    if (FSettings.FunctionSource == nullptr) {
      FSettings.FunctionSource = &directory->DataEngine().Hooks();
    }
    // The server's statement first: a refusal leaves nothing registered.
    if (directory->GetIsRemote()) FRemote = std::make_unique<TRemoteStatement>(*this, *directory);
    auto registration = std::make_unique<TRegistration>(*this);
    // The raw pointer is taken before ownership moves to the database; it is the key for removing
    // the entry later.
    FRegistration = registration.get();
    directory->AddQueryStatement(std::move(registration));
  }
}

namespace {

TStatementSettings SettingsOf(TDataDirectory& dataDirectory) {
  TStatementSettings settings;
  settings.DataDirectory = &dataDirectory;
  return settings;
}

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory& dataDirectory)
    : TQueryStatement(SettingsOf(dataDirectory)) {}

TQueryStatement::~TQueryStatement() {
  // Null when the database has already freed the entry, in which case there is nothing to take
  // back.
  if (FRegistration != nullptr) {
    FRegistration->Detach();
    // The database hands the entry back; it is freed here.
    try {
      FSettings.DataDirectory->RemoveQueryStatement(FRegistration);
    } catch (...) {
      // Removal only looks the entry up; the database frees it otherwise.
    }
  }
  Reset();
}

// The query goes first: its trees hold the parameter tokens listed here.
void TQueryStatement::Reset() noexcept {
  // Frees the server's statement but keeps the local object, so IsRemote() still answers true
  // after a reset.
  if (FRemote) FRemote->Free();
  FDataQuery.reset();
  FConstantParameters.clear();
  FExpressionVerifier.reset();
  // An empty parser is what IsReset() tests, and later Prepare calls return at once because of it.
  FExpressionParser.reset();
}

void TQueryStatement::CheckCallbacks(void* newClientData) noexcept {
  // Generic because the callbacks differ in function type. One without a function keeps its old
  // client data.
  auto repoint = [newClientData](auto& callback) {
    if (callback.Function != nullptr) callback.ClientData = newClientData;
  };
  repoint(FCallbacks.AbortProgress);
  repoint(FCallbacks.Progress);
  repoint(FCallbacks.SteppedProgress);
  repoint(FCallbacks.DataLost);
  repoint(FCallbacks.Log);
}

// With no callback set, `abort` keeps the value the caller gave it, so the caller must initialise
// it.
void TQueryStatement::AbortProgress(uint16_t percentDone, bool& abort) const {
  const auto& c = FCallbacks.AbortProgress;
  if (c.Function != nullptr) c.Function(c.ClientData, percentDone, abort);
}

void TQueryStatement::Progress(uint16_t percentDone) const {
  const auto& c = FCallbacks.Progress;
  if (c.Function != nullptr) c.Function(c.ClientData, percentDone);
}

void TQueryStatement::SteppedProgress(std::string_view step, uint16_t percentDone) const {
  const auto& c = FCallbacks.SteppedProgress;
  if (c.Function != nullptr) c.Function(c.ClientData, step, percentDone);
}

// Both flags are left as passed when no callback is set; the caller's initial values are then the
// answer.
void TQueryStatement::DataLost(uint8_t cause, std::string_view contextInfo, bool& continueWork,
                               bool& stopAsking) const {
  const auto& c = FCallbacks.DataLost;
  if (c.Function != nullptr) c.Function(c.ClientData, cause, contextInfo, continueWork, stopAsking);
}

void TQueryStatement::Log(std::string_view logMessage) const {
  const auto& c = FCallbacks.Log;
  if (c.Function != nullptr) c.Function(c.ClientData, logMessage);
}

void TQueryStatement::PrepareStatement(std::string_view sqlText, int32_t lineOffset,
                                       int32_t columnOffset) {
  if (IsReset()) return;
  if (FRemote) {
    // The text goes to the server unparsed, and the kind, marker count and table name come from
    // its answer.
    const TRemoteStatement::TPrepared prepared =
        FRemote->Prepare(sqlText, lineOffset, columnOffset, FWantLiveResult, FMaxNumOfRows);
    FPrepared = true;
    FStatementKind = prepared.Kind;
    FParametersCount = prepared.ParametersCount;
    FTableName = prepared.TableName;
    return;
  }
  TExpressionParser& p = *FExpressionParser;
  p.SetErrorCode(KORVAL_SQLPARSE);
  p.SetErrorDBName(FSettings.DatabaseName);
  p.SetErrorTableName({});
  p.SetErrorContext("SQL statement");
  p.SetFunctionSource(FSettings.FunctionSource);
  p.SetDataExtension(FSettings.DataExtension);
  p.SetExpression(sqlText, lineOffset, columnOffset);
  // Makes the first token current before ParseQuery starts reading.
  p.NextToken();
  TExpressionVerifier& v = *FExpressionVerifier;
  v.SetErrorCode(KORVAL_SQLPARSE);
  v.SetErrorDBName(FSettings.DatabaseName);
  v.SetErrorTableName({});
  v.SetErrorContext("SQL statement");
  v.SetFunctionSource(FSettings.FunctionSource);
  // A handle reads one text; reading another starts from an empty query.
  FConstantParameters.clear();
  // The constructor made the query for the first text; a later one replaces it. The parameter list
  // is cleared beforehand because it points into the old trees.
  if (FPrepared) FDataQuery = std::make_unique<TDataQuery>(this);
  FPrepared = true;
  FStatementKind = skUnknown;
  // Must follow the replacement above, or the parser would refer to the freed query.
  p.SetObjectContext(FDataQuery.get());
  FDataQuery->ParseQuery(nullptr);
  FStatementKind = FDataQuery->FQueryType;
  if (FStatementKind == skSelect) {
    // A result written INTO a table is never the source cursor itself.
    FDataQuery->FWantLiveResult = FWantLiveResult && FDataQuery->FResultTableName.empty();
    FDataQuery->FMaxNumOfRows = FMaxNumOfRows;
  } else {
    // Other kinds ignore the caller's live-result wish and row limit; -1 is also the value a new
    // handle starts with.
    FDataQuery->FWantLiveResult = true;
    FDataQuery->FMaxNumOfRows = -1;
  }
  FParametersCount = static_cast<int32_t>(FConstantParameters.size());
  FTableName.clear();
  // These range tests rely on the order of the kinds: one inserted between the bounds is treated
  // like its neighbours.
  if (FStatementKind >= skInsert && FStatementKind <= skDelete) {
    if (const TSourceTable* table = FDataQuery->MasterSourceTable()) FTableName = table->FTableName;
  } else if (FStatementKind >= skCreateTable && FStatementKind <= skDropIndex) {
    FTableName = FDataQuery->FResultTableName;
  }
}

void TQueryStatement::SetStatementParameters(int32_t count,
                                             std::span<const TFieldDefinition* const> definitions,
                                             const uint8_t* recordBuffer) {
  // A server that gave no marker count takes what the caller gives.
  size_t markers = FConstantParameters.size();
  if (FRemote) {
    markers = FRemote->Prepared().ParametersCounted ? static_cast<size_t>(FParametersCount)
                                                    : definitions.size();
  }
  // The smallest of the three wins: count 3 with 2 markers and 3 definitions sets 2 values. A
  // negative count sets none.
  const size_t n =
      std::min({count < 0 ? size_t{0} : static_cast<size_t>(count), markers, definitions.size()});
  if (FRemote) return FRemote->SetParameters(n, definitions, recordBuffer);
  for (size_t i = 0; i < n; ++i) {
    const TFieldDefinition& d = *definitions[i];
    TExpToken& t = *FConstantParameters[i];
    const uint8_t* at = recordBuffer + d.Offset;
    t.SetDataType(d.DataType);
    t.SetSubType(d.SubType);
    t.SetIsNull(at[0] != 1);
    if (d.DataType != DATATYPE_BLOB) {
      t.SetDataSize(d.DataSize);
      t.SetDataDecimals(d.DataDecimals);
      // Copied even when the flag says NULL, so the buffer must hold DataSize readable bytes
      // either way.
      if (d.DataSize > 0) std::memcpy(t.Value(), at + 1, d.DataSize);
      continue;
    }
    // A memo's value stays zero-terminated.
    const std::span<const uint8_t> bytes = BlobParameterBytes(at);
    const bool memo = d.SubType == SUBTYPE_MEMO;
    const size_t copied = bytes.size();
    t.SetDataDecimals(0);
    // A memo of 5 bytes gets size 6 with the zero at index 5; an empty memo gets size 1. The
    // length limit in BlobParameterBytes leaves room for this extra byte in an int32.
    t.SetDataSize(static_cast<int32_t>(copied + (memo ? 1 : 0)));
    if (copied > 0) std::memcpy(t.Value(), bytes.data(), copied);
    if (memo) t.Value()[copied] = 0;
  }
}

// A BLOB parameter: its flag, a 32-bit length, then the address of the
// bytes in a pointer-sized slot (none: no bytes).
std::span<const uint8_t> TQueryStatement::BlobParameterBytes(const uint8_t* at) const {
  // The length follows the flag byte, and the address starts at 1 + 4 = 5. It is copied out with
  // memcpy because that position need not be aligned.
  const uint32_t length = DecodeFixed32(at + 1);
  const uint8_t* bytes = nullptr;
  std::memcpy(&bytes, at + 5, sizeof bytes);
  // Tested before the address, so a length of 2147483647 or more raises even when the address is
  // null.
  if (length >= static_cast<uint32_t>(INT32_MAX)) {
    RaiseError(KORVAL_INVALIDBLOBLEN, TErrorNames().Database(FSettings.DatabaseName));
  }
  if (bytes == nullptr) return {};
  // A view of the caller's memory, not a copy; it must stay valid while the result is used.
  return {bytes, length};
}

void TQueryStatement::ExecuteError(const AnsiString& errorMessage) const {
  RaiseError(KORVAL_SQLEXEC, TErrorNames().Database(FSettings.DatabaseName).Text(errorMessage));
}

void TQueryStatement::SetMaxNumOfRows(int32_t v) noexcept {
  if (v == FMaxNumOfRows) return;
  FMaxNumOfRows = v;
  // Reaches a query that is already prepared; after a reset there is none and just the handle's
  // value changes.
  if (FDataQuery) FDataQuery->FMaxNumOfRows = v;
}

// The order of these calls becomes the parameter index used by SetStatementParameters.
void TQueryStatement::AddConstantParameter(TExpToken* token) {
  FConstantParameters.push_back(token);
}

// The calling query takes ownership, so the returned pointer lives as long as that query keeps it.
// Parsing is a separate step, done by ParseSubSelectQuery.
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
  // Continues on the handle's one token stream, with the calling query passed along as the outer
  // one.
  query->ParseQuery(static_cast<TDataQuery*>(callingQuery));
  return AnsiString(query->FStatementText);
}

}  // namespace korval
