// Reading and combining the records of joined tables.

#include "engine/sql/statement/joined_sources.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/plan_writer.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/record_condition.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/source_aliases.h"
#include "engine/sql/statement/source_tables.h"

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
  const TFieldDefinition& field =
      source.Cursor->Definitions().GetFieldDefinition(token.FieldNumber());
  if (field.DataType == DATATYPE_BLOB)
    ReadBlobIntoToken(*source.Cursor, field, source.Record, token);
  else
    ReadFieldIntoToken(field, source.Record, token);
}

size_t TJoinedSources::SourceOf(const TExpToken& token) const {
  if (Sources.size() == 1) return 0;
  // A bound column holds its table's correlation name as the table gave
  // it, and no two tables' names differ in case alone: equal bytes find it
  // at the cost of a compare per field read.
  for (size_t i = 0; i < Sources.size(); ++i)
    if (Sources[i].Alias == token.SourceAlias()) return i;
  for (size_t i = 0; i < Sources.size(); ++i)
    if (rtl::SameTextMbcs(Sources[i].Alias, token.SourceAlias())) return i;
  return 0;
}

void ConvertRightOuterJoins(TDataQuery& query, bool changesTarget) {
  auto& tables = query.FSourceTables;
  auto joinTo = [&](const TSourceTable* table) -> TJoinExpression* {
    for (const auto& join : query.FJoinExpressions)
      if (join->FTargetTable == table) return join.get();
    return nullptr;
  };
  for (bool turned = true; turned;) {
    turned = false;
    for (size_t i = 1; i < tables.size() && !turned; ++i) {
      TJoinExpression* join = joinTo(tables[i].get());
      if (join == nullptr || join->FJoinType != jtRightOuter) continue;
      // The head of its part: the table the JOINs before it hang from.
      const auto headOf = [&](size_t at) {
        while (at > 0 && joinTo(tables[at].get()) != nullptr) --at;
        return at;
      };
      const size_t head = headOf(i - 1);
      // The join hangs from the last table before it that its condition
      // names (by correlation name): one of the changed table's part makes
      // that part its outer side as much as a join within the part does.
      size_t from = head;
      bool named = false;
      VisitExpressionTree(join->FExpressionTokens.get(), [&](const TExpToken& node) {
        if (node.TokenType() != etFIELD || node.SourceAlias().empty()) return;
        for (size_t k = 0; k < i; ++k) {
          if (!rtl::SameTextMbcs(tables[k]->FAliasName, node.SourceAlias())) continue;
          from = named ? std::max(from, k) : k;
          named = true;
        }
      });
      if (changesTarget && headOf(from) == 0) {
        const TSourceTable& table = *tables[i];
        query.QueryStatement()->ExpressionVerifier().GeneralError(
            table.FLine, table.FColumn,
            table.FTableName + " table cannot be the target of a RIGHT OUTER JOIN");
      }
      // The right-hand table heads the part; the old head heads the side
      // and has no join of its own, so the turned join targets it.
      if (join->FWrittenTarget == nullptr) join->FWrittenTarget = join->FTargetTable;
      join->FTargetTable = tables[head].get();
      join->FJoinType = jtLeftOuter;
      join->FSpan = static_cast<uint16_t>(i - head);
      std::rotate(tables.begin() + static_cast<std::ptrdiff_t>(head),
                  tables.begin() + static_cast<std::ptrdiff_t>(i),
                  tables.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      turned = true;
    }
  }
}

namespace {

// A table's place in the reading order (the FROM list as turned), by its
// correlation name; -1 for none.
int TablePlace(const TDataQuery& query, const AnsiString& alias) {
  for (size_t i = 0; i < query.FSourceTables.size(); ++i)
    if (rtl::SameTextMbcs(query.FSourceTables[i]->FAliasName, alias)) return static_cast<int>(i);
  return -1;
}

// The one table an operand's columns belong to (-1: none, several, or a
// reference that is no column of these tables), and whether a constant
// stands anywhere in it.
int OperandTable(const TDataQuery& query, const TExpToken* operand, bool& constant) {
  int place = -1;
  bool valid = true;
  constant = false;
  VisitExpressionTree(operand, [&](const TExpToken& node) {
    if (node.TokenType() == etCONST) constant = true;
    if (node.TokenType() != etFIELD) return;
    const int own = TablePlace(query, node.SourceAlias());
    valid = valid && own >= 0 && (place < 0 || place == own);
    place = own;
  });
  return valid ? place : -1;
}

// The table a JOIN clause hangs from: the last table before its own that
// its condition names.
int JoinParent(const TDataQuery& query, const TJoinExpression& join, int target) {
  int parent = -1;
  VisitExpressionTree(join.FExpressionTokens.get(), [&](const TExpToken& node) {
    if (node.TokenType() != etFIELD) return;
    const int place = TablePlace(query, node.SourceAlias());
    if (place != target) parent = std::max(parent, place);
  });
  return parent;
}

// A comparison of the WHERE between columns of two tables joins them: the
// later table becomes the target of an inner join from the earlier one
// (when the later is already joined from elsewhere by an inner join, the
// earlier becomes the target of the later instead). A table may be the
// target of one join only: one that a LEFT OUTER JOIN already targets from
// another table cannot take the second (its NULL record and the inner
// join's condition contradict each other), and the statement is refused.
// Comparisons whose later side holds a constant (b.x + 1) are tested on
// each row instead and join nothing.
void CheckMultipleJoinTargets(const TDataQuery& query) {
  const TExpToken* where = query.FWhereExpressionTokens.get();
  const size_t count = query.FSourceTables.size();
  if (where == nullptr || count < 2) return;
  // Per place: the table an outer (inner) join hangs it from, -1: none.
  std::vector<int> outerParent(count, -1);
  std::vector<int> innerParent(count, -1);
  for (const auto& join : query.FJoinExpressions) {
    // A turned RIGHT OUTER JOIN hangs the tables of its part the other way
    // round, and the WHERE's comparisons then join them from its side.
    if (join->FWrittenTarget != nullptr) return;
  }
  for (const auto& join : query.FJoinExpressions) {
    if (join->FExpressionTokens == nullptr) continue;
    const int target = TablePlace(query, join->FTargetTable->FAliasName);
    if (target < 0) continue;
    const int parent = JoinParent(query, *join, target);
    (join->FJoinType == jtLeftOuter ? outerParent : innerParent)[static_cast<size_t>(target)] =
        parent;
  }
  const auto ancestor = [&](int table, int of) {
    for (int at = of; at >= 0;) {
      const size_t k = static_cast<size_t>(at);
      at = innerParent[k] >= 0 ? innerParent[k] : outerParent[k];
      if (at == table) return true;
    }
    return false;
  };
  std::vector<const TExpToken*> parts;
  const std::function<void(const TExpToken*)> conjuncts = [&](const TExpToken* token) {
    if (token->TokenType() == etBINARY && token->TokenOperator() == eoAND) {
      conjuncts(token->LeftExpToken());
      conjuncts(token->RightExpToken());
      return;
    }
    parts.push_back(token);
  };
  conjuncts(where);
  for (const TExpToken* part : parts) {
    // A comparison: =, <>, >, <, >= or <=.
    if (part->TokenType() != etBINARY || part->TokenOperator() < eoEQ ||
        part->TokenOperator() > eoLE)
      continue;
    bool leftConstant = false, rightConstant = false;
    int first = OperandTable(query, part->LeftExpToken(), leftConstant);
    int second = OperandTable(query, part->RightExpToken(), rightConstant);
    if (first < 0 || second < 0 || first == second) continue;
    if (second < first) {
      std::swap(first, second);
      std::swap(leftConstant, rightConstant);
    }
    if (rightConstant) continue;
    const auto f = static_cast<size_t>(first), s = static_cast<size_t>(second);
    // Already joined either way, or outer joined to each other: no new join.
    if (innerParent[s] == first || innerParent[f] == second || outerParent[s] == first ||
        outerParent[f] == second)
      continue;
    int target = -1;
    if (innerParent[s] < 0) {
      target = second;
    } else if (!ancestor(first, second) && innerParent[f] < 0) {
      target = first;
    }
    if (target < 0) continue;
    if (outerParent[static_cast<size_t>(target)] >= 0) {
      query.QueryStatement()->ExpressionVerifier().GeneralError(
          part->TextPos().Line, part->TextPos().Column,
          "Table correlation name " + query.FSourceTables[static_cast<size_t>(target)]->FAliasName +
              " is the target of multiple join conditions in the WHERE or JOIN clause");
    }
    innerParent[static_cast<size_t>(target)] = target == second ? first : second;
  }
}
}  // namespace

void CheckJoinConditions(const TDataQuery& query, const TJoinedSources& sources) {
  TExpressionVerifier& verifier = query.QueryStatement()->ExpressionVerifier();
  for (const auto& join : query.FJoinExpressions) {
    const TExpToken* condition = join->FExpressionTokens.get();
    if (condition == nullptr) continue;
    const TSourceTable& own =
        join->FWrittenTarget != nullptr ? *join->FWrittenTarget : *join->FTargetTable;
    bool other = false;
    VisitExpressionTree(condition, [&](const TExpToken& node) {
      if (node.FieldName().empty()) return;
      // A column of the statement around a sub-select is given (bound as
      // a constant that keeps its name, or not one of these tables').
      other = other || node.TokenType() == etCONST;
      if (node.TokenType() != etFIELD) return;
      other = other || std::none_of(sources.Sources.begin(), sources.Sources.end(),
                                    [&](const TJoinedSources::TSource& source) {
                                      return rtl::SameTextMbcs(source.Alias, node.SourceAlias());
                                    });
      for (const TJoinedSources::TSource& source : sources.Sources) {
        if (!rtl::SameTextMbcs(source.Alias, node.SourceAlias())) continue;
        if (source.OutputOrder > own.FOutputOrder)
          verifier.GeneralError(
              node.TextPos().Line, node.TextPos().Column,
              "Table correlation name " + source.Alias + " in JOIN clause expression is invalid");
        other = other || !rtl::SameTextMbcs(source.Alias, own.FAliasName);
      }
    });
    if (!other)
      verifier.GeneralError(condition->TextPos().Line, condition->TextPos().Column,
                            "JOIN clause expression for table " + own.FAliasName + " is invalid");
  }
  CheckMultipleJoinTargets(query);
}

namespace {

AnsiString TableText(const TJoinedSources::TSource& source) {
  return "the " + source.Cursor->TableName() + " table (" + source.Alias + ")";
}

// The parts of a condition that AND joins.
void Conjuncts(TExpToken* condition, std::vector<TExpToken*>& parts) {
  if (condition == nullptr) return;
  if (condition->TokenType() == etBINARY && condition->TokenOperator() == eoAND) {
    Conjuncts(condition->LeftExpToken(), parts);
    Conjuncts(condition->RightExpToken(), parts);
    return;
  }
  parts.push_back(condition);
}

}  // namespace

void OrderJoins(TPlanWriter& plan, TJoinedSources& sources, const TDataQuery& query,
                bool movableDriver) {
  const TOptimizeLevel before = sources.JoinLevel();
  if (plan.Enabled()) {
    plan.Add("Join Ordering");
    plan.Add("-------------");
    plan.Add("");
    plan.Add(sources.DescribeJoins());
    plan.Add("");
    if (!query.FNoJoinOptimizations) {
      plan.Add("Optimizer will attempt to re-order the joins to a more optimal order");
      plan.Add(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
          "to leave the joins in their declared order");
      plan.Add("");
    }
  }
  bool accepted = false;
  if (!query.FNoJoinOptimizations && movableDriver) {
    std::vector<size_t> tried;
    for (size_t n = 0; n < sources.Sources.size() && !accepted; ++n) {
      const size_t next = sources.NextDriverToTry(tried);
      if (next == sources.Sources.size()) break;
      tried.push_back(next);
      accepted = sources.TryDriver(next, before);
    }
  }
  if (plan.Enabled()) {
    if (accepted) {
      plan.Add("Optimized Join Ordering");
      plan.Add("-----------------------");
      plan.Add("");
      plan.Add(sources.DescribeJoins());
    } else if (query.FNoJoinOptimizations) {
      plan.Add(
          "The joins have not been attempted to be optimized due to the inclusion of the "
          "NOJOINOPTIMIZE clause");
    } else {
      plan.Add("The joins are already in optimal order and cannot be optimized any further");
    }
    plan.Add("");
  }
  if (!plan.Enabled()) return;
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
  // How each joined table is looked up: by its key (OPTIMIZED, or
  // PARTIALLY-OPTIMIZED when its conditions ask more), or each of its rows
  // tried. The lookup reads memory, or the key's range of an index, so
  // its cost per candidate row is given as 0.
  const std::vector<size_t>& order = sources.Order();
  for (size_t p = 1; p < order.size(); ++p) {
    const TJoinedSources::TSource& source = sources.Sources[order[p]];
    TOptimizeLevel level = olNone;
    if (!sources.LookupLevel(source, level)) continue;
    std::vector<const TExpToken*> conditions;
    const AnsiString text = sources.ConditionText(source, conditions);
    if (ExpressionContainsNot(source.Condition)) {
      plan.Add(
          "NOTE: Using a NOT operator will force an optimized condition to be "
          "partially-optimized due to the need for an additional record scan to remove deleted "
          "records");
      plan.Add("");
    }
    plan.Add("The expression:");
    plan.Add("");
    plan.Add(text);
    plan.Add("");
    const char* levelText = level == olFull      ? "OPTIMIZED"
                            : level == olPartial ? "PARTIALLY-OPTIMIZED"
                                                 : "UN-OPTIMIZED";
    plan.Add(
        AnsiString("is ") + levelText +
        (query.FJoinOptimizeCosts ? " and is estimated to cost 0 bytes per candidate row" : ""));
    plan.Add("");
  }
}

const std::vector<size_t>& TJoinedSources::Order() {
  if (FOrder.size() != Sources.size()) {
    FOrder.resize(Sources.size());
    for (size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = i;
  }
  return FOrder;
}

size_t TJoinedSources::PositionOf(size_t source) {
  const std::vector<size_t>& order = Order();
  return static_cast<size_t>(std::find(order.begin(), order.end(), source) - order.begin());
}

// Whether the table at `position` is inside the side of a LEFT OUTER JOIN
// (its head or a table the head's side holds).
bool TJoinedSources::InOuterSide(size_t position) {
  const std::vector<size_t>& order = Order();
  for (size_t h = 1; h <= position && h < order.size(); ++h) {
    const TSource& head = Sources[order[h]];
    if (head.LeftOuter && position < h + head.Span) return true;
  }
  return false;
}

std::vector<size_t> TJoinedSources::Named(const TExpToken* condition) const {
  std::vector<size_t> named;
  VisitExpressionTree(condition, [&](const TExpToken& node) {
    if (node.TokenType() != etFIELD || node.FieldName().empty()) return;
    // A column of another statement (a correlated sub-select's outer row)
    // is a constant here.
    const bool ours = std::any_of(Sources.begin(), Sources.end(), [&](const TSource& source) {
      return rtl::SameTextMbcs(source.Alias, node.SourceAlias());
    });
    if (!ours && Sources.size() > 1) return;
    const size_t table = SourceOf(node);
    if (std::find(named.begin(), named.end(), table) == named.end()) named.push_back(table);
  });
  return named;
}

// A part of the table's condition that mixes tables in a way no lookup of
// one table by the others serves (a function or operator over columns of
// two tables, IN (SELECT ...)): it is tested row by row, and stops join
// ordering.
bool TJoinedSources::HasJoinScan(const TSource& source) {
  std::vector<TExpToken*> parts;
  Conjuncts(source.Condition, parts);
  for (TExpToken* moved : source.Moved) Conjuncts(moved, parts);
  const TSourceColumnLookup lookup = [this](TExpToken& column, AnsiString& alias) {
    for (const TSource& named : Sources) {
      if (!rtl::SameTextMbcs(named.Alias, column.SourceAlias())) continue;
      alias = named.Alias;
      return true;
    }
    return false;
  };
  for (TExpToken* part : parts) {
    AnsiString aliases;
    if (GetExpressionSourceAliases(aliases, part, lookup)) return true;
  }
  return false;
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
      const TFieldDefinition& field = cursor.Definitions().GetFieldDefinition(n);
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

bool IsTextColumn(const TExpToken* token) noexcept {
  return token != nullptr && token->TokenType() == etFIELD && IsExpTextType(token->DataType());
}

// An integer type: the lookup's long double holds its values exactly, so
// keys equal there are equal as the comparison sees them (LARGEINT where
// long double keeps 64 bits). Dates, times and timestamps are not: their
// lookup numbers do not tell every value apart.
bool ExactKeyType(uint8_t type) noexcept {
  if (type == DATATYPE_LARGEINT) return std::numeric_limits<long double>::digits >= 64;
  return IsExpShortIntegerType(type);
}

// Two columns one equality can look rows up by.
bool KeyPair(const TExpToken* left, const TExpToken* right) noexcept {
  if (IsTextColumn(left) && IsTextColumn(right)) return true;
  return IsNumberColumn(left) && IsNumberColumn(right) && left->DataType() == right->DataType();
}

}  // namespace

void TJoinedSources::FindKeys(TExpToken* where) {
  FWhere = where;
  ConnectOrder();
  const std::vector<size_t>& order = Order();
  Sources[order[0]].KeyColumn = Sources[order[0]].KeyProbe = nullptr;
  Sources[order[0]].KeyEquality = nullptr;
  for (size_t p = 1; p < order.size(); ++p) {
    TSource& source = Sources[order[p]];
    source.KeyColumn = source.KeyProbe = source.KeyEquality = nullptr;
    bool found = FindKey(order[p], source.Condition);
    for (size_t m = 0; m < source.Moved.size() && !found; ++m)
      found = FindKey(order[p], source.Moved[m]);
    if (!found && !source.LeftOuter) FindKey(order[p], where);
    source.Checks.clear();
    Conjuncts(source.Condition, source.Checks);
    for (TExpToken* moved : source.Moved) Conjuncts(moved, source.Checks);
    source.KeyInConditions = std::erase(source.Checks, source.KeyEquality) > 0;
    source.KeyBytes = {};
  }
}

// The weight of reading a table: its records, or with JOINOPTIMIZECOSTS the
// bytes of a scan of them (records times record size).
int64_t TJoinedSources::Weight(size_t source) const {
  const int64_t records = RecordCount(source);
  return WeighCosts ? records * static_cast<int64_t>(Sources[source].Cursor->RecordSize())
                    : records;
}

// Per pair of tables: an equality of two columns that a lookup can serve
// (KeyPair) links them, in the WHERE or in any table's conditions.
std::vector<std::vector<char>> TJoinedSources::Links() const {
  std::vector<std::vector<char>> links(Sources.size(), std::vector<char>(Sources.size(), 0));
  std::vector<TExpToken*> parts;
  Conjuncts(FWhere, parts);
  for (const TSource& source : Sources) {
    Conjuncts(source.Condition, parts);
    for (TExpToken* moved : source.Moved) Conjuncts(moved, parts);
  }
  for (const TExpToken* part : parts) {
    if (part->TokenType() != etBINARY || part->TokenOperator() != eoEQ ||
        !KeyPair(part->LeftExpToken(), part->RightExpToken()))
      continue;
    const size_t a = SourceOf(*part->LeftExpToken());
    const size_t b = SourceOf(*part->RightExpToken());
    if (a == b) continue;
    links[a][b] = links[b][a] = 1;
  }
  return links;
}

// Without outer joins the tables after the driver are put in an order in
// which each one that an equality links to a table before it follows such a
// table, so that it is looked up by its key instead of being combined with
// every combination before it: at each place the first table left (in the
// order as it was) that is linked to a table already placed, or, with
// JOINOPTIMIZECOSTS, the lightest of them (Weight); when none is linked, the
// first (the lightest) of the tables left. An order in which every table is
// already linked to one before it stays as it is. The tables' conditions
// then go, part by part, to the last table each names, as the driver's do
// when another table reads first (MakeDriver). Quadratic in the tables
// (cubic with the links' checks), whatever order FROM names them in.
void TJoinedSources::ConnectOrder() {
  Order();
  if (FOrder.size() < 3) return;
  for (const TSource& source : Sources)
    if (source.LeftOuter || source.Span != 1) return;
  const std::vector<std::vector<char>> links = Links();
  std::vector<size_t> order{FOrder.front()};
  std::vector<size_t> left(FOrder.begin() + 1, FOrder.end());
  while (!left.empty()) {
    size_t pick = left.size();
    for (size_t i = 0; i < left.size(); ++i) {
      const bool linked = std::any_of(order.begin(), order.end(),
                                      [&](size_t placed) { return links[left[i]][placed] != 0; });
      if (!linked) continue;
      if (pick == left.size() || (WeighCosts && Weight(left[i]) < Weight(left[pick]))) pick = i;
      if (!WeighCosts) break;
    }
    if (pick == left.size()) {
      pick = 0;
      for (size_t i = 1; i < left.size() && WeighCosts; ++i)
        if (Weight(left[i]) < Weight(left[pick])) pick = i;
    }
    order.push_back(left[pick]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  if (order == FOrder) return;
  FOrder = order;
  // Each part of a condition is tested once the last table it names has a
  // record: a table's own condition stays whole where it names no later
  // table.
  for (size_t p = 0; p < FOrder.size(); ++p) {
    TSource& source = Sources[FOrder[p]];
    std::vector<TExpToken*> parts;
    bool later = false;
    std::vector<TExpToken*> own;
    Conjuncts(source.Condition, own);
    for (TExpToken* part : own)
      for (const size_t named : Named(part)) later = later || PositionOf(named) > p;
    if (later) {
      parts = std::move(own);
      source.Condition = nullptr;
    }
    std::vector<TExpToken*> moved = std::move(source.Moved);
    source.Moved.clear();
    parts.insert(parts.end(), moved.begin(), moved.end());
    for (TExpToken* part : parts) {
      size_t last = FOrder[p];
      for (const size_t named : Named(part))
        if (PositionOf(named) > PositionOf(last)) last = named;
      Sources[last].Moved.push_back(part);
    }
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
  if (!KeyPair(left, right)) return false;
  if (SourceOf(*left) != k) std::swap(left, right);
  if (SourceOf(*left) != k || PositionOf(SourceOf(*right)) >= PositionOf(k)) return false;
  Sources[k].KeyColumn = left;
  Sources[k].KeyProbe = right;
  Sources[k].KeyEquality = condition;
  return true;
}

size_t TJoinedSources::NextDriverToTry(const std::vector<size_t>& tried) {
  const std::vector<size_t>& order = Order();
  const size_t none = Sources.size();
  for (size_t p = 1; p < order.size(); ++p)
    if (HasJoinScan(Sources[order[p]])) return none;
  auto count = [&](size_t k) { return Weight(k); };
  size_t best = none;
  for (size_t p = 1; p < order.size(); ++p) {
    const size_t k = order[p];
    if (std::find(tried.begin(), tried.end(), k) != tried.end() || !IsInnerTarget(p)) continue;
    if (best == none || count(k) < count(best)) best = k;
  }
  return best != none && count(best) < count(order[0]) ? best : none;
}

// Whether the table at `position` is an inner join's target that may read
// first: outside every outer join's side, joined by a condition (its own,
// or a WHERE comparison) to a table read before it, and none of its
// conditions names a table of an outer join's side (they are tested on the
// tables they name once it reads first).
bool TJoinedSources::IsInnerTarget(size_t position) {
  const size_t k = Order()[position];
  const TSource& source = Sources[k];
  if (source.LeftOuter || InOuterSide(position)) return false;
  bool linked = false;
  std::vector<TExpToken*> parts;
  Conjuncts(source.Condition, parts);
  for (TExpToken* moved : source.Moved) Conjuncts(moved, parts);
  for (TExpToken* part : parts) {
    for (const size_t named : Named(part)) {
      if (named == k) continue;
      const size_t at = PositionOf(named);
      if (InOuterSide(at)) return false;
      linked = linked || at < position;
    }
  }
  if (linked) return true;
  // A comparison of the WHERE between a column of this table and one of a
  // table read before it, outside the outer joins' sides; one whose side
  // holds a constant too (a.x = b.y + 1) is a condition, not a join.
  std::vector<TExpToken*> where;
  Conjuncts(FWhere, where);
  for (TExpToken* part : where) {
    if (part->TokenType() != etBINARY || part->TokenOperator() < eoEQ ||
        part->TokenOperator() > eoLE)
      continue;
    bool constant = false;
    VisitExpressionTree(const_cast<const TExpToken*>(part), [&](const TExpToken& node) {
      constant = constant || node.TokenType() == etCONST;
    });
    if (constant) continue;
    const std::vector<size_t> left = Named(part->LeftExpToken());
    const std::vector<size_t> right = Named(part->RightExpToken());
    if (left.size() != 1 || right.size() != 1 || left[0] == right[0]) continue;
    const size_t other = left[0] == k ? right[0] : right[0] == k ? left[0] : k;
    if (other == k) continue;
    const size_t at = PositionOf(other);
    if (at < position && !InOuterSide(at)) return true;
  }
  return false;
}

void TJoinedSources::FilterDriver(int32_t localeID) {
  TSource& source = Sources[Driver()];
  auto* reader = dynamic_cast<TSourceCursor*>(source.DataSource);
  if (reader == nullptr) return;
  for (size_t i = 0; i < source.RowTests.size(); ++i) {
    if (source.RowConditions[i] == nullptr || !source.RowConditions[i]->HasEquality()) continue;
    TExpTreePtr copy(CopyExpressionTree(source.RowTests[i]));
    OrientFilterComparison(copy.get());
    TExpTreePtr tree =
        BuildOptimizedExpression(*copy, {nullptr, reader, localeID, nullptr}, {false, true});
    if (tree == nullptr) continue;
    const int32_t handle = source.Cursor->Filtering().AddFilter(
        {.NextToken = tree.release(), .FreeTokens = true, .CalculateCosts = true});
    source.Filters.push_back(handle);
    source.Cursor->Filtering().ActivateFilter(handle);
  }
}

int32_t TJoinedSources::RecordCount(size_t source) const {
  const TDataCursor& cursor = *Sources[source].Cursor;
  if (Sources[source].Filters.empty() || cursor.Filtering().Filters() == nullptr)
    return cursor.Counts().TotalRecordCount();
  return cursor.Filtering().Filters()->FilterRecordCount();
}

// Whether `condition` names columns of `source` and of no other table,
// and holds no sub-select (which a cursor's filter cannot ask).
bool TJoinedSources::NamesOnly(TExpToken* condition, size_t source) const {
  bool only = true;
  bool any = false;
  VisitExpressionTree(const_cast<const TExpToken*>(condition), [&](const TExpToken& node) {
    const TExpOperator op = node.TokenOperator();
    if ((node.TokenType() == etEXTBINARY || node.TokenType() == etFUNC) &&
        (op == eoSUBIN || op == eoNOTSUBIN || op == eoSUBEXISTS || op == eoNOTSUBEXISTS))
      only = false;
    if (node.TokenType() != etFIELD || node.FieldName().empty()) return;
    any = true;
    only = only && rtl::SameTextMbcs(node.SourceAlias(), Sources[source].Alias);
  });
  return any && only;
}

void TJoinedSources::FilterTables(TExpToken* where, int32_t localeID, TPlanWriter& plan) {
  bool headed = false;
  for (size_t k = 0; k < Sources.size(); ++k) {
    TSource& source = Sources[k];
    TDataCursor& cursor = *source.Cursor;
    GoHome(source);  // the last execution's key range
    for (const int32_t handle : source.Filters) {
      // The statement may have dropped the driver's filters already.
      if (cursor.Filtering().Filters() == nullptr) break;
      const auto& installed = cursor.Filtering().Filters()->Filters();
      if (std::any_of(installed.begin(), installed.end(),
                      [&](const auto& filter) { return filter->Handle() == handle; }))
        cursor.Filtering().DropFilter(handle);
    }
    source.Filters.clear();
    source.RowTests.clear();
    source.RowConditions.clear();
    // `prepared`: the part as a filter would test it (parameters in as
    // constants), or null.
    const auto addRowTest = [&](TExpToken* part, const TExpToken* prepared) {
      source.RowTests.push_back(part);
      source.RowConditions.push_back(
          TRecordCondition::Make(prepared != nullptr ? *prepared : *part, cursor, localeID));
    };
    auto* reader = dynamic_cast<TSourceCursor*>(source.DataSource);
    std::vector<TExpToken*> parts;
    if (!InOuterSide(PositionOf(k))) {
      Conjuncts(where, parts);
      // An inner join's condition is reduced: what it asks of one table
      // outside the outer joins' sides alone is asked of that table as the
      // WHERE asks it, whichever join it was written in.
      for (size_t j = 0; j < Sources.size(); ++j)
        if (j != k && !Sources[j].LeftOuter && !InOuterSide(PositionOf(j)))
          Conjuncts(Sources[j].Condition, parts);
    } else if (plan.Enabled() && reader != nullptr) {
      // The WHERE's conditions on a table an outer join may give a NULL
      // row stay with the combined rows; the plan names those an index
      // would have served.
      std::vector<TExpToken*> kept;
      Conjuncts(where, kept);
      for (TExpToken* part : kept) {
        if (!NamesOnly(part, k)) continue;
        TExpTreePtr copy(CopyExpressionTree(part));
        OrientFilterComparison(copy.get());
        TExpTreePtr probe =
            BuildOptimizedExpression(*copy, {nullptr, reader, localeID, nullptr}, {false, true});
        if (probe == nullptr || reader->ConditionLevel(std::move(probe)) == olNone) continue;
        if (!headed) PlanWhereHeader(plan, where);
        headed = true;
        PlanOuterJoinCondition(plan, ExpressionToText(part), reader->TableName(), source.Alias);
      }
    }
    Conjuncts(source.Condition, parts);
    for (TExpToken* moved : source.Moved) Conjuncts(moved, parts);
    for (TExpToken* part : parts) {
      if (!NamesOnly(part, k)) continue;
      if (reader == nullptr) {
        addRowTest(part, nullptr);
        continue;
      }
      const TExpEvaluationContext context{nullptr, reader, localeID, nullptr};
      auto prepare = [&] {
        TExpTreePtr copy(CopyExpressionTree(part));
        OrientFilterComparison(copy.get());
        return BuildOptimizedExpression(*copy, context, {false, true});
      };
      TExpTreePtr probe = prepare();
      // Asked first: a filter added and dropped again costs two passes.
      if (probe == nullptr || reader->ConditionLevel(std::move(probe)) == olNone) {
        addRowTest(part, prepare().get());
        continue;
      }
      const int32_t handle = cursor.Filtering().AddFilter(
          {.NextToken = prepare().release(), .FreeTokens = true, .CalculateCosts = true});
      source.Filters.push_back(handle);
      cursor.Filtering().ActivateFilter(handle);
      if (!plan.Enabled()) continue;
      if (!headed) PlanWhereHeader(plan, where);
      headed = true;
      const TFilter& filter = cursor.Filtering().Filters()->FindFilter(handle);
      const TExpToken* root = filter.FilterTokens();
      PlanFilteredCondition(
          plan,
          {ExpressionToText(part), filter.Rewritten(), filter.OptimizeLevel(),
           cursor.Filtering().Filters()->FilterRecordCount(),
           root != nullptr ? root->OptimizeEstimate().Cost : 0, reader->TableName(), source.Alias});
    }
  }
}

// The joined tables' lookup levels combined as AND combines them.
TOptimizeLevel TJoinedSources::JoinLevel() {
  const std::vector<size_t>& order = Order();
  TOptimizeLevel level = olFull;
  for (size_t p = 1; p < order.size(); ++p) {
    TOptimizeLevel own = olNone;
    if (LookupLevel(Sources[order[p]], own)) level = EvaluateAndOptimizeLevels(level, own);
  }
  return level;
}

bool TJoinedSources::LookupLevel(const TSource& source, TOptimizeLevel& level) const {
  std::vector<TExpToken*> parts;
  Conjuncts(source.Condition, parts);
  for (TExpToken* moved : source.Moved) Conjuncts(moved, parts);
  if (parts.empty() && source.KeyColumn == nullptr) return false;  // a cartesian link
  level = olNone;
  if (source.KeyColumn == nullptr) return true;
  level = olFull;
  for (const TExpToken* part : parts)
    if (part->LeftExpToken() != source.KeyColumn && part->RightExpToken() != source.KeyColumn)
      level = olPartial;
  return true;
}

AnsiString TJoinedSources::ConditionText(const TSource& source,
                                         std::vector<const TExpToken*>& conditions) const {
  if (source.Condition != nullptr) conditions.push_back(source.Condition);
  for (const TExpToken* moved : source.Moved) conditions.push_back(moved);
  AnsiString text;
  for (const TExpToken* each : conditions)
    text += (text.empty() ? "" : " AND ") + ExpressionToText(each);
  if (conditions.empty() && source.KeyColumn != nullptr) {
    text = ExpressionToText(source.KeyProbe) + " = " + ExpressionToText(source.KeyColumn);
    conditions.push_back(source.KeyProbe);
  }
  return text;
}

// `source` reads first; the others keep their order after it. Its
// conditions, part by part, are tested once the last table they name has
// a record (on the driver when they name no other).
void TJoinedSources::MakeDriver(size_t source) {
  Order();
  std::vector<TExpToken*> parts;
  Conjuncts(Sources[source].Condition, parts);
  for (TExpToken* moved : Sources[source].Moved) Conjuncts(moved, parts);
  Sources[source].Condition = nullptr;
  Sources[source].Moved.clear();
  FOrder.erase(FOrder.begin() + static_cast<std::ptrdiff_t>(PositionOf(source)));
  FOrder.insert(FOrder.begin(), source);
  for (TExpToken* part : parts) {
    size_t last = source;
    for (const size_t named : Named(part))
      if (PositionOf(named) > PositionOf(last)) last = named;
    Sources[last].Moved.push_back(part);
  }
  FindKeys(FWhere);
}

bool TJoinedSources::TryDriver(size_t source, TOptimizeLevel before) {
  struct TKept {
    TExpToken* Condition;
    std::vector<TExpToken*> Moved;
  };
  std::vector<TKept> kept;
  for (const TSource& each : Sources) kept.push_back({each.Condition, each.Moved});
  const std::vector<size_t> order = Order();
  MakeDriver(source);
  const TOptimizeLevel after = JoinLevel();
  if ((before != olFull || after == olFull) && (before != olPartial || after != olNone))
    return true;
  for (size_t k = 0; k < Sources.size(); ++k) {
    Sources[k].Condition = kept[k].Condition;
    Sources[k].Moved = std::move(kept[k].Moved);
  }
  FOrder = order;
  FindKeys(FWhere);
  return false;
}

// "The driver table is ...", then how each later table is joined to the
// latest table before it that its conditions name (the one before it when
// they name none).
AnsiString TJoinedSources::DescribeJoins() {
  const std::vector<size_t>& order = Order();
  AnsiString description = "The driver table is " + TableText(Sources[order[0]]);
  for (size_t p = 1; p < order.size(); ++p) {
    const TSource& source = Sources[order[p]];
    std::vector<const TExpToken*> conditions;
    const AnsiString condition = ConditionText(source, conditions);
    size_t from = p - 1;
    bool named = false;
    for (const TExpToken* each : conditions) {
      for (const size_t table : Named(each)) {
        const size_t at = PositionOf(table);
        if (at >= p || (named && at <= from)) continue;
        from = at;
        named = true;
      }
    }
    // The text's first letter is upper case.
    AnsiString opening = TableText(Sources[order[from]]);
    opening[0] = 'T';
    description += "\r\n\r\n" + opening + " is joined to " + TableText(source);
    if (condition.empty())
      description += " with a CARTESIAN JOIN";
    else
      description += AnsiString(" with the ") + (source.LeftOuter ? "LEFT OUTER" : "INNER") +
                     " JOIN expression:\r\n\r\n" + condition;
  }
  return description;
}

// The cursor back in its own order without a range.
void TJoinedSources::GoHome(TSource& source) {
  source.KeyIndex = -1;
  if (source.HomeIndex < 0) return;
  source.Cursor->Indexes().SetIndexPos(static_cast<uint8_t>(source.HomeIndex));  // clears the range
  source.HomeIndex = -1;
}

// The index a probe's range can read `source` by: one whose first field is
// the key column's, of a type whose equal values have equal key bytes
// (integers, dates and times, texts under locale 0); -1 when none.
int32_t TJoinedSources::RangeIndex(const TSource& source, int32_t localeID) const {
  if (source.KeyColumn == nullptr || dynamic_cast<TSourceCursor*>(source.DataSource) == nullptr)
    return -1;
  const uint8_t type = source.KeyColumn->DataType();
  const bool exact = IsExpTextType(type)
                         ? localeID == 0
                         : type == DATATYPE_SMALLINT || type == DATATYPE_WORD ||
                               type == DATATYPE_INTEGER || type == DATATYPE_LARGEINT ||
                               type == DATATYPE_DATE || type == DATATYPE_TIME;
  TDataCursor& cursor = *source.Cursor;
  if (!exact || cursor.DataTable() == nullptr) return -1;
  const AnsiString& name =
      cursor.Definitions().GetFieldDefinition(source.KeyColumn->FieldNumber()).FieldName;
  const uint8_t count = cursor.DataTable()->IndexCount();
  for (uint8_t pos = 0; pos <= count; ++pos) {
    const TIndexDefinition& index = cursor.Indexes().GetIndexDefinition(pos);
    if (index.KeyFieldCount == 0 || index.KeyFields[0] == 0) continue;
    if (rtl::SameTextMbcs(
            cursor.Definitions().GetPhysicalFieldDefinition(index.KeyFields[0]).FieldName, name))
      return pos;
  }
  return -1;
}

// Every record of the cursor (within its range) that its row tests accept.
// Each record is read straight into its row, and the rows of the table's
// last read are read into again: a range read for each probe allocates
// only where it keeps more rows than the read before.
void TJoinedSources::ReadRows(TSource& source, int32_t localeID) {
  const size_t size = source.Cursor->RecordSize();
  TCursorNavigation& navigation = source.Cursor->Navigation();
  navigation.SetToBegin();
  size_t kept = 0;
  for (;;) {
    if (kept == source.Rows.size()) source.Rows.emplace_back(size, uint8_t{0});
    uint8_t* record = source.Rows[kept].data();
    source.Record = record;
    if (navigation.GetNextRecord(record) != 0) break;
    if (RowTestsHold(source, localeID)) ++kept;
  }
  source.Rows.resize(kept);
  source.Record = nullptr;
}

void TJoinedSources::LoadJoinedRows(int32_t localeID) {
  const std::vector<size_t>& order = Order();
  Sources[order[0]].Rows.clear();
  GoHome(Sources[order[0]]);
  FWhereTestsMade = false;
  FSidesEnding.assign(order.size(), {});
  // Every place but the driver's is set before a combination is emitted;
  // the driver's stays -1. Each place's flag is cleared where its records
  // are tried.
  FPartners.assign(Sources.size() - 1, -1);
  FMatched.assign(Sources.size(), 0);
  for (size_t g = order.size(); g-- > 1;) {
    const size_t last = g + Sources[order[g]].Span - 1;
    if (last < order.size()) FSidesEnding[last].push_back(g);
  }
  // About how many combinations each table is joined to.
  int64_t probes = std::max(RecordCount(order[0]), 1);
  for (size_t p = 1; p < order.size(); ++p) {
    TSource& source = Sources[order[p]];
    GoHome(source);
    source.Rows.clear();
    source.Lookup.Clear();
    source.Direct = false;
    source.CheckEqualities.clear();
    for (const TExpToken* check : source.Checks)
      source.CheckEqualities.push_back(StoredEquality(*check, localeID));
    source.KeyBytes = source.KeyEquality != nullptr ? StoredEquality(*source.KeyEquality, localeID)
                                                    : TSource::TStoredEquality{};
    source.TextLookup = source.KeyColumn != nullptr && IsExpTextType(source.KeyColumn->DataType());
    source.ProbeField = nullptr;
    if (source.TextLookup && localeID == 0 && source.KeyProbe->TokenType() == etFIELD) {
      source.ProbeSource = SourceOf(*source.KeyProbe);
      const TFieldDefinition& field =
          Sources[source.ProbeSource].Cursor->Definitions().GetFieldDefinition(
              source.KeyProbe->FieldNumber());
      if (field.DataType == DATATYPE_STRING && !IsPseudoField(field)) source.ProbeField = &field;
    }
    const int32_t index = RangeIndex(source, localeID);
    if (index >= 0 && probes * 8 < RecordCount(order[p])) {
      source.HomeIndex = source.Cursor->Indexes().IndexPos();
      source.Cursor->Indexes().SetIndexPos(static_cast<uint8_t>(index));
      source.KeyIndex = index;
      continue;
    }
    ReadRows(source, localeID);
    if (source.KeyColumn == nullptr) {
      probes = std::min<int64_t>(probes * std::max<int64_t>(1, std::ssize(source.Rows)), INT32_MAX);
      continue;
    }
    // Under another locale equal texts may differ in their bytes.
    if (source.TextLookup && localeID != 0) continue;
    TExpEvaluator evaluator({nullptr, this, localeID, nullptr});
    for (size_t i = 0; i < source.Rows.size(); ++i) {
      source.Record = source.Rows[i].data();
      evaluator.Evaluate(*source.KeyColumn);
      const auto place = static_cast<int32_t>(i);
      if (source.KeyColumn->IsNull())
        source.Lookup.AddNull(place);
      else if (source.TextLookup)
        source.Lookup.AddText(TokenText(*source.KeyColumn), place);
      else
        source.Lookup.AddNumber(TakeValue(*source.KeyColumn).Number(), place);
    }
    source.Lookup.Build();
    source.Record = nullptr;
    source.Direct = source.Span == 1 && FSidesEnding[p].size() == 1 && source.Checks.empty() &&
                    source.Lookup.NullPlaces().empty();
  }
}

// The records whose key equals the probe's value, through the range.
void TJoinedSources::ReadKeyRange(TSource& source, int32_t localeID) {
  TDataCursor& cursor = *source.Cursor;
  const TFieldDefinition& field =
      cursor.Definitions().GetFieldDefinition(source.KeyColumn->FieldNumber());
  std::vector<uint8_t> key(cursor.RecordSize(), 0);
  std::vector<uint8_t> value(static_cast<size_t>(field.DataSize) + 1, 0);
  if (source.TextLookup) {
    // A longer text is cut to the field: the range then holds more than
    // the equal records, and the condition tells them apart.
    const std::string_view text = TokenText(*source.KeyProbe);
    std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
  } else {
    std::memcpy(value.data(), source.KeyProbe->Value(),
                std::min(value.size(), static_cast<size_t>(source.KeyProbe->ValueBufferSize())));
  }
  cursor.Values().PutField(source.KeyColumn->FieldNumber(), key.data(), value.data());
  cursor.Ranges().SetRange(false, key.data(), 1, key.data(), 1);
  // The range's records come from the table in file order and are kept in
  // the range's order: the rows, and so the combinations, stay as a walk of
  // the range gives them, without a trip to memory for each record of a
  // table larger than the caches.
  if (!FRangeRead.Read(cursor)) return ReadRows(source, localeID);
  const size_t size = cursor.RecordSize();
  size_t kept = 0;
  for (size_t i = 0; i < FRangeRead.Count(); ++i) {
    if (kept == source.Rows.size()) source.Rows.emplace_back(size, uint8_t{0});
    uint8_t* record = source.Rows[kept].data();
    std::memcpy(record, FRangeRead.Record(i), size);
    source.Record = record;
    if (RowTestsHold(source, localeID)) ++kept;
  }
  source.Rows.resize(kept);
  source.Record = nullptr;
}

namespace {

// A stored text field of `record` as the evaluator reads it: the not-null
// flag, then the bytes to the first zero or the field's end; no record (an
// outer join's NULL record) reads NULL. False for NULL.
inline bool StoredText(const TFieldDefinition& field, const uint8_t* record,
                       std::string_view& text) noexcept {
  if (record == nullptr || record[field.Offset] == 0) return false;
  const char* bytes = reinterpret_cast<const char*>(record + field.Offset + 1);
  text = std::string_view(bytes, strnlen(bytes, field.DataSize));
  return true;
}

}  // namespace

// The probe's text read where it is stored (source.ProbeField); false for
// NULL.
inline bool TJoinedSources::StoredProbe(const TSource& source, std::string_view& text) const {
  return StoredText(*source.ProbeField, Sources[source.ProbeSource].Record, text);
}

// `check` as an equality of two stored text columns that their bytes
// decide: under locale 0 two texts are equal exactly when their bytes are,
// and = holds between two NULLs, as the evaluator compares them. Anything
// else gives an empty equality (Left null).
TJoinedSources::TSource::TStoredEquality TJoinedSources::StoredEquality(const TExpToken& check,
                                                                        int32_t localeID) const {
  TSource::TStoredEquality equality;
  if (localeID != 0 || check.TokenType() != etBINARY || check.TokenOperator() != eoEQ)
    return equality;
  const TExpToken* left = check.LeftExpToken();
  const TExpToken* right = check.RightExpToken();
  if (!IsTextColumn(left) || !IsTextColumn(right)) return equality;
  const auto stored = [this](const TExpToken& column, size_t& place) -> const TFieldDefinition* {
    place = SourceOf(column);
    const TFieldDefinition& field =
        Sources[place].Cursor->Definitions().GetFieldDefinition(column.FieldNumber());
    return field.DataType == DATATYPE_STRING && !IsPseudoField(field) ? &field : nullptr;
  };
  const TFieldDefinition* l = stored(*left, equality.LeftSource);
  const TFieldDefinition* r = stored(*right, equality.RightSource);
  if (l == nullptr || r == nullptr) return equality;
  equality.Left = l;
  equality.Right = r;
  return equality;
}

inline bool TJoinedSources::EqualityHolds(const TSource::TStoredEquality& equality) const {
  std::string_view left, right;
  const bool leftSet = StoredText(*equality.Left, Sources[equality.LeftSource].Record, left);
  const bool rightSet = StoredText(*equality.Right, Sources[equality.RightSource].Record, right);
  if (!leftSet || !rightSet) return leftSet == rightSet;
  return left.size() == right.size() && join_keys::SameText(left.data(), right.data(), left.size());
}

// The checks left beside the key's equality, each on the stored bytes
// where it can be.
bool TJoinedSources::ChecksHold(const TSource& source, int32_t localeID) {
  const bool stored = source.CheckEqualities.size() == source.Checks.size();
  for (size_t i = 0; i < source.Checks.size(); ++i) {
    if (stored && source.CheckEqualities[i].Left != nullptr) {
      if (!EqualityHolds(source.CheckEqualities[i])) return false;
    } else if (!Holds(*source.Checks[i], localeID)) {
      return false;
    }
  }
  return true;
}

inline bool TJoinedSources::KeyHolds(const TSource& source, int32_t localeID) {
  return source.KeyBytes.Left != nullptr ? EqualityHolds(source.KeyBytes)
                                         : Holds(*source.KeyEquality, localeID);
}

std::span<const int32_t> TJoinedSources::Candidates(size_t k, int32_t localeID, bool& exact) {
  TSource& source = Sources[k];
  std::vector<int32_t>& places = source.Places;
  exact = false;
  // A text looked up by its bytes is read where it is stored, as the
  // evaluator reads it (the not-null flag, the bytes to the first zero or
  // the field's end; an outer join's NULL record gives NULL). The probe's
  // tree is then left as it was: the condition evaluates it again where it
  // is tested.
  std::string_view text;
  bool probeNull = false;
  if (source.KeyIndex < 0 && source.ProbeField != nullptr) {
    probeNull = !StoredProbe(source, text);
  } else {
    TExpEvaluator evaluator({nullptr, this, localeID, nullptr});
    evaluator.Evaluate(*source.KeyProbe);
    probeNull = source.KeyProbe->IsNull();
    if (source.TextLookup) text = TokenText(*source.KeyProbe);
  }
  const auto everyRow = [&]() -> std::span<const int32_t> {
    places.resize(source.Rows.size());
    for (size_t i = 0; i < places.size(); ++i) places[i] = static_cast<int32_t>(i);
    return places;
  };
  if (source.KeyIndex >= 0) {
    // NULL is left to the condition itself: every record is a candidate.
    if (probeNull) {
      source.Cursor->Ranges().ResetRange();
      ReadRows(source, localeID);
    } else {
      ReadKeyRange(source, localeID);
    }
    return everyRow();
  }
  if (source.TextLookup && localeID != 0) return everyRow();
  // NULL = NULL holds and NULL = a value does not, whatever the type: a
  // NULL probe meets the rows whose key is NULL and no other. Those are
  // then tested with the whole condition, as every NULL key is.
  if (probeNull) return source.Lookup.NullPlaces();
  exact = source.TextLookup || ExactKeyType(source.KeyColumn->DataType());
  const std::span<const int32_t> equal =
      source.TextLookup ? source.Lookup.FindText(text)
                        : source.Lookup.FindNumber(TakeValue(*source.KeyProbe).Number());
  const std::vector<int32_t>& nulls = source.Lookup.NullPlaces();
  if (nulls.empty()) return equal;
  places.resize(equal.size() + nulls.size());
  std::merge(equal.begin(), equal.end(), nulls.begin(), nulls.end(), places.begin());
  return places;
}

void TJoinedSources::Combine(TExpToken* where, int32_t localeID,
                             const std::function<void(const std::vector<int32_t>&)>& emit) {
  const TSource& driver = Sources[FOrder.front()];  // the order is set (LoadJoinedRows)
  if (!driver.RowTests.empty() && !RowTestsHold(driver, localeID)) return;
  if ((driver.Condition != nullptr || !driver.Moved.empty()) && !TestsHold(driver, localeID))
    return;
  if (where != nullptr && (!FWhereTestsMade || FWhereTestsOf != where)) MakeWhereTests(where);
  if (where != nullptr)
    for (TExpToken* part : FDriverWhereTests)
      if (!Holds(*part, localeID)) return;
  CombineAfter(0, where, localeID, FPartners, emit);
}

namespace {

// Whether `part` only compares columns of `sources` and constants (=, <>,
// <, >, <=, >=, IS NULL, LIKE, IN, BETWEEN, joined by AND, OR and NOT): no
// function, no arithmetic, no sub-select, so that its value on the same
// records is the same wherever it is tested, and testing it raises
// nothing.
bool ComparesOnly(const TExpToken* part, const std::vector<TJoinedSources::TSource>& sources) {
  bool plain = true;
  VisitExpressionTree(part, [&](const TExpToken& node) {
    switch (node.TokenType()) {
      case etFIELD:
        plain =
            plain && node.FieldNumber() > 0 && !node.FieldName().empty() &&
            std::any_of(sources.begin(), sources.end(), [&](const TJoinedSources::TSource& source) {
              return source.Alias == node.SourceAlias();
            });
        return;
      case etCONST:
        return;
      case etBINARY:
      case etCOMPARE:
      case etUNARY:
      case etEXTBINARY: {
        const TExpOperator op = node.TokenOperator();
        plain = plain && ((op >= eoISBLANK && op <= eoLE) || op == eoNOT || op == eoAND ||
                          op == eoOR || op == eoLIKE || op == eoIN || op == eoBETWEEN ||
                          op == eoNOTBETWEEN || op == eoNOTLIKE || op == eoNOTIN);
        return;
      }
      default:
        plain = false;
    }
  });
  return plain;
}

}  // namespace

void TJoinedSources::MakeWhereTests(TExpToken* where) {
  FWhereTests.clear();
  FDriverWhereTests.clear();
  FWhereTestsOf = where;
  FWhereTestsMade = true;
  std::vector<TExpToken*> parts;
  Conjuncts(where, parts);
  const size_t driver = FOrder.front();
  for (TExpToken* part : parts) {
    const bool plain = ComparesOnly(part, Sources);
    // A table's row test held on each of its records a combination holds.
    bool decided = false;
    for (const TSource& source : Sources) {
      for (size_t i = 0; i < source.RowTests.size() && plain; ++i)
        decided = decided || source.RowTests[i] == part;
    }
    if (decided) continue;
    // On the driver alone: the same for every combination of its record.
    if (plain && NamesOnly(part, driver)) {
      FDriverWhereTests.push_back(part);
      continue;
    }
    TWhereTest test{part, nullptr};
    for (const TSource& source : Sources)
      if (source.KeyColumn != nullptr && source.KeyEquality == part && !source.KeyInConditions)
        test.KeyOf = &source;
    FWhereTests.push_back(test);
  }
}

bool TJoinedSources::WhereHolds(int32_t localeID) {
  for (const TWhereTest& test : FWhereTests) {
    if (const TSource* source = test.KeyOf) {
      if (source->KeyMet && source->Record != nullptr) continue;
      if (source->KeyBytes.Left != nullptr) {
        if (!EqualityHolds(source->KeyBytes)) return false;
        continue;
      }
    }
    if (!Holds(*test.Part, localeID)) return false;
  }
  return true;
}

bool TJoinedSources::RowTestsHold(const TSource& source, int32_t localeID) {
  for (size_t i = 0; i < source.RowTests.size(); ++i) {
    TRecordCondition* condition = source.RowConditions[i].get();
    if (condition != nullptr ? !condition->Holds(source.Record)
                             : !Holds(*source.RowTests[i], localeID))
      return false;
  }
  return true;
}

bool TJoinedSources::TestsHold(const TSource& source, int32_t localeID) {
  if (source.KeyColumn != nullptr && source.Record != nullptr) {
    // The conditions are the key's equality AND-ed with the checks: it
    // holds by an exact lookup, or is tested first on its own, then the
    // checks say the rest.
    if (!source.KeyMet && source.KeyInConditions && !KeyHolds(source, localeID)) return false;
    return ChecksHold(source, localeID);
  }
  if (source.Condition != nullptr && !Holds(*source.Condition, localeID)) return false;
  for (TExpToken* moved : source.Moved)
    if (!Holds(*moved, localeID)) return false;
  return true;
}

// The conditions of the sources at reading places from `first` down whose
// side ends at place `last`, innermost first; each that holds marks its
// place matched.
bool TJoinedSources::SidesHold(size_t last, size_t first, int32_t localeID) {
  for (const size_t g : FSidesEnding[last]) {
    if (g > first) continue;
    const TSource& source = Sources[FOrder[g]];
    // Found by an exact lookup of its key, with nothing else to test.
    const bool met = source.KeyMet && source.Checks.empty() && source.KeyColumn != nullptr &&
                     source.Record != nullptr;
    if (!met && !TestsHold(source, localeID)) return false;
    FMatched[g] = 1;
  }
  return true;
}

// `k` is the reading place of the last table that has a record: with the
// last place, the combination is whole.
inline void TJoinedSources::CombineAfter(
    size_t k, TExpToken* where, int32_t localeID, std::vector<int32_t>& partners,
    const std::function<void(const std::vector<int32_t>&)>& emit) {
  if (k + 1 < FOrder.size())
    CombineFrom(k, where, localeID, partners, emit);
  else if (where == nullptr || WhereHolds(localeID))
    emit(partners);
}

// `k` is the reading place of the last table that has a record, before
// the last place.
void TJoinedSources::CombineFrom(size_t k, TExpToken* where, int32_t localeID,
                                 std::vector<int32_t>& partners,
                                 const std::function<void(const std::vector<int32_t>&)>& emit) {
  const size_t t = k + 1;
  const size_t at = FOrder[t];
  TSource& source = Sources[at];
  const size_t last = t + source.Span - 1;  // the last place of its side
  FMatched[t] = 0;
  bool exact = false;
  std::span<const int32_t> places;
  std::string_view probe;
  if (source.Direct && source.ProbeField != nullptr && StoredProbe(source, probe)) {
    // What Candidates gives for a stored text that is not NULL.
    places = source.Lookup.FindText(probe);
    exact = true;
  } else if (source.KeyColumn != nullptr) {
    places = Candidates(at, localeID, exact);
  }
  if (source.Direct && exact) {
    // Each candidate meets the whole condition of its side.
    for (const int32_t i : places) {
      source.Record = source.Rows[static_cast<size_t>(i)].data();
      source.KeyMet = true;
      if (at > 0) partners[at - 1] = i;
      CombineAfter(t, where, localeID, partners, emit);
    }
    if (!places.empty() || !source.LeftOuter) return;
    // None: the NULL record below.
  }
  const std::vector<int32_t>& nulls = source.Lookup.NullPlaces();
  const size_t count = source.KeyColumn != nullptr ? places.size() : source.Rows.size();
  for (size_t n = 0; n < count; ++n) {
    const size_t i = source.KeyColumn != nullptr ? static_cast<size_t>(places[n]) : n;
    source.Record = source.Rows[i].data();
    // A NULL key is among the candidates but meets no probe.
    source.KeyMet = exact && (nulls.empty() || !std::binary_search(nulls.begin(), nulls.end(),
                                                                   static_cast<int32_t>(i)));
    if (at > 0) partners[at - 1] = static_cast<int32_t>(i);
    if (!SidesHold(t, t, localeID)) continue;
    CombineAfter(t, where, localeID, partners, emit);
  }
  if (FMatched[t] != 0 || !source.LeftOuter) return;
  // No record of the side met the condition: one NULL record for all of it
  // (an outer join's side never holds the first source).
  for (size_t j = t; j <= last; ++j) {
    Sources[FOrder[j]].Record = nullptr;
    Sources[FOrder[j]].KeyMet = false;
    partners[FOrder[j] - 1] = -1;
  }
  if (SidesHold(last, t - 1, localeID)) CombineAfter(last, where, localeID, partners, emit);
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
