#pragma once
// TIndexTree: the B-tree algorithms of one index, over a page provider (the
// cursor, which owns this object and its position).
//
// Shape: every key is in a leaf (types 2, 3), ascending within a page and
// from each leaf to its right sibling; each level is a list doubly linked by
// LeftNumber and RightNumber. An internal entry (types 0, 1) holds the first
// key of its child's subtree, the child's page number and, with key
// statistics, the number of leaf keys below it. The root is type 3 when the
// tree is one leaf, else type 0; a tree is at most 64 levels deep (level 1
// is the root). Non-unique keys end in the record ID, so every stored key is
// distinct.
//
// Sequence numbers: a key's ordinal in index order, 1 + the keys before it,
// counted on the way down from the lower-key counts of the entries passed.
//
// Reads (searches, steps) may meet another process's change: they then stop
// with their retry flag set, holding no page, and the caller starts again
// from the root. Inserts and deletes run under the table's write lock and
// never meet one; they change the tree all or nothing (tree_edit.h).

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/page.h"
#include "engine/storage/btree/page_provider.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

class TTreeEdit;

constexpr int32_t MAX_TREE_LEVELS = 64;
// Reads that meet a changed page start again from the root. Another
// process's change is over after a try or two; a damaged page looks the same
// to a reader for ever, so after this many tries in a row it is corruption.
constexpr int32_t MAX_TREE_RETRIES = 1000;

// A page one insert or delete holds (TTreeEdit), with its copy as it was
// (null for pages the edit allocated or only holds).
struct TEditEntry {
  TPageRef Page;
  std::unique_ptr<TPage> Before;
  bool Allocated = false;
};

// A key an edit overwrote in a page it holds without a copy: entry Pos of
// page PageNumber held the KeySize bytes at OldKey in the edit's key room.
struct TEditKeyChange {
  int32_t PageNumber = 0;
  int32_t Pos = 0;
  size_t OldKey = 0;
};

// Kept by a tree from one insert or delete to the next, so that an edit
// neither allocates nor frees: spare pages for the before-images, and the
// room of the edit's page list and of its overwritten keys (empty between
// edits).
struct TEditScratch {
  std::vector<std::unique_ptr<TPage>> SparePages;
  std::vector<TEditEntry> Entries;
  std::vector<TEditKeyChange> KeyChanges;
  std::vector<uint8_t> OldKeys;
};

// A leaf position being walked by the steps: the held leaf, the entry in it
// and the key's sequence number. A step that crosses to a sibling holds the
// sibling instead and releases the page it leaves.
struct TLeafWalk {
  TPageRef Page;
  int32_t Pos = 0;
  int64_t Sequence = 0;
  bool Found = false;  // the step moved onto a key
  bool Retry = false;  // a page changed underneath: nothing is held
  // Siblings crossed in one direction since the walk began or turned, to
  // bound a walk along a damaged level (links in a circle). Kept across
  // steps and, through the tree's position, across calls: a level of P
  // pages is crossed end to end in fewer than P crossings.
  int32_t Crossings = 0;
  bool CrossForward = true;

  const uint8_t* Key() const { return Page->GetKey(Pos); }
  int32_t RecordNumber() const { return Page->GetRecordNumber(Pos); }
};

class TIndexTree {
public:
  // `indexPageSize`: the table's index page size, for the position's page.
  TIndexTree(TPageProvider& provider, uint16_t indexPageSize);

