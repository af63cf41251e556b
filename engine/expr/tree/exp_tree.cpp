/*
 * Walks expression trees recursively (left operand, right operand, then arguments) to free, copy,
 * compare and search them, and relinks nodes for the query planner. Most searches pass a test on
 * one node to AnyNode, which stops at the first hit; the searches that must skip a sub-tree or
 * return a node have their own recursion. The editing routines change trees in place: mirroring a
 * comparison combines an operator change with an operand swap, and ExchangeExpTokens uses the
 * parent links to find the slots it rewrites. Recursion depth equals tree depth, so a very deep
 * tree costs stack in these walks.
 */
#include "engine/expr/tree/exp_tree.h"

#include <algorithm>
#include <utility>

#include "engine/expr/tree/exp_function_table.h"

namespace korval {

// --- free, copy, compare ----------------------------------------------------

void FreeExpressionTree(TExpToken*& token) noexcept {
  if (token == nullptr) return;
  // The children are freed before the node, because its links are gone once it is deleted. The
  // operands go through local copies, while the arguments are nulled in their own slots.
  TExpToken* left = token->LeftExpToken();
  TExpToken* right = token->RightExpToken();
  FreeExpressionTree(left);
  FreeExpressionTree(right);
  for (TExpToken*& argument : token->ArgumentExpTokens()) FreeExpressionTree(argument);
  delete token;
  token = nullptr;
}

namespace {

// A copy of the sub-tree at `token` whose root's parent is `upper`.
TExpToken* CopySubTree(const TExpToken* token, TExpToken* upper) {
  if (token == nullptr) return nullptr;
  // The copy has an owner from the start, so an exception in a nested call frees what has been
  // built so far.
  TExpTreePtr copy(new TExpToken);
  copy->Copy(*token);
  // The copy is of the same text: keep the positions for messages.
  copy->TextPos().Line = token->TextPos().Line;
  copy->TextPos().Column = token->TextPos().Column;
  // Links point into the copy only: the parent is the copied parent, and
  // until each slot holds its own copy it would point into the source tree,
  // so the slots are cleared first (a failure part-way then frees only what
  // was copied).
  copy->SetUpperExpToken(upper);
  copy->SetLeftExpToken(nullptr);
  copy->SetRightExpToken(nullptr);
  for (TExpToken*& argument : copy->ArgumentExpTokens()) argument = nullptr;
  copy->SetLeftExpToken(CopySubTree(token->LeftExpToken(), copy.get()));
  copy->SetRightExpToken(CopySubTree(token->RightExpToken(), copy.get()));
  // The index relies on Copy having given the copy as many argument slots as the source. A null
  // argument yields a null slot, so the positions of the others do not shift.
  for (int32_t i = 0; i < token->ArgumentCount(); ++i)
    copy->ArgumentExpTokens()[static_cast<size_t>(i)] =
        CopySubTree(token->GetArgumentExpToken(i), copy.get());
  return copy.release();
}

}  // namespace

TExpToken* CopyExpressionTree(const TExpToken* token) { return CopySubTree(token, nullptr); }

// Compares the sub-trees first and the two nodes last. A difference in shape shows up as null
// against non-null, which the first line turns into false.
bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!ExpressionTreesEqual(a->LeftExpToken(), b->LeftExpToken())) return false;
  if (!ExpressionTreesEqual(a->RightExpToken(), b->RightExpToken())) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  // The counts are equal here, so the index is valid on both sides.
  for (int32_t i = 0; i < a->ArgumentCount(); ++i)
    if (!ExpressionTreesEqual(a->GetArgumentExpToken(i), b->GetArgumentExpToken(i))) return false;
  return SameExpNode(*a, *b);
}

// --- searches ---------------------------------------------------------------

