// B-tree operations on small trees whose shape is known: in-page searches,
// splits and root growth, emptied leaves, merge against borrow, root
// collapse, steps in a range and through a filter, bitmap marking, the
// checks of table verification, retries after another process's change,
// and changes that fail part-way.

#include "engine/storage/btree/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"
#include "engine/storage/testing/tree_test_support.h"

namespace korval {
namespace {

using testing::CheckTree;
using testing::ErrorCodeOf;
using testing::TKeyModel;
using testing::TreeLevels;
using testing::TTestPageStore;
using testing::TTreeShape;
using Bytes = std::vector<uint8_t>;

// 220-byte unique keys in 1024-byte pages: four entries per leaf and per
// internal page, so five keys split the root.
TTreeShape SmallPages() {
  TTreeShape shape;
  shape.Unique = true;
  shape.StringSize = 219;
  return shape;
}

// Small pages with unique keys, with non-unique keys, and with non-unique
// keys compressed: the shapes whose changes are compared byte for byte.
std::vector<std::pair<std::string, TTreeShape>> ChangeShapes() {
  TTreeShape nonUnique = SmallPages();
  nonUnique.Unique = false;
  nonUnique.StringSize = 57;
  TTreeShape compressed = nonUnique;
  compressed.Compression = KEYCOMPRESS_BOTH;
  return {{"unique", SmallPages()}, {"non-unique", nonUnique}, {"compressed", compressed}};
}

// Every page of the store as it would be written, then the root and the
// next free page.
std::vector<Bytes> StoreImage(TTestPageStore& store) {
  std::vector<Bytes> pages;
  for (int32_t n = 1; n <= store.PagesUsed(); ++n) {
    TPage copy(store.Shape().PageSize);
    copy.Copy(store.Peek(n));
    Bytes bytes(store.Shape().PageSize);
    copy.Write(bytes);
    pages.push_back(std::move(bytes));
  }
  const TIndexHeader& header = store.File().GetHeader();
  Bytes numbers(8);
  EncodeFixed32(numbers.data(), static_cast<uint32_t>(store.GetRootPageNumber()));
  EncodeFixed32(numbers.data() + 4, static_cast<uint32_t>(header.NextFreePage));
  pages.push_back(std::move(numbers));
  return pages;
}

class IndexTreeTest : public ::testing::Test {
protected:
  void Open(const TTreeShape& shape) {
    FTree.reset();
    FStore = std::make_unique<TTestPageStore>(shape, true);
    FTree = std::make_unique<TIndexTree>(*FStore, shape.PageSize);
    FModel.clear();
  }
  Bytes Key(int n) const {
    char text[16];
    std::snprintf(text, sizeof text, "k%05d", n);
    return testing::MakeKey(FStore->Shape(), text, n);
  }
  void Insert(int n) {
    FTree->InsertIndexKey(Key(n).data(), n);
    FModel[Key(n)] = n;
  }
  void Delete(int n) {
    FTree->RemoveIndexKey(Key(n).data());
    FModel.erase(Key(n));
  }
  void InsertRange(int from, int to) {
    for (int n = from; n <= to; ++n) Insert(n);
  }
  // Inserts key n with the store's at-th allocation from now failing: the
  // error code, 0 when the key went in (and into the model).
  int32_t InsertFailingAllocation(int n, int at) {
    FStore->FailAllocation(at);
    const int32_t code = ErrorCodeOf([&] { FTree->InsertIndexKey(Key(n).data(), n); });
    FStore->FailAllocation(0);
    if (code == 0) FModel[Key(n)] = n;
    return code;
  }
  void ExpectSound() {
    const auto faults = CheckTree(*FStore, FModel);
    EXPECT_TRUE(faults.empty()) << testing::JoinLines(faults);
  }
  // The number of the key at a leaf entry (keys are "k" + 5 digits).
  int KeyNumber(const uint8_t* key) const {
    return std::atoi(reinterpret_cast<const char*>(key) + 2);
  }
  const TPage& Page(int32_t number) { return FStore->Peek(number); }
  int32_t Root() { return FStore->GetRootPageNumber(); }
  // The page above `child` and the entry that leads to it.
  std::pair<int32_t, int32_t> ParentEntry(int32_t child) {
    for (const auto& level : TreeLevels(*FStore)) {
      for (int32_t number : level) {
        const TPage& page = Page(number);
        for (int32_t i = 1; !page.IsLeaf() && i <= page.NumberOfKeys(); ++i)
          if (page.GetRecordNumber(i) == child) return {number, i};
      }
    }
    return {0, 0};
  }
  void DeleteLeaf(int32_t leafNumber) {
    const TPage& leaf = Page(leafNumber);
    std::vector<int> numbers;
    for (int32_t i = 1; i <= leaf.NumberOfKeys(); ++i) numbers.push_back(KeyNumber(leaf.GetKey(i)));
    for (int n : numbers) Delete(n);
  }

