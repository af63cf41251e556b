// The read of a range's records in file order: the same records, bytes and
// order as the walk of the range in every index order of the model table
// (unique, non-unique with ties broken by record ID, descending, blank
// keys), the cursor left past the range's end; and the cases it leaves to
// the walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/range_file_read.h"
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

class RangeFileRead : public testing::FakeCursorTest<> {
protected:
  RangeFileRead() : FakeCursorTest(testing::ModelFakeFields(), testing::ModelFakeIndexes()) {
    FModel = testing::BuildFakeModel(FTable);
    FCursor = Open();
  }

  // A range over field 1 (ID) or 2 (Name) of the current index, from one
  // value to another (null: open).
  void SetRange(uint16_t field, const std::vector<uint8_t>* low, const std::vector<uint8_t>* high) {
    std::vector<uint8_t> begin(FCursor->RecordSize(), 0), end(FCursor->RecordSize(), 0);
    if (low != nullptr) FCursor->Values().PutField(field, begin.data(), low->data());
    if (high != nullptr) FCursor->Values().PutField(field, end.data(), high->data());
    FCursor->Ranges().SetRange(false, low != nullptr ? begin.data() : nullptr, 1,
                               high != nullptr ? end.data() : nullptr, 1);
  }

  std::vector<std::vector<uint8_t>> Walk() {
    const size_t length = FTable.RecordLength();
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    FCursor->Navigation().SetToBegin();
    while (FCursor->Navigation().GetNextRecord(buffer.data()) == 0)
      records.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length));
    return records;
  }

  std::optional<std::vector<std::vector<uint8_t>>> Read() {
    TDataCursor::TReadRun run(*FCursor);
    TRangeFileRead read;
    if (!read.Read(*FCursor)) {
      EXPECT_EQ(read.Count(), 0u);
      return std::nullopt;
    }
    std::vector<std::vector<uint8_t>> records;
    for (size_t i = 0; i < read.Count(); ++i) {
      const uint8_t* record = read.Record(i);
      EXPECT_EQ(read.RecordNumber(i), GetRecordNo(record));
      records.emplace_back(record, record + FTable.RecordLength());
    }
    return records;
  }

  void ExpectReadAgreesWithWalk(const std::string& what, bool empty = false) {
    SCOPED_TRACE(what);
    const auto read = Read();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(FCursor->IsEOF());
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    EXPECT_EQ(FCursor->Navigation().GetNextRecord(buffer.data()), KORVAL_EOF);
    const auto walked = Walk();
    EXPECT_EQ(walked.empty(), empty);
    EXPECT_EQ(*read, walked);
  }

  std::vector<testing::TModelRecord> FModel;
  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(RangeFileRead, GivesTheWalksRecordsInEveryIndexOrder) {
  const auto id = [](int32_t v) { return Int32Bytes(v); };
  // Terminated and padded: the field's value is read to its full size.
  const auto name = [](const char* v) {
    std::vector<uint8_t> bytes = TextBytes(v, true);
    bytes.resize(64, 0);
    return bytes;
  };
  // A live record's ID, and the name most records share.
  std::map<std::string, int> shared;
  for (const auto& r : FModel)
    if (!r.Name.empty()) ++shared[r.Name];
  const auto tied =
      std::max_element(shared.begin(), shared.end(),
                       [](const auto& x, const auto& y) { return x.second < y.second; });
  ASSERT_GE(tied->second, 2);
  const std::vector<uint8_t> idLow = id(-600), idHigh = id(900), idOne = id(FModel[7].ID);
  const std::vector<uint8_t> a = name("A"), ab = name(tied->first.c_str()), c = name("C"),
                             cz = name("CZ"), blank = name("");
  const struct {
    uint8_t order;
    uint16_t field;
    const std::vector<uint8_t>* low;
    const std::vector<uint8_t>* high;
    const char* what;
    bool empty;
  } cases[] = {
      {BY_ID, 1, &idLow, &idHigh, "ids between", false},
      {BY_ID, 1, &idOne, &idOne, "one id", false},
      {BY_ID, 1, nullptr, &idLow, "open start", false},
      {BY_ID, 1, &idHigh, nullptr, "open end", false},
      {BY_ID, 1, &idHigh, &idLow, "crossed ends", true},
      {BY_ID_DOWN, 1, &idHigh, &idLow, "descending", false},
      {BY_NAME, 2, &ab, &ab, "one name, ties by record ID", false},
      {BY_NAME, 2, &a, &cz, "names between", false},
      {BY_NAME, 2, &c, nullptr, "names from C", false},
      {BY_NAME, 2, &blank, &blank, "blank names", false},
      {BY_NAME, 2, nullptr, &a, "blank names and A", false},
  };
  for (const auto& k : cases) {
    FCursor->Indexes().SetIndexPos(k.order);
    SetRange(k.field, k.low, k.high);
    ExpectReadAgreesWithWalk(k.what, k.empty);
    FCursor->Ranges().ResetRange();
  }
}