namespace {

// True when `test` holds for the node or any node below it.
template <typename Test>
bool AnyNode(const TExpToken* token, const Test& test) {
  if (token == nullptr) return false;
  // The node is tested before its children, and a hit ends the whole walk.
  if (test(token)) return true;
  if (AnyNode(token->LeftExpToken(), test) || AnyNode(token->RightExpToken(), test)) return true;
  for (const TExpToken* argument : token->ArgumentExpTokens())
    if (AnyNode(argument, test)) return true;
  return false;
}

// An operator without an entry in the function table is not an aggregate.
bool IsAggregateOperator(TExpOperator op) noexcept {
  const TExpFunctionInfo* info = ExpFunctionInfo(op);
  return info != nullptr && info->Aggregate;
}

}  // namespace

// Both the node kind and the operator must match, so an aggregate operator on a node that is not
// etFUNC does not count.
bool IsAggregateToken(const TExpToken* token) noexcept {
  return token != nullptr && token->TokenType() == etFUNC &&
         IsAggregateOperator(token->TokenOperator());
}

bool ExpressionReferencesFields(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenType() == etFIELD; });
}

// Does not use AnyNode, which cannot skip a sub-tree. In SUM(a) + b the walk stops at SUM without
// seeing a, then finds b on the right and returns true; SUM(a) alone gives false.
bool ExpressionReferencesFieldsOutsideAggregates(const TExpToken* token) {
  if (token == nullptr || IsAggregateToken(token)) return false;
  if (token->TokenType() == etFIELD) return true;
  if (ExpressionReferencesFieldsOutsideAggregates(token->LeftExpToken()) ||
      ExpressionReferencesFieldsOutsideAggregates(token->RightExpToken()))
    return true;
  for (const TExpToken* argument : token->ArgumentExpTokens())
    if (ExpressionReferencesFieldsOutsideAggregates(argument)) return true;
  return false;
}

bool ExpressionContainsConstant(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenType() == etCONST; });
}

bool ExpressionContainsAggregate(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return IsAggregateToken(t); });
}

// Looks at the operator only, whatever the node kind.
bool ExpressionContainsTextSearch(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenOperator() == eoTEXTSEARCH; });
}

// Finds eoNOT nodes only: a NOT LIKE predicate has its own operator, eoNOTLIKE, and does not
// count.
bool ExpressionContainsNot(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenOperator() == eoNOT; });
}

TExpToken* FindFirstFieldToken(TExpToken* token) {
  if (token == nullptr) return nullptr;
  if (token->TokenType() == etFIELD) return token;
  if (TExpToken* found = FindFirstFieldToken(token->LeftExpToken())) return found;
  if (TExpToken* found = FindFirstFieldToken(token->RightExpToken())) return found;
  for (TExpToken* argument : token->ArgumentExpTokens())
    if (TExpToken* found = FindFirstFieldToken(argument)) return found;
  return nullptr;
}

TExpToken* FindLastPositionToken(TExpToken* token) {
  if (token == nullptr) return nullptr;
  switch (token->TokenType()) {
    case etUNARY:
      return token->LeftExpToken() != nullptr ? FindLastPositionToken(token->LeftExpToken())
                                              : token;
    case etBINARY:
    case etCOMPARE: {
      TExpToken* left = FindLastPositionToken(token->LeftExpToken());
      TExpToken* right = FindLastPositionToken(token->RightExpToken());
      // With neither operand present the node itself is the answer, so the result is null only for
      // a null token.
      if (left == nullptr) return right != nullptr ? right : token;
      if (right == nullptr) return left;
      // Columns count only on the same line: with left at 1:16 and right at 2:3 the right one is
      // later, although its column is smaller.
      const bool rightEarlier = right->TextPos().Line < left->TextPos().Line ||
                                (right->TextPos().Line == left->TextPos().Line &&
                                 right->TextPos().Column < left->TextPos().Column);
      return rightEarlier ? left : right;
    }
    default:
      return token;
  }
}

// --- editing routines ----------------------------------------------------------

TExpOperator MirroredComparison(TExpOperator op) noexcept {
  switch (op) {
    case eoGT:
      return eoLT;
    case eoLT:
      return eoGT;
    case eoGE:
      return eoLE;
    case eoLE:
      return eoGE;
    default:
      return op;
  }
}

