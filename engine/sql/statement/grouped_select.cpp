// Grouping: groups found by a hash of their key, aggregates folded row by
// row, then ordered, finalised and filtered by HAVING.

#include "engine/sql/statement/grouped_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/cursor/core/data_cursor.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/joined_sources.h"
#include "engine/sql/statement/stored_value.h"
#include "platform/rtl/cp932.h"

namespace korval {

namespace {

TResultCalculation CalculationOf(TExpOperator op) noexcept {
  switch (op) {
    case eoSUM:
      return rcSum;
    case eoRUNSUM:
      return rcRunSum;
    case eoMIN:
      return rcMin;
    case eoMAX:
      return rcMax;
    case eoAVG:
      return rcAvg;
    case eoSTDDEV:
      return rcStdDev;
    case eoCOUNT:
      return rcCount;
    case eoLIST:
      return rcList;
    default:
      return rcNone;
  }
}

template <typename T>
T Load(const TResultValue& v) noexcept {
  T x{};
  std::memcpy(&x, v.Bytes.data(), std::min(sizeof x, v.Bytes.size()));
  return x;
}

template <typename T>
void Store(TResultValue& v, T x) {
  v.IsNull = false;
  v.Bytes.resize(sizeof x);
  std::memcpy(v.Bytes.data(), &x, sizeof x);
}

// A BCD of `scale` decimals holding `units` currency units (1/10000).
void StoreBcdUnits(TResultValue& v, long double units, uint8_t scale) {
  TExpToken token;
  token.SetDataType(DATATYPE_BCD);
  token.SetDataSize(EXP_BCD_SIZE);
  token.SetDataDecimals(scale);
  token.SetIsNull(false);
  StoreCurrencyUnits(token, units, scale);
  v = TakeValue(token);
}

long double BcdNumber(const TResultValue& v) noexcept { return v.Number(); }

// -1, 0 or 1: the order of two non-null values of one type.
int CompareTyped(uint8_t type, const TResultValue& a, const TResultValue& b) noexcept {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  switch (type) {
    case DATATYPE_INTEGER:
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      return sign(Load<int32_t>(a), Load<int32_t>(b));
    case DATATYPE_SMALLINT:
      return sign(Load<int16_t>(a), Load<int16_t>(b));
    case DATATYPE_WORD:
      return sign(Load<uint16_t>(a), Load<uint16_t>(b));
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
      return sign(Load<double>(a), Load<double>(b));
    case DATATYPE_LARGEINT:
      return sign(Load<int64_t>(a), Load<int64_t>(b));
    default:
      return CompareResultValues(a, b);
  }
}

// One value of the bytes a row is compared by, put at `used` bytes into
// `key` (grown as needed; its size is room, not the key's length): its
// null flag, then its size and bytes (`bytes` null: NULL). Answers the
// length so far.
[[gnu::always_inline]] inline size_t PutKeyValue(std::string& key, size_t used,
                                                 const uint8_t* bytes, size_t size) {
  const size_t length = used + 1 + (bytes != nullptr ? sizeof(uint32_t) + size : 0);
  if (length > key.size()) key.resize(std::max(length, key.size() * 2));
  auto* at = reinterpret_cast<uint8_t*>(key.data()) + used;
  at[0] = bytes != nullptr ? 1 : 0;
  if (bytes != nullptr) {
    const auto count = static_cast<uint32_t>(size);
    std::memcpy(at + 1, &count, sizeof count);
    CopyValueBytes(at + 1 + sizeof count, bytes, size);
  }
  return length;
}

// The bytes a row is compared by: each value's null flag, size and bytes.
std::string RowKey(const std::vector<TResultValue>& values) {
  std::string key;
  size_t used = 0;
  for (const TResultValue& v : values)
    used = PutKeyValue(key, used, v.IsNull ? nullptr : v.Bytes.data(), v.Bytes.size());
  key.resize(used);
  return key;
}

// How a value of one type adds into a running sum of a result type in
// place, as that type's number: of the same type, or an integer widened
// to the sum's (SMALLINT and WORD sum as INTEGER, INTEGER as LARGEINT).
enum TInPlaceSum : uint8_t {
  isNone,
  isInt32,
  isInt64,
  isFloat,
  isInt16To32,
  isWordTo32,
  isInt32To64
};

TInPlaceSum InPlaceSumOf(uint8_t valueType, uint8_t resultType) noexcept {
  switch (resultType) {
    case DATATYPE_INTEGER:
      if (valueType == DATATYPE_SMALLINT) return isInt16To32;
      if (valueType == DATATYPE_WORD) return isWordTo32;
      [[fallthrough]];
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      return valueType == resultType ? isInt32 : isNone;
    case DATATYPE_LARGEINT:
      if (valueType == DATATYPE_INTEGER) return isInt32To64;
      return valueType == resultType ? isInt64 : isNone;
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
      return valueType == resultType ? isFloat : isNone;
    default:
      return isNone;
  }
}

// The bytes of the running sum and of the value added.
size_t SumWidth(TInPlaceSum sum) noexcept {
  return sum == isInt32 || sum == isInt16To32 || sum == isWordTo32 ? 4 : 8;
}
size_t ValueWidth(TInPlaceSum sum) noexcept {
  switch (sum) {
    case isInt16To32:
    case isWordTo32:
      return 2;
    case isInt32:
    case isInt32To64:
      return 4;
    default:
      return 8;
  }
}

// The running sum's bytes plus the value's: integers wrap in the sum's
// width rather than overflow.
inline void AddInPlace(TInPlaceSum sum, uint8_t* running, const uint8_t* value) noexcept {
  const auto add = [&](auto x, auto y, auto wrap) {
    std::memcpy(&x, running, sizeof x);
    std::memcpy(&y, value, sizeof y);
    x = static_cast<decltype(x)>(static_cast<decltype(wrap)>(x) + static_cast<decltype(wrap)>(y));
    std::memcpy(running, &x, sizeof x);
  };
  switch (sum) {
    case isInt32:
      return add(int32_t{}, int32_t{}, uint32_t{});
    case isInt16To32:
      return add(int32_t{}, int16_t{}, uint32_t{});
    case isWordTo32:
      return add(int32_t{}, uint16_t{}, uint32_t{});
    case isInt64:
      return add(int64_t{}, int64_t{}, uint64_t{});
    case isInt32To64:
      return add(int64_t{}, int32_t{}, uint64_t{});
    case isFloat:
      return add(double{}, double{}, double{});
    default:
      return;
  }
}

constexpr uint8_t ZERO_SUM[8] = {};

bool IsCountAllArgument(const TExpToken* argument) noexcept {
  return argument == nullptr ||
         (argument->TokenType() == etFIELD && argument->FieldName() == std::string_view("*"));
}

}  // namespace

// Also stores a group's value in an aggregate call that an expression reads
// as a constant.
void PutTokenValue(TExpToken& token, const TResultValue& value) {
  if (value.IsNull) {
    SetNullValue(token);
    return;
  }
  token.SetIsNull(false);
  if (IsExpTextType(value.DataType)) {
    WriteText(token, value.Text());
    return;
  }
  token.SetDataSize(static_cast<int32_t>(value.Bytes.size()));
  if (!value.Bytes.empty()) std::memcpy(token.Value(), value.Bytes.data(), value.Bytes.size());
}

std::vector<int32_t> BindGroupByColumns(const TDataQuery& query, TExpressionVerifier& verifier,
                                        const std::vector<TExpToken*>& columns,
                                        const std::vector<rtl::AnsiString>& names) {
  std::vector<int32_t> groupColumns;
  if (query.FGroupByFields.empty()) {
    if (TExpToken* having = query.FHavingExpressionTokens.get())
      verifier.GeneralError(having,
                            "A GROUP BY clause must exist in order to use the HAVING clause");
    return groupColumns;
  }
  for (const auto& item : query.FGroupByFields) {
    const TExpToken* written = item->FExpressionTokens.get();
    int32_t found = -1;
    if (item->FFieldNum > 0) {
      if (item->FFieldNum > columns.size())
        verifier.ExpectedExpressionError(written, "column number");
      found = item->FFieldNum - 1;
    } else {
      // A plain column of that source name first, aggregates skipped; then
      // a result name.
      for (size_t c = 0; c < columns.size() && found < 0; ++c) {
        const TExpToken* column = columns[c];
        if (column->TokenType() == etFIELD &&
            rtl::SameTextMbcs(column->FieldName(), item->FFieldName))
          found = static_cast<int32_t>(c);
      }
      for (size_t c = 0; c < names.size() && found < 0; ++c) {
        if (!IsAggregateToken(columns[c]) && rtl::SameTextMbcs(names[c], item->FFieldName))
          found = static_cast<int32_t>(c);
      }
      if (found < 0 || item->FFieldName.empty())
        verifier.ExpectedExpressionError(written, "column name");
    }
    if (IsAggregateToken(columns[found])) verifier.ExpectedExpressionError(written, "column name");
    if (columns[found]->DataType() == DATATYPE_BLOB) {
      verifier.GeneralError(written, item->FFieldNum > 0 ? "Invalid GROUP BY BLOB column number"
                                                         : "Invalid GROUP BY BLOB column name");
    }
    groupColumns.push_back(found);
  }
  if (TExpToken* having = query.FHavingExpressionTokens.get()) {
    verifier.VerifyExpression(having, true, false);
    // Every aggregate HAVING tests is one the select list computes.
    std::vector<AnsiString> computed;
    std::function<void(const TExpToken*, bool)> collect = [&](const TExpToken* t, bool check) {
      if (t == nullptr) return;
      if (IsAggregateToken(t)) {
        const AnsiString text = ExpressionToText(t);
        if (!check) {
          computed.push_back(text);
        } else if (std::none_of(computed.begin(), computed.end(),
                                [&](const AnsiString& c) { return rtl::SameTextMbcs(c, text); })) {
          verifier.GeneralError(t, "Expression in HAVING clause not found in source columns");
        }
        return;
      }
      collect(t->LeftExpToken(), check);
      collect(t->RightExpToken(), check);
      for (const TExpToken* argument : t->ArgumentExpTokens()) collect(argument, check);
    };
    for (const TExpToken* column : columns) collect(column, false);
    collect(having, true);
  }
  return groupColumns;
}

bool ConvertResultValue(const TResultValue& value, const TExpToken& column, TResultValue& result) {
  if (value.IsNull || value.DataType == column.DataType()) {
    result = value;
    return true;
  }
  TExpToken source;
  source.SetDataType(value.DataType);
  source.SetDataSize(static_cast<int32_t>(value.Bytes.size()) + 1);
  PutTokenValue(source, value);
  TExpToken target;
  target.SetDataType(column.DataType());
  target.SetSubType(column.SubType());
  target.SetDataSize(std::max(column.DataSize(), 1));
  target.SetDataDecimals(column.DataDecimals());
  target.SetIsNull(false);
  AssignConvertedValue(target, source);
  if (target.IsNull()) return false;
  result = TakeValue(target);
  return true;
}

void MergeRows(TMergeType type, std::vector<std::vector<TResultValue>>& rows,
               std::vector<std::vector<TResultValue>> incoming) {
  using TRows = std::vector<std::vector<TResultValue>>;
  std::unordered_multimap<std::string, size_t> index;
  auto keep = [&](const std::vector<bool>& kept) {
    TRows stay;
    for (size_t r = 0; r < rows.size(); ++r)
      if (kept[r]) stay.push_back(std::move(rows[r]));
    rows = std::move(stay);
  };
  // Without ALL the hash is unique: a row whose hash repeats an earlier
  // one's goes.
  const bool unique = type == mtUnion || type == mtIntersect || type == mtExcept;
  std::vector<bool> kept(rows.size(), true);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string key = RowKey(rows[r]);
    if (unique && index.count(key) != 0)
      kept[r] = false;
    else
      index.emplace(std::move(key), r);
  }
  if (unique) {
    keep(kept);
    index.clear();
    for (size_t r = 0; r < rows.size(); ++r) index.emplace(RowKey(rows[r]), r);
  }
  switch (type) {
    case mtUnionAll:
      for (auto& row : incoming) rows.push_back(std::move(row));
      return;
    case mtUnion:
      for (auto& row : incoming) {
        std::string key = RowKey(row);
        if (index.count(key) != 0) continue;
        index.emplace(std::move(key), rows.size());
        rows.push_back(std::move(row));
      }
      return;
    case mtIntersect:
    case mtIntersectAll: {
      std::vector<bool> marked(rows.size(), false);
      for (const auto& row : incoming) {
        const auto range = index.equal_range(RowKey(row));
        // The first unmarked row of the hash, in result order.
        size_t best = rows.size();
        for (auto it = range.first; it != range.second; ++it)
          if (!marked[it->second]) best = std::min(best, it->second);
        if (best < rows.size()) marked[best] = true;
      }
      keep(marked);
      return;
    }
    case mtExcept:
    case mtExceptAll: {
      std::vector<bool> alive(rows.size(), true);
      for (const auto& row : incoming) {
        const auto range = index.equal_range(RowKey(row));
        size_t first = rows.size();
        for (auto it = range.first; it != range.second; ++it)
          if (alive[it->second]) first = std::min(first, it->second);
        if (first < rows.size()) alive[first] = false;
      }
      keep(alive);
      return;
    }
    default:
      return;
  }
}

