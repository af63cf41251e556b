// In-page searches and the descents from the root.

#include <algorithm>
#include <vector>

#include "engine/storage/btree/index_tree.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

namespace {

// One entry back, taking that entry's keys off the running count.
void StepBack(const TPage& page, int32_t& pos, int64_t& count) {
  // At entry 1 nothing is taken off, so a scan that never moved keeps its starting count.
  // Otherwise pos moves first, because the count to undo is that of the entry being returned to:
  // with counts 4 and 5 and a start of 1, a scan on entry 2 has count 5 and goes back to entry 1
  // with count 1.
  if (pos > 1) {
    --pos;
    count -= page.GetLowerKeyCount(pos);
  }
}

}  // namespace

TIndexTree::TIndexTree(TPageProvider& provider, uint16_t indexPageSize)
    : FCurrentPage(indexPageSize), FProvider(provider), FSparePage(indexPageSize) {}

void TIndexTree::RaiseIndexCorrupt() const {
  RaiseError(KORVAL_INDEXCORRUPT, FProvider.ErrorNames());
}

void TIndexTree::RaiseKeyViolation() const {
  const AnsiString name = FProvider.IndexName();
  RaiseError(KORVAL_KEYVIOL, FProvider.ErrorNames().Index(name.empty() ? "Primary" : name));
}

void TIndexTree::RequireKeys(const TPage& page) const {
  if (page.NumberOfKeys() == 0) RaiseIndexCorrupt();
}

// Root page types are refused here just as GetRootPage refuses the types below the root. A child
// without entries counts as corrupt too, since the searches need at least one entry to stand on.
void TIndexTree::CheckChildPage(const TPage& child) const {
  const uint8_t type = child.PageType();
  if ((type != PAGETYPE_INTERNAL && type != PAGETYPE_LEAF) || child.NumberOfKeys() == 0)
    RaiseIndexCorrupt();
}

// BOF and EOF set together mark that there is no current key, as after a seek in an empty tree.
void TIndexTree::ClearPosition() {
  ForgetCurrentPage();
  FCurrentPage.Initialize(FProvider.KeyLayout());
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FCrossings = 0;
  FBOF = true;
  FEOF = true;
}

void TIndexTree::TakePosition(const TLeafWalk& walk) {
  // A step within the leaf the copy was taken from, unchanged since, keeps
  // the copy: it holds the same bytes.
  const TPage& page = *walk.Page;
  if (!CopyHolds(page)) {
    FCurrentPage.Copy(page);
    FCurrentPage.SetNumber(page.Number());
    // The stamp ties the copy to the content it was taken from; CopyStandsForLeaf compares it with
    // the block's stamp to see whether the leaf has changed since.
    FCurrentPageStamp = page.ContentStamp();
  }
  PlacePosition(&page, walk.Pos, walk.Sequence, walk.Crossings, walk.CrossForward);
}

void TIndexTree::PlacePosition(const TPage* source, int32_t pos, int64_t sequence,
                               int32_t crossings, bool crossForward) noexcept {
  // Without a source block CopyStandsForLeaf answers false, so a null or dropped block turns off
  // stepping within the copy. The change count is taken with the pointer because it decides later
  // whether the pointer may still be followed.
  FCurrentPageSource = source != nullptr && !source->Dropped() ? source : nullptr;
  FCurrentPageSourceChanges = BlockListChanges();
  FCurKeyCounter = pos;
  FSequenceNumber = sequence;
  FCrossings = crossings;
  FCrossForward = crossForward;
  FBOF = false;
  FEOF = false;
}