  // -------------------------------------------------------------------------
  // Position between calls: a private copy of the current leaf, the entry
  // and the key's sequence number; replaced only by a successful descent or
  // step (TakePosition).
  TPage FCurrentPage;
  int32_t FCurKeyCounter = 0;
  int64_t FSequenceNumber = 0;
  bool FBOF = false;
  bool FEOF = false;
  // The crossings of the walk that took the position (TLeafWalk::Crossings):
  // a walk that goes on from the position starts from them (ResumeWalk).
  int32_t FCrossings = 0;
  bool FCrossForward = true;
  // The range in effect: its start and end keys and the sequence numbers of
  // its first and last keys. The keys are read only while a range is in
  // effect, and setting one writes every byte compared: a tree (made at
  // each open of a cursor) leaves them unwritten.
  std::array<uint8_t, MAX_KEY_BUFFER_SIZE> FBeginBuffer;
  std::array<uint8_t, MAX_KEY_BUFFER_SIZE> FEndBuffer;
  int64_t FBeginSequenceNumber = 1;
  int64_t FEndSequenceNumber = 0;
  // The cursor that owns the tree finds the two numbers when first read
  // after a change of the range: until then they are pending, and whether a
  // position was taken inside the range since is noted.
  bool FRangeSequencePending = false;
  bool FRangeKeyTaken = false;
  // The keys from the range's first sequence number to its last (the whole
  // order without a range); 0 when it holds none.
  int32_t KeysInRange() const noexcept {
    if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
    return static_cast<int32_t>(
        std::max<int64_t>(FEndSequenceNumber - FBeginSequenceNumber + 1, 0));
  }
  // Records that pass the filters in effect (not owned); null: none.
  const TDataBitmap* FFilterBitmap = nullptr;

  // No position: an empty order is before its first and after its last key.
  void ClearPosition();
  // The walk's leaf becomes the current page, its entry and sequence the
  // position; BOF and EOF are cleared.
  void TakePosition(const TLeafWalk& walk);
  // One plain step (no filter, no range) that stays inside the current
  // leaf, taken on the position's copy without fetching the leaf: only while
  // the block the copy came from is still listed with the copy's bytes
  // (BlockListChanges and its content stamp unchanged), so that a fetch
  // would return that same block. False, nothing changed, otherwise.
  bool StepInCopiedLeaf(bool forward) noexcept;
  // The forward steps StepInCopiedLeaf(true) would take one after another
  // from the position without leaving the copy: the keys after the current
  // one, or 0 when the copy no longer stands for the cached leaf.
  int32_t KeysAheadInCopiedLeaf() const noexcept;
  // Takes `count` of those steps at once (1 … KeysAheadInCopiedLeaf()).
  void SkipAheadInCopiedLeaf(int32_t count) noexcept;
  // A walk that goes on from the position carries its crossings on.
  void ResumeWalk(TLeafWalk& walk) const noexcept {
    walk.Crossings = FCrossings;
    walk.CrossForward = FCrossForward;
  }
  // Runs `attempt` until it returns true; after MAX_TREE_RETRIES failed
  // tries KORVAL_INDEXCORRUPT.
  template <typename Attempt>
  void RetryBounded(Attempt&& attempt) const {
    for (int32_t tries = 0; !attempt();)
      if (++tries >= MAX_TREE_RETRIES) RaiseIndexCorrupt();
  }
  // The next TakePosition copies the leaf whatever its stamp: for code that
  // changes FCurrentPage itself.
  void ForgetCurrentPage() noexcept {
    FCurrentPageStamp = {};
    FCurrentPageSource = nullptr;
    FExactAtEditCount = NO_EDIT_COUNT;
  }
  // The tree edit count (EditCount) at which a seek took the position, so
  // that its sequence number is exact while no tree changes (steps keep it
  // so); NO_EDIT_COUNT when not known. A new page or index forgets it.
  static constexpr uint64_t NO_EDIT_COUNT = ~uint64_t{0};
  uint64_t FExactAtEditCount = NO_EDIT_COUNT;
  const uint8_t* GetCurrentKey() const { return FCurrentPage.GetKey(FCurKeyCounter); }

  // -------------------------------------------------------------------------
  // In-page searches: bisections over entries 1 … NumberOfKeys (an empty
  // page raises KORVAL_INDEXCORRUPT). Counted forms add the keys before the
  // chosen entry to `count`.

