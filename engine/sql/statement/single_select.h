#pragma once
// TSingleTableSelect: a SELECT over one source table.
//
// Preparation (the first execution) opens the source table (source_tables.h),
// binds the statement's trees to its columns (WHERE with the boolean
// transformation), names the result columns, binds ORDER BY, looks for an
// index of the table that yields the ORDER BY order, and decides between a
// live and a canned result.
//
// A live result is the source table's own cursor, seen through a field view
// of the result columns, in the order of that index, with the whole WHERE
// installed as a filter: changes written through it change the table. It is
// used when the caller asks for one and the statement has no INTO, DISTINCT,
// TOP, aggregate, BLOB expression, or ORDER BY that no index serves.
//
// A canned result is built row by row: each execution drops the source
// cursor's filters, installs the WHERE as a filter when an index of the
// table answers it (else the WHERE is tested on each record read), reads the
// visible records in physical order, builds each result row, removes
// duplicate rows for DISTINCT, sorts by the ORDER BY items (stable: equal
// keys keep the table's order) and cuts the rows to TOP. The handle's row
// limit stops the reading once that many records passed the WHERE (before
// any sort); TOP stops it when the rows come in their final order (no ORDER
// BY, or TOP over an index that yields the ORDER BY, which is then read). The rows are then written
// to the result table, created through the engine's table creation: the INTO table, or a temporary
// table in the session's private folder that lives until the next execution or the end of this
// object. SELECT @@IDENTITY answers the session's last auto-increment value.
//
// Progress goes to the handle's abort-progress callback; an abort ends the
// reading and keeps the rows read so far. With the handle's plan switched
// on, the execution writes its plan.
//
// COUNT(*) alone (beside constants) reads no record: the WHERE is installed
// as a filter whatever serves it, and the count of the records the cursor
// then shows, cut to the row limit, is the answer.
//
// Aggregate columns without GROUP BY make one row (aggregate_row.h); GROUP
// BY, HAVING, expressions over aggregates, STDDEV and LIST are grouped
// (grouped_select.h).
//
// UNION, INTERSECT and EXCEPT [ALL] run each merged SELECT on its own and
// fold its rows into this one's (MergeRows), before ORDER BY and TOP.
//
// Joins (FROM with commas, INNER and LEFT OUTER JOIN) give a canned result:
// each record of the first table is combined with the records of the
// others (joined_sources.h) and every combination the ON conditions and
// the WHERE accept is a row, in the first table's order, then each joined
// table's. "*" stands for the columns of every table in FROM order, "t.*"
// for those of the table named t alone.
//
// Sub-selects of the WHERE (IN, NOT IN, EXISTS, NOT EXISTS) are answered
// by sub_selects.h; a WHERE that holds one is tested on each record read.
//
// A RIGHT OUTER JOIN of the first two tables reads the right-hand table
// first (joined_sources.h); "*" and bare column names keep FROM order. Not
// answered here (an execution error 11950 says so): a RIGHT OUTER JOIN
// after other joins.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/expr/values/exp_links.h"
#include "engine/sql/statement/result_rows.h"
#include "engine/sql/statement/result_table.h"
#include "engine/sql/statement/sql_elements.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TCursorDirectory;
class TDataCursor;
class TDataQuery;
class TQueryStatement;
class TExpToken;
struct TFieldDefinition;
class TGroupedRows;
class TJoinedSources;
class TKeyOrderedRead;
class TRangeFileRead;
class TSubSelects;
struct TResultIndexLayout;
struct TResultTableMaking;

// The value an evaluated node holds (into `value`: reusing its room).
TResultValue TakeValue(const TExpToken& token);
void TakeValueInto(const TExpToken& token, TResultValue& value);

// NULL first, then numbers by value, texts byte by byte; -1, 0 or 1.
int CompareResultValues(const TResultValue& a, const TResultValue& b) noexcept;

// A result row being built: its values, and the ORDER BY keys that are no
// result column (empty values where the key is a result column; no keys
// at all when every key is one).
struct TResultRow {
  std::vector<TResultValue> Values;
  std::vector<TResultValue> Keys;
};

struct TSelectResult {
  std::vector<rtl::AnsiString> ColumnNames;
  TResultRows Rows;
  bool Aborted = false;  // the abort-progress callback stopped the reading
  // The result table's primary keys of Rows when ordering them built them:
  // the table's index is loaded from them instead of each built again.
  TResultKeys PrimaryKeys;
};

class TDatabaseUse;
class TExtraTable;
class TSourceCursor;

class TSingleTableSelect final : private TExpExtraTableSource {
public:
  // `statement` is prepared with a SELECT and outlives this object, as does
  // `directory`, the statement's database as cursors see it. `query` is the
  // SELECT to run when it is not the statement's own (the SELECT of INSERT
  // ... SELECT).
  TSingleTableSelect(TQueryStatement& statement, TCursorDirectory& directory,
                     TDataQuery* query = nullptr);
  ~TSingleTableSelect();
  TSingleTableSelect(const TSingleTableSelect&) = delete;
  TSingleTableSelect& operator=(const TSingleTableSelect&) = delete;