  std::unique_ptr<TTestPageStore> FStore;
  std::unique_ptr<TIndexTree> FTree;
  TKeyModel FModel;
};

TEST_F(IndexTreeTest, FirstKeyMakesARootLeafAndTheLastDeleteEmptiesTheIndex) {
  Open(SmallPages());
  Insert(7);
  const int32_t root = Root();
  EXPECT_EQ(Page(root).PageType(), PAGETYPE_ROOT_LEAF);
  EXPECT_EQ(Page(root).NumberOfKeys(), 1);
  ExpectSound();
  Delete(7);
  EXPECT_EQ(Root(), 0);
  EXPECT_EQ(FStore->FreeChain(), std::vector<int32_t>{root});
  ExpectSound();
  EXPECT_FALSE(FTree->FindIndexKey(Key(7).data()));
  EXPECT_FALSE(FTree->SeekExactKey(Key(7).data()));
  EXPECT_TRUE(FTree->FBOF && FTree->FEOF);
}

TEST_F(IndexTreeTest, FiveKeysSplitTheRootThreeAndTwo) {
  Open(SmallPages());
  InsertRange(1, 4);
  const int32_t old = Root();
  Insert(5);
  ExpectSound();
  const TPage& root = Page(Root());
  ASSERT_EQ(root.PageType(), PAGETYPE_ROOT);
  ASSERT_EQ(root.NumberOfKeys(), 2);
  EXPECT_EQ(root.GetRecordNumber(1), old);
  EXPECT_EQ(root.GetLowerKeyCount(1), 3);
  EXPECT_EQ(root.GetLowerKeyCount(2), 2);
  const TPage& left = Page(old);
  const TPage& right = Page(root.GetRecordNumber(2));
  EXPECT_EQ(left.PageType(), PAGETYPE_LEAF);
  EXPECT_EQ(right.PageType(), PAGETYPE_LEAF);
  EXPECT_EQ(left.NumberOfKeys(), 3);
  EXPECT_EQ(left.RightNumber(), right.Number());
  EXPECT_EQ(right.LeftNumber(), old);
  EXPECT_EQ(KeyNumber(right.GetKey(1)), 4);
}

TEST_F(IndexTreeTest, SmallestKeyRewritesEveryAncestorOnTheLeftmostPath) {
  Open(SmallPages());
  InsertRange(10, 70);
  ASSERT_GE(TreeLevels(*FStore).size(), 3u);
  Insert(1);
  ExpectSound();
  for (int32_t page = Root(); !Page(page).IsLeaf(); page = Page(page).GetRecordNumber(1))
    EXPECT_EQ(KeyNumber(Page(page).GetKey(1)), 1);
}

TEST_F(IndexTreeTest, EmptiedMiddleLeafIsUnlinkedAndHeadsTheFreeChain) {
  Open(SmallPages());
  InsertRange(1, 9);
  const auto leaves = TreeLevels(*FStore).back();
  ASSERT_GE(leaves.size(), 3u);
  const int32_t middle = leaves[1];
  const TPage& page = Page(middle);
  std::vector<int> numbers;
  for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) numbers.push_back(KeyNumber(page.GetKey(i)));
  for (int n : numbers) Delete(n);
  ExpectSound();
  EXPECT_EQ(FStore->FreeChain().front(), middle);
  EXPECT_EQ(Page(leaves[0]).RightNumber(), leaves[2]);
  EXPECT_EQ(Page(leaves[2]).LeftNumber(), leaves[0]);
}

TEST_F(IndexTreeTest, RootWithOneChildLeftHandsTheRootToIt) {
  Open(SmallPages());
  InsertRange(1, 5);
  const int32_t oldRoot = Root();
  const int32_t left = Page(oldRoot).GetRecordNumber(1);
  const int32_t right = Page(oldRoot).GetRecordNumber(2);
  Delete(4);
  Delete(5);
  ExpectSound();
  EXPECT_EQ(Root(), left);
  EXPECT_EQ(Page(left).PageType(), PAGETYPE_ROOT_LEAF);
  EXPECT_EQ(Page(left).RightNumber(), 0);
  const auto chain = FStore->FreeChain();
  EXPECT_NE(std::find(chain.begin(), chain.end(), oldRoot), chain.end());
  EXPECT_NE(std::find(chain.begin(), chain.end(), right), chain.end());
}

// An internal page that drops below half its room merges with its sibling
// when both fit in one page, and borrows from it otherwise; a first child
// takes its right sibling. Every internal page above the leaves is emptied
// leaf by leaf in turn, on a fresh tree each time, once as built and once
// with its sibling first brought down to half.
TEST_F(IndexTreeTest, UnderfullInternalPageMergesOrBorrows) {
  int merges = 0, borrows = 0, firstChildren = 0;
  for (size_t candidate = 0; candidate < 2 * 64; ++candidate) {
    Open(SmallPages());
    InsertRange(1, 40);
    const auto levels = TreeLevels(*FStore);
    ASSERT_GE(levels.size(), 3u);
    const auto& aboveLeaves = levels[levels.size() - 2];
    if (candidate / 2 >= aboveLeaves.size()) break;
    const int32_t target = aboveLeaves[candidate / 2];
    const bool first = ParentEntry(target).second == 1;
    const int32_t sibling = first ? Page(target).RightNumber() : Page(target).LeftNumber();
    const int32_t maximum = Page(target).MaximumKeys();
    if (sibling == 0) continue;
    while (candidate % 2 == 1 && Page(sibling).NumberOfKeys() > maximum / 2)
      DeleteLeaf(Page(sibling).GetRecordNumber(Page(sibling).NumberOfKeys()));
    for (;;) {
      const int32_t entries = Page(target).NumberOfKeys() - 1;
      const int32_t total = entries + Page(sibling).NumberOfKeys();
      DeleteLeaf(Page(target).GetRecordNumber(Page(target).NumberOfKeys()));
      ExpectSound();
      if (entries >= maximum / 2) continue;
      const auto chain = FStore->FreeChain();
      const bool merged = std::find(chain.begin(), chain.end(), target) != chain.end();
      EXPECT_EQ(merged, total < maximum) << candidate;
      if (merged) {
        ++merges;
        EXPECT_EQ(Page(sibling).NumberOfKeys(), total);
      } else {
        ++borrows;
        const int32_t kept = first ? total / 2 : total - total / 2;
        EXPECT_EQ(Page(first ? target : sibling).NumberOfKeys(), kept) << candidate;
      }
      if (first) ++firstChildren;
      break;
    }
  }
  EXPECT_GT(merges, 0);
  EXPECT_GT(borrows, 0);
  EXPECT_GT(firstChildren, 0);
}

TEST_F(IndexTreeTest, InPageSearchesOnOneLeafAndOneInternalPage) {
  Open(SmallPages());
  InsertRange(1, 2);
  Insert(4);
  Insert(6);  // leaf keys 1 2 4 6 in the root leaf
  const TPage& leaf = Page(Root());
  struct TCase {
    int key;
    int lower, upper, insert, softCounted, hardCounted;
    bool equal;
  };
  const TCase cases[] = {
      {0, 1, 1, 0, 1, 1, false}, {1, 1, 1, 1, 1, 1, true},  {3, 3, 2, 2, 3, 2, false},
      {4, 3, 3, 3, 3, 3, true},  {5, 4, 3, 3, 4, 3, false}, {9, 4, 4, 4, 4, 4, false},
  };
  for (const TCase& c : cases) {
    const Bytes key = Key(c.key);
    EXPECT_EQ(FTree->PageLowerBound(leaf, key.data()), c.lower) << c.key;
    EXPECT_EQ(FTree->PageUpperBound(leaf, key.data()), c.upper) << c.key;
    EXPECT_EQ(FTree->PageInsertPosition(leaf, key.data()), c.insert) << c.key;
    int32_t pos = 0;
    int64_t count = 1;
    EXPECT_EQ(FTree->PageSearchCounted(leaf, key.data(), true, pos, count), c.equal) << c.key;
    EXPECT_EQ(pos, c.softCounted) << c.key;
    EXPECT_EQ(count, c.softCounted) << c.key;
    count = 1;
    FTree->PageSearchCounted(leaf, key.data(), false, pos, count);
    EXPECT_EQ(pos, c.hardCounted) << c.key;
    EXPECT_EQ(FTree->PageSearchExact(leaf, key.data(), key.size(), pos), c.equal) << c.key;
  }
  // In a range ending at 4: a soft seek of 5 stops on 4, the last key in it.
  int32_t pos = 0;
  int64_t count = 1;
  EXPECT_FALSE(FTree->PageSearchInRange(leaf, Key(5).data(), true, pos, count, Key(4).data()));
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(FTree->PageSearchInRange(leaf, Key(2).data(), false, pos, count = 1, Key(4).data()));
  EXPECT_EQ(pos, 2);
  // Internal page: entry 1 when every key is greater.
  InsertRange(7, 8);
  const TPage& root = Page(Root());
  ASSERT_FALSE(root.IsLeaf());
  EXPECT_EQ(FTree->PageLowerBound(root, Key(0).data()), 1);
  EXPECT_EQ(FTree->PageInsertPosition(root, Key(0).data()), 1);
  EXPECT_EQ(FTree->PageLowerBound(root, Key(9).data()), root.NumberOfKeys());
  EXPECT_EQ(FTree->PageInsertPosition(root, Key(9).data()), root.NumberOfKeys());
  // An empty page is index corruption.
  TPage empty(1024);
  empty.Initialize(FStore->KeyLayout());
  EXPECT_EQ(ErrorCodeOf([&] { FTree->PageUpperBound(empty, Key(1).data()); }), KORVAL_INDEXCORRUPT);
}

TEST_F(IndexTreeTest, SeeksCountSequenceNumbers) {
  Open(SmallPages());
  for (int n = 2; n <= 120; n += 2) Insert(n);  // 60 keys
  bool retry = true;
  EXPECT_TRUE(FTree->SeekKeyCounted(Key(50).data(), retry));
  EXPECT_FALSE(retry);
  EXPECT_EQ(FTree->FSequenceNumber, 25);
  EXPECT_EQ(KeyNumber(FTree->GetCurrentKey()), 50);
  EXPECT_FALSE(FTree->SeekKeyCounted(Key(51).data(), retry));
  FTree->FSequenceNumber = 99;
  EXPECT_TRUE(FTree->SeekExactKey(Key(120).data()));
  EXPECT_EQ(FTree->FSequenceNumber, 99);  // an exact find leaves the count
  EXPECT_FALSE(FTree->FBOF || FTree->FEOF);
  // Positioning by sequence number within a range of keys 11 … 30.
  FTree->FBeginSequenceNumber = 11;
  FTree->FEndSequenceNumber = 30;
  TLeafWalk walk;
  EXPECT_TRUE(FTree->SeekSequenceNumber(5, walk));
  EXPECT_EQ(KeyNumber(walk.Key()), 2 * 15);
  EXPECT_EQ(walk.Sequence, 15);
}

TEST_F(IndexTreeTest, StepsInARangeAndThroughAFilter) {
  Open(SmallPages());
  InsertRange(1, 50);
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = 50;
  TLeafWalk walk;
  ASSERT_TRUE(FTree->SeekSequenceNumber(1, walk));
  // Forward through every key, then back.
  for (int n = 2; n <= 50; ++n) {
    ASSERT_TRUE(FTree->StepNextKey(walk));
    EXPECT_EQ(KeyNumber(walk.Key()), n);
    EXPECT_EQ(walk.Sequence, n);
  }
  EXPECT_FALSE(FTree->StepNextKey(walk));
  EXPECT_FALSE(walk.Found || walk.Retry);
  for (int n = 49; n >= 1; --n) ASSERT_TRUE(FTree->StepPriorKey(walk));
  EXPECT_EQ(KeyNumber(walk.Key()), 1);
  EXPECT_FALSE(FTree->StepPriorKey(walk));
  // A range of 10 … 20: the step onto 21 is found but out of range.
  const Bytes begin = Key(10), end = Key(20);
  std::copy(begin.begin(), begin.end(), FTree->FBeginBuffer.begin());
  std::copy(end.begin(), end.end(), FTree->FEndBuffer.begin());
  TLeafWalk ranged;
  ASSERT_TRUE(FTree->SeekSequenceNumber(20, ranged));
  EXPECT_FALSE(FTree->StepNextKeyInRange(ranged));
  EXPECT_TRUE(ranged.Found);
  EXPECT_EQ(KeyNumber(ranged.Key()), 21);
  EXPECT_TRUE(FTree->StepPriorKeyInRange(ranged));
  // Records divisible by 7 pass the filter.
  TDataBitmap bitmap;
  bitmap.SetBitCount(50);
  for (int n = 7; n <= 50; n += 7) bitmap.SetBit(n);
  FTree->FFilterBitmap = &bitmap;
  TLeafWalk filtered;
  ASSERT_TRUE(FTree->SeekSequenceNumber(1, filtered));
  std::vector<int> seen;
  while (FTree->StepNextFilteredKey(filtered)) seen.push_back(KeyNumber(filtered.Key()));
  EXPECT_EQ(seen, (std::vector<int>{7, 14, 21, 28, 35, 42, 49}));
  seen.clear();
  while (FTree->StepPriorFilteredKeyInRange(filtered)) seen.push_back(KeyNumber(filtered.Key()));
  // Backwards only the range's start bounds the walk.
  EXPECT_EQ(seen, (std::vector<int>{49, 42, 35, 28, 21, 14}));
  ASSERT_TRUE(FTree->SeekSequenceNumber(8, filtered));
  seen.clear();
  while (FTree->StepNextFilteredKeyInRange(filtered)) seen.push_back(KeyNumber(filtered.Key()));
  EXPECT_EQ(seen, (std::vector<int>{14}));
}

TEST_F(IndexTreeTest, MarkKeyRangeInBitmapAcrossLeaves) {
  Open(SmallPages());
  InsertRange(1, 60);
  TDataBitmap bitmap;
  bitmap.SetBitCount(60);
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = 60;
  TLeafWalk walk;
  ASSERT_TRUE(FTree->SeekSequenceNumber(12, walk));
  FTree->MarkKeyRangeInBitmap(walk, bitmap, Key(47).data());
  for (int n = 1; n <= 60; ++n) EXPECT_EQ(bitmap.BitSet(n), n >= 12 && n <= 47) << n;
}

TEST_F(IndexTreeTest, VerificationFindsDamage) {
  Open(SmallPages());
  InsertRange(1, 30);
  FStore->SetRecordsUsed(30);
  EXPECT_TRUE(FTree->VerifyIndexPage(Root(), nullptr, 30));
  EXPECT_FALSE(FTree->VerifyIndexPage(Root(), nullptr, 31));
  EXPECT_TRUE(FTree->FindKeyForRecord(Key(17).data(), 17));
  EXPECT_FALSE(FTree->FindKeyForRecord(Key(17).data(), 18));
  FStore->SetRecordsUsed(29);
  EXPECT_FALSE(FTree->VerifyIndexPage(Root(), nullptr, 30));
  FStore->SetRecordsUsed(30);
  // A parent key that is not its child's first key.
  TPage* root = nullptr;
  ASSERT_TRUE(FStore->GetPage(Root(), root));
  root->UpdateKey(Key(0).data(), 1);
  root->UpdateKey(Key(0).data(), root->NumberOfKeys());
  FStore->PutPage(root);
  EXPECT_FALSE(FTree->VerifyIndexPage(Root(), nullptr, 30));
  EXPECT_FALSE(FTree->FindKeyForRecord(Key(30).data(), 30));
}

TEST_F(IndexTreeTest, KeyViolationNamesTheIndexOrPrimary) {
  Open(SmallPages());
  try {
    FTree->RaiseKeyViolation();
    FAIL();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_KEYVIOL);
    EXPECT_NE(std::string(e.what()).find("ByName"), std::string::npos) << e.what();
  }
  FStore->SetIndexName("");
  try {
    FTree->RaiseKeyViolation();
    FAIL();
  } catch (const EKORVALEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("Primary"), std::string::npos) << e.what();
  }
}