  // Leaf: first key ≥ key (the last when all are smaller); internal: last
  // entry ≤ key (1 when all are greater).
  int32_t PageLowerBound(const TPage& page, const uint8_t* key) const;
  void PageLowerBoundCounted(const TPage& page, const uint8_t* key, int32_t& pos,
                             int64_t& count) const;
  void SeekRangeStartInPage(const TPage& page, int32_t& pos, int64_t& count) const;
  // Last key ≤ key; 1 when all are greater.
  int32_t PageUpperBound(const TPage& page, const uint8_t* key) const;
  void PageUpperBoundCounted(const TPage& page, const uint8_t* key, int32_t& pos,
                             int64_t& count) const;
  void SeekRangeEndInPage(const TPage& page, int32_t& pos, int64_t& count) const;
  int32_t PageDeletePosition(const TPage& page, const uint8_t* key) const;
  // As PageUpperBound over `length` bytes; true only on a leaf holding a key
  // equal over that length.
  bool PageSearchExact(const TPage& page, const uint8_t* key, size_t length, int32_t& pos) const;
  // Internal: last entry ≤ key; leaf: soft → first key ≥ key, hard → last
  // key ≤ key. True when an equal key was met.
  bool PageSearchCounted(const TPage& page, const uint8_t* key, bool isSoftSeek, int32_t& pos,
                         int64_t& count) const;
  // Internal: last entry ≤ key (1 when none); leaf: last key ≤ key, 0 when
  // all are greater (the new key goes after that position).
  int32_t PageInsertPosition(const TPage& page, const uint8_t* key) const;
  void PageFirstKey(const TPage& page, int32_t& pos, int64_t& count) const;
  void PageLastKeyCounted(const TPage& page, int32_t& pos, int64_t& count) const;
  // The page search of a keyed seek under a range: walks from entry 1
  // forward while keys are ≤ endKey. True when a leaf key equals key.
  bool PageSearchInRange(const TPage& page, const uint8_t* key, bool isSoftSeek, int32_t& pos,
                         int64_t& count, const uint8_t* endKey) const;
  // The page search of positioning by range-relative sequence number
  // `target` (FBeginSequenceNumber, FEndSequenceNumber). True on a hit; a
  // leaf passed by the range's end sets FEOF.
  bool PageSearchBySequence(const TPage& page, int64_t target, int32_t& pos, int64_t& count);

  // -------------------------------------------------------------------------
  // Descents from the root

  // False for an empty index. A root that is not type 0 or 3, or holds no
  // key, raises KORVAL_INDEXCORRUPT.
  bool GetRootPage(TPageRef& page, bool& retry);
  // Moves to a key equal to `key` (over KeySize, or without the record-ID
  // suffix in a non-unique index); the sequence number is not changed. An
  // empty index clears the position. False when there is none.
  bool SeekExactKey(const uint8_t* key);
  // Moves to the key equal to `key` and counts its sequence number. An empty
  // index clears the position.
  bool SeekKeyCounted(const uint8_t* key, bool& retry);
  // Whether the index holds `key` (whole); the position does not move. When
  // it does not, the tree keeps the way down an insert of the key would take:
  // an insert of that key before any tree is edited follows it instead of
  // searching every page again.
  bool FindIndexKey(const uint8_t* key);
  bool IndexKeyExists(const uint8_t* key) { return FindIndexKey(key); }
  // Whether `key` leads to record `recordNumber`, each internal entry on the
  // way equal to its child's first key (table verification).
  bool FindKeyForRecord(const uint8_t* key, int32_t recordNumber);
  // Whether the subtree at `pageNumber` is sound: it holds keys, its first
  // key is `parentKey` (when given), leaf record numbers are records of the
  // data file, every subtree below passes, and with key statistics its keys
  // number `parentCount` (when given).
  bool VerifyIndexPage(int32_t pageNumber, const uint8_t* parentKey,
                       std::optional<int64_t> parentCount);
  // Whether the whole tree from `root` (0: none) is sound as VerifyIndexPage
  // has it, holds exactly `keyCount` keys, and its leaves are linked each
  // to the next in key order both ways, so that a walk along the leaf level
  // meets every key once.
  bool VerifyIndexTree(int32_t root, int64_t keyCount);
  // Descends by range-relative sequence number `target` (PageSearchBySequence
  // at every page, count from 1) into `walk`. True on an exact hit.
  bool SeekSequenceNumber(int64_t target, TLeafWalk& walk);
  // From the root to a leaf: `choose` (page, pos, count) picks the entry at
  // every page (false stops the descent); at an internal page its child is
  // fetched next. Ends with the leaf held in `walk` (true), or with an empty
  // index, a stop or a retry (false).
  template <typename Choose>
  bool Descend(TLeafWalk& walk, Choose&& choose);
  // Whether `child` may hang below an internal page: a non-root page with
  // keys, a leaf or internal page.
  void CheckChildPage(const TPage& child) const;

