#pragma once
// Test helpers: a record of named, typed column values that expressions are
// parsed, checked and evaluated against, and the value of a token as text.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/testing/exp_test_values.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"

namespace korval::testing {

// Columns and their current values; reads count how often each is read.
class TTestRecord : public TExpFieldValues {
public:
  // Adds a column whose type, size and scale are those of `value`.
  void Add(std::string name, TTokenPtr value) {
    FNames.push_back(std::move(name));
    FValues.push_back(std::move(value));
  }
  TExpToken& Value(size_t column) { return *FValues[column]; }
  void Set(size_t column, TTokenPtr value) { FValues[column] = std::move(value); }
  size_t ColumnCount() const { return FValues.size(); }
  const std::string& Name(size_t column) const { return FNames[column]; }

  void ReadFieldValue(const uint8_t*, TExpToken& token) override {
    ++Reads;
    const TExpToken& v = *FValues[token.FieldNumber() - 1];
    CopyExpValue(token, v);
    if (IsExpTextType(v.DataType()) && !v.IsNull())
      token.SetDataSize(static_cast<int32_t>(TokenText(v).size()) + 1);
  }

  static bool LookUp(void* self, TExpToken& token) {
    auto* record = static_cast<TTestRecord*>(self);
    for (size_t i = 0; i < record->FNames.size(); ++i) {
      if (record->FNames[i] != token.FieldName()) continue;
      const TExpToken& v = *record->FValues[i];
      token.SetFieldNumber(static_cast<uint16_t>(i + 1));
      token.SetDataType(v.DataType());
      token.SetSubType(v.SubType());
      token.SetDataSize(IsExpTextType(v.DataType()) ? 256 : v.DataSize());
      token.SetDataDecimals(v.DataDecimals());
      return true;
    }
    return false;
  }

  int Reads = 0;

private:
  std::vector<std::string> FNames;
  std::vector<TTokenPtr> FValues;
};

// Parses and checks `text` against the record's columns: as a filter (the
// boolean transformation) or as an SQL select column.
inline TExpTreePtr ParseChecked(const std::string& text, TTestRecord* record, bool filter,
                                const TEngineHooks* hooks = nullptr) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  const uint16_t code = filter ? KORVAL_INVALIDFILTER : KORVAL_SQLPARSE;
  parser.SetErrorCode(code);
  parser.SetErrorContext("test expression");
  parser.SetFunctionSource(hooks);
  verifier.SetErrorCode(code);
  verifier.SetErrorContext("test expression");
  verifier.SetFunctionSource(hooks);
  if (record != nullptr) verifier.SetFieldCallback(record, &TTestRecord::LookUp);
  const TParseOptions options =
      filter ? TParseOptions{pmAllowExtPredicates}
             : TParseOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};
  TExpTreePtr tree = parser.ParseCompleteExpression(text, options);
  verifier.VerifyExpression(tree.get(), filter, false);
  return tree;
}

// The value as text: "NULL", a text as itself, numbers in C notation (BCD
// exactly), booleans True/False, dates yyyy-mm-dd, times and timestamps in
// milliseconds.
inline std::string ValueText(const TExpToken& t) {
  if (t.IsNull()) return "NULL";
  char buffer[64];
  switch (t.DataType()) {
    case DATATYPE_STRING:
    case DATATYPE_BLOB:
      return std::string(TokenText(t));
    case DATATYPE_BOOLEAN:
      return ReadBoolean(t) ? "True" : "False";
    case DATATYPE_SMALLINT:
    case DATATYPE_INTEGER:
    case DATATYPE_WORD:
    case DATATYPE_LARGEINT:
      return std::to_string(ReadIntegerValue(t));
    case DATATYPE_FLOAT:
      std::snprintf(buffer, sizeof buffer, "%.15g", ReadDouble(t));
      return buffer;
    case DATATYPE_BCD:
      return BcdText(t);
    case DATATYPE_DATE: {
      uint16_t y, m, d;
      rtl::DecodeDayNumber(ReadInt32(t), y, m, d);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
      return buffer;
    }
    case DATATYPE_TIME:
      return std::to_string(ReadInt32(t)) + "ms";
    case DATATYPE_TIMESTAMP:
      std::snprintf(buffer, sizeof buffer, "%.0fms", ReadDouble(t));
      return buffer;
    default:
      return "type " + std::to_string(t.DataType());
  }
}

// Parses, checks and evaluates `text`; the result's text.
inline std::string Evaluate(const std::string& text, TTestRecord* record = nullptr,
                            TEngineHooks* hooks = nullptr, bool filter = false) {
  TExpTreePtr tree = ParseChecked(text, record, filter, hooks);
  TExpEvaluator evaluator(TExpEvaluationContext{nullptr, record, 0, hooks});
  evaluator.Evaluate(*tree);
  return ValueText(*tree);
}

}  // namespace korval::testing