void AccumulateValue(TResultCalculation calculation, uint8_t resultType, TResultValue& running,
                     const TResultValue& value, uint8_t scale) {
  if (value.IsNull) return;
  switch (calculation) {
    case rcSum:
    case rcRunSum:
    case rcAvg:
      if (running.IsNull) {
        running = value;
        return;
      }
      if (resultType == DATATYPE_BCD) {
        StoreBcdUnits(running, (BcdNumber(running) + BcdNumber(value)) * 10000.0L, scale);
      } else if (const TInPlaceSum sum = InPlaceSumOf(resultType, resultType); sum != isNone) {
        // Each side's bytes up to the width, missing ones zero.
        uint8_t next[8] = {};
        std::memcpy(next, value.Bytes.data(), std::min(sizeof next, value.Bytes.size()));
        running.Bytes.resize(SumWidth(sum));
        AddInPlace(sum, running.Bytes.data(), next);
      }
      return;
    case rcMin:
    case rcMax: {
      if (running.IsNull) {
        running = value;
        return;
      }
      switch (resultType) {
        case DATATYPE_BOOLEAN:
        case DATATYPE_BYTES:
        case DATATYPE_VARBYTES:
          return;  // not folded: the group's first value stays
        default:
          break;
      }
      const int c = CompareTyped(resultType, value, running);
      if (calculation == rcMin ? c < 0 : c > 0) running = value;
      return;
    }
    case rcStdDev:
      Store(running, (running.IsNull ? 0.0 : Load<double>(running)) + Load<double>(value));
      return;
    case rcCount:
      Store(running, (running.IsNull ? int64_t{0} : Load<int64_t>(running)) + 1);
      return;
    default:
      return;
  }
}

