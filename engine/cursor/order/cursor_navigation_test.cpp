// Navigation in every order of a table against an ordered model: forward and
// backward reads, positioning by record number, moves past the ends,
// bookmarks and keyed seeks. Fixed seed; the table has a few hundred records
// over several leaves per index, some deleted.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/model_fake_table.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::TFakeDirectory;
using testing::TFakeIndex;
using testing::TFakeTable;

using testing::BY_ID;
using testing::BY_ID_DOWN;
using testing::BY_NAME;
using testing::MODEL_ORDERS;
using testing::TModelRecord;

using testing::Int32Bytes;
using testing::TextBytes;

// Keeps a table and a plain in-memory list of its live records side by side, so that what the
// cursor reads can be compared with the list sorted the same way. FTable and FModel are separate:
// a test that adds or deletes records in the table and goes on comparing has to make the same
// change in the model. FTable.ChangeStamps() is the other half of such a change; it makes the
// table look changed by another writer, which the cursor then has to notice by itself.
class CursorNavigation : public testing::FakeCursorTest<> {
protected:
  // The order matters: the base class has set up the table with its fields and indexes before this
  // body runs, the model is built with the table next, and the cursor opens last, on the finished
  // table.
  CursorNavigation() : FakeCursorTest(testing::ModelFakeFields(), testing::ModelFakeIndexes()) {
    FModel = testing::BuildFakeModel(FTable);
    FCursor = Open();
  }

  // Returns a sorted copy, a snapshot of the model at the time of the call. After a change to
  // FModel it has to be asked for again. Position k of the cursor (1-based) corresponds to element
  // k - 1.
  std::vector<TModelRecord> Ordered(uint8_t indexPos) const {
    return testing::OrderedModel(FModel, indexPos);
  }

  // Reads through GetCurrentRecord, so it also checks that the cursor stands on a record: at BOF
  // or EOF the code is not 0, the expectation fails and the buffer is zeroed. Tests that look at
  // the record under an EOF or BOF mark read GetCurrentRecordBuffer instead.
  int32_t CurrentRecordID() {
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    EXPECT_EQ(FCursor->Navigation().GetCurrentRecord(buffer.data()), 0);
    return GetRecordID(buffer.data());
  }

  std::vector<int32_t> ReadForward() { return testing::ReadForward(*FCursor); }
  std::vector<int32_t> ReadBackward() { return testing::ReadBackward(*FCursor); }
  static std::vector<int32_t> IDs(const std::vector<TModelRecord>& records) {
    return testing::ModelIDs(records);
  }

  std::vector<TModelRecord> FModel;
  // Members of a derived class are destroyed before those of its base, so the cursor goes while
  // the table it was opened on still exists.
  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorNavigation, ReadsEveryOrderForwardAndBackward) {
  // Several leaves per index, so that reads cross pages and descents pass
  // internal pages.
  ASSERT_EQ(FModel.size(), 240u);
  // Guards the test's own premise. With fewer pages the indexes could shrink to a single leaf, and
  // the reads below would pass without crossing from one page to the next.
  ASSERT_GT(FTable.PhysicalPagesUsed(), 12);
  for (uint8_t order : MODEL_ORDERS) {
    SCOPED_TRACE(int(order));
    FCursor->Indexes().SetIndexPos(order);
    const std::vector<int32_t> expected = IDs(Ordered(order));
    EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(ReadForward(), expected);
    EXPECT_TRUE(FCursor->IsEOF());
    // The backward read delivers the last record first, so it is turned round before the
    // comparison with the same expected list.
    std::vector<int32_t> backward = ReadBackward();
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_TRUE(FCursor->IsBOF());
  }
  // Page accounting after all orders were read both ways: a step that fetched a page without
  // giving it back would leave the count above 0.
  EXPECT_EQ(FTable.HeldPages(), 0);
  EXPECT_EQ(FTable.BadReleases(), 0);
}

// Each step checks three things in turn from a random start: positioning by number, a relative
// move, and the way back by a bookmark. The random sequence is seeded with a constant, so a
// failing step comes again at the same place.
TEST_F(CursorNavigation, RecordNumbersMovesAndBookmarksAgreeWithTheModel) {
  std::mt19937 random(7);
  for (uint8_t order : MODEL_ORDERS) {
    SCOPED_TRACE(int(order));
    FCursor->Indexes().SetIndexPos(order);
    const std::vector<TModelRecord> ordered = Ordered(order);
    const int32_t n = static_cast<int32_t>(ordered.size());
    const bool physical = order == PHYSICAL_ORDER_POS;
    for (int step = 0; step < 150; ++step) {
      // Gives 1 to n, the 1-based numbers SetToRecordNumber takes; with n = 240 a remainder of 239
      // becomes 240, the last record.
      const int32_t k = 1 + static_cast<int32_t>(random() % n);
      FCursor->Navigation().SetToRecordNumber(k);
      ASSERT_EQ(CurrentRecordID(), ordered[k - 1].RecordID) << "record number " << k;
      if (!physical) {
        EXPECT_EQ(FCursor->Navigation().RecordNumber(), k);
      }

      // The remainder 0 to 80 becomes a move of -40 to 40. The cast comes before the subtraction
      // because the generator's values are unsigned: a remainder of 10 less 40 would otherwise
      // wrap round to a huge number instead of giving -30.
      const int32_t by = static_cast<int32_t>(random() % 81) - 40;
      FCursor->Navigation().MoveBy(by);
      // The checks below read the cursor's own buffer, so the record at the new position is loaded
      // into it first. GetCurrentRecord would not do here: past an end it answers with a code and
      // a zeroed buffer, and the record under the mark could not be compared.
      FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
      int32_t target = k + by;
      // Both flags are taken before target is corrected. With n = 240, a move of 20 from 230 aims
      // at 250: EOF, and the expected record is number 240 in index order but still 230 in
      // physical order. A move of -10 from 5 aims at -5: BOF, with record 1 or 5. Landing exactly
      // on 240 or 1 sets no mark.
      const bool pastEnd = target > n;
      const bool pastBegin = target < 1;
      // Index order stops on the last (first) record; physical order stays.
      if (pastEnd) target = physical ? k : n;
      if (pastBegin) target = physical ? k : 1;
      EXPECT_EQ(FCursor->IsEOF(), pastEnd) << "move " << by << " from " << k;
      EXPECT_EQ(FCursor->IsBOF(), pastBegin) << "move " << by << " from " << k;
      std::vector<uint8_t> buffer(FCursor->RecordSize());
      std::copy_n(FCursor->GetCurrentRecordBuffer(), buffer.size(), buffer.begin());
      ASSERT_EQ(GetRecordID(buffer.data()), ordered[target - 1].RecordID);

      // The buffer is sized anew because the bookmark's length depends on the active order.
      std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize());
      FCursor->Bookmarks().GetBookmark(bookmark.data());
      // Moves the cursor elsewhere, so that the bookmark has to bring it back. An EOF or BOF mark
      // that was set when the bookmark was taken does not return with it: CurrentRecordID below
      // expects code 0.
      FCursor->Navigation().SetToRecordNumber(1 + static_cast<int32_t>(random() % n));
      EXPECT_TRUE(FCursor->Bookmarks().SetToBookmark(bookmark.data(), false));
      EXPECT_EQ(CurrentRecordID(), ordered[target - 1].RecordID);
    }
  }
}

