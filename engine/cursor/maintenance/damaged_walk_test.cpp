// Damaged index files never keep a walk going: leaves linked in a circle
// and a sibling without keys (which a reader takes for another process's
// change and retries) end every walk, in every order and both ways, with
// the records it could reach (each once) or the index corruption error;
// verification reports them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/btree/page_header_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::TMaintenanceWorld;

constexpr int32_t RECORDS = 400;
constexpr size_t PAGE_SIZE = 1024;  // as CodeNameTextDefinition sets it
constexpr int32_t WALK_LIMIT = 100 * RECORDS;

class DamagedWalk : public ::testing::Test {
protected:
  DamagedWalk() {
    FWorld.Create("t", testing::CodeNameTextDefinition());
    Fill();
    FWorld.Close();
    FIndex = FWorld.Folder().ReadNative("t.idx");
  }

  void Fill() {
    testing::AppendCodesAndNames(FWorld, "t", RECORDS, [](int32_t code) {
      return "name " + std::to_string((code * 7919) % RECORDS);
    });
  }

  static size_t PageAt(int32_t number) {
    return static_cast<size_t>(INDEX_FILE_HEADER_SIZE) + size_t(number - 1) * PAGE_SIZE;
  }
  uint8_t* Page(std::string& image, int32_t number) {
    return reinterpret_cast<uint8_t*>(image.data()) + PageAt(number);
  }

  // Leaf pages with a right sibling, as (page, sibling).
  std::vector<std::pair<int32_t, int32_t>> LinkedLeaves() {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const auto pages = static_cast<int32_t>((FIndex.size() - INDEX_FILE_HEADER_SIZE) / PAGE_SIZE);
    for (int32_t n = 1; n <= pages; ++n) {
      const uint8_t* page = Page(FIndex, n);
      const auto right = static_cast<int32_t>(DecodeFixed32(page + 7));
      if (page[0] == PAGETYPE_LEAF && right != 0) pairs.emplace_back(n, right);
    }
    return pairs;
  }

  // The leaves of the primary index, first to last: its keys are record
  // IDs, stored whole (key, then record number) from the page header on.
  std::vector<int32_t> PrimaryLeaves() {
    const TIndexHeader header = DecodeIndexHeader(
        std::span(reinterpret_cast<const uint8_t*>(FIndex.data()), INDEX_HEADER_SIZE), nullptr);
    int32_t n = header.RootPages[PRIMARY_INDEX_POS];
    while (!IsLeafPageType(Page(FIndex, n)[0]))
      n = static_cast<int32_t>(DecodeFixed32(Page(FIndex, n) + PAGE_HEADER_SIZE + RECORDID_KEY_SIZE));
    std::vector<int32_t> leaves;
    for (; n != 0; n = static_cast<int32_t>(DecodeFixed32(Page(FIndex, n) + 7))) leaves.push_back(n);
    return leaves;
  }
  static uint8_t* PrimaryKey(uint8_t* page, int32_t entry) {
    return page + PAGE_HEADER_SIZE + size_t(entry - 1) * (RECORDID_KEY_SIZE + 4);
  }

  // The records of a walk of the primary index into `read`, up to
  // WALK_LIMIT of them (those read before an error too).
  void Walk(bool forward, std::vector<int32_t>& read) {
    const auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    cursor->Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    if (forward)
      cursor->Navigation().SetToBegin();
    else
      cursor->Navigation().SetToEnd();
    while (read.size() <= size_t(WALK_LIMIT) &&
           (forward ? cursor->Navigation().GetNextRecord(nullptr)
                    : cursor->Navigation().GetPriorRecord(nullptr)) == 0)
      read.push_back(cursor->Navigation().PhysicalRecordNumber());
  }

