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

int64_t IntegerOf(const TResultValue& value) noexcept {
  uint8_t room[8] = {};
  std::memcpy(room, value.Bytes.data(), std::min<size_t>(value.Bytes.size(), sizeof room));
  switch (value.DataType) {
    case DATATYPE_SMALLINT: {
      int16_t v;
      std::memcpy(&v, room, 2);
      return v;
    }
    case DATATYPE_WORD: {
      uint16_t v;
      std::memcpy(&v, room, 2);
      return v;
    }
    case DATATYPE_INTEGER:
    case DATATYPE_DATE:
    case DATATYPE_TIME: {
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

// Day numbers and times of day are summed and averaged as integers.
bool IsDayOrTimeType(uint8_t type) noexcept {
  return type == DATATYPE_DATE || type == DATATYPE_TIME;
}

// Whether an exact integer fits an integer result type.
bool FitsIntegerType(uint8_t type, int64_t value) noexcept {
  switch (type) {
    case DATATYPE_SMALLINT:
      return value >= INT16_MIN && value <= INT16_MAX;
    case DATATYPE_WORD:
      return value >= 0 && value <= UINT16_MAX;
    case DATATYPE_INTEGER:
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      return value >= INT32_MIN && value <= INT32_MAX;
    default:
      return true;
  }
}

// `integer` (exact) or `number` in the result type; NULL for an exact
// integer that an integer result type cannot hold.
TResultValue NumberResult(uint8_t type, uint8_t decimals, bool exact, int64_t integer,
                          long double number) {
  TResultValue result;
  result.DataType = type;
  if (exact && !FitsIntegerType(type, integer)) return result;
  result.IsNull = false;
  switch (type) {
    case DATATYPE_SMALLINT:
      StoreAs(result, static_cast<int16_t>(exact ? integer : static_cast<int64_t>(number)));
      break;
    case DATATYPE_WORD:
      StoreAs(result, static_cast<uint16_t>(exact ? integer : static_cast<int64_t>(number)));
      break;
    case DATATYPE_INTEGER:
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      StoreAs(result, static_cast<int32_t>(exact ? integer : static_cast<int64_t>(number)));
      break;
    case DATATYPE_LARGEINT:
      StoreAs(result, exact ? integer : static_cast<int64_t>(number));
      break;
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
      StoreAs(result, static_cast<double>(exact ? static_cast<long double>(integer) : number));
      break;
    default: {  // BCD, from the float value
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
      return IsIntegerType(FResultType) || FResultType == DATATYPE_FLOAT ||
             FResultType == DATATYPE_BCD;
    case rcAvg:
      return IsIntegerType(FResultType) || FResultType == DATATYPE_FLOAT ||
             FResultType == DATATYPE_BCD || IsDayOrTimeType(FResultType) ||
             FResultType == DATATYPE_TIMESTAMP;
    default:
      return false;
  }
}

void TAggregateColumn::Add(const TResultValue& value) {
  if (value.IsNull) return;
  ++FCount;
  switch (FKind) {
    case rcMin:
    case rcMax: {
      const int c = FBest.IsNull ? 0 : CompareResultValues(value, FBest);
      if (FBest.IsNull || (FKind == rcMin ? c < 0 : c > 0)) FBest = value;
      break;
    }
    case rcSum:
    case rcRunSum:
    case rcAvg:
      if (IsIntegerType(value.DataType) || IsDayOrTimeType(value.DataType)) {
        // Exact while it fits 64 bits; past that the sum is no integer of
        // any result type.
        const int64_t v = IntegerOf(value);
        FIntOverflow = FIntOverflow || __builtin_add_overflow(FIntSum, v, &FIntSum);
        FSum += static_cast<long double>(v);
      } else if ((value.DataType == DATATYPE_FLOAT || value.DataType == DATATYPE_TIMESTAMP) &&
                 value.Bytes.size() >= 8) {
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
  if (FCount == 0) return none;
  const bool integral = IsIntegerType(FResultType) || IsDayOrTimeType(FResultType);
  if (FKind == rcAvg) {
    // An average lies among the values: it fits their type.
    if (FIntegral && integral && !FIntOverflow)
      return NumberResult(FResultType, FResultDecimals, true, FIntSum / FCount, 0);
    return NumberResult(FResultType, FResultDecimals, false, 0,
                        FSum / static_cast<long double>(FCount));
  }
  // An integer sum that its type cannot hold is NULL.
  if (FIntegral && integral && FIntOverflow) return none;
  return NumberResult(FResultType, FResultDecimals, FIntegral, FIntSum, FSum);
}

}  // namespace korval
