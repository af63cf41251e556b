// The canned single-table SELECT: bind, read, restrict, project, order.

#include "engine/sql/statement/single_select.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cursor/core/data_cursor.h"
#include "engine/sql/expr/eval/exp_evaluator.h"
#include "engine/sql/expr/front/exp_checker.h"
#include "engine/sql/expr/values/exp_convert.h"
#include "engine/sql/expr/values/exp_values.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/int_text.h"

namespace korval {

namespace {

bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 0x80 || y >= 0x80) return false;  // CP932 bytes compare exactly
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The value of an evaluated node.
TResultValue TakeValue(const TExpToken& token) {
  TResultValue v;
  v.DataType = token.DataType();
  v.IsNull = token.IsNull();
  if (v.IsNull) return v;
  if (IsExpTextType(v.DataType)) {
    const std::string_view text = TokenText(token);
    v.Bytes.assign(text.begin(), text.end());
  } else {
    const int32_t size = std::max<int32_t>(token.DataSize(), 0);
    const int32_t room = std::min(size, token.ValueBufferSize());
    v.Bytes.assign(token.Value(), token.Value() + room);
  }
  return v;
}

}  // namespace

long double TResultValue::Number() const noexcept {
  if (IsNull || IsExpTextType(DataType) || Bytes.empty()) return 0;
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
  const long double x = a.Number();
  const long double y = b.Number();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The evaluator's view of the source table's record (BLOB columns read
// blank, as in the cursor's expression fields).
class TSingleTableSelect::TSourceReader final : public TExpFieldValues {
public:
  explicit TSourceReader(TDataCursor& cursor) : FCursor(cursor) {}

  // SourceFieldValueCallback: the column's value in the record being read.
  void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override {
    const uint8_t* record =
        recordBuffer != nullptr ? recordBuffer : FCursor.GetCurrentRecordBuffer();
    ReadFieldIntoToken(FCursor.GetFieldDefinition(token.FieldNumber()), record, token);
  }

  // The verifier's column lookup: a column of the source table, written
  // bare or qualified with the table's correlation name.
  static bool LookUp(void* self, TExpToken& token) {
    auto& reader = *static_cast<TSourceReader*>(self);
    if (!token.SourceAlias().empty() && !SameName(token.SourceAlias(), reader.FAlias)) return false;
    TDataCursor& cursor = reader.FCursor;
    for (uint16_t n = 1; n <= cursor.FieldCount(); ++n) {
      const TFieldDefinition& field = cursor.GetFieldDefinition(n);
      if (!SameName(field.FieldName, token.FieldName())) continue;
      token.SetFieldNumber(n);
      token.SetDataType(field.DataType);
      token.SetSubType(field.SubType);
      token.SetDataSize(field.DataSize);
      token.SetDataDecimals(field.DataDecimals);
      return true;
    }
    return false;
  }

  TDataCursor& FCursor;
  AnsiString FAlias;
};

namespace {

// The WHERE tree evaluated over each record. Cursor filters replace it for
// the conditions they can answer; MakeRowRestriction is the one place that
// decides.
class TExpressionRestriction final : public TRowRestriction {
public:
  TExpressionRestriction(TExpToken& condition, TExpFieldValues& reader, int32_t localeID)
      : FCondition(condition), FReader(reader), FLocaleID(localeID) {}

  bool Accepts(const uint8_t* recordBuffer) override {
    TExpEvaluator evaluator({recordBuffer, &FReader, FLocaleID, nullptr});
    evaluator.Evaluate(FCondition);
    return !FCondition.IsNull() && ReadBoolean(FCondition);
  }

private:
  TExpToken& FCondition;
  TExpFieldValues& FReader;
  int32_t FLocaleID;
};

std::unique_ptr<TRowRestriction> MakeRowRestriction(TExpToken* where, TExpFieldValues& reader,
                                                    int32_t localeID) {
  if (where == nullptr) return nullptr;
  return std::make_unique<TExpressionRestriction>(*where, reader, localeID);
}

// Makes `name` unique among `taken` with "_1", "_2" ... suffixes.
AnsiString UniqueName(const AnsiString& name, const std::vector<AnsiString>& taken) {
  auto isTaken = [&](const AnsiString& n) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const AnsiString& t) { return SameName(t, n); });
  };
  if (!isTaken(name)) return name;
  for (int32_t suffix = 1;; ++suffix) {
    AnsiString candidate = name + "_" + rtl::IntToStr(suffix);
    if (!isTaken(candidate)) return candidate;
  }
}

}  // namespace

