#pragma once
// TRecordCondition: a condition of column-constant comparisons joined by
// AND, tested on a record's bytes.
//
// Each column is read as the filters' reader reads it for the evaluator,
// and compared by the evaluator's rules for that pair of types (NULL only
// equal to NULL; a NULL text the empty text where texts order; a prepared
// text comparison with its partial length and case rule), without walking
// the tree for each record. It holds for a record exactly when the
// evaluator makes the tree TRUE on it (not NULL, not FALSE).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/values/exp_token.h"

namespace korval {

class TDataCursor;
struct TFieldDefinition;

class TRecordCondition {
public:
  // Null when `tree` is not of that form, a column is not a stored field
  // of `cursor`'s table, or a pair of types is one the evaluator compares
  // otherwise. The constants are taken now.
  static std::unique_ptr<TRecordCondition> Make(const TExpToken& tree, TDataCursor& cursor,
                                                int32_t localeID);

  bool Holds(const uint8_t* record) {
    for (const TTest& test : FTests) {
      if (!Holds(test, record)) return false;
    }
    return true;
  }

  // Whether a comparison is an equality (one that commonly passes few
  // records).
  bool HasEquality() const noexcept {
    for (const TTest& test : FTests)
      if (test.Op == eoEQ) return true;
    return false;
  }

private:
  // Int32: a 32-bit type met by the same type; Number: integers and
  // floats, in extended precision (exact for every 64-bit integer).
  enum class TKind : uint8_t { Int32, Number, Text };
  struct TTest {
    const TFieldDefinition* Field = nullptr;
    TExpOperator Op = eoEQ;
    TKind Kind = TKind::Int32;
    bool Prepared = false;  // a prepared text comparison (only = and <>)
    // A text = or <> that comes down to equal bytes (locale 0, whole
    // texts, case kept): tested on the record in place.
    bool SameBytes = false;
    bool Pseudo = false;  // IsPseudoField: read through ReadFieldValue
    int32_t PartialLength = 0;
    bool CaseInsensitive = false;
    int64_t Integer = 0;  // Int32
    long double Number = 0;
    std::string Text;
  };

  explicit TRecordCondition(int32_t localeID) : FLocaleID(localeID) {}

  static bool IsComparison(TExpOperator op) noexcept {
    return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE;
  }
  template <class T>
  static int Sign(T a, T b) noexcept {
    return (a > b) - (a < b);
  }

  bool Collect(const TExpToken& token, TDataCursor& cursor);
  bool Holds(const TTest& test, const uint8_t* record);

  int32_t FLocaleID;
  std::vector<TTest> FTests;
  std::vector<uint8_t> FValue;  // one column's value bytes
};

}  // namespace korval
