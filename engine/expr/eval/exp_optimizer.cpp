#include "engine/expr/eval/exp_optimizer.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

bool IsComparison(TExpOperator op) noexcept { return op >= eoEQ && op <= eoLE; }

// The size of the character at `i` (CP932: a lead byte and its trail byte
// are one character).
size_t CharSize(std::string_view text, size_t i) noexcept { return rtl::CharSizeAt(text, i); }

bool IsCharAt(std::string_view text, size_t i, std::string_view ch) noexcept {
  return !ch.empty() && i < text.size() && CharSize(text, i) == ch.size() &&
         text.compare(i, ch.size(), ch) == 0;
}

// The prefix that LIKE `pattern` requires when the pattern is a prefix
// followed by one unescaped '%' and holds no '_': escapes resolved (an
// escaped character is the character itself). False for any other pattern.
bool LikePrefix(std::string_view pattern, std::string_view escape, std::string& prefix) {
  prefix.clear();
  size_t i = 0;
  while (i < pattern.size()) {
    if (IsCharAt(pattern, i, escape)) {
      i += escape.size();
      if (i >= pattern.size()) return false;  // an escape with nothing behind it
      const size_t n = CharSize(pattern, i);
      if (n == 1 && pattern[i] == '_') return false;
      prefix.append(pattern.substr(i, n));
      i += n;
      continue;
    }
    const size_t n = CharSize(pattern, i);
    if (n == 1 && pattern[i] == '_') return false;
    if (n == 1 && pattern[i] == '%') {
      // Only a single '%' ends the pattern: the matcher wants a character
      // for a doubled one ('a' LIKE 'a%%' is FALSE), which a prefix
      // comparison cannot say.
      if (i + 1 != pattern.size()) return false;
      // A prefix ending in a lone lead byte would match the first half of a
      // double-byte character, which LIKE never does.
      return prefix.empty() || !rtl::IsLeadByte(static_cast<uint8_t>(prefix.back())) ||
             rtl::IsTrailByteAt(prefix, prefix.size() - 1);
    }
    prefix.append(pattern.substr(i, n));
    i += n;
  }
  return false;  // no trailing '%'
}

TExpTreePtr BooleanConstant(bool value) {
  TExpTreePtr c(new TExpToken());
  c->SetTokenType(etCONST);
  c->SetTokenLiteral(value ? "TRUE" : "FALSE");
  c->SetDataType(DATATYPE_BOOLEAN);
  c->SetDataSize(2);
  WriteBoolean(*c, value);
  return c;
}

TExpTreePtr NullConstant() {
  TExpTreePtr c(new TExpToken());
  c->SetTokenType(etCONST);
  c->SetTokenLiteral("NULL");
  c->SetIsNull(true);
  return c;
}

// A copy of the node alone: no operands, arguments or parent.
TExpTreePtr NodeCopy(const TExpToken& token) {
  TExpTreePtr node(new TExpToken());
  node->Copy(token);
  node->SetLeftExpToken(nullptr);
  node->SetRightExpToken(nullptr);
  node->SetUpperExpToken(nullptr);
  node->ArgumentExpTokens().clear();
  return node;
}

void SetLeft(TExpToken& node, TExpTreePtr child) {
  if (child) child->SetUpperExpToken(&node);
  TExpToken* old = node.LeftExpToken();
  node.SetLeftExpToken(child.release());
  FreeExpressionTree(old);
}
void SetRight(TExpToken& node, TExpTreePtr child) {
  if (child) child->SetUpperExpToken(&node);
  TExpToken* old = node.RightExpToken();
  node.SetRightExpToken(child.release());
  FreeExpressionTree(old);
}
void SetArgument(TExpToken& node, int32_t index, TExpTreePtr child) {
  if (child) child->SetUpperExpToken(&node);
  node.SetArgumentExpToken(index, child.release());
}

// UPPER(column) or LOWER(column) on one side and the same function on the
// others: a case-insensitive index on the column serves the comparison.
bool CaseFunctionsMatch(const TExpToken* first, std::initializer_list<const TExpToken*> others) {
  if (!IsCaseFunctionOfField(first)) return false;
  for (const TExpToken* t : others) {
    if (!IsCaseFunction(t) || t->TokenOperator() != first->TokenOperator()) return false;
  }
  return true;
}

class TOptimizer {
public:
  TOptimizer(const TExpEvaluationContext& context, TExpOptimizeOptions options)
      : FContext(context), FOptions(options) {}

