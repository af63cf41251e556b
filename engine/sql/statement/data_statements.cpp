// INSERT, UPDATE, DELETE and the transaction statements.

#include "engine/sql/statement/data_statements.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/joined_sources.h"
#include "engine/sql/statement/plan_writer.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/source_tables.h"
#include "engine/sql/statement/sub_selects.h"
#include "engine/storage/cache/cache_interfaces.h"
#include "engine/storage/codec/md5_lanes.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/cursor_access.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

constexpr std::string_view COUNT_MESSAGE =
    "The number of columns must match match the number of values";

// A custom function is the program's own code: it may answer differently
// from call to call or look at the table, so its rows are not built ahead.
bool CallsCustomFunction(const TExpToken* token) {
  if (token == nullptr) return false;
  if (token->TokenOperator() == eoCUSTOMFUNC) return true;
  if (CallsCustomFunction(token->LeftExpToken()) || CallsCustomFunction(token->RightExpToken()) ||
      CallsCustomFunction(token->ParamExpToken()))
    return true;
  for (const TExpToken* argument : token->ArgumentExpTokens())
    if (CallsCustomFunction(argument)) return true;
  return false;
}

// The reads of the rows an UPDATE changes in its own transaction, for the
// cache. The transaction keeps every other writer of the table out until
// it ends and looked for their changes as it started, so the check a read
// makes before taking a block finds none there (nor does it take the
// table's read lock: the transaction holds the table). The rows are read
// without it. A miss reads ahead only as far as the statement's next rows
// follow closely, never further than the cursor would: the rows of a WHERE
// on an index other than the records' order (the lines of a few days) lie
// scattered over the file, and a full read-ahead for each would read
// records never changed, pushing out of the cache the rows built and not
// yet written, which their writes then read again.
class TOwnTransactionReads final : public TCacheCursor {
public:
  // `rows`: the record numbers the statement reads, ascending, none twice;
  // they outlive this object.
  TOwnTransactionReads(TDataCursor& cursor, std::span<const int32_t> rows)
      : FCursor(cursor), FRows(rows) {}
  // Record `recordNumber` is read next.
  void Reading(int32_t recordNumber) noexcept { FReading = recordNumber; }
  bool TryReadLockTable() override { return false; }
  int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) override {
    if (direction != DirectionForward) return FCursor.RecordReadAheadCount(direction, limit);
    // The cursor is asked for no more than the rows' run: its count (a walk
    // of its index page, up to the count asked for) is cut to the run
    // anyway, and a run of a few lines then costs a few steps, not a walk
    // of the whole read-ahead.
    const int32_t run = RowsAhead(std::max(limit, 1));
    return RowsAhead(FCursor.RecordReadAheadCount(direction, run));
  }
  int32_t BlobReadAheadCount() override { return FCursor.BlobReadAheadCount(); }
  void LogMessage(std::string_view text) override { FCursor.LogMessage(text); }

private:
  // Records between two rows read past with them rather than by a read
  // of their own.
  static constexpr int32_t CloseRowsGap = 8;

  // The records from the one being read up to the last of the rows that
  // follow it each within CloseRowsGap of the one before, at most `count`;
  // `count` for a record that is none of the rows.
  int32_t RowsAhead(int32_t count) const noexcept {
    auto at = std::lower_bound(FRows.begin(), FRows.end(), FReading);
    if (at == FRows.end() || *at != FReading) return count;
    int32_t last = FReading;
    for (++at; at != FRows.end() && *at - last <= CloseRowsGap && *at - FReading < count; ++at)
      last = *at;
    return last - FReading + 1;
  }

  TDataCursor& FCursor;
  std::span<const int32_t> FRows;
  int32_t FReading = 0;
};

// The target's columns for the values of an UPDATE of that table alone,
// read from the record the evaluation is given; each column's definition
// is looked up once (an UPDATE's values name a few columns).
class TTargetColumns final : public TExpFieldValues {
public:
  explicit TTargetColumns(TDataCursor& cursor) : FCursor(cursor) {}

  // Definitions looked up before program code ran may not be the cursor's.
  void Forget() noexcept { FKnown.clear(); }

  void ReadFieldValue(const uint8_t* record, TExpToken& token) override {
    const uint16_t number = token.FieldNumber();
    const TFieldDefinition* field = nullptr;
    for (const auto& [known, definition] : FKnown) {
      if (known == number) {
        field = definition;
        break;
      }
    }
    if (field == nullptr) {
      field = &FCursor.Definitions().GetFieldDefinition(number);
      FKnown.emplace_back(number, field);
    }
    if (field->DataType == DATATYPE_BLOB)
      ReadBlobIntoToken(FCursor, *field, record, token);
    else
      ReadFieldIntoToken(*field, record, token);
  }

private:
  TDataCursor& FCursor;
  std::vector<std::pair<uint16_t, const TFieldDefinition*>> FKnown;
};

// The bytes of an evaluated `value` when they are those of a fixed-width
// column `field` as they stand (its own type, not a text, not a BLOB, not
// NULL, at least the column's width): StoreValue's common case, for which
// it would store them as they are. Null otherwise.
const uint8_t* OwnTypeBytes(const TFieldDefinition& field, const TExpToken& value) noexcept {
  const uint8_t type = value.DataType();
  if (value.IsNull() || type != field.DataType || IsExpTextType(type) || type == DATATYPE_STRING ||
      type == DATATYPE_BLOB || field.DataSize == 0 ||
      std::clamp(value.DataSize(), 0, value.ValueBufferSize()) < field.DataSize)
    return nullptr;
  return value.Value();
}

}  // namespace

// A table the target is joined with: its cursor (its ON condition and
// records are its source's in the reader).
struct TDataChangeStatement::TJoinedTable {
  std::unique_ptr<TDataCursor> Cursor;
};