  // Runs the statement with the parameter values its handle holds now, and
  // answers the result's rows. Every failure is an engine error: the
  // evaluator's floating-point and conversion faults become execution
  // errors (11950). With `liveRows` off a live result's rows are counted,
  // not copied: its caller reads them through the result cursor.
  TSelectResult Execute(bool liveRows = true);

  // Binds the statement to its tables without running it (the first
  // Execute does so otherwise); the result columns are known then.
  void Prepare();
  size_t ColumnCount() const noexcept { return FColumnNames.size(); }
  // A result column's type, size and scale as bound.
  const TExpToken& ColumnType(size_t column) const { return *FColumnTypes.at(column); }

  // After an execution: whether the result is live, and the cursor of the
  // result: the source cursor of a live result, else the result table (the
  // INTO table, or a temporary table in the session's private folder);
  // null when the statement's database has no session (the rows are then
  // answered from memory only).
  bool IsLiveResult() const noexcept { return FLiveResult; }
  TDataCursor* ResultCursor() const noexcept;
  // After an execution: saves the result as the table `newTableName` of the
  // database folder `newDataDirectoryName` (empty: the statement's own),
  // replacing a table of that name, with the handle's progress relayed.
  // 11950 when there is no result set (before an execution, or rows held
  // in memory only).
  void SaveResultToTable(const rtl::AnsiString& newDataDirectoryName,
                         const rtl::AnsiString& newTableName);

  // The index position that serves ORDER BY (0 primary, 1-30 secondary),
  // when one does.
  bool OrderByExistingIndex() const noexcept { return FOrderByExistingIndex; }
  uint8_t OrderByIndexPos() const noexcept { return FOrderByIndexPos; }

private:
  class TTempScan;
  struct TColumnAggregate {
    TResultCalculation Kind = rcNone;
    TExpToken* Argument = nullptr;  // null: COUNT(*)
    bool OverAggregates = false;    // an expression over aggregates
  };
  struct TOrderKey {
    TExpToken* Tree = nullptr;  // null: result column Column
    int32_t Column = -1;
    bool Descending = false;
  };

  void CheckSupported() const;
  void OpenJoinedTables();
  void BindStarColumns(const TExpToken& star, std::vector<rtl::AnsiString>& bases);
  const TFieldDefinition* PlainColumnField(const TExpToken& column) const;
  const TFieldDefinition* StoredColumnField(const TExpToken* tree, const uint8_t* const* current,
                                            const uint8_t* const*& record) const;
  // TExpExtraTableSource: LASTAUTOINC and IDENT_CURRENT name a table.
  TExpDataSource* AddExtraTable(const rtl::AnsiString& tableName) override;
  void ForgetDataSources() noexcept;
  void BindColumns();
  void BindAggregateColumn(const TResultField& field, std::vector<rtl::AnsiString>& bases);
  void CheckResultColumns();
  void CheckSingleRowColumns();
  std::vector<rtl::AnsiString> ColumnAliases() const;
  void BindOrderBy();
  bool CanUseLiveResult() const;
  void FindOrderByIndex();
  void MapLiveResultFields();
  void ResetExecutionState();
  void ApplyWhereExpression();
  TExpTreePtr PrepareWhere() const;
  bool WhereFilterServes();
  void InstallWhereExpression();
  bool InstallWhereRange(const TExpToken& condition);
  bool SetWhereRange(const TExpToken& condition, uint8_t readOrder);
  void RestoreWhereRangeOrder();
  // The index that answers a single-column MIN or MAX of a column it starts
  // with (the cursor's WHERE filters or the WHERE tested on each record it
  // reads), -1 when none does: one table without sub-selects, set
  // operations or row limit, and a column whose keys sort as the aggregate
  // compares its values.
  int32_t MinMaxIndex() const;
  bool DistinctOrGrouped() const noexcept;
  bool CountsOnly() const noexcept;
  bool RowLimitReached(size_t kept) const;
  TSelectResult ReadRows();
  // The grouping of the rows; stored columns are read from the record
  // `current` points to.
  std::unique_ptr<TGroupedRows> MakeGroupedRows(const uint8_t* const* current);
  void MergeResults(std::vector<std::vector<TResultValue>>& rows);
  // The result table's fields (laid out) and what its indexes follow.
  std::vector<TFieldDefinition> ResultFields() const;
  TResultIndexLayout ResultIndexLayout() const;
  // The positions of `rows` in result order: the order of the result
  // table's primary index when it orders by values, else ORDER BY (or the
  // GROUP BY columns) by value; unordered rows keep theirs.
  // `rows` hold their values, then the ORDER BY keys that are no result
  // column when any is (TResultRow's keys, in place). `keys`, when given,
  // receives the primary keys built to order the rows, in the rows' given
  // order (none when none were built).
  std::vector<size_t> ResultOrder(const TResultRows& rows, TResultKeys* keys = nullptr) const;
  bool InIntegerOrder(const TResultRows& rows,
                      const std::vector<TFieldDefinition>& fields) const;
  bool OrderedBefore(std::span<const TResultValue> a, std::span<const TResultValue> b) const;
  // The live result's rows, or with `copyRows` off none; `count` is how
  // many the result shows either way.
  TSelectResult ReadLiveRows(bool copyRows, int32_t& count);
  TSelectResult IdentityRow() const;
  TDataCursor* PrepareResultCursor(const rtl::AnsiString& intoName);
  // Empties or makes the result table, fills it and places its cursor
  // before its first row.
  void WriteResultTable(const TSelectResult& result, const rtl::AnsiString& intoName);
  void FillResultTable(const TSelectResult& result, const rtl::AnsiString& intoName,
                       TDataCursor& into, bool unplaced);
  // True when the table is the session's spare, emptied and not placed
  // (EmptyResultTable).
  bool WriteNewResultTable(const rtl::AnsiString& intoName);
  // Takes the session's spare result table when it was made from
  // `making`; false when there is none that serves.
  bool TakeSpareResult(const TResultTableMaking& making);
  void FreeResultTable() noexcept;
  void PlanHeader();
  void PlanResultOrder();
  void PlanFooter(int32_t rowsAffected, double seconds);
  int32_t LocaleID() const;

