#pragma once
// Routines over whole expression trees: deep copy, free, comparison,
// searches, the text form, the packed form sent to a database server with the
// renumbering for peers of the old node numbering, and the small editing
// routines of the query planner.
//
// A tree is a root TExpToken and everything reachable through its left and
// right operands and its arguments. Nodes hold their children as plain
// pointers; the owner of a tree holds its root in a TExpTreePtr (or frees it
// with FreeExpressionTree).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/sql/expr/exp_token.h"

namespace korval {

// Deepest tree UnpackExpressionTree accepts. Packed trees come from another
// process; the bound keeps a hostile one from exhausting the stack.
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

// The text form of a tree, for query plans and generated filters. It parses
// back to an equal tree: parentheses stand where the precedence of the
// expression grammar needs them, and operators whose literal is not one of
// their spellings are written in their usual form. Null gives "".
AnsiString ExpressionToText(const TExpToken* token);

// Packs a tree in pre-order (node, left sub-tree, right sub-tree, argument
// sub-trees), writing each node's pack offsets into the source tree first.
// A null argument slot travels as an empty etNULL node and comes back as a
// null slot. `buffer` is grown as needed and left holding exactly the packed
// bytes; the result is their count, 0 for a null tree.
int32_t PackExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer);

// Reads a packed tree from the start of `buffer` (empty: a null tree, result
// 0) and returns the position after it. Every length, offset, count and the
// depth are checked; a buffer that does not hold a whole, consistent tree
// raises the engine error EXP_PACK_ERROR_CODE and leaves `token` null.
int32_t UnpackExpressionTree(std::span<const uint8_t> buffer, TExpToken*& token);

// Node kinds for peers of the old numbering (extended predicates 12, columns
// 4, constants 5, tuples 6, functions 10), in place over the whole tree.
void ConvertExpressionToOldTokenTypes(TExpToken* token) noexcept;
void ConvertExpressionFromOldTokenTypes(TExpToken* token) noexcept;

// Editing routines of the query planner.
// > and <, >= and <= trade places; = and <> stay.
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