// One aggregate call: what it folds and the type it folds into.
struct TGroupedRows::TSlot {
  TExpToken* Call = nullptr;
  TExpToken* Argument = nullptr;  // null: COUNT(*)
  TResultCalculation Kind = rcNone;
  bool InTree = false;                 // read as a constant by an expression or HAVING
  std::unique_ptr<TExpToken> Scratch;  // the argument converted to the result type
  std::string Separator{","};
  // The argument read from the record's bytes: for COUNT, and for a SUM,
  // RUNSUM, AVG, MIN or MAX whose argument has the result type (no text).
  TStoredRead Stored;
  TInPlaceSum InPlace = isNone;  // how that argument adds into the running value's bytes
};

// A group's running state of one aggregate call.
struct TGroupedRows::TCell {
  TResultValue Value;  // SUM, RUNSUM, MIN, MAX, LIST; AVG: the sum; STDDEV: the squares
  int64_t Count = 0;   // COUNT; AVG and STDDEV: the values folded
  double Sum = 0;      // STDDEV: the sum of the values
};

struct TGroupedRows::TGroup {
  std::vector<TResultValue> Values;  // the first row's plain columns
  std::vector<TResultValue> Keys;
  std::vector<TCell> Cells;
  // The first row, for HAVING: the record read, and over a join the other
  // tables' records (empty: the NULL record of an outer join).
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Joined;
};