// Another process's change met by a read: the operation stops with its
// retry flag, holding nothing, and succeeds when started again.
// The position's copy of its leaf is taken again only when the leaf changed:
// after every change to the tree, a seek of the same key shows the leaf as it
// now is (entries, count, siblings), never the copy of before.
TEST_F(IndexTreeTest, PositionCopyFollowsEveryChangeToItsLeaf) {
  Open(SmallPages());
  for (int n = 10; n <= 80; n += 10) Insert(n);
  const auto expectCopyCurrent = [&](const std::string& step) {
    ASSERT_TRUE(FTree->SeekExactKey(Key(40).data())) << step;
    const TPage& copy = FTree->FCurrentPage;
    const TPage& leaf = Page(copy.Number());
    ASSERT_EQ(copy.NumberOfKeys(), leaf.NumberOfKeys()) << step;
    EXPECT_EQ(copy.RightNumber(), leaf.RightNumber()) << step;
    for (int32_t i = 1; i <= leaf.NumberOfKeys(); ++i) {
      EXPECT_EQ(KeyNumber(copy.GetKey(i)), KeyNumber(leaf.GetKey(i))) << step << " entry " << i;
      EXPECT_EQ(copy.GetRecordNumber(i), leaf.GetRecordNumber(i)) << step << " entry " << i;
    }
  };
  expectCopyCurrent("unchanged");
  expectCopyCurrent("seek again");
  for (int n : {41, 39, 42, 38, 43}) {
    Insert(n);
    expectCopyCurrent("insert " + std::to_string(n));
  }
  for (int n : {41, 39, 43}) {
    Delete(n);
    expectCopyCurrent("delete " + std::to_string(n));
  }
  ExpectSound();
}