// Walks search values from below zero to 2000 and compares each soft seek with a binary search in
// the sorted model. The return value tells only whether the exact key exists; where the cursor
// ends up is checked separately.
TEST_F(CursorNavigation, SeekKeyFindsExactKeysAndSoftSeeksToTheNextGreater) {
  FCursor->Indexes().SetIndexPos(BY_ID);
  const std::vector<TModelRecord> ordered = Ordered(BY_ID);
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  for (int32_t v = -950; v <= 2000; v += 13) {
    SCOPED_TRACE(v);
    const auto bytes = Int32Bytes(v);
    FCursor->Values().PutField(1, record.data(), bytes.data());
    // The key is built for the active index from the record buffer, which is why the index is
    // selected before the loop and the ID is put into field 1 before each call. The key buffer has
    // the maximum size, so it fits whichever index is active.
    FCursor->Keys().GetKeyValues(record.data(), key.data());
    // First record with an ID not below v: the exact one when it exists, else the next greater.
    // This is the record a soft seek has to stand on, and end() stands for a value above every ID.
    const auto next = std::lower_bound(ordered.begin(), ordered.end(), v,
                                       [](const TModelRecord& r, int32_t x) { return r.ID < x; });
    const bool exists = next != ordered.end() && next->ID == v;
    EXPECT_EQ(FCursor->Keys().SeekKey(key.data(), true, false), exists);
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    const int32_t id = GetRecordID(FCursor->GetCurrentRecordBuffer());
    // Above the greatest key the seek reports EOF but still stands on the last record, so the
    // cursor's buffer holds that one and not a blank.
    if (next == ordered.end()) {
      EXPECT_TRUE(FCursor->IsEOF());
      EXPECT_EQ(id, ordered.back().RecordID);
    } else {
      EXPECT_FALSE(FCursor->IsEOF());
      EXPECT_EQ(id, next->RecordID);
    }
  }
}

// A seek makes the record it stands on current at once: GetCurrentRecord
// reads it without a refresh of the caller's.
TEST_F(CursorNavigation, SeekKeyMakesTheRecordItStandsOnCurrent) {
  FCursor->Indexes().SetIndexPos(BY_ID);
  const std::vector<TModelRecord> ordered = Ordered(BY_ID);
  struct TCase {
    const char* Name;
    int32_t ID;
    bool Soft;
    bool Found;
    int32_t ExpectedID;  // the ID of the record current afterwards
    bool EOF_;
  };
  // These are references into `ordered`, which therefore must stay unchanged while the cases are
  // built.
  const TModelRecord& middle = ordered[ordered.size() / 2];
  const TModelRecord& last = ordered.back();
  const TCase cases[] = {
      {"exact, hard", middle.ID, false, true, middle.ID, false},
      {"exact, soft", ordered[3].ID, true, true, ordered[3].ID, false},
      {"between two keys, soft", ordered[7].ID - 1, true, false, ordered[7].ID, false},
      {"above every key, soft", last.ID + 1, true, false, last.ID, true},
      // A hard seek that finds nothing leaves the position (on record 5).
      {"missing, hard", -899, false, false, ordered[4].ID, false},
  };
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  std::vector<uint8_t> current(FCursor->RecordSize(), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Gives every case the same start, ordered[4]. The case with the missing key relies on it: its
    // expected record is the one set here. For the others it makes sure the seek has to move the
    // cursor or at least confirm its place.
    FCursor->Navigation().SetToRecordNumber(5);
    FCursor->Values().PutField(1, record.data(), Int32Bytes(c.ID).data());
    FCursor->Keys().GetKeyValues(record.data(), key.data());
    EXPECT_EQ(FCursor->Keys().SeekKey(key.data(), c.Soft, false), c.Found);
    EXPECT_EQ(FCursor->IsEOF(), c.EOF_);
    // No RefreshCurrentRecord stands between the seek and this call, unlike in the test above:
    // that the seek alone made the record current is the point here.
    const uint16_t code = FCursor->Navigation().GetCurrentRecord(current.data());
    EXPECT_EQ(code, c.EOF_ ? KORVAL_EOF : 0);
    // At EOF the position still designates the last record.
    int32_t id = 0;
    bool blank = true;
    // Taken from the cursor's buffer and not from `current`, which GetCurrentRecord zeroes when it
    // returns KORVAL_EOF.
    FCursor->Values().GetField(1, FCursor->GetCurrentRecordBuffer(),
                               reinterpret_cast<uint8_t*>(&id), blank);
    EXPECT_EQ(id, c.ExpectedID);
    if (code == 0) {
      EXPECT_EQ(GetRecordID(current.data()), GetRecordID(FCursor->GetCurrentRecordBuffer()));
    }
  }
}

// A failed hard seek must leave the position itself alone, not just the copied record: the refresh
// after it loads the record at the position again, and it has to be the one read before the seek.
TEST_F(CursorNavigation, HardSeekOfAMissingKeyLeavesThePosition) {
  FCursor->Indexes().SetIndexPos(BY_ID);
  FCursor->Navigation().SetToRecordNumber(5);
  const int32_t before = CurrentRecordID();
  std::vector<uint8_t> record(FCursor->RecordSize(), 0);
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  const auto bytes = Int32Bytes(-899);  // ids are 7k − 900: never −899
  FCursor->Values().PutField(1, record.data(), bytes.data());
  FCursor->Keys().GetKeyValues(record.data(), key.data());
  EXPECT_FALSE(FCursor->Keys().SeekKey(key.data(), false, false));
  FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), before);
}

// Switching the order looks up the current record in the new order and stays on it. The sequence
// passes from one index to another, to physical order, and back to an index, so the record has to
// be carried over between keys and plain record numbers in both directions.
TEST_F(CursorNavigation, ChangedIndexKeepsTheCurrentRecord) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  FCursor->Navigation().SetToRecordNumber(17);
  const int32_t id = CurrentRecordID();
  for (uint8_t order : {BY_ID, PHYSICAL_ORDER_POS, PRIMARY_INDEX_POS, BY_NAME}) {
    FCursor->Indexes().SetIndexPos(order);
    EXPECT_EQ(CurrentRecordID(), id) << int(order);
  }
  // Selecting by name has to arrive at the same index position as selecting by number, and it
  // keeps the current record in the same way.
  FCursor->Indexes().SetIndexName("byid");
  EXPECT_EQ(FCursor->Indexes().IndexPos(), BY_ID);
  EXPECT_EQ(CurrentRecordID(), id);
}