  TExpTreePtr Prepare(const TExpToken& token) {
    switch (token.TokenType()) {
      case etUNARY:
        return PrepareUnary(token);
      case etBINARY:
        return IsComparison(token.TokenOperator()) ? PrepareComparison(token)
                                                   : PrepareBinary(token);
      case etEXTBINARY:
        return PrepareExtBinary(token);
      case etFIELD:
      case etCONST:
        return TExpTreePtr(CopyExpressionTree(&token));
      case etFUNC:
        return PrepareFunction(token);
      default:
        return nullptr;
    }
  }

private:
  // A child: prepared when it references a column, else folded as
  // `reference`.
  TExpTreePtr PrepareOrFold(const TExpToken* token, const TExpToken& reference) {
    if (token == nullptr) return nullptr;
    if (ExpressionReferencesFields(token)) return PrepareChild(*token);
    return Fold(reference, *token);
  }

  TExpTreePtr PrepareChild(const TExpToken& token) {
    TExpTreePtr prepared = Prepare(token);
    return prepared ? std::move(prepared) : TExpTreePtr(CopyExpressionTree(&token));
  }

  // The constant of a field-free sub-tree. When its evaluation fails the
  // sub-tree stays as it is: the error then arises where evaluation reaches
  // it (perhaps never: an unchosen branch), not while the tree is prepared.
  TExpTreePtr Fold(const TExpToken& reference, const TExpToken& expression) {
    try {
      return EvaluateToConstantToken(reference, expression, FContext);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return TExpTreePtr(CopyExpressionTree(&expression));
    }
  }

  TExpTreePtr PrepareUnary(const TExpToken& token) {
    const TExpToken* operand = token.LeftExpToken();
    if (operand == nullptr || !ExpressionReferencesFields(operand)) return Fold(token, token);
    TExpTreePtr node = NodeCopy(token);
    SetLeft(*node, PrepareChild(*operand));
    return node;
  }

  TExpTreePtr PrepareBinary(const TExpToken& token) {
    TExpTreePtr node = NodeCopy(token);
    if (const TExpToken* l = token.LeftExpToken()) SetLeft(*node, PrepareOrFold(l, *l));
    if (const TExpToken* r = token.RightExpToken()) SetRight(*node, PrepareOrFold(r, *r));
    return node;
  }

  TExpTreePtr PrepareComparison(const TExpToken& token) {
    const TExpToken* left = token.LeftExpToken();
    const TExpToken* right = token.RightExpToken();
    TExpTreePtr node = NodeCopy(token);
    if (left == nullptr || right == nullptr) return TExpTreePtr(CopyExpressionTree(&token));
    node->CompareMode().CaseInsensitive = CaseFunctionsMatch(left, {right});
    SetLeft(*node, PrepareChild(*left));
    SetRight(*node, PrepareOrFold(right, *left));

    TExpToken* constant = node->RightExpToken();
    const TExpOperator op = node->TokenOperator();
    if (constant->TokenType() != etCONST || (op != eoEQ && op != eoNE) ||
        constant->DataType() != DATATYPE_STRING)
      return node;
    const std::string_view text = TokenText(*constant);
    const bool wildcard = IsTrailingWildcardPattern(text, '*', {});
    if (!FOptions.CaseInsensitive && !wildcard) return node;
    node->SetTokenType(etCOMPARE);
    node->CompareMode().CaseInsensitive = FOptions.CaseInsensitive;
    node->CompareMode().PartialLength = 0;
    if (!wildcard || FOptions.NoPartialMatch) return node;
    size_t length = text.size();
    while (length > 0 && text[length - 1] == '*') --length;
    if (length == 0) {
      // "*" matches every value: = always holds, <> never.
      node->SetTokenType(etBINARY);
      SetLeft(*node, BooleanConstant(true));
      SetRight(*node, BooleanConstant(true));
      return node;
    }
    const std::string prefix(text.substr(0, length));
    WriteText(*constant, prefix);
    constant->SetTokenLiteral({});  // written from its new value
    node->CompareMode().PartialLength = static_cast<int32_t>(length);
    return node;
  }