void TIndexTree::TakeInsertedPosition(const TLeafWalk& walk, const TKeyPlace& place) {
  const TPage& page = *walk.Page;
  // If the copy held the leaf as it was just before the insert, and the leaf is still as the
  // insert left it, only the changed entries are brought over. CopyChangedEntries stands last
  // because it alters the copy, which all the other conditions must allow first. If one fails, the
  // stamp stays old and TakePosition decides whether to copy the whole page.
  if (place.LeafBefore.Block != 0 && FCurrentPageStamp == place.LeafBefore &&
      page.ContentStamp() == place.LeafAfter && page.Number() == place.Page &&
      FCurrentPage.Number() == page.Number() && FCurrentPage.CopyChangedEntries(page, place.Pos))
    FCurrentPageStamp = page.ContentStamp();
  TakePosition(walk);
}

bool TIndexTree::CopyStandsForLeaf() const noexcept {
  // The order matters: the block list must be unchanged before the block is read through the kept
  // pointer. The stamp then shows that the content is the same, and the number that the block
  // still stands for the same page.
  return FCurrentPageSource != nullptr && FCurrentPageSourceChanges == BlockListChanges() &&
         FCurrentPageSource->ContentStamp() == FCurrentPageStamp &&
         FCurrentPageSource->Number() == FCurrentPage.Number();
}

bool TIndexTree::StepInCopiedLeaf(bool forward) noexcept {
  if (!CopyStandsForLeaf()) return false;
  // As Step within the leaf, then TakePosition of the same block (the
  // crossings stay).
  const int32_t keys = FCurrentPage.NumberOfKeys();
  // With 5 keys, a forward step is taken from 1 to 4 and a backward step from 2 to 5. At the edge
  // the answer is false and the position is untouched, so the caller can cross to the sibling leaf
  // from it.
  const bool inside = forward ? FCurKeyCounter >= 1 && FCurKeyCounter < keys
                              : FCurKeyCounter > 1 && FCurKeyCounter <= keys;
  if (!inside) return false;
  FCurKeyCounter += forward ? 1 : -1;
  FSequenceNumber += forward ? 1 : -1;
  FBOF = false;
  FEOF = false;
  return true;
}

int32_t TIndexTree::KeysAheadInCopiedLeaf() const noexcept {
  if (!CopyStandsForLeaf() || FCurKeyCounter < 1) return 0;
  return std::max(FCurrentPage.NumberOfKeys() - FCurKeyCounter, 0);
}

// Nothing is checked here: count must not exceed what KeysAheadInCopiedLeaf returned for this same
// position, or the counter runs past the copy's last entry.
void TIndexTree::SkipAheadInCopiedLeaf(int32_t count) noexcept {
  FCurKeyCounter += count;
  FSequenceNumber += count;
  FBOF = false;
  FEOF = false;
}

// ---------------------------------------------------------------------------
// In-page searches

TIndexTree::TBisection TIndexTree::Bisect(const TPage& page, const uint8_t* key, size_t length,
                                          bool lastFirst) const {
  RequireKeys(page);
  // The sign of Last is that of entry against key, so a negative value means the entry is smaller.
  // After a miss Hi is the last smaller entry and Lo = Hi + 1 the first greater one, while Pos may
  // be either. For entries 10, 20, 30, 40 and key 25 the loop looks at 20, then 30, and ends with
  // Pos 3, Lo 3, Hi 2 and Last positive. Hi is 0 when every entry is greater, and Lo is count + 1
  // when every entry is smaller; callers must check for both.
  const auto bisect = [&](auto&& compare) {
    const int32_t count = page.NumberOfKeys();
    // A key past the last entry ends the loop after it went right at every
    // step, on the last entry: so it ends here.
    if (lastFirst) {
      const int last = compare(page.GetKey(count));
      if (last < 0) return TBisection{count, count + 1, count, last};
    }
    TBisection b{1, 1, count, 0};
    while (b.Lo <= b.Hi) {
      b.Pos = (b.Lo + b.Hi) / 2;
      b.Last = compare(page.GetKey(b.Pos));
      if (b.Last < 0) {
        b.Lo = b.Pos + 1;
      } else if (b.Last > 0) {
        b.Hi = b.Pos - 1;
      } else {
        // With a length shorter than the whole key several entries can match; the search stops on
        // the first one it meets, which need not be the leftmost.
        break;
      }
    }
    return b;
  };
  // Most indexes order their keys as plain bytes: compared inline, a
  // search spends no call per entry it looks at.
  if (FProvider.KeysCompareAsBytes())
    return bisect([&](const uint8_t* entry) { return CompareBytesUnsigned(entry, key, length); });
  return bisect([&](const uint8_t* entry) { return FProvider.CompareKeys(entry, key, length); });
}