// A second tree that takes the place of each insert as a cursor does after
// an append (another tree over the same pages) holds the leaf exactly as it
// is: when its copy was of the leaf just before the insert only the changed
// entries are taken, otherwise the whole leaf. Keys rising (each at a leaf's
// end), falling (each first), into the middle and at random, on leaves that
// split every few keys and on compressed leaves of many keys; the position
// is skipped now and then, so that copies also lag behind by an insert.
TEST_F(IndexTreeTest, InsertedPositionCopiesTheLeafAsItIs) {
  TTreeShape compressed;
  compressed.Compression = KEYCOMPRESS_BOTH;
  const std::vector<std::pair<std::string, TTreeShape>> shapes{{"small pages", SmallPages()},
                                                               {"compressed", compressed}};
  std::vector<int> rising(300), falling(300), middle, shuffled(300);
  for (int i = 0; i < 300; ++i) rising[i] = falling[299 - i] = shuffled[i] = 1000 + i;
  for (int i = 0; i < 150; ++i) middle.insert(middle.end(), {1150 - i, 1151 + i});
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(29));
  const std::vector<std::pair<std::string, std::vector<int>>> orders{
      {"rising", rising}, {"falling", falling}, {"middle", middle}, {"random", shuffled}};
  for (const auto& [shapeName, shape] : shapes) {
    for (const auto& [orderName, order] : orders) {
      Open(shape);
      TIndexTree follower(*FStore, shape.PageSize);
      for (size_t i = 0; i < order.size(); ++i) {
        const int n = order[i];
        const std::string step = shapeName + ", " + orderName + ", key " + std::to_string(n);
        TIndexTree::TKeyPlace place;
        FTree->InsertIndexKey(Key(n).data(), n, &place);
        FModel[Key(n)] = n;
        if (i % 7 == 3) continue;
        ASSERT_NE(place.Page, 0) << step;
        TLeafWalk walk;
        ASSERT_TRUE(walk.Page.Fetch(*FStore, place.Page)) << step;
        walk.Pos = place.Pos;
        walk.Sequence = place.Sequence;
        follower.TakeInsertedPosition(walk, place);
        const TPage& copy = follower.FCurrentPage;
        const TPage& leaf = Page(place.Page);
        ASSERT_EQ(copy.Number(), leaf.Number()) << step;
        ASSERT_EQ(KeyNumber(follower.GetCurrentKey()), n) << step;
        ASSERT_EQ(follower.FSequenceNumber, place.Sequence) << step;
        ASSERT_EQ(copy.NumberOfKeys(), leaf.NumberOfKeys()) << step;
        ASSERT_EQ(copy.PageType(), leaf.PageType()) << step;
        ASSERT_EQ(copy.LeftNumber(), leaf.LeftNumber()) << step;
        ASSERT_EQ(copy.RightNumber(), leaf.RightNumber()) << step;
        ASSERT_EQ(copy.CompressedSize(), leaf.CompressedSize()) << step;
        const size_t keySize = FStore->KeyLayout().KeySize;
        for (int32_t e = 1; e <= leaf.NumberOfKeys(); ++e) {
          ASSERT_TRUE(std::equal(copy.GetKey(e), copy.GetKey(e) + keySize, leaf.GetKey(e)))
              << step << " entry " << e;
          ASSERT_EQ(copy.GetRecordNumber(e), leaf.GetRecordNumber(e)) << step << " entry " << e;
          ASSERT_EQ(copy.LeadCount(e), leaf.LeadCount(e)) << step << " entry " << e;
          ASSERT_EQ(copy.TrailCount(e), leaf.TrailCount(e)) << step << " entry " << e;
        }
      }
      ExpectSound();
    }
  }
}

