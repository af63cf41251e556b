/*
 * Gathers the values of one aggregate column row by row and turns them into a single result. Add
 * drops NULLs and then either replaces the best value so far or adds to two running sums, one
 * int64 and one long double. Result chooses between the sums: the integer one holds good while
 * FIntegral is still true, and the first value of another type clears that flag for good.
 * NumberResult then writes the chosen number as the bytes of the result type. Result changes no
 * state, so it can be asked again after further rows.
 */
#include "engine/sql/statement/aggregate_row.h"

#include <cstring>

#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"

namespace korval {

namespace {

bool IsIntegerType(uint8_t type) noexcept {
  return type == DATATYPE_SMALLINT || type == DATATYPE_INTEGER || type == DATATYPE_WORD ||
         type == DATATYPE_LARGEINT;
}

// Copies at most 8 bytes into a zeroed buffer, so a value shorter than its type is filled up with
// zero bytes instead of being read past its end. A type without its own case is read as 64 bits,
// so callers check IsIntegerType first.
int64_t IntegerOf(const TResultValue& value) noexcept {
  uint8_t room[8] = {};
  std::memcpy(room, value.Bytes.data(), std::min<size_t>(value.Bytes.size(), sizeof room));
  switch (value.DataType) {
    case DATATYPE_SMALLINT: {
      int16_t v;
      std::memcpy(&v, room, 2);
      return v;
    }
    // Unsigned, unlike SMALLINT: the bytes FF FF give 65535 here and -1 there.
    case DATATYPE_WORD: {
      uint16_t v;
      std::memcpy(&v, room, 2);
      return v;
    }
    case DATATYPE_INTEGER: {
      int32_t v;
      std::memcpy(&v, room, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, room, 8);
      return v;
    }
  }
}

template <typename T>
void StoreAs(TResultValue& result, T value) {
  result.Bytes.resize(sizeof(T));
  std::memcpy(result.Bytes.data(), &value, sizeof(T));
}

// `integer` (exact) or `number` in the result type.
TResultValue NumberResult(uint8_t type, uint8_t decimals, bool exact, int64_t integer,
                          long double number) {
  TResultValue result;
  result.DataType = type;
  result.IsNull = false;
  // A number that is not exact is cut toward zero on its way to an integer type: 2.9 becomes 2 and
  // -2.9 becomes -2.
  switch (type) {
    case DATATYPE_SMALLINT:
      StoreAs(result, static_cast<int16_t>(exact ? integer : static_cast<int64_t>(number)));
      break;
    case DATATYPE_WORD:
      StoreAs(result, static_cast<uint16_t>(exact ? integer : static_cast<int64_t>(number)));
      break;
    case DATATYPE_INTEGER:
      StoreAs(result, static_cast<int32_t>(exact ? integer : static_cast<int64_t>(number)));
      break;
    case DATATYPE_LARGEINT:
      StoreAs(result, exact ? integer : static_cast<int64_t>(number));
      break;
    case DATATYPE_FLOAT:
      StoreAs(result, static_cast<double>(exact ? static_cast<long double>(integer) : number));
      break;
    default: {  // BCD, from the float value
      // The double is placed at the front of the buffer and converted in place, so the buffer must
      // have room for the BCD result as well as for the input.
      uint8_t buffer[EXP_BCD_SIZE + 8] = {};
      const double value = static_cast<double>(exact ? static_cast<long double>(integer) : number);
      std::memcpy(buffer, &value, sizeof value);
      ConvertDataValue(DATATYPE_FLOAT, 8, 0, DATATYPE_BCD, EXP_BCD_SIZE, decimals, buffer);
      result.Bytes.assign(buffer, buffer + EXP_BCD_SIZE);
    }
  }
  return result;
}

}  // namespace

AnsiString AggregateColumnName(TResultCalculation kind, std::string_view fieldName,
                               bool overExpression) {
  // Indexed by the kind's numeric value, so the order here must follow TResultCalculation. A
  // nullptr entry, like a kind past the end, gives an empty name.
  static constexpr const char* PREFIXES[] = {
      nullptr,       "Sum Of ",    "Running Sum Of ", "Min Of ",   "Max Of ",
      "Average Of ", "StdDev Of ", nullptr,           "Count Of ", "List Of "};
  if (kind >= std::size(PREFIXES) || PREFIXES[kind] == nullptr) return {};
  if (!overExpression) return AnsiString(PREFIXES[kind]) + AnsiString(fieldName);
  // The expression form of LIST is spelled with a small "of".
  return kind == rcList ? AnsiString("List of Expr") : AnsiString(PREFIXES[kind]) + "Expr";
}

TAggregateColumn::TAggregateColumn(TResultCalculation kind, uint8_t resultType,
                                   uint8_t resultDecimals)
    : FKind(kind), FResultType(resultType), FResultDecimals(resultDecimals) {}

bool TAggregateColumn::Supported() const noexcept {
  switch (FKind) {
    case rcCount:
    case rcMin:
    case rcMax:
      return true;
    case rcSum:
    case rcRunSum:
    case rcAvg:
      return IsIntegerType(FResultType) || FResultType == DATATYPE_FLOAT ||
             FResultType == DATATYPE_BCD;
    default:
      return false;
  }
}

void TAggregateColumn::Add(const TResultValue& value) {
  // Returning before the count is raised keeps NULLs out of COUNT(x) and out of AVG's divisor.
  if (value.IsNull) return;
  ++FCount;
  switch (FKind) {
    case rcMin:
    case rcMax: {
      const int c = FBest.IsNull ? 0 : CompareResultValues(value, FBest);
      // The comparison is strict, so of equal values the one gathered first stays.
      if (FBest.IsNull || (FKind == rcMin ? c < 0 : c > 0)) FBest = value;
      break;
    }
    case rcSum:
    case rcRunSum:
    case rcAvg:
      if (IsIntegerType(value.DataType)) {
        // Both sums are kept because a later value may not be an integer. After 1, 2 and 0.5,
        // FIntSum is 3 but FSum is 3.5, and Result uses the latter.
        FIntSum += IntegerOf(value);
        FSum += static_cast<long double>(IntegerOf(value));
      } else if (value.DataType == DATATYPE_FLOAT && value.Bytes.size() >= 8) {
        // Number's value of a float, read in place.
        FIntegral = false;
        FSum += DecodeDouble(value.Bytes.data());
      } else {
        FIntegral = false;
        FSum += value.Number();
      }
      break;
    default:
      break;
  }
}

TResultValue TAggregateColumn::Result() const {
  switch (FKind) {
    case rcCount:
      return NumberResult(FResultType, 0, true, FCount, 0);
    case rcMin:
    case rcMax:
      return FBest;
    default:
      break;
  }
  TResultValue none;
  none.DataType = FResultType;
  // Has to come before the averages below, which divide by FCount.
  if (FCount == 0) return none;
  if (FKind == rcAvg) {
    // Integer division: a sum of 7 over 2 values gives 3, and -7 gives -3. With a FLOAT or BCD
    // result type the same integers take the branch below and give 3.5.
    if (FIntegral && IsIntegerType(FResultType))
      return NumberResult(FResultType, FResultDecimals, true, FIntSum / FCount, 0);
    return NumberResult(FResultType, FResultDecimals, false, 0,
                        FSum / static_cast<long double>(FCount));
  }
  return NumberResult(FResultType, FResultDecimals, FIntegral, FIntSum, FSum);
}

}  // namespace korval