// The transaction a change statement runs in (see the header).
class TDataChangeStatement::TStatementTransaction {
public:
  TStatementTransaction(TDataDirectory* database, const TDataQuery& query, TDataCursor& cursor)
      : FDatabase(database),
        FCursor(cursor),
        FInterval(query.FCommitIntervalSet ? query.FCommitInterval : 0),
        FFlush(query.FCommitFlush) {
    if (FDatabase == nullptr || FDatabase->InTransaction()) return;
    FDatabase->StartTransaction({cursor.TableName()});
    FOwned = FDatabase->InTransaction();
  }
  ~TStatementTransaction() {
    if (!FOwned) return;
    try {
      FDatabase->RollbackTransaction();
    } catch (...) {
      // The statement's own error is the one that passes on.
    }
  }
  TStatementTransaction(const TStatementTransaction&) = delete;
  TStatementTransaction& operator=(const TStatementTransaction&) = delete;

  // The statement started the transaction and ends it.
  bool Owned() const noexcept { return FOwned && FInterval <= 0; }
  // Rows may be locked ahead: the statement's own transaction, committed
  // once at its end. With a commit interval, the intervals before a row
  // that another process holds are committed before that row fails.
  bool LocksAhead() const noexcept { return FOwned && FInterval <= 0; }

  // After each changed row; `rowsAffected` follows what is committed (or,
  // in a caller's transaction, every row).
  void RowChanged(int32_t& rowsAffected) {
    ++FCount;
    if (!FOwned) rowsAffected = FCount;
    if (FInterval <= 0 || FCount % FInterval != 0) return;
    if (FDatabase == nullptr || !FDatabase->InTransaction()) return;
    FDatabase->CommitTransaction({.ForceFlush = FFlush, .ReleaseLocks = false});
    FCursor.Changes().SynchLastUpdateStamps();
    rowsAffected = FCount;
  }

  void Finish(int32_t& rowsAffected) {
    if (FOwned) {
      FDatabase->CommitTransaction({.ForceFlush = FFlush});
      FOwned = false;
    }
    rowsAffected = FCount;
  }

private:
  TDataDirectory* FDatabase;
  TDataCursor& FCursor;
  int32_t FInterval;
  bool FFlush;
  bool FOwned = false;
  int32_t FCount = 0;
};

// Progress over the rows of INSERT ... SELECT, UPDATE and DELETE, reported
// through the handle's abort-progress callback each time it has grown by
// the session's progress step, and 100 at the end when it was not yet.
class TDataChangeStatement::TRowProgress {
public:
  TRowProgress(TQueryStatement& statement, TDataDirectory* database, size_t total)
      : FStatement(statement),
        FTotal(total),
        FStep(database != nullptr ? std::max(database->GetProgressPercent(), 1) : 10) {
    SetNextReport();
  }

  // One more row; false when the callback asked to stop.
  bool Next() {
    // Rows short of the next report are only counted: no division per row.
    if (++FDone < FNextReport) return true;
    const auto percent = static_cast<int32_t>(FDone * 100 / std::max<size_t>(FTotal, 1));
    FReported = percent;
    SetNextReport();
    bool abort = false;
    if (FStatement.Callbacks().AbortProgress.Function != nullptr) ++FCallbacks;
    FStatement.AbortProgress(static_cast<uint16_t>(std::min(percent, 100)), abort);
    return !abort;
  }

  // How many times Next gave the callback (the program's code) the word.
  uint32_t Callbacks() const noexcept { return FCallbacks; }

  void End() {
    if (FReported >= 100) return;
    bool abort = false;
    FStatement.AbortProgress(100, abort);
  }

private:
  // The first count of rows done whose percent (rounded down) reaches the
  // next report, FReported + FStep: done * 100 >= target * total.
  void SetNextReport() noexcept {
    const size_t total = std::max<size_t>(FTotal, 1);
    const auto target = static_cast<size_t>(FReported + FStep);
    FNextReport = (target * total + 99) / 100;
  }

  TQueryStatement& FStatement;
  size_t FTotal;
  int32_t FStep;
  size_t FDone = 0;
  size_t FNextReport = 0;
  int32_t FReported = 0;
  uint32_t FCallbacks = 0;
};

// The new records of an UPDATE built ahead, MD5Lanes rows at a time, so
// that their record hashes (the largest part of a record's write) are
// computed together. A row is built from its record as read then; when it
// comes to be written, the record must still read the same (a trigger of an
// earlier row's write may have changed it), or it is built again as usual.
// Where no program code ran since the rows were built (no trigger or error
// hook, no progress callback), nothing but the statement's own writes has
// touched the table (its rows are locked ahead), and those wrote other
// records: each row is then written from its image as read, without
// reading it again.
class TDataChangeStatement::TRowsBuiltAhead {
public:
  explicit TRowsBuiltAhead(size_t recordSize)
      : FRecordSize(recordSize), FImages(MD5Lanes * recordSize), FBuilt(MD5Lanes * recordSize) {}

  // Builds rows `first` ... `first` + MD5Lanes - 1 (those that exist):
  // build(recordNumber, image, built) copies the record into `image` and
  // its new values into `built`; false when the record is gone.
  template <typename TBuild>
  void Build(const std::vector<TQualifyingRow>& rows, size_t first, TBuild&& build) {
    FFirst = first;
    FCount = std::min(MD5Lanes, rows.size() - first);
    for (size_t k = 0; k < FCount; ++k)
      FReady[k] = build(rows[first + k].RecordNumber, Image(k), Built(k));
  }

  void Hash(TRecordWriter& writer) {
    const uint8_t* records[MD5Lanes];
    size_t n = 0;
    for (size_t k = 0; k < FCount; ++k)
      if (FReady[k]) records[n++] = Built(k);
    TMD5Digest hashes[MD5Lanes];
    writer.CalcRecordHashes(std::span(records, n), std::span(hashes, n));
    n = 0;
    for (size_t k = 0; k < FCount; ++k)
      if (FReady[k]) FHashes[k] = hashes[n++];
  }

  // Row `row`'s new record, which its write may take as its buffer, and
  // `hash` set to its hash, when it was built from a record that reads as
  // the edit's `before` does; null when not.
  uint8_t* Take(size_t row, const uint8_t* before, const TMD5Digest*& hash) {
    const size_t k = row - FFirst;
    if (k >= FCount || !FReady[k] || std::memcmp(Image(k), before, FRecordSize) != 0)
      return nullptr;
    hash = &FHashes[k];
    return Built(k);
  }