TEST_F(IndexTreeTest, ChangeReportedDuringAReadAsksForARetry) {
  Open(SmallPages());
  InsertRange(1, 40);
  const int depth = static_cast<int>(TreeLevels(*FStore).size());
  for (int at = 1; at <= depth; ++at) {
    FStore->ReportChangeAtFetch(at);
    bool retry = false;
    EXPECT_FALSE(FTree->SeekKeyCounted(Key(33).data(), retry)) << at;
    EXPECT_TRUE(retry) << at;
    EXPECT_EQ(FStore->HeldPages(), 0) << at;
  }
  bool retry = true;
  EXPECT_TRUE(FTree->SeekKeyCounted(Key(33).data(), retry));
  EXPECT_FALSE(retry);
  // Finds restart by themselves.
  FStore->ReportChangeAtFetch(2);
  EXPECT_TRUE(FTree->FindIndexKey(Key(12).data()));
  // A step across leaves.
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = 40;
  TLeafWalk walk;
  ASSERT_TRUE(FTree->SeekSequenceNumber(1, walk));
  while (walk.Pos < walk.Page->NumberOfKeys()) ASSERT_TRUE(FTree->StepNextKey(walk));
  FStore->ReportChangeAtFetch(1);
  EXPECT_FALSE(FTree->StepNextKey(walk));
  EXPECT_TRUE(walk.Retry);
  EXPECT_FALSE(walk.Page);
  EXPECT_EQ(FStore->HeldPages(), 0);
}

TEST_F(IndexTreeTest, EmptySiblingAsksForARetry) {
  Open(SmallPages());
  InsertRange(1, 9);
  const auto leaves = TreeLevels(*FStore).back();
  TLeafWalk walk;
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = 9;
  ASSERT_TRUE(FTree->SeekSequenceNumber(1, walk));
  // Another process emptied the next leaf since this one was read.
  TPage* next = nullptr;
  ASSERT_TRUE(FStore->GetPage(leaves[1], next));
  int32_t pos = next->NumberOfKeys();
  while (next->NumberOfKeys() > 0) next->DeleteKey(pos);
  FStore->PutPage(next);
  EXPECT_FALSE(FTree->GetNextPage(walk));
  EXPECT_TRUE(walk.Retry);
  EXPECT_EQ(FStore->HeldPages(), 0);
}

