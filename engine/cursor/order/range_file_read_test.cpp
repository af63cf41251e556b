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

}  // namespace
}  // namespace korval
