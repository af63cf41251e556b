#pragma once
// Routines over whole expression trees: deep copy, free, comparison,
// searches and the small editing routines of the query planner. The text form
// is in exp_tree_text.h, the packed form in exp_tree_pack.h.
//
// A tree is a root TExpToken and everything reachable through its left and
// right operands and its arguments. Nodes hold their children as plain
// pointers; the owner of a tree holds its root in a TExpTreePtr (or frees it
// with FreeExpressionTree).

#include <cstdint>
#include <memory>
#include <string_view>

namespace korval {

class TExpToken;
// Declared with the token (exp_token.h).
enum TExpOperator : uint8_t;

// Deepest tree the parser builds and UnpackExpressionTree (exp_tree_pack.h)
// accepts. Packed trees come from another process; the bound keeps a hostile
// one from exhausting the stack.
constexpr int32_t EXP_MAX_TREE_DEPTH = 4096;

// Frees a whole tree: operands and arguments first, then the node; null is
// allowed. The reference becomes null.
void FreeExpressionTree(TExpToken*& token) noexcept;

struct TExpTreeDeleter {
  void operator()(TExpToken* token) const noexcept { FreeExpressionTree(token); }
};
// Owner of a whole tree.
using TExpTreePtr = std::unique_ptr<TExpToken, TExpTreeDeleter>;

// A new tree with a shallow copy of each node (TExpToken::Copy) whose
// operands and arguments are replaced by copies; null stays null. Every link
// of the copy points into the copy (the root's parent is null), and the
// nodes keep their source positions.
TExpToken* CopyExpressionTree(const TExpToken* token);

// Both null, or alike node by node (TExpToken::Compare), with the same shape:
// operands present on the same sides, the same argument counts, null
// arguments in the same slots.
bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b);

// Calls `visit` for every node of the tree, parents before their operands
// and arguments.
// `Token` is TExpToken or const TExpToken.
template <typename Token, typename Visit>
void VisitExpressionTree(Token* token, Visit&& visit) {
  if (token == nullptr) return;
  visit(*token);
  VisitExpressionTree<Token>(token->LeftExpToken(), visit);
  VisitExpressionTree<Token>(token->RightExpToken(), visit);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i)
    VisitExpressionTree<Token>(token->GetArgumentExpToken(i), visit);
}

// Searches; each walks operands and every argument.
bool ExpressionReferencesFields(const TExpToken* token);
// A column reference outside the arguments of aggregate functions.
bool ExpressionReferencesFieldsOutsideAggregates(const TExpToken* token);
bool ExpressionContainsConstant(const TExpToken* token);
bool ExpressionContainsAggregate(const TExpToken* token);
bool ExpressionContainsTextSearch(const TExpToken* token);
bool ExpressionContainsNot(const TExpToken* token);
// SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV and LIST function nodes.
bool IsAggregateToken(const TExpToken* token) noexcept;

// The first column reference in the order node, left operand, right
// operand, arguments; null when there is none.
TExpToken* FindFirstFieldToken(TExpToken* token);
// The node that stands last in the source text: a unary node's operand's
// result, the later of both sides' results of a binary or comparison node
// (by line, then column; the left side's only when the right side's is
// strictly earlier), otherwise the node itself.
TExpToken* FindLastPositionToken(TExpToken* token);

// Editing routines of the query planner.
// > and <, >= and <= trade places; = and <> stay.
TExpOperator MirroredComparison(TExpOperator op) noexcept;
void MirrorComparisonOperator(TExpToken* token) noexcept;
// Exchanges the left and right operands; returns the token.
TExpToken* SwapExpTokenOperands(TExpToken* token) noexcept;
// Both of the above: the comparison keeps its meaning with its sides swapped.
void MirrorComparisonToken(TExpToken* token) noexcept;
// Puts `a` where `b` was under b's parent and `b` where `a` was under a's
// parent (as left or right operand or argument, whichever it was), and
// exchanges their parent links.
void ExchangeExpTokens(TExpToken* a, TExpToken* b) noexcept;
// root := token when root is null, else a new AND node (literal "AND",
// boolean) with root on the left and token on the right.
void AppendAndCondition(TExpToken*& root, TExpToken* token);

// The aggregate operator of a name, ignoring case; eoNOTDEFINED for others.
TExpOperator AggregateOperatorByName(std::string_view name) noexcept;

}  // namespace korval