// A change that fails part-way leaves the tree as it was.
TEST_F(IndexTreeTest, FailedInsertAndDeleteLeaveTheTreeUnchanged) {
  Open(SmallPages());
  InsertRange(1, 40);
  // Each allocation of an insert fails in turn until the insert succeeds.
  int rolledBack = 0;
  for (int n = 41; n <= 60; ++n) {
    for (int at = 1;; ++at) {
      FStore->FailAllocation(at);
      const int32_t code = ErrorCodeOf([&] { FTree->InsertIndexKey(Key(n).data(), n); });
      FStore->FailAllocation(0);
      if (code == 0) {
        FModel[Key(n)] = n;
        break;
      }
      EXPECT_EQ(code, KORVAL_TABLEFULL);
      if (at > 1) ++rolledBack;
      ExpectSound();
    }
  }
  EXPECT_GT(rolledBack, 0);
  ExpectSound();
  // Changes run under the write lock: a change report breaks the contract.
  FStore->ReportChangeAtFetch(2);
  EXPECT_THROW(FTree->InsertIndexKey(Key(61).data(), 61), std::logic_error);
  ExpectSound();
  FStore->ReportChangeAtFetch(2);  // inside the delete's way down, past the root
  EXPECT_THROW(FTree->RemoveIndexKey(Key(5).data()), std::logic_error);
  FStore->ReportChangeAtFetch(0);
  ExpectSound();
  EXPECT_EQ(ErrorCodeOf([&] { FTree->RemoveIndexKey(Key(99).data()); }), KORVAL_INDEXCORRUPT);
  ExpectSound();
  FTree->ReplaceIndexKey(Key(5).data(), Key(70).data(), 70);
  FModel.erase(Key(5));
  FModel[Key(70)] = 70;
  ExpectSound();
}

// Each key inserted here is the tree's new first one: every level's first
// entry takes it, those pages held without a copy. An insert whose split
// then fails leaves every page of the tree byte for byte as it was, first
// keys too.
TEST_F(IndexTreeTest, AFailedInsertOfANewFirstKeyLeavesEveryPageAsItWas) {
  // The tree's pages level by level, each as it would be written.
  const auto treeImage = [&] {
    std::vector<Bytes> pages;
    for (const std::vector<int32_t>& level : TreeLevels(*FStore)) {
      for (const int32_t number : level) {
        TPage copy(FStore->Shape().PageSize);
        copy.Copy(Page(number));
        Bytes bytes(FStore->Shape().PageSize);
        copy.Write(bytes);
        pages.push_back(std::move(bytes));
      }
    }
    return pages;
  };
  for (const auto& [name, shape] : ChangeShapes()) {
    SCOPED_TRACE(name);
    Open(shape);
    InsertRange(200, 260);
    int failed = 0;
    for (int n = 199; n >= 100; --n) {
      for (int at = 1;; ++at) {
        const std::vector<Bytes> before = treeImage();
        if (InsertFailingAllocation(n, at) == 0) break;
        ++failed;
        ASSERT_EQ(treeImage(), before) << n << " at allocation " << at;
      }
    }
    EXPECT_GT(failed, 0);
    ExpectSound();
  }
}

// A key the index does not hold is found missing on the way down, before
// any count on it changes: removing or replacing it raises the corruption
// error and writes no page, wherever the key would sit.
TEST_F(IndexTreeTest, RemovingAMissingKeyWritesNoPage) {
  for (const auto& [name, shape] : ChangeShapes()) {
    SCOPED_TRACE(name);
    Open(shape);
    for (int n = 10; n <= 400; n += 2) Insert(n);
    const std::vector<Bytes> before = StoreImage(*FStore);
    for (const int missing : {1, 11, 201, 399, 999}) {
      SCOPED_TRACE(missing);
      const int64_t writes = FStore->PageWrites();
      EXPECT_EQ(ErrorCodeOf([&] { FTree->RemoveIndexKey(Key(missing).data()); }),
                KORVAL_INDEXCORRUPT);
      EXPECT_EQ(ErrorCodeOf([&] {
                  FTree->ReplaceIndexKey(Key(missing).data(), Key(missing + 1000).data(), 1);
                }),
                KORVAL_INDEXCORRUPT);
      EXPECT_EQ(FStore->PageWrites(), writes);
      EXPECT_EQ(FStore->HeldPages(), 0);
    }
    EXPECT_EQ(StoreImage(*FStore), before);
    ExpectSound();
    Delete(200);
    ExpectSound();
  }
}

// The leaf an insert goes into is not copied; a split copies it with the new
// entry, and a failure then takes the entry out again: every page, its
// compressed size and the leads of compressed keys included, is as before.
TEST_F(IndexTreeTest, AFailedSplitPutsTheLeafBackByteForByte) {
  struct TPageImage {
    uint8_t Type;
    uint16_t Keys, CompressedSize;
    int32_t Left, Right;
    std::vector<Bytes> Entries;
    bool operator==(const TPageImage&) const = default;
  };
  const auto images = [&] {
    std::vector<TPageImage> all;
    for (const auto& level : TreeLevels(*FStore)) {
      for (int32_t number : level) {
        const TPage& page = Page(number);
        TPageImage image{page.PageType(),   page.NumberOfKeys(), page.CompressedSize(),
                         page.LeftNumber(), page.RightNumber(),  {}};
        for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) {
          Bytes entry(page.GetKey(i), page.GetKey(i) + FStore->Shape().KeySize());
          const int32_t number = page.GetRecordNumber(i);
          entry.insert(entry.end(), reinterpret_cast<const uint8_t*>(&number),
                       reinterpret_cast<const uint8_t*>(&number) + 4);
          image.Entries.push_back(std::move(entry));
        }
        all.push_back(std::move(image));
      }
    }
    return all;
  };
  for (uint8_t compression = 0; compression <= 3; ++compression) {
    SCOPED_TRACE(static_cast<int>(compression));
    TTreeShape shape = SmallPages();
    shape.Compression = compression;
    shape.StringSize = 61;
    Open(shape);
    int splitsFailed = 0;
    // Keys that share leads with their neighbours, inserted out of order.
    for (int i = 0; i < 600; ++i) {
      const int n = (i * 37) % 600;
      const std::vector<TPageImage> before = images();
      if (InsertFailingAllocation(n, 1) == 0) continue;
      ++splitsFailed;
      EXPECT_EQ(images(), before) << "key " << n;
      Insert(n);
    }
    EXPECT_GT(splitsFailed, 5);
    ExpectSound();
  }
}