TSingleTableSelect::TSingleTableSelect(TQueryStatement& statement, TCursorDirectory& directory,
                                       TDataQuery* query)
    : FStatement(statement),
      FQuery(query != nullptr ? query : statement.DataQuery()),
      FDirectory(directory) {}

TSingleTableSelect::~TSingleTableSelect() = default;

void TSingleTableSelect::CheckSupported() const {
  const TDataQuery* query = FQuery;
  if (query == nullptr || query->QueryType() != skSelect)
    FStatement.ExecuteError("The statement is not a prepared SELECT");
  auto unsupported = [&](const char* what) {
    FStatement.ExecuteError(AnsiString(what) + " cannot be executed yet");
  };
  if (query->FSourceTables.size() != 1 || query->FJoinedResult) unsupported("A joined SELECT");
  const bool aggregated =
      std::any_of(query->FResultFields.begin(), query->FResultFields.end(),
                  [](const auto& field) { return field->FCalculationType != rcNone; });
  if (aggregated || query->FHasAggregateCalcs || query->FGroupedResult || query->FHavingResult)
    unsupported("An aggregated SELECT");
  if (!query->FMergeQueries.empty()) unsupported("A merged SELECT");
  if (!query->FResultTableName.empty()) unsupported("SELECT INTO");
  if (query->FIdentityOnly) unsupported("SELECT @@IDENTITY");
}

void TSingleTableSelect::Bind() {
  CheckSupported();
  TDataQuery& query = *FQuery;
  const TSourceTable& source = *query.MasterSourceTable();
  FCursor = std::make_unique<TDataCursor>(FDirectory);
  FCursor->SetTableName(source.FTableName);
  FCursor->OpenCursor();
  FReader = std::make_unique<TSourceReader>(*FCursor);
  FReader->FAlias = source.FAliasName;

  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  verifier.SetFieldCallback(FReader.get(), &TSourceReader::LookUp);

  for (const auto& field : query.FResultFields) {
    TExpToken* tree = field->FExpressionTokens.get();
    if (field->FieldName() == "*" && !field->FIsExpression) {
      for (uint16_t n = 1; n <= FCursor->FieldCount(); ++n) {
        auto column = std::make_unique<TExpToken>();
        column->SetTokenType(etFIELD);
        column->SetFieldName(FCursor->GetFieldDefinition(n).FieldName);
        TSourceReader::LookUp(FReader.get(), *column);
        FColumns.push_back(column.get());
        FColumnNames.push_back(UniqueName(column->FieldName(), FColumnNames));
        FStarColumns.push_back(std::move(column));
      }
      continue;
    }
    verifier.VerifyExpression(tree, false, false);
    FColumns.push_back(tree);
    AnsiString name = field->FResultName;
    if (name.empty()) name = field->FIsExpression ? field->FExpressionLiteral : field->FieldName();
    FColumnNames.push_back(UniqueName(name, FColumnNames));
  }
  if (TExpToken* where = query.FWhereExpressionTokens.get()) {
    verifier.VerifyExpression(where, true, false);
  }
  for (const auto& item : query.FOrderByFields) {
    FOrderDescending.push_back(item->FDescending);
    if (item->FFieldNum > 0) {
      if (item->FFieldNum > FColumnNames.size())
        FStatement.ExecuteError("ORDER BY column " + rtl::IntToStr(item->FFieldNum) +
                                " is not a result column");
      FOrderKeys.push_back(nullptr);
      FOrderColumns.push_back(item->FFieldNum - 1);
      continue;
    }
    // A name orders by the result column of that name, else by the source
    // table's column.
    const auto named =
        std::find_if(FColumnNames.begin(), FColumnNames.end(),
                     [&](const AnsiString& n) { return SameName(n, item->FFieldName); });
    if (!item->FFieldName.empty() && named != FColumnNames.end() &&
        (item->FAliasName.empty() || SameName(item->FAliasName, FReader->FAlias))) {
      FOrderKeys.push_back(nullptr);
      FOrderColumns.push_back(static_cast<int32_t>(named - FColumnNames.begin()));
      continue;
    }
    verifier.VerifyExpression(item->FExpressionTokens.get(), false, false);
    FOrderKeys.push_back(item->FExpressionTokens.get());
    FOrderColumns.push_back(-1);
  }
  const int32_t localeID = FCursor->DataTable() != nullptr ? FCursor->DataTable()->LocaleID() : 0;
  FRestriction = MakeRowRestriction(query.FWhereExpressionTokens.get(), *FReader, localeID);
  FBound = true;
}

