/*
 * Computes a typed expression tree in place, depth first: operands are evaluated before their
 * node, and their stored values are what the operator and function routines read. Evaluate picks a
 * branch by token kind, and the branches call it again for their operands, so recursion is as deep
 * as the tree. The node itself doubles as scratch space while IN and BETWEEN compare. The two free
 * functions wrap one evaluator around a record; the one for calculated columns also converts the
 * results and writes them into the record bytes.
 */
#include "engine/expr/eval/exp_evaluator.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/eval/exp_functions.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/values/field_types.h"

namespace korval {

void TExpEvaluator::Evaluate(TExpToken& token) {
  token.SetInvalidValue(false);
  switch (token.TokenType()) {
    case etUNARY: {
      // The null flag is cleared per branch, not once above the switch, because a constant falls
      // to the default branch and a NULL constant has to keep its flag.
      token.SetIsNull(false);
      TExpToken* operand = token.LeftExpToken();
      if (operand == nullptr) return;
      Evaluate(*operand);
      EvaluateUnaryOperator(token.TokenOperator(), *operand, token);
      break;
    }
    case etBINARY:
      EvaluateBinary(token);
      break;
    case etCOMPARE:
      EvaluateCompare(token);
      break;
    case etEXTBINARY:
      EvaluateExtBinary(token);
      break;
    case etFIELD:
      EvaluateField(token);
      break;
    case etFUNC:
      token.SetIsNull(false);
      // The function table has no routine for the two EXISTS operators, so EvaluateFunction would
      // leave the node without an answer.
      if (token.TokenOperator() == eoSUBEXISTS || token.TokenOperator() == eoNOTSUBEXISTS) {
        EvaluateExists(token);
        break;
      }
      EvaluateFunction(token, *this);
      break;
    default:  // constants, tuples and fresh tokens keep their values
      break;
  }
}

void TExpEvaluator::EvaluateBinary(TExpToken& token) {
  token.SetIsNull(false);
  TExpToken* left = token.LeftExpToken();
  TExpToken* right = token.RightExpToken();
  if (left == nullptr || right == nullptr) return;
  const TExpOperator op = token.TokenOperator();
  Evaluate(*left);
  if (op == eoAND || op == eoOR) {
    const bool leftTrue = ReadBoolean(*left);
    // False under AND gives false != true, and true under OR gives true != false, so both end
    // here. True under AND and false under OR go on to the right side.
    if (leftTrue != (op == eoAND)) {
      // Decided by the left side: its word as it stands.
      WriteValueBits(token, ReadWord(*left), 2);
      return;
    }
  }
  Evaluate(*right);
  if (op == eoADD && IsExpTextType(left->DataType()) && IsExpTextType(right->DataType())) {
    // Sizes count the terminator, and the joined text needs one, not two: sizes 4 and 3 for 'abc'
    // and 'de' give 6.
    token.SetDataSize(left->DataSize() + right->DataSize() - 1);
    token.SetDataDecimals(0);
  }
  EvaluateBinaryOperator(op, *left, *right, token, FContext.LocaleID);
}

void TExpEvaluator::EvaluateCompare(TExpToken& token) {
  token.SetIsNull(false);
  TExpToken* left = token.LeftExpToken();
  TExpToken* right = token.RightExpToken();
  if (left == nullptr || right == nullptr) return;
  Evaluate(*left);
  Evaluate(*right);
  // The left operand's type alone chooses the comparison; the partial-length and case modes do not
  // apply to other types.
  if (IsExpTextType(left->DataType())) {
    EvaluateStringComparison(token.TokenOperator(), token.CompareMode().PartialLength,
                             token.CompareMode().CaseInsensitive, *left, *right, token,
                             FContext.LocaleID);
  } else {
    EvaluateBinaryOperator(token.TokenOperator(), *left, *right, token, FContext.LocaleID);
  }
}

void TExpEvaluator::EvaluateExtBinary(TExpToken& token) {
  token.SetIsNull(false);
  const TExpOperator op = token.TokenOperator();
  TExpToken* value = token.GetArgumentExpToken(0);
  if (value == nullptr) return;
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE: {
      TExpToken* pattern = token.GetArgumentExpToken(1);
      if (pattern == nullptr) return;
      Evaluate(*value);
      Evaluate(*pattern);
      const bool match =
          TokensMatchLike(FContext.LocaleID, *value, *pattern, token.GetArgumentExpToken(2));
      // Comparing with the NOT test flips the answer for the negated form: a failed match under
      // NOT LIKE is false != true, which is true. So a NULL value that fails LIKE passes NOT LIKE.
      WriteBoolean(token, match != (op == eoNOTLIKE));
      break;
    }
    case eoIN:
    case eoNOTIN: {
      Evaluate(*value);
      bool found = false;
      // Argument 0 is the tested value, so members start at 1. Without members `found` stays false
      // and NOT IN yields true.
      for (int32_t i = 1; i < token.ArgumentCount() && !found; ++i) {
        TExpToken* member = token.GetArgumentExpToken(i);
        if (member == nullptr) continue;
        Evaluate(*member);
        // = between the value and the member, into the node itself.
        EvaluateBinaryOperator(eoEQ, *value, *member, token, FContext.LocaleID);
        found = ReadBoolean(token);
      }
      WriteBoolean(token, found != (op == eoNOTIN));
      break;
    }
    case eoSUBIN:
    case eoNOTSUBIN: {
      // The statement handle rebuilds the sub-select for the tested value.
      const TExpToken* holder = token.GetArgumentExpToken(1);
      TExpObjectContext* subQuery = holder != nullptr ? holder->SourceObject() : nullptr;
      bool found = false;
      if (subQuery != nullptr) {
        Evaluate(*value);
        // The call receives the whole node, so the value in argument 0 has to be current before
        // it.
        found = subQuery->SubSelectHasRecords(token);
      }
      WriteBoolean(token, found != (op == eoNOTSUBIN));
      break;
    }
    case eoBETWEEN:
    case eoNOTBETWEEN: {
      TExpToken* low = token.GetArgumentExpToken(1);
      TExpToken* high = token.GetArgumentExpToken(2);
      if (low == nullptr || high == nullptr) return;
      Evaluate(*value);
      Evaluate(*low);
      Evaluate(*high);
      EvaluateBinaryOperator(eoGE, *value, *low, token, FContext.LocaleID);
      // Below the low bound the node already holds false and the high test is skipped: 0 BETWEEN 1
      // AND 5 ends with the first comparison.
      if (ReadBoolean(token)) EvaluateBinaryOperator(eoLE, *value, *high, token, FContext.LocaleID);
      WriteBoolean(token, ReadBoolean(token) != (op == eoNOTBETWEEN));
      break;
    }
    default:
      break;
  }
}