  // Every order both ways on the damaged file (file order too: its live
  // records come from the primary index's keys): each walk ends, at the end of
  // the order or with the index corruption error, and delivers no record
  // twice (it stops at the first page it meets again). Verification finds
  // the damage that the walks would otherwise pass over.
  void ExpectEveryWalkEnds(const std::string& damaged, const std::string& what) {
    FWorld.Folder().WriteNative("t.idx", damaged);
    FWorld.Reopen();
    EXPECT_FALSE(VerifyTable(*FWorld.Cursor("t"))) << what;
    for (const uint8_t pos : {PHYSICAL_ORDER_POS, uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
      for (const bool forward : {true, false}) {
        int32_t read = 0;
        const int32_t code =
            ErrorCodeOf([&] { read = testing::WalkOrder(FWorld, "t", pos, forward, WALK_LIMIT); });
        EXPECT_LE(read, RECORDS) << what << " index " << int(pos) << (forward ? " fwd" : " back");
        EXPECT_TRUE(code == 0 || code == KORVAL_INDEXCORRUPT)
            << what << " index " << int(pos) << " code " << code;
      }
    }
    FWorld.Close();
  }

  TMaintenanceWorld FWorld;
  std::string FIndex;
};

TEST_F(DamagedWalk, LeavesLinkedInACircleEndTheWalk) {
  const auto pairs = LinkedLeaves();
  ASSERT_GE(pairs.size(), 3u);
  for (const auto& [page, sibling] : {pairs.front(), pairs[pairs.size() / 2], pairs.back()}) {
    std::string damaged = FIndex;
    // The sibling leads back to the page, forwards and backwards.
    EncodeFixed32(Page(damaged, sibling) + 7, static_cast<uint32_t>(page));
    EncodeFixed32(Page(damaged, page) + 3, static_cast<uint32_t>(sibling));
    ExpectEveryWalkEnds(damaged, "circle at " + std::to_string(page));
  }
}

TEST_F(DamagedWalk, ASiblingWithoutKeysEndsTheWalk) {
  const auto pairs = LinkedLeaves();
  ASSERT_GE(pairs.size(), 3u);
  for (const auto& [page, sibling] : {pairs.front(), pairs[pairs.size() / 2], pairs.back()}) {
    std::string damaged = FIndex;
    EncodeFixed16(Page(damaged, sibling) + 1, 0);
    ExpectEveryWalkEnds(damaged, "empty sibling of " + std::to_string(page));
  }
}

// A sibling without keys sends the walk back to its last key by a seek;
// in a leaf whose keys fall short of their last that seek stands before
// it, and a walk that went on from there would give the last record on
// every step. Raised keys (one, or two that walk on to the last again)
// end the walk instead.
TEST_F(DamagedWalk, ALeafWhoseKeysFallEndsTheWalk) {
  const std::vector<int32_t> leaves = PrimaryLeaves();
  ASSERT_GE(leaves.size(), 3u);
  for (const int32_t raised : {1, 2}) {
    for (const size_t at : {size_t{0}, leaves.size() / 2}) {
      std::string damaged = FIndex;
      uint8_t* page = Page(damaged, leaves[at]);
      const int32_t keys = DecodeFixed16(page + 1);
      // Entries keys − raised … keys − 1 take the last key plus 1, 2 ….
      for (int32_t r = 1; r <= raised; ++r) {
        uint8_t* key = PrimaryKey(page, keys - raised - 1 + r);
        std::copy_n(PrimaryKey(page, keys), RECORDID_KEY_SIZE, key);
        key[RECORDID_KEY_SIZE - 1] = static_cast<uint8_t>(key[RECORDID_KEY_SIZE - 1] + r);
      }
      EncodeFixed16(Page(damaged, leaves[at + 1]) + 1, 0);
      FWorld.Folder().WriteNative("t.idx", damaged);
      FWorld.Reopen();
      for (const bool forward : {true, false}) {
        std::vector<int32_t> read;
        const int32_t code = ErrorCodeOf([&] { Walk(forward, read); });
        const std::string what = std::to_string(raised) + " raised in leaf " +
                                 std::to_string(leaves[at]) + (forward ? " fwd" : " back");
        EXPECT_LE(read.size(), size_t(WALK_LIMIT)) << what;
        EXPECT_TRUE(code == 0 || code == KORVAL_INDEXCORRUPT) << what << " code " << code;
        EXPECT_TRUE(!forward || code == KORVAL_INDEXCORRUPT) << what;
        // One raised key is found at the first record that would come again.
        std::sort(read.begin(), read.end());
        const bool twice = std::adjacent_find(read.begin(), read.end()) != read.end();
        EXPECT_FALSE(raised == 1 && twice) << what;
      }
      FWorld.Close();
    }
  }
}

// A leaf whose right link passes over its sibling: a forward walk ends
// quietly short of the records the header counts, so only verification
// can tell.
TEST_F(DamagedWalk, ALinkPassingOverALeafIsFoundByVerification) {
  bool shortWalk = false;
  for (const auto& [page, sibling] : LinkedLeaves()) {
    std::string damaged = FIndex;
    const uint32_t beyond = DecodeFixed32(Page(damaged, sibling) + 7);
    if (beyond == 0) continue;
    EncodeFixed32(Page(damaged, page) + 7, beyond);
    FWorld.Folder().WriteNative("t.idx", damaged);
    FWorld.Reopen();
    // The leaf may be one of the full-text index, which no order walks.
    for (const uint8_t pos : {uint8_t{0}, uint8_t{1}, uint8_t{2}})
      shortWalk = shortWalk || testing::WalkOrder(FWorld, "t", pos, true, WALK_LIMIT) < RECORDS;
    if (shortWalk) {
      EXPECT_FALSE(VerifyTable(*FWorld.Cursor("t"))) << "page " << page;
      break;
    }
  }
  EXPECT_TRUE(shortWalk);
  FWorld.Close();
}

// A root link that names another index's root. The cache keeps a page
// decoded for the index that read it first; a seek in the other index,
// whose keys are longer, meets those entries and must end with the
// corruption error instead of comparing its keys past them.
TEST_F(DamagedWalk, ARootOfAnotherIndexEndsTheSeek) {
  constexpr size_t ROOT_PAGES = 34;  // RootPages in the index header
  std::string damaged = FIndex;
  uint8_t* roots = reinterpret_cast<uint8_t*>(damaged.data()) + ROOT_PAGES;
  // ByName (position 2) takes the root of ByCode (position 1).
  EncodeFixed32(roots + 2 * 4, DecodeFixed32(roots + 1 * 4));
  FWorld.Folder().WriteNative("t.idx", damaged);
  FWorld.Reopen();
  const auto cursor = FWorld.Cursor("t");
  cursor->OpenCursor();
  std::vector<uint8_t> record(cursor->RecordSize());
  // ByCode itself is whole; its walk caches its pages.
  cursor->Indexes().SetIndexPos(1);
  cursor->Navigation().SetToBegin();
  int32_t read = 0;
  while (read <= RECORDS && cursor->Navigation().GetNextRecord(record.data()) == 0) ++read;
  EXPECT_EQ(read, RECORDS);
  cursor->Writer().InitRecord(record.data());
  cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>("name 7"));
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor->Indexes().SetIndexPos(2);
              cursor->Search().Find(false, record.data(), 1, false, 0, nullptr);
            }),
            KORVAL_INDEXCORRUPT);
  cursor->CloseCursor(false);
}

}  // namespace
}  // namespace korval