TSelectResult TSingleTableSelect::Execute() {
  if (!FBound) Bind();
  try {
    return ReadRows();
  } catch (const EKORVALEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    // A floating-point fault or a currency overflow of the evaluator ends
    // the statement as an execution error.
    FStatement.ExecuteError(e.Message());
  }
}

TSelectResult TSingleTableSelect::ReadRows() {
  const TDataQuery& query = *FQuery;
  const int32_t localeID = FCursor->DataTable() != nullptr ? FCursor->DataTable()->LocaleID() : 0;
  struct TRow {
    std::vector<TResultValue> Values;
    std::vector<TResultValue> Keys;
  };
  std::vector<TRow> rows;
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  FCursor->SetToBegin();
  while (FCursor->GetNextRecord(record.data()) == 0) {
    if (FRestriction && !FRestriction->Accepts(record.data())) continue;
    TExpEvaluator onRecord({record.data(), FReader.get(), localeID, nullptr});
    TRow row;
    for (size_t c = 0; c < FColumns.size(); ++c) {
      onRecord.Evaluate(*FColumns[c]);
      row.Values.push_back(TakeValue(*FColumns[c]));
    }
    for (TExpToken* key : FOrderKeys) {
      if (key == nullptr) {
        row.Keys.emplace_back();
        continue;
      }
      onRecord.Evaluate(*key);
      row.Keys.push_back(TakeValue(*key));
    }
    rows.push_back(std::move(row));
  }

  auto sameValues = [](const TRow& a, const TRow& b) {
    for (size_t c = 0; c < a.Values.size(); ++c)
      if (CompareResultValues(a.Values[c], b.Values[c]) != 0) return false;
    return true;
  };
  if (query.FDistinctResult) {
    std::vector<TRow> distinct;
    for (TRow& row : rows) {
      const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                    [&](const TRow& kept) { return sameValues(kept, row); });
      if (!seen) distinct.push_back(std::move(row));
    }
    rows = std::move(distinct);
  }
  if (!FOrderKeys.empty()) {
    std::stable_sort(rows.begin(), rows.end(), [&](const TRow& a, const TRow& b) {
      for (size_t k = 0; k < FOrderKeys.size(); ++k) {
        const TResultValue& x = FOrderKeys[k] ? a.Keys[k] : a.Values[FOrderColumns[k]];
        const TResultValue& y = FOrderKeys[k] ? b.Keys[k] : b.Values[FOrderColumns[k]];
        int c = CompareResultValues(x, y);
        if (FOrderDescending[k]) c = -c;
        if (c != 0) return c < 0;
      }
      return false;
    });
  }
  size_t limit = rows.size();
  if (query.FTopRows >= 0) limit = std::min(limit, static_cast<size_t>(query.FTopRows));
  if (FStatement.MaxNumOfRows() >= 0)
    limit = std::min(limit, static_cast<size_t>(FStatement.MaxNumOfRows()));
  rows.resize(limit);

  TSelectResult result;
  result.ColumnNames = FColumnNames;
  result.Rows.reserve(rows.size());
  for (TRow& row : rows) result.Rows.push_back(std::move(row.Values));
  return result;
}

}  // namespace korval