  TExpTreePtr PrepareExtBinary(const TExpToken& token) {
    TExpTreePtr node = NodeCopy(token);
    const TExpToken* value = token.GetArgumentExpToken(0);
    if (value == nullptr) return TExpTreePtr(CopyExpressionTree(&token));
    switch (token.TokenOperator()) {
      case eoLIKE:
      case eoNOTLIKE:
        return PrepareLike(token, std::move(node));
      case eoIN:
      case eoNOTIN:
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        std::vector<const TExpToken*> others;
        for (int32_t i = 1; i < token.ArgumentCount(); ++i)
          others.push_back(token.GetArgumentExpToken(i));
        bool insensitive = IsCaseFunctionOfField(value) && !others.empty();
        for (const TExpToken* t : others) {
          insensitive =
              insensitive && IsCaseFunction(t) && t->TokenOperator() == value->TokenOperator();
        }
        node->CompareMode().CaseInsensitive = insensitive;
        SetArgument(*node, 0, PrepareChild(*value));
        for (int32_t i = 1; i < token.ArgumentCount(); ++i)
          SetArgument(*node, i, PrepareOrFold(token.GetArgumentExpToken(i), *value));
        return node;
      }
      default:  // sub-selects and anything else: every argument prepared
        for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
          const TExpToken* a = token.GetArgumentExpToken(i);
          SetArgument(*node, i, a != nullptr ? PrepareChild(*a) : nullptr);
        }
        return node;
    }
  }

  TExpTreePtr PrepareLike(const TExpToken& token, TExpTreePtr node) {
    const TExpToken* value = token.GetArgumentExpToken(0);
    const TExpToken* pattern = token.GetArgumentExpToken(1);
    const TExpToken* escapeArg = token.GetArgumentExpToken(2);
    if (pattern == nullptr) return TExpTreePtr(CopyExpressionTree(&token));
    node->CompareMode().CaseInsensitive = CaseFunctionsMatch(value, {pattern});
    TExpTreePtr newValue = PrepareChild(*value);
    TExpTreePtr newPattern = PrepareOrFold(pattern, *value);
    TExpTreePtr newEscape = escapeArg != nullptr ? PrepareChild(*escapeArg) : nullptr;
    std::string_view escape = newEscape ? TokenText(*newEscape) : std::string_view();
    if (!escape.empty()) escape = escape.substr(0, CharSize(escape, 0));

    std::string prefix;
    const bool rewrite = newPattern->TokenType() == etCONST && !newPattern->IsNull() &&
                         newPattern->DataType() == DATATYPE_STRING &&
                         IsTrailingWildcardPattern(TokenText(*newPattern), '%', escape) &&
                         LikePrefix(TokenText(*newPattern), escape, prefix);
    if (!rewrite) {
      SetArgument(*node, 0, std::move(newValue));
      SetArgument(*node, 1, std::move(newPattern));
      if (token.ArgumentCount() > 2) SetArgument(*node, 2, std::move(newEscape));
      return node;
    }
    const bool like = token.TokenOperator() == eoLIKE;
    SetLeft(*node, std::move(newValue));
    if (prefix.empty()) {
      // LIKE '%' holds for every value but NULL: IS NOT NULL (and NOT LIKE
      // '%' is IS NULL), which = and <> against NULL are.
      node->SetTokenType(etBINARY);
      node->SetTokenOperator(like ? eoNE : eoEQ);
      node->CompareMode().CaseInsensitive = false;
      SetRight(*node, NullConstant());
      return node;
    }
    node->SetTokenType(etCOMPARE);
    node->SetTokenOperator(like ? eoEQ : eoNE);
    WriteText(*newPattern, prefix);
    newPattern->SetTokenLiteral({});
    node->CompareMode().PartialLength = static_cast<int32_t>(prefix.size());
    SetRight(*node, std::move(newPattern));
    return node;
  }

  TExpTreePtr PrepareFunction(const TExpToken& token) {
    TExpTreePtr node = NodeCopy(token);
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
      const TExpToken* a = token.GetArgumentExpToken(i);
      if (a == nullptr) {
        SetArgument(*node, i, nullptr);
        continue;
      }
      // The condition and result lists of CASE are structure, not values:
      // their members are folded one by one.
      const bool caseList = a->TokenType() == etFUNC && (a->TokenOperator() == eoCASEOPTION ||
                                                         a->TokenOperator() == eoCASERESULT);
      SetArgument(*node, i, caseList ? PrepareChild(*a) : PrepareOrFold(a, *a));
    }
    return node;
  }

  const TExpEvaluationContext& FContext;
  TExpOptimizeOptions FOptions;
};

// The literal of a folded constant, so that the tree's text form reads back:
// numbers in the engine's text form (in parentheses when negative, since
// "--" would open a comment), dates and times quoted, booleans as TRUE or
// FALSE; strings and NULL are written from the value.
AnsiString ConstantLiteral(const TExpToken& c) {
  if (c.IsNull() || c.DataType() == DATATYPE_STRING) return {};
  if (c.DataType() == DATATYPE_BOOLEAN) return ReadBoolean(c) ? "TRUE" : "FALSE";
  const int32_t width = ExpFixedWidth(c.DataType());
  if (width == 0) return c.TokenLiteral();
  std::vector<uint8_t> work(64, 0);
  std::memcpy(work.data(), c.Value(), static_cast<size_t>(width));
  if (!ConvertDataValue(c.DataType(), width, c.DataDecimals(), DATATYPE_STRING,
                        static_cast<int32_t>(work.size()), 0, work.data()))
    return c.TokenLiteral();
  const AnsiString text(reinterpret_cast<const char*>(work.data()));
  switch (c.DataType()) {
    case DATATYPE_DATE:
    case DATATYPE_TIME:
    case DATATYPE_TIMESTAMP:
      return "'" + text + "'";
    default:
      return !text.empty() && text[0] == '-' ? "(" + text + ")" : text;
  }
}

