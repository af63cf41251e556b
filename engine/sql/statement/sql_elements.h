#pragma once
// The parse elements of an SQL statement: what the statement parser reads
// out of the text, one object per result column, source table, join, ORDER
// BY and GROUP BY item, assigned column and value, column definition and
// index definition. Each element belongs to one TDataQuery and owns its
// expression trees; preparation fills the remaining fields later.
//
// Names are CP932 text as written, without brackets or quotes. The result
// columns and source tables, which every SELECT has, keep their freed
// blocks per thread for the next statement's (kept_blocks.h).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expr/tree/exp_tree.h"
#include "engine/sql/statement/index_compression.h"
#include "engine/storage/support/kept_blocks.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataQuery;

// Statement kinds (TDataQuery::QueryType). 21 and 22 are named but no
// statement text yields them.
enum TStatementKind : uint8_t {
  skUnknown = 0,
  skSelect = 1,
  skInsert = 2,
  skUpdate = 3,
  skDelete = 4,
  skCreateTable = 5,
  skAlterTable = 6,
  skEmptyTable = 7,
  skOptimizeTable = 8,
  skExportTable = 9,
  skImportTable = 10,
  skVerifyTable = 11,
  skRepairTable = 12,
  skUpgradeTable = 13,
  skDropTable = 14,
  skRenameTable = 15,
  skCreateIndex = 16,
  skDropIndex = 17,
  skStartTransaction = 18,
  skRollback = 19,
  skCommit = 20,
  skBackup = 21,
  skRestore = 22,
};

// The kind's name used in messages ("CREATE TABLE"); "UNKNOWN" for any
// other number.
std::string_view GetStatementName(uint8_t kind) noexcept;

enum TSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

enum TMergeType : uint8_t {
  mtNone,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll,
};

enum TJoinType : uint8_t { jtInner, jtLeftOuter, jtRightOuter };

enum TResultCalculation : uint8_t {
  rcNone = 0,
  rcSum = 1,
  rcRunSum = 2,
  rcMin = 3,
  rcMax = 4,
  rcAvg = 5,
  rcStdDev = 6,
  rcStdDevSum = 7,
  rcCount = 8,
  rcList = 9,
};

// One result column of a SELECT.
class TResultField : public TKeptAllocation<TResultField> {
public:
  explicit TResultField(TDataQuery* owner) : FDataQuery(owner) {}

  // Stores a new name and, while the result name is still empty, makes it
  // the result name too ("*" never becomes a result name).
  void SetFieldName(const AnsiString& name);
  const AnsiString& FieldName() const noexcept { return FFieldName; }

  TDataQuery* FDataQuery;
  uint16_t FFieldNum = 0;
  AnsiString FAliasName;  // correlation name of the column's table
  AnsiString FResultName;
  bool FAutoResultName = true;  // until AS names the column
  bool FIsExpression = false;
  bool FIsAggregateExpression = false;
  bool FIsHidden = false;
  TResultCalculation FCalculationType = rcNone;
  AnsiString FListSeparator{","};
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;
  AnsiString FResultExpressionLiteral;
  TExpTreePtr FResultExpressionTokens;  // the AS name

private:
  AnsiString FFieldName;
};

// A table of FROM, JOIN, INSERT INTO, UPDATE or DELETE as the text names
// it.
class TSourceTable : public TKeptAllocation<TSourceTable> {
public:
  explicit TSourceTable(TDataQuery* owner) : FDataQuery(owner) {}

  // "table", a path, or "database\table"; the correlation name becomes the
  // table part (without folder and without `dataExtension`).
  void SetTableName(const AnsiString& name, std::string_view dataExtension);
  void SetAliasName(const AnsiString& alias) { FAliasName = alias; }

  TDataQuery* FDataQuery;
  AnsiString FTableName;  // as written
  AnsiString FAliasName;
  bool FExclusive = false;
  uint16_t FOutputOrder = 0;  // 1, 2, 3 ... in order of appearance
  uint16_t FJoinOrder = 0;
  int32_t FLine = 0;  // position of the table name
  int32_t FColumn = 0;
};

// An explicit JOIN ... ON.
class TJoinExpression {
public:
  TJoinExpression(TJoinType joinType, TSourceTable* target, TExpTreePtr condition)
      : FJoinType(joinType), FTargetTable(target), FExpressionTokens(std::move(condition)) {}

  TJoinType FJoinType;
  TSourceTable* FTargetTable;  // the joined table (owned by the query)
  TExpTreePtr FExpressionTokens;
  // The tables the join's target side holds, from the target on in join
  // order: more than one where a turned RIGHT OUTER JOIN keeps the tables
  // joined before it together as one side.
  uint16_t FSpan = 1;
  // The table JOIN named, when a turned RIGHT OUTER JOIN now targets
  // another: its condition may name the tables up to this one.
  TSourceTable* FWrittenTarget = nullptr;
};

// One ORDER BY item.
class TOrderByField {
public:
  explicit TOrderByField(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FFieldName;
  AnsiString FAliasName;
  uint16_t FFieldNum = 0;  // result column number of an integer item
  bool FDescending = false;
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;
};

// One GROUP BY item.
class TGroupByField {
public:
  explicit TGroupByField(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FFieldName;
  AnsiString FAliasName;
  uint16_t FFieldNum = 0;
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;
};

// One assigned column of INSERT or UPDATE ("*": every column in table
// order).
class TUpdateField {
public:
  explicit TUpdateField(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FFieldName;
  uint16_t FFieldNum = 0;
  AnsiString FAliasName;
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;
};

// One assigned value, parallel to the assigned columns.
class TUpdateValue {
public:
  explicit TUpdateValue(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;
};

// One column definition of CREATE TABLE, or a column item of ALTER TABLE.
class TCreateField {
public:
  explicit TCreateField(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FFieldName;
  AnsiString FNewFieldName;  // REDEFINE old new
  uint16_t FFieldNum = 0;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FLength = 0;   // strings: characters; bytes: size
  uint8_t FDecimals = 0;  // BCD scale
  AnsiString FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false;
  bool FRequiredSet = false;
  uint8_t FCharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool FCharCaseSet = false;
  uint8_t FCompression = 0;
  bool FCompressionSet = false;
  AnsiString FMinimumValue;
  bool FMinimumValueSet = false;
  AnsiString FMaximumValue;
  bool FMaximumValueSet = false;
  AnsiString FDefaultValue;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  uint16_t FAtPos = 0;  // AT n; 0 = none
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;  // the column name, its type sizes as arguments
  AnsiString FNewExpressionLiteral;
  TExpTreePtr FNewExpressionTokens;  // the new name of REDEFINE
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
};

// One column of an index definition.
class TCreateIndexField {
public:
  explicit TCreateIndexField(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FFieldName;
  bool FDescending = false;
  AnsiString FExpressionLiteral;
  TExpTreePtr FExpressionTokens;
};

// One index definition: a primary key (no name), CREATE INDEX, a UNIQUE
// column, an ALTER TABLE primary-key item or the text index.
class TCreateIndex {
public:
  explicit TCreateIndex(TDataQuery* owner) : FDataQuery(owner) {}

  TDataQuery* FDataQuery;
  AnsiString FIndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> FFieldsList;
  bool FUnique = false;
  bool FCaseInsensitive = false;
  TIndexCompression FCompressionLevel = icNone;
  bool FNoKeyStats = false;
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  int32_t FLine = 0;  // position of the clause
  int32_t FColumn = 0;
};

}  // namespace korval