int32_t TIndexTree::PageInsertPositionNear(const TPage& page, const uint8_t* key, int32_t hint,
                                           TKeyOrder order) const {
  // The answer is the last entry ≤ key; at an internal page entry 1 also
  // takes a smaller key, at a leaf 0 stands before the first entry.
  const int32_t count = page.NumberOfKeys();
  const int32_t first = page.IsLeaf() ? 0 : 1;
  // A hint outside the page is no error, it only costs a full bisection. An empty page also goes
  // that way and is raised as corrupt by Bisect.
  if (count == 0 || hint < first || hint > count) return PageInsertPosition(page, key);
  const auto compare = [&](int32_t pos) { return CompareInOrder(page.GetKey(pos), key, order); };
  // Two neighbours prove the hint: with entries 10, 20, 30 and key 25, hint 2 holds because 20 ≤
  // 25 and 30 > 25. At either end the missing neighbour needs no comparison.
  if ((hint == first || compare(hint) <= 0) && (hint == count || compare(hint + 1) > 0))
    return hint;
  return PageInsertPosition(page, key);
}

// At a leaf this is the first entry not below the key, or the last entry if all are smaller, so
// the caller may land on a key before the bound. At an internal page it is the last entry not
// above the key, whose child can hold it, or entry 1. For 10, 20, 30 and key 25 a leaf gives 3 and
// an internal page 2.
int32_t TIndexTree::PageLowerBound(const TPage& page, const uint8_t* key) const {
  const TBisection b = Bisect(page, key, KeySize());
  if (b.Last < 0 && page.IsLeaf() && b.Lo <= page.NumberOfKeys()) return b.Lo;
  if (b.Last > 0 && !page.IsLeaf() && b.Hi >= 1) return b.Hi;
  return b.Pos;
}

void TIndexTree::PageLowerBoundCounted(const TPage& page, const uint8_t* key, int32_t& pos,
                                       int64_t& count) const {
  pos = PageLowerBound(page, key);
  // Added, not assigned: count carries what the pages above have already counted to the left of
  // this one.
  count += page.GetPageKeyCount(pos);
}

void TIndexTree::SeekRangeStartInPage(const TPage& page, int32_t& pos, int64_t& count) const {
  PageLowerBoundCounted(page, FBeginBuffer.data(), pos, count);
}

// Gives the last entry not above the key, at leaves and internal pages alike. If every entry is
// greater it gives entry 1, so at a leaf the result can lie beyond the bound.
int32_t TIndexTree::PageUpperBound(const TPage& page, const uint8_t* key) const {
  const TBisection b = Bisect(page, key, KeySize());
  return b.Last > 0 && b.Hi >= 1 ? b.Hi : b.Pos;
}

void TIndexTree::PageUpperBoundCounted(const TPage& page, const uint8_t* key, int32_t& pos,
                                       int64_t& count) const {
  pos = PageUpperBound(page, key);
  count += page.GetPageKeyCount(pos);
}

void TIndexTree::SeekRangeEndInPage(const TPage& page, int32_t& pos, int64_t& count) const {
  PageUpperBoundCounted(page, FEndBuffer.data(), pos, count);
}

int32_t TIndexTree::PageDeletePosition(const TPage& page, const uint8_t* key) const {
  return PageUpperBound(page, key);
}