// True when `a` and `b` hold the same value by the = of the operators.
bool SameValue(const TExpToken& a, const TExpToken& b) {
  TExpToken result;
  result.SetDataType(DATATYPE_BOOLEAN);
  result.SetDataSize(2);
  EvaluateBinaryOperator(eoEQ, a, b, result, 0);
  return ReadBoolean(result);
}

}  // namespace

TExpTreePtr BuildOptimizedExpression(const TExpToken& token, const TExpEvaluationContext& context,
                                     TExpOptimizeOptions options) {
  return TOptimizer(context, options).Prepare(token);
}

TExpTreePtr EvaluateToConstantToken(const TExpToken& reference, const TExpToken& expression,
                                    const TExpEvaluationContext& context) {
  TExpTreePtr work(CopyExpressionTree(&expression));
  TExpEvaluationContext noRecord = context;
  noRecord.RecordBuffer = nullptr;
  TExpEvaluator(noRecord).Evaluate(*work);
  TExpTreePtr constant(new TExpToken());
  constant->SetTokenType(etCONST);
  constant->SetTokenOperator(eoCONST);
  constant->TextPos().Line = expression.TextPos().Line;
  constant->TextPos().Column = expression.TextPos().Column;
  CopyExpValue(*constant, *work);
  constant->SetTokenLiteral(ConstantLiteral(*constant));
  const uint8_t type = constant->DataType();
  // Booleans compare by truth with the integers (TRUE = 5 holds), so a
  // boolean never trades its type with an integer, even when the value
  // converts.
  if (type == DATATYPE_STRING || type == reference.DataType() || constant->IsNull() ||
      type == DATATYPE_BOOLEAN || reference.DataType() == DATATYPE_BOOLEAN)
    return constant;

  // Into the reference's type only when the value comes through unchanged;
  // a value that had to be clamped or changed keeps its own type, marked.
  uint8_t converted[EXP_BCD_SIZE + 8] = {};
  bool clamped = false;
  if (!ClampComparisonConstant(type, constant->Value(), reference.DataType(), clamped, converted,
                               reference.DataDecimals()))
    return constant;
  TExpTreePtr candidate(new TExpToken());
  candidate->Copy(*constant);
  candidate->SetDataType(reference.DataType());
  candidate->SetSubType(reference.SubType());
  candidate->SetDataDecimals(reference.DataDecimals());
  const int32_t width = ExpFixedWidth(reference.DataType());
  candidate->SetDataSize(width != 0 ? width : reference.DataSize());
  std::memcpy(candidate->Value(), converted,
              static_cast<size_t>(std::min<int32_t>(candidate->DataSize(), sizeof converted)));
  if (!clamped && SameValue(*constant, *candidate)) {
    candidate->SetTokenLiteral(ConstantLiteral(*candidate));
    return candidate;
  }
  constant->SetInvalidValue(true);
  return constant;
}

bool IsTrailingWildcardPattern(std::string_view pattern, char wildcard, std::string_view escape) {
  if (pattern.empty()) return false;
  // Character starts, so a trail byte is never taken for the wildcard.
  std::vector<size_t> chars;
  for (size_t i = 0; i < pattern.size(); i += CharSize(pattern, i)) chars.push_back(i);
  const size_t count = chars.size();
  auto isWild = [&](size_t c) {
    return CharSize(pattern, chars[c]) == 1 && pattern[chars[c]] == wildcard;
  };
  auto escaped = [&](size_t c) { return c >= 2 && IsCharAt(pattern, chars[c - 1], escape); };
  const bool escapeIsWild = escape.size() == 1 && escape[0] == wildcard;
  if (isWild(0) && !escapeIsWild) {
    for (size_t c = 0; c < count; ++c) {
      if (!isWild(c)) return false;
    }
    return true;
  }
  size_t c = 0;
  while (c < count && !isWild(c)) ++c;
  if (c == count) return false;
  if (c == count - 1) return count <= 2 || !IsCharAt(pattern, chars[c - 1], escape);
  for (;;) {
    if (c == count - 1) return !escaped(c);
    const bool passOver = isWild(c + 1) || escaped(c);
    if (!passOver) return false;
    ++c;
    while (c < count && !isWild(c)) ++c;
    if (c == count) return false;
  }
}

}  // namespace korval