// A bookmark belongs to the order it was taken in, and its size is that
// order's: the record number (4 bytes) in physical order, the key in index
// order (a non-unique key with its record ID). It stays good across changes
// of the order: back in its own order it leads to its record again.
TEST_F(CursorNavigation, BookmarksKeepTheirOrdersSizeAndLeadBackAfterIndexChanges) {
  struct TCase {
    uint8_t Order;
    int32_t Size;
  };
  const TCase cases[] = {
      {PHYSICAL_ORDER_POS, 4},
      {BY_ID, 1 + 4},         // not-null byte, integer
      {BY_ID_DOWN, 1 + 4},    // the same, descending
      {BY_NAME, 1 + 11 + 4},  // not-null byte, 10 characters and a zero, record ID
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Order));
    FCursor->Indexes().SetIndexPos(c.Order);
    ASSERT_EQ(FCursor->Bookmarks().GetBookmarkSize(), c.Size);
    FCursor->Navigation().SetToBegin();
    // From before the first record, 23 steps lead onto the 23rd one. A null buffer moves without
    // copying.
    for (int i = 0; i < 23; ++i) ASSERT_EQ(FCursor->Navigation().GetNextRecord(nullptr), 0);
    const int32_t id = CurrentRecordID();
    std::vector<uint8_t> bookmark(static_cast<size_t>(FCursor->Bookmarks().GetBookmarkSize()));
    FCursor->Bookmarks().GetBookmark(bookmark.data());
    for (uint8_t other : MODEL_ORDERS) {
      FCursor->Indexes().SetIndexPos(other);
      // Changing the index keeps the current record, so without this move the cursor could still
      // stand on the bookmarked record, and SetToBookmark would be checked without having to move.
      // The list of other orders includes the bookmark's own.
      FCursor->Navigation().SetToEnd();
      FCursor->Indexes().SetIndexPos(c.Order);
      ASSERT_EQ(FCursor->Bookmarks().GetBookmarkSize(), c.Size);
      EXPECT_TRUE(FCursor->Bookmarks().SetToBookmark(bookmark.data(), false)) << int(other);
      EXPECT_EQ(CurrentRecordID(), id) << int(other);
    }
  }
}

// The table reports a change in the middle of a read although no record differs. The cursor has to
// find its place again and go on: the list must come out with nothing skipped and nothing
// delivered twice.
TEST_F(CursorNavigation, ChangesReportedByFetchesAreAbsorbed) {
  for (uint8_t order : MODEL_ORDERS) {
    SCOPED_TRACE(int(order));
    FCursor->Indexes().SetIndexPos(order);
    const std::vector<int32_t> expected = IDs(Ordered(order));
    for (int32_t at : {2, 5, 40}) {
      FCursor->Navigation().SetToBegin();
      // Armed after SetToBegin, so the report can fall only into the reads below and not into the
      // positioning. The three values place it at different depths of the read.
      FTable.ReportChangeAtFetch(at);
      std::vector<int32_t> ids;
      std::vector<uint8_t> buffer(FCursor->RecordSize());
      // Stops at the first code other than 0, before the zeroed buffer of the end could be taken
      // for a record.
      while (FCursor->Navigation().GetNextRecord(buffer.data()) == 0)
        ids.push_back(GetRecordID(buffer.data()));
      EXPECT_EQ(ids, expected) << "change at fetch " << at;
    }
  }
  // A read that is given up half way and started again must also give back the pages it had
  // fetched by then.
  EXPECT_EQ(FTable.HeldPages(), 0);
}

// The cursor stands in the middle of an index whose keys all vanish without any change being
// announced. The move can't rely on a warning and has to cope with what it finds in the pages. BOF
// and EOF together mean that there is no record to stand on.
TEST_F(CursorNavigation, AMoveOverPagesEmptiedUnderneathEndsWithoutAPosition) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  FCursor->Navigation().SetToRecordNumber(100);
  // Every key goes, and with them the pages, while the stamps stay (as a
  // writer of this process would leave them until it flushes).
  for (const TModelRecord& r : FModel) FTable.DeleteRecord(r.Number);
  FCursor->Navigation().MoveBy(1);
  EXPECT_TRUE(FCursor->IsBOF());
  EXPECT_TRUE(FCursor->IsEOF());
  EXPECT_EQ(FTable.HeldPages(), 0);
}

// Puts a wrong root page number into the table twice and expects KORVAL_INDEXCORRUPT each time,
// instead of a read of wrong pages. Afterwards the right root goes back, and the same cursor has
// to work again.
TEST_F(CursorNavigation, ADamagedRootIsIndexCorruption) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  // A root beyond the file, and a root that is a leaf of a deeper tree.
  const int32_t root = FTable.GetRootPageNumber(BY_NAME);
  // The first value is a page number beyond the file. -1 is no page number but the sign to look up
  // a real leaf below.
  for (int32_t bad : {FTable.PhysicalPagesUsed() + 5, -1}) {
    int32_t page = bad;
    if (bad < 0) {
      // The first leaf: the leftmost child all the way down.
      TCursorPages pages(FTable, nullptr, {});
      pages.SelectIndexPos(BY_NAME);
      page = root;
      for (;;) {
        TPage* p = nullptr;
        ASSERT_TRUE(pages.GetPage(page, p));
        const bool leaf = p->IsLeaf();
        // Everything needed from the page is read before PutPage gives it back; the pointer isn't
        // used after that. On an internal page the first entry leads to the leftmost child. On a
        // leaf the value is read too but not used, because the loop ends there.
        const int32_t child = p->GetRecordNumber(1);
        pages.PutPage(p);
        if (leaf) break;
        page = child;
      }
    }
    FTable.SetRootPageNumber(BY_NAME, page);
    try {
      FCursor->Navigation().SetToBegin();
      // Records the failure without leaving the test, so that the second value is still tried and
      // the root is restored below.
      ADD_FAILURE() << "no error for root " << page;
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_INDEXCORRUPT);
      EXPECT_NE(std::string(e.what()).find("Index page buffers corrupt in the table 'kamoku'"),
                std::string::npos)
          << e.what();
    }
  }
  FTable.SetRootPageNumber(BY_NAME, root);
  // After two thrown errors the cursor has to position itself as usual, and the page count shows
  // that the error paths gave back what they held.
  FCursor->Navigation().SetToBegin();
  EXPECT_EQ(FTable.HeldPages(), 0);
}