  // Row `row`'s record as read when it was built; null when it was gone.
  const uint8_t* ImageAsRead(size_t row) {
    const size_t k = row - FFirst;
    return k < FCount && FReady[k] ? Image(k) : nullptr;
  }
  // Row `row`'s new record and its hash, built from ImageAsRead(row).
  uint8_t* TakeAsRead(size_t row, const TMD5Digest*& hash) {
    hash = &FHashes[row - FFirst];
    return Built(row - FFirst);
  }

private:
  uint8_t* Image(size_t k) { return FImages.data() + k * FRecordSize; }
  uint8_t* Built(size_t k) { return FBuilt.data() + k * FRecordSize; }

  size_t FRecordSize;
  std::vector<uint8_t> FImages;  // each row's record as read
  std::vector<uint8_t> FBuilt;   // each row's new record
  TMD5Digest FHashes[MD5Lanes];
  bool FReady[MD5Lanes] = {};
  size_t FFirst = 0;
  size_t FCount = 0;
};

TDataChangeStatement::TDataChangeStatement(TQueryStatement& statement, TCursorDirectory& directory)
    : FStatement(statement), FDirectory(directory) {}

TDataChangeStatement::~TDataChangeStatement() { ForgetExtraTables(); }

TExpDataSource* TDataChangeStatement::AddExtraTable(const AnsiString& tableName) {
  FExtraTables.push_back(std::make_unique<TExtraTable>(FStatement.DataQuery(), tableName));
  return FExtraTables.back().get();
}

void TDataChangeStatement::ForgetExtraTables() noexcept {
  const TDataQuery* query = FStatement.DataQuery();
  if (query == nullptr || FExtraTables.empty()) return;
  const auto forget = [&](TExpToken& node) {
    for (const auto& extra : FExtraTables)
      if (node.DataSource() == extra.get()) node.SetDataSource(nullptr);
  };
  for (const auto& value : query->FUpdateValues)
    VisitExpressionTree(value->FExpressionTokens.get(), forget);
  for (const auto& join : query->FJoinExpressions)
    VisitExpressionTree(join->FExpressionTokens.get(), forget);
  VisitExpressionTree(query->FWhereExpressionTokens.get(), forget);
  VisitExpressionTree(query->FHavingExpressionTokens.get(), forget);
}

namespace {

// The verifier names the statement's extra tables while it checks the
// statement's own trees (a sub-select binds its own meanwhile).
class TExtraTableScope {
public:
  TExtraTableScope(TExpressionVerifier& verifier, TExpExtraTableSource& source)
      : FVerifier(verifier), FSaved(verifier.ExtraTableSource()) {
    verifier.SetExtraTableSource(&source);
  }
  TExtraTableScope(const TExtraTableScope&) = delete;
  TExtraTableScope& operator=(const TExtraTableScope&) = delete;
  ~TExtraTableScope() { FVerifier.SetExtraTableSource(FSaved); }

private:
  TExpressionVerifier& FVerifier;
  TExpExtraTableSource* FSaved;
};

}  // namespace

TDataQuery* TDataChangeStatement::InsertSelectQuery() const {
  const TDataQuery& query = *FStatement.DataQuery();
  if (query.QueryType() != skInsert || query.FSubQueries.empty()) return nullptr;
  TDataQuery* select = query.FSubQueries.front().get();
  return select->FSubSelectType == stInsertSelect ? select : nullptr;
}

TDataDirectory* TDataChangeStatement::Database() const {
  if (TDataDirectory* database = FStatement.Settings().DataDirectory) return database;
  return FDirectory.HookDataDirectory();
}

int32_t TDataChangeStatement::Execute() {
  const auto started = std::chrono::steady_clock::now();
  const int32_t rows = Run();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  FStatement.Executed(elapsed.count(), rows);
  return rows;
}

