// Locate by field values: which path serves (an index that starts with the
// fields, or the scan of the cursor's own order), what each path finds first,
// blank values, partial and case-insensitive texts (CP932), ranges, and the
// position left behind when nothing is found.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::TFakeDirectory;
using testing::TFakeIndex;
using testing::TFakeTable;

constexpr uint16_t ID = 1;
constexpr uint16_t NAME = 2;
constexpr uint16_t GROUP = 3;

constexpr uint8_t BY_NAME = 1;        // Name (case-sensitive, not unique)
constexpr uint8_t BY_ID = 2;          // ID (unique)
constexpr uint8_t BY_ID_DOWN = 3;     // ID descending (unique)
constexpr uint8_t BY_GROUP_NAME = 4;  // Group, Name (not unique)

// "アイ" (83 41 83 43), and a character whose trail byte is 'a' (83 61)
// before "イ": folding a trail byte would make them equal.
const std::string ARE = "\x83\x41\x83\x43";
const std::string ARE_LOWER_TRAIL = "\x83\x61\x83\x43";

std::vector<TFieldDefinition> Fields() {
  return {testing::Field("ID", DATATYPE_INTEGER), testing::Field("Name", DATATYPE_STRING, 12),
          testing::Field("Grp", DATATYPE_INTEGER)};
}

using testing::Int32Bytes;

struct TRow {
  int32_t ID;
  std::optional<std::string> Name;  // nullopt: blank
  std::optional<int32_t> Group;
};

// Record n (= its RecordID) is row n − 1: physical order differs from every
// index order.
const TRow ROWS[] = {
    {50, "apple", 1},
    {40, "Apple", 2},
    {30, "APPLE", 1},
    {20, std::nullopt, 2},
    {10, "banana", 1},
    {60, ARE, 3},
    {70, ARE_LOWER_TRAIL, 3},
    {80, "Applesauce", 2},
    {15, std::nullopt, 4},
    {5, "cherry", std::nullopt},
    {90,
     "\x83\x41"
     "abc",
     3},
};

class CursorLocate : public testing::FakeCursorTest<> {
protected:
  CursorLocate()
      : FakeCursorTest(Fields(), {TFakeIndex{"ByName", {NAME}, false, false, {}},
                                  TFakeIndex{"ByID", {ID}, true, false, {}},
                                  TFakeIndex{"ByIDDown", {ID}, true, false, {true}},
                                  TFakeIndex{"ByGroupName", {GROUP, NAME}, false, false, {}}}) {
    for (const TRow& row : ROWS) {
      std::vector<uint8_t> name;
      if (row.Name) name.assign(row.Name->begin(), row.Name->end());
      FTable.AddRecord(
          {Int32Bytes(row.ID), name, row.Group ? Int32Bytes(*row.Group) : std::vector<uint8_t>{}});
    }
    FCursor = Open();
  }

  // A record buffer with the row's values (blank where absent).
  std::vector<uint8_t> SearchRecord(const TRow& row) const {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Values().PutField(ID, record.data(), Int32Bytes(row.ID).data());
    std::vector<uint8_t> text;
    if (row.Name) {
      text.assign(row.Name->begin(), row.Name->end());
      text.push_back(0);
    }
    FCursor->Values().PutField(NAME, record.data(), row.Name ? text.data() : nullptr);
    FCursor->Values().PutField(GROUP, record.data(),
                               row.Group ? Int32Bytes(*row.Group).data() : nullptr);
    return record;
  }

  int32_t IDOf(const uint8_t* record) const {
    return static_cast<int32_t>(DecodeFixed32(record + FTable.Fields()[ID - 1].Offset + 1));
  }

  int32_t CurrentID() const { return IDOf(FCursor->GetCurrentRecordBuffer()); }

  // The ID of the located record (0: none found). A found record is the
  // current one and the copy handed back.
  int32_t Locate(const std::vector<uint16_t>& fields, const TRow& values, bool caseInsensitive,
                 uint16_t partialLength = 0) {
    const auto record = SearchRecord(values);
    std::vector<uint8_t> found(FCursor->RecordSize(), 0xEE);
    if (!FCursor->Search().Locate(fields, record.data(), caseInsensitive, partialLength,
                                  found.data()))
      return 0;
    EXPECT_EQ(IDOf(found.data()), CurrentID());
    return IDOf(found.data());
  }