// Simulates a second process at work on the table while this cursor stands on a known record. If
// that record survives, the cursor stays on it; if it is deleted, the cursor moves to the next one
// in the order, or to the last with EOF. The changes add up over the 80 steps.
TEST_F(CursorNavigation, OtherWritersChangesKeepTheCursorOnItsRecordOrTheNextOne) {
  std::mt19937 random(99);
  int32_t nextID = 5000;
  for (int step = 0; step < 80; ++step) {
    const uint8_t order = MODEL_ORDERS[random() % std::size(MODEL_ORDERS)];
    SCOPED_TRACE("step " + std::to_string(step) + " order " + std::to_string(order));
    FCursor->Indexes().SetIndexPos(order);
    std::vector<TModelRecord> ordered = Ordered(order);
    const size_t k = random() % ordered.size();
    FCursor->Navigation().SetToRecordNumber(1);
    // k counts from 0, so the move from record 1 ends on ordered[k]; k = 0 stays where it is.
    FCursor->Navigation().MoveBy(static_cast<int32_t>(k));
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    // A copy, not a reference: `ordered` is assigned anew after the change, and the deleted
    // record's key is still needed to find its successor.
    const TModelRecord current = ordered[k];
    ASSERT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), current.RecordID);

    // Another process adds a record and deletes one (sometimes the current).
    const std::string name(1 + random() % 3, static_cast<char>('A' + random() % 4));
    const int32_t number = FTable.AddRecord({Int32Bytes(nextID), TextBytes(name)});
    // The first two members are the record number and the record ID, which are the same in this
    // table. The ID is raised here and not in the line above, so both the table and the model get
    // the same value.
    FModel.push_back({number, number, nextID++, name});
    const bool deleteCurrent = random() % 4 == 0;
    // An index into the order as it was before the addition, so the new record is never the one
    // deleted. A random victim can also happen to be the current record, which is why hitsCurrent
    // compares record IDs and does not rely on deleteCurrent.
    const size_t victim = deleteCurrent ? k : random() % ordered.size();
    const bool hitsCurrent = ordered[victim].RecordID == current.RecordID;
    FTable.DeleteRecord(ordered[victim].Number);
    FModel.erase(std::find_if(FModel.begin(), FModel.end(), [&](const TModelRecord& r) {
      return r.RecordID == ordered[victim].RecordID;
    }));
    FTable.ChangeStamps();

    std::vector<uint8_t> buffer(FCursor->RecordSize());
    // Called without a refresh: GetCurrentRecord itself has to see the changed stamps and correct
    // the position before it copies a record.
    const uint16_t code = FCursor->Navigation().GetCurrentRecord(buffer.data());
    ordered = Ordered(order);
    if (!hitsCurrent) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(GetRecordID(buffer.data()), current.RecordID);
    } else {
      // The next record in the order, or the last one at EOF.
      const auto next = std::find_if(ordered.begin(), ordered.end(), [&](const TModelRecord& r) {
        return testing::ModelSortKey(order, r) > testing::ModelSortKey(order, current);
      });
      const int32_t id = GetRecordID(FCursor->GetCurrentRecordBuffer());
      if (next == ordered.end()) {
        EXPECT_EQ(code, KORVAL_EOF);
        EXPECT_EQ(id, ordered.back().RecordID);
      } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(id, next->RecordID);
      }
    }
    // A full read after every change shows that the cursor can still walk the whole order, not
    // just find its one record.
    EXPECT_EQ(ReadForward(), IDs(ordered));
  }
}

