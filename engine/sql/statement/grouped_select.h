#pragma once
// The rows of a grouped SELECT over one table: GROUP BY, HAVING, and the
// aggregates a single row cannot answer alone (expressions over aggregates,
// STDDEV, LIST, RUNSUM).
//
// Every row the WHERE keeps is read for its GROUP BY columns, which make
// the group key, looked up once in a hash of the groups found so far. A new
// key starts a group: its plain columns keep the values of that first row.
// Then the row's aggregate arguments are folded into the group's running
// values (AccumulateValue). Columns and arguments that are stored fields
// are read straight from the record's bytes; COUNT(*) reads nothing, and
// sums of integers and floats add in place. Once the rows are read, the
// groups are ordered (ORDER BY, else the GROUP BY columns), running sums
// are carried down that order, AVG and STDDEV finalised, expressions over
// aggregates evaluated, and HAVING removes the groups it rejects.
//
// NULL arguments are left out of every aggregate: COUNT(x) counts the
// non-null values (0 for a group of NULLs), SUM, AVG, STDDEV, MIN and MAX
// of only NULLs are NULL. An integer sum that its result type cannot hold
// is NULL, never a wrapped number; AVG of integers truncates, as the result
// types ask.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement/group_index.h"
#include "engine/sql/statement/single_select.h"

namespace korval {

class TDataQuery;
class TExpEvaluator;
class TExpFieldValues;
class TExpressionVerifier;

// The first plain result column that shows the source column `fieldName`
// of the table whose correlation name is `alias` (`aliases`: each column's
// table, empty for a column that is no plain one); -1 for none. Aggregates
// are never plain columns.
int32_t FindQualifiedColumn(const std::vector<TExpToken*>& columns,
                            const std::vector<rtl::AnsiString>& aliases,
                            const rtl::AnsiString& alias, const rtl::AnsiString& fieldName);

// The result columns (indexes) that GROUP BY names: by number; a qualified
// name by the plain column showing that table's column; a bare name by the
// source column a plain column shows, else by result name. Verifies
// HAVING, which needs GROUP BY. `aliases` as for FindQualifiedColumn.
std::vector<int32_t> BindGroupByColumns(const TDataQuery& query, TExpressionVerifier& verifier,
                                        const std::vector<TExpToken*>& columns,
                                        const std::vector<rtl::AnsiString>& names,
                                        const std::vector<rtl::AnsiString>& aliases);

// Folds `value` (of the result type, not NULL) into `running` (NULL when
// nothing was folded yet) for one calculation, as the grouping does row by
// row. `scale` is a BCD result's number of decimals. False when an integer
// sum leaves its result type (`running` then holds no sum).
bool AccumulateValue(TResultCalculation calculation, uint8_t resultType, TResultValue& running,
                     const TResultValue& value, uint8_t scale);

// Writes a result value into a token's value (NULL: the token's null flag).
void PutTokenValue(TExpToken& token, const TResultValue& value);

// A value of a merged query's column in this statement's column type
// (`column`: its type, size and scale); false when it cannot be converted.
bool ConvertResultValue(const TResultValue& value, const TExpToken& column, TResultValue& result);

// The rows of one UNION, INTERSECT or EXCEPT [ALL] operand folded into the
// result so far. Rows are the same when every column's null flag and
// bytes are: NULLs match NULLs. Without ALL the result is first made
// distinct; UNION appends the rows it lacks, INTERSECT keeps the rows with
// a partner (with ALL: one partner each), EXCEPT removes one row per
// incoming row. The order of the rows that stay is kept.
void MergeRows(TMergeType type, std::vector<std::vector<TResultValue>>& rows,
               std::vector<std::vector<TResultValue>> incoming);

// A column or aggregate argument that is a stored field, read from the
// record's bytes (stored_value.h) instead of evaluated. Field is null for
// one that is evaluated.
struct TStoredRead {
  const TFieldDefinition* Field = nullptr;
  const uint8_t* const* Record = nullptr;  // where the record read from is
  bool Pseudo = false;                     // IsPseudoField
};

class TGroupedRows {
public:
  struct TColumn {
    TExpToken* Tree = nullptr;  // the column's verified tree (an aggregate's call)
    TResultCalculation Kind = rcNone;
    bool OverAggregates = false;  // an expression whose aggregates are computed per group
  };
  using TRow = TResultRow;

  // `groupColumns` are result column indexes (empty: one group of every
  // row, answered even when there are no rows). `having` and `orderTrees`
  // (null entries: ordered by a result column) are verified trees.
  // `storedRead` tells how a plain column's tree is read from the record
  // (none given: every value is evaluated).
  TGroupedRows(std::vector<TColumn> columns, std::vector<int32_t> groupColumns, TExpToken* having,
               std::vector<TExpToken*> orderTrees, int32_t recordSize, int32_t localeID,
               const std::function<TStoredRead(const TExpToken&)>& storedRead = {});
  ~TGroupedRows();
  TGroupedRows(const TGroupedRows&) = delete;
  TGroupedRows& operator=(const TGroupedRows&) = delete;

  // One candidate row: `record` read by `fields`.
  void AccumulateRecord(const uint8_t* record, TExpFieldValues& fields);
  // The finished groups in result order: `order` answers the positions of
  // the groups' rows in that order (running sums accumulate down it).
  std::vector<TRow> Finish(
      const std::function<std::vector<size_t>(const std::vector<TRow>&)>& order);

private:
  struct TSlot;
  struct TCell;
  struct TGroup;
  class TFirstRow;

  void AddSlots(TExpToken* tree, bool inTree,
                const std::function<TStoredRead(const TExpToken&)>& storedRead);
  TGroup& FindGroup(const uint8_t* record, TExpFieldValues& fields, TExpEvaluator& onRecord);
  TGroup& AddGroup(const uint8_t* record, TExpFieldValues& fields, TExpEvaluator& onRecord);
  void FoldStored(const TSlot& slot, TCell& cell);
  void FoldEvaluated(TSlot& slot, TCell& cell, TExpEvaluator& onRecord);
  void FoldValue(const TSlot& slot, TCell& cell, const TResultValue& value);
  void FinalizeAverages(TGroup& group);
  void EvaluateAggregateExpressions(TGroup& group, TRow& row, TExpFieldValues* fields);
  bool HavingAccepts(TGroup& group, TExpFieldValues* fields);
  void LoadSlots(const TGroup& group);
  void UnloadSlots() noexcept;

  std::vector<TColumn> FColumns;
  std::vector<int32_t> FGroupColumns;
  TExpToken* FHaving;
  std::vector<TExpToken*> FOrderTrees;
  int32_t FRecordSize;
  int32_t FLocaleID;
  std::vector<TSlot> FSlots;             // one per aggregate call
  std::vector<int32_t> FColumnSlots;     // per column: its slot, or -1
  std::vector<TStoredRead> FGroupReads;  // per GROUP BY column: how it is read
  TResultValue FArgument;                // one aggregate argument's value
  std::vector<TResultValue> FPlain;      // one row's evaluated group columns
  std::string FKey;                      // room for the row's group key
  std::vector<std::unique_ptr<TGroup>> FGroups;
  TGroupIndex FGroupIndex;             // their numbers in FGroups by key
  TExpFieldValues* FFields = nullptr;  // the reader of the stored first records
};

}  // namespace korval