  // -------------------------------------------------------------------------
  // Steps (TLeafWalk)

  // To the right sibling's first key: false without one (no retry), on a
  // change, or when the sibling is empty (retry).
  bool GetNextPage(TLeafWalk& walk);
  bool GetPriorPage(TLeafWalk& walk);
  bool StepNextKey(TLeafWalk& walk);
  bool StepPriorKey(TLeafWalk& walk);
  // False with Found set when the step lands beyond the range's end (start).
  bool StepNextKeyInRange(TLeafWalk& walk);
  bool StepPriorKeyInRange(TLeafWalk& walk);
  // On to the next (prior) key whose record is in FFilterBitmap.
  bool StepNextFilteredKey(TLeafWalk& walk);
  bool StepPriorFilteredKey(TLeafWalk& walk);
  bool StepNextFilteredKeyInRange(TLeafWalk& walk);
  bool StepPriorFilteredKeyInRange(TLeafWalk& walk);
  // Sets in `bitmap` the record numbers of the keys from the walk's position
  // up to the last key ≤ endKey.
  void MarkKeyRangeInBitmap(TLeafWalk& walk, TDataBitmap& bitmap, const uint8_t* endKey);
  // Calls visit(recordNumber) for the keys from the walk's position up to
  // the last key ≤ endKey, in key order, until visit returns false (then
  // false; true when the range ended). walk.Retry tells of a change.
  template <typename Visit>
  bool VisitKeyRange(TLeafWalk& walk, const uint8_t* endKey, Visit&& visit);

  // -------------------------------------------------------------------------
  // Changes (under the table's write lock)

  // Where an insert left its key: the leaf, the entry in it, and the key's
  // sequence number (1 + the keys before it). Page 0 when the sequence
  // number is not known (internal entries without key counts).
  struct TKeyPlace {
    int32_t Page = 0;
    int32_t Pos = 0;
    int64_t Sequence = 0;
    // The leaf's content stamps just before and just after an insert that
    // only added the entry (no split): between the two, entries before Pos
    // kept their bytes. Block 0 otherwise.
    TContentStamp LeafBefore;
    TContentStamp LeafAfter;
    // The leaf block that took the entry (nullptr after a split), and the
    // provider's BlockListStamp as the insert ended: while the stamp stays
    // the same, the block is still listed under Page and may be held again
    // without a look-up (TPageProvider::RetainPage). Read Leaf only then.
    // A reader may compare the stamp of any provider over the same file:
    // the stamps come from one counter of the file's block index.
    TPage* Leaf = nullptr;
    uint64_t LeafListed = 0;
    // No other key of the tree equals this one: the insert went in only
    // because none did (InsertIndexKeyUnlessPresent), or the tree was empty.
    bool Alone = false;
  };
  // The caller has made sure that a unique index does not hold the key.
  // With `place`, where the key went.
  void InsertIndexKey(const uint8_t* key, int32_t recordNumber, TKeyPlace* place = nullptr);
  // The unique check and the insert of a key in one descent: inserts `key`
  // as InsertIndexKey does unless the index holds it (as FindIndexKey finds
  // it), and then returns false with the tree, its pages and the position
  // as they were.
  bool InsertIndexKeyUnlessPresent(const uint8_t* key, int32_t recordNumber,
                                   TKeyPlace* place = nullptr);
  // TakePosition on the entry an insert just made, as `place` tells it,
  // through a walk on it: when the position's copy holds the leaf as it was
  // just before that insert, and the leaf has not changed since, only the
  // header and the entries from the new one on are copied.
  void TakeInsertedPosition(const TLeafWalk& walk, const TKeyPlace& place);
  // Keys 0 … count − 1 given by `key` and `record`, in ascending index order
  // (index_tree_load.cpp). An empty tree is built bottom-up as one change:
  // leaves filled left to right, then each level above from the first keys
  // of the one below; a tree that holds keys takes them one by one.
  using TKeyAt = const uint8_t* (*)(const void* source, size_t i);
  using TRecordAt = int32_t (*)(const void* source, size_t i);
  void LoadSortedKeys(size_t count, const void* source, TKeyAt key, TRecordAt record);
  // The key must be in the index (else KORVAL_INDEXCORRUPT).
  void RemoveIndexKey(const uint8_t* key);
  // Removes oldKey and inserts newKey, as one change.
  void ReplaceIndexKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);
  // KORVAL_KEYVIOL naming the index ("Primary" for the primary index).
  [[noreturn]] void RaiseKeyViolation() const;
  // Inserts and deletes begun so far by all trees of the process; it only
  // grows. While it stands where it stood after an insert, no tree has
  // changed since, so the insert's TKeyPlace still holds.
  static uint64_t EditCount() noexcept;