TEST_F(CursorNavigation, RecordBlocksFollowTheOrder) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  const std::vector<int32_t> expected = IDs(Ordered(BY_NAME));
  const int32_t size = FCursor->RecordSize();
  const int32_t bookmarkSize = FCursor->Bookmarks().GetBookmarkSize();
  std::vector<uint8_t> records(size * 10);
  std::vector<uint8_t> bookmarks(bookmarkSize * 10);
  const auto idAt = [&](int32_t slot) { return GetRecordID(records.data() + slot * size); };

  // The count goes in as the number of slots and comes back as the number of records delivered, so
  // it is set again before each call. Otherwise a short block would shrink the next request.
  int32_t count = 10;
  EXPECT_EQ(FCursor->Navigation().ReadFirstRecordBlock(count, records.data(), bookmarks.data()), 0);
  ASSERT_EQ(count, 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(idAt(i), expected[i]);
  count = 10;
  // Continues behind the first block, which has left the cursor on its tenth record; the first
  // slot is therefore expected[10].
  EXPECT_EQ(FCursor->Navigation().ReadNextRecordBlock(count, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(idAt(0), expected[10]);

  // Three records before the fourth: the prior block compacts them to the front.
  FCursor->Navigation().SetToRecordNumber(4);
  count = 10;
  EXPECT_EQ(FCursor->Navigation().ReadPriorRecordBlock(count, records.data(), bookmarks.data()),
            KORVAL_BOF);
  ASSERT_EQ(count, 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(idAt(i), expected[i]);

  count = 10;
  EXPECT_EQ(FCursor->Navigation().ReadLastRecordBlock(count, records.data(), bookmarks.data()), 0);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(idAt(i), expected[expected.size() - 10 + i]);

  const int32_t n = static_cast<int32_t>(expected.size());
  // With n = 240 the block starts at record 237 and finds 237 to 240: four records for ten slots,
  // hence KORVAL_EOF. Offsets count from 1, so the first slot holds expected[236], that is
  // expected[n - 4].
  count = 10;
  EXPECT_EQ(
      FCursor->Navigation().ReadAbsoluteRecordBlock(n - 3, count, records.data(), bookmarks.data()),
      KORVAL_EOF);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(idAt(0), expected[n - 4]);
  count = 2;
  EXPECT_EQ(
      FCursor->Navigation().ReadAbsoluteRecordBlock(1, count, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(idAt(0), expected[0]);
  // The bookmark of slot 2 leads back to its record.
  EXPECT_TRUE(FCursor->Bookmarks().SetToBookmark(bookmarks.data() + bookmarkSize, false));
  EXPECT_EQ(CurrentRecordID(), expected[1]);
}

// Forward blocks in physical order read their records straight into the
// slots: after each block the cursor stands on the block's last record, byte
// for byte, and a single step goes on from there; over deleted records and
// a filter that keeps one record in three, in blocks of several sizes.
TEST_F(CursorNavigation, PhysicalBlocksLeaveTheCursorOnTheirLastRecord) {
  FCursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  const std::vector<int32_t> all = IDs(Ordered(PHYSICAL_ORDER_POS));
  std::vector<int32_t> kept;
  std::copy_if(all.begin(), all.end(), std::back_inserter(kept),
               [](int32_t id) { return id % 3 == 0; });
  // Makes sure that the filter drops more than half of the records; otherwise the filtered round
  // would hardly differ from the plain one.
  ASSERT_LT(kept.size() * 2, all.size());
  const pFilterFunction everyThird = [](void*, TDataCursor*, int32_t, const uint8_t* record,
                                        int32_t) { return GetRecordID(record) % 3 == 0; };
  const size_t size = FCursor->RecordSize();
  const size_t bookmarkSize = FCursor->Bookmarks().GetBookmarkSize();
  // The unfiltered round has to come first, since the filter is added in the second one and stays
  // active until the end of the test.
  for (const bool filtered : {false, true}) {
    if (filtered)
      FCursor->Filtering().ActivateFilter(
          FCursor->Filtering().AddFilter({.FilterCallback = everyThird}));
    const std::vector<int32_t>& expected = filtered ? kept : all;
    for (const int32_t blockSize : {1, 2, 7, 64}) {
      SCOPED_TRACE(::testing::Message() << "filtered " << filtered << ", blocks of " << blockSize);
      std::vector<uint8_t> records(size * blockSize);
      std::vector<uint8_t> bookmarks(bookmarkSize * blockSize);
      std::vector<uint8_t> current(size);
      std::vector<int32_t> got;
      FCursor->Navigation().SetToBegin();
      // Blocks and single steps alternate, so a round takes blockSize + 1 records. With 240
      // records and blocks of 7 that is 8 per round: the single step of round 30 delivers the last
      // one, and the block of round 31 comes back empty with a code. With blocks of 64, three
      // rounds take 195 records and the fourth block brings the remaining 45 together with the
      // code.
      for (uint16_t code = 0; code == 0;) {
        int32_t count = blockSize;
        code = FCursor->Navigation().ReadNextRecordBlock(count, records.data(), bookmarks.data());
        // Records are collected before the code is looked at, because a block that ends the order
        // can still carry some.
        for (int32_t i = 0; i < count; ++i) got.push_back(GetRecordID(&records[i * size]));
        if (code != 0) break;
        ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(current.data()), 0);
        // With code 0 the block is full, so its last record lies in the last slot of the buffer,
        // and that slot must equal the cursor's own record byte for byte.
        ASSERT_EQ(current, std::vector<uint8_t>(records.end() - size, records.end()));
        code = FCursor->Navigation().GetNextRecord(current.data());
        if (code == 0) got.push_back(GetRecordID(current.data()));
      }
      EXPECT_EQ(got, expected);
      EXPECT_TRUE(FCursor->IsEOF());
    }
  }
}

TEST_F(CursorNavigation, BookmarkBlocksStartAtTheirOffsetAndRefreshFindsGoneRecords) {
  for (uint8_t order : {BY_NAME, PHYSICAL_ORDER_POS}) {
    SCOPED_TRACE(int(order));
    FCursor->Indexes().SetIndexPos(order);
    const std::vector<int32_t> expected = IDs(Ordered(order));
    const int32_t size = FCursor->RecordSize();
    const int32_t bookmarkSize = FCursor->Bookmarks().GetBookmarkSize();
    std::vector<uint8_t> records(size * 5);
    std::vector<uint8_t> bookmarks(bookmarkSize * 5);
    const auto idAt = [&](int32_t slot) { return GetRecordID(records.data() + slot * size); };

    FCursor->Navigation().SetToRecordNumber(20);
    std::vector<uint8_t> mark(bookmarkSize);
    FCursor->Bookmarks().GetBookmark(mark.data());
    // The mark is on record 20, expected[19]. Offset 0 starts the block there, 3 at expected[22],
    // and -2 at expected[17]: negative offsets start before the bookmarked record.
    for (int32_t offset : {0, 3, -2}) {
      int32_t count = 5;
      // Puts the cursor far from the mark, so both the block's start and the return to the
      // bookmark have to come from the mark and not from where the cursor was.
      FCursor->Navigation().SetToRecordNumber(100);
      EXPECT_EQ(FCursor->Navigation().ReadBookmarkRecordBlock(offset, mark.data(), true, count,
                                                              records.data(), bookmarks.data()),
                0);
      ASSERT_EQ(count, 5);
      EXPECT_EQ(idAt(0), expected[19 + offset]) << "offset " << offset;
      // Back on the bookmarked record.
      EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), expected[19]);
    }

    // Slot 2's record goes; refreshing reports it gone, the others read.
    int32_t count = 5;
    FCursor->Navigation().ReadBookmarkRecordBlock(0, mark.data(), false, count, records.data(),
                                                  bookmarks.data());
    const int32_t gone = idAt(2);
    FTable.DeleteRecord(gone);  // record numbers equal RecordIDs here
    FTable.ChangeStamps();
    // Works slot by slot from the stored bookmarks and leaves the slots where they are: the gap in
    // slot 2 isn't closed, and slots 3 and 4 keep their own records. In the gone slot the bytes of
    // the record number carry the error code.
    FCursor->Navigation().RefreshRecordBlock(5, records.data(), bookmarks.data());
    for (int32_t slot = 0; slot < 5; ++slot) {
      const uint8_t* record = records.data() + slot * size;
      if (slot == 2) {
        EXPECT_EQ(GetRecordStatus(record), RECORD_DELETED);
        EXPECT_EQ(GetRecordNo(record), KORVAL_KEYORRECDELETED);
      } else {
        EXPECT_EQ(GetRecordStatus(record), RECORD_LIVE);
        EXPECT_EQ(GetRecordID(record), expected[19 + slot]);
      }
    }
    // Keeps the model in step for the second order of the loop, whose expected list is built from
    // it afresh.
    FModel.erase(std::find_if(FModel.begin(), FModel.end(),
                              [&](const TModelRecord& r) { return r.RecordID == gone; }));
  }
}

TEST_F(CursorNavigation, ABookmarkThatIsGoneIsNotFound) {
  FCursor->Indexes().SetIndexPos(BY_ID);
  FCursor->Navigation().SetToRecordNumber(10);
  std::vector<uint8_t> mark(FCursor->Bookmarks().GetBookmarkSize());
  FCursor->Bookmarks().GetBookmark(mark.data());
  const int32_t id = CurrentRecordID();
  FTable.DeleteRecord(id);
  FTable.ChangeStamps();
  // The second argument decides what happens to a bookmark whose record is gone: false demands the
  // exact record and fails, true accepts a neighbouring position. The block read that follows asks
  // for the exact one; it gives KORVAL_EOF and sets the count from 3 to 0.
  EXPECT_FALSE(FCursor->Bookmarks().SetToBookmark(mark.data(), false));
  EXPECT_TRUE(FCursor->Bookmarks().SetToBookmark(mark.data(), true));
  int32_t count = 3;
  std::vector<uint8_t> records(FCursor->RecordSize() * 3);
  std::vector<uint8_t> bookmarks(FCursor->Bookmarks().GetBookmarkSize() * 3);
  EXPECT_EQ(FCursor->Navigation().ReadBookmarkRecordBlock(0, mark.data(), false, count,
                                                          records.data(), bookmarks.data()),
            KORVAL_EOF);
  EXPECT_EQ(count, 0);
}

// The same call is made twice with the same mark, and the synchronised flag alone makes the
// difference. While it is set the mark is ignored; once it is cleared, the call moves the cursor
// to the mark and sets the flag again.
TEST_F(CursorNavigation, VerifyBookmarkPositionRestoresAClientsPosition) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  FCursor->Navigation().SetToRecordNumber(30);
  std::vector<uint8_t> mark(FCursor->Bookmarks().GetBookmarkSize());
  FCursor->Bookmarks().GetBookmark(mark.data());
  const int32_t id = CurrentRecordID();
  FCursor->Navigation().SetToRecordNumber(3);
  // Synchronised: nothing moves.
  FCursor->Bookmarks().VerifyBookmarkPosition(mark.data(), false, false);
  EXPECT_EQ(FCursor->Navigation().RecordNumber(), 3);
  FCursor->SetServerSynched(false);
  FCursor->Bookmarks().VerifyBookmarkPosition(mark.data(), false, false);
  EXPECT_TRUE(FCursor->ServerSynched());
  EXPECT_EQ(CurrentRecordID(), id);
}

std::string GetStringName(const std::vector<uint8_t>& record) {
  // Name is field 2: after the 25 system bytes and ID's 5 bytes, its
  // not-null byte at 30.
  return std::string(reinterpret_cast<const char*>(record.data() + 31));
}

// A record buffer holding `name` (blank when empty) and `id`.
std::vector<uint8_t> SearchRecord(TDataCursor& cursor, const std::string& name, int32_t id = 0) {
  // The buffer starts out zeroed, system bytes included, so it carries record ID 0. That matters
  // for a non-unique index, where the record ID is part of the key.
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<uint8_t> text(name.begin(), name.end());
  text.push_back(0);
  // A null pointer makes the field blank, which is something other than storing an empty text.
  cursor.Values().PutField(2, record.data(), name.empty() ? nullptr : text.data());
  cursor.Values().PutField(1, record.data(), Int32Bytes(id).data());
  return record;
}

// Sets one range after another on the name index and repeats counting, reading, positioning,
// moving and seeking in each. The ranges replace each other without a reset. "D" to "B" is
// inverted and has to behave as an empty range.
TEST_F(CursorNavigation, RangesRestrictEveryOperationToTheirKeys) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  const std::vector<TModelRecord> all = Ordered(BY_NAME);
  const struct {
    std::string Begin;
    std::string End;  // "~" leaves the end open
  } ranges[] = {{"B", "C"}, {"AB", "ABZ"}, {"C", "~"}, {"D", "B"}, {"BA", "BA"}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.Begin + ".." + r.End);
    const bool open = r.End == "~";
    std::vector<TModelRecord> inside;
    for (const auto& m : all)
      if (!m.Name.empty() && m.Name >= r.Begin && (open || m.Name <= r.End)) inside.push_back(m);
    const auto begin = SearchRecord(*FCursor, r.Begin);
    const auto end = SearchRecord(*FCursor, r.End);
    // A null end buffer leaves the range open upwards. The 1 limits the comparison to the first
    // field of the index, so the record ID in the key plays no part and all records of a boundary
    // name are inside.
    FCursor->Ranges().SetRange(false, begin.data(), 1, open ? nullptr : end.data(), 1);
    const int32_t n = static_cast<int32_t>(inside.size());
    EXPECT_EQ(FCursor->Counts().RecordCount(), n);
    EXPECT_EQ(ReadForward(), IDs(inside));
    std::vector<int32_t> backward = ReadBackward();
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, IDs(inside));
    // An empty range shows BOF and EOF at once. The remaining checks need a first and a last
    // record, so they are skipped.
    if (n == 0) {
      FCursor->Navigation().SetToBegin();
      EXPECT_TRUE(FCursor->IsBOF() && FCursor->IsEOF());
      continue;
    }
    // Samples about seven numbers across the range. The lower limit of 1 keeps the loop moving
    // when n / 7 is 0, as with n = 3; with n = 60 the step is 8 and k runs 1, 9, 17 up to 57.
    // Numbers count from the range's first record, not the table's.
    for (int32_t k = 1; k <= n; k += std::max(1, n / 7)) {
      ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(k)) << k;
      EXPECT_EQ(CurrentRecordID(), inside[k - 1].RecordID);
    }
    // Moves stop at the range's ends.
    FCursor->Navigation().SetToRecordNumber(n);
    FCursor->Navigation().MoveBy(3);
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    EXPECT_TRUE(FCursor->IsEOF());
    EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), inside.back().RecordID);
    FCursor->Navigation().SetToRecordNumber(1);
    FCursor->Navigation().MoveBy(-3);
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    EXPECT_TRUE(FCursor->IsBOF());
    EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), inside.front().RecordID);
    // A seek below the range lands on its first record.
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    // "A" sorts before the beginning of each range in the list, so the soft seek has to be held at
    // the range's first record instead of going to the first key from "A" on.
    FCursor->Keys().GetKeyValues(SearchRecord(*FCursor, "A").data(), key.data());
    FCursor->Keys().SeekKey(key.data(), true, false);
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), inside.front().RecordID);
  }
  FCursor->Ranges().ResetRange();
  EXPECT_FALSE(FCursor->Ranges().RangeInEffect());
  EXPECT_EQ(ReadForward(), IDs(all));
}