// On a miss pos is still set, and at an internal page it names the child to go down into. A match
// there returns false, because only a leaf entry is a key of the index.
bool TIndexTree::PageSearchExact(const TPage& page, const uint8_t* key, size_t length,
                                 int32_t& pos) const {
  const TBisection b = Bisect(page, key, length);
  pos = b.Last > 0 && b.Hi >= 1 ? b.Hi : b.Pos;
  return b.Last == 0 && page.IsLeaf();
}

bool TIndexTree::PageSearchCounted(const TPage& page, const uint8_t* key, bool isSoftSeek,
                                   int32_t& pos, int64_t& count) const {
  const TBisection b = Bisect(page, key, KeySize());
  pos = b.Pos;
  // Between two leaf entries a soft seek takes the greater one and any other seek the smaller: key
  // 25 among 10, 20, 30 gives 3 or 2. Internal pages take the smaller in both cases, since its
  // child covers the key.
  if (b.Last < 0 && page.IsLeaf() && isSoftSeek && b.Lo <= page.NumberOfKeys()) pos = b.Lo;
  if (b.Last > 0 && (!page.IsLeaf() || !isSoftSeek) && b.Hi >= 1) pos = b.Hi;
  count += page.GetPageKeyCount(pos);
  // True for a match at an internal page too, so over a descent only the answer for the leaf
  // counts.
  return b.Last == 0;
}

// The last entry is compared first, so keys arriving in ascending order cost one comparison per
// page. A leaf may answer 0, which means before its first entry; an internal page answers at least
// 1.
int32_t TIndexTree::PageInsertPosition(const TPage& page, const uint8_t* key) const {
  const TBisection b = Bisect(page, key, KeySize(), true);
  if (b.Last > 0 && (page.IsLeaf() || b.Hi >= 1)) return b.Hi;
  return b.Pos;
}

void TIndexTree::PageFirstKey(const TPage& page, int32_t& pos, int64_t& count) const {
  RequireKeys(page);
  pos = 1;
  // Assigned, unlike in the other counted searches: along the leftmost way the first key has
  // sequence number 1 at every level.
  count = 1;
}

void TIndexTree::PageLastKeyCounted(const TPage& page, int32_t& pos, int64_t& count) const {
  RequireKeys(page);
  pos = page.NumberOfKeys();
  count += page.GetPageKeyCount(pos);
}

// Scans entry by entry, adding up the keys passed, and stops at the key, at a greater entry or
// beyond endKey. With first keys 10, 20, 30, counts 4, 5, 6, a start of 1 and key 25, the scan
// reaches entry 3 with count 10 and steps back to entry 2 with count 5, the sequence number of the
// first key below it.
bool TIndexTree::PageSearchInRange(const TPage& page, const uint8_t* key, bool isSoftSeek,
                                   int32_t& pos, int64_t& count, const uint8_t* endKey) const {
  RequireKeys(page);
  const size_t length = KeySize();
  const int32_t last = page.NumberOfKeys();
  const bool leaf = page.IsLeaf();
  pos = 1;
  while (FProvider.CompareKeys(page.GetKey(pos), endKey, length) <= 0) {
    const int c = FProvider.CompareKeys(page.GetKey(pos), key, length);
    if (c == 0) return leaf;
    if (c > 0) {
      if (!leaf || !isSoftSeek) StepBack(page, pos, count);
      return false;
    }
    // The last entry is still smaller than the key: pos stays on it, and its own keys are left out
    // of the count.
    if (pos == last) return false;
    count += page.GetLowerKeyCount(pos);
    ++pos;
  }
  // The key at pos lies beyond the range's end.
  StepBack(page, pos, count);
  return false;
}

