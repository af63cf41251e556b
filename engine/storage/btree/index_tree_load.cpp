// Building an empty tree from keys in index order, bottom-up.
//
// Each level is a list of pages filled left to right, each page taking
// entries until the next one would overflow it (the compressed size of a
// compressed leaf, the entry count of any other page): the page image is
// the one the page would have after the same entries were inserted one by
// one, and the tree keeps every rule of index_tree.h (ascending keys across
// a level, both sibling links, an internal entry holding its child's first
// key, number and, with key statistics, its count of leaf keys). The level
// that ends in one page is the root.

#include <stdexcept>
#include <vector>

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/tree_edit.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

namespace {

// One level being filled: the pages so far, the last one open.
class TLevelFill {
public:
  TLevelFill(TTreeEdit& edit, bool leaves) : FEdit(edit), FLeaves(leaves) {}

  void Add(const uint8_t* key, int32_t number, int32_t lowerCount) {
    if (FPage == nullptr) Open();
    if (!FCompressed) {
      // Every entry takes the same room: a full page is known before.
      if (FPage->NumberOfKeys() == FCapacity) {
        if (FCapacity == 0) throw std::length_error("index page: no room for one entry");
        Open();
      }
      FPage->AppendKey(key, number, lowerCount);
      return;
    }
    if (FPage->AppendCompressedKey(key, number)) return;
    // The entry goes to a new right sibling instead; a page that cannot
    // hold a single entry is a layout no tree can have.
    if (FPage->NumberOfKeys() > 0) {
      Open();
      if (FPage->AppendCompressedKey(key, number)) return;
    }
    throw std::length_error("index page: no room for one entry");
  }

  const std::vector<TPage*>& Pages() const noexcept { return FPages; }

private:
  void Open() {
    TPage& page = FEdit.Allocate();
    page.SetPageType(FLeaves ? PAGETYPE_LEAF : PAGETYPE_INTERNAL);
    if (FPage != nullptr) {
      page.SetLeftNumber(FPage->Number());
      FPage->SetRightNumber(page.Number());
    }
    FPage = &page;
    FPages.push_back(&page);
    FCompressed = FLeaves && page.Layout().Compressed();
    FCapacity = page.MaximumKeys();
    if (!FCompressed) page.ReserveEntries(FCapacity);
  }

  TTreeEdit& FEdit;
  bool FLeaves;
  TPage* FPage = nullptr;
  // Of the open page: whether its entries take room by their compressed
  // size, and else how many it holds.
  bool FCompressed = false;
  int32_t FCapacity = 0;
  std::vector<TPage*> FPages;
};

}  // namespace

void TIndexTree::LoadSortedKeys(size_t count, const void* source, TKeyAt key, TRecordAt record) {
  if (count == 0) return;
  {
    TTreeEdit edit(FProvider, FEditScratch);
    if (edit.GetRootPageNumber() == 0) {
      TLevelFill leaves(edit, true);
      for (size_t i = 0; i < count; ++i) leaves.Add(key(source, i), record(source, i), 1);
      std::vector<TPage*> level = leaves.Pages();
      for (int32_t depth = 1; level.size() > 1; ++depth) {
        if (depth == MAX_TREE_LEVELS) RaiseError(KORVAL_TABLEFULL, FProvider.ErrorNames());
        TLevelFill above(edit, false);
        for (TPage* child : level)
          above.Add(child->GetKey(1), child->Number(),
                    static_cast<int32_t>(child->TotalLowerKeyCount()));
        level = above.Pages();
      }
      TPage& root = *level.front();
      root.SetPageType(root.IsLeaf() ? PAGETYPE_ROOT_LEAF : PAGETYPE_ROOT);
      edit.SetRootPageNumber(root.Number());
      edit.Commit();
      return;
    }
  }
  for (size_t i = 0; i < count; ++i) InsertIndexKey(key(source, i), record(source, i));
}

}  // namespace korval
