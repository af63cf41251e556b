// Reading and combining the records of joined tables.

#include "engine/sql/statement/joined_sources.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/cursor/core/data_cursor.h"
#include "engine/sql/expr/eval/exp_evaluator.h"
#include "engine/sql/expr/tree/exp_tree.h"
#include "engine/sql/expr/tree/exp_tree_text.h"
#include "engine/sql/expr/values/exp_convert.h"
#include "engine/sql/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/plan_writer.h"
#include "engine/sql/statement/single_select.h"

namespace korval {

void TJoinedSources::ReadFieldValue(const uint8_t*, TExpToken& token) {
  const TSource& source = Sources[SourceOf(token)];
  if (source.Record == nullptr) {
    // An outer join's NULL record: the value reads as zeros, so that what
    // looks past the flag (the text functions) sees no earlier record's.
    std::memset(token.Value(), 0, static_cast<size_t>(token.ValueBufferSize()));
    token.SetIsNull(true);
    return;
  }
  const TFieldDefinition& field = source.Cursor->GetFieldDefinition(token.FieldNumber());
  if (field.DataType == DATATYPE_BLOB)
    ReadBlobIntoToken(*source.Cursor, field, source.Record, token);
  else
    ReadFieldIntoToken(field, source.Record, token);
}

size_t TJoinedSources::SourceOf(const TExpToken& token) const {
  if (Sources.size() == 1) return 0;
  for (size_t i = 0; i < Sources.size(); ++i)
    if (rtl::SameTextMbcs(Sources[i].Alias, token.SourceAlias())) return i;
  return 0;
}

void ConvertRightOuterJoins(TDataQuery& query) {
  auto& tables = query.FSourceTables;
  for (bool turned = true; turned;) {
    turned = false;
    for (size_t i = 1; i < tables.size() && !turned; ++i) {
      for (const auto& join : query.FJoinExpressions) {
        if (join->FTargetTable != tables[i].get() || join->FJoinType != jtRightOuter) continue;
        // The right-hand table drives; the tables before it, joined as
        // they were, become the side its LEFT OUTER JOIN keeps NULL
        // records of. The old driver heads that side and has no join of
        // its own, so the turned join targets it.
        join->FTargetTable = tables[0].get();
        join->FJoinType = jtLeftOuter;
        join->FSpan = static_cast<uint16_t>(i);
        std::rotate(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(i),
                    tables.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        turned = true;
        break;
      }
    }
  }
}

namespace {

// The table a join condition joins its table to: the latest earlier table
// it names (the one before, when it names none).
size_t JoinSource(const TJoinedSources& sources, size_t k, const TExpToken* condition) {
  size_t from = k - 1;
  bool named = false;
  VisitExpressionTree(condition, [&](const TExpToken& node) {
    if (node.TokenType() != etFIELD || node.FieldName().empty()) return;
    const size_t table = sources.SourceOf(node);
    if (table >= k || (named && table <= from)) return;
    from = table;
    named = true;
  });
  return from;
}

AnsiString TableText(const TJoinedSources::TSource& source) {
  return "the " + source.Cursor->TableName() + " table (" + source.Alias + ")";
}

}  // namespace

void PlanJoins(TPlanWriter& plan, const TJoinedSources& sources, const TDataQuery& query) {
  if (!plan.Enabled()) return;
  plan.Add("Join Ordering");
  plan.Add("-------------");
  plan.Add("");
  AnsiString description = "The driver table is " + TableText(sources.Sources[0]);
  for (size_t k = 1; k < sources.Sources.size(); ++k) {
    const TJoinedSources::TSource& source = sources.Sources[k];
    AnsiString condition;
    if (source.Condition != nullptr)
      condition = ExpressionToText(source.Condition);
    else if (source.KeyColumn != nullptr)
      condition = ExpressionToText(source.KeyProbe) + " = " + ExpressionToText(source.KeyColumn);
    const TExpToken* named = source.Condition != nullptr ? source.Condition : source.KeyProbe;
    const size_t from = named != nullptr ? JoinSource(sources, k, named) : k - 1;
    // The text's first letter is upper case.
    AnsiString opening = TableText(sources.Sources[from]);
    opening[0] = 'T';
    description += "\r\n\r\n" + opening + " is joined to " + TableText(source);
    if (condition.empty())
      description += " with a CARTESIAN JOIN";
    else
      description += AnsiString(" with the ") + (source.LeftOuter ? "LEFT OUTER" : "INNER") +
                     " JOIN expression:\r\n\r\n" + condition;
  }
  plan.Add(description);
  plan.Add("");
  if (query.FNoJoinOptimizations) {
    plan.Add(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
  } else {
    plan.Add("The joins are already in optimal order and cannot be optimized any further");
  }
  plan.Add("");
  if (const TExpToken* where = query.FWhereExpressionTokens.get()) {
    plan.Add("Scan Expression Execution");
    plan.Add("-------------------------");
    plan.Add("");
    plan.Add("The expression:");
    plan.Add("");
    plan.Add(ExpressionToText(where));
    plan.Add("");
    plan.Add(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
        "result set is generated");
    plan.Add("");
  }
  plan.Add("Join Execution");
  plan.Add("--------------");
  plan.Add("");
  if (query.FJoinOptimizeCosts) {
    plan.Add("Costs ARE being taken into account when executing this join");
    plan.Add(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    plan.Add("Costs ARE NOT being taken into account when executing this join");
    plan.Add(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
        "to consider costs when optimizing this join");
  }
  plan.Add("");
}

std::vector<size_t> TJoinedSources::InOutputOrder() const {
  std::vector<size_t> order(Sources.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return Sources[a].OutputOrder < Sources[b].OutputOrder;
  });
  return order;
}

bool TJoinedSources::LookUp(void* self, TExpToken& token) {
  auto& sources = *static_cast<TJoinedSources*>(self);
  for (const size_t k : sources.InOutputOrder()) {
    const TSource& source = sources.Sources[k];
    if (!token.SourceAlias().empty() && !rtl::SameTextMbcs(token.SourceAlias(), source.Alias))
      continue;
    TDataCursor& cursor = *source.Cursor;
    for (uint16_t n = 1; n <= cursor.FieldCount(); ++n) {
      const TFieldDefinition& field = cursor.GetFieldDefinition(n);
      if (!rtl::SameTextMbcs(field.FieldName, token.FieldName())) continue;
      SetColumn(token, field, n);
      token.SetDataSource(source.DataSource);
      if (token.SourceAlias().empty()) token.SetSourceAlias(source.Alias);
      return true;
    }
  }
  return false;
}

void TJoinedSources::SetColumn(TExpToken& token, const TFieldDefinition& field, uint16_t number) {
  token.SetFieldNumber(number);
  token.SetDataType(field.DataType);
  token.SetSubType(field.SubType);
  token.SetDataSize(field.DataSize);
  token.SetDataDecimals(field.DataDecimals);
}

namespace {

bool IsNumberColumn(const TExpToken* token) noexcept {
  if (token == nullptr || token->TokenType() != etFIELD) return false;
  const uint8_t type = token->DataType();
  return !IsExpTextType(type) && type != DATATYPE_BLOB && type != DATATYPE_BYTES &&
         type != DATATYPE_VARBYTES && type != DATATYPE_UNKNOWN;
}

}  // namespace

void TJoinedSources::FindKeys(TExpToken* where) {
  for (size_t k = 1; k < Sources.size(); ++k) {
    TSource& source = Sources[k];
    source.KeyColumn = source.KeyProbe = nullptr;
    if (!FindKey(k, source.Condition) && !source.LeftOuter) FindKey(k, where);
  }
}

// An equality among the AND-ed parts of `condition`.
bool TJoinedSources::FindKey(size_t k, TExpToken* condition) {
  if (condition == nullptr || condition->TokenType() != etBINARY) return false;
  if (condition->TokenOperator() == eoAND)
    return FindKey(k, condition->LeftExpToken()) || FindKey(k, condition->RightExpToken());
  if (condition->TokenOperator() != eoEQ) return false;
  TExpToken* left = condition->LeftExpToken();
  TExpToken* right = condition->RightExpToken();
  if (!IsNumberColumn(left) || !IsNumberColumn(right) || left->DataType() != right->DataType())
    return false;
  if (SourceOf(*left) != k) std::swap(left, right);
  if (SourceOf(*left) != k || SourceOf(*right) >= k) return false;
  Sources[k].KeyColumn = left;
  Sources[k].KeyProbe = right;
  return true;
}

void TJoinedSources::LoadJoinedRows(int32_t localeID) {
  for (size_t k = 1; k < Sources.size(); ++k) {
    TSource& source = Sources[k];
    source.Rows.clear();
    source.Keys.clear();
    source.NullKeys.clear();
    std::vector<uint8_t> record(source.Cursor->RecordSize(), 0);
    source.Cursor->SetToBegin();
    while (source.Cursor->GetNextRecord(record.data()) == 0) source.Rows.push_back(record);
    if (source.KeyColumn == nullptr) continue;
    TExpEvaluator evaluator({nullptr, this, localeID, nullptr});
    for (size_t i = 0; i < source.Rows.size(); ++i) {
      source.Record = source.Rows[i].data();
      evaluator.Evaluate(*source.KeyColumn);
      const TResultValue key = TakeValue(*source.KeyColumn);
      if (key.IsNull)
        source.NullKeys.push_back(static_cast<int32_t>(i));
      else
        source.Keys.emplace_back(key.Number(), static_cast<int32_t>(i));
    }
    std::sort(source.Keys.begin(), source.Keys.end());
    source.Record = nullptr;
  }
}

std::vector<int32_t> TJoinedSources::Candidates(size_t k, int32_t localeID) {
  TSource& source = Sources[k];
  std::vector<int32_t> places;
  TExpEvaluator evaluator({nullptr, this, localeID, nullptr});
  evaluator.Evaluate(*source.KeyProbe);
  const TResultValue probe = TakeValue(*source.KeyProbe);
  if (probe.IsNull) {
    // NULL is left to the condition itself: every row is a candidate.
    places.resize(source.Rows.size());
    for (size_t i = 0; i < places.size(); ++i) places[i] = static_cast<int32_t>(i);
    return places;
  }
  const long double value = probe.Number();
  auto first =
      std::lower_bound(source.Keys.begin(), source.Keys.end(), std::make_pair(value, INT32_MIN));
  for (; first != source.Keys.end() && first->first == value; ++first)
    places.push_back(first->second);
  if (!source.NullKeys.empty()) {
    places.insert(places.end(), source.NullKeys.begin(), source.NullKeys.end());
    std::sort(places.begin(), places.end());
  }
  return places;
}

void TJoinedSources::Combine(TExpToken* where, int32_t localeID,
                             const std::function<void(const std::vector<int32_t>&)>& emit) {
  std::vector<int32_t> partners(Sources.size() - 1, -1);
  FMatched.assign(Sources.size(), 0);
  CombineFrom(0, where, localeID, partners, emit);
}

// The conditions of the sources from `first` down whose side ends at
// source `last`, innermost first; each that holds marks its source matched.
bool TJoinedSources::SidesHold(size_t last, size_t first, int32_t localeID) {
  for (size_t g = first; g >= 1; --g) {
    const TSource& source = Sources[g];
    if (g + source.Span - 1 != last) continue;
    if (source.Condition != nullptr && !Holds(*source.Condition, localeID)) return false;
    FMatched[g] = 1;
  }
  return true;
}

void TJoinedSources::CombineFrom(size_t k, TExpToken* where, int32_t localeID,
                                 std::vector<int32_t>& partners,
                                 const std::function<void(const std::vector<int32_t>&)>& emit) {
  if (k == partners.size()) {
    if (where == nullptr || Holds(*where, localeID)) emit(partners);
    return;
  }
  const size_t t = k + 1;
  TSource& source = Sources[t];
  const size_t last = t + source.Span - 1;  // the last source of its side
  FMatched[t] = 0;
  std::vector<int32_t> places;
  if (source.KeyColumn != nullptr) places = Candidates(t, localeID);
  const size_t count = source.KeyColumn != nullptr ? places.size() : source.Rows.size();
  for (size_t n = 0; n < count; ++n) {
    const size_t i = source.KeyColumn != nullptr ? static_cast<size_t>(places[n]) : n;
    source.Record = source.Rows[i].data();
    partners[k] = static_cast<int32_t>(i);
    if (!SidesHold(t, t, localeID)) continue;
    CombineFrom(t, where, localeID, partners, emit);
  }
  if (FMatched[t] != 0 || !source.LeftOuter) return;
  // No record of the side met the condition: one NULL record for all of it.
  for (size_t j = t; j <= last; ++j) {
    Sources[j].Record = nullptr;
    partners[j - 1] = -1;
  }
  if (SidesHold(last, t - 1, localeID)) CombineFrom(last, where, localeID, partners, emit);
}

void TJoinedSources::SetPartners(const std::vector<int32_t>& partners) {
  for (size_t k = 0; k < partners.size(); ++k) {
    TSource& source = Sources[k + 1];
    source.Record =
        partners[k] < 0 ? nullptr : source.Rows[static_cast<size_t>(partners[k])].data();
  }
}

bool TJoinedSources::Holds(TExpToken& condition, int32_t localeID) {
  TExpEvaluator evaluator({nullptr, this, localeID, nullptr});
  evaluator.Evaluate(condition);
  return !condition.IsNull() && ReadBoolean(condition);
}

}  // namespace korval
