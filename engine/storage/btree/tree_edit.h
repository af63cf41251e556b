#pragma once
// TTreeEdit: the pages one insert or delete works on, held until it ends, so
// that a change that fails part-way leaves nothing half-written in the page
// cache.
//
// Each page is copied when first fetched. A page on the path of a change
// whose only changes are entries' lower-key counts or keys (a parent's entry
// taking its child's new first key) is held without a copy: the edit
// remembers each count change and each old key instead, and copies the page
// after all when it is fetched for another change. The leaf an insert puts
// its key into is held the same way: the edit remembers where the entry went
// (a plain leaf insert, the common case, then copies no page at all), and a
// split fetches the leaf, copying it with the entry, before it moves
// entries. Pages the change frees go to the free chain only when it commits.
// Without Commit the edit puts every copied page back as it was, then takes
// back the remembered keys and count changes (newest first), returns the
// pages it took to the free chain (in reverse order, which restores the
// chain's order) and restores the root; then it releases everything.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/page_provider.h"

namespace korval {

class TTreeEdit {
public:
  // The before-images are copied into spare pages of `scratch` (new ones
  // when it runs out), which get them back when the edit ends, and the page
  // list lives in its room. One edit of a scratch at a time.
  TTreeEdit(TPageProvider& provider, TEditScratch& scratch);
  ~TTreeEdit();
  TTreeEdit(const TTreeEdit&) = delete;
  TTreeEdit& operator=(const TTreeEdit&) = delete;

  // Page `pageNumber`, held until the edit ends (the same object for every
  // fetch of one number). Tables are write-locked during changes, so a
  // provider that reports another process's change breaks that contract.
  TPage& Fetch(int32_t pageNumber);
  // Page `pageNumber`, held until the edit ends, not copied: its changes go
  // through ChangeLowerKeyCount until a Fetch copies it.
  TPage& Hold(int32_t pageNumber);
  // The same for a page the provider still lists as fetched earlier
  // (its BlockListStamp unchanged since): held again without a look-up.
  TPage& Hold(TPage& known);
  // Raises (delta 1) or lowers (delta -1) the lower-key count of entry `pos`
  // of a page this edit holds.
  void ChangeLowerKeyCount(TPage& page, int32_t pos, int32_t delta);
  // Overwrites the key of entry `pos` of a page this edit holds with `key`
  // (a parent's entry taking its child's new first key). A page held
  // without a copy stays so: the rollback puts the old key back.
  void ChangeKey(TPage& page, int32_t pos, const uint8_t* key);
  // Entry `pos` of a page this edit holds was just inserted (with its key,
  // record number, count and compressed size): unless a copy holds the page
  // as it was, the rollback takes the entry out again.
  void InsertedEntry(TPage& page, int32_t pos);
  // A page taken from the free chain or the end of the file.
  TPage& Allocate();
  // The page leaves the tree; it is freed when the edit commits.
  void Free(TPage& page);
  void SetRootPageNumber(int32_t value);
  int32_t GetRootPageNumber() const;
  // Whether this edit is the next one begun after `editCount` edits, no
  // other has begun since, and it holds no page yet: the tree is as it was
  // when the count stood at `editCount`.
  bool BeganRightAfter(uint64_t editCount) const noexcept;
  // Frees the pages that left the tree, in the order they left, and
  // releases all.
  void Commit();

private:
  using TEntry = TEditEntry;
  // A count change of a page held without a copy.
  struct TCountChange {
    int32_t PageNumber;
    int32_t Pos;
    int32_t Delta;
  };
  TEntry* Find(int32_t pageNumber);
  TEntry& Get(int32_t pageNumber, bool copy);
  void CopyBefore(TEntry& entry);
  void Rollback() noexcept;
  // Releases every page and hands the before-image pages back to the pool.
  void Release() noexcept;

  TPageProvider& FProvider;
  std::vector<std::unique_ptr<TPage>>& FSpare;
  std::vector<TEntry>& FEntries;
  std::vector<TEditKeyChange>& FKeyChanges;
  std::vector<uint8_t>& FOldKeys;
  std::vector<int32_t> FFreed;  // pages that left the tree, in that order
  // One per level of a descent; a replace descends twice.
  std::array<TCountChange, 2 * MAX_TREE_LEVELS> FCountChanges;
  size_t FCountChangeCount = 0;
  // An entry inserted into a page held without a copy (one insert per edit;
  // PageNumber 0: none).
  struct TInsertedEntry {
    int32_t PageNumber = 0;
    int32_t Pos = 0;
  };
  TInsertedEntry FInserted;
  int32_t FRootBefore;
  // The root as this edit last set it (FRootBefore until then): the tree is
  // write-locked for the edit, so only the edit moves it, and a descent
  // asks for it without going to the index header each time.
  int32_t FRoot;
  uint64_t FNumber;  // the edit count with this edit begun
  bool FDone = false;
};

}  // namespace korval
