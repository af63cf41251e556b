#pragma once
// TSingleTableSelect: a SELECT over one source table answered as a canned
// result held in memory.
//
// The statement's trees are bound to the source table's columns once, on
// the first execution: column references get their field numbers and types
// from the opened cursor, and every tree is type-checked (WHERE with the
// boolean transformation). An execution then reads the table in physical
// order, keeps the rows the WHERE restriction accepts, builds each result
// row from the result columns, removes duplicate rows for DISTINCT, sorts
// by the ORDER BY items (stable: equal keys keep the table's order), and
// cuts the rows to TOP and the handle's row limit.
//
// Not answered here (an execution error 11950 says so): joins, aggregates
// and GROUP BY, HAVING, merged queries and result tables written by INTO.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

class TCursorDirectory;
class TDataCursor;
class TDataQuery;
class TQueryStatement;
class TExpToken;

// One value of a result row: its data type, and the value's bytes as the
// evaluator stores them (a text without its terminating zero).
struct TResultValue {
  uint8_t DataType = 0;
  bool IsNull = true;
  std::vector<uint8_t> Bytes;

  std::string_view Text() const noexcept {
    return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
  }
  // The value as a number (0 for NULL and text).
  long double Number() const noexcept;
};

// NULL first, then numbers by value, texts byte by byte; -1, 0 or 1.
int CompareResultValues(const TResultValue& a, const TResultValue& b) noexcept;

struct TSelectResult {
  std::vector<rtl::AnsiString> ColumnNames;
  std::vector<std::vector<TResultValue>> Rows;
};

// Which source rows a SELECT keeps. This is the one place where the WHERE
// tree restricts the rows: today it is evaluated per row; cursor filters
// will take its place for the conditions they can answer.
class TRowRestriction {
public:
  virtual ~TRowRestriction() = default;
  virtual bool Accepts(const uint8_t* recordBuffer) = 0;
};

class TSingleTableSelect {
public:
  // `statement` is prepared with a SELECT and outlives this object, as does
  // `directory`, which the source table is opened through. `query` is the
  // SELECT to run when it is not the statement's own (the SELECT of INSERT
  // ... SELECT).
  TSingleTableSelect(TQueryStatement& statement, TCursorDirectory& directory,
                     TDataQuery* query = nullptr);
  ~TSingleTableSelect();
  TSingleTableSelect(const TSingleTableSelect&) = delete;
  TSingleTableSelect& operator=(const TSingleTableSelect&) = delete;

  // Runs the statement with the parameter values its handle holds now.
  // Every failure is an engine error: the evaluator's floating-point and
  // conversion faults become execution errors (11950).
  TSelectResult Execute();

private:
  class TSourceReader;

  void Bind();
  void CheckSupported() const;
  TSelectResult ReadRows();

  TQueryStatement& FStatement;
  TDataQuery* FQuery;
  TCursorDirectory& FDirectory;
  std::unique_ptr<TDataCursor> FCursor;
  std::unique_ptr<TSourceReader> FReader;
  std::unique_ptr<TRowRestriction> FRestriction;
  std::vector<TExpToken*> FColumns;                      // one tree per result column
  std::vector<std::unique_ptr<TExpToken>> FStarColumns;  // the columns "*" stands for
  std::vector<rtl::AnsiString> FColumnNames;
  std::vector<TExpToken*> FOrderKeys;  // null: the result column of FOrderColumns
  std::vector<int32_t> FOrderColumns;
  std::vector<bool> FOrderDescending;
  bool FBound = false;
};

}  // namespace korval