// An insert follows the way down its look-up found only while no tree was
// edited since: here another tree over the same pages inserts a key in
// front of it in its leaf (the pages still link up as they did, but the
// entry moved), or splits pages, between the look-up and the insert.
TEST_F(IndexTreeTest, AnInsertTakesItsLookUpsWayDownOnlyWhileNothingWasEdited) {
  Open(SmallPages());
  for (int n = 10; n <= 400; n += 10) Insert(n);
  TIndexTree other(*FStore, FStore->Shape().PageSize);
  const auto otherInsert = [&](int n) {
    other.InsertIndexKey(Key(n).data(), n);
    FModel[Key(n)] = n;
  };
  for (int base : {30, 150, 270, 390}) {
    EXPECT_FALSE(FTree->FindIndexKey(Key(base + 5).data()));
    otherInsert(base + 1);
    Insert(base + 5);
    ExpectSound();
  }
  EXPECT_FALSE(FTree->FindIndexKey(Key(405).data()));
  for (int n = 401; n <= 404; ++n) otherInsert(n);
  Insert(405);
  ExpectSound();
  // With nothing edited in between it is the same insert.
  EXPECT_FALSE(FTree->FindIndexKey(Key(1).data()));
  Insert(1);
  ExpectSound();
}

// A tree that keeps the ways of its earlier inserts must write exactly the
// pages a tree that starts every change from nothing writes: the same keys
// through a long-lived tree (with another tree of the same index deleting
// now and then, and inserts that fail part-way on a full file) and through
// a fresh tree per change leave two index files equal byte for byte. The
// long-lived tree's inserts also tell each key's rank.
TEST_F(IndexTreeTest, InsertsAlongEarlierWaysWriteTheSameBytesAsFreshTrees) {
  const std::vector<std::pair<std::string, TTreeShape>> shapes = ChangeShapes();
  constexpr int Count = 400;
  // Each order gives the text of the i-th key; record IDs are i.
  std::vector<int> shuffled(Count);
  for (int i = 0; i < Count; ++i) shuffled[i] = i;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(41));
  const std::vector<std::pair<std::string, std::function<int(int)>>> orders{
      {"rising", [](int i) { return i; }},
      {"falling", [](int i) { return Count - i; }},
      {"equal", [](int) { return 7; }},
      {"random", [&](int i) { return shuffled[i]; }},
      // Slips of three lines on random days: a day's slips follow each other.
      {"slips", [&](int i) { return shuffled[i / 3] % 40 * 1000 + i; }}};
  const auto key = [](const TTreeShape& shape, int text, int id) {
    char value[16];
    std::snprintf(value, sizeof value, "d%06d", text);
    return testing::MakeKey(shape, value, id);
  };
  const auto image = [](TTestPageStore& store) { return StoreImage(store); };
  for (const auto& [shapeName, shape] : shapes) {
    for (const auto& [orderName, text] : orders) {
      if (shape.Unique && orderName == "equal") continue;
      SCOPED_TRACE(shapeName + ", " + orderName);
      TTestPageStore kept(shape, true), fresh(shape, true);
      TIndexTree tree(kept, shape.PageSize), other(kept, shape.PageSize);
      std::set<Bytes> model;
      int failed = 0;
      for (int i = 0; i < Count; ++i) {
        const Bytes k = key(shape, text(i), i);
        // A unique index is looked up first, as a write does.
        if (shape.Unique) {
          ASSERT_FALSE(tree.FindIndexKey(k.data())) << i;
        }
        // In the middle half every insert that splits fails on a full file
        // first.
        const bool full = i >= Count / 4 && i < Count * 3 / 4;
        if (full) {
          kept.FailAllocation(1);
          fresh.FailAllocation(1);
        }
        TIndexTree::TKeyPlace place;
        const int32_t code = ErrorCodeOf([&] { tree.InsertIndexKey(k.data(), i, &place); });
        const int32_t freshCode =
            ErrorCodeOf([&] { TIndexTree(fresh, shape.PageSize).InsertIndexKey(k.data(), i); });
        kept.FailAllocation(0);
        fresh.FailAllocation(0);
        ASSERT_EQ(code, freshCode) << i;
        if (code != 0) {
          ++failed;
          ASSERT_EQ(image(kept), image(fresh)) << "after the failed insert of " << i;
          tree.InsertIndexKey(k.data(), i, &place);
          TIndexTree(fresh, shape.PageSize).InsertIndexKey(k.data(), i);
        }
        const auto at = model.insert(k).first;
        ASSERT_EQ(place.Sequence, std::distance(model.begin(), at) + 1) << i;
        if (i % 37 == 36) {
          const Bytes gone = key(shape, text(i - 20), i - 20);
          other.RemoveIndexKey(gone.data());
          model.erase(gone);
          TIndexTree(fresh, shape.PageSize).RemoveIndexKey(gone.data());
        }
        if (full || i % 25 == 0) {
          ASSERT_EQ(image(kept), image(fresh)) << "after " << i;
        }
      }
      EXPECT_GT(failed, 0);
      EXPECT_EQ(image(kept), image(fresh));
    }
  }
}