int32_t TDataChangeStatement::Run() {
  const TDataQuery* query = FStatement.DataQuery();
  if (query == nullptr) FStatement.ExecuteError("The statement is not prepared");
  switch (query->QueryType()) {
    case skStartTransaction:
    case skCommit:
    case skRollback:
      ExecuteTransactionStatement();
      return 0;
    case skInsert:
    case skUpdate:
    case skDelete:
      break;
    default:
      FStatement.ExecuteError("The statement does not change rows");
  }
  FRowsAffected = 0;
  const auto started = std::chrono::steady_clock::now();
  TPlanWriter& plan = FStatement.Plan();
  PlanStatementHeader(plan, query->FStatementText);
  if (!FBound) Bind();
  CheckExtraTables(FStatement, *query);
  // The assigned columns' definitions, looked up once for every row.
  FColumnDefinitions.clear();
  for (const uint16_t fieldNum : FColumnFields)
    FColumnDefinitions.push_back(&FCursor->Definitions().GetFieldDefinition(fieldNum));
  if (plan.Enabled()) {
    std::vector<TPlanTable> tables;
    for (const TJoinedSources::TSource& source : FReader->Sources) {
      tables.push_back({source.Cursor->TableName(), source.Alias, source.Cursor->Mode().Exclusive,
                        source.Cursor->Counts().TotalRecordCount()});
    }
    PlanTablesInvolved(plan, tables);
  }
  try {
    if (FStatement.ParametersCount() > 0) {
      TExtraTableScope scope(FStatement.ExpressionVerifier(), *this);
      VerifyValues();
    }
    if (query->QueryType() == skInsert) {
      if (InsertSelectQuery() == nullptr)
        ExecuteInsertValues();
      else
        ExecuteInsertSelect();
    } else {
      ExecuteUpdateOrDelete();
    }
  } catch (const EKORVALEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    // A floating-point fault or a currency overflow of the evaluator ends
    // the statement as an execution error (its transaction rolled back).
    FStatement.ExecuteError(e.Message());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  PlanStatementFooter(plan, FRowsAffected, elapsed.count());
  return FRowsAffected;
}

void TDataChangeStatement::ExecuteTransactionStatement() {
  const TDataQuery& query = *FStatement.DataQuery();
  TDataDirectory* database = Database();
  const AnsiString& name = FStatement.Settings().DatabaseName;
  if (database == nullptr) FStatement.ExecuteError("No database for " + name + " transactions");
  switch (query.QueryType()) {
    case skStartTransaction:
      if (database->InTransaction())
        FStatement.ExecuteError("Transaction already in progress for " + name + " database");
      database->StartTransaction(query.FTransactionTables ? *query.FTransactionTables
                                                          : std::vector<AnsiString>{});
      break;
    case skRollback:
      if (!database->InTransaction())
        FStatement.ExecuteError("No transaction in progress for " + name + " database");
      database->RollbackTransaction();
      break;
    default:
      if (!database->InTransaction())
        FStatement.ExecuteError("No transaction in progress for " + name + " database");
      database->CommitTransaction({.ForceFlush = query.FCommitFlush});
  }
}

void TDataChangeStatement::Bind() {
  TDataQuery& query = *FStatement.DataQuery();
  // A binding that failed part way starts again from nothing.
  FColumnFields.clear();
  FColumnTokens.clear();
  FStarColumns.clear();
  FJoined.clear();
  FSubSelects.reset();
  FReader.reset();
  FWhereFilters.reset();
  ForgetExtraTables();
  FExtraTables.clear();
  FCursor.reset();
  FDatabases.clear();
  FTargetDatabase = nullptr;
  TExtraTableScope scope(FStatement.ExpressionVerifier(), *this);
  ConvertRightOuterJoins(query, true);
  const TSourceTable& target = *query.MasterSourceTable();
  FCursor = OpenTable(target, &FTargetDatabase);
  FStatement.CheckRights(FTargetDatabase);
  FLocaleID = FCursor->DataTable() != nullptr ? FCursor->DataTable()->LocaleID() : 0;
  FReader = std::make_unique<TJoinedSources>();
  FReader->Sources.emplace_back();
  FReader->Sources.back().Cursor = FCursor.get();
  FReader->Sources.back().Alias = target.FAliasName;
  FReader->Sources.back().OutputOrder = target.FOutputOrder;
  for (size_t i = 1; i < query.FSourceTables.size(); ++i) {
    const TSourceTable& table = *query.FSourceTables[i];
    TJoinedTable joined;
    TJoinedSources::TSource source;
    for (const auto& join : query.FJoinExpressions) {
      if (join->FTargetTable != &table) continue;
      source.Condition = join->FExpressionTokens.get();
      source.LeftOuter = join->FJoinType == jtLeftOuter;
      source.Span = join->FSpan;
    }
    joined.Cursor = OpenTable(table, nullptr);
    source.Cursor = joined.Cursor.get();
    source.Alias = table.FAliasName;
    source.OutputOrder = table.FOutputOrder;
    FReader->Sources.push_back(std::move(source));
    FJoined.push_back(std::move(joined));
  }
  BindColumns();
  VerifyValues();
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  verifier.SetFieldCallback(FReader.get(), &TJoinedSources::LookUp);
  if (TSubSelects::Any(query)) {
    FSubSelects = std::make_unique<TSubSelects>(FStatement, FDirectory, query, *FReader, FLocaleID);
    FSubSelects->Bind(verifier);
  }
  for (const TJoinedSources::TSource& source : FReader->Sources)
    if (source.Condition != nullptr) verifier.VerifyExpression(source.Condition, true, false);
  CheckJoinConditions(query, *FReader);
  if (TExpToken* where = query.FWhereExpressionTokens.get())
    verifier.VerifyExpression(where, true, false);
  FReader->FindKeys(query.FWhereExpressionTokens.get());
  // The extra tables open read-only.
  for (const auto& extra : FExtraTables)
    extra->Open(FDirectory, FStatement.Settings().DataExtension);
  FBound = true;
}

// A cursor on one of the statement's tables, in primary-key order, and in
// `database` (when asked) the database it lives in: the statement's own,
// or the folder or in-memory database its name gives, opened through the
// session for as long as the statement is bound.
std::unique_ptr<TDataCursor> TDataChangeStatement::OpenTable(const TSourceTable& table,
                                                             TDataDirectory** database) {
  const TSourceTableName name =
      NameSourceTable(table.FTableName, FStatement.Settings().DataExtension);
  TCursorDirectory* directory = &FDirectory;
  AnsiString tableName = table.FTableName;
  if (!name.DirectoryName.empty()) {
    auto use = std::make_unique<TDatabaseUse>();
    directory = &use->Open(FDirectory, name.DirectoryName);
    tableName = name.TableName;
    FDatabases.push_back(std::move(use));
  }
  if (database != nullptr)
    *database = directory == &FDirectory ? Database() : directory->HookDataDirectory();
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->Naming().SetTableName(tableName);
  cursor->Mode().Exclusive = table.FExclusive;
  cursor->OpenCursor();
  cursor->Indexes().SetIndexPos(PRIMARY_INDEX_POS);
  return cursor;
}

// The assigned columns: each a field of the target; "*" every field that
// is not hidden, in table order.
void TDataChangeStatement::BindColumns() {
  TDataQuery& query = *FStatement.DataQuery();
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  verifier.SetFieldCallback(FReader.get(), &TJoinedSources::LookUp);
  for (const auto& column : query.FUpdateFields) {
    TExpToken& token = *column->FExpressionTokens;
    if (column->FFieldName == "*") {
      for (uint16_t n = 1; n <= FCursor->FieldCount(); ++n) {
        const TFieldDefinition& field = FCursor->Definitions().GetFieldDefinition(n);
        if (field.Hidden) continue;
        auto star = std::make_unique<TExpToken>();
        star->SetTokenType(etFIELD);
        star->SetFieldName(field.FieldName);
        star->SetTokenLiteral(field.FieldName);
        star->TextPos().Line = token.TextPos().Line;
        star->TextPos().Column = token.TextPos().Column;
        TJoinedSources::SetColumn(*star, field, n);
        FColumnFields.push_back(n);
        FColumnTokens.push_back(star.get());
        FStarColumns.push_back(std::move(star));
      }
      continue;
    }
    verifier.VerifyExpression(&token, false, false);
    if (FReader->SourceOf(token) != 0)
      verifier.GeneralError(&token,
                            "Only columns from the table being updated can be assigned a value");
    column->FFieldNum = token.FieldNumber();
    FColumnFields.push_back(token.FieldNumber());
    FColumnTokens.push_back(&token);
  }
  if (InsertSelectQuery() == nullptr && FColumnTokens.size() != query.FUpdateValues.size())
    CountError(FColumnTokens.size(), query.FUpdateValues.size());
}

void TDataChangeStatement::CountError(size_t columns, size_t values) const {
  // At the first column without a value, or at the last column when values
  // are left over.
  const size_t at = columns > values ? values : columns - 1;
  FStatement.ExpressionVerifier().GeneralError(FColumnTokens.at(at), AnsiString(COUNT_MESSAGE));
}

// Each value against its column: values of INSERT ... VALUES may not read
// columns, those of UPDATE read the target's.
void TDataChangeStatement::VerifyValues() {
  TDataQuery& query = *FStatement.DataQuery();
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  if (query.QueryType() == skInsert)
    verifier.SetFieldCallback(nullptr, &TJoinedSources::NoColumns);
  else
    verifier.SetFieldCallback(FReader.get(), &TJoinedSources::LookUp);
  for (size_t i = 0; i < query.FUpdateValues.size() && i < FColumnTokens.size(); ++i) {
    TExpToken* value = query.FUpdateValues[i]->FExpressionTokens.get();
    verifier.VerifyExpression(value, false, true);
    verifier.VerifyDateTimeLiteral(FColumnTokens[i], value);
    verifier.CheckArgumentTypes(FColumnTokens[i], value, true);
  }
}

TValueBytes TValueBytes::Of(const TExpToken& value) {
  TValueBytes v;
  v.IsNull = value.IsNull();
  v.Text = IsExpTextType(value.DataType());
  v.DataType = v.Text ? uint8_t{DATATYPE_STRING} : value.DataType();
  v.Decimals = value.DataDecimals();
  if (v.IsNull) return v;
  // Texts end at their terminator; a BLOB other than a memo holds any byte.
  const bool text =
      v.Text && (value.DataType() != DATATYPE_BLOB || value.SubType() == SUBTYPE_MEMO);
  v.Bytes =
      text ? TokenText(value)
           : std::string_view(
                 reinterpret_cast<const char*>(value.Value()),
                 static_cast<size_t>(std::clamp(value.DataSize(), 0, value.ValueBufferSize())));
  return v;
}

void TDataChangeStatement::StoreValue(size_t column, const TValueBytes& value, uint8_t* record,
                                      bool isUpdate) {
  const uint16_t fieldNum = FColumnFields[column];
  const TFieldDefinition& field = *FColumnDefinitions[column];
  const std::string_view bytes = value.Bytes;
  if (field.DataType == DATATYPE_BLOB) {
    if (value.IsNull && !isUpdate) {
      FCursor->Values().PutField(fieldNum, record, nullptr);
      return;
    }
    FCursor->Blobs().OpenBlob(fieldNum, record, TBlobOpenMode::ReadWrite, false);
    if (isUpdate) FCursor->Blobs().TruncateBlob(fieldNum, record, 0, false);
    if (!bytes.empty()) {
      FCursor->Blobs().PutBlob(fieldNum, record, 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()), false);
    }
    return;
  }
  if (value.IsNull) {
    FCursor->Values().PutField(fieldNum, record, nullptr);
    return;
  }
  // A fixed-width value of the column's own type is its bytes as they are.
  if (!value.Text && value.DataType == field.DataType && field.DataType != DATATYPE_STRING &&
      field.DataSize > 0 && bytes.size() >= field.DataSize) {
    FCursor->Values().PutField(fieldNum, record, reinterpret_cast<const uint8_t*>(bytes.data()));
    return;
  }
  // Room for either value at its full width (a BCD is 34 bytes), and the
  // terminator of a text: the value, then zeros. The buffer only grows.
  std::vector<uint8_t>& buffer = FValueBuffer;
  const size_t room = std::max<size_t>({bytes.size() + 1, field.DataSize + 1u, 64});
  if (buffer.size() < room) buffer.resize(room);
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  std::memset(buffer.data() + bytes.size(), 0, room - bytes.size());
  const auto sourceSize = static_cast<int32_t>(bytes.size() + (value.Text ? 1 : 0));
  if (!ConvertDataValue(value.DataType, sourceSize, value.Decimals, field.DataType, field.DataSize,
                        field.DataDecimals, buffer.data())) {
    const TDataQuery& query = *FStatement.DataQuery();
    const AnsiString literal = column < query.FUpdateValues.size()
                                   ? query.FUpdateValues[column]->FExpressionLiteral
                                   : AnsiString(bytes);
    FStatement.ExecuteError("Internal error: type mismatch between column " + field.FieldName +
                            " and constant value " + literal + " in " +
                            (isUpdate ? "UPDATE" : "INSERT") + " statement");
  }
  FCursor->Values().PutField(fieldNum, record, buffer.data());
}