  int32_t NextID() {
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    return FCursor->Navigation().GetNextRecord(buffer.data()) == 0 ? IDOf(buffer.data()) : 0;
  }

  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorLocate, IndexOrScanAndWhatEachFindsFirst) {
  // The cursor shows ID order. Rows sharing the located values come first
  // in a different order in each index, so the result shows which path
  // served: the index finds the first in its own order, the scan the first
  // in ID order.
  const struct {
    const char* What;
    std::vector<uint16_t> Fields;
    TRow Values;
    bool CaseInsensitive;
    uint16_t Partial;
    int32_t Expected;  // 0: not found
  } cases[] = {
      {"case-sensitive index", {NAME}, {0, "Apple", 1}, false, 0, 40},
      {"blank through the index: smallest RecordID", {NAME}, {0, {}, 1}, false, 0, 20},
      {"blank by scan: first in ID order", {NAME}, {0, {}, 1}, true, 0, 15},
      {"index prefix of a longer index", {GROUP}, {0, "x", 1}, false, 0, 30},
      {"blank integer through the index", {GROUP}, {0, "x", {}}, false, 0, 5},
      {"whole index", {GROUP, NAME}, {0, "Apple", 2}, false, 0, 40},
      {"partial through the index", {NAME}, {0, "Apple", 1}, false, 5, 40},
      {"longer partial through the index", {NAME}, {0, "Apples", 1}, false, 6, 80},
      {"no index starts with these fields", {NAME, GROUP}, {0, "apple", 1}, false, 0, 50},
      {"case-insensitive: scan", {NAME}, {0, "apple", 1}, true, 0, 30},
      {"case-insensitive over two fields", {NAME, GROUP}, {0, "apple", 1}, true, 0, 30},
      {"case-insensitive, whole text", {NAME}, {0, "APPLESAUCE", 1}, true, 0, 80},
      {"case-insensitive partial", {NAME}, {0, "aPp", 1}, true, 3, 30},
      {"partial longer than the text", {NAME}, {0, "apple", 1}, true, 9, 30},
      {"blank among several fields", {ID, GROUP}, {5, "x", {}}, false, 0, 5},
      {"blank against a value", {ID, GROUP}, {5, "x", 1}, false, 0, 0},
      {"value against a blank", {ID, NAME}, {20, "x", 1}, false, 0, 0},
      {"double-byte text", {NAME}, {0, ARE, 1}, true, 0, 60},
      {"trail byte 'a' is no letter", {NAME}, {0, ARE_LOWER_TRAIL, 1}, true, 0, 70},
      {"trail byte 'c' is no letter", {NAME}, {0, "\x83\x41\x83\x63", 1}, true, 0, 0},
      {"letters after a double-byte character fold",
       {NAME},
       {0,
        "\x83\x41"
        "ABC",
        1},
       true,
       0,
       90},
      {"nothing", {NAME}, {0, "zzz", 1}, true, 0, 0},
  };
  FCursor->Indexes().SetIndexPos(BY_ID);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    FCursor->Navigation().SetToBegin();
    EXPECT_EQ(Locate(c.Fields, c.Values, c.CaseInsensitive, c.Partial), c.Expected);
    EXPECT_EQ(FCursor->Indexes().IndexPos(), BY_ID);
  }
  EXPECT_EQ(FTable.HeldPages(), 0);
}

TEST_F(CursorLocate, FoundRecordStandsInTheCursorsOwnOrder) {
  const struct {
    uint8_t Order;
    int32_t Found;  // the first "apple" of any case in that order
    int32_t Next;
  } cases[] = {
      {BY_ID, 30, 40},
      {BY_ID_DOWN, 50, 40},
      {BY_NAME, 30, 40},  // "APPLE" < "Apple" < "Applesauce" < "apple"
      {PRIMARY_INDEX_POS, 50, 40},
      {PHYSICAL_ORDER_POS, 50, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Order));
    FCursor->Indexes().SetIndexPos(c.Order);
    EXPECT_EQ(Locate({NAME}, {0, "apple", 1}, true), c.Found);
    EXPECT_EQ(NextID(), c.Next);
  }
  // Through an index the found record also stands in the own order: group
  // 1 is first "APPLE" (30) by Group and Name, the seventh record in
  // descending ID order, followed by 20.
  FCursor->Indexes().SetIndexPos(BY_ID_DOWN);
  EXPECT_EQ(Locate({GROUP}, {0, "x", 1}, false), 30);
  EXPECT_EQ(FCursor->Navigation().RecordNumber(), 7);
  EXPECT_EQ(NextID(), 20);
}