private:
  // The position's leaf copy holds the bytes of the cached leaf it was taken
  // from, still listed.
  bool CopyStandsForLeaf() const noexcept;
  // The position's leaf copy was taken from `block` as it stands: a new
  // position in it needs no copy.
  bool CopyHolds(const TPage& block) const noexcept {
    return FCurrentPageStamp.Block != 0 && block.ContentStamp() == FCurrentPageStamp &&
           block.Number() == FCurrentPage.Number();
  }
  // The position's entry and walk state, its copy of the leaf in place:
  // taken from `source` (nullptr: from no cached block) as TakePosition
  // takes a walk's.
  void PlacePosition(const TPage* source, int32_t pos, int64_t sequence, int32_t crossings,
                     bool crossForward) noexcept;
  // One descent of SeekExactKey; nullopt when a page changed underneath.
  std::optional<bool> SeekExactKeyOnce(const uint8_t* key, size_t length);
  // The position on the entry equal to `key` over `length` in a leaf: the
  // cached `block` held, or (nullptr) FSparePage read past the cache. The
  // leaf is searched in a private copy, which a hit makes the position's:
  // a bisection over a leaf the processor has not cached waits on each entry
  // it looks at in turn, where a copy streams the page in at once. False,
  // the position unchanged, when the leaf holds no such key.
  bool TakeExactKey(const TPage* block, const uint8_t* key, size_t length);
  // Bisection over the page; see the in-page searches.
  struct TBisection {
    int32_t Pos;
    int32_t Lo;
    int32_t Hi;
    int Last;  // the comparison that ended the loop: < 0 smaller, > 0 greater, 0 equal
  };
  // With `lastFirst` the last entry is compared first: the searches of
  // inserts, whose keys often rise (slip numbers, dates entered day by day)
  // and so go past it, end there without a bisection.
  TBisection Bisect(const TPage& page, const uint8_t* key, size_t length,
                    bool lastFirst = false) const;
  // How keys compare, asked of the provider once per descent rather than at
  // every page: over Length bytes, as plain bytes or through CompareKeys.
  struct TKeyOrder {
    size_t Length;
    bool Bytes;
  };
  TKeyOrder KeyOrder() const { return {KeySize(), FProvider.KeysCompareAsBytes()}; }
  // −1, 0 or 1 as CompareKeys, inline for keys in byte order.
  int CompareInOrder(const uint8_t* entry, const uint8_t* key, TKeyOrder order) const {
    return order.Bytes ? CompareBytesUnsigned(entry, key, order.Length)
                       : FProvider.CompareKeys(entry, key, order.Length);
  }
  // PageInsertPosition, tried first at `hint`: when the key lies between the
  // hinted entry and the next one, that entry is the answer a bisection of
  // the ordered page would give, found with a comparison or two.
  int32_t PageInsertPositionNear(const TPage& page, const uint8_t* key, int32_t hint,
                                 TKeyOrder order) const;
  size_t KeySize() const noexcept { return FProvider.KeyLayout().KeySize; }
  [[noreturn]] void RaiseIndexCorrupt() const;
  void RequireKeys(const TPage& page) const;
  bool FindKeyForRecordOnce(const uint8_t* key, int32_t recordNumber, bool& retry);
  // The leaves a verification met, in key order, with their links.
  struct TVerifiedLeaf {
    int32_t Number;
    int32_t Left;
    int32_t Right;
  };
  bool VerifySubtree(int32_t pageNumber, const uint8_t* parentKey,
                     std::optional<int64_t> parentCount, int32_t level,
                     std::vector<TVerifiedLeaf>* leaves, int64_t* keys);
  bool Step(TLeafWalk& walk, bool forward);
  bool StepFiltered(TLeafWalk& walk, bool forward, bool inRange);
  bool InRange(const uint8_t* key, bool forward) const;
  bool FilterPasses(int32_t recordNumber) const;
  bool CrossPage(TLeafWalk& walk, bool forward);
  // Whether `sibling`'s keys go on, in the walk's direction, from those of
  // the leaf the walk leaves.
  bool GoesOn(const TPage& leaving, const TPage& sibling, bool forward) const;

  // Insert and delete (index_tree_insert.cpp, index_tree_delete.cpp).
  // False, nothing changed, when `unlessPresent` and the index holds the
  // key.
  bool InsertKeyIntoTree(TTreeEdit& edit, const uint8_t* key, int32_t recordNumber,
                         TKeyPlace* place, bool unlessPresent = false);
  void InsertKeyIntoPage(TTreeEdit& edit, TPage& page, const uint8_t* key, int64_t lowerCount,
                         int32_t number);
  void UpdateParentKey(TTreeEdit& edit, const TPage& page, int32_t pos);
  // `keyWentLast`: the entry that overflowed `page` went in after all its
  // others.
  void SplitPage(TTreeEdit& edit, TPage& page, TPage& newPage, bool keyWentLast);
  void BalanceSplitLeaves(TPage& page, TPage& newPage) const;
  void DeleteKeyFromTree(TTreeEdit& edit, const uint8_t* key);
  void DeleteKeyFromPage(TTreeEdit& edit, TPage& page);
  void RemoveEmptyPage(TTreeEdit& edit, TPage& page, TPage& parent);
  void MergeIntoLeft(TTreeEdit& edit, TPage& left, TPage& page);
  void MergeIntoRight(TTreeEdit& edit, TPage& page, TPage& right);
  static void BalanceWithLeft(TPage& left, TPage& page);
  static void BalanceWithRight(TPage& page, TPage& right);
  // Entry `pos` of `page`, on a change's path, gains (delta 1) or loses a
  // key in its count. With `keysBefore`, the keys of the subtrees left of
  // it are added there first; `total` is the page's count in its parent's
  // entry (negative at the root) and becomes the entry's.
  void CountPathEntry(TTreeEdit& edit, TPage& page, int32_t pos, int32_t delta,
                      int64_t* keysBefore, int64_t& total);
  // The keys left of the root's entry `Pos` as this tree's last counted
  // change found them, and the root's content stamp just after it: while
  // the stamp stays, they are the same (a count changes the stamp).
  struct TRootKeys {
    TContentStamp Stamp;
    int32_t Page = 0;
    int32_t Pos = 0;
    int64_t KeysBefore = 0;
  };
  TRootKeys FRootKeys;
  // From the root to the leaf where `key` is inserted or deleted, recording
  // the path; every entry passed gains or loses the key in its count. With
  // `keysBefore`, adds the keys of the subtrees left of the path.
  TPage& DescendForChange(TTreeEdit& edit, const uint8_t* key, bool inserting,
                          int64_t* keysBefore = nullptr);
  // The pages of a change's path, per level (1 = root): only the levels
  // passed are written and read (a tree is a few levels deep), so a path
  // leaves the rest uninitialised.
  using TWayPages = std::array<TPage*, MAX_TREE_LEVELS + 1>;
  // The way down of DescendForChange without a count changed: every page
  // held (the leaf returned, each level's in `pages`), the path recorded
  // (FCurIndexLevel at the leaf, FIndexKeyCounters, FParentPages).
  TPage& HoldWayDown(TTreeEdit& edit, const uint8_t* key, bool inserting, TWayPages& pages);
  // Every entry on the recorded path above the leaf gains (delta 1) or
  // loses the key in its count (CountPathEntry).
  void CountWayDown(TTreeEdit& edit, const TWayPages& pages, int32_t delta, int64_t* keysBefore);
  void ClearPath();

  TPageProvider& FProvider;
  // What the inserts and deletes reuse: before-image pages, page list.
  TEditScratch FEditScratch;
  // The leaf an exact seek searches before it becomes the position's copy
  // (TakeExactKey), and the level (1 = root) where the last exact seek met
  // its leaf (0: not known). At that level a seek asks for the page past the
  // cache; a page that turns out not to be a leaf (the tree grew) is
  // searched again through the cache, which learns the level anew.
  TPage FSparePage;
  int32_t FExactLeafLevel = 0;
  // The content stamp of the cached leaf FCurrentPage was copied from; no
  // block when the copy follows none.
  TContentStamp FCurrentPageStamp;
  // That leaf's block, and BlockListChanges when the position was taken from
  // it: the block is alive and listed while the count stays. Null when the
  // walk's page was a dropped block.
  const TPage* FCurrentPageSource = nullptr;
  uint64_t FCurrentPageSourceChanges = 0;
  // Path of one insert or delete: level of the page worked on (1 = root),
  // and per level the parent's page number and the entry chosen.
  int32_t FCurIndexLevel = 0;
  std::array<int32_t, MAX_TREE_LEVELS + 1> FParentPages{};
  std::array<int32_t, MAX_TREE_LEVELS + 1> FIndexKeyCounters{};
  // The deepest level a descent wrote since ClearPath, which clears the
  // levels up to it only (a tree is a few levels deep, the arrays hold the
  // most any may have).
  int32_t FPathDepth = MAX_TREE_LEVELS;
  // The entry the last leaf insert gave its key, before any split.
  int32_t FInsertedLeafPos = 0;
  // Per level (1 = root), the page the last insert's descent passed and the
  // entry it took there (at the leaf, the entry its key went to): the next
  // key often goes the same way (the lines of one slip, dates entered in
  // order), and a descent tries those entries before it bisects a page.
  // Only hints: each is checked against the page as it stands.
  struct TInsertHint {
    int32_t Page = 0;
    int32_t Pos = 0;
  };
  std::array<TInsertHint, MAX_TREE_LEVELS + 1> FInsertHints{};
  // The way down of the last FindIndexKey that found nothing: per level
  // (1 = root) the page and the entry an insert of its key takes, valid for
  // the insert that is the next edit begun (TTreeEdit::BeganRightAfter) while
  // the root is the one it was found under.
  struct TInsertPath {
    bool Valid = false;
    uint64_t EditCount = 0;
    int32_t Root = 0;
    int32_t Levels = 0;
    std::array<int32_t, MAX_TREE_LEVELS + 1> Pages{};
    std::array<int32_t, MAX_TREE_LEVELS + 1> Positions{};
    // The key looked up: its first KeyLength bytes, written as Valid is
    // set and read only while it stays so.
    std::array<uint8_t, MAX_KEY_BUFFER_SIZE> Key;
    size_t KeyLength = 0;
  };
  TInsertPath FInsertPath;
  // Follows FInsertPath for `key` as DescendForChange does; nullptr, nothing
  // changed, when the path does not hold.
  TPage* DescendByInsertPath(TTreeEdit& edit, const uint8_t* key, int64_t* keysBefore);
  // One page of FindIndexKey's way down: the entry taken (added to
  // FInsertPath); at a leaf, whether it holds the key.
  int32_t FindStep(const TPage& page, const uint8_t* key, bool& equal);
  // FInsertPath, as FindStep left it, serves an insert of `key`.
  void KeepInsertPath(const uint8_t* key);
  // The blocks the last descent of FindIndexKey read, per level (1 = root),
  // and the provider's BlockListStamp before it; Levels 0 when a fetch on
  // the way unlisted a block. While the count stays, each block is what a fetch of
  // its number would return, so a search that goes the same way (keys that
  // rise go on into the same leaf) reads the blocks where they are, without
  // fetching one.
  struct TRecentWay {
    uint64_t ListChanges = 0;
    int32_t Levels = 0;
    std::array<TPage*, MAX_TREE_LEVELS + 1> Blocks{};
  };
  TRecentWay FRecentWay;
  // FindIndexKey along FRecentWay, as the descent would find it; nullopt
  // where the key leaves the way or the way no longer stands.
  std::optional<bool> FindAlongRecentWay(const uint8_t* key);
  // Whether `page` is page `number` laid out as `layout` (the provider's
  // KeyLayout, asked once a descent): a page another index of the file took
  // over after a damaged link is fetched again, and the fetch refuses it.
  static bool IsIndexPage(const TPage& page, int32_t number, const TPageKeyLayout& layout);
  // Holds page `number` at `level` of a descent for `edit`: FRecentWay's
  // block without a look-up while `wayStands` and the block is that page
  // (laid out as `layout`), else by a look-up. A look-up may drop blocks, so
  // after one the way stands only while the block list stamp is still the
  // way's; a hold of a known block or a count changed on the way down leaves
  // the stamp alone.
  TPage& HoldAlongRecentWay(TTreeEdit& edit, int32_t level, int32_t number, bool& wayStands,
                            const TPageKeyLayout& layout);
};