bool TIndexTree::PageSearchBySequence(const TPage& page, int64_t target, int32_t& pos,
                                      int64_t& count) {
  RequireKeys(page);
  const int32_t last = page.NumberOfKeys();
  pos = 1;
  for (;;) {
    // Here r is the entry's rank within the range, 1 for the key at FBeginSequenceNumber and zero
    // or less before it. With a range from 11, entry counts 12 and 8 and target 5, entry 1 has r =
    // -9 and entry 2 has count 13 and r = 3; the search stays on entry 2, and its leaf reaches r =
    // 5 at its third entry.
    const int64_t r = count - FBeginSequenceNumber + 1;
    if (r > FEndSequenceNumber) break;
    if (target < r) {
      StepBack(page, pos, count);
      return false;
    }
    if (r == target) return true;
    if (pos == last) return false;
    count += page.GetLowerKeyCount(pos);
    ++pos;
  }
  StepBack(page, pos, count);
  // Only a leaf can say that the range has ended; at an internal page the descent goes on through
  // the entry stepped back to.
  if (page.IsLeaf()) FEOF = true;
  return false;
}

// ---------------------------------------------------------------------------
// Descents

bool TIndexTree::GetRootPage(TPageRef& page, bool& retry) {
  retry = false;
  page.Release();
  const int32_t root = FProvider.GetRootPageNumber();
  if (root == 0) return false;
  if (!page.Fetch(FProvider, root)) {
    retry = true;
    return false;
  }
  const uint8_t type = page->PageType();
  if ((type != PAGETYPE_ROOT && type != PAGETYPE_ROOT_LEAF) || page->NumberOfKeys() == 0)
    RaiseIndexCorrupt();
  return true;
}

bool TIndexTree::SeekExactKey(const uint8_t* key) {
  // A non-unique key is compared without its suffix, so any entry with the same value is a match.
  const size_t length = FProvider.KeyLayout().KeyUnique ? KeySize() : KeySize() - KEY_SUFFIX_SIZE;
  std::optional<bool> found;
  RetryBounded([&] { return (found = SeekExactKeyOnce(key, length)).has_value(); });
  return *found;
}

std::optional<bool> TIndexTree::SeekExactKeyOnce(const uint8_t* key, size_t length) {
  TPageRef page;
  bool retry = false;
  if (!GetRootPage(page, retry)) {
    if (retry) return std::nullopt;
    ClearPosition();
    return false;
  }
  int32_t level = 1;
  for (; !page->IsLeaf(); ++level) {
    // Bounds the way down, so that damaged pages pointing at each other end in an error and not in
    // an endless loop.
    if (level == MAX_TREE_LEVELS) RaiseIndexCorrupt();
    int32_t pos = 0;
    PageSearchExact(*page, key, length, pos);
    const int32_t child = page->GetRecordNumber(pos);
    // At the leaves' level a leaf the cache would not keep is read past it;
    // a page there that is no leaf (the tree grew) sends the seek through
    // the cache once more, which finds the level anew.
    if (level + 1 == FExactLeafLevel) {
      page.Release();
      // The outer optional is empty when the provider did not read past the cache, and the fetch
      // below takes over. An inner false is a failed read, which asks for another try.
      if (const std::optional<bool> read = FProvider.ReadPagePastCache(child, FSparePage)) {
        if (!*read) return std::nullopt;
        CheckChildPage(FSparePage);
        if (FSparePage.IsLeaf()) return TakeExactKey(nullptr, key, length);
        // Zero never equals level + 1, so the next try fetches every page and records the leaf
        // level again.
        FExactLeafLevel = 0;
        return std::nullopt;
      }
    }
    if (!page.Fetch(FProvider, child)) return std::nullopt;
    CheckChildPage(*page);
  }
  FExactLeafLevel = level;
  return TakeExactKey(page.Get(), key, length);
}

