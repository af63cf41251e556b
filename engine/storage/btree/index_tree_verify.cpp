// The checks of an index tree that table verification runs: each subtree
// sound, and the whole tree holding one key per live record along leaves
// linked in key order.

#include "engine/storage/btree/index_tree.h"

#include <algorithm>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

bool TIndexTree::VerifyIndexPage(int32_t pageNumber, const uint8_t* parentKey,
                                 std::optional<int64_t> parentCount) {
  return VerifySubtree(pageNumber, parentKey, parentCount, 1, nullptr, nullptr);
}

bool TIndexTree::VerifyIndexTree(int32_t root, int64_t keyCount) {
  if (root == 0) return keyCount == 0;
  if (keyCount == 0) {
    // An index whose keys were all deleted may keep its root, empty.
    if (root < 1 || root > FProvider.PagesUsed()) return false;
    TPageRef page;
    try {
      RetryBounded([&] { return page.Fetch(FProvider, root); });
    } catch (const EKORVALEngineError& e) {
      if (e.ErrorCode() == KORVAL_INDEXCORRUPT) return false;
      throw;
    }
    return page->IsLeaf() && page->NumberOfKeys() == 0;
  }
  std::vector<TVerifiedLeaf> leaves;
  int64_t keys = 0;
  if (!VerifySubtree(root, nullptr, keyCount, 1, &leaves, &keys) || keys != keyCount) return false;
  // The subtrees give the leaves in key order: each must lead to the next
  // and back, the ends to none. A page reached twice by the descent is two
  // leaves that would link to themselves or in a circle.
  for (size_t i = 0; i < leaves.size(); ++i) {
    const int32_t before = i == 0 ? 0 : leaves[i - 1].Number;
    const int32_t after = i + 1 == leaves.size() ? 0 : leaves[i + 1].Number;
    if (leaves[i].Left != before || leaves[i].Right != after) return false;
  }
  std::vector<int32_t> numbers;
  numbers.reserve(leaves.size());
  for (const TVerifiedLeaf& leaf : leaves) numbers.push_back(leaf.Number);
  std::sort(numbers.begin(), numbers.end());
  return std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end();
}

bool TIndexTree::VerifySubtree(int32_t pageNumber, const uint8_t* parentKey,
                               std::optional<int64_t> parentCount, int32_t level,
                               std::vector<TVerifiedLeaf>* leaves, int64_t* keys) {
  // A page beyond the depth limit means a loop of child links.
  if (level > MAX_TREE_LEVELS || pageNumber < 1 || pageNumber > FProvider.PagesUsed()) return false;
  TPageRef page;
  try {
    RetryBounded([&] { return page.Fetch(FProvider, pageNumber); });
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() == KORVAL_INDEXCORRUPT) return false;
    throw;
  }
  const int32_t count = page->NumberOfKeys();
  const uint8_t type = page->PageType();
  if (count == 0 || type == PAGETYPE_DATA) return false;
  if (level > 1 && type != PAGETYPE_INTERNAL && type != PAGETYPE_LEAF) return false;
  if (parentKey != nullptr && FProvider.CompareKeys(page->GetKey(1), parentKey, KeySize()) != 0)
    return false;
  if (page->IsLeaf()) {
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t record = page->GetRecordNumber(i);
      if (record < 1 || record > FProvider.PhysicalRecordsUsed()) return false;
    }
    if (leaves != nullptr) leaves->push_back({pageNumber, page->LeftNumber(), page->RightNumber()});
    if (keys != nullptr) *keys += count;
  } else {
    for (int32_t i = 1; i <= count; ++i) {
      if (!VerifySubtree(page->GetRecordNumber(i), page->GetKey(i), page->GetLowerKeyCount(i),
                         level + 1, leaves, keys))
        return false;
    }
  }
  if (FProvider.KeyLayout().NoKeyStatistics || !parentCount) return true;
  return page->TotalLowerKeyCount() == *parentCount;
}

}  // namespace korval
