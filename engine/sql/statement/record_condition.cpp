/*
 * Turns a tree of ANDed column-constant comparisons into a flat list of tests once, then answers
 * every record from that list. Collect settles, for each comparison, how the column will be read
 * and compared, and Holds follows those choices without looking at the tree again. Each test
 * points at the cursor's own field definition, so the definitions must stay in place while the
 * condition is used. FValue is one scratch buffer shared by the tests, so an object can test only
 * one record at a time.
 */
#include "engine/sql/statement/record_condition.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

std::unique_ptr<TRecordCondition> TRecordCondition::Make(const TExpToken& tree, TDataCursor& cursor,
                                                         int32_t localeID) {
  // The constructor is private, which std::make_unique cannot reach. A refusal anywhere in the
  // tree drops the whole condition, including tests already collected.
  auto condition = std::unique_ptr<TRecordCondition>(new TRecordCondition(localeID));
  if (!condition->Collect(tree, cursor)) return nullptr;
  return condition;
}

bool TRecordCondition::Collect(const TExpToken& token, TDataCursor& cursor) {
  const TExpOperator op = token.TokenOperator();
  const TExpToken* left = token.LeftExpToken();
  const TExpToken* right = token.RightExpToken();
  if (left == nullptr || right == nullptr) return false;
  // The left side is collected first, so tests run in the order written: `code > 2 AND code <= 5`
  // gives two tests, and a record with code 1 stops at the first.
  if (token.TokenType() == etBINARY && op == eoAND)
    return Collect(*left, cursor) && Collect(*right, cursor);
  if ((token.TokenType() != etBINARY && token.TokenType() != etCOMPARE) || !IsComparison(op))
    return false;
  // Only the column-first form is taken; `5 < code` is refused here, as is a NULL constant.
  if (left->TokenType() != etFIELD || right->TokenType() != etCONST || right->IsNull())
    return false;
  // Field numbers start at 1, so both ends are checked before the lookup.
  if (left->FieldNumber() == 0 ||
      left->FieldNumber() > cursor.Definitions().GetPhysicalFieldCount())
    return false;
  TTest test;
  test.Field = &cursor.Definitions().GetPhysicalFieldDefinition(left->FieldNumber());
  test.Op = op;
  const uint8_t field = test.Field->DataType;
  const uint8_t constant = right->DataType();
  if (test.Field->ExpressionField || field != left->DataType()) return false;
  if (token.TokenType() == etCOMPARE && field == DATATYPE_STRING) {
    test.Prepared = true;
    test.PartialLength = std::max(token.CompareMode().PartialLength, 0);
    test.CaseInsensitive = token.CompareMode().CaseInsensitive;
  }
  if (field == DATATYPE_STRING && IsExpTextType(constant)) {
    test.Kind = TKind::Text;
    test.Text = TokenText(*right);
  } else if (field == constant &&
             (field == DATATYPE_INTEGER || field == DATATYPE_DATE || field == DATATYPE_TIME)) {
    test.Kind = TKind::Int32;
    test.Integer = ReadInt32(*right);
  } else if ((field == DATATYPE_FLOAT || IsExpIntegerType(field)) &&
             (constant == DATATYPE_FLOAT || IsExpIntegerType(constant))) {
    test.Kind = TKind::Number;
    test.Number = constant == DATATYPE_FLOAT ? static_cast<long double>(ReadDouble(*right))
                                             : static_cast<long double>(ReadIntegerValue(*right));
  } else {
    return false;
  }
  test.Pseudo = IsPseudoField(*test.Field);
  test.SameBytes = test.Kind == TKind::Text && (op == eoEQ || op == eoNE) && FLocaleID == 0 &&
                   !test.CaseInsensitive && test.PartialLength == 0 && !test.Pseudo;
  // The buffer only grows, so it fits the widest column tested, with one byte to spare.
  FValue.resize(std::max<size_t>(FValue.size(), test.Field->DataSize + 1u));
  FTests.push_back(std::move(test));
  return true;
}

bool TRecordCondition::Holds(const TTest& test, const uint8_t* record) {
  const TFieldDefinition& field = *test.Field;
  if (test.SameBytes) {
    // The stored text runs to its first zero byte or the field's end; a
    // blank field is NULL, equal to nothing.
    const uint8_t* place = record + field.Offset;
    if (place[0] == 0) return test.Op == eoNE;
    const char* text = reinterpret_cast<const char*>(place + 1);
    const size_t n = test.Text.size();
    // With a DataSize of 6, 'abc' matches the first three bytes of a stored 'abcdef', but text[3]
    // is 'd', so they differ. A 7-byte constant fails before memcmp could run past the field, and
    // a 6-byte one never reads text[6], which lies outside it.
    const bool equal = n <= field.DataSize && std::memcmp(text, test.Text.data(), n) == 0 &&
                       (n == field.DataSize || text[n] == 0);
    return equal == (test.Op == eoEQ);
  }
  bool isBlank = true;
  const uint8_t* value = FValue.data();
  if (test.Kind != TKind::Text && !test.Pseudo) {
    // A number, date or time is read where it is stored.
    isBlank = record[field.Offset] == 0;
    value = record + field.Offset + 1;
  } else {
    // Texts and pseudo fields are copied into FValue, where `value` already points.
    ReadFieldValue(field, record, isBlank, FValue.data());
  }
  if (test.Kind == TKind::Text) {
    // The length is capped at DataSize because a text that fills its field has no zero after it.
    const std::string_view text(reinterpret_cast<const char*>(value),
                                strnlen(reinterpret_cast<const char*>(value), field.DataSize));
    if (test.Prepared) {
      if (isBlank) return test.Op == eoNE;
      const int sign =
          CompareLocaleStr(FLocaleID, text, test.Text, static_cast<size_t>(test.PartialLength),
                           test.CaseInsensitive);
      return test.Op == eoNE ? sign != 0 : sign == 0;
    }
    // Texts ordered with > < >= <= compare whatever the NULL flags say.
    if (isBlank && (test.Op == eoEQ || test.Op == eoNE)) return test.Op == eoNE;
    return SignHolds(test.Op, CompareLocaleStr(FLocaleID, text, test.Text, 0, false));
  }
  if (isBlank) return test.Op == eoNE;
  if (test.Kind == TKind::Int32) {
    // The cast to int32_t restores the sign of the stored bits before both sides are widened to 64
    // bits.
    return SignHolds(test.Op,
                     Sign<int64_t>(static_cast<int32_t>(DecodeFixed32(value)), test.Integer));
  }
  return SignHolds(test.Op, Sign(ValueAsFloat(field.DataType, value), test.Number));
}

}  // namespace korval
