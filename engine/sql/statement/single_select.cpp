// The single-table SELECT: prepare, filter, read, project, order.

#include "engine/sql/statement/single_select.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <chrono>
#include <climits>
#include <functional>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/cursor/maintenance/rebuild_steps.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/key_ordered_read.h"
#include "engine/cursor/order/range_file_read.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/aggregate_row.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/grouped_select.h"
#include "engine/sql/statement/joined_sources.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/record_condition.h"
#include "engine/sql/statement/result_record.h"
#include "engine/sql/statement/result_table.h"
#include "engine/sql/statement/source_tables.h"
#include "engine/sql/statement/stored_value.h"
#include "engine/sql/statement/sub_selects.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file/process_temp_names.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/key_compare.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/int_text.h"

namespace korval {

void TakeValueInto(const TExpToken& token, TResultValue& v) {
  v.DataType = token.DataType();
  v.IsNull = token.IsNull();
  if (v.IsNull) {
    v.Bytes.clear();
    return;
  }
  // A BLOB other than a memo keeps every byte.
  if (IsExpTextType(v.DataType) &&
      (v.DataType != DATATYPE_BLOB || token.SubType() == SUBTYPE_MEMO)) {
    const std::string_view text = TokenText(token);
    v.Bytes.assign(text.begin(), text.end());
  } else {
    const int32_t size = std::max<int32_t>(token.DataSize(), 0);
    const int32_t room = std::min(size, token.ValueBufferSize());
    v.Bytes.assign(token.Value(), token.Value() + room);
  }
}

TResultValue TakeValue(const TExpToken& token) {
  TResultValue v;
  TakeValueInto(token, v);
  return v;
}

namespace {

// A stored field's value taken from the record's bytes: what the filters'
// reader puts into a column's token of type `dataType` (the field's own)
// and TakeValueInto takes from it — NULL when the field is blank, a text
// up to its first zero byte, any other value its field's size in bytes.
// Not for BLOBs. A null record (an outer join's NULL record) gives NULL.
// What the field asks is looked up once for the column, not for each
// record: every row of a result reads each column this way.
class TColumnRead {
public:
  TColumnRead() noexcept = default;
  // `pseudo` is IsPseudoField(field).
  TColumnRead(const TFieldDefinition& field, bool pseudo, uint8_t dataType) noexcept
      : FOffset(field.Offset),
        FSize(field.DataSize),
        FDataType(dataType),
        FPseudo(pseudo),
        FText(IsExpTextType(dataType)) {}

  [[gnu::always_inline]] void Take(const uint8_t* record, TResultValue& v) const {
    v.DataType = FDataType;
    v.IsNull = record == nullptr || (!FPseudo && record[FOffset] == 0);
    if (v.IsNull) {
      v.Bytes.clear();
      return;
    }
    const uint8_t* value = record + FOffset + (FPseudo ? 0 : 1);
    v.Bytes.assign(value, value + (FText ? TextLength(value) : FSize));
  }

private:
  // A short text (a code, a name) is measured in place; a library call
  // costs more than the few bytes it would look at.
  size_t TextLength(const uint8_t* value) const noexcept {
    constexpr size_t ShortText = 16;
    if (FSize > ShortText) return strnlen(reinterpret_cast<const char*>(value), FSize);
    size_t n = 0;
    while (n < FSize && value[n] != 0) ++n;
    return n;
  }