// A null block means that FSparePage already holds the leaf. On a miss the function returns before
// the exchange, so the current position and its copy stay as they were.
bool TIndexTree::TakeExactKey(const TPage* block, const uint8_t* key, size_t length) {
  int32_t pos = 0;
  if (block != nullptr && CopyHolds(*block)) {
    // The position's copy holds the leaf already.
    if (!PageSearchExact(FCurrentPage, key, length, pos)) return false;
  } else {
    if (block != nullptr) {
      FSparePage.Copy(*block);
      FSparePage.SetNumber(block->Number());
    }
    if (!PageSearchExact(FSparePage, key, length, pos)) return false;
    FCurrentPage.Exchange(FSparePage);
    // A leaf read past the cache has no block to compare with, so the copy gets an empty stamp and
    // the position no source.
    FCurrentPageStamp = block != nullptr ? block->ContentStamp() : TContentStamp{};
  }
  // The sequence number stays: an exact seek does not count.
  PlacePosition(block, pos, FSequenceNumber, 0, true);
  return true;
}

bool TIndexTree::SeekKeyCounted(const uint8_t* key, bool& retry) {
  TLeafWalk walk;
  bool equal = false;
  const bool reached = Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
    // Overwritten on each page, so the value left after the descent is that of the last page
    // searched.
    equal = PageSearchCounted(page, key, false, pos, count);
    return true;
  });
  retry = walk.Retry;
  if (retry) return false;
  if (!reached) {
    ClearPosition();
    return false;
  }
  // A key that is not found leaves the earlier position in place, unlike a descent that reached no
  // leaf.
  if (!equal) return false;
  TakePosition(walk);
  return true;
}

int32_t TIndexTree::FindStep(const TPage& page, const uint8_t* key, bool& equal) {
  // PageSearchExact, and at a leaf the entry an insert would follow
  // (PageInsertPosition), from one bisection.
  TInsertPath& path = FInsertPath;
  const TBisection b = Bisect(page, key, KeySize(), true);
  const int32_t pos = b.Last > 0 && b.Hi >= 1 ? b.Hi : b.Pos;
  equal = b.Last == 0 && page.IsLeaf();
  // Levels are numbered from 1, so the check comes before the increment to keep the last index at
  // MAX_TREE_LEVELS.
  if (path.Levels == MAX_TREE_LEVELS) RaiseIndexCorrupt();
  ++path.Levels;
  path.Pages[path.Levels] = page.Number();
  // The recorded position and the returned one differ for a key below the first leaf entry: the
  // path keeps 0, the entry the insert would follow, while pos stays at 1, an entry that can be
  // read.
  path.Positions[path.Levels] = page.IsLeaf() && b.Last > 0 ? b.Hi : pos;
  return pos;
}

void TIndexTree::KeepInsertPath(const uint8_t* key) {
  TInsertPath& path = FInsertPath;
  path.Valid = true;
  // The edit count dates the path, so that a later edit can be told from it. Both callers keep a
  // path only after a miss, when the key may be inserted next.
  path.EditCount = EditCount();
  path.KeyLength = std::min(KeySize(), path.Key.size());
  std::copy_n(key, path.KeyLength, path.Key.begin());
}

bool TIndexTree::IsIndexPage(const TPage& page, int32_t number, const TPageKeyLayout& layout) {
  return page.Number() == number && page.Layout().KeySize == layout.KeySize &&
         page.Layout().KeyCompressionType == layout.KeyCompressionType;
}

