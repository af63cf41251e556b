// The recursive check of a subtree that table verification runs.

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

bool TIndexTree::VerifyIndexPage(int32_t pageNumber, const uint8_t* parentKey,
                                 std::optional<int64_t> parentCount) {
  return VerifySubtree(pageNumber, parentKey, parentCount, 1);
}

bool TIndexTree::VerifySubtree(int32_t pageNumber, const uint8_t* parentKey,
                               std::optional<int64_t> parentCount, int32_t level) {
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
  } else {
    for (int32_t i = 1; i <= count; ++i) {
      if (!VerifySubtree(page->GetRecordNumber(i), page->GetKey(i), page->GetLowerKeyCount(i),
                         level + 1))
        return false;
    }
  }
  if (FProvider.KeyLayout().NoKeyStatistics || !parentCount) return true;
  return page->TotalLowerKeyCount() == *parentCount;
}

}  // namespace korval