// A group's first row made the current row of the fields that read it, for
// as long as this object lives.
class TGroupedRows::TFirstRow {
public:
  TFirstRow(const TGroup& group, TExpFieldValues* fields)
      : FJoin(dynamic_cast<TJoinedSources*>(fields)) {
    Record = group.Record.empty() ? nullptr : group.Record.data();
    if (FJoin == nullptr || group.Joined.size() + 1 != FJoin->Sources.size()) return;
    for (size_t k = 0; k < FJoin->Sources.size(); ++k) {
      const uint8_t*& current = FJoin->Sources[k].Record;
      FSaved.push_back(current);
      if (k == 0)
        current = Record;
      else
        current = group.Joined[k - 1].empty() ? nullptr : group.Joined[k - 1].data();
    }
  }
  ~TFirstRow() {
    for (size_t k = 0; k < FSaved.size(); ++k) FJoin->Sources[k].Record = FSaved[k];
  }
  TFirstRow(const TFirstRow&) = delete;
  TFirstRow& operator=(const TFirstRow&) = delete;

  const uint8_t* Record;

private:
  TJoinedSources* FJoin;
  std::vector<const uint8_t*> FSaved;
};

TGroupedRows::TGroupedRows(std::vector<TColumn> columns, std::vector<int32_t> groupColumns,
                           TExpToken* having, std::vector<TExpToken*> orderTrees,
                           int32_t recordSize, int32_t localeID,
                           const std::function<TStoredRead(const TExpToken&)>& storedRead)
    : FColumns(std::move(columns)),
      FGroupColumns(std::move(groupColumns)),
      FHaving(having),
      FOrderTrees(std::move(orderTrees)),
      FRecordSize(recordSize),
      FLocaleID(localeID) {
  for (const TColumn& column : FColumns) {
    FColumnSlots.push_back(column.Kind != rcNone ? static_cast<int32_t>(FSlots.size()) : -1);
    if (column.Kind != rcNone) AddSlots(column.Tree, false, storedRead);
  }
  for (const TColumn& column : FColumns)
    if (column.OverAggregates) AddSlots(column.Tree, true, storedRead);
  AddSlots(FHaving, true, storedRead);
  for (const int32_t c : FGroupColumns)
    FGroupReads.push_back(storedRead ? storedRead(*FColumns[c].Tree) : TStoredRead{});
  FPlain.resize(FColumns.size());
}

