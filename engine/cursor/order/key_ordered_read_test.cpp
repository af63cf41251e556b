// The read of a filtered cursor's records in index order without a walk:
// the same records, bytes and order as the walk in every index order of the
// model table (unique, non-unique with its record-ID suffix, descending),
// under filters of several shapes, again after other writers' changes; and
// the cases it leaves to the walk.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/key_ordered_read.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/model_fake_table.h"

namespace korval {
namespace {

using testing::BY_ID;
using testing::BY_ID_DOWN;
using testing::BY_NAME;
using testing::Int32Bytes;
using testing::TextBytes;
using testing::TModelRecord;

class KeyOrderedRead : public testing::FakeCursorTest<> {
protected:
  KeyOrderedRead() : FakeCursorTest(testing::ModelFakeFields(), testing::ModelFakeIndexes()) {
    FModel = testing::BuildFakeModel(FTable);
    FCursor = Open();
  }

  void Filter(const char* text) {
    FCursor->Filtering().DropFilter(0);
    FCursor->Filtering().ActivateFilter(FCursor->Filtering().AddFilter({.FilterExpr = text}));
  }

  // The walk's records, the table's bytes of each.
  std::vector<std::vector<uint8_t>> Walk() {
    const size_t length = FTable.RecordLength();
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    FCursor->Navigation().SetToBegin();
    while (FCursor->Navigation().GetNextRecord(buffer.data()) == 0)
      records.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length));
    return records;
  }

  // The read's records inside one read run, or nothing when it declines;
  // the cursor then stands before the first as SetToBeginAtKey leaves it.
  std::optional<std::vector<std::vector<uint8_t>>> Read() {
    TDataCursor::TReadRun run(*FCursor);
    TKeyOrderedRead read;
    if (!read.Read(*FCursor)) return std::nullopt;
    std::vector<std::vector<uint8_t>> records;
    for (size_t i = 0; i < read.Count(); ++i) {
      const uint8_t* record = read.Record(i);
      EXPECT_EQ(read.RecordNumber(i), GetRecordNo(record));
      records.emplace_back(record, record + FTable.RecordLength());
    }
    if (read.Count() > 0) FCursor->Navigation().SetToBeginAtKey(read.Key(0));
    return records;
  }

  // The records from where the cursor stands on, the table's bytes of each.
  std::vector<std::vector<uint8_t>> ReadOn() {
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    while (FCursor->Navigation().GetNextRecord(buffer.data()) == 0)
      records.emplace_back(buffer.begin(), buffer.begin() + FTable.RecordLength());
    return records;
  }

  void ExpectReadAgreesWithWalk(const char* what) {
    SCOPED_TRACE(what);
    const auto read = Read();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(FCursor->IsBOF());
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    EXPECT_EQ(FCursor->Navigation().GetPriorRecord(buffer.data()), KORVAL_BOF);
    EXPECT_EQ(ReadOn(), *read) << "from the position the read left";
    const auto walked = Walk();
    EXPECT_FALSE(walked.empty());
    EXPECT_EQ(*read, walked);
  }

  std::vector<TModelRecord> FModel;
  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(KeyOrderedRead, GivesTheWalksRecordsInEveryIndexOrder) {
  // Each keeps under an eighth of the 240 live records in 300 slots.
  const char* const filters[] = {"ID < -600", "(ID > 1200) AND (ID < 1400)", "Name = 'AB'",
                                 "(Name >= 'C') AND (Name < 'CB')", "(ID < -800) OR (ID > 1800)"};
  for (const uint8_t order : {PRIMARY_INDEX_POS, BY_NAME, BY_ID, BY_ID_DOWN}) {
    FCursor->Indexes().SetIndexPos(order);
    for (const char* filter : filters) {
      Filter(filter);
      ExpectReadAgreesWithWalk((std::to_string(order) + " " + filter).c_str());
    }
  }
}

// Other writers' changes: the read declines while the cursor has not seen
// them (the bitmap may be stale), and agrees with the walk once it has.
TEST_F(KeyOrderedRead, DeclinesUntilTheCursorSawAnotherWritersChange) {
  FCursor->Indexes().SetIndexPos(BY_NAME);
  Filter("(ID > -900) AND (ID < -600)");
  ExpectReadAgreesWithWalk("before");
  std::vector<int32_t> kept;
  for (const TModelRecord& r : FModel)
    if (r.ID > -900 && r.ID < -600) kept.push_back(r.Number);
  ASSERT_GE(kept.size(), 2u);
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"append",
       [&] {
         FTable.AddRecord({Int32Bytes(-604), TextBytes("AAA")});
       }},
      {"append blank",
       [&] {
         FTable.AddRecord({Int32Bytes(-603), TextBytes("")});
       }},
      {"delete", [&] { FTable.DeleteRecord(kept[0]); }},
      {"touch", [&] { FTable.TouchRecord(kept[1]); }},
  };
  for (const auto& c : changes) {
    c.change();
    FTable.ChangeStamps();
    EXPECT_TRUE(FCursor->Changes().PerformChangeDetection()) << c.what;
    {
      TKeyOrderedRead read;
      EXPECT_FALSE(read.Read(*FCursor)) << c.what;
      EXPECT_EQ(read.Count(), 0u);
    }
    ExpectReadAgreesWithWalk(c.what);
  }
}

TEST_F(KeyOrderedRead, LeavesToTheWalkWhatTheFiltersAloneDoNotDecide) {
  const auto declines = [&] {
    TDataCursor::TReadRun run(*FCursor);
    TKeyOrderedRead read;
    return !read.Read(*FCursor) && read.Count() == 0;
  };
  FCursor->Indexes().SetIndexPos(BY_ID);
  EXPECT_TRUE(declines()) << "no filter";
  Filter("ID < 0");
  EXPECT_TRUE(declines()) << "a filter that keeps more than an eighth";
  Filter("ID < -600");
  ASSERT_FALSE(declines());
  FCursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  EXPECT_TRUE(declines()) << "physical order";
  FCursor->Indexes().SetIndexPos(BY_ID);
  const auto low = Int32Bytes(-900);
  const auto high = Int32Bytes(-700);
  std::vector<uint8_t> begin(FCursor->RecordSize(), 0), end(FCursor->RecordSize(), 0);
  FCursor->Values().PutField(1, begin.data(), low.data());
  FCursor->Values().PutField(1, end.data(), high.data());
  FCursor->Ranges().SetRange(false, begin.data(), 1, end.data(), 1);
  EXPECT_TRUE(declines()) << "a range";
  FCursor->Ranges().ResetRange();
  ASSERT_FALSE(declines());
  const pFilterFunction none = [](void*, TDataCursor*, int32_t, const uint8_t*, int32_t) {
    return true;
  };
  FCursor->Filtering().ActivateFilter(FCursor->Filtering().AddFilter({.FilterCallback = none}));
  EXPECT_TRUE(declines()) << "a callback filter";
}

}  // namespace
}  // namespace korval
