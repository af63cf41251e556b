#pragma once
// TExpressionParser: turns filter and SQL expression text into trees of
// TExpToken nodes.
//
// Each cursor owns one for its filters and each statement handle one that
// the SQL statement parser drives token by token (the token tests of
// TExpressionLexer), calling ParseExpression1 (or a lower level) wherever an
// expression may stand and ParseDataTypeExpression wherever a column type may
// stand. The parser settles kinds, operators, constants and column
// references; the type checker settles data types afterwards.
//
// Trees are at most EXP_MAX_TREE_DEPTH high, as unpacked trees are, so every
// routine that walks a tree recursively can take any parsed tree.
//
// Levels, loosest first: 1 OR, 2 AND, 3 NOT, 4 comparisons and predicates,
// 5 + - ||, 6 * / MOD, 7 unary sign, 8 primaries and functions. Each
// ParseExpressionN parses one expression at its level from the current token
// and leaves the first token that does not belong to it current; the caller
// owns the tree. On an error every partial tree is freed before the error
// goes on.

#include <cstdint>
#include <string_view>

#include "engine/expr/front/exp_lexer.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_token.h"

namespace korval {

class TEngineHooks;

// How deeply parentheses, function arguments and sub-selects may nest. Each
// nesting level costs the parser a run through all eight levels on the
// stack; the bound keeps a hostile text from exhausting it.
constexpr int32_t EXP_MAX_PARSE_NESTING = 256;

class TExpressionParser : public TExpressionLexer {
public:
  // `owner` is the cursor or statement that owns the parser; `statement` is
  // set when that owner is a statement handle (parameters are registered
  // with it and sub-selects parsed by it).
  explicit TExpressionParser(void* owner = nullptr, TExpStatementLink* statement = nullptr)
      : FOwner(owner), FStatement(statement) {}

  void* Owner() const noexcept { return FOwner; }
  // Copied into SourceObject of every new token; the SQL parsers set it to
  // the query being parsed.
  TExpObjectContext* ObjectContext() const noexcept { return FObjectContext; }
  void SetObjectContext(TExpObjectContext* v) noexcept { FObjectContext = v; }
  // Where custom function declarations are looked up (the engine's hooks);
  // null: no custom functions.
  void SetFunctionSource(const TEngineHooks* hooks) noexcept { FFunctionSource = hooks; }
  // The engine's data-file extension, removed from a table qualifier written
  // as a file name.
  void SetDataExtension(AnsiString v) { FDataExtension = std::move(v); }

  // A new node whose literal is the saved token's text, whose line and column
  // are the saved token's, and whose SourceObject is the object context.
  TExpTreePtr GetNewExpToken() const;

  TExpTreePtr ParseExpression1(TParseOptions options);
  TExpTreePtr ParseExpression2(TParseOptions options);
  // Levels 3 and 7 hand most expressions straight on: their test stands
  // inline, and only NOT or a sign takes the call of its own.
  TExpTreePtr ParseExpression3(TParseOptions options) {
    return CheckTokenSymbol("NOT") ? ParseNot(options) : ParseExpression4(options);
  }
  TExpTreePtr ParseExpression4(TParseOptions options);
  TExpTreePtr ParseExpression5(TParseOptions options);
  TExpTreePtr ParseExpression6(TParseOptions options);
  TExpTreePtr ParseExpression7(TParseOptions options) {
    return CheckToken('+') || CheckToken('-') ? ParseSigned(options) : ParseExpression8(options);
  }
  TExpTreePtr ParseExpression8(TParseOptions options);

  // Reads one column type name at the current token into `fieldToken`'s data
  // type and subtype, its size expressions (length, or precision and scale)
  // as arguments 1 and 2. Returns false without consuming anything for any
  // other token when `ignoreMissing`, else raises "SQL data type" expected.
  bool ParseDataTypeExpression(TExpToken& fieldToken, TParseOptions options, bool ignoreMissing);

  // A whole text as one expression: sets the text (lines and columns from
  // 1), reads the first token, parses at level 1 and requires the end of the
  // text after it; a token left over is reported as an invalid expression at
  // its position.
  TExpTreePtr ParseCompleteExpression(std::string_view text, TParseOptions options);

private:
  // A column reference named "*" may not be the left operand of an operator
  // or predicate.
  void CheckNotAllFields(const TExpToken* left) const;
  // NOT e4 and the unary sign before e8, at the current word or sign.
  TExpTreePtr ParseNot(TParseOptions options);
  TExpTreePtr ParseSigned(TParseOptions options);
  TExpTreePtr ParsePrimaryName(TParseOptions options);
  TExpTreePtr ParseFunction(TParseOptions options, bool& matched);
  TExpTreePtr ParseCustomFunction(TParseOptions options);
  TExpTreePtr ParseCase(TParseOptions options);
  TExpTreePtr ParseSubSelect(TParseOptions options);
  TExpTreePtr ParseExists(TParseOptions options);
  TExpTreePtr NewConstant() const;
  // The height of a node whose tallest operand is `childHeight` high; a tree
  // taller than the tree routines accept (EXP_MAX_TREE_DEPTH) is refused as
  // an invalid expression at the node.
  int32_t Grow(const TExpToken& node, int32_t childHeight) const;
  using TOperandParser = TExpTreePtr (TExpressionParser::*)(TParseOptions options);
  TExpTreePtr JoinBinary(TExpTreePtr left, TExpOperator op, uint8_t dataType,
                         TOperandParser operand, TParseOptions later, int32_t& height);
  // The operand level is a template argument, so that its call is direct.
  template <TOperandParser Operand>
  TExpTreePtr ParseBooleanChain(TParseOptions options, std::string_view keyword, TExpOperator op);
  friend class TNestingGuard;

  void* FOwner = nullptr;
  TExpStatementLink* FStatement = nullptr;
  TExpObjectContext* FObjectContext = nullptr;
  const TEngineHooks* FFunctionSource = nullptr;
  AnsiString FDataExtension{".dat"};
  int32_t FNesting = 0;
  // Height of the tree the last parse routine returned: every routine sets
  // it, so a node's height is known from its operands' without walking them.
  int32_t FHeight = 0;
};

}  // namespace korval