TGroupedRows::~TGroupedRows() = default;

// Every aggregate call in `tree` gets a slot of its own.
void TGroupedRows::AddSlots(TExpToken* tree, bool inTree,
                            const std::function<TStoredRead(const TExpToken&)>& storedRead) {
  if (tree == nullptr) return;
  if (IsAggregateToken(tree)) {
    TSlot slot;
    slot.Call = tree;
    slot.Kind = CalculationOf(tree->TokenOperator());
    slot.InTree = inTree;
    TExpToken* argument = tree->GetArgumentExpToken(0);
    slot.Argument = slot.Kind == rcCount && IsCountAllArgument(argument) ? nullptr : argument;
    if (slot.Kind == rcList) {
      if (TExpToken* separator = tree->GetArgumentExpToken(1)) {
        EvaluateExpression(*separator, nullptr, nullptr, FLocaleID);
        if (!separator->IsNull()) slot.Separator = TokenText(*separator);
      }
    }
    slot.Scratch = std::make_unique<TExpToken>();
    const bool text = slot.Kind == rcList;
    slot.Scratch->SetDataType(text ? static_cast<uint8_t>(DATATYPE_STRING) : tree->DataType());
    slot.Scratch->SetSubType(text ? 0 : tree->SubType());
    slot.Scratch->SetDataSize(text ? EXP_MAX_STRING_LENGTH + 1 : tree->DataSize());
    slot.Scratch->SetDataDecimals(tree->DataDecimals());
    if (slot.Argument != nullptr && storedRead) {
      const uint8_t type = tree->DataType();
      const bool sum = slot.Kind == rcSum || slot.Kind == rcRunSum || slot.Kind == rcAvg;
      const bool ownType = slot.Argument->DataType() == type && !IsExpTextType(type);
      const TInPlaceSum inPlace = sum ? InPlaceSumOf(slot.Argument->DataType(), type) : isNone;
      if (slot.Kind == rcCount || inPlace != isNone ||
          (ownType && (sum || slot.Kind == rcMin || slot.Kind == rcMax)))
        slot.Stored = storedRead(*slot.Argument);
      // A field of another width than the value's is summed by value, and
      // a widened one then evaluated.
      if (slot.Stored.Field != nullptr && inPlace != isNone &&
          slot.Stored.Field->DataSize == ValueWidth(inPlace))
        slot.InPlace = inPlace;
      else if (slot.Kind != rcCount && !ownType)
        slot.Stored = {};
    }
    FSlots.push_back(std::move(slot));
    return;
  }
  AddSlots(tree->LeftExpToken(), inTree, storedRead);
  AddSlots(tree->RightExpToken(), inTree, storedRead);
  for (TExpToken* argument : tree->ArgumentExpTokens()) AddSlots(argument, inTree, storedRead);
}

void TGroupedRows::AccumulateRecord(const uint8_t* record, TExpFieldValues& fields) {
  FFields = &fields;
  TExpEvaluator onRecord({record, &fields, FLocaleID, nullptr});
  TGroup& group = FindGroup(record, fields, onRecord);
  TCell* cell = group.Cells.data();
  for (TSlot& slot : FSlots) {
    if (slot.Argument == nullptr)
      ++cell->Count;  // COUNT(*)
    else if (slot.Stored.Field != nullptr)
      FoldStored(slot, *cell);
    else
      FoldEvaluated(slot, *cell, onRecord);
    ++cell;
  }
}

