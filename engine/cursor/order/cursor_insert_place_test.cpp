// Where an append leaves the cursor on a real table whose primary key is a
// field: the insert of that key is its own unique check, and the cursor takes
// the place the insert found. Keys arrive rising, falling and spread, so the
// new key lands before and after the record the cursor stood on, first and
// last in its leaf with siblings on either side, and through leaf splits.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

constexpr uint16_t ID_FIELD = 1;
constexpr uint16_t NAME_FIELD = 2;
constexpr uint8_t BY_NAME = 1;

// Primary key ID; "ByName" on Name, not unique: the only unique index is the
// primary one.
TTableCreateParams KeyedTable() {
  TTableCreateParams p = testing::TableParams(
      {testing::Field("ID", DATATYPE_INTEGER), testing::Field("Name", DATATYPE_STRING, 10)});
  p.PrimaryIndex = testing::KeyIndex("", ID_FIELD, true, false, p.Fields);
  p.SecondaryIndexes = {testing::KeyIndex("ByName", NAME_FIELD, false, false, p.Fields)};
  p.IndexPageSize = 1024;
  return p;
}

class CursorInsertPlace : public testing::RealCursorTest<> {
protected:
  CursorInsertPlace() {
    OpenDatabase();
    CreateTable("kamoku", KeyedTable());
    FCursor = Open("kamoku");
  }

  void Append(int32_t id, const std::string& name, TAppendOptions options = {}) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Writer().InitRecord(record.data());
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    FCursor->Values().PutField(ID_FIELD, record.data(), bytes);
    std::string text = name;
    text.push_back('\0');
    FCursor->Values().PutField(NAME_FIELD, record.data(),
                               reinterpret_cast<const uint8_t*>(text.data()));
    FCursor->Writer().AppendRecord(record.data(), options);
  }

  int32_t ID(const uint8_t* record) {
    uint8_t bytes[4] = {};
    bool blank = true;
    FCursor->Values().GetField(ID_FIELD, record, bytes, blank);
    return static_cast<int32_t>(DecodeFixed32(bytes));
  }
};

// After each append the cursor stands on the new record at its rank, with
// the model's neighbours on either side, in the primary order (the key's
// place from the insert alone) and in a non-unique order (its neighbours
// compared).
TEST_F(CursorInsertPlace, AnAppendStandsOnItsKeyBeforeOrAfterTheRecordItLeft) {
  constexpr int32_t Count = 900;
  struct TCase {
    const char* What;
    uint8_t Order;
    int32_t Step;  // IDs are (i * Step) mod Count, plus an offset for falling
    bool Falling;
  };
  const TCase cases[] = {{"primary, rising", PRIMARY_INDEX_POS, 1, false},
                         {"primary, falling", PRIMARY_INDEX_POS, 1, true},
                         {"primary, spread", PRIMARY_INDEX_POS, 389, false},
                         {"by name, spread", BY_NAME, 389, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string table = std::string("case") + std::to_string(&c - cases);
    CreateTable(table.c_str(), KeyedTable());
    FCursor = Open(table.c_str());
    FCursor->Indexes().SetIndexPos(c.Order);
    // The order so far: the key of each record, (name, RecordID) or ("", ID),
    // with its ID.
    using TKey = std::pair<std::string, int32_t>;
    std::vector<std::pair<TKey, int32_t>> order;
    std::vector<uint8_t> read(FCursor->RecordSize(), 0);
    int32_t before = 0, after = 0;
    int32_t previousRank = 0;
    for (int32_t i = 0; i < Count; ++i) {
      SCOPED_TRACE(i);
      const int32_t id = c.Falling ? Count - i : (i * c.Step) % Count;
      const std::string name(1, static_cast<char>('A' + id % 5));
      Append(id, name);
      const TKey key = c.Order == BY_NAME ? TKey{name, i + 1} : TKey{"", id};
      const auto at = std::lower_bound(order.begin(), order.end(), std::pair{key, id});
      const auto rank = static_cast<int32_t>(at - order.begin());
      order.insert(at, {key, id});
      (rank < previousRank ? before : after) += 1;
      previousRank = rank;
      ASSERT_FALSE(FCursor->IsBOF() || FCursor->IsEOF());
      ASSERT_EQ(ID(FCursor->GetCurrentRecordBuffer()), id);
      ASSERT_EQ(FCursor->Navigation().RecordNumber(), rank + 1);
      ASSERT_EQ(FCursor->Counts().RecordCount(), i + 1);
      if (i % 4 != 0) continue;
      const bool last = rank + 1 == static_cast<int32_t>(order.size());
      ASSERT_EQ(FCursor->Navigation().GetNextRecord(read.data()), last ? KORVAL_EOF : 0);
      if (!last) {
        ASSERT_EQ(ID(read.data()), order[rank + 1].second);
      }
      ASSERT_EQ(FCursor->Navigation().GetPriorRecord(read.data()), 0);
      ASSERT_EQ(ID(read.data()), id);
      ASSERT_EQ(FCursor->Navigation().GetPriorRecord(read.data()), rank == 0 ? KORVAL_BOF : 0);
      if (rank > 0) {
        ASSERT_EQ(ID(read.data()), order[rank - 1].second);
      }
      // Back on the new record for the next append.
      ASSERT_EQ(FCursor->Navigation().GetNextRecord(read.data()), 0);
      ASSERT_EQ(ID(read.data()), id);
    }
    if (c.Step != 1) {
      EXPECT_GT(before, Count / 8);
      EXPECT_GT(after, Count / 8);
    }
  }
}

// IDs repeated past the unique check are equal keys of the primary index:
// the cursor stands where a seek for the key lands, so a change of order
// and back leaves it on the same record at the same number.
TEST_F(CursorInsertPlace, AnAppendOfARepeatedKeyStandsWhereASeekLands) {
  for (int32_t id : {10, 20, 30, 40}) Append(id, "A");
  for (int32_t id : {20, 20, 10, 40, 40, 5}) {
    SCOPED_TRACE(id);
    Append(id, "B", {.SkipKeyChecks = true});
    const int32_t number = FCursor->Navigation().RecordNumber();
    const int32_t physical = FCursor->Navigation().PhysicalRecordNumber();
    ASSERT_EQ(ID(FCursor->GetCurrentRecordBuffer()), id);
    FCursor->Indexes().SetIndexPos(BY_NAME);
    FCursor->Indexes().SetIndexPos(PRIMARY_INDEX_POS);
    EXPECT_EQ(FCursor->Navigation().RecordNumber(), number);
    EXPECT_EQ(FCursor->Navigation().PhysicalRecordNumber(), physical);
  }
}

}  // namespace
}  // namespace korval
