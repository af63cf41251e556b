// Grouping: groups found by a hash of their key, aggregates folded row by
// row, then ordered, finalised and filtered by HAVING.

#include "engine/sql/statement/grouped_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cursor/core/data_cursor.h"
#include "engine/sql/expr/eval/exp_evaluator.h"
#include "engine/sql/expr/front/exp_checker.h"
#include "engine/sql/expr/tree/exp_tree.h"
#include "engine/sql/expr/tree/exp_tree_text.h"
#include "engine/sql/expr/values/exp_convert.h"
#include "engine/sql/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/joined_sources.h"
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

// The bytes a row is compared by: each value's null flag, size and bytes.
void RowKey(const std::vector<TResultValue>& values, const std::vector<int32_t>* columns,
            std::string& key) {
  key.clear();
  const size_t count = columns != nullptr ? columns->size() : values.size();
  for (size_t i = 0; i < count; ++i) {
    const TResultValue& v = values[columns != nullptr ? (*columns)[i] : i];
    key.push_back(v.IsNull ? '\0' : '\1');
    if (v.IsNull) continue;
    const auto size = static_cast<uint32_t>(v.Bytes.size());
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(reinterpret_cast<const char*>(v.Bytes.data()), v.Bytes.size());
  }
}

std::string RowKey(const std::vector<TResultValue>& values, const std::vector<int32_t>* columns) {
  std::string key;
  RowKey(values, columns, key);
  return key;
}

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
    std::string key = RowKey(rows[r], nullptr);
    if (unique && index.count(key) != 0)
      kept[r] = false;
    else
      index.emplace(std::move(key), r);
  }
  if (unique) {
    keep(kept);
    index.clear();
    for (size_t r = 0; r < rows.size(); ++r) index.emplace(RowKey(rows[r], nullptr), r);
  }
  switch (type) {
    case mtUnionAll:
      for (auto& row : incoming) rows.push_back(std::move(row));
      return;
    case mtUnion:
      for (auto& row : incoming) {
        std::string key = RowKey(row, nullptr);
        if (index.count(key) != 0) continue;
        index.emplace(std::move(key), rows.size());
        rows.push_back(std::move(row));
      }
      return;
    case mtIntersect:
    case mtIntersectAll: {
      std::vector<bool> marked(rows.size(), false);
      for (const auto& row : incoming) {
        const auto range = index.equal_range(RowKey(row, nullptr));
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
        const auto range = index.equal_range(RowKey(row, nullptr));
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
      switch (resultType) {
        case DATATYPE_INTEGER:
        case DATATYPE_DATE:
        case DATATYPE_TIME:
          // 32-bit addition: an overflow wraps.
          Store(running, static_cast<int32_t>(static_cast<uint32_t>(Load<int32_t>(running)) +
                                              static_cast<uint32_t>(Load<int32_t>(value))));
          return;
        case DATATYPE_FLOAT:
        case DATATYPE_TIMESTAMP:
          Store(running, Load<double>(running) + Load<double>(value));
          return;
        case DATATYPE_BCD:
          StoreBcdUnits(running, (BcdNumber(running) + BcdNumber(value)) * 10000.0L, scale);
          return;
        case DATATYPE_LARGEINT:
          Store(running, static_cast<int64_t>(static_cast<uint64_t>(Load<int64_t>(running)) +
                                              static_cast<uint64_t>(Load<int64_t>(value))));
          return;
        default:
          return;
      }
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
                           int32_t recordSize, int32_t localeID)
    : FColumns(std::move(columns)),
      FGroupColumns(std::move(groupColumns)),
      FHaving(having),
      FOrderTrees(std::move(orderTrees)),
      FRecordSize(recordSize),
      FLocaleID(localeID) {
  for (const TColumn& column : FColumns) {
    FColumnSlots.push_back(column.Kind != rcNone ? static_cast<int32_t>(FSlots.size()) : -1);
    if (column.Kind != rcNone) AddSlots(column.Tree, false);
  }
  for (const TColumn& column : FColumns)
    if (column.OverAggregates) AddSlots(column.Tree, true);
  AddSlots(FHaving, true);
  FNewValues.resize(FSlots.size());
}

TGroupedRows::~TGroupedRows() = default;

// Every aggregate call in `tree` gets a slot of its own.
void TGroupedRows::AddSlots(TExpToken* tree, bool inTree) {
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
    FSlots.push_back(std::move(slot));
    return;
  }
  AddSlots(tree->LeftExpToken(), inTree);
  AddSlots(tree->RightExpToken(), inTree);
  for (TExpToken* argument : tree->ArgumentExpTokens()) AddSlots(argument, inTree);
}

void TGroupedRows::AccumulateRecord(const uint8_t* record, TExpFieldValues& fields) {
  FFields = &fields;
  TExpEvaluator onRecord({record, &fields, FLocaleID, nullptr});
  // The row's aggregate arguments, in the result type of their call.
  for (size_t s = 0; s < FSlots.size(); ++s) {
    TSlot& slot = FSlots[s];
    TResultValue& value = FNewValues[s];
    if (slot.Argument == nullptr) {
      value.IsNull = false;
      continue;
    }
    onRecord.Evaluate(*slot.Argument);
    if (slot.Argument->IsNull() || slot.Kind == rcCount) {
      value.IsNull = slot.Argument->IsNull();
      continue;
    }
    if (slot.Kind == rcStdDev) {
      Store(value,
            static_cast<double>(ValueAsFloat(slot.Argument->DataType(), slot.Argument->Value())));
      continue;
    }
    TExpToken& scratch = *slot.Scratch;
    if (slot.Argument->DataType() == scratch.DataType() && !IsExpTextType(scratch.DataType())) {
      TakeValueInto(*slot.Argument, value);  // already of the result type
      continue;
    }
    scratch.SetIsNull(false);
    AssignConvertedValue(scratch, *slot.Argument);
    TakeValueInto(scratch, value);
  }
  // The group key from the GROUP BY columns.
  std::vector<TResultValue>& plain = FPlain;
  plain.resize(FColumns.size());
  for (const int32_t c : FGroupColumns) {
    onRecord.Evaluate(*FColumns[c].Tree);
    TakeValueInto(*FColumns[c].Tree, plain[c]);
  }
  RowKey(plain, &FGroupColumns, FKey);
  const auto found = FGroupIndex.find(FKey);
  if (found != FGroupIndex.end()) {
    FoldRow(*FGroups[found->second]);
    return;
  }
  const std::string key = FKey;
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
  FoldRow(*group);
  FGroupIndex.emplace(key, FGroups.size());
  FGroups.push_back(std::move(group));
}

// AccumulateRow: the row's values (FNewValues) into the group's cells.
void TGroupedRows::FoldRow(TGroup& group) {
  for (size_t s = 0; s < FSlots.size(); ++s) {
    const TSlot& slot = FSlots[s];
    const TResultValue& value = FNewValues[s];
    TCell& cell = group.Cells[s];
    if (value.IsNull) continue;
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