// The row's group: the one its key names, else a new one it starts.
TGroupedRows::TGroup& TGroupedRows::FindGroup(const uint8_t* record, TExpFieldValues& fields,
                                              TExpEvaluator& onRecord) {
  size_t used = 0;
  for (size_t g = 0; g < FGroupColumns.size(); ++g) {
    TExpToken& tree = *FColumns[FGroupColumns[g]].Tree;
    const TStoredRead& read = FGroupReads[g];
    size_t size = 0;
    const uint8_t* bytes = nullptr;
    if (read.Field != nullptr) {
      bytes = StoredValueBytes(*read.Field, read.Pseudo, tree.DataType(), *read.Record, size);
    } else {
      onRecord.Evaluate(tree);
      TResultValue& value = FPlain[FGroupColumns[g]];
      TakeValueInto(tree, value);
      bytes = value.IsNull ? nullptr : value.Bytes.data();
      size = value.Bytes.size();
    }
    used = PutKeyValue(FKey, used, bytes, size);
  }
  const uint32_t number = FGroupIndex.FindOrAdd({FKey.data(), used});
  if (number < FGroups.size()) return *FGroups[number];
  return AddGroup(record, fields, onRecord);
}

// A group started by the row: its plain columns, ORDER BY keys and, for
// HAVING, the records read.
TGroupedRows::TGroup& TGroupedRows::AddGroup(const uint8_t* record, TExpFieldValues& fields,
                                             TExpEvaluator& onRecord) {
  std::vector<TResultValue>& plain = FPlain;
  for (size_t g = 0; g < FGroupColumns.size(); ++g) {
    const TStoredRead& read = FGroupReads[g];
    const int32_t c = FGroupColumns[g];
    if (read.Field != nullptr)
      TakeStoredValue(*read.Field, read.Pseudo, FColumns[c].Tree->DataType(), *read.Record,
                      plain[c]);
  }
  auto group = std::make_unique<TGroup>();
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const TColumn& column = FColumns[c];
    if (column.Kind != rcNone || column.OverAggregates) continue;
    if (std::find(FGroupColumns.begin(), FGroupColumns.end(), static_cast<int32_t>(c)) ==
        FGroupColumns.end()) {
      onRecord.Evaluate(*column.Tree);
      plain[c] = TakeValue(*column.Tree);
    }
  }
  group->Values = plain;
  for (TExpToken* tree : FOrderTrees) {
    if (tree == nullptr) {
      group->Keys.emplace_back();
      continue;
    }
    onRecord.Evaluate(*tree);
    group->Keys.push_back(TakeValue(*tree));
  }
  if (FHaving != nullptr) {
    group->Record.assign(record, record + FRecordSize);
    if (auto* join = dynamic_cast<TJoinedSources*>(&fields)) {
      for (size_t k = 1; k < join->Sources.size(); ++k) {
        const TJoinedSources::TSource& source = join->Sources[k];
        group->Joined.emplace_back();
        if (source.Record != nullptr)
          group->Joined.back().assign(source.Record, source.Record + source.Cursor->RecordSize());
      }
    }
  }
  group->Cells.resize(FSlots.size());
  FGroups.push_back(std::move(group));
  return *FGroups.back();
}

// AccumulateRow for a stored argument: NULL left out, COUNT counted, a
// sum added in place once the cell holds a value, the rest by value.
inline void TGroupedRows::FoldStored(const TSlot& slot, TCell& cell) {
  const TStoredRead& read = slot.Stored;
  const uint8_t* value = StoredValueAt(*read.Field, read.Pseudo, *read.Record);
  if (value == nullptr) return;
  if (slot.Kind == rcCount) {
    ++cell.Count;
  } else if (slot.InPlace != isNone && (!cell.Value.IsNull || slot.InPlace != isFloat)) {
    // An integer sum starts from 0 (a float one from its first value's
    // bytes, so that -0 stays -0); the running value is of the sum's width.
    if (cell.Value.IsNull) {
      cell.Value.DataType = slot.Call->DataType();
      cell.Value.IsNull = false;
      cell.Value.Bytes.assign(std::begin(ZERO_SUM), std::begin(ZERO_SUM) + SumWidth(slot.InPlace));
    }
    AddInPlace(slot.InPlace, cell.Value.Bytes.data(), value);
    if (slot.Kind == rcAvg) ++cell.Count;
  } else {
    TakeStoredValue(*read.Field, read.Pseudo, slot.Argument->DataType(), *read.Record, FArgument);
    FoldValue(slot, cell, FArgument);
  }
}