// The BLOBs a row's values opened are written with the row: a statement of
// many rows keeps none of them open.
void TDataChangeStatement::FreeRowBlobs() {
  if (FCursor->Definitions().GetBlobFieldCount() > 0) FCursor->Blobs().FreeAllBlobs(true);
}

void TDataChangeStatement::ExecuteInsertValues() {
  const TDataQuery& query = *FStatement.DataQuery();
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  FCursor->Writer().InitRecord(record.data());
  TExpEvaluator constant({nullptr, nullptr, FLocaleID, nullptr});
  for (size_t i = 0; i < FColumnFields.size(); ++i) {
    TExpToken& value = *query.FUpdateValues[i]->FExpressionTokens;
    constant.Evaluate(value);
    StoreValue(i, TValueBytes::Of(value), record.data(), false);
  }
  FCursor->Writer().AppendRecord(record.data());
  FreeRowBlobs();
  FRowsAffected = 1;
}

// The SELECT runs first into its rows; each row becomes one appended
// record, its n-th column going to the n-th assigned column.
void TDataChangeStatement::ExecuteInsertSelect() {
  TDataQuery& query = *FStatement.DataQuery();
  TSingleTableSelect select(FStatement, FDirectory, InsertSelectQuery());
  const TSelectResult rows = select.Execute();
  if (rows.ColumnNames.size() != FColumnFields.size())
    CountError(FColumnFields.size(), rows.ColumnNames.size());
  TStatementTransaction transaction(FTargetDatabase, query, *FCursor);
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  TRowProgress progress(FStatement, Database(), rows.Rows.size());
  for (const auto& row : rows.Rows) {
    // An abort rolls back the rows since the last committed interval.
    if (!progress.Next()) return;
    FCursor->Writer().InitRecord(record.data());
    for (size_t i = 0; i < row.size(); ++i) {
      const TResultValue& v = row[i];
      TValueBytes value;
      value.IsNull = v.IsNull;
      value.Text = IsExpTextType(v.DataType);
      value.DataType = value.Text ? uint8_t{DATATYPE_STRING} : v.DataType;
      value.Bytes = std::string_view(reinterpret_cast<const char*>(v.Bytes.data()), v.Bytes.size());
      StoreValue(i, value, record.data(), false);
    }
    FCursor->Writer().AppendRecord(record.data());
    FreeRowBlobs();
    transaction.RowChanged(FRowsAffected);
  }
  transaction.Finish(FRowsAffected);
  progress.End();
}

