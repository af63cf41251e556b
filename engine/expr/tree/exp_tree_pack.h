#pragma once
// The packed form of an expression tree, as it travels to a database server,
// and the renumbering of node kinds for peers of the old numbering.

#include <cstdint>
#include <span>
#include <vector>

namespace korval {

class TExpToken;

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

}  // namespace korval
