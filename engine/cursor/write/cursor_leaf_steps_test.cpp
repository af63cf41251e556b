// Steps inside a leaf are taken on the position's copy of the leaf while the
// cache holds that leaf unchanged. Another cursor of the same process that
// edits the leaf in the shared cache, or a cache that lets the leaf go, must
// send the next step back to the cache's block.

#include <gtest/gtest.h>

#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

constexpr uint16_t ID_FIELD = 1;
constexpr uint8_t BY_ID = 1;

TTableCreateParams IDTable() {
  TTableCreateParams p = testing::TableParams({testing::Field("ID", DATATYPE_INTEGER)});
  p.SecondaryIndexes = {testing::KeyIndex("ByID", ID_FIELD, true, false, p.Fields)};
  p.IndexPageSize = 1024;
  return p;
}

class CursorLeafSteps : public testing::RealCursorTest<> {
protected:
  CursorLeafSteps() {
    OpenDatabase();
    CreateTable("kamoku", IDTable());
    FCursor = Open("kamoku");
    for (int32_t id = 0; id < 2000; id += 10) Append(*FCursor, id);
    FCursor->Indexes().SetIndexPos(BY_ID);
    FOther = Open("kamoku");
    FOther->Indexes().SetIndexPos(BY_ID);
  }
  ~CursorLeafSteps() override { FOther.reset(); }

  static void Append(TDataCursor& cursor, int32_t id) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Writer().InitRecord(record.data());
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(id));
    cursor.Values().PutField(ID_FIELD, record.data(), bytes);
    cursor.Writer().AppendRecord(record.data());
  }
  int32_t ID(const std::vector<uint8_t>& record) const {
    uint8_t bytes[4] = {};
    bool blank = false;
    FCursor->Values().GetField(ID_FIELD, record.data(), bytes, blank);
    return static_cast<int32_t>(DecodeFixed32(bytes));
  }
  int32_t Next() {
    std::vector<uint8_t> record(FCursor->RecordSize());
    return FCursor->Navigation().GetNextRecord(record.data()) == 0 ? ID(record) : -1;
  }
  int32_t Prior() {
    std::vector<uint8_t> record(FCursor->RecordSize());
    return FCursor->Navigation().GetPriorRecord(record.data()) == 0 ? ID(record) : -1;
  }
  // FOther stands on `id` and deletes it.
  void DeleteThroughOther(int32_t id) {
    std::vector<uint8_t> record(FOther->RecordSize());
    FOther->Navigation().SetToBegin();
    while (FOther->Navigation().GetNextRecord(record.data()) == 0 && ID(record) != id) {}
    ASSERT_EQ(ID(record), id);
    FOther->Writer().DeleteRecord(record.data());
  }

  std::unique_ptr<TDataCursor> FOther;
};

TEST_F(CursorLeafSteps, AnotherCursorsEditOfTheLeafIsSeenByTheNextStep) {
  FCursor->Navigation().SetToBegin();
  for (int32_t id = 0; id <= 40; id += 10) ASSERT_EQ(Next(), id);
  // Both land in the leaf the cursor stands in, just after and before it.
  Append(*FOther, 45);
  EXPECT_EQ(Next(), 45);
  EXPECT_EQ(Next(), 50);
  DeleteThroughOther(60);
  EXPECT_EQ(Next(), 70);
  Append(*FOther, 65);
  EXPECT_EQ(Prior(), 65);
  DeleteThroughOther(50);
  EXPECT_EQ(Prior(), 45);
  EXPECT_EQ(Prior(), 40);
}

TEST_F(CursorLeafSteps, AWalkReadsEveryKeyWhileAnotherCursorReadsElsewhere) {
  // The other cursor's reads of other leaves move blocks in and out of the
  // cache between the walk's steps.
  std::vector<int32_t> seen;
  std::vector<uint8_t> record(FOther->RecordSize());
  FCursor->Navigation().SetToBegin();
  FOther->Navigation().SetToEnd();
  for (int32_t id = Next(); id >= 0; id = Next()) {
    seen.push_back(id);
    if (seen.size() % 7 == 0) FOther->Navigation().GetPriorRecord(record.data());
  }
  ASSERT_EQ(seen.size(), 200u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int32_t>(i) * 10);
}

}  // namespace
}  // namespace korval