// The record numbers of the records the WHERE accepts, taken before any of
// them changes. The WHERE is evaluated as a filter (a copy of the tree,
// with the parameter values of this execution), so that the conditions an
// index answers are read from the index instead of from every record, and
// its records are taken from the filter's bitmap (or, for a key range of a
// few records, from the walk of the range). The filter is the
// statement's own, never installed on the cursor: the cursor's order would
// take its result in (the keys of its records sorted for a walk in index
// order) and take it out again, which here is work for nothing.
std::vector<TDataChangeStatement::TQualifyingRow> TDataChangeStatement::CollectQualifyingRows() {
  // Sub-selects are tested with the record current, one record at a time.
  if (!FJoined.empty() || FSubSelects) return CollectJoinedRows();
  TExpToken* where = FStatement.DataQuery()->FWhereExpressionTokens.get();
  std::vector<TQualifyingRow> rows;
  if (where == nullptr) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Navigation().SetToBegin();
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0)
      rows.push_back({FCursor->Navigation().PhysicalRecordNumber(), {}});
    return rows;
  }
  if (!FWhereFilters) FWhereFilters = std::make_unique<TCursorFilters>(*FCursor);
  TCursorFilters& filters = *FWhereFilters;
  TDataCursor::TReadRun run(*FCursor);
  const int32_t handle = filters.AddFilter(
      {.NextToken = CopyExpressionTree(where), .FreeTokens = true, .NoPartialMatch = true});
  struct TDropFilter {
    TCursorFilters& Filters;
    ~TDropFilter() { Filters.FreeAllFilters(); }
  } drop{filters};
  // A WHERE that is a key range of a few records (one slip's lines) takes
  // them from a walk of the range; evaluating it would fill and combine
  // bitmaps of the whole table for them. Past a sixteenth of the table
  // the bitmaps cost less than the list.
  TFilter& installed = filters.FindFilter(handle);
  const size_t few = std::max<size_t>(64, static_cast<size_t>(filters.PhysicalRecordsUsed()) / 16);
  std::vector<int32_t> ranged;
  const bool isRange = installed.FewRangeRecords(few, ranged);
  if (!isRange) filters.ActivateFilter(handle);
  TPlanWriter& plan = FStatement.Plan();
  if (plan.Enabled()) {
    const TExpToken* root = installed.FilterTokens();
    PlanWhereHeader(plan, where);
    PlanFilteredCondition(
        plan, {ExpressionToText(where), installed.Rewritten(), installed.OptimizeLevel(),
               isRange ? static_cast<int32_t>(ranged.size()) : filters.FilterRecordCount(),
               root != nullptr ? root->OptimizeEstimate().Cost : 0, FCursor->TableName(),
               FReader->Sources[0].Alias});
  }
  if (isRange) {
    rows.reserve(ranged.size());
    for (const int32_t number : ranged) rows.push_back({number, {}});
    return rows;
  }
  // Word by word, up to the last record counted: a slip's few lines need
  // no walk over the rest of a bitmap of the whole table.
  const TDataBitmap& records = filters.FilterBitmap();
  const auto wanted = static_cast<size_t>(std::max(filters.FilterRecordCount(), 0));
  rows.reserve(wanted);
  const uint32_t* words = records.Words();
  for (int32_t w = 0; w < records.NumOfWords() && rows.size() < wanted; ++w) {
    for (uint32_t word = words[w]; word != 0; word &= word - 1)
      rows.push_back({w * 32 + std::countr_zero(word) + 1, {}});
  }
  return rows;
}

// Joined tables (or a WHERE with sub-selects): every combination of a target record with records of
// the other tables (in table order, each table's records those its ON condition accepts, a LEFT
// OUTER JOIN without any giving a NULL record) that the WHERE accepts. The other tables are read
// into memory once per execution.
std::vector<TDataChangeStatement::TQualifyingRow> TDataChangeStatement::CollectJoinedRows() {
  if (FSubSelects) FSubSelects->Reset();
  TPlanWriter& plan = FStatement.Plan();
  const TExpToken* condition = FStatement.DataQuery()->FWhereExpressionTokens.get();
  if (!FJoined.empty()) {
    FReader->FilterTables(FStatement.DataQuery()->FWhereExpressionTokens.get(), FLocaleID, plan);
    // The target is changed record by record: it stays the driver.
    OrderJoins(plan, *FReader, *FStatement.DataQuery(), false);
  } else if (plan.Enabled() && condition != nullptr) {
    PlanWhereHeader(plan, condition);
    PlanScannedCondition(plan, ExpressionToText(condition), olNone, FCursor->TableName(),
                         FReader->Sources[0].Alias);
  }
  FReader->LoadJoinedRows(FLocaleID);
  TExpToken* where = FStatement.DataQuery()->FWhereExpressionTokens.get();
  std::vector<TQualifyingRow> rows;
  std::vector<uint8_t> target(FCursor->RecordSize(), 0);
  FCursor->Navigation().SetToBegin();
  while (FCursor->Navigation().GetNextRecord(target.data()) == 0) {
    FReader->Sources[0].Record = target.data();
    const int32_t recordNumber = FCursor->Navigation().PhysicalRecordNumber();
    FReader->Combine(where, FLocaleID, [&](const std::vector<int32_t>& partners) {
      rows.push_back({recordNumber, partners});
    });
  }
  return rows;
}