template <typename Choose>
bool TIndexTree::Descend(TLeafWalk& walk, Choose&& choose) {
  walk.Found = false;
  walk.Sequence = 1;
  walk.Crossings = 0;
  if (!GetRootPage(walk.Page, walk.Retry)) return false;
  for (int32_t level = 1;; ++level) {
    TPage& page = *walk.Page;
    if (!choose(page, walk.Pos, walk.Sequence)) return false;
    if (page.IsLeaf()) return true;
    if (level == MAX_TREE_LEVELS) RaiseIndexCorrupt();
    const int32_t child = page.GetRecordNumber(walk.Pos);
    if (!walk.Page.Fetch(FProvider, child)) {
      walk.Retry = true;
      return false;
    }
    CheckChildPage(*walk.Page);
  }
}

template <typename Visit>
bool TIndexTree::VisitKeyRange(TLeafWalk& walk, const uint8_t* endKey, Visit&& visit) {
  const size_t length = KeySize();
  walk.Retry = false;
  for (;;) {
    const TPage& page = *walk.Page;
    const int32_t count = page.NumberOfKeys();
    if (walk.Pos < 1 || walk.Pos > count) RaiseIndexCorrupt();
    if (FProvider.CompareKeys(page.GetKey(walk.Pos), endKey, length) > 0) return true;
    const int32_t last = FProvider.CompareKeys(page.GetKey(count), endKey, length) <= 0
                             ? count
                             : PageUpperBound(page, endKey);
    for (int32_t i = walk.Pos; i <= last; ++i)
      if (!visit(page.GetRecordNumber(i))) return false;
    walk.Pos = last + 1;
    if (walk.Pos <= count) return true;
    walk.Pos = count;
    if (!CrossPage(walk, true)) return true;
  }
}

}  // namespace korval