TEST_F(RangeFileRead, LeavesToTheWalkWhatTheRangeAloneDoesNotDecide) {
  const auto declines = [&] {
    TDataCursor::TReadRun run(*FCursor);
    TRangeFileRead read;
    return !read.Read(*FCursor) && read.Count() == 0;
  };
  const std::vector<uint8_t> low = Int32Bytes(-900), high = Int32Bytes(0);
  FCursor->Indexes().SetIndexPos(BY_ID);
  EXPECT_TRUE(declines()) << "no range";
  SetRange(1, &low, &high);
  ASSERT_FALSE(declines());
  const auto filter = FCursor->Filtering().AddFilter({.FilterExpr = "ID < -600"});
  FCursor->Filtering().ActivateFilter(filter);
  EXPECT_TRUE(declines()) << "a filter";
  FCursor->Filtering().DropFilter(filter);
  ASSERT_FALSE(declines());
  // Another writer's change the cursor has not seen: the walk takes it.
  FTable.AddRecord({Int32Bytes(-5), TextBytes("B")});
  FTable.ChangeStamps();
  EXPECT_TRUE(FCursor->Changes().PerformChangeDetection());
  ExpectReadAgreesWithWalk("after another writer's append");
}

// The records a range read asks the table to read ahead of each run: the
// range's own records still to come in file order, never the records past
// the range that the cursor's index position would count (those a look-up
// of a few records over a large file would read and throw away).
class RunReadingTable final : public testing::TFakeTable {
public:
  using TFakeTable::TFakeTable;
  // As the data file does: one copy of the run, one read-ahead asked.
  bool GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) override {
    Asked.push_back(cursor->RecordReadAheadCount(DirectionForward, 8));
    const size_t length = RecordLength();
    for (int32_t n = first; n < first + count; ++n, dest += length)
      if (!GetRecord(cursor, n, false, DirectionForward, std::span<uint8_t>(dest, length)))
        return false;
    return true;
  }
  std::vector<int32_t> Asked;
};

TEST(RangeFileReadAhead, AsksOnlyForTheRangesRecords) {
  RunReadingTable table(testing::ModelFakeFields(), testing::ModelFakeIndexes());
  testing::TFakeDirectory directory(&table);
  // Records 1..10 hold IDs 1..10, records 11..14 IDs 30, 11, 31, 12, and
  // records 15..30 IDs 13..28: after every range below, the cursor's next
  // keys point at consecutive records, which it would count as read-ahead.
  for (int32_t id = 1; id <= 10; ++id) table.AddRecord({Int32Bytes(id), TextBytes("N")});
  for (int32_t id : {30, 11, 31, 12}) table.AddRecord({Int32Bytes(id), TextBytes("N")});
  for (int32_t id = 13; id <= 28; ++id) table.AddRecord({Int32Bytes(id), TextBytes("N")});
  auto cursor = testing::OpenCursorOn(directory);
  cursor->Indexes().SetIndexPos(BY_ID);
  const struct {
    int32_t low, high;
    std::vector<int32_t> asked;
    const char* what;
  } cases[] = {
      {5, 6, {2}, "one run"},
      {7, 7, {1}, "one record"},
      // Records 5..10, 12 and 14: three runs, each reading ahead to the
      // range's farthest record within the cursor's count.
      {5, 12, {8, 3, 1}, "runs with gaps"},
      {14, 20, {7}, "one run up to the cursor's count"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<uint8_t> low = Int32Bytes(k.low), high = Int32Bytes(k.high);
    std::vector<uint8_t> begin(cursor->RecordSize(), 0), end(cursor->RecordSize(), 0);
    cursor->Values().PutField(1, begin.data(), low.data());
    cursor->Values().PutField(1, end.data(), high.data());
    cursor->Ranges().SetRange(false, begin.data(), 1, end.data(), 1);
    table.Asked.clear();
    {
      TDataCursor::TReadRun run(*cursor);
      TRangeFileRead read;
      ASSERT_TRUE(read.Read(*cursor));
      ASSERT_EQ(read.Count(), static_cast<size_t>(k.high - k.low + 1));
    }
    EXPECT_EQ(table.Asked, k.asked);
    cursor->Ranges().ResetRange();
  }
}

}  // namespace
}  // namespace korval