// AccumulateRow for an evaluated argument: its value in the result type of
// the call folded into the group's cell.
void TGroupedRows::FoldEvaluated(TSlot& slot, TCell& cell, TExpEvaluator& onRecord) {
  onRecord.Evaluate(*slot.Argument);
  if (slot.Argument->IsNull()) return;
  if (slot.Kind == rcCount) {
    ++cell.Count;
    return;
  }
  TResultValue& value = FArgument;
  if (slot.Kind == rcStdDev) {
    Store(value,
          static_cast<double>(ValueAsFloat(slot.Argument->DataType(), slot.Argument->Value())));
  } else if (TExpToken& scratch = *slot.Scratch; slot.Argument->DataType() == scratch.DataType() &&
                                                 !IsExpTextType(scratch.DataType())) {
    TakeValueInto(*slot.Argument, value);  // already of the result type
  } else {
    scratch.SetIsNull(false);
    AssignConvertedValue(scratch, *slot.Argument);
    TakeValueInto(scratch, value);
  }
  FoldValue(slot, cell, value);
}

// A value of the result type (NULL: left out) into a group's cell.
void TGroupedRows::FoldValue(const TSlot& slot, TCell& cell, const TResultValue& value) {
  if (value.IsNull) return;
  switch (slot.Kind) {
    case rcCount:
      ++cell.Count;
      break;
    case rcList:
      if (cell.Value.IsNull) {
        cell.Value = value;
      } else {
        cell.Value.Bytes.insert(cell.Value.Bytes.end(), slot.Separator.begin(),
                                slot.Separator.end());
        cell.Value.Bytes.insert(cell.Value.Bytes.end(), value.Bytes.begin(), value.Bytes.end());
      }
      break;
    case rcStdDev: {
      const double x = Load<double>(value);
      TResultValue square;
      Store(square, x * x);
      AccumulateValue(rcStdDev, DATATYPE_FLOAT, cell.Value, square, 0);
      cell.Sum += x;
      ++cell.Count;
      break;
    }
    default:
      AccumulateValue(slot.Kind, slot.Call->DataType(), cell.Value, value,
                      slot.Call->DataDecimals());
      if (slot.Kind == rcAvg) ++cell.Count;
      break;
  }
}

void TGroupedRows::FinalizeAverages(TGroup& group) {
  for (size_t s = 0; s < FSlots.size(); ++s) {
    const TSlot& slot = FSlots[s];
    TCell& cell = group.Cells[s];
    if (cell.Value.IsNull) continue;
    const int64_t n = cell.Count;
    if (slot.Kind == rcAvg) {
      switch (slot.Call->DataType()) {
        case DATATYPE_INTEGER:
        case DATATYPE_DATE:
        case DATATYPE_TIME:
          Store(cell.Value, n == 0 ? 0 : static_cast<int32_t>(Load<int32_t>(cell.Value) / n));
          break;
        case DATATYPE_FLOAT:
        case DATATYPE_TIMESTAMP:
          Store(cell.Value, n == 0 ? 0.0 : Load<double>(cell.Value) / static_cast<double>(n));
          break;
        case DATATYPE_BCD:
          StoreBcdUnits(cell.Value, n == 0 ? 0.0L : BcdNumber(cell.Value) * 10000.0L / n,
                        slot.Call->DataDecimals());
          break;
        case DATATYPE_LARGEINT:
          Store(cell.Value, n == 0 ? int64_t{0} : Load<int64_t>(cell.Value) / n);
          break;
        default:
          break;
      }
    } else if (slot.Kind == rcStdDev) {
      // The sample standard deviation from the sums of values and squares.
      const double t = n == 0 ? 0.0 : cell.Sum * cell.Sum / static_cast<double>(n);
      const double v = Load<double>(cell.Value) - t;
      Store(cell.Value, n == 1 ? 0.0 : std::sqrt(std::max(v, 0.0) / static_cast<double>(n - 1)));
    }
  }
}

// The aggregate calls inside expressions read the group's values as
// constants while one group is evaluated.
void TGroupedRows::LoadSlots(const TGroup& group) {
  for (size_t s = 0; s < FSlots.size(); ++s) {
    TSlot& slot = FSlots[s];
    if (!slot.InTree) continue;
    slot.Call->SetTokenType(etCONST);
    TResultValue value = group.Cells[s].Value;
    if (slot.Kind == rcCount) {
      value.DataType = slot.Call->DataType();
      if (value.DataType == DATATYPE_LARGEINT)
        Store(value, group.Cells[s].Count);
      else
        Store(value, static_cast<int32_t>(group.Cells[s].Count));
    }
    PutTokenValue(*slot.Call, value);
  }
}