// A range's record numbers and count are found when first asked: what
// changed since the range was set and a position taken inside it (another
// range, records another writer added or deleted) shows in them, whether
// moves, numbers or the count ask first.
TEST_F(CursorNavigation, RangeNumbersShowChangesMadeBeforeTheyAreAsked) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  int32_t nextID = 7000;
  const auto inRange = [](const TModelRecord& m, const std::string& b, const std::string& e) {
    return !m.Name.empty() && m.Name >= b && m.Name <= e;
  };
  const auto insideOf = [&](const std::string& b, const std::string& e) {
    std::vector<TModelRecord> inside;
    for (const auto& m : Ordered(BY_NAME))
      if (inRange(m, b, e)) inside.push_back(m);
    return inside;
  };
  // Deletes matching records from table and model together. It goes from the back to the front,
  // because erasing an element shifts only those behind it, which have been visited already. The
  // condition tests i before lowering it, so index 0 is visited and an empty model ends at once.
  const auto removeWhere = [&](auto&& gone) {
    for (size_t i = FModel.size(); i-- > 0;)
      if (gone(FModel[i])) {
        FTable.DeleteRecord(FModel[i].Number);
        FModel.erase(FModel.begin() + static_cast<ptrdiff_t>(i));
      }
  };
  enum class TChange { None, OtherRange, Added, DeletedFirst, DeletedAll };
  const struct {
    const char* Label;
    TChange Change;
    bool ByNumber;  // the first positioning after the change by number, else by a move
  } cases[] = {
      {"nothing", TChange::None, false},
      {"another range", TChange::OtherRange, false},
      {"another range, by number", TChange::OtherRange, true},
      {"added", TChange::Added, false},
      {"added, by number", TChange::Added, true},
      {"first deleted", TChange::DeletedFirst, false},
      {"all deleted", TChange::DeletedAll, false},
      {"all deleted, by number", TChange::DeletedAll, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    std::string b = "B", e = "C";
    FCursor->Ranges().SetRange(false, SearchRecord(*FCursor, b).data(), 1,
                               SearchRecord(*FCursor, e).data(), 1);
    FCursor->Navigation().SetToBegin();
    // Takes a position inside the range without asking for a number or count, so that the change
    // below comes between setting the range and the first such question.
    FCursor->Navigation().MoveBy(2);
    switch (c.Change) {
      case TChange::None:
        break;
      case TChange::OtherRange:
        b = "A", e = "AC";
        FCursor->Ranges().SetRange(false, SearchRecord(*FCursor, b).data(), 1,
                                   SearchRecord(*FCursor, e).data(), 1);
        break;
      case TChange::Added:
        // One name on each boundary of B to C and one between them, so the new records change the
        // count and shift the numbers of those behind them.
        for (const std::string name : {"B", "BB", "C"}) {
          const int32_t number = FTable.AddRecord({Int32Bytes(nextID), TextBytes(name)});
          FModel.push_back({number, number, nextID++, name});
        }
        FTable.ChangeStamps();
        break;
      case TChange::DeletedFirst: {
        const int32_t id = insideOf(b, e).front().RecordID;
        removeWhere([&](const TModelRecord& m) { return m.RecordID == id; });
        FTable.ChangeStamps();
        break;
      }
      case TChange::DeletedAll:
        removeWhere([&](const TModelRecord& m) { return inRange(m, b, e); });
        FTable.ChangeStamps();
        break;
    }
    const std::vector<TModelRecord> inside = insideOf(b, e);
    const int32_t n = static_cast<int32_t>(inside.size());
    // A positioning first, then the number of the record reached.
    if (c.ByNumber) {
      // With an empty range this asks for number 0; the result is then left open, and the EOF
      // check further down covers that case.
      const bool taken = FCursor->Navigation().SetToRecordNumber(std::min(n, 2));
      EXPECT_TRUE(taken || n == 0);
    } else {
      FCursor->Navigation().SetToBegin();
      FCursor->Navigation().MoveBy(2);
    }
    if (n > 0) {
      FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
      // The test doesn't fix which number the move must reach. It takes the cursor's answer and
      // demands that the record of that number in the model is the one the cursor stands on.
      const int32_t k = FCursor->Navigation().RecordNumber();
      ASSERT_TRUE(k >= 1 && k <= n) << k;
      EXPECT_EQ(CurrentRecordID(), inside[static_cast<size_t>(k - 1)].RecordID);
    } else {
      EXPECT_TRUE(FCursor->IsEOF());
    }
    EXPECT_EQ(FCursor->Counts().RecordCount(), n);
    EXPECT_EQ(ReadForward(), IDs(inside));
    for (int32_t k = 1; k <= n; k += std::max(1, n / 5)) {
      ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(k)) << k;
      EXPECT_EQ(CurrentRecordID(), inside[static_cast<size_t>(k - 1)].RecordID);
      EXPECT_EQ(FCursor->Navigation().RecordNumber(), k);
    }
    FCursor->Ranges().ResetRange();
  }
  EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(FModel.size()));
}