// An operator that is not one of the four ordering comparisons comes back unchanged, so calling
// this on such a node has no effect.
void MirrorComparisonOperator(TExpToken* token) noexcept {
  if (token != nullptr) token->SetTokenOperator(MirroredComparison(token->TokenOperator()));
}

// The parent links need no change, since both operands stay under the same token.
TExpToken* SwapExpTokenOperands(TExpToken* token) noexcept {
  if (token == nullptr) return nullptr;
  TExpToken* left = token->LeftExpToken();
  token->SetLeftExpToken(token->RightExpToken());
  token->SetRightExpToken(left);
  return token;
}

// Turns a > 1 into 1 < a. Doing only one of the two steps would change the result of the
// comparison.
void MirrorComparisonToken(TExpToken* token) noexcept {
  MirrorComparisonOperator(token);
  SwapExpTokenOperands(token);
}

namespace {

// Where a node hangs under its parent.
struct TSlot {
  TExpToken* Parent = nullptr;
  int32_t Index = -3;  // -1 left operand, -2 right operand, >= 0 argument
};

// Needs a correct parent link. Without a parent, or when the parent does not hold the token, Index
// stays -3 and PutInSlot then writes nothing.
TSlot FindSlot(TExpToken* token) noexcept {
  TSlot slot;
  slot.Parent = token->UpperExpToken();
  if (slot.Parent == nullptr) return slot;
  if (slot.Parent->LeftExpToken() == token) {
    slot.Index = -1;
  } else if (slot.Parent->RightExpToken() == token) {
    slot.Index = -2;
  } else {
    const auto& arguments = slot.Parent->ArgumentExpTokens();
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i] == token) {
        slot.Index = static_cast<int32_t>(i);
        break;
      }
    }
  }
  return slot;
}

// A root has no slot, so a variable that holds the root is not updated here.
void PutInSlot(const TSlot& slot, TExpToken* token) noexcept {
  if (slot.Parent == nullptr) return;
  if (slot.Index == -1)
    slot.Parent->SetLeftExpToken(token);
  else if (slot.Index == -2)
    slot.Parent->SetRightExpToken(token);
  else if (slot.Index >= 0)
    slot.Parent->ArgumentExpTokens()[static_cast<size_t>(slot.Index)] = token;
}

}  // namespace

// For p = a + b the slots are (p, -1) and (p, -2), and the result is b + a. Looking up b only
// after a was written to the right slot would no longer find it. The sub-trees below a and b move
// along with them. Neither node may lie below the other, or a node would end up inside its own
// sub-tree.
void ExchangeExpTokens(TExpToken* a, TExpToken* b) noexcept {
  if (a == nullptr || b == nullptr || a == b) return;
  // Both places are found before either changes: the two may share a parent.
  const TSlot slotA = FindSlot(a);
  const TSlot slotB = FindSlot(b);
  PutInSlot(slotB, a);
  PutInSlot(slotA, b);
  TExpToken* upperA = a->UpperExpToken();
  a->SetUpperExpToken(b->UpperExpToken());
  b->SetUpperExpToken(upperA);
}

// Takes both trees into the new one. Repeated calls grow to the left: c1, c2 and c3 give (c1 AND
// c2) AND c3.
void AppendAndCondition(TExpToken*& root, TExpToken* token) {
  if (root == nullptr) {
    root = token;
    return;
  }
  // The children are attached after the steps that may throw, so a failure frees only the new node
  // and leaves root as it was.
  auto node = std::make_unique<TExpToken>();
  node->SetTokenType(etBINARY);
  node->SetTokenOperator(eoAND);
  node->SetTokenLiteral("AND");
  node->SetDataType(DATATYPE_BOOLEAN);
  node->SetDataSize(2);
  node->SetLeftExpToken(root);
  node->SetRightExpToken(token);
  root = node.release();
}

// An unknown name and a function of another form, such as UPPER, both give eoNOTDEFINED.
TExpOperator AggregateOperatorByName(std::string_view name) noexcept {
  const TExpFunctionName* fn = FindExpFunctionName(name);
  return fn != nullptr && fn->Form == TExpFunctionForm::Aggregate ? fn->Operator : eoNOTDEFINED;
}

}  // namespace korval