// EXISTS: the statement answers whether the sub-select of the holder
// (argument 0) yields a row for the rows being read.
void TExpEvaluator::EvaluateExists(TExpToken& token) {
  const TExpToken* holder = token.GetArgumentExpToken(0);
  TExpObjectContext* subQuery = holder != nullptr ? holder->SourceObject() : nullptr;
  const bool found = subQuery != nullptr && subQuery->SubSelectHasRecords(token);
  WriteBoolean(token, found != (token.TokenOperator() == eoNOTSUBEXISTS));
}

void TExpEvaluator::EvaluateField(TExpToken& token) {
  token.SetIsNull(false);
  if (FContext.FieldValues == nullptr) {
    RaiseError(KORVAL_SQLPARSE, TErrorNames().Text("Internal error: Column \"" + token.FieldName() +
                                                   "\" specified illegally"));
  }
  FContext.FieldValues->ReadFieldValue(FContext.RecordBuffer, token);
}

void EvaluateExpression(TExpToken& token, const uint8_t* recordBuffer, TExpFieldValues* fieldValues,
                        int32_t localeID) {
  TExpEvaluator evaluator(TExpEvaluationContext{recordBuffer, fieldValues, localeID, nullptr});
  evaluator.Evaluate(token);
}

void EvaluateCalculatedColumns(std::span<const TFieldDefinition> definitions, uint8_t* recordBuffer,
                               TExpFieldValues* fieldValues, int32_t localeID) {
  TExpEvaluator evaluator(TExpEvaluationContext{recordBuffer, fieldValues, localeID, nullptr});
  // Columns are computed in list order and written to the same buffer that is handed to the
  // reader, so a reader that takes values from it sees the columns computed so far. An error ends
  // the call with the earlier columns already written.
  for (const TFieldDefinition& d : definitions) {
    if (d.ExpressionTokens == nullptr || d.DataType == DATATYPE_BLOB) continue;
    evaluator.Evaluate(*d.ExpressionTokens);
    // A temporary token of the column's type takes the conversion, so the root of the tree keeps
    // its own type for the next record.
    TExpToken value;
    value.SetDataType(d.DataType);
    value.SetSubType(d.SubType);
    value.SetDataSize(d.DataSize);
    value.SetDataDecimals(d.DataDecimals);
    AssignConvertedValue(value, *d.ExpressionTokens);
    uint8_t* place = recordBuffer + d.Offset;
    const bool present =
        !value.IsNull() && !(d.DataType == DATATYPE_STRING && value.Value()[0] == 0);
    place[0] = present ? 1 : 0;
    // The second bound keeps the copy inside the token's buffer. Whatever the copy does not cover
    // is zeroed below, so no bytes of a previous value remain.
    const size_t copied = present ? std::min<size_t>(d.DataSize, value.ValueBufferSize()) : 0;
    if (copied > 0) std::memcpy(place + 1, value.Value(), copied);
    std::memset(place + 1 + copied, 0, d.DataSize - copied);
  }
}

}  // namespace korval