// Makes record `recordNumber` current by its number and copies it to
// `record` (false when it is gone). A record is a block of the data file:
// making it current asks for the blocks after it too (the rows a WHERE
// accepts mostly follow one another), so that the next rows come from the
// cache rather than a file read each. Records are read through the cache,
// never from a walk's staged read-ahead: a joined UPDATE may change the
// same record again. The record is taken from the cursor's buffer under a
// read scope, as a read of the current record takes it (a slot past the end
// leaves the buffer zeroed, number 0).
bool TDataChangeStatement::MakeCurrent(int32_t recordNumber, uint8_t* record) {
  FCursor->Navigation().SetCurrentRecord(recordNumber);
  TCursorReadScope scope(*FCursor);
  const uint8_t* current = FCursor->GetCurrentRecordBuffer();
  if (GetRecordStatus(current) == RECORD_DELETED || GetRecordNo(current) != recordNumber)
    return false;
  std::memcpy(record, current, FCursor->RecordSize());
  return true;
}

void TDataChangeStatement::ExecuteUpdateOrDelete() {
  const TDataQuery& query = *FStatement.DataQuery();
  const bool isUpdate = query.QueryType() == skUpdate;
  TStatementTransaction transaction(FTargetDatabase, query, *FCursor);
  // The statement's own writes must not make its cursor resynchronise.
  struct TDetectionOff {
    TDataCursor& Cursor;
    explicit TDetectionOff(TDataCursor& cursor) : Cursor(cursor) {
      Cursor.Changes().SetNoCursorChangeDetection(true);
    }
    ~TDetectionOff() { Cursor.Changes().SetNoCursorChangeDetection(false); }
  } detectionOff(*FCursor);

  std::vector<TQualifyingRow> rows = CollectQualifyingRows();
  if (!isUpdate && !FJoined.empty()) {
    // A joined DELETE removes a record at its first combination.
    std::vector<int32_t> seen;
    std::erase_if(rows, [&](const TQualifyingRow& row) {
      if (std::find(seen.begin(), seen.end(), row.RecordNumber) != seen.end()) return true;
      seen.push_back(row.RecordNumber);
      return false;
    });
  }

  // The records to change are locked ahead, a kernel call per run of
  // neighbours instead of one a row. Only in the statement's own
  // transaction: it ends with the statement, so a record locked ahead and
  // then not changed (gone, or after a failure) is held no longer than the
  // changed ones; a caller's transaction would keep it to its end.
  // The rows' records in ascending order, each once: what is locked ahead,
  // and what the reads in the statement's own transaction read ahead.
  std::vector<int32_t> numbers;
  if (transaction.LocksAhead() && !rows.empty()) {
    numbers.reserve(rows.size());
    for (const TQualifyingRow& row : rows) numbers.push_back(row.RecordNumber);
    // A WHERE's rows come in ascending order from its bitmap already.
    if (!std::is_sorted(numbers.begin(), numbers.end())) std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    FCursor->Writer().LockRecordsAhead(numbers);
  }

  const size_t recordSize = FCursor->RecordSize();
  std::vector<uint8_t> before(recordSize, 0);
  std::vector<uint8_t> record(recordSize, 0);
  // Rows built ahead: only where each row's values are its own (no other
  // table, no sub-select, no custom function, no BLOB opened on the buffer) and a failure or an
  // abort anywhere rolls back every row (the statement's own transaction).
  const bool hasBlobs = FCursor->Definitions().GetBlobFieldCount() > 0;
  std::unique_ptr<TRowsBuiltAhead> ahead;
  if (isUpdate && transaction.LocksAhead() && FJoined.empty() && !FSubSelects &&
      query.FSubQueries.empty() && !hasBlobs &&
      std::none_of(query.FUpdateValues.begin(), query.FUpdateValues.end(), [](const auto& value) {
        return CallsCustomFunction(value->FExpressionTokens.get());
      }))
    ahead = std::make_unique<TRowsBuiltAhead>(recordSize);
  TRowProgress progress(FStatement, Database(), rows.size());
  // The program code that has run so far (see TRowsBuiltAhead).
  TRecordWriter& writer = FCursor->Writer();
  const auto codeRun = [&] { return writer.HookCalls() + progress.Callbacks(); };
  // The columns the values read: through the reader of the statement's
  // tables, or (rows built ahead, of the target alone) the target's own.
  TTargetColumns targetColumns(*FCursor);
  TExpFieldValues* const columns =
      ahead ? static_cast<TExpFieldValues*>(&targetColumns) : FReader.get();
  uint64_t columnsKnownAt = codeRun();
  // The assigned values, computed from the row at `old` (the target's record
  // from then on), stored into `out`.
  const auto assign = [&](const uint8_t* old, uint8_t* out) {
    FReader->Sources[0].Record = old;
    if (codeRun() != columnsKnownAt) {
      // Program code may have changed the cursor's definitions.
      targetColumns.Forget();
      columnsKnownAt = codeRun();
    }
    TExpEvaluator onOldRow({old, columns, FLocaleID, nullptr});
    for (size_t i = 0; i < FColumnFields.size(); ++i) {
      TExpToken& value = *query.FUpdateValues[i]->FExpressionTokens;
      onOldRow.Evaluate(value);
      if (const uint8_t* bytes = OwnTypeBytes(*FColumnDefinitions[i], value))
        FCursor->Values().PutField(FColumnFields[i], out, bytes);
      else
        StoreValue(i, TValueBytes::Of(value), out, true);
    }
  };
  // A remote cursor reads each row through its server's twin instead.
  const bool takesCopies = FCursor->Navigation().TakesRecordCopies();
  // A row built ahead, or deleted, in the statement's own transaction is
  // read as making it current would copy it, straight from the table: the
  // record as stored, with its number, where the cursor's record is the
  // table's (no calculated fields behind it, no cache of updates).
  TCursorTable* const table = FCursor->DataTable();
  const bool readsTable = (ahead || (!isUpdate && transaction.LocksAhead())) && takesCopies &&
                          table != nullptr && !FCursor->Mode().CachedUpdates &&
                          table->RecordLength() == recordSize;
  TOwnTransactionReads ownReads(*FCursor, numbers);
  // Record `recordNumber` into `image` (false when it is gone), of the
  // table's `recordsUsed` records.
  const auto readOwnRow = [&](int32_t recordNumber, uint8_t* image, int32_t recordsUsed) {
    if (recordNumber < 1 || recordNumber > recordsUsed) return false;
    ownReads.Reading(recordNumber);
    if (!table->GetRecord(&ownReads, recordNumber, true, DirectionForward,
                          std::span<uint8_t>(image, recordSize)) ||
        GetRecordStatus(image) == RECORD_DELETED)
      return false;
    PutRecordNo(recordNumber, image);
    return true;
  };
  // Whether the batch being built reads from the table, and its records in
  // use then: program code run by a row may have ended the transaction
  // (from then on the reads take their locks and look for changes again),
  // but nothing a batch's build runs ends it or adds a record.
  bool batchFromTable = false;
  int32_t batchRecordsUsed = 0;
  const auto readBuiltRow = [&](int32_t recordNumber, uint8_t* image) {
    return batchFromTable ? readOwnRow(recordNumber, image, batchRecordsUsed)
                          : MakeCurrent(recordNumber, image);
  };
  // A row to delete, made current; program code run by the row before may
  // have ended the transaction or added records.
  const auto makeDeletedCurrent = [&](int32_t recordNumber, uint8_t* image) {
    if (!readsTable || !table->InTransaction()) return MakeCurrent(recordNumber, image);
    if (!readOwnRow(recordNumber, image, table->PhysicalRecordsUsed())) return false;
    FCursor->Navigation().SetCurrentRecord(recordNumber, image);
    return true;
  };
  // The record bytes the assigned columns take (the not-null byte and the
  // value): a batch whose columns no index key is built from writes its
  // rows as keeping every key. Asked at each batch, after any program code
  // that may have changed the table's indexes.
  std::vector<TByteRun> assignedBytes;
  if (ahead) {
    for (const TFieldDefinition* field : FColumnDefinitions)
      assignedBytes.push_back({field->Offset, 1u + field->DataSize});
  }
  bool batchKeysKept = false;
  uint64_t codeRunAtBuild = 0;
  FReader->Sources[0].Record = before.data();
  for (size_t r = 0; r < rows.size(); ++r) {
    const TQualifyingRow& row = rows[r];
    if (ahead && r % MD5Lanes == 0) {
      {
        // The batch's reads as one run: each row's read scope is then a
        // nested one, without a start and an end of its own.
        TDataCursor::TReadRun batch(*FCursor);
        batchFromTable = readsTable && table->InTransaction();
        batchRecordsUsed = batchFromTable ? table->PhysicalRecordsUsed() : 0;
        ahead->Build(rows, r, [&](int32_t recordNumber, uint8_t* image, uint8_t* built) {
          if (!readBuiltRow(recordNumber, image)) return false;
          std::memcpy(built, image, recordSize);
          assign(image, built);
          return true;
        });
      }
      ahead->Hash(writer);
      codeRunAtBuild = codeRun();
      batchKeysKept = writer.KeysIgnoreBytes(assignedBytes);
    }
    if (!progress.Next()) return;
    // A row built ahead with no program code run since reads as it did
    // then (see TRowsBuiltAhead): it is made current from its image.
    const bool asBuilt = ahead && takesCopies && codeRun() == codeRunAtBuild;
    // A failed write leaves its edit begun: the edit is cancelled.
    const auto cancelOnFailure = [&](auto&& write) {
      try {
        return write();
      } catch (...) {
        writer.CancelRecord();
        throw;
      }
    };
    // The edit begins with the record locked; the lock may have brought
    // it up to date (another process's change refuses the edit), and the
    // values are computed from the record as the edit holds it. A row built
    // ahead was read under its lock, which the transaction holds: the edit
    // begins on its image, mostly with the lock left where it is and the
    // write following in the same step. A row written as built was read
    // under its lock ahead, with no program code run since: its
    // before-image is the table's record, and the new record differs from
    // it in the assigned columns alone.
    const TMD5Digest* hash = nullptr;
    uint8_t* built = nullptr;
    if (asBuilt) {
      const uint8_t* image = ahead->ImageAsRead(r);
      if (image == nullptr) continue;
      built = ahead->TakeAsRead(r, hash);
      const TBuiltRecord known(hash, true, batchKeysKept);
      if (cancelOnFailure(
              [&] { return writer.ModifyHeldRecord(row.RecordNumber, image, built, known); })) {
        transaction.RowChanged(FRowsAffected);
        continue;
      }
      FCursor->Navigation().EditRecordAsRead(row.RecordNumber, image);
    } else if (!isUpdate) {
      if (!makeDeletedCurrent(row.RecordNumber, before.data())) continue;
      FReader->SetPartners(row.Partners);
      writer.DeleteRecord(before.data(), false);
      transaction.RowChanged(FRowsAffected);
      continue;
    } else {
      if (!MakeCurrent(row.RecordNumber, before.data())) continue;
      FReader->SetPartners(row.Partners);
      FCursor->Guards().CheckError(FCursor->Navigation().GetCurrentRecord(before.data(), true));
    }
    cancelOnFailure([&] {
      if (!asBuilt && ahead) built = ahead->Take(r, before.data(), hash);
      if (built == nullptr) {
        record = before;
        assign(before.data(), record.data());
        built = record.data();
      }
      writer.ModifyRecord(built, {.RefreshFilter = false},
                          TBuiltRecord(hash, asBuilt, asBuilt && batchKeysKept));
      if (hasBlobs) FreeRowBlobs();
    });
    transaction.RowChanged(FRowsAffected);
  }
  transaction.Finish(FRowsAffected);
  progress.End();
}

}  // namespace korval