// Repeats the last descent over its kept blocks without fetching. An empty result means undecided,
// not absent: the key leads to another page, or a block no longer fits, and FindIndexKey descends
// in full, starting the insert path afresh.
std::optional<bool> TIndexTree::FindAlongRecentWay(const uint8_t* key) {
  const TRecentWay& way = FRecentWay;
  // The kept block pointers may be followed only while the block list is unchanged, so this comes
  // before any of them is read.
  if (way.Levels == 0 || way.ListChanges != FProvider.BlockListStamp()) return std::nullopt;
  TInsertPath& path = FInsertPath;
  path.Valid = false;
  path.Levels = 0;
  path.Root = FProvider.GetRootPageNumber();
  int32_t number = path.Root;
  const TPageKeyLayout& layout = FProvider.KeyLayout();
  for (int32_t level = 1; level <= way.Levels; ++level) {
    const TPage& page = *way.Blocks[level];
    // Anything a fetch or the descent would refuse is left to them.
    const uint8_t type = page.PageType();
    const bool fits = level == 1 ? type == PAGETYPE_ROOT || type == PAGETYPE_ROOT_LEAF
                                 : type == PAGETYPE_INTERNAL || type == PAGETYPE_LEAF;
    if (!fits || page.NumberOfKeys() == 0 || !IsIndexPage(page, number, layout))
      return std::nullopt;
    bool equal = false;
    const int32_t pos = FindStep(page, key, equal);
    if (page.IsLeaf()) {
      if (!equal) KeepInsertPath(key);
      return equal;
    }
    number = page.GetRecordNumber(pos);
  }
  return std::nullopt;  // the way ends above the leaf the key leads to
}

bool TIndexTree::FindIndexKey(const uint8_t* key) {
  if (const std::optional<bool> found = FindAlongRecentWay(key)) return *found;
  TInsertPath& path = FInsertPath;
  TRecentWay& way = FRecentWay;
  for (int32_t tries = 0;; ++tries) {
    if (tries == MAX_TREE_RETRIES) RaiseIndexCorrupt();
    TLeafWalk walk;
    bool equal = false;
    path.Valid = false;
    path.Levels = 0;
    path.Root = FProvider.GetRootPageNumber();
    // Cleared before the descent, so a retry or an error halfway leaves no usable way behind.
    way.Levels = 0;
    way.ListChanges = FProvider.BlockListStamp();
    const bool reached = Descend(walk, [&](const TPage& page, int32_t& pos, int64_t&) {
      pos = FindStep(page, key, equal);
      // FindStep has just raised path.Levels, so the block lands at the index of its own level;
      // the two lines cannot be swapped.
      way.Blocks[path.Levels] = walk.Page.Get();
      return true;
    });
    if (walk.Retry) continue;
    // Every block of the way is listed still, unless a fetch on the way
    // unlisted one.
    if (reached && way.ListChanges == FProvider.BlockListStamp()) way.Levels = path.Levels;
    if (reached && !equal) KeepInsertPath(key);
    return reached && equal;
  }
}

bool TIndexTree::SeekSequenceNumber(int64_t target, TLeafWalk& walk) {
  bool hit = false;
  const bool reached = Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
    hit = PageSearchBySequence(page, target, pos, count);
    return true;
  });
  // An internal entry can hit the target exactly as well, so a hit counts only on a leaf.
  return reached && hit && walk.Page->IsLeaf();
}

bool TIndexTree::FindKeyForRecordOnce(const uint8_t* key, int32_t recordNumber, bool& retry) {
  TLeafWalk walk;
  bool equal = false;
  // The key of the entry that led to the page being searched.
  std::vector<uint8_t> expected;
  const bool reached = Descend(walk, [&](const TPage& page, int32_t& pos, int64_t&) {
    // Each child must begin with the key its parent entry holds; if it does not, the descent stops
    // and the key is reported as not found. At the root expected is empty and nothing is compared.
    if (!expected.empty() && FProvider.CompareKeys(expected.data(), page.GetKey(1), KeySize()) != 0)
      return false;
    equal = PageSearchExact(page, key, KeySize(), pos);
    if (!page.IsLeaf()) expected.assign(page.GetKey(pos), page.GetKey(pos) + KeySize());
    return true;
  });
  retry = walk.Retry;
  // The record number is read only after a match, when the walk stands on a leaf entry.
  return reached && equal && walk.RecordNumber() == recordNumber;
}

bool TIndexTree::FindKeyForRecord(const uint8_t* key, int32_t recordNumber) {
  bool found = false;
  RetryBounded([&] {
    bool retry = false;
    found = FindKeyForRecordOnce(key, recordNumber, retry);
    return !retry;
  });
  return found;
}

}  // namespace korval