// A range is made of key values of one index, so it can't outlive a change to another. Selecting
// the index that is already active counts as no change and keeps it.
TEST_F(CursorNavigation, ChangingTheIndexClearsTheRange) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  const auto b = SearchRecord(*FCursor, "B");
  FCursor->Ranges().SetRange(false, b.data(), 1, b.data(), 1);
  FCursor->Indexes().SetIndexName("ByName");  // the current index: nothing changes
  EXPECT_TRUE(FCursor->Ranges().RangeInEffect());
  FCursor->Indexes().SetIndexPos(BY_ID);
  EXPECT_FALSE(FCursor->Ranges().RangeInEffect());
  EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(FModel.size()));
}

// An index and a range set in one step leave the cursor before the range's
// first record, whatever order, range and position it had: reading gives
// the range's records in the index's order, as after SetIndexPos and
// SetRange.
TEST_F(CursorNavigation, IndexAndRangeInOneStepStartBeforeTheRange) {
  std::map<std::string, int> counts;
  for (const auto& m : FModel)
    if (!m.Name.empty()) ++counts[m.Name];
  // The most frequent name, so that the range on it holds several records; among equals it is the
  // first in alphabetical order. Blank names were left out of the count.
  const std::string common =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  ASSERT_GT(counts[common], 1);
  const TModelRecord& some = FModel[FModel.size() / 2];
  const struct {
    uint8_t From;
    uint8_t To;
    std::string Name;
    int32_t ID;
  } cases[] = {
      {PHYSICAL_ORDER_POS, BY_NAME, common, 0},  // several records of one name
      {BY_ID, BY_NAME, "ABCDABCDA", 0},           // a name nobody has
      {BY_NAME, BY_ID, "", some.ID},              // the whole unique key: one record
      {BY_ID, BY_ID, "", 5},                      // an ID nobody has, on the same index
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name + "/" + std::to_string(c.ID));
    std::vector<TModelRecord> inside;
    for (const auto& m : Ordered(c.To))
      if (c.To == BY_NAME ? m.Name == c.Name : m.ID == c.ID) inside.push_back(m);
    // The cursor comes from another range and from the end of a reading.
    FCursor->Indexes().SetIndexPos(c.From);
    if (c.From != PHYSICAL_ORDER_POS) {
      // One buffer with both name and ID serves either starting index: each takes the field it is
      // built on.
      const auto from = SearchRecord(*FCursor, common, some.ID);
      FCursor->Ranges().SetRange(false, from.data(), 1, from.data(), 1);
    }
    // The result isn't used. The read only leaves the cursor at the end of the old range, the
    // farthest point from where SetIndexRange has to put it.
    ReadForward();
    const auto record = SearchRecord(*FCursor, c.Name, c.ID);
    // A single record serves as both ends of the range, which makes it the set of records equal to
    // it in the first field of the new index.
    FCursor->Ranges().SetIndexRange(c.To, record.data(), 1);
    EXPECT_EQ(FCursor->Indexes().IndexPos(), c.To);
    EXPECT_TRUE(FCursor->Ranges().RangeInEffect());
    EXPECT_TRUE(FCursor->IsBOF());
    EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(inside.size()));
    EXPECT_EQ(ReadForward(), IDs(inside));
    std::vector<int32_t> backward = ReadBackward();
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, IDs(inside));
  }
  FCursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  EXPECT_FALSE(FCursor->Ranges().RangeInEffect());
  EXPECT_EQ(ReadForward().size(), FModel.size());
}