  uint32_t FOffset = 0;  // the field's not-null byte (a pseudo field's first)
  uint32_t FSize = 0;    // the field's DataSize
  uint8_t FDataType = 0;
  bool FPseudo = false;  // IsPseudoField: no not-null byte
  bool FText = false;    // read up to the first zero byte
};

}  // namespace

namespace {

// The value of an integer type, read from its bytes as the evaluator keeps
// them; false for other types and for bytes too short for the type.
[[gnu::always_inline]] inline bool IntegerValue(const TResultValue& v, int64_t& out) noexcept {
  const uint8_t* p = v.Bytes.data();
  const size_t size = v.Bytes.size();
  switch (v.DataType) {
    case DATATYPE_SMALLINT:
      if (size < 2) return false;
      out = static_cast<int16_t>(DecodeFixed16(p));
      return true;
    case DATATYPE_WORD:
      if (size < 2) return false;
      out = DecodeFixed16(p);
      return true;
    case DATATYPE_INTEGER:
      if (size < 4) return false;
      out = static_cast<int32_t>(DecodeFixed32(p));
      return true;
    case DATATYPE_LARGEINT:
      if (size < 8) return false;
      out = static_cast<int64_t>(DecodeFixed64(p));
      return true;
    default:
      return false;
  }
}

template <typename T>
int Order(T x, T y) noexcept {
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Two values of one type that is no number and no text, compared as the
// type orders: dates and times as day and millisecond counts, timestamps as
// their double, booleans false before true, bytes byte by byte. False for
// other types and for bytes too short for the type.
bool CompareOwnValues(const TResultValue& a, const TResultValue& b, int& order) noexcept {
  const uint8_t* p = a.Bytes.data();
  const uint8_t* q = b.Bytes.data();
  const size_t size = std::min(a.Bytes.size(), b.Bytes.size());
  switch (a.DataType) {
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      if (size < 4) return false;
      order = Order(static_cast<int32_t>(DecodeFixed32(p)), static_cast<int32_t>(DecodeFixed32(q)));
      return true;
    case DATATYPE_TIMESTAMP:
      if (size < 8) return false;
      order = Order(DecodeDouble(p), DecodeDouble(q));
      return true;
    case DATATYPE_BOOLEAN:
      if (size < 2) return false;
      order = Order(DecodeFixed16(p) != 0, DecodeFixed16(q) != 0);
      return true;
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES: {
      const auto c = std::lexicographical_compare_three_way(a.Bytes.begin(), a.Bytes.end(),
                                                            b.Bytes.begin(), b.Bytes.end());
      order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
      return true;
    default:
      return false;
  }
}

}  // namespace

long double TResultValue::Number() const noexcept {
  if (IsNull || IsExpTextType(DataType) || Bytes.empty()) return 0;
  if (int64_t n = 0; IntegerValue(*this, n)) return static_cast<long double>(n);
  uint8_t room[EXP_BCD_SIZE + 8] = {};
  std::memcpy(room, Bytes.data(), std::min(Bytes.size(), sizeof(room)));
  return ValueAsFloat(DataType, room);
}

int CompareResultValues(const TResultValue& a, const TResultValue& b) noexcept {
  if (a.IsNull || b.IsNull) return a.IsNull == b.IsNull ? 0 : (a.IsNull ? -1 : 1);
  if (IsExpTextType(a.DataType) || IsExpTextType(b.DataType)) {
    const int c = a.Text().compare(b.Text());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Two integers compare as integers (a sort compares the same keys many
  // times); dates, times, timestamps, booleans and bytes by their own
  // values (none of them is a number); anything else as numbers.
  if (int64_t i = 0, j = 0; IntegerValue(a, i) && IntegerValue(b, j))
    return i < j ? -1 : (i > j ? 1 : 0);
  if (a.DataType == b.DataType) {
    if (int c = 0; CompareOwnValues(a, b, c)) return c;
  }
  const long double x = a.Number();
  const long double y = b.Number();
  return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

constexpr size_t RESULT_NAME_WIDTH = 60;

// The last 60 bytes of a name, never starting on a trail byte.
AnsiString LastNameBytes(const AnsiString& name) {
  if (name.size() <= RESULT_NAME_WIDTH) return name;
  size_t from = 0;
  while (name.size() - from > RESULT_NAME_WIDTH)
    from += rtl::IsLeadByte(static_cast<uint8_t>(name[from])) ? 2 : 1;
  return name.substr(from);
}

// Result column names made unique: a name equal (ASCII case ignored) to
// RecordID, RecordHash or an earlier column's name becomes its base name,
// "_" and the next number of one counter for the whole list; the base is
// cut from the front so that the whole stays within 60 bytes. Passes repeat
// until one renames nothing.
std::vector<AnsiString> MakeUniqueColumnNames(const std::vector<AnsiString>& bases) {
  std::vector<AnsiString> names;
  for (const AnsiString& base : bases) names.push_back(LastNameBytes(base));
  int32_t counter = 0;
  for (bool renamed = true; renamed;) {
    renamed = false;
    for (size_t i = 0; i < names.size(); ++i) {
      bool clash =
          rtl::SameTextMbcs(names[i], "RecordID") || rtl::SameTextMbcs(names[i], "RecordHash");
      for (size_t j = 0; j < i && !clash; ++j) clash = rtl::SameTextMbcs(names[i], names[j]);
      if (!clash) continue;
      const AnsiString suffix = "_" + rtl::IntToStr(++counter);
      AnsiString base = LastNameBytes(bases[i]);
      if (base.size() + suffix.size() > RESULT_NAME_WIDTH)
        base = LastNameBytes(base.substr(base.size() + suffix.size() - RESULT_NAME_WIDTH));
      names[i] = base + suffix;
      renamed = true;
    }
  }
  return names;
}

bool IsPlainColumn(const TExpToken* tree) noexcept {
  return tree != nullptr && tree->TokenType() == etFIELD;
}

// The handle's report relays as a cursor's callbacks, with the statement as
// their client data: each passes its arguments and answers on unchanged to
// the handle's callback of the same purpose (nothing when that is unset).
TCursorCallbacks StatementRelays(TQueryStatement& statement) {
  TCursorCallbacks relays;
  relays.Progress = {[](void* s, uint16_t percentDone) {
                       static_cast<TQueryStatement*>(s)->Progress(percentDone);
                       return true;
                     },
                     &statement};
  relays.SteppedProgress = {[](void* s, std::string_view step, uint16_t percentDone) {
                              static_cast<TQueryStatement*>(s)->SteppedProgress(step, percentDone);
                              return true;
                            },
                            &statement};
  relays.DataLost = {[](void* s, uint8_t cause, std::string_view contextInfo, bool& continueWork,
                        bool& stopAsking) {
                       static_cast<TQueryStatement*>(s)->DataLost(cause, contextInfo, continueWork,
                                                                  stopAsking);
                       return true;
                     },
                     &statement};
  relays.Log = {[](void* s, std::string_view logMessage) {
                  static_cast<TQueryStatement*>(s)->Log(logMessage);
                  return true;
                },
                &statement};
  return relays;
}

}  // namespace

// The WHERE tested record by record: on the record's bytes when it is a
// chain of column-constant comparisons, else a prepared copy evaluated on
// the record just read.
class TSingleTableSelect::TTempScan {
public:
  TTempScan(TExpTreePtr tree, TExpFieldValues& values, int32_t localeID,
            TDataCursor* cursor = nullptr)
      : FTree(std::move(tree)),
        FValues(values),
        FLocaleID(localeID),
        FCondition(cursor != nullptr ? TRecordCondition::Make(*FTree, *cursor, localeID)
                                     : nullptr) {}

  bool Accepts(const uint8_t* recordBuffer) {
    if (FCondition) return FCondition->Holds(recordBuffer);
    TExpEvaluator evaluator({recordBuffer, &FValues, FLocaleID, nullptr});
    evaluator.Evaluate(*FTree);
    return !FTree->IsNull() && ReadBoolean(*FTree);
  }

private:
  TExpTreePtr FTree;
  TExpFieldValues& FValues;
  int32_t FLocaleID;
  std::unique_ptr<TRecordCondition> FCondition;
};

TSingleTableSelect::TSingleTableSelect(TQueryStatement& statement, TCursorDirectory& directory,
                                       TDataQuery* query)
    : FStatement(statement),
      FQuery(query != nullptr ? query : statement.DataQuery()),
      FDirectory(directory) {}

// The INTO cursor and the scan before the source they read.
TSingleTableSelect::~TSingleTableSelect() {
  FSubSelects.reset();
  ForgetDataSources();
  FreeResultTable();
  FTempScan.reset();
  FJoin.reset();
  FJoinedTables.clear();
  FSource.reset();
}

TDataCursor* TSingleTableSelect::ResultCursor() const noexcept {
  if (FLiveResult) return &FSource->Cursor();
  return FResultCursor.get();
}

int32_t TSingleTableSelect::LocaleID() const { return FSource ? FSource->LocaleID() : 0; }

void TSingleTableSelect::CheckSupported() const {
  const TDataQuery* query = FQuery;
  if (query == nullptr || query->QueryType() != skSelect)
    FStatement.ExecuteError("The statement is not a prepared SELECT");
  auto unsupported = [&](const char* what) {
    FStatement.ExecuteError(AnsiString(what) + " cannot be executed yet");
  };
  if (query->FIdentityOnly) return;
  if (query->FSourceTables.size() == 1) return;
  for (const auto& join : query->FJoinExpressions)
    if (join->FJoinType == jtRightOuter) unsupported("A SELECT with a RIGHT OUTER JOIN");
}

// The other tables of a join, opened read-only, and the view of all the
// statement's tables that its trees are bound to and read from.
void TSingleTableSelect::OpenJoinedTables() {
  const TDataQuery& query = *FQuery;
  FJoin = std::make_unique<TJoinedSources>();
  FJoin->Sources.emplace_back();
  FJoin->Sources.back().Cursor = &FSource->Cursor();
  FJoin->Sources.back().Alias = FSource->Table().FAliasName;
  FJoin->Sources.back().OutputOrder = FSource->Table().FOutputOrder;
  FJoin->Sources.back().DataSource = FSource.get();
  for (size_t i = 1; i < query.FSourceTables.size(); ++i) {
    const TSourceTable& table = *query.FSourceTables[i];
    auto cursor = std::make_unique<TSourceCursor>(table);
    cursor->Open(FDirectory, FStatement.Settings().DataExtension, false);
    cursor->Cursor().Callbacks() = StatementRelays(FStatement);
    TJoinedSources::TSource source;
    source.Cursor = &cursor->Cursor();
    source.DataSource = cursor.get();
    source.Alias = table.FAliasName;
    source.OutputOrder = table.FOutputOrder;
    for (const auto& join : query.FJoinExpressions) {
      if (join->FTargetTable != &table) continue;
      source.Condition = join->FExpressionTokens.get();
      source.LeftOuter = join->FJoinType == jtLeftOuter;
      source.Span = join->FSpan;
    }
    FJoin->Sources.push_back(std::move(source));
    FJoinedTables.push_back(std::move(cursor));
  }
}

void TSingleTableSelect::Prepare() {
  if (FQuery != nullptr && FQuery->QueryType() == skSelect) ConvertRightOuterJoins(*FQuery);
  CheckSupported();
  TDataQuery& query = *FQuery;
  if (query.FIdentityOnly) {
    FColumnNames = {"Identity"};
    FPrepared = true;
    return;
  }
  FSource = std::make_unique<TSourceCursor>(*query.MasterSourceTable());
  const bool joined = query.FSourceTables.size() > 1;
  FSource->Open(FDirectory, FStatement.Settings().DataExtension, query.FWantLiveResult && !joined);
  FSource->Cursor().Callbacks() = StatementRelays(FStatement);
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  // The verifier names this statement's extra tables only while it binds
  // (a sub-select binds its own meanwhile).
  struct TExtraTableScope {
    TExpressionVerifier& Verifier;
    TExpExtraTableSource* Saved;
    ~TExtraTableScope() { Verifier.SetExtraTableSource(Saved); }
  } scope{verifier, verifier.ExtraTableSource()};
  verifier.SetExtraTableSource(this);
  FFields = FSource.get();
  if (joined) {
    OpenJoinedTables();
    FFields = FJoin.get();
    verifier.SetFieldCallback(FJoin.get(), &TJoinedSources::LookUp);
    for (const TJoinedSources::TSource& source : FJoin->Sources)
      if (source.Condition != nullptr) verifier.VerifyExpression(source.Condition, true, false);
    CheckJoinConditions(query, *FJoin);
  } else {
    verifier.SetFieldCallback(FSource.get(), &TSourceCursor::LookUpColumn);
  }
  if (TSubSelects::Any(query)) {
    FSubSelects =
        std::make_unique<TSubSelects>(FStatement, FDirectory, query, *FFields, LocaleID());
    FSubSelects->Bind(verifier);
  }
  BindColumns();
  if (TExpToken* where = query.FWhereExpressionTokens.get()) {
    verifier.VerifyExpression(where, true, false);
  }
  if (FJoin) {
    FJoin->WeighCosts = query.FJoinOptimizeCosts;
    FJoin->FindKeys(query.FWhereExpressionTokens.get());
  }
  BindOrderBy();
  // The extra tables open read-only.
  for (const auto& extra : FExtraTables)
    extra->Open(FDirectory, FStatement.Settings().DataExtension);
  if (!joined) FindOrderByIndex();
  FLiveResult = !joined && CanUseLiveResult();
  if (FLiveResult) {
    FSource->Cursor().Indexes().SetIndexPos(FOrderByIndexPos);
    MapLiveResultFields();
  } else if (query.FTopRows < 0 || DistinctOrGrouped()) {
    FOrderByExistingIndex = false;  // a sort makes the order
  } else if (FOrderByExistingIndex) {
    // TOP over an index that yields the order reads that index and stops
    // at TOP rows.
    FSource->Cursor().Indexes().SetIndexPos(FOrderByIndexPos);
  }
  FPrepared = true;
}

// The columns a star stands for, at its place: a bare "*" every visible
// column of every table in FROM order, "t.*" those of the table named t
// only (the correlation name, ASCII case ignored). A name no table has is
// the verifier's expected-field error.
void TSingleTableSelect::BindStarColumns(const TExpToken& star, std::vector<AnsiString>& bases) {
  const AnsiString& qualifier = star.SourceAlias();
  const auto named = [&](const AnsiString& alias) {
    return qualifier.empty() || rtl::SameTextMbcs(qualifier, alias);
  };
  const auto add = [&](std::unique_ptr<TExpToken> column, const AnsiString& name) {
    column->TextPos() = star.TextPos();  // where its errors are reported
    FColumns.push_back(column.get());
    FAggregates.emplace_back();
    bases.push_back(name);
    FStarColumns.push_back(std::move(column));
  };
  bool found = false;
  if (!FJoin) {
    TDataCursor& cursor = FSource->Cursor();
    found = named(FSource->Table().FAliasName);
    for (uint16_t n = 1; found && n <= cursor.Definitions().GetPhysicalFieldCount(); ++n) {
      const TFieldDefinition& definition = cursor.Definitions().GetPhysicalFieldDefinition(n);
      if (definition.Hidden) continue;
      auto column = std::make_unique<TExpToken>();
      column->SetTokenType(etFIELD);
      column->SetFieldName(definition.FieldName);
      TSourceCursor::LookUpColumn(FSource.get(), *column);
      add(std::move(column), definition.FieldName);
    }
  } else {
    for (const size_t k : FJoin->InOutputOrder()) {
      const TJoinedSources::TSource& source = FJoin->Sources[k];
      if (!named(source.Alias)) continue;
      found = true;
      TDataCursor& cursor = *source.Cursor;
      for (uint16_t n = 1; n <= cursor.FieldCount(); ++n) {
        const TFieldDefinition& definition = cursor.Definitions().GetFieldDefinition(n);
        if (definition.Hidden) continue;
        auto column = std::make_unique<TExpToken>();
        column->SetTokenType(etFIELD);
        column->SetFieldName(definition.FieldName);
        column->SetSourceAlias(source.Alias);
        TJoinedSources::SetColumn(*column, definition, n);
        add(std::move(column), definition.FieldName);
      }
    }
  }
  if (!found) FStatement.ExpressionVerifier().ExpectedTokenTypesError(&star, {etFIELD});
}

// The table field a plain result column shows.
const TFieldDefinition* TSingleTableSelect::PlainColumnField(const TExpToken& column) const {
  if (!IsPlainColumn(&column)) return nullptr;
  if (!FJoin)
    return &FSource->Cursor().Definitions().GetPhysicalFieldDefinition(column.FieldNumber());
  return &FJoin->Sources[FJoin->SourceOf(column)].Cursor->Definitions().GetFieldDefinition(
      column.FieldNumber());
}

// The stored field a plain column reads, when its value can be taken from
// the record's bytes (TakeStoredValue): a column of the field's own type,
// no BLOB; null otherwise. `record` is then where the record it reads
// from is found: `current` (the record read) for one table, a joined
// table's record (null for an outer join's NULL record) for a join.
const TFieldDefinition* TSingleTableSelect::StoredColumnField(const TExpToken* tree,
                                                              const uint8_t* const* current,
                                                              const uint8_t* const*& record) const {
  if (!FSource || !IsPlainColumn(tree)) return nullptr;
  const uint16_t number = tree->FieldNumber();
  const TFieldDefinition* field = nullptr;
  if (FJoin) {
    TJoinedSources::TSource& source = FJoin->Sources[FJoin->SourceOf(*tree)];
    if (source.Cursor == nullptr || number == 0 || number > source.Cursor->FieldCount())
      return nullptr;
    field = &source.Cursor->Definitions().GetFieldDefinition(number);
    record = &source.Record;
  } else {
    const std::span<const TFieldDefinition> fields = FSource->Cursor().DataTable()->Fields();
    if (number == 0 || number > fields.size()) return nullptr;
    field = &fields[number - 1];
    record = current;
  }
  if (field->DataType == DATATYPE_BLOB || field->DataType != tree->DataType()) return nullptr;
  return field;
}

void TSingleTableSelect::BindColumns() {
  TDataQuery& query = *FQuery;
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  std::vector<AnsiString> bases;
  for (const auto& field : query.FResultFields) {
    TExpToken* tree = field->FExpressionTokens.get();
    if (field->FCalculationType != rcNone) {
      BindAggregateColumn(*field, bases);
      continue;
    }
    if (field->FieldName() == "*" && !field->FIsExpression) {
      if (!field->FAutoResultName) {
        verifier.GeneralError(field->FResultExpressionTokens.get(),
                              "Invalid use of column correlation name " + field->FResultName);
      }
      BindStarColumns(*tree, bases);
      continue;
    }
    verifier.VerifyExpression(tree, false, false);
    FColumns.push_back(tree);
    FAggregates.emplace_back();
    FAggregates.back().OverAggregates = field->FIsAggregateExpression;
    // An AS name, else the column's name; an expression without one is
    // "Expression".
    AnsiString name = field->FAutoResultName ? AnsiString() : field->FResultName;
    if (name.empty()) name = IsPlainColumn(tree) ? tree->FieldName() : AnsiString("Expression");
    bases.push_back(name);
  }
  FColumnNames = MakeUniqueColumnNames(bases);
  CheckResultColumns();
  CheckSingleRowColumns();
  // Evaluation overwrites a node's size with each value's; the column's
  // type is the one the verifier gave.
  for (TExpToken* column : FColumns) {
    auto type = std::make_unique<TExpToken>();
    type->SetDataType(column->DataType());
    type->SetSubType(column->SubType());
    type->SetDataSize(column->DataSize());
    type->SetDataDecimals(column->DataDecimals());
    type->SetTokenType(column->TokenType());
    type->SetFieldNumber(column->FieldNumber());
    type->SetSourceAlias(column->SourceAlias());
    FColumnTypes.push_back(std::move(type));
  }
}

// An aggregate column: its call typed by the verifier (the result type)
// and its argument evaluated on each row; COUNT(*) has none.
void TSingleTableSelect::BindAggregateColumn(const TResultField& field,
                                             std::vector<AnsiString>& bases) {
  TExpToken* call = field.FExpressionTokens.get();
  FStatement.ExpressionVerifier().VerifyExpression(call, false, false);
  TColumnAggregate aggregate;
  aggregate.Kind = field.FCalculationType;
  const bool countAll = aggregate.Kind == rcCount && field.FieldName() == "*";
  aggregate.Argument = countAll ? nullptr : call->GetArgumentExpToken(0);
  if (aggregate.Kind == rcStdDev || aggregate.Kind == rcList)
    FGrouped = true;
  else if (!TAggregateColumn(aggregate.Kind, call->DataType(), call->DataDecimals()).Supported())
    FStatement.ExecuteError("The aggregate " + field.FExpressionLiteral +
                            " cannot be executed yet");
  FColumns.push_back(call);
  FAggregates.push_back(aggregate);
  AnsiString name = field.FAutoResultName ? AnsiString() : field.FResultName;
  if (name.empty()) {
    const bool overExpression = !countAll && !IsPlainColumn(aggregate.Argument);
    name = AggregateColumnName(aggregate.Kind, countAll ? std::string_view("*") : field.FieldName(),
                               overExpression);
  }
  bases.push_back(name);
}

// The limits of a result: 1024 columns, texts and bytes of at most 512
// bytes, no column that is only NULL, no BLOB where rows are compared.
void TSingleTableSelect::CheckResultColumns() {
  const TDataQuery& query = *FQuery;
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  constexpr size_t MAX_COLUMNS = 1024;
  if (FColumns.size() > MAX_COLUMNS)
    verifier.GeneralError(FColumns[MAX_COLUMNS], "Maximum number of columns (1024) exceeded");
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const TExpToken* column = FColumns[c];
    if (IsPlainColumn(column)) continue;
    if (column->TokenType() == etCONST && column->DataType() == DATATYPE_UNKNOWN)
      verifier.GeneralError(column, "Invalid column expression");
    const uint8_t type = column->DataType();
    const int32_t limit = type == DATATYPE_STRING                               ? 513
                          : type == DATATYPE_BYTES || type == DATATYPE_VARBYTES ? 512
                                                                                : INT32_MAX;
    if (column->DataSize() > limit) {
      verifier.GeneralError(column, "Maximum field size (512) exceeded for column expression " +
                                        ExpressionToText(column));
    }
  }
  // UNION, INTERSECT and EXCEPT without ALL compare whole rows, which a
  // BLOB column cannot take part in.
  const auto distinctMerge = [](TMergeType type) {
    return type == mtUnion || type == mtIntersect || type == mtExcept;
  };
  bool mergedDistinct = distinctMerge(query.FMergeType);
  for (const auto& merged : query.FMergeQueries)
    mergedDistinct = mergedDistinct || distinctMerge(merged->FMergeType);
  for (const TExpToken* column : FColumns) {
    if (mergedDistinct && column->DataType() == DATATYPE_BLOB) {
      verifier.GeneralError(column,
                            "You cannot perform a UNION, INTERSECT, or EXCEPT operation without "
                            "the ALL clause on queries containing BLOB columns");
    }
  }
  if (!query.FDistinctResult) return;
  for (const TExpToken* column : FColumns) {
    if (column->DataType() == DATATYPE_BLOB)
      verifier.GeneralError(column, "Invalid DISTINCT BLOB column");
  }
}

// The correlation name of the table each plain column shows (over a join
// the lookup names it; one table's columns are all its own), empty for
// other columns.
std::vector<AnsiString> TSingleTableSelect::ColumnAliases() const {
  std::vector<AnsiString> aliases;
  for (const TExpToken* column : FColumns) {
    if (!IsPlainColumn(column))
      aliases.emplace_back();
    else if (FJoin)
      aliases.push_back(column->SourceAlias());
    else
      aliases.push_back(FSource->Table().FAliasName);
  }
  return aliases;
}

// Aggregates make one row: every other column must be a constant.
void TSingleTableSelect::CheckSingleRowColumns() {
  FGroupColumns = BindGroupByColumns(*FQuery, FStatement.ExpressionVerifier(), FColumns,
                                     FColumnNames, ColumnAliases());
  if (!FGroupColumns.empty()) {
    FGrouped = true;
    return;
  }
  auto aggregated = [](const TColumnAggregate& a) { return a.Kind != rcNone || a.OverAggregates; };
  const auto first = std::find_if(FAggregates.begin(), FAggregates.end(), aggregated);
  FSingleRow = first != FAggregates.end();
  if (!FSingleRow) return;
  FGrouped = FGrouped || std::any_of(FAggregates.begin(), FAggregates.end(),
                                     [](const TColumnAggregate& a) { return a.OverAggregates; });
  for (size_t c = 0; c < FColumns.size(); ++c) {
    if (!aggregated(FAggregates[c]) && ExpressionReferencesFields(FColumns[c])) {
      FStatement.ExpressionVerifier().GeneralError(
          FColumns[first - FAggregates.begin()],
          "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    }
  }
}

void TSingleTableSelect::BindOrderBy() {
  TDataQuery& query = *FQuery;
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  constexpr size_t MAX_ORDER_BY_COLUMNS = 1024;
  if (query.FOrderByFields.size() > MAX_ORDER_BY_COLUMNS) {
    verifier.GeneralError(query.FOrderByFields[MAX_ORDER_BY_COLUMNS]->FExpressionTokens.get(),
                          "Maximum number of ORDER BY columns (1024) exceeded");
  }
  // The rows of a merged SELECT are the operands' result columns: nothing
  // else is there to order by.
  const bool merged = !query.FMergeQueries.empty();
  const std::vector<AnsiString> aliases = ColumnAliases();
  for (const auto& item : query.FOrderByFields) {
    TOrderKey key;
    key.Descending = item->FDescending;
    const TExpToken* written = item->FExpressionTokens.get();
    // A number names a result column; the parser keeps 0 for a number out
    // of range, and a constant orders nothing.
    if (item->FFieldNum > FColumnNames.size() ||
        (item->FFieldNum == 0 && written != nullptr && written->TokenType() == etCONST)) {
      verifier.ExpectedExpressionError(written, "column number");
    }
    if (item->FFieldNum > 0) {
      key.Column = item->FFieldNum - 1;
      if (FColumnTypes[key.Column]->DataType() == DATATYPE_BLOB)
        verifier.GeneralError(written, "Invalid ORDER BY BLOB column number");
      FOrderKeys.push_back(key);
      continue;
    }
    // A qualified name is the result column showing that table's column.
    // A bare one is the result column of that name, else the first plain
    // column showing a source column of that name.
    int32_t found = -1;
    if (item->FFieldName.empty()) {
    } else if (!item->FAliasName.empty()) {
      found = FindQualifiedColumn(FColumns, aliases, item->FAliasName, item->FFieldName);
    } else {
      for (size_t c = 0; c < FColumnNames.size() && found < 0; ++c) {
        if (rtl::SameTextMbcs(FColumnNames[c], item->FFieldName)) found = static_cast<int32_t>(c);
      }
      for (size_t c = 0; c < FColumns.size() && found < 0; ++c) {
        if (IsPlainColumn(FColumns[c]) &&
            rtl::SameTextMbcs(FColumns[c]->FieldName(), item->FFieldName))
          found = static_cast<int32_t>(c);
      }
    }
    if (found >= 0) {
      key.Column = found;
      if (FColumnTypes[key.Column]->DataType() == DATATYPE_BLOB)
        verifier.GeneralError(written, "Invalid ORDER BY BLOB column name");
      FOrderKeys.push_back(key);
      continue;
    }
    if (merged) verifier.ExpectedExpressionError(written, "column name");
    // Any other column of the tables orders the rows without being shown.
    verifier.VerifyExpression(item->FExpressionTokens.get(), false, false);
    if (item->FExpressionTokens->DataType() == DATATYPE_BLOB)
      verifier.GeneralError(written, "Invalid ORDER BY BLOB column name");
    key.Tree = item->FExpressionTokens.get();
    FOrderKeys.push_back(key);
  }
}

// An index of the table yields the ORDER BY order when the ORDER BY columns,
// all plain columns of the table, are its leading key fields in order with
// the same descending flags, and its case-insensitivity is the ORDER BY's
// wherever a text field takes part. The first such index by position wins.
void TSingleTableSelect::FindOrderByIndex() {
  FOrderByExistingIndex = false;
  FOrderByIndexPos = 0;
  if (FOrderKeys.empty()) return;
  const TDataQuery& query = *FQuery;
  TDataCursor& cursor = FSource->Cursor();
  std::vector<uint16_t> fields;
  bool anyText = false;
  for (const TOrderKey& key : FOrderKeys) {
    const TExpToken* tree = key.Tree != nullptr ? key.Tree : FColumns[key.Column];
    if (!IsPlainColumn(tree)) return;  // an expression: only a sort yields it
    fields.push_back(static_cast<uint16_t>(tree->FieldNumber()));
    anyText =
        anyText || cursor.Definitions().GetPhysicalFieldDefinition(tree->FieldNumber()).DataType ==
                       DATATYPE_STRING;
  }
  const uint8_t indexCount = cursor.DataTable()->IndexCount();
  for (uint8_t pos = 0; pos <= indexCount; ++pos) {
    const TIndexDefinition& index = cursor.Indexes().GetIndexDefinition(pos);
    if (index.KeyFieldCount < fields.size()) continue;
    if (anyText && index.KeyCaseInsensitive != query.FOrderByCaseInsensitive) continue;
    bool matches = true;
    for (size_t i = 0; i < fields.size() && matches; ++i) {
      matches = index.KeyFields[i] == fields[i] &&
                index.KeyDescendingFields[i] == FOrderKeys[i].Descending;
    }
    if (!matches) continue;
    FOrderByExistingIndex = true;
    FOrderByIndexPos = pos;
    return;
  }
}

bool TSingleTableSelect::CanUseLiveResult() const {
  const TDataQuery& q = *FQuery;
  if (!q.FWantLiveResult || !q.FResultTableName.empty()) return false;
  if (q.FDistinctResult || q.FJoinedResult || q.FGroupedResult || q.FHavingResult) return false;
  if (FSingleRow || FGrouped) return false;
  if (!FOrderKeys.empty() && !FOrderByExistingIndex) return false;
  if (q.FTopRows >= 0 || !q.FMergeQueries.empty() || !q.FSubQueries.empty()) return false;
  bool anyExpression = false;
  for (const TExpToken* column : FColumns) {
    if (IsPlainColumn(column)) continue;
    anyExpression = true;
    if (column->DataType() == DATATYPE_BLOB) return false;
  }
  return q.FSubSelectType != stSubSelect || !anyExpression;
}

// The source cursor's fields become a view of the result columns: a plain
// column is its table field under the result name, with its origin; an
// expression column is an expression field computed from the record.
void TSingleTableSelect::MapLiveResultFields() {
  TDataCursor& cursor = FSource->Cursor();
  const AnsiString& tableName = FSource->Name().TableName;
  const AnsiString databaseOrigin = cursor.DataDirectory().OriginName();
  std::vector<TFieldDefinition> view;
  for (size_t c = 0; c < FColumns.size(); ++c) {
    TExpToken* tree = FColumnTypes[c].get();
    TFieldDefinition field;
    if (IsPlainColumn(tree)) {
      field = cursor.Definitions().GetPhysicalFieldDefinition(tree->FieldNumber());
      field.FieldOrigin = (tableName + "." + field.FieldName).substr(0, FIELD_ORIGIN_WIDTH);
      field.OriginFieldNum = field.FieldNum;
      field.FieldDatabaseOrigin = databaseOrigin.substr(0, FIELD_ORIGIN_WIDTH);
    } else {
      field.DataType = tree->DataType();
      field.SubType = tree->SubType();
      if (field.DataType == DATATYPE_STRING)
        field.Length = static_cast<uint16_t>(std::max(tree->DataSize() - 1, 1));
      if (field.DataType == DATATYPE_BYTES || field.DataType == DATATYPE_VARBYTES)
        field.Length = static_cast<uint16_t>(std::max(tree->DataSize(), 1));
      if (field.DataType == DATATYPE_BCD) field.Decimals = tree->DataDecimals();
      SetFieldDataSize(field);
      SetFieldDataDecimals(field);
      field.ExpressionField = true;
      field.ExpressionTokens = FColumns[c];
    }
    field.FieldName = FColumnNames[c];
    field.FieldNum = static_cast<uint16_t>(c + 1);
    view.push_back(std::move(field));
  }
  cursor.Definitions().SetFieldMapping(view);
}

TExpDataSource* TSingleTableSelect::AddExtraTable(const AnsiString& tableName) {
  FExtraTables.push_back(std::make_unique<TExtraTable>(FQuery, tableName));
  return FExtraTables.back().get();
}

// The statement's trees outlive this object: their nodes forget the source
// and extra tables it owns, so a later binding names tables of its own and
// no node points at a table that is gone.
void TSingleTableSelect::ForgetDataSources() noexcept {
  if (FQuery == nullptr || (!FSource && FExtraTables.empty())) return;
  auto forget = [&](TExpToken& node) {
    TExpDataSource* source = node.DataSource();
    if (source == nullptr) return;
    bool owned = source == static_cast<TExpDataSource*>(FSource.get());
    for (const auto& extra : FExtraTables) owned = owned || source == extra.get();
    for (const auto& joined : FJoinedTables) owned = owned || source == joined.get();
    if (owned) node.SetDataSource(nullptr);
  };
  const TDataQuery& query = *FQuery;
  for (const auto& field : query.FResultFields)
    VisitExpressionTree(field->FExpressionTokens.get(), forget);
  for (const auto& field : query.FHiddenResultFields)
    VisitExpressionTree(field->FExpressionTokens.get(), forget);
  VisitExpressionTree(query.FWhereExpressionTokens.get(), forget);
  VisitExpressionTree(query.FHavingExpressionTokens.get(), forget);
  for (const auto& item : query.FOrderByFields)
    VisitExpressionTree(item->FExpressionTokens.get(), forget);
  for (const auto& item : query.FGroupByFields)
    VisitExpressionTree(item->FExpressionTokens.get(), forget);
}

// Each execution starts from the table as it is: no scan. The last
// execution's filter goes once this one's WHERE is in place (dropping the
// last filter first would make the cursor walk the table's live records
// for an order without filters, which the new filter then replaces).
void TSingleTableSelect::ResetExecutionState() {
  FTempScan.reset();
  FNoRows = false;
  if (FSubSelects) FSubSelects->Reset();
}

namespace {

// The handles of the filters a cursor has now.
std::vector<int32_t> FilterHandles(TDataCursor& cursor) {
  std::vector<int32_t> handles;
  if (TCursorFilters* filters = cursor.Filtering().Filters()) {
    for (const auto& filter : filters->Filters()) handles.push_back(filter->Handle());
  }
  return handles;
}

// Whether a prepared WHERE gives the same condition at every execution:
// fields, constants that no parameter sets, and the operators over them (a
// function may answer differently each time).
bool SameAtEveryExecution(const TExpToken* node) {
  if (node == nullptr) return true;
  switch (node->TokenType()) {
    case etFIELD:
      return true;
    case etCONST:
      return node->ParamExpToken() == nullptr;
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
    case etEXTBINARY:
      break;
    default:
      return false;
  }
  if (!SameAtEveryExecution(node->LeftExpToken()) || !SameAtEveryExecution(node->RightExpToken()))
    return false;
  for (const TExpToken* argument : node->ArgumentExpTokens())
    if (!SameAtEveryExecution(argument)) return false;
  return true;
}

}  // namespace

TExpTreePtr TSingleTableSelect::PrepareWhere() const {
  const TExpEvaluationContext context{nullptr, FSource.get(), LocaleID(), nullptr};
  TExpTreePtr copy(CopyExpressionTree(FQuery->FWhereExpressionTokens.get()));
  OrientFilterComparison(copy.get());
  TExpTreePtr prepared = BuildOptimizedExpression(*copy, context, {false, true});
  if (prepared == nullptr) FStatement.ExecuteError("Internal error: table filter error");
  return prepared;
}

// The filter the last execution installed on the source serves this one
// when the WHERE prepares to the same condition and nothing else touched
// the cursor's filters or order since. The table's read lock is taken
// first, as the filter's evaluation would take it: the cursor evaluates
// its filters again when it finds the table changed by anyone, and the
// lock is kept for the rows' reading.
bool TSingleTableSelect::WhereFilterServes() {
  if (FWhereFilterTree == nullptr) return false;
  TDataCursor& cursor = FSource->Cursor();
  const std::vector<int32_t> handles = FilterHandles(cursor);
  if (FLiveResult || FJoin || FSubSelects || FStatement.Plan().Enabled() || handles.size() != 1 ||
      handles.front() != FWhereFilterHandle ||
      !cursor.Filtering().Filters()->FindFilter(FWhereFilterHandle).IsActive() ||
      cursor.Indexes().IndexPos() != FWhereFilterOrder || cursor.Ranges().RangeInEffect())
    return false;
  if (!ExpressionTreesEqual(PrepareWhere().get(), FWhereFilterTree.get())) return false;
  cursor.Changes().ReadLockTable();
  return true;
}

void TSingleTableSelect::ApplyWhereExpression() {
  if (WhereFilterServes()) return;
  FWhereFilterTree.reset();
  std::vector<int32_t> stale = FSource ? FilterHandles(FSource->Cursor()) : std::vector<int32_t>{};
  if (FWhereRange) {
    FWhereRange = false;
    FWhereRangeOneRecord = false;
    FWhereRangeSorted = false;
    // The last execution's range stays for this one's to replace when the
    // WHERE will be offered to a range again: going back to the read order
    // first would put the cursor back on the record it stood on, a read
    // (and a look for other users' changes) for nothing.
    FWhereRangeKept = stale.empty() && !FLiveResult && !FJoin && !FSubSelects &&
                      !FStatement.Plan().Enabled() && FSource->Cursor().Ranges().RangeInEffect();
    if (!FWhereRangeKept) RestoreWhereRangeOrder();
  }
  // In physical order a cursor left without filters would walk the table's
  // live records for its order, which the new filter then replaces: the
  // stale filters go once the new WHERE is in place. In an index order it
  // needs nothing, and the stale filters go first: each filter change puts
  // the cursor back on its record, and the last execution left it at BOF,
  // where under filters it walks back over every key they leave out before
  // the record to find it still the first.
  if (!stale.empty() && FSource->Cursor().Indexes().IndexPos() != PHYSICAL_ORDER_POS) {
    FSource->Cursor().Filtering().DropFilter(0);
    stale.clear();
  }
  InstallWhereExpression();
  // A kept range that no new range replaced goes now (the WHERE's shape is
  // fixed at prepare, so this is only a guard).
  if (std::exchange(FWhereRangeKept, false)) RestoreWhereRangeOrder();
  for (const int32_t handle : stale) FSource->Cursor().Filtering().DropFilter(handle);
}

// Back to the order the cursor had before the last range: a change of
// index drops the range too.
void TSingleTableSelect::RestoreWhereRangeOrder() {
  TDataCursor& cursor = FSource->Cursor();
  if (cursor.Indexes().IndexPos() != FWhereRangeOrder)
    cursor.Indexes().SetIndexPos(FWhereRangeOrder);
  else if (cursor.Ranges().RangeInEffect())
    cursor.Ranges().ResetRange();
}

// The WHERE of one table is one condition. A live result filters by it
// whatever it costs; a canned one when an index answers it (partly or
// whole), and otherwise tests it on each record read.
void TSingleTableSelect::InstallWhereExpression() {
  const TDataQuery& query = *FQuery;
  const TExpToken* where = query.FWhereExpressionTokens.get();
  // A join tests its WHERE on each combination of records.
  if (where == nullptr || FJoin) return;
  TPlanWriter& plan = FStatement.Plan();
  PlanWhereHeader(plan, where);
  TDataCursor& cursor = FSource->Cursor();
  const TExpEvaluationContext context{nullptr, FSource.get(), LocaleID(), nullptr};
  auto prepare = [&] { return PrepareWhere(); };
  if (FSubSelects) {
    // A sub-select is tested on the record just read.
    FTempScan = std::make_unique<TTempScan>(prepare(), *FSource, LocaleID());
    if (plan.Enabled()) {
      PlanScannedCondition(plan, ExpressionToText(where), olNone, FSource->Name().TableName,
                           FSource->Table().FAliasName);
    }
    return;
  }
  if (!FLiveResult && !ExpressionReferencesFields(where)) {
    // A condition on no column is answered once, not once per record.
    TExpTreePtr condition = prepare();
    TExpEvaluator(context).Evaluate(*condition);
    FNoRows = condition->IsNull() || !ReadBoolean(*condition);
    return;
  }
  const AnsiString table = FSource->Name().TableName;
  const AnsiString alias = FSource->Table().FAliasName;
  // A canned result asks first whether an index answers the WHERE at all:
  // a filter added to the cursor and dropped again would cost two passes
  // over the table's live records.
  if (!FLiveResult && !plan.Enabled() && InstallWhereRange(*where)) return;
  // A live result filters whatever it costs, and so does a count, which
  // reads no record of its own: the filter's scan tests each record in the
  // run it reads, and the filtered count is the answer (CountsOnly).
  const TOptimizeLevel level =
      FLiveResult || CountsOnly() ? olFull : FSource->ConditionLevel(prepare());
  if (level != olNone) {
    const int32_t handle = cursor.Filtering().AddFilter(
        {.NextToken = prepare().release(), .FreeTokens = true, .CalculateCosts = true});
    const TFilter& filter = cursor.Filtering().Filters()->FindFilter(handle);
    const TOptimizeLevel level = filter.OptimizeLevel();
    cursor.Filtering().ActivateFilter(handle);
    // A canned result keeps a condition that every execution shares
    // installed for the next one (WhereFilterServes).
    if (!FLiveResult && !CountsOnly()) {
      TExpTreePtr kept = prepare();
      if (SameAtEveryExecution(kept.get())) {
        FWhereFilterTree = std::move(kept);
        FWhereFilterHandle = handle;
        FWhereFilterOrder = cursor.Indexes().IndexPos();
      }
    }
    if (plan.Enabled()) {
      const TExpToken* root = filter.FilterTokens();
      PlanFilteredCondition(plan,
                            {ExpressionToText(where), filter.Rewritten(), level,
                             cursor.Filtering().Filters()->FilterRecordCount(),
                             root != nullptr ? root->OptimizeEstimate().Cost : 0, table, alias});
    }
    return;
  }
  FTempScan = std::make_unique<TTempScan>(prepare(), *FSource, LocaleID(), &cursor);
  if (plan.Enabled()) PlanScannedCondition(plan, ExpressionToText(where), level, table, alias);
}

namespace {

// The parts of a condition that AND joins, as many as a key range can be
// made of at most (an equality per key field and two bounds): a condition
// of more parts cannot be one key's range.
struct TWhereConjuncts {
  std::array<const TExpToken*, MAX_KEY_FIELDS + 2> Parts;
  size_t Count = 0;
};

// False when the condition has more parts than TWhereConjuncts holds.
bool WhereConjuncts(const TExpToken* condition, TWhereConjuncts& found) {
  if (condition->TokenType() == etBINARY && condition->TokenOperator() == eoAND)
    return WhereConjuncts(condition->LeftExpToken(), found) &&
           WhereConjuncts(condition->RightExpToken(), found);
  if (found.Count == found.Parts.size()) return false;
  found.Parts[found.Count++] = condition;
  return true;
}

// A record buffer of a given size, on the stack when it is small (a range's
// key values are put into one, a result's blank row is made in one), zeroed.
class TSmallRecord {
public:
  explicit TSmallRecord(size_t size) : FSize(size) {
    if (size <= FOnStack.size()) {
      std::memset(FOnStack.data(), 0, size);
      FData = FOnStack.data();
    } else {
      FOnHeap.assign(size, 0);
      FData = FOnHeap.data();
    }
  }
  TSmallRecord(const TSmallRecord&) = delete;
  TSmallRecord& operator=(const TSmallRecord&) = delete;
  uint8_t* data() noexcept { return FData; }
  size_t size() const noexcept { return FSize; }
  std::span<const uint8_t> Bytes() const noexcept { return {FData, FSize}; }

private:
  std::array<uint8_t, 1024> FOnStack;
  std::vector<uint8_t> FOnHeap;
  size_t FSize;
  uint8_t* FData = nullptr;
};

bool IsIntegerType(uint16_t type) noexcept {
  return type == DATATYPE_SMALLINT || type == DATATYPE_WORD || type == DATATYPE_INTEGER ||
         type == DATATYPE_LARGEINT;
}

// A column type whose key is its stored value, in the value's order: the
// integers, and dates and times (day and millisecond numbers).
bool IsRangeKeyType(uint16_t type) noexcept {
  return IsIntegerType(type) || type == DATATYPE_DATE || type == DATATYPE_TIME;
}

// The values a column of a range key type can hold.
void RangeKeyLimits(uint16_t type, int64_t& lowest, int64_t& highest) noexcept {
  switch (type) {
    case DATATYPE_SMALLINT:
      lowest = INT16_MIN;
      highest = INT16_MAX;
      return;
    case DATATYPE_WORD:
      lowest = 0;
      highest = UINT16_MAX;
      return;
    case DATATYPE_LARGEINT:
      lowest = INT64_MIN;
      highest = INT64_MAX;
      return;
    default:
      lowest = INT32_MIN;
      highest = INT32_MAX;
      return;
  }
}

// `value` in the stored form of a column of type `type` (it lies within
// RangeKeyLimits).
void EncodeRangeKeyValue(uint16_t type, int64_t value, uint8_t* bytes) noexcept {
  switch (type) {
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
      EncodeFixed16(bytes, static_cast<uint16_t>(value));
      return;
    case DATATYPE_LARGEINT:
      EncodeFixed64(bytes, static_cast<uint64_t>(value));
      return;
    default:
      EncodeFixed32(bytes, static_cast<uint32_t>(value));
      return;
  }
}

// What a WHERE asks of one key column: one value, or the values between
// two bounds (both included).
struct TKeyColumnRange {
  uint16_t Field = 0;
  uint16_t Type = 0;
  bool Equal = false;
  int64_t Low = 0;
  int64_t High = 0;
};

// Narrows `range` by "column <op> v"; false when the values left are none
// (the WHERE then selects nothing, which the filter finds as well).
bool NarrowKeyColumn(TKeyColumnRange& range, TExpOperator op, int64_t v) noexcept {
  switch (op) {
    case eoEQ:
      range.Low = std::max(range.Low, v);
      range.High = std::min(range.High, v);
      break;
    case eoGT:
      if (v == INT64_MAX) return false;
      range.Low = std::max(range.Low, v + 1);
      break;
    case eoGE:
      range.Low = std::max(range.Low, v);
      break;
    case eoLT:
      if (v == INT64_MIN) return false;
      range.High = std::min(range.High, v - 1);
      break;
    default:  // eoLE
      range.High = std::min(range.High, v);
      break;
  }
  return range.Low <= range.High;
}

}  // namespace

// A WHERE whose AND-ed parts are "column = value" for leading key fields of
// an index and, at most, bounds (>, >=, <, <=) on the key field after them,
// each over an integer, date or time column and a value of the column's own
// type, selects the records of one key range: the range reads them without
// a pass over every live record of the table, as a filter's bitmaps make.
// These types only: their key is the stored value itself, so the range holds
// exactly the records the comparisons accept (a text key may fold case, a
// fractional value would be cut to the field). A cursor read in an index's
// order takes the range on that index and keeps its order; one read in
// physical order takes it on any index that fits (a unique index whose
// whole key is given first) and the records are put back into physical
// order when they are read (FWhereRangeSorted). False when the WHERE is of
// any other shape; the cursor is then untouched, or back in its read order
// when it held the last execution's range (FWhereRangeKept).
bool TSingleTableSelect::InstallWhereRange(const TExpToken& condition) {
  const bool kept = std::exchange(FWhereRangeKept, false);
  TDataCursor& cursor = FSource->Cursor();
  if (!kept && cursor.Ranges().RangeInEffect()) return false;
  const uint8_t readOrder = kept ? FWhereRangeOrder : cursor.Indexes().IndexPos();
  bool installed = false;
  try {
    installed = SetWhereRange(condition, readOrder);
  } catch (...) {
    if (kept) RestoreWhereRangeOrder();
    throw;
  }
  if (!installed && kept) RestoreWhereRangeOrder();
  return installed;
}

// The range of InstallWhereRange, for a cursor read in `readOrder`. The
// cursor may still hold the last execution's range: a new one replaces it.
bool TSingleTableSelect::SetWhereRange(const TExpToken& condition, uint8_t readOrder) {
  TDataCursor& cursor = FSource->Cursor();
  TWhereConjuncts conjuncts;
  if (!WhereConjuncts(&condition, conjuncts)) return false;
  const std::span<const TExpToken* const> parts(conjuncts.Parts.data(), conjuncts.Count);
  std::array<TKeyColumnRange, MAX_KEY_FIELDS + 2> columns;
  size_t columnCount = 0;
  const TExpEvaluationContext context{nullptr, FSource.get(), LocaleID(), nullptr};
  for (const TExpToken* part : parts) {
    if (part->TokenType() != etBINARY || part->TokenOperator() < eoEQ ||
        part->TokenOperator() > eoLE || part->TokenOperator() == eoNE)
      return false;
    TExpOperator op = part->TokenOperator();
    const TExpToken* column = part->LeftExpToken();
    const TExpToken* value = part->RightExpToken();
    if (column == nullptr || value == nullptr) return false;
    if (!IsPlainColumn(column)) {
      std::swap(column, value);
      op = MirroredComparison(op);
    }
    if (!IsPlainColumn(column) || column->DataSource() != FSource.get() ||
        ExpressionReferencesFields(value))
      return false;
    const uint16_t number = static_cast<uint16_t>(column->FieldNumber());
    if (number == 0 || number > cursor.FieldCount()) return false;
    const TFieldDefinition& field = cursor.Definitions().GetPhysicalFieldDefinition(number);
    if (!IsRangeKeyType(field.DataType)) return false;
    // A constant (or a parameter's value) of the column's kind is read as
    // it stands, which is what its evaluation leaves; anything else is
    // evaluated on a copy, the statement's tree unchanged, and taken in the
    // column's type when its value converts to it unchanged.
    TExpTreePtr copy;
    if (value->TokenType() != etCONST) {
      copy.reset(CopyExpressionTree(value));
      TExpEvaluator(context).Evaluate(*copy);
      value = copy.get();
    }
    const bool integers = IsIntegerType(field.DataType) && IsIntegerType(value->DataType());
    if (!integers && value->DataType() != field.DataType) {
      TExpTreePtr converted = EvaluateToConstantToken(*column, *value, context);
      if (converted == nullptr || converted->DataType() != field.DataType) return false;
      copy = std::move(converted);
      value = copy.get();
    }
    if (value->IsNull()) return false;
    const int64_t v = integers ? ReadIntegerValue(*value) : ReadInt32(*value);
    TKeyColumnRange* range = nullptr;
    for (size_t i = 0; i < columnCount && range == nullptr; ++i)
      if (columns[i].Field == number) range = &columns[i];
    if (range == nullptr) {
      range = &columns[columnCount++];
      range->Field = number;
      range->Type = field.DataType;
      RangeKeyLimits(field.DataType, range->Low, range->High);
    }
    range->Equal = range->Equal || op == eoEQ;
    // A value beyond what the column holds, or bounds that leave nothing:
    // the filter answers that.
    int64_t lowest = 0, highest = 0;
    RangeKeyLimits(field.DataType, lowest, highest);
    if (op == eoEQ && (v < lowest || v > highest)) return false;
    if (!NarrowKeyColumn(*range, op, v)) return false;
  }
  // The columns given one value, and at most one bounded column.
  std::array<uint16_t, MAX_KEY_FIELDS + 2> equal;
  size_t equalCount = 0;
  const TKeyColumnRange* bounded = nullptr;
  for (size_t i = 0; i < columnCount; ++i) {
    const TKeyColumnRange& range = columns[i];
    if (range.Equal && range.Low == range.High) {
      equal[equalCount++] = range.Field;
    } else {
      if (range.Equal || bounded != nullptr) return false;
      bounded = &range;
    }
  }
  const std::span<const uint16_t> fields(equal.data(), equalCount);
  const size_t keyFields = equalCount + (bounded != nullptr ? 1 : 0);
  if (keyFields > MAX_KEY_FIELDS) return false;
  // The compared columns are the index's leading key fields, the columns
  // given one value in any order, then the bounded one (ascending).
  const auto leading = [&](uint8_t pos) {
    const TIndexDefinition& index = cursor.Indexes().GetIndexDefinition(pos);
    if (index.KeyFieldCount < keyFields) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (std::find(fields.begin(), fields.end(), index.KeyFields[i]) == fields.end()) return false;
    }
    if (bounded == nullptr) return true;
    return index.KeyFields[equalCount] == bounded->Field &&
           !index.KeyDescendingFields[equalCount] && !index.KeyDescending;
  };
  // The whole key of a unique index: the range holds one record at most.
  const auto wholeUnique = [&](uint8_t pos) {
    const TIndexDefinition& index = cursor.Indexes().GetIndexDefinition(pos);
    return bounded == nullptr && index.KeyUnique && index.KeyFieldCount == fields.size() &&
           leading(pos);
  };
  uint8_t rangeIndex = readOrder;
  if (readOrder == PHYSICAL_ORDER_POS) {
    const uint8_t indexCount = cursor.DataTable()->IndexCount();
    for (uint8_t pos = 0; pos <= indexCount && rangeIndex == PHYSICAL_ORDER_POS; ++pos) {
      if (wholeUnique(pos)) rangeIndex = pos;
    }
    for (uint8_t pos = 0; pos <= indexCount && rangeIndex == PHYSICAL_ORDER_POS; ++pos) {
      if (leading(pos)) rangeIndex = pos;
    }
    if (rangeIndex == PHYSICAL_ORDER_POS) return false;
  } else if (!leading(readOrder)) {
    return false;
  }
  const bool oneRecord = wholeUnique(rangeIndex);
  // The begin and the end key's records: the values given, and the bounded
  // column's two bounds (a bound not given is the lowest or highest value
  // the column holds, which leaves NULL out as the comparison does).
  TSmallRecord begin(cursor.RecordSize());
  TSmallRecord end(cursor.RecordSize());
  for (size_t i = 0; i < columnCount; ++i) {
    const TKeyColumnRange& range = columns[i];
    uint8_t low[8] = {};
    uint8_t high[8] = {};
    EncodeRangeKeyValue(range.Type, range.Low, low);
    EncodeRangeKeyValue(range.Type, range.High, high);
    cursor.Values().PutField(range.Field, begin.data(), low);
    cursor.Values().PutField(range.Field, end.data(), high);
  }
  const auto count = static_cast<int32_t>(keyFields);
  // The reading starts from the range's beginning: the cursor need not
  // look for a record when the index or the range changes.
  try {
    if (bounded == nullptr) {
      cursor.Ranges().SetIndexRange(rangeIndex, begin.data(), count);
    } else {
      if (rangeIndex != cursor.Indexes().IndexPos()) cursor.Indexes().SetIndexPos(rangeIndex);
      cursor.Ranges().SetRange(false, begin.data(), count, end.data(), count);
    }
  } catch (...) {
    if (cursor.Indexes().IndexPos() != readOrder)
      cursor.Indexes().SetIndexPos(readOrder);
    else if (cursor.Ranges().RangeInEffect())
      cursor.Ranges().ResetRange();
    throw;
  }
  FWhereRange = true;
  FWhereRangeOneRecord = oneRecord;
  FWhereRangeSorted = rangeIndex != readOrder && !oneRecord;
  FWhereRangeOrder = readOrder;
  return true;
}

void TSingleTableSelect::PlanHeader() {
  TPlanWriter& plan = FStatement.Plan();
  if (!plan.Enabled()) return;
  const TDataQuery& query = *FQuery;
  PlanStatementHeader(plan, query.FStatementText,
                      query.FSubSelectType != stNone ? AnsiString("Sub-query")
                                                     : PlanMergeHeading(query.FMergeType));
  if (!FSource) return;
  TDataCursor& cursor = FSource->Cursor();
  std::vector<TPlanTable> tables;
  tables.push_back({FSource->Name().TableName, FSource->Table().FAliasName, cursor.Mode().Exclusive,
                    cursor.Counts().TotalRecordCount()});
  for (const auto& joined : FJoinedTables) {
    tables.push_back({joined->Name().TableName, joined->Table().FAliasName,
                      joined->Cursor().Mode().Exclusive,
                      joined->Cursor().Counts().TotalRecordCount()});
  }
  PlanTablesInvolved(plan, tables);
  plan.Add("Result Set Generation");
  plan.Add("---------------------");
  plan.Add("");
  if (FLiveResult) {
    plan.Add("Result set will be live");
    plan.Add("");
    plan.Add("Result set will consist of one or more rows");
    plan.Add("");
    const AnsiString& table = FSource->Name().TableName;
    if (cursor.Indexes().IndexPos() == PHYSICAL_ORDER_POS)
      plan.Add("Result set will be in physical record order for the table " + table);
    else if (cursor.Indexes().IndexPos() == 0)
      plan.Add("Result set will be ordered by the primary index for the table " + table);
    else
      plan.Add("Result set will be ordered by the secondary index " + cursor.Indexes().IndexName() +
               " for the table " + table);
    plan.Add("");
    return;
  }
  plan.Add("Result set will be canned");
  plan.Add("");
  const bool groupedRows = FGrouped && !FGroupColumns.empty();
  if (FSingleRow) {
    plan.Add("Result set will consist of one grouped row");
    plan.Add("");
  } else if (groupedRows) {
    plan.Add("Result set will consist of one or more grouped rows");
    plan.Add("");
    plan.Add("Result set will be grouped by the following column(s) using a temporary index:");
    plan.Add("");
    for (const int32_t c : FGroupColumns) plan.Add(FColumnNames[c]);
    plan.Add("");
    if (const TExpToken* having = query.FHavingExpressionTokens.get()) {
      plan.Add("The expression:");
      plan.Add("");
      plan.Add(ExpressionToText(having));
      plan.Add("");
      plan.Add(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
      plan.Add("");
    }
  } else if (query.FDistinctResult) {
    plan.Add("Result set will consist of one or more distinct rows");
    plan.Add("");
    plan.Add(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
    plan.Add("");
  } else {
    plan.Add("Result set will consist of one or more rows");
    plan.Add("");
  }
  PlanResultOrder();
  if (!query.FMergeQueries.empty()) {
    plan.Add(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    plan.Add("");
  }
}

// The plan lines of the result's order: an index of the table that yields
// it, the result table's primary index over the ORDER BY columns, or the
// grouping's.
void TSingleTableSelect::PlanResultOrder() {
  TPlanWriter& plan = FStatement.Plan();
  const TDataQuery& query = *FQuery;
  if (FOrderKeys.empty()) {
    if (FGrouped && !FGroupColumns.empty()) {
      plan.Add("Result set will be ordered by the temporary index created for the grouping");
      plan.Add("");
    }
    return;
  }
  if (FOrderByExistingIndex && query.FTopRows >= 0) {
    TDataCursor& cursor = FSource->Cursor();
    plan.Add(FOrderByIndexPos == 0
                 ? "Result set will be ordered by the primary index for the table " +
                       FSource->Name().TableName
                 : "Result set will be ordered by the secondary index " +
                       cursor.Indexes().GetIndexDefinition(FOrderByIndexPos).IndexName +
                       " for the table " + FSource->Name().TableName);
    plan.Add("");
    return;
  }
  plan.Add(AnsiString("Result set will be ordered by the following column(s) using a ") +
           (query.FOrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") +
           " temporary index:");
  plan.Add("");
  for (const TOrderKey& key : FOrderKeys) {
    const AnsiString name =
        key.Tree != nullptr ? ExpressionToText(key.Tree) : FColumnNames[key.Column];
    plan.Add(name + (key.Descending ? " DESC" : " ASC"));
  }
  plan.Add("");
}

void TSingleTableSelect::PlanFooter(int32_t rowsAffected, double seconds) {
  PlanStatementFooter(FStatement.Plan(), rowsAffected, seconds,
                      FQuery->FSubSelectType != stNone || FQuery->FMergeType != mtNone);
}

TSelectResult TSingleTableSelect::Execute(bool liveRows) {
  // Tables opened here are read straight away: the read lock each open
  // reads its headers under serves its first read as well.
  std::optional<TDataDirectory::TOpenReadHold> openReads;
  if (!FPrepared) {
    if (TDataDirectory* own = FDirectory.HookDataDirectory()) openReads.emplace(*own);
    Prepare();
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    ResetExecutionState();
    CheckExtraTables(FStatement, *FQuery);
    PlanHeader();
    TSelectResult result;
    int32_t liveCount = 0;
    if (FQuery->FIdentityOnly) {
      result = IdentityRow();
    } else {
      // Installing the WHERE and reading the rows are one read of the
      // source: one look for other users' changes, and the table's read
      // lock, once a read takes it, kept until the rows are read.
      std::optional<TDataCursor::TReadRun> run;
      if (FSource) run.emplace(FSource->Cursor());
      // So are the joined tables' reads: a table read by key range for
      // each row of the driver would otherwise take its read lock and look
      // for changes at every record it reads.
      std::vector<std::unique_ptr<TDataCursor::TReadRun>> joinedRuns;
      for (const auto& joined : FJoinedTables)
        joinedRuns.push_back(std::make_unique<TDataCursor::TReadRun>(joined->Cursor()));
      ApplyWhereExpression();
      if (FJoin) {
        FJoin->FilterTables(FQuery->FWhereExpressionTokens.get(), LocaleID(), FStatement.Plan());
        OrderJoins(FStatement.Plan(), *FJoin, *FQuery, true);
      }
      result = FLiveResult ? ReadLiveRows(liveRows, liveCount) : ReadRows();
    }
    openReads.reset();
    // A sub-select's rows are read from memory.
    if (!FLiveResult && FQuery->FSubSelectType != stSubSelect)
      WriteResultTable(result, FQuery->FResultTableName);
    const int32_t rows = FLiveResult && !FQuery->FIdentityOnly
                             ? liveCount
                             : static_cast<int32_t>(result.Rows.size());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    PlanFooter(rows, elapsed.count());
    // Only the statement itself, never a SELECT run inside it, is reported.
    if (FQuery == FStatement.DataQuery()) FStatement.Executed(elapsed.count(), rows);
    return result;
  } catch (const EKORVALEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    // A floating-point fault or a currency overflow of the evaluator ends
    // the statement as an execution error.
    FStatement.ExecuteError(e.Message());
  }
}

namespace {

// Progress of a loop over the source's records, for the handle's
// abort-progress callback: a percentage of the records the source shows,
// reported whenever it has grown by the session's progress step, and 100
// at the end of a loop that was not aborted.
class TProgressReport {
public:
  TProgressReport(TQueryStatement& statement, TDataCursor& master, int32_t step)
      : FStatement(statement),
        FActive(statement.Callbacks().AbortProgress.Function != nullptr),
        FTotal(FActive ? master.Counts().RecordCount() : 0),
        FStep(step > 0 ? step : 1) {}

  // Before each row, with the physical number of the record it comes from;
  // answers false when the callback asked to stop.
  bool Row(int32_t record) {
    if (!FActive) return true;
    if (record != FLastRecord) {
      FLastRecord = record;
      const int32_t percent =
          FTotal > 0 ? static_cast<int32_t>(static_cast<int64_t>(FCounter) * 100 / FTotal) : 100;
      if (percent >= FLast + FStep) {
        FStatement.AbortProgress(static_cast<uint16_t>(std::min(percent, 100)), FAborted);
        FLast = percent;
      }
      ++FCounter;
    }
    return !FAborted;
  }
  bool Aborted() const noexcept { return FAborted; }
  void Finish() {
    if (FActive && !FAborted && FLast != 100) FStatement.AbortProgress(100, FAborted);
  }

private:
  TQueryStatement& FStatement;
  bool FActive;
  int32_t FTotal;
  int32_t FStep;
  int32_t FCounter = 1;
  int32_t FLast = 0;
  int32_t FLastRecord = 0;
  bool FAborted = false;
};

int32_t ProgressStep(TCursorDirectory& directory) {
  const TDataDirectory* database = directory.HookDataDirectory();
  return database != nullptr ? database->DataSession().GetProgressPercent()
                             : 100 / DefaultProgressSteps;
}

}  // namespace

TSelectResult TSingleTableSelect::IdentityRow() const {
  TResultValue identity;
  identity.DataType = DATATYPE_INTEGER;
  identity.IsNull = false;
  const TDataDirectory* database = FDirectory.HookDataDirectory();
  const int32_t value = database != nullptr ? database->DataSession().SessionLastAutoInc() : 0;
  identity.Bytes.resize(4);
  std::memcpy(identity.Bytes.data(), &value, 4);
  TSelectResult result;
  result.ColumnNames = FColumnNames;
  result.Rows = TResultRows(1);
  result.Rows.AppendRow()[0] = std::move(identity);
  return result;
}

// The live result's rows as the caller's cursor shows them: the visible
// records in the cursor's order, each field of the view read from it. A
// count only walks the same records (computing their expression fields,
// whose faults end the statement as a copy's would).
TSelectResult TSingleTableSelect::ReadLiveRows(bool copyRows, int32_t& count) {
  count = 0;
  TDataCursor& cursor = FSource->Cursor();
  TSelectResult result;
  result.ColumnNames = FColumnNames;
  TProgressReport progress(FStatement, cursor, ProgressStep(FDirectory));
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  const int32_t limit = FStatement.MaxNumOfRows();
  // The view's fields, looked up once: every one but a BLOB is taken from
  // the record's bytes as a token of the field's own type would hold it.
  struct TViewField {
    const TFieldDefinition* Field;
    bool Pseudo;
  };
  std::vector<TViewField> fields;
  for (uint16_t c = 1; c <= cursor.FieldCount(); ++c) {
    const TFieldDefinition& field = cursor.Definitions().GetFieldDefinition(c);
    fields.push_back({&field, IsPseudoField(field)});
  }
  result.Rows = TResultRows(fields.size());
  // The rows are read through as one read, as a canned result's are: each
  // record's read neither takes the table's read lock nor looks for other
  // users' changes again.
  std::optional<TDataCursor::TReadRun> run(std::in_place, cursor);
  // One row of `source` (the cursor's record, or the table's record with
  // no expression fields), numbered `number`; false when the reading stops
  // before it.
  const auto addRow = [&](const uint8_t* source, int32_t number) {
    if (!progress.Row(number)) return false;
    if (limit >= 0 && count >= limit) return false;
    if (source == record.data()) cursor.Values().CalculateExpressionFields(record.data());
    ++count;
    if (!copyRows) return true;
    const std::span<TResultValue> row = result.Rows.AppendRow();
    for (size_t c = 0; c < fields.size(); ++c) {
      const TFieldDefinition& field = *fields[c].Field;
      if (field.DataType != DATATYPE_BLOB) {
        TakeStoredValue(field, fields[c].Pseudo, field.DataType, source, row[c]);
        continue;
      }
      TExpToken value;
      value.SetDataSize(field.DataSize);
      value.SetDataType(field.DataType);
      value.SetSubType(field.SubType);
      if (!field.ExpressionField)
        ReadBlobIntoToken(cursor,
                          cursor.Definitions().GetPhysicalFieldDefinition(field.OriginFieldNum),
                          source, value);
      else
        ReadFieldIntoToken(field, source, value);
      TakeValueInto(value, row[c]);
    }
    return true;
  };
  // Filters that keep few records give them without a walk along the
  // index (key_ordered_read.h); otherwise the order is walked.
  if (FOrderedRead == nullptr) FOrderedRead = std::make_unique<TKeyOrderedRead>();
  TKeyOrderedRead& ordered = *FOrderedRead;
  const bool keyOrdered = ordered.Read(cursor);
  if (keyOrdered) {
    const bool calculated = cursor.Fields().HasExpressionFields();
    const size_t length = cursor.DataTable()->RecordLength();
    for (size_t i = 0; i < ordered.Count(); ++i) {
      const uint8_t* source = ordered.Record(i);
      if (calculated) source = static_cast<uint8_t*>(std::memcpy(record.data(), source, length));
      if (!addRow(source, ordered.RecordNumber(i))) break;
    }
  } else {
    // A read at BOF starts from the order's first record whatever the
    // cursor stood on: a cursor already at BOF is not positioned first.
    if (!cursor.IsBOF()) cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      if (!addRow(record.data(), cursor.Navigation().PhysicalRecordNumber())) break;
    }
  }
  // The rows just read name the order's first record: the cursor goes
  // back to it without a walk, in the same run.
  const bool atBegin = keyOrdered && ordered.Count() > 0;
  if (atBegin) cursor.Navigation().SetToBeginAtKey(ordered.Key(0));
  run.reset();
  progress.Finish();
  result.Aborted = progress.Aborted();
  if (!atBegin) cursor.Navigation().SetToBegin();
  return result;
}

bool TSingleTableSelect::DistinctOrGrouped() const noexcept {
  return FQuery->FDistinctResult || FSingleRow || FGrouped || !FQuery->FMergeQueries.empty();
}

// COUNT(*) columns beside constants, over one table, with no sub-select
// and no abort-progress callback (which asks about each record): the count
// of the records the source's cursor shows under the WHERE answers them,
// and no record is read here.
bool TSingleTableSelect::CountsOnly() const noexcept {
  if (FLiveResult || FJoin || FSubSelects || !FSingleRow || FGrouped ||
      FStatement.Callbacks().AbortProgress.Function != nullptr)
    return false;
  return std::all_of(FAggregates.begin(), FAggregates.end(), [](const TColumnAggregate& a) {
    return a.Kind == rcNone || (a.Kind == rcCount && a.Argument == nullptr);
  });
}

// Reading stops once the handle's row limit of rows was kept (before any
// sort: the limit bounds the rows read), or at TOP rows when they come in
// their final order (no ORDER BY, or one the index being read yields).
bool TSingleTableSelect::RowLimitReached(size_t kept) const {
  const int32_t limit = FStatement.MaxNumOfRows();
  if (limit >= 0 && kept >= static_cast<size_t>(limit)) return true;
  const int32_t top = FQuery->FTopRows;
  return top >= 0 && !DistinctOrGrouped() && (FOrderKeys.empty() || FOrderByExistingIndex) &&
         kept >= static_cast<size_t>(top);
}

namespace {

// Rows held as values and keys apart, in one store of `width` values a row:
// the values, then the keys (copied, or moved when given to keep).
template <class Rows>
TResultRows StoredRows(Rows&& rows, size_t width) {
  TResultRows stored(width);
  for (auto& row : rows) {
    const std::span<TResultValue> place = stored.AppendRow();
    size_t c = 0;
    for (auto* part : {&row.Values, &row.Keys}) {
      for (auto& value : *part) {
        if (c == width) break;
        if constexpr (std::is_const_v<std::remove_reference_t<decltype(row)>>)
          place[c++] = value;
        else
          place[c++] = std::move(value);
      }
    }
  }
  return stored;
}

}  // namespace

int32_t TSingleTableSelect::MinMaxIndex() const {
  if (FJoin || !FSingleRow || FGrouped || FColumns.size() != 1 || FSubSelects || FWhereRange ||
      !FQuery->FMergeQueries.empty() || FStatement.MaxNumOfRows() >= 0)
    return -1;
  const TColumnAggregate& aggregate = FAggregates[0];
  if ((aggregate.Kind != rcMin && aggregate.Kind != rcMax) || aggregate.OverAggregates ||
      !IsPlainColumn(aggregate.Argument) || aggregate.Argument->DataSource() != FSource.get())
    return -1;
  TDataCursor& cursor = FSource->Cursor();
  const auto number = static_cast<uint16_t>(aggregate.Argument->FieldNumber());
  if (number == 0 || number > cursor.FieldCount() || cursor.DataTable() == nullptr) return -1;
  const TFieldDefinition& field = cursor.Definitions().GetPhysicalFieldDefinition(number);
  // The types whose keys sort as the aggregate compares their values: numbers,
  // dates and times by value, texts byte by byte (keys of the exact locale 0
  // in a case-sensitive index).
  const bool text = field.DataType == DATATYPE_STRING;
  switch (field.DataType) {
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
    case DATATYPE_INTEGER:
    case DATATYPE_LARGEINT:
    case DATATYPE_FLOAT:
    case DATATYPE_BCD:
    case DATATYPE_DATE:
    case DATATYPE_TIME:
    case DATATYPE_TIMESTAMP:
      break;
    case DATATYPE_STRING:
      if (LocaleID() != 0) return -1;
      break;
    default:
      return -1;
  }
  if (IsPseudoField(field)) return -1;
  const uint8_t indexCount = cursor.DataTable()->IndexCount();
  for (uint8_t pos = 0; pos <= indexCount; ++pos) {
    const TIndexDefinition& index = cursor.Indexes().GetIndexDefinition(pos);
    if (index.KeyFieldCount == 0 || index.KeyFields[0] != number) continue;
    if (text && index.KeyCaseInsensitive) continue;
    return pos;
  }
  return -1;
}

TSelectResult TSingleTableSelect::ReadRows() {
  const TDataQuery& query = *FQuery;
  const int32_t localeID = LocaleID();
  std::vector<TAggregateColumn> aggregates;
  for (size_t c = 0; c < FColumns.size() && FSingleRow; ++c)
    aggregates.emplace_back(FAggregates[c].Kind, FColumnTypes[c]->DataType(),
                            FColumnTypes[c]->DataDecimals());
  TResultValue present;  // what COUNT(*) counts
  present.IsNull = false;
  // Over a join the driver of the reading order is read record by record.
  const size_t driverPlace = FJoin ? FJoin->Driver() : 0;
  TSourceCursor& driver = driverPlace > 0 ? *FJoinedTables[driverPlace - 1] : *FSource;
  TDataCursor& cursor = driver.Cursor();
  TProgressReport progress(FStatement, cursor, ProgressStep(FDirectory));
  size_t kept = 0;  // rows the WHERE kept (the candidates of grouped rows)
  // Columns and aggregate arguments that are stored fields are taken from
  // the record's bytes, the rest evaluated.
  struct TStored {
    const TFieldDefinition* Field = nullptr;
    const uint8_t* const* Record = nullptr;  // where the record read from is
    bool Pseudo = false;                     // IsPseudoField
    bool Float = false;                      // SUM, RUNSUM or AVG of a float
  };
  const uint8_t* current = nullptr;  // the record `take` is given
  std::unique_ptr<TGroupedRows> grouped = FGrouped ? MakeGroupedRows(&current) : nullptr;
  std::vector<TStored> stored(FColumns.size());
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const TResultCalculation kind = FAggregates[c].Kind;
    const TExpToken* tree = kind != rcNone ? FAggregates[c].Argument : FColumns[c];
    if (tree == nullptr || (!FSingleRow && kind != rcNone)) continue;
    TStored& column = stored[c];
    column.Field = StoredColumnField(tree, &current, column.Record);
    column.Pseudo = column.Field != nullptr && IsPseudoField(*column.Field);
    column.Float = column.Field != nullptr && column.Field->DataType == DATATYPE_FLOAT &&
                   !column.Pseudo && (kind == rcSum || kind == rcRunSum || kind == rcAvg);
  }
  // The stored result columns' reads, looked up once.
  std::vector<TColumnRead> reads(FColumns.size());
  for (size_t c = 0; c < FColumns.size(); ++c) {
    if (stored[c].Field != nullptr && FAggregates[c].Kind == rcNone)
      reads[c] = TColumnRead(*stored[c].Field, stored[c].Pseudo, FColumns[c]->DataType());
  }
  TResultValue argument;  // one aggregate argument's value
  // Whether an ORDER BY key is no result column (the rows then carry keys).
  const bool keyTrees = std::any_of(FOrderKeys.begin(), FOrderKeys.end(),
                                    [](const TOrderKey& key) { return key.Tree != nullptr; });
  // A row's values, then those keys (none needed when every key is a
  // result column).
  const size_t columns = FColumns.size();
  const size_t width = columns + (keyTrees ? FOrderKeys.size() : 0);
  TResultRows rows(width);
  // One row the WHERE kept, its columns read through FFields.
  auto take = [&](const uint8_t* record) {
    current = record;
    if (grouped) {
      grouped->AccumulateRecord(record, *FFields);
      return;
    }
    TExpEvaluator onRecord({record, FFields, localeID, nullptr});
    if (FSingleRow) {
      for (size_t c = 0; c < FColumns.size(); ++c) {
        const TColumnAggregate& aggregate = FAggregates[c];
        if (aggregate.Kind == rcNone) continue;
        if (aggregate.Argument == nullptr) {
          aggregates[c].Add(present);
          continue;
        }
        const TStored& column = stored[c];
        if (column.Float) {
          // A stored float summed: its NULL flag and its double, in place.
          const uint8_t* from = *column.Record;
          if (from != nullptr && from[column.Field->Offset] != 0)
            aggregates[c].AddFloat(DecodeDouble(from + column.Field->Offset + 1));
          continue;
        }
        if (column.Field != nullptr) {
          TakeStoredValue(*column.Field, column.Pseudo, aggregate.Argument->DataType(),
                          *column.Record, argument);
        } else {
          onRecord.Evaluate(*aggregate.Argument);
          TakeValueInto(*aggregate.Argument, argument);
        }
        aggregates[c].Add(argument);
      }
      return;
    }
    const std::span<TResultValue> row = rows.AppendRow();
    for (size_t c = 0; c < columns; ++c) {
      TExpToken& column = *FColumns[c];
      if (stored[c].Field != nullptr) {
        reads[c].Take(*stored[c].Record, row[c]);
        continue;
      }
      onRecord.Evaluate(column);
      TakeValueInto(column, row[c]);
    }
    for (size_t k = 0; keyTrees && k < FOrderKeys.size(); ++k) {
      // A key that is a result column stays NULL here.
      if (TExpToken* tree = FOrderKeys[k].Tree) {
        onRecord.Evaluate(*tree);
        TakeValueInto(*tree, row[columns + k]);
      }
    }
  };
  if (FJoin) {
    FJoin->LoadJoinedRows(localeID);
    if (!FNoRows) FJoin->FilterDriver(localeID);
  }
  TExpToken* joinWhere = FJoin ? query.FWhereExpressionTokens.get() : nullptr;
  // Built once, and only for a join: a std::function over these captures
  // allocates.
  std::function<void(const std::vector<int32_t>&)> emitJoined;
  if (FJoin) {
    emitJoined = [&](const std::vector<int32_t>&) {
      if (RowLimitReached(kept)) return;
      ++kept;
      // The first FROM table's record (grouping keeps it for HAVING).
      take(FJoin->Sources[0].Record);
    };
  }
  // The table is read through as one read: each record's read neither takes
  // the table's read lock nor looks for other users' changes again.
  std::optional<TDataCursor::TReadRun> run;
  if (!FNoRows) run.emplace(cursor);
  const bool counted = CountsOnly();
  if (counted && !FNoRows) {
    // As many rows as the reading below would keep, the row limit included.
    const int32_t limit = FStatement.MaxNumOfRows();
    int32_t shown = cursor.Counts().RecordCount();
    if (limit >= 0) shown = std::min(shown, limit);
    for (size_t c = 0; c < FColumns.size(); ++c)
      if (FAggregates[c].Kind == rcCount) aggregates[c].AddRows(shown);
  }
  // A key range of one record at most ends with the record it finds,
  // without a step to look for another.
  const bool oneRecord = FWhereRange && FWhereRangeOneRecord && !FJoin && !FTempScan;
  // One record read; false once the reading is to stop.
  const auto visit = [&](const uint8_t* record) {
    if (RowLimitReached(kept) || !progress.Row(GetRecordNo(record))) return false;
    if (FTempScan && !FTempScan->Accepts(record)) return true;
    if (FJoin) {
      FJoin->Sources[driverPlace].Record = record;
      FJoin->Combine(joinWhere, localeID, emitJoined);
      return true;
    }
    ++kept;
    take(record);
    return true;
  };
  const int32_t minMaxIndex = FNoRows || counted ? -1 : MinMaxIndex();
  if (minMaxIndex >= 0) {
    // MIN or MAX of the column an index starts with: the first record from
    // the end whose key holds the lower (MIN) or higher (MAX) values whose
    // column is not NULL (and whose WHERE holds) is the answer.
    const TFieldDefinition& field = cursor.Definitions().GetPhysicalFieldDefinition(
        static_cast<uint16_t>(FAggregates[0].Argument->FieldNumber()));
    const TIndexDefinition& index =
        cursor.Indexes().GetIndexDefinition(static_cast<uint8_t>(minMaxIndex));
    const bool backwards =
        (FAggregates[0].Kind == rcMax) != (index.KeyDescending || index.KeyDescendingFields[0]);
    const uint8_t home = cursor.Indexes().IndexPos();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    try {
      cursor.Indexes().SetIndexPos(static_cast<uint8_t>(minMaxIndex));
      TCursorNavigation& navigation = cursor.Navigation();
      if (backwards)
        navigation.SetToEnd();
      else
        navigation.SetToBegin();
      while ((backwards ? navigation.GetPriorRecord(record.data())
                        : navigation.GetNextRecord(record.data())) == 0) {
        if (!progress.Row(GetRecordNo(record.data()))) break;
        if (record[field.Offset] == 0) continue;
        if (FTempScan && !FTempScan->Accepts(record.data())) continue;
        ++kept;
        take(record.data());
        break;
      }
    } catch (...) {
      cursor.Indexes().SetIndexPos(home);
      throw;
    }
    cursor.Indexes().SetIndexPos(home);
  } else if (FWhereRangeSorted && !FNoRows && !counted && !FJoin) {
    // A key range of another index than the reading order: its records
    // are read whole, then taken in physical order, so that the row limit,
    // TOP and the ties of ORDER BY see the order a filter gives. Read from
    // the table in that order where the range read serves.
    if (FRangeRead == nullptr) FRangeRead = std::make_unique<TRangeFileRead>();
    if (FRangeRead->Read(cursor)) {
      for (size_t k = 0; k < FRangeRead->Count(); ++k)
        if (!visit(FRangeRead->RecordInFileOrder(k))) break;
    } else {
      const size_t size = cursor.RecordSize();
      std::vector<uint8_t> records;
      for (bool positioned = driver.FirstRecord(); positioned; positioned = driver.NextRecord()) {
        const uint8_t* record = driver.CurRecordBuffer();
        records.insert(records.end(), record, record + size);
      }
      std::vector<size_t> places(records.size() / size);
      for (size_t i = 0; i < places.size(); ++i) places[i] = i;
      std::sort(places.begin(), places.end(), [&](size_t a, size_t b) {
        return GetRecordNo(&records[a * size]) < GetRecordNo(&records[b * size]);
      });
      for (const size_t i : places)
        if (!visit(&records[i * size])) break;
    }
  } else {
    for (bool positioned = !FNoRows && !counted && driver.FirstRecord(); positioned;
         positioned = !oneRecord && driver.NextRecord()) {
      // The cursor stands at the end of the block read: the record's own
      // number tells where the reading is.
      if (!visit(driver.CurRecordBuffer())) break;
    }
  }
  run.reset();
  progress.Finish();
  if (grouped) {
    // Groups keep their ORDER BY keys whether or not any is an expression.
    const size_t groupWidth = columns + FOrderKeys.size();
    std::vector<TResultRow> groups = grouped->Finish([&](const std::vector<TResultRow>& made) {
      return ResultOrder(StoredRows(made, groupWidth));
    });
    rows = StoredRows(std::move(groups), groupWidth);
  } else if (FSingleRow) {
    // One row: the aggregates' results and the constants beside them.
    TExpEvaluator constants({nullptr, FFields, localeID, nullptr});
    const std::span<TResultValue> row = rows.AppendRow();
    for (size_t c = 0; c < columns; ++c) {
      if (FAggregates[c].Kind != rcNone) {
        row[c] = aggregates[c].Result();
        continue;
      }
      constants.Evaluate(*FColumns[c]);
      TakeValueInto(*FColumns[c], row[c]);
    }
  }

  if (query.FDistinctResult) {
    // The first of each run of equal rows stays, in the table's order: the
    // rows are ranked by their values (then by position), and a row equal
    // to the one ranked before it goes.
    auto compareValues = [&](std::span<const TResultValue> a, std::span<const TResultValue> b) {
      for (size_t c = 0; c < columns; ++c) {
        const int order = CompareResultValues(a[c], b[c]);
        if (order != 0) return order;
      }
      return 0;
    };
    const TResultRows& read = rows;
    std::vector<size_t> ranked(rows.size());
    for (size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](size_t a, size_t b) { return compareValues(read[a], read[b]) < 0; });
    std::vector<bool> duplicate(rows.size(), false);
    for (size_t i = 1; i < ranked.size(); ++i)
      duplicate[ranked[i]] = compareValues(read[ranked[i - 1]], read[ranked[i]]) == 0;
    TResultRows distinct(rows.Width());
    for (size_t i = 0; i < rows.size(); ++i)
      if (!duplicate[i]) distinct.AppendRow(rows[i]);
    rows = std::move(distinct);
  }
  if (!query.FMergeQueries.empty()) {
    // A merged SELECT orders by result columns only: no keys travel.
    std::vector<std::vector<TResultValue>> values;
    for (const std::span<TResultValue> row : rows)
      values.emplace_back(std::make_move_iterator(row.begin()),
                          std::make_move_iterator(row.begin() + static_cast<ptrdiff_t>(columns)));
    MergeResults(values);
    rows = TResultRows(columns);
    for (auto& row : values) rows.AppendRow(row);
  }
  TSelectResult result;
  TResultKeys& keys = result.PrimaryKeys;
  if (!FOrderKeys.empty() || !FGroupColumns.empty()) {
    const std::vector<size_t> order = ResultOrder(rows, &keys);
    bool moved = false;
    for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != i;
    if (moved) {
      rows.Reorder(order);
      if (keys.size() == order.size()) {
        // The keys follow their rows.
        std::vector<uint8_t> ordered(keys.Bytes.size());
        for (size_t i = 0; i < order.size(); ++i)
          std::memcpy(ordered.data() + i * keys.KeySize, keys.Key(order[i]), keys.KeySize);
        keys.Bytes = std::move(ordered);
      }
    }
  }
  if (query.FTopRows >= 0 && rows.size() > static_cast<size_t>(query.FTopRows))
    rows.Truncate(static_cast<size_t>(query.FTopRows));
  if (keys.size() > rows.size()) keys.Bytes.resize(rows.size() * keys.KeySize);

  result.ColumnNames = FColumnNames;
  result.Aborted = progress.Aborted();
  if (rows.Width() == columns) {
    result.Rows = std::move(rows);
  } else {
    // The keys that were no result column go.
    result.Rows = TResultRows(columns);
    for (const std::span<TResultValue> row : rows) result.Rows.AppendRow(row.first(columns));
  }
  return result;
}

// Whether a row comes before another in ORDER BY order; without ORDER BY,
// groups come in the order of their GROUP BY columns.
bool TSingleTableSelect::OrderedBefore(std::span<const TResultValue> a,
                                       std::span<const TResultValue> b) const {
  const size_t columns = FColumns.size();
  for (size_t k = 0; k < FOrderKeys.size(); ++k) {
    const TOrderKey& key = FOrderKeys[k];
    const TResultValue& x = key.Tree ? a[columns + k] : a[key.Column];
    const TResultValue& y = key.Tree ? b[columns + k] : b[key.Column];
    // NOCASE orders texts with ASCII letters folded (never a trail byte).
    int c = FQuery->FOrderByCaseInsensitive && !x.IsNull && !y.IsNull &&
                    IsExpTextType(x.DataType) && IsExpTextType(y.DataType)
                ? rtl::CompareTextMbcs(x.Text(), y.Text())
                : CompareResultValues(x, y);
    if (key.Descending) c = -c;
    if (c != 0) return c < 0;
  }
  if (!FOrderKeys.empty()) return false;
  for (const int32_t column : FGroupColumns) {
    const int c = CompareResultValues(a[column], b[column]);
    if (c != 0) return c < 0;
  }
  return false;
}

std::vector<TFieldDefinition> TSingleTableSelect::ResultFields() const {
  std::vector<TFieldDefinition> fields;
  for (size_t c = 0; c < FColumnNames.size(); ++c) {
    const auto number = static_cast<uint16_t>(c + 1);
    if (c >= FColumns.size()) {  // SELECT @@IDENTITY
      TFieldDefinition field;
      field.DataType = DATATYPE_INTEGER;
      field.FieldName = FColumnNames[c];
      field.FieldNum = number;
      fields.push_back(std::move(field));
      continue;
    }
    const TExpToken& column = *FColumnTypes[c];
    fields.push_back(ResultField(column, PlainColumnField(column), FColumnNames[c], number));
  }
  LayOutFields(fields);
  return fields;
}

// ORDER BY over result columns orders the result table's primary index; an
// ORDER BY over anything else leaves it RecordID, the rows appended in
// order. GROUP BY of several groups gives the "GroupBy" index, DISTINCT
// the "Distinct" one.
TResultIndexLayout TSingleTableSelect::ResultIndexLayout() const {
  TResultIndexLayout layout;
  layout.Distinct = FQuery->FDistinctResult;
  layout.OrderByCaseInsensitive = FQuery->FOrderByCaseInsensitive;
  for (const TOrderKey& key : FOrderKeys) {
    if (key.Tree != nullptr) {
      layout.OrderedOtherwise = true;
      layout.OrderBy.clear();
      break;
    }
    layout.OrderBy.push_back({static_cast<uint16_t>(key.Column + 1), key.Descending});
  }
  if (FGrouped)
    for (const int32_t c : FGroupColumns) layout.GroupBy.push_back(static_cast<uint16_t>(c + 1));
  return layout;
}

// Rows ordered as the primary index orders them: each row's key is built
// by the engine's key builder from the bytes its fields will hold, and the
// keys compare as the index compares them, under the table's locale and
// the index's case rule. The sort is stable: rows of equal keys keep their
// order, which the RecordIDs given at the append keep in the index.
// Whether the rows already stand in ORDER BY order when every ORDER BY item
// is a result column of an integer type holding values of that type, none
// NULL: the primary index then orders by those values (ties by RecordID,
// the rows' order), so rows read in that order need no keys built to tell.
// False sends the caller to the keys (which also sort rows out of order).
bool TSingleTableSelect::InIntegerOrder(const TResultRows& rows,
                                        const std::vector<TFieldDefinition>& fields) const {
  if (FOrderKeys.empty()) return false;
  for (const TOrderKey& key : FOrderKeys) {
    if (key.Tree != nullptr || key.Column < 0 || static_cast<size_t>(key.Column) >= fields.size() ||
        !IsIntegerType(fields[key.Column].DataType))
      return false;
  }
  // Each row's ORDER BY integers against the row before's: a row before
  // the one it follows is out of order. Every row is looked at, so what a
  // key asks of the rows is looked up once.
  struct TKey {
    size_t Column;
    uint8_t DataType;
    int Sign;  // -1 descending
  };
  std::vector<TKey> keys;
  for (const TOrderKey& key : FOrderKeys)
    keys.push_back({static_cast<size_t>(key.Column), fields[key.Column].DataType,
                    key.Descending ? -1 : 1});
  std::vector<int64_t> previous(keys.size()), present(keys.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::span<const TResultValue> row = rows[i];
    int order = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
      const TResultValue& value = row[keys[k].Column];
      if (value.IsNull || value.DataType != keys[k].DataType || !IntegerValue(value, present[k]))
        return false;
      if (order == 0) order = Order(present[k], previous[k]) * keys[k].Sign;
    }
    if (order < 0 && i > 0) return false;
    previous.swap(present);
  }
  return true;
}

std::vector<size_t> TSingleTableSelect::ResultOrder(const TResultRows& rows,
                                                    TResultKeys* keysBuilt) const {
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<TFieldDefinition> fields = ResultFields();
  const TResultIndexes indexes = ResultIndexes(fields, ResultIndexLayout());
  if (!OrdersByValues(indexes)) {
    if (FOrderKeys.empty() && FGroupColumns.empty()) return order;
    const auto before = [&](size_t a, size_t b) {
      return OrderedBefore(rows[a], rows[b]);
    };
    if (!std::is_sorted(order.begin(), order.end(), before))
      std::stable_sort(order.begin(), order.end(), before);
    return order;
  }
  if (InIntegerOrder(rows, fields)) return order;
  const TIndexDefinition& primary = indexes.Indexes[PRIMARY_INDEX_POS];
  const int32_t localeID = LocaleID();
  const TKeyBuilder builder(primary, fields, localeID);
  const size_t keySize = builder.KeySize();
  std::vector<uint8_t> record(static_cast<size_t>(ComputeRecordLength(fields)), 0);
  std::vector<uint8_t> keys(rows.size() * keySize);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t k = 0; k < primary.KeyFieldCount; ++k) {
      const uint16_t number = primary.KeyFields[k];
      if (number == RECORDID_FIELD) continue;
      PutResultValue(fields[number - 1], record.data(), rows[i][number - 1], bytes);
    }
    builder.Build(record.data(), keys.data() + i * keySize);
  }
  const TKeyComparer comparer(primary, PRIMARY_INDEX_POS, fields, localeID);
  const auto before = [&](size_t a, size_t b) {
    return comparer.CompareKeys(keys.data() + a * keySize, keys.data() + b * keySize, keySize) < 0;
  };
  // Rows read in the order asked (a table written in that order) stay.
  if (!std::is_sorted(order.begin(), order.end(), before))
    std::stable_sort(order.begin(), order.end(), before);
  if (keysBuilt != nullptr) {
    keysBuilt->KeySize = keySize;
    keysBuilt->Bytes = std::move(keys);
  }
  return order;
}

// Each merged SELECT runs on its own; its rows take this statement's
// column types and are folded in by the merge type, in order.
void TSingleTableSelect::MergeResults(std::vector<std::vector<TResultValue>>& rows) {
  const TDataQuery& query = *FQuery;
  if (FMergedSelects.empty()) {
    for (const auto& merged : query.FMergeQueries)
      FMergedSelects.push_back(
          std::make_unique<TSingleTableSelect>(FStatement, FDirectory, merged.get()));
  }
  for (size_t m = 0; m < FMergedSelects.size(); ++m) {
    TSelectResult merged = FMergedSelects[m]->Execute();
    if (merged.ColumnNames.size() != FColumnTypes.size()) {
      FStatement.ExecuteError(
          "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
          "must match");
    }
    std::vector<std::vector<TResultValue>> incoming;
    incoming.reserve(merged.Rows.size());
    for (const std::span<TResultValue> row : merged.Rows) {
      std::vector<TResultValue>& converted = incoming.emplace_back(row.size());
      for (size_t c = 0; c < row.size(); ++c) {
        if (!ConvertResultValue(row[c], *FColumnTypes[c], converted[c])) {
          FStatement.ExecuteError(
              "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
              "operation");
        }
      }
    }
    MergeRows(query.FMergeQueries[m]->FMergeType, rows, std::move(incoming));
  }
}

std::unique_ptr<TGroupedRows> TSingleTableSelect::MakeGroupedRows(const uint8_t* const* current) {
  std::vector<TGroupedRows::TColumn> columns;
  for (size_t c = 0; c < FColumns.size(); ++c)
    columns.push_back({FColumns[c], FAggregates[c].Kind, FAggregates[c].OverAggregates});
  std::vector<TExpToken*> orderTrees;
  for (const TOrderKey& key : FOrderKeys) orderTrees.push_back(key.Tree);
  return std::make_unique<TGroupedRows>(
      std::move(columns), FGroupColumns, FQuery->FHavingExpressionTokens.get(),
      std::move(orderTrees), FSource->Cursor().RecordSize(), LocaleID(),
      [&](const TExpToken& tree) {
        TStoredRead read;
        read.Field = StoredColumnField(&tree, current, read.Record);
        read.Pseudo = read.Field != nullptr && IsPseudoField(*read.Field);
        return read;
      });
}

// Where the result table goes: the INTO table in its database, else a
// temporary table of the next free temporary name in the session's private
// folder (named "query (...)" in errors). Null when the statement's
// database has no session and nothing is named: the rows then stay in
// memory only.
TDataCursor* TSingleTableSelect::PrepareResultCursor(const AnsiString& intoName) {
  FResultCursor.reset();
  const bool into = !intoName.empty();
  TDataDirectory* own = FDirectory.HookDataDirectory();
  if (!into && own == nullptr) return nullptr;
  TSourceTableName name;
  AnsiString folder;
  if (into) {
    name = NameSourceTable(intoName, FStatement.Settings().DataExtension);
  } else {
    folder = own->DataSession().GetPrivateDirectory();
    name.DirectoryName = StripTrailingBackslashes(folder);
  }
  // The database of the last execution's result serves again when the
  // result goes to the same folder.
  if (FResultDatabase == nullptr || FResultDatabase->Directory() == nullptr ||
      FResultDatabase->DirectoryName() != name.DirectoryName) {
    FResultDatabase.reset();
    FResultDatabase = std::make_unique<TDatabaseUse>();
    FResultDatabase->Open(FDirectory, name.DirectoryName);
  }
  FResultFolder = std::move(folder);
  TCursorDirectory& target = *FResultDatabase->Directory();
  auto* database = dynamic_cast<TStorageDirectory*>(&target);
  if (database == nullptr)
    FStatement.ExecuteError("The table " + name.TableName + " cannot be created in this database");
  // A private result's name is this process's own, so nothing on disk needs
  // to hold it while its files are kept in memory.
  if (!into) name.TableName = NewProcessTempName();
  FResultCursor = std::make_unique<TDataCursor>(target);
  FResultCursor->Naming().SetTableName(name.TableName);
  if (!into) FResultCursor->Naming().SetErrorTableName("query (" + name.TableName + ")");
  TCursorMode& mode = FResultCursor->Mode();
  mode.Exclusive = true;
  mode.ResultSet = true;
  mode.Temporary = !into;
  return FResultCursor.get();
}

namespace {

// Empties the private result table for new rows: what a reader set on the
// cursor goes (filters, range, order); the columns and indexes stay.
// `textPage` keeps the page of its full-text parameters from one emptying
// to the next. The cursor is not placed: nothing reads through it before
// the next fill, which places it (WriteResultTable).
void EmptyResultTable(TDataCursor& result, TKeptTextPage& textPage) {
  for (const int32_t handle : FilterHandles(result)) result.Filtering().DropFilter(handle);
  result.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
  // Its full-text parameters are the engine's defaults, as it was made; a
  // page kept holds them already.
  static const TTextIndexParams defaults = DefaultTextIndexParams();
  EmptyTableKeepingTextPage(result, textPage.Image.empty() ? defaults : textPage.Params, textPage,
                            TEmptiedPlace::LeftToFill);
}

// Places a result table's cursor before its first record after its rows
// were written, or after an emptying that left it unplaced.
void PlaceResultCursor(TDataCursor& result) {
  // The appends did not refresh the cursor's view of the table; it reads
  // from the beginning next, so its old place is not sought again.
  result.Changes().ForceRefreshBeforePlacing();
  result.Indexes().SetIndexPos(PRIMARY_INDEX_POS);
  result.Navigation().SetToBegin();
}

// A private result table left by a finished statement, emptied, for the
// session's next statement whose result is made alike: taking it spares
// making the table's files and freeing them again. Only a table whose
// files never left memory is kept, so nothing of it is on disk; it is set
// aside meanwhile (TResultTableFiles).
struct TSpareResult final : TSessionKeepsake {
  std::unique_ptr<TResultTableMaking> Making;
  TKeptTextPage TextPage;
  TResultTableFiles Files;  // of Cursor's table, set aside
  std::unique_ptr<TDatabaseUse> Database;
  AnsiString Folder;                    // the private folder Database was named after, as it read
  std::unique_ptr<TDataCursor> Cursor;  // freed before its database's use
};

}  // namespace

bool TSingleTableSelect::TakeSpareResult(const TResultTableMaking& making) {
  TDataDirectory* own = FDirectory.HookDataDirectory();
  if (own == nullptr) return false;
  TDataSession& session = own->DataSession();
  std::unique_ptr<TSessionKeepsake> kept = session.TakeSpareResult();
  auto* spare = dynamic_cast<TSpareResult*>(kept.get());
  // A spare of another shape stays for a statement it serves.
  if (spare == nullptr || !(*spare->Making == making)) {
    session.KeepSpareResult(std::move(kept));
    return false;
  }
  // One a reset of the databases closed, of another private folder, or
  // that the memory budget cannot hold now goes. The folder's text, as the
  // spare's database was named after it, is the same folder without
  // stripping it again.
  AnsiString folder = session.GetPrivateDirectory();
  if (!spare->Cursor->IsOpen() || spare->Database->Directory() == nullptr ||
      (folder != spare->Folder &&
       spare->Database->DirectoryName() != TrailingBackslashesStripped(folder)) ||
      !spare->Files.TakeUp())
    return false;
  FResultCursor.reset();
  FResultDatabase = std::move(spare->Database);
  FResultFolder = std::move(folder);
  FResultCursor = std::move(spare->Cursor);
  FResultMaking = std::move(spare->Making);
  FResultTextPage = std::move(spare->TextPage);
  return true;
}

// A private result table whose files are all in memory is kept, emptied,
// as the session's spare; any other goes with its cursor (a temporary one
// deleted).
void TSingleTableSelect::FreeResultTable() noexcept {
  // An open result table's database is alive (one freed closes its
  // cursors), and through it the session.
  TDataDirectory* privateDatabase = nullptr;
  if (FResultMaking != nullptr && FResultCursor != nullptr && FResultDatabase != nullptr &&
      FResultCursor->IsOpen() && FResultCursor->Mode().Temporary &&
      FResultDatabase->Directory() != nullptr)
    privateDatabase = FResultDatabase->Directory()->HookDataDirectory();
  const TResultTableFiles files =
      privateDatabase != nullptr ? TResultTableFiles(*FResultCursor) : TResultTableFiles();
  if (!files.empty()) {
    try {
      EmptyResultTable(*FResultCursor, FResultTextPage);
      auto spare = std::make_unique<TSpareResult>();
      // Nobody's result while kept: no reader's relays stay on it, the
      // folder does not list it, and the memory budget does not count it.
      FResultCursor->Callbacks() = {};
      files.SetAside();
      spare->Files = files;
      spare->Making = std::move(FResultMaking);
      spare->TextPage = std::move(FResultTextPage);
      spare->Database = std::move(FResultDatabase);
      spare->Folder = std::move(FResultFolder);
      spare->Cursor = std::move(FResultCursor);
      privateDatabase->DataSession().KeepSpareResult(std::move(spare));
    } catch (...) {
      // Not kept: the table goes below.
    }
  }
  FResultCursor.reset();
  FResultDatabase.reset();
  FResultFolder.clear();
  FResultMaking.reset();
  FResultTextPage = {};
}

// The rows go in result order into a table whose primary index is the
// record ID, so the table's order is the result's. An existing INTO table
// of the name is replaced: each execution writes the result anew.
// A new result table: the INTO table, replacing one of that name, or a
// private one.
bool TSingleTableSelect::WriteNewResultTable(const AnsiString& intoName) {
  const TDataQuery& query = *FQuery;
  FResultMaking.reset();
  const bool canned = intoName.empty();
  if (canned && FDirectory.HookDataDirectory() == nullptr) {
    FResultCursor.reset();
    return false;
  }
  TResultTableMaking making{ResultFields(),
                            {LocaleID(), query.FIndexPageSize, query.FBlobBlockSize,
                             query.FDescription, query.FUserMajorVersion,
                             query.FUserMinorVersion, ResultIndexLayout()}};
  if (canned && TakeSpareResult(making)) return true;
  if (PrepareResultCursor(intoName) == nullptr) return false;
  CreateResultTable(*FResultCursor, ResultTableDefinition(making.Fields, making.Options));
  // A private table remembers what it was made from, to serve as a spare.
  if (canned) FResultMaking = std::make_unique<TResultTableMaking>(std::move(making));
  return false;
}

void TSingleTableSelect::WriteResultTable(const TSelectResult& result, const AnsiString& intoName) {
  // An emptied table's cursor has no place until it is filled.
  bool unplaced = false;
  if (intoName.empty() && FResultCursor != nullptr && FResultCursor->IsOpen() &&
      FResultCursor->Mode().Temporary) {
    // The private table of the last execution serves again, emptied: its
    // columns and indexes are the statement's, fixed at preparation. What a
    // reader set on it goes (filters, range, order).
    EmptyResultTable(*FResultCursor, FResultTextPage);
    unplaced = true;
  } else {
    unplaced = WriteNewResultTable(intoName);
  }
  if (FResultCursor == nullptr) return;

  TDataCursor& into = *FResultCursor;
  try {
    FillResultTable(result, intoName, into, unplaced);
  } catch (...) {
    // Whatever the fill left, the cursor has a place to read from.
    if (unplaced) {
      try {
        PlaceResultCursor(into);
      } catch (...) {}
    }
    throw;
  }
  PlaceResultCursor(into);
}

void TSingleTableSelect::FillResultTable(const TSelectResult& result, const AnsiString& intoName,
                                         TDataCursor& into, bool unplaced) {
  // The private table, fresh for this execution, is filled in order with
  // its keys loaded afterwards; an INTO table through the record writer
  // (and a private one that cannot be filled so, its cursor placed first).
  std::optional<TResultAppender> inOrder;
  if (intoName.empty() && TResultAppender::Fits(into))
    inOrder.emplace(into, result.Rows.size(), &result.PrimaryKeys);
  if (!inOrder && unplaced) PlaceResultCursor(into);
  // Rows that the in-order append has no place for are built here (sized
  // at first use: it mostly has rows built where it keeps them).
  std::vector<uint8_t> record;
  // Every row starts from the record InitRecord makes: made once, copied.
  TSmallRecord blank(into.RecordSize());
  into.Writer().InitRecord(blank.data());
  std::vector<uint16_t> blobs;  // the row's open BLOBs, freed once it is written
  std::vector<const TFieldDefinition*> fields;
  fields.reserve(into.FieldCount());
  for (uint16_t c = 1; c <= into.FieldCount(); ++c)
    fields.push_back(&into.Definitions().GetFieldDefinition(c));
  TResultRecordWriter writer(fields, blank.Bytes());
  try {
    for (const auto& row : result.Rows) {
      // Built where the in-order append keeps it, when it keeps it.
      uint8_t* built = inOrder ? inOrder->NextRecord() : nullptr;
      if (built == nullptr) {
        record.resize(into.RecordSize());
        built = record.data();
      }
      std::memcpy(built, blank.data(), blank.size());
      blobs.clear();
      for (uint16_t c = 1; c <= row.size(); ++c) {
        const TResultValue& value = row[c - 1];
        if (value.IsNull) continue;
        const TFieldDefinition& field = *fields.at(c - 1u);
        if (field.DataType == DATATYPE_BLOB) {
          // The in-order append frees the BLOBs it opened as the engine's.
          into.Blobs().OpenBlob(c, built, TBlobOpenMode::ReadWrite, false,
                                inOrder.has_value());
          into.Blobs().PutBlob(c, built, 0, value.Bytes.data(),
                               static_cast<int32_t>(value.Bytes.size()), false);
          blobs.push_back(c);
          continue;
        }
        writer.Put(c - 1u, built, value);
      }
      if (inOrder) {
        inOrder->Append(built);
        continue;
      }
      into.Writer().AppendRecord(
          built, {.RefreshFilter = false, .SkipKeyChecks = true, .SkipAutoInc = true});
      for (const uint16_t c : blobs) into.Blobs().FreeBlob(c, built, false);
    }
    if (inOrder) inOrder->Finish();
  } catch (...) {
    // A fill that failed part way leaves no records without their keys.
    if (inOrder) {
      inOrder.reset();
      try {
        if (!record.empty()) FreeRecordBlobs(into, record.data());
        EmptyTable(into);
      } catch (...) {}
    }
    throw;
  }
}

// A canned result's table is copied with its data and indexes; a live
// result is the base table seen through a filter and a field view, so its
// visible rows are written through the result columns, as INTO writes
// them (copying the base table would save every record of it).
void TSingleTableSelect::SaveResultToTable(const AnsiString& newDataDirectoryName,
                                           const AnsiString& newTableName) {
  if (!FLiveResult && FResultCursor == nullptr)
    FStatement.ExecuteError("There is no result set to save");
  AnsiString folder = newDataDirectoryName;
  if (folder.empty()) {
    if (TDataDirectory* own = FDirectory.HookDataDirectory()) folder = own->DirectoryPath();
  }
  if (FLiveResult) {
    int32_t count = 0;
    const TSelectResult rows = ReadLiveRows(true, count);
    const AnsiString path =
        folder.empty() ? newTableName : AddTrailingBackslash(folder) + newTableName;
    WriteResultTable(rows, path);
    FreeResultTable();
    return;
  }
  TDataCursor& result = *FResultCursor;
  const TCursorCallbacks saved = result.Callbacks();
  result.Callbacks() = StatementRelays(FStatement);
  try {
    CopyResultTable(result, folder, newTableName);
  } catch (...) {
    result.Callbacks() = saved;
    throw;
  }
  result.Callbacks() = saved;
}

}  // namespace korval
