#pragma once
// The one row of a SELECT whose columns are aggregates and no GROUP BY:
// each aggregate column gathers the values of its argument over the rows
// the WHERE keeps and gives its result once they are read.
//
// COUNT(*) counts rows, COUNT(x) the rows where x is not NULL (0 for no
// rows). SUM, RUNSUM (one row: the sum), AVG, MIN and MAX leave NULL values
// out and are NULL when no value was gathered. Integer arguments sum
// exactly; a sum that its integer result type cannot hold is NULL. AVG of
// integers, dates and times of day is their sum divided by their count,
// cut toward zero, as its result type asks; of timestamps the plain
// quotient. MIN and MAX compare as ORDER BY does.

#include <cstdint>
#include <string_view>

#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/sql_elements.h"

namespace korval {

// The result name an aggregate column gets without AS: "Sum Of " and the
// field's name ("Count Of *" for COUNT(*)), or "Sum Of Expr" over an
// expression; empty for a kind without a name.
AnsiString AggregateColumnName(TResultCalculation kind, std::string_view fieldName,
                               bool overExpression);

class TAggregateColumn {
public:
  // `resultType` and `resultDecimals` are the aggregate call's type as the
  // verifier gave it.
  TAggregateColumn(TResultCalculation kind, uint8_t resultType, uint8_t resultDecimals);

  // Whether the result type of this kind can be given (numbers for SUM and
  // AVG, any type for MIN and MAX, COUNT).
  bool Supported() const noexcept;
  // One row's argument value (for COUNT(*) any value that is not NULL).
  void Add(const TResultValue& value);
  // COUNT(*) of `rows` rows at once.
  void AddRows(int64_t rows) noexcept { FCount += rows; }
  // Add of a float value that is not NULL, for SUM, RUNSUM and AVG.
  void AddFloat(double value) noexcept {
    ++FCount;
    FIntegral = false;
    FSum += value;
  }
  TResultValue Result() const;

private:
  TResultCalculation FKind;
  uint8_t FResultType;
  uint8_t FResultDecimals;
  int64_t FCount = 0;
  bool FIntegral = true;  // every value so far had an integer type
  int64_t FIntSum = 0;
  bool FIntOverflow = false;  // FIntSum left the 64-bit range
  long double FSum = 0;
  TResultValue FBest;
};

}  // namespace korval