TEST_F(CursorLocate, ScanSkipsDeletedRecordsAndSurvivesRetries) {
  // Record 1 ("apple", 50) goes after the cursor took its order.
  FCursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  FTable.DeleteRecord(1);
  EXPECT_EQ(Locate({NAME}, {0, "apple", 1}, true), 40);
  EXPECT_EQ(Locate({NAME, ID}, {50, "apple", 1}, false), 0);
  // Another process's change reported by a record or page fetch midway.
  for (uint8_t order : {BY_ID, PHYSICAL_ORDER_POS}) {
    for (int32_t fetch = 1; fetch <= 6; ++fetch) {
      SCOPED_TRACE(::testing::Message() << int(order) << " " << fetch);
      FCursor->Indexes().SetIndexPos(order);
      FTable.ReportChangeAtFetch(fetch);
      EXPECT_EQ(Locate({NAME}, {0, "applesauce", 1}, true), 80);
    }
  }
  EXPECT_EQ(FTable.HeldPages(), 0);
}

TEST_F(CursorLocate, RangeOnAnotherIndexIsScannedWithin) {
  FCursor->Indexes().SetIndexPos(BY_ID);
  const auto begin = SearchRecord({35, {}, {}});
  const auto end = SearchRecord({75, {}, {}});
  FCursor->Ranges().SetRange(false, begin.data(), 1, end.data(), 1);
  ASSERT_EQ(FCursor->Counts().RecordCount(), 4);  // 40, 50, 60, 70
  // Group 1 by Group and Name starts with 30, outside the range.
  EXPECT_EQ(Locate({GROUP}, {0, "x", 1}, false), 50);
  EXPECT_EQ(Locate({NAME}, {0, "apple", 1}, true), 40);
  // The range is on the index that fits: it serves.
  EXPECT_EQ(Locate({ID}, {60, "x", 1}, false), 60);
  FCursor->Navigation().SetToRecordNumber(2);
  EXPECT_EQ(Locate({NAME}, {0, "banana", 1}, false), 0);
  EXPECT_EQ(CurrentID(), 50);
  EXPECT_EQ(FCursor->Counts().RecordCount(), 4);
  EXPECT_TRUE(FCursor->Ranges().RangeInEffect());
}

TEST_F(CursorLocate, NothingFoundLeavesTheCursorWhereItWas) {
  for (uint8_t order : {BY_ID, PHYSICAL_ORDER_POS}) {
    for (int where : {0, 1, 2}) {  // BOF, the fourth record (20), EOF
      SCOPED_TRACE(::testing::Message() << int(order) << " " << where);
      FCursor->Indexes().SetIndexPos(order);
      if (where == 0) FCursor->Navigation().SetToBegin();
      if (where == 1) FCursor->Navigation().SetToRecordNumber(4);
      if (where == 2) FCursor->Navigation().SetToEnd();
      const int32_t before = CurrentID();
      const bool bof = FCursor->IsBOF();
      const bool eof = FCursor->IsEOF();
      std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize());
      FCursor->Bookmarks().GetBookmark(bookmark.data());

      EXPECT_EQ(Locate({NAME}, {0, "zzz", 1}, true), 0);
      EXPECT_EQ(FCursor->IsBOF(), bof);
      EXPECT_EQ(FCursor->IsEOF(), eof);
      EXPECT_EQ(CurrentID(), before);
      std::vector<uint8_t> after(FCursor->Bookmarks().GetBookmarkSize());
      FCursor->Bookmarks().GetBookmark(after.data());
      EXPECT_EQ(after, bookmark);
      // Reading on continues from there.
      if (where == 2) {
        EXPECT_EQ(NextID(), 0);
      } else {
        FCursor->Navigation().GetPriorRecord(nullptr);
        FCursor->Navigation().GetNextRecord(nullptr);
        EXPECT_EQ(CurrentID(), where == 0 ? (order == BY_ID ? 5 : 50) : before);
      }
    }
  }
}

TEST_F(CursorLocate, BadFieldRaisesAndKeepsThePosition) {
  FCursor->Indexes().SetIndexPos(BY_ID);
  FCursor->Navigation().SetToRecordNumber(4);
  const auto record = SearchRecord({0, "x", 1});
  const uint16_t fields[] = {NAME, 99};
  try {
    FCursor->Search().LocateByScan(fields, record.data(), false, 0, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_OUTOFRANGE);
  }
  EXPECT_EQ(CurrentID(), 20);
  EXPECT_FALSE(FCursor->Search().Locate({}, record.data(), false, 0, nullptr));
  EXPECT_FALSE(FCursor->Search().Locate(fields, nullptr, false, 0, nullptr));
  EXPECT_EQ(FTable.ReadLocks(), FTable.ReadUnlocks());
}

}  // namespace
}  // namespace korval