void TGroupedRows::UnloadSlots() noexcept {
  for (TSlot& slot : FSlots)
    if (slot.InTree) slot.Call->SetTokenType(etFUNC);
}

void TGroupedRows::EvaluateAggregateExpressions(TGroup& group, TRow& row, TExpFieldValues* fields) {
  row.Values = group.Values;
  row.Keys = group.Keys;
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const int32_t s = FColumnSlots[c];
    if (s < 0) continue;
    const TCell& cell = group.Cells[s];
    TResultValue value = cell.Value;
    value.DataType = FSlots[s].Call->DataType();
    if (FSlots[s].Kind == rcCount) {
      if (value.DataType == DATATYPE_LARGEINT)
        Store(value, cell.Count);
      else
        Store(value, static_cast<int32_t>(cell.Count));
    }
    row.Values[c] = std::move(value);
  }
  bool any = false;
  for (const TColumn& column : FColumns) any = any || column.OverAggregates;
  if (!any) return;
  LoadSlots(group);
  try {
    const TFirstRow first(group, fields);
    TExpEvaluator evaluator({first.Record, fields, FLocaleID, nullptr});
    for (size_t c = 0; c < FColumns.size(); ++c) {
      if (!FColumns[c].OverAggregates) continue;
      evaluator.Evaluate(*FColumns[c].Tree);
      row.Values[c] = TakeValue(*FColumns[c].Tree);
    }
  } catch (...) {
    UnloadSlots();
    throw;
  }
  UnloadSlots();
}

bool TGroupedRows::HavingAccepts(TGroup& group, TExpFieldValues* fields) {
  if (FHaving == nullptr) return true;
  LoadSlots(group);
  bool accepted = false;
  try {
    const TFirstRow first(group, fields);
    TExpEvaluator evaluator({first.Record, fields, FLocaleID, nullptr});
    evaluator.Evaluate(*FHaving);
    accepted = !FHaving->IsNull() && ReadBoolean(*FHaving);
  } catch (...) {
    UnloadSlots();
    throw;
  }
  UnloadSlots();
  return accepted;
}

std::vector<TGroupedRows::TRow> TGroupedRows::Finish(
    const std::function<std::vector<size_t>(const std::vector<TRow>&)>& resultOrder) {
  // Aggregates over the whole table answer one row even without rows: its
  // counts 0, the rest NULL.
  if (FGroupColumns.empty() && FGroups.empty()) {
    auto group = std::make_unique<TGroup>();
    group->Values.resize(FColumns.size());
    TExpEvaluator constants({nullptr, FFields, FLocaleID, nullptr});
    for (size_t c = 0; c < FColumns.size(); ++c) {
      if (FColumns[c].Kind != rcNone || FColumns[c].OverAggregates) continue;
      constants.Evaluate(*FColumns[c].Tree);
      group->Values[c] = TakeValue(*FColumns[c].Tree);
    }
    group->Keys.resize(FOrderTrees.size());
    group->Cells.resize(FSlots.size());
    FGroups.push_back(std::move(group));
  }
  std::vector<TRow> rows(FGroups.size());
  for (size_t g = 0; g < FGroups.size(); ++g) {
    FinalizeAverages(*FGroups[g]);
    EvaluateAggregateExpressions(*FGroups[g], rows[g], FFields);
  }
  const std::vector<size_t> order = resultOrder(rows);
  // Running sums down the result order: a row takes the sum so far once
  // there is one.
  bool anyRunSum = false;
  for (size_t s = 0; s < FSlots.size(); ++s) {
    if (FSlots[s].Kind != rcRunSum) continue;
    anyRunSum = true;
    TResultValue accumulator;
    for (const size_t g : order) {
      TResultValue& value = FGroups[g]->Cells[s].Value;
      const bool held = !accumulator.IsNull;
      AccumulateValue(rcSum, FSlots[s].Call->DataType(), accumulator, value,
                      FSlots[s].Call->DataDecimals());
      if (held) value = accumulator;
    }
  }
  std::vector<TRow> result;
  result.reserve(order.size());
  for (const size_t g : order) {
    TGroup& group = *FGroups[g];
    if (anyRunSum) EvaluateAggregateExpressions(group, rows[g], FFields);
    if (!HavingAccepts(group, FFields)) continue;
    result.push_back(std::move(rows[g]));
  }
  return result;
}

}  // namespace korval