  TQueryStatement& FStatement;
  TDataQuery* FQuery;
  TCursorDirectory& FDirectory;
  std::unique_ptr<TSourceCursor> FSource;
  // A join: the other tables, and the view of all of them the trees read.
  std::vector<std::unique_ptr<TSourceCursor>> FJoinedTables;
  std::unique_ptr<TJoinedSources> FJoin;
  TExpFieldValues* FFields = nullptr;  // FJoin, else FSource
  std::vector<std::unique_ptr<TExtraTable>> FExtraTables;
  std::unique_ptr<TSubSelects> FSubSelects;  // of the WHERE; null: none
  std::unique_ptr<TTempScan> FTempScan;      // the WHERE tested on each record
  // A live result's read of its few filtered rows, its buffers kept.
  std::unique_ptr<TKeyOrderedRead> FOrderedRead;
  std::unique_ptr<TRangeFileRead> FRangeRead;
  bool FNoRows = false;                      // the WHERE, on no column, is false
  bool FWhereRange = false;                  // the WHERE is a key range on the cursor
  // The range is a whole key of a unique index: one record at most.
  bool FWhereRangeOneRecord = false;
  // The range is on another index than the cursor's order: its records
  // are read first and taken in physical order (their record numbers).
  bool FWhereRangeSorted = false;
  uint8_t FWhereRangeOrder = 0;              // the cursor's index before the range
  // The last execution's range is still on the cursor, for this one's
  // range to replace (ApplyWhereExpression, InstallWhereRange).
  bool FWhereRangeKept = false;
  // The prepared WHERE of the filter a canned result left installed for
  // the next execution, the filter's handle and the cursor's order then.
  TExpTreePtr FWhereFilterTree;
  int32_t FWhereFilterHandle = 0;
  uint8_t FWhereFilterOrder = 0;
  std::unique_ptr<TDatabaseUse> FResultDatabase;
  // For a private result, the session's private folder as it read when
  // FResultDatabase was named after it (its name is this text with the
  // trailing backslashes stripped); empty for an INTO table's.
  AnsiString FResultFolder;
  std::unique_ptr<TDataCursor> FResultCursor;
  // What the private result table was made from (null for an INTO table).
  std::unique_ptr<TResultTableMaking> FResultMaking;
  // The page of full-text parameters its emptying keeps (EmptyResultTable).
  TKeptTextPage FResultTextPage;
  std::vector<TExpToken*> FColumns;                      // one tree per result column
  std::vector<std::unique_ptr<TExpToken>> FColumnTypes;  // each column's type as bound
  std::vector<std::unique_ptr<TExpToken>> FStarColumns;  // the columns "*" stands for
  std::vector<TColumnAggregate> FAggregates;             // per column; rcNone: no aggregate
  bool FSingleRow = false;                               // aggregates without GROUP BY: one row
  bool FGrouped = false;                                 // rows made by grouped_select.h
  std::vector<int32_t> FGroupColumns;                    // GROUP BY as result columns
  std::vector<rtl::AnsiString> FColumnNames;
  std::vector<TOrderKey> FOrderKeys;
  std::vector<std::unique_ptr<TSingleTableSelect>> FMergedSelects;  // UNION ... operands
  bool FPrepared = false;
  bool FLiveResult = false;
  bool FOrderByExistingIndex = false;
  uint8_t FOrderByIndexPos = 0;
};

}  // namespace korval