// An insert unless present answers as the look-up it replaces: a key the
// index holds is refused and leaves every page, the root, the free page and
// the position as they were; any other key goes in exactly as a plain
// insert puts it, at the same rank. The refused keys stand first, in the
// middle and last in a leaf, and first in the leaf right of the one the
// last insert went into (its way down is the hint the descent tries
// first); the inserted ones end, begin and fill leaves and split them.
TEST_F(IndexTreeTest, AnInsertUnlessPresentRefusesAHeldKeyAndChangesNothing) {
  for (const auto& [name, shape] : ChangeShapes()) {
    SCOPED_TRACE(name);
    TTestPageStore kept(shape, true), plain(shape, true);
    TIndexTree tree(kept, shape.PageSize);
    const auto key = [&](int n) {
      char text[16];
      std::snprintf(text, sizeof text, "k%05d", n);
      return testing::MakeKey(shape, text, n);
    };
    TKeyModel model;
    const auto insert = [&](int n) {
      const Bytes k = key(n);
      TIndexTree::TKeyPlace place;
      ASSERT_TRUE(tree.InsertIndexKeyUnlessPresent(k.data(), n, &place)) << n;
      TIndexTree(plain, shape.PageSize).InsertIndexKey(k.data(), n);
      const auto at = model.emplace(k, n).first;
      EXPECT_EQ(place.Sequence, std::distance(model.begin(), at) + 1) << n;
      ASSERT_EQ(StoreImage(kept), StoreImage(plain)) << "after inserting " << n;
    };
    for (int n = 10; n <= 400; n += 10) insert(n);
    const auto keyNumber = [&](const TPage& page, int32_t pos) {
      return std::atoi(reinterpret_cast<const char*>(page.GetKey(pos)) + 2);
    };
    // The position stands on the first key throughout.
    ASSERT_TRUE(tree.SeekExactKey(key(10).data()));
    const std::vector<int32_t> leaves = TreeLevels(kept).back();
    for (size_t l = 0; l < leaves.size(); ++l) {
      const TPage& leaf = kept.Peek(leaves[l]);
      const int32_t count = leaf.NumberOfKeys();
      const int last = keyNumber(leaf, count);
      std::vector<int> held = {keyNumber(leaf, 1), keyNumber(leaf, (count + 1) / 2), last};
      if (l + 1 < leaves.size()) held.push_back(keyNumber(kept.Peek(leaves[l + 1]), 1));
      // A key after the leaf's last, then the held keys around it.
      insert(last + 1);
      for (int n : held) {
        const Bytes k = key(n);
        const std::vector<Bytes> before = StoreImage(kept);
        EXPECT_TRUE(tree.FindIndexKey(k.data())) << n;
        EXPECT_FALSE(tree.InsertIndexKeyUnlessPresent(k.data(), n)) << n;
        EXPECT_EQ(StoreImage(kept), before) << "after refusing " << n;
        EXPECT_EQ(tree.FCurKeyCounter, 1);
        EXPECT_EQ(Bytes(tree.GetCurrentKey(), tree.GetCurrentKey() + shape.KeySize()), key(10));
      }
      insert(keyNumber(leaf, 1) + 2);
    }
    const auto faults = CheckTree(kept, model);
    EXPECT_TRUE(faults.empty()) << testing::JoinLines(faults);
  }
}

TEST_F(IndexTreeTest, WithoutKeyStatisticsCountsStayUntouched) {
  TTreeShape shape = SmallPages();
  shape.NoStatistics = true;
  Open(shape);
  InsertRange(1, 40);
  for (int n = 1; n <= 40; n += 3) Delete(n);
  ExpectSound();
  for (const auto& level : TreeLevels(*FStore)) {
    for (int32_t number : level) {
      const TPage& page = Page(number);
      if (page.IsLeaf()) continue;
      EXPECT_EQ(page.MaximumKeys(), int32_t(page.BufferSize() / (220 + 4)));
      for (int32_t i = 1; i <= page.NumberOfKeys(); ++i) EXPECT_EQ(page.GetLowerKeyCount(i), 0);
    }
  }
}

TEST_F(IndexTreeTest, DamagedTreesRaiseIndexCorruption) {
  Open(SmallPages());
  InsertRange(1, 30);
  const auto leaves = TreeLevels(*FStore).back();
  // A leaf level whose links run in a circle cannot keep a filtered step
  // going for ever.
  TPage* last = nullptr;
  ASSERT_TRUE(FStore->GetPage(leaves.back(), last));
  last->SetRightNumber(leaves.front());
  FStore->PutPage(last);
  TDataBitmap none;
  none.SetBitCount(30);
  FTree->FFilterBitmap = &none;
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = 30;
  {
    TLeafWalk walk;
    ASSERT_TRUE(FTree->SeekSequenceNumber(1, walk));
    EXPECT_EQ(ErrorCodeOf([&] { FTree->StepNextFilteredKey(walk); }), KORVAL_INDEXCORRUPT);
  }
  // A child link past the end of the file.
  TPage* root = nullptr;
  ASSERT_TRUE(FStore->GetPage(Root(), root));
  root->SetRecordNumber(1, 999);
  FStore->PutPage(root);
  EXPECT_EQ(ErrorCodeOf([&] { FTree->FindIndexKey(Key(1).data()); }), KORVAL_INDEXCORRUPT);
  EXPECT_FALSE(FTree->VerifyIndexPage(Root(), nullptr, std::nullopt));
  EXPECT_EQ(FStore->HeldPages(), 0);
  // A root that is not a root page.
  ASSERT_TRUE(FStore->GetPage(Root(), root));
  root->SetPageType(PAGETYPE_INTERNAL);
  FStore->PutPage(root);
  bool retry = false;
  EXPECT_EQ(ErrorCodeOf([&] { FTree->SeekKeyCounted(Key(1).data(), retry); }), KORVAL_INDEXCORRUPT);
  EXPECT_EQ(FStore->HeldPages(), 0);
}

}  // namespace
}  // namespace korval
