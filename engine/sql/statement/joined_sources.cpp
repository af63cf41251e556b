// Reading and combining the records of joined tables.

#include "engine/sql/statement/joined_sources.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/sql/expr/eval/exp_evaluator.h"
#include "engine/sql/expr/tree/exp_tree.h"
#include "engine/sql/expr/values/exp_convert.h"
#include "engine/sql/expr/values/exp_values.h"

namespace korval {

void TJoinedSources::ReadFieldValue(const uint8_t*, TExpToken& token) {
  const TSource& source = Sources[SourceOf(token)];
  if (source.Record == nullptr) {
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

bool TJoinedSources::LookUp(void* self, TExpToken& token) {
  auto& sources = *static_cast<TJoinedSources*>(self);
  for (const TSource& source : sources.Sources) {
    if (!token.SourceAlias().empty() && !rtl::SameTextMbcs(token.SourceAlias(), source.Alias))
      continue;
    TDataCursor& cursor = *source.Cursor;
    for (uint16_t n = 1; n <= cursor.FieldCount(); ++n) {
      const TFieldDefinition& field = cursor.GetFieldDefinition(n);
      if (!rtl::SameTextMbcs(field.FieldName, token.FieldName())) continue;
      SetColumn(token, field, n);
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

void TJoinedSources::LoadJoinedRows() {
  for (size_t k = 1; k < Sources.size(); ++k) {
    TSource& source = Sources[k];
    source.Rows.clear();
    std::vector<uint8_t> record(source.Cursor->RecordSize(), 0);
    source.Cursor->SetToBegin();
    while (source.Cursor->GetNextRecord(record.data()) == 0) source.Rows.push_back(record);
  }
}

void TJoinedSources::Combine(TExpToken* where, int32_t localeID,
                             const std::function<void(const std::vector<int32_t>&)>& emit) {
  std::vector<int32_t> partners(Sources.size() - 1, -1);
  CombineFrom(0, where, localeID, partners, emit);
}

void TJoinedSources::CombineFrom(size_t k, TExpToken* where, int32_t localeID,
                                 std::vector<int32_t>& partners,
                                 const std::function<void(const std::vector<int32_t>&)>& emit) {
  if (k == partners.size()) {
    if (where == nullptr || Holds(*where, localeID)) emit(partners);
    return;
  }
  TSource& source = Sources[k + 1];
  bool matched = false;
  for (size_t i = 0; i < source.Rows.size(); ++i) {
    source.Record = source.Rows[i].data();
    if (source.Condition != nullptr && !Holds(*source.Condition, localeID)) continue;
    matched = true;
    partners[k] = static_cast<int32_t>(i);
    CombineFrom(k + 1, where, localeID, partners, emit);
  }
  if (matched || !source.LeftOuter) return;
  source.Record = nullptr;
  partners[k] = -1;
  CombineFrom(k + 1, where, localeID, partners, emit);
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