// Checks that a find lands on the first of several equal names, that the return value matches
// whether the name exists, and that a search can be cut to a prefix. Names without a record belong
// to the list on purpose: for them the result has to be false.
TEST_F(CursorNavigation, FindTakesTheFirstDuplicateAndPrefixes) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  const std::vector<TModelRecord> ordered = Ordered(BY_NAME);
  std::vector<uint8_t> found(FCursor->RecordSize(), 0);
  for (const std::string name : {"A", "CD", "BBB", "DDDDDDDDD", "ABCABC", "Q"}) {
    SCOPED_TRACE(name);
    const auto first = std::find_if(ordered.begin(), ordered.end(),
                                    [&](const TModelRecord& r) { return r.Name == name; });
    const auto record = SearchRecord(*FCursor, name);
    EXPECT_EQ(FCursor->Search().Find(false, record.data(), 0, false, 0, found.data()),
              first != ordered.end());
    if (first != ordered.end()) {
      EXPECT_EQ(GetRecordID(found.data()), first->RecordID);
    }
  }
  // The first name that starts with "C".
  const auto prefixed = std::find_if(ordered.begin(), ordered.end(),
                                     [](const TModelRecord& r) { return r.Name[0] == 'C'; });
  ASSERT_NE(prefixed, ordered.end());
  const auto c = SearchRecord(*FCursor, "C");
  // The 1 before the result buffer limits the comparison to one character, so "C" matches the
  // first name beginning with it, even when no record is named just "C".
  EXPECT_TRUE(FCursor->Search().Find(false, c.data(), 0, false, 1, found.data()));
  EXPECT_EQ(GetRecordID(found.data()), prefixed->RecordID);

  // A unique index searched with the whole key, softly.
  FCursor->Indexes().SetIndexPos(BY_ID);
  const std::vector<TModelRecord> byID = Ordered(BY_ID);
  const auto missing = SearchRecord(*FCursor, "", byID[10].ID - 1);
  // A soft find returns false without an exact match and still fills the buffer: with the next
  // greater record here, and with the last record of the order when the value lies beyond every
  // key, as below.
  EXPECT_FALSE(FCursor->Search().Find(false, missing.data(), 0, true, 0, found.data()));
  EXPECT_EQ(GetRecordID(found.data()), byID[10].RecordID);
  const auto beyond = SearchRecord(*FCursor, "", 100000);
  EXPECT_FALSE(FCursor->Search().Find(false, beyond.data(), 0, true, 0, found.data()));
  EXPECT_EQ(GetRecordID(found.data()), byID.back().RecordID);
}

TEST_F(CursorNavigation, LocateThroughAnotherIndexShowsTheRecordInTheOwnOrder) {
  uint8_t pos = 0;
  const uint16_t id[] = {1};
  const uint16_t name[] = {2};
  const uint16_t both[] = {1, 2};
  EXPECT_TRUE(FCursor->Search().IndexAvailableForFields(id, false, false, pos));
  EXPECT_EQ(pos, BY_ID);
  EXPECT_TRUE(FCursor->Search().IndexAvailableForFields(name, false, false, pos));
  EXPECT_EQ(pos, BY_NAME);
  EXPECT_FALSE(FCursor->Search().IndexAvailableForFields(name, true, false, pos));
  // No index covers ID and name together, so none is offered for the pair, although each field has
  // one of its own.
  EXPECT_FALSE(FCursor->Search().IndexAvailableForFields(both, false, false, pos));

  for (uint8_t order : {BY_NAME, PHYSICAL_ORDER_POS}) {
    SCOPED_TRACE(int(order));
    FCursor->Indexes().SetIndexPos(order);
    const std::vector<TModelRecord> ordered = Ordered(order);
    const TModelRecord& wanted = ordered[ordered.size() / 3];
    std::vector<uint8_t> found(FCursor->RecordSize(), 0);
    const auto record = SearchRecord(*FCursor, "", wanted.ID);
    // Searches by the ID index while another order is active. The cursor must come out with its
    // own order unchanged and the record's place in that order known: with 240 records the wanted
    // one is ordered[80], number 81, and the next read gives ordered[81].
    EXPECT_TRUE(FCursor->Search().LocateByIndex(BY_ID, record.data(), found.data(), 0, false, 1));
    EXPECT_EQ(GetRecordID(found.data()), wanted.RecordID);
    EXPECT_EQ(FCursor->Indexes().IndexPos(), order);
    if (order != PHYSICAL_ORDER_POS) {
      EXPECT_EQ(FCursor->Navigation().RecordNumber(), static_cast<int32_t>(ordered.size() / 3) + 1);
    }
    // The next record follows in the own order.
    std::vector<uint8_t> next(FCursor->RecordSize(), 0);
    ASSERT_EQ(FCursor->Navigation().GetNextRecord(next.data()), 0);
    EXPECT_EQ(GetRecordID(next.data()), ordered[ordered.size() / 3 + 1].RecordID);

    const auto missing = SearchRecord(*FCursor, "", -899);
    EXPECT_FALSE(FCursor->Search().LocateByIndex(BY_ID, missing.data(), found.data(), 0, false, 1));
    // After a failed search the cursor must still have a position; BOF and EOF together would mean
    // that it has lost it.
    EXPECT_FALSE(FCursor->IsBOF() && FCursor->IsEOF());
  }
}

TEST_F(CursorNavigation, ExactAndCompareFind) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  const std::vector<TModelRecord> ordered = Ordered(BY_NAME);
  const TModelRecord& wanted = ordered[50];
  std::vector<uint8_t> found(FCursor->RecordSize(), 0);
  // The first record of that name, whatever record ID the buffer holds.
  const auto first = std::find_if(ordered.begin(), ordered.end(),
                                  [&](const TModelRecord& r) { return r.Name == wanted.Name; });
  const auto record = SearchRecord(*FCursor, wanted.Name);
  EXPECT_TRUE(FCursor->Search().ExactFind(record.data(), found.data()));
  // Compared by name and not by record ID, since several records can share the name.
  EXPECT_EQ(GetStringName(found), wanted.Name);
  // The buffer's record ID 0 is below every key of that name: the soft
  // seek stops on the first of them without an exact match.
  EXPECT_FALSE(FCursor->Search().CompareFind(record.data(), 0));
  FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), first->RecordID);
  const auto beyond = SearchRecord(*FCursor, "ZZZ");
  EXPECT_FALSE(FCursor->Search().ExactFind(beyond.data(), found.data()));
  EXPECT_FALSE(FCursor->Search().CompareFind(beyond.data(), 0));
  FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
  EXPECT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), ordered.back().RecordID);
}

// A find's key leaves nothing behind for the next one: finds alternate
// between a long key (the name) and a short one (the ID), and each lands on
// its own record or on none.
TEST_F(CursorNavigation, ExactFindsOnAlternatingIndexesLandOnTheirRecords) {
  const std::vector<TModelRecord> ordered = Ordered(BY_NAME);
  std::vector<uint8_t> found(FCursor->RecordSize(), 0);
  for (size_t i = 0; i < ordered.size(); i += 7) {
    const TModelRecord& wanted = ordered[i];
    FCursor->Indexes().SetIndexPos(BY_NAME);
    // The temporary buffer that SearchRecord returns lives until the end of the whole expression,
    // so its pointer stays valid during the call but must not be kept beyond it.
    EXPECT_TRUE(FCursor->Search().ExactFind(SearchRecord(*FCursor, wanted.Name).data(),
                                            found.data()));
    EXPECT_EQ(GetStringName(found), wanted.Name);
    FCursor->Indexes().SetIndexPos(BY_ID);
    EXPECT_TRUE(FCursor->Search().ExactFind(SearchRecord(*FCursor, "", wanted.ID).data(),
                                            found.data()));
    EXPECT_EQ(GetRecordID(found.data()), wanted.RecordID);
    // A search for a missing ID directly after a successful one, so that a result left over from
    // the hit can't pass for a find.
    EXPECT_FALSE(
        FCursor->Search().ExactFind(SearchRecord(*FCursor, "", -899).data(), found.data()));
  }
}

}  // namespace
}  // namespace korval
