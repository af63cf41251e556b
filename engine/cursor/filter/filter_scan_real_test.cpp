// A filter scan over a table in a real data file: runs of records are tested
// where the file staged them, other runs from copies (blocks the cache holds,
// records past what a view shows), and a float compared with a constant by
// a loop of its own per operator. Every way must pass exactly the records the
// general test passes, and the record blocks read afterwards must be the
// records as stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

constexpr uint16_t ID_FIELD = 1;
constexpr uint16_t AMOUNT_FIELD = 2;
constexpr uint8_t BY_ID = 1;
constexpr int32_t RECORDS = 6000;  // several staging windows of the data file

class FilterScanReal : public testing::RealCursorTest<> {
protected:
  FilterScanReal() {
    OpenDatabase();
    TTableCreateParams params = testing::TableParams(
        {testing::Field("ID", DATATYPE_INTEGER), testing::Field("Amount", DATATYPE_FLOAT)});
    params.SecondaryIndexes = {testing::KeyIndex("ByID", ID_FIELD, true, false, params.Fields)};
    CreateTable("kamoku", params);
    FCursor = Open("kamoku");
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    for (int32_t id = 1; id <= RECORDS; ++id) {
      FCursor->Writer().InitRecord(record.data());
      uint8_t bytes[8];
      EncodeFixed32(bytes, static_cast<uint32_t>(id));
      FCursor->Values().PutField(ID_FIELD, record.data(), bytes);
      // Amounts 0 … 9 with a NULL every 7th record and a NaN every 11th.
      if (id % 7 != 0) {
        const double amount =
            id % 11 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(id % 10);
        std::memcpy(bytes, &amount, sizeof amount);
        FCursor->Values().PutField(AMOUNT_FIELD, record.data(), bytes);
      }
      FCursor->Writer().AppendRecord(record.data());
    }
  }

  // The IDs a filter lets through (every record's for no text), read in
  // record blocks in the cursor's order (physical unless set otherwise).
  std::vector<int32_t> Passing(const std::string& text) {
    const int32_t h = text.empty() ? 0 : FCursor->Filtering().AddFilter({.FilterExpr = text});
    if (h != 0) FCursor->Filtering().ActivateFilter(h);
    const int32_t count = FCursor->Counts().RecordCount();
    std::vector<int32_t> ids;
    const size_t size = FCursor->RecordSize();
    std::vector<uint8_t> block(64 * size);
    std::vector<uint8_t> bookmarks(64 * static_cast<size_t>(FCursor->Bookmarks().GetBookmarkSize()));
    FCursor->Navigation().SetToBegin();
    uint16_t result = 0;
    while (result == 0) {
      int32_t n = 64;
      result = FCursor->Navigation().ReadNextRecordBlock(n, block.data(), bookmarks.data());
      for (int32_t i = 0; i < n; ++i) {
        uint8_t bytes[4] = {};
        bool blank = false;
        FCursor->Values().GetField(ID_FIELD, &block[static_cast<size_t>(i) * size], bytes, blank);
        ids.push_back(static_cast<int32_t>(DecodeFixed32(bytes)));
      }
    }
    if (h != 0) FCursor->Filtering().DropFilter(h);
    EXPECT_EQ(static_cast<size_t>(count), ids.size()) << text;
    return ids;
  }

  // Each operator against a constant, alone (the float's own loop) and
  // ANDed with a condition every record meets (the general test).
  void ExpectEveryOperatorAgrees() {
    for (const char* op : {"=", "<>", ">", "<", ">=", "<="}) {
      const std::string alone = std::string("Amount ") + op + " 4";
      const std::vector<int32_t> ids = Passing(alone);
      EXPECT_EQ(ids, Passing("(" + alone + ") AND (ID > 0)")) << alone;
      EXPECT_FALSE(ids.empty()) << alone;
    }
  }

  enum class TEdit { Keep, Delete, SetFour };
  // Walks `cursor` in ID order up to `lastID`, deleting a record or setting
  // its amount to 4 as `edit` says for its ID. Returns the records changed.
  template <class Edit>
  static int EditInIDOrder(TDataCursor& cursor, int32_t lastID, Edit&& edit) {
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.Indexes().SetIndexPos(BY_ID);
    cursor.Navigation().SetToBegin();
    int edits = 0;
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      uint8_t bytes[8] = {};
      bool blank = false;
      cursor.Values().GetField(ID_FIELD, record.data(), bytes, blank);
      const auto id = static_cast<int32_t>(DecodeFixed32(bytes));
      const TEdit what = edit(id);
      if (what == TEdit::Delete) {
        cursor.Writer().DeleteRecord(record.data());
      } else if (what == TEdit::SetFour) {
        cursor.Navigation().GetCurrentRecord(record.data(), true);
        const double four = 4;
        std::memcpy(bytes, &four, sizeof four);
        cursor.Values().PutField(AMOUNT_FIELD, record.data(), bytes);
        cursor.Writer().ModifyRecord(record.data());
      }
      edits += what != TEdit::Keep ? 1 : 0;
      if (id >= lastID) break;
    }
    return edits;
  }
};

TEST_F(FilterScanReal, EveryOperatorPassesWhatTheGeneralTestPasses) {
  ExpectEveryOperatorAgrees();
  // NULL never passes; a NaN compares as equal to any constant.
  const std::vector<int32_t> equal = Passing("Amount = 4");
  for (const int32_t id : {7, 14, 70}) EXPECT_FALSE(std::count(equal.begin(), equal.end(), id));
  for (const int32_t id : {11, 22, 4}) EXPECT_TRUE(std::count(equal.begin(), equal.end(), id));
}

TEST_F(FilterScanReal, DeletedAndCachedRecordsInTheRunsAreTestedAsStored) {
  // Records deleted and changed by another cursor sit in the table's data
  // cache (blocks a view of the staged bytes leaves out): every 300th
  // deleted, every 500th changed to amount 4.
  const auto edit = [&](int32_t wanted, bool remove) {
    std::unique_ptr<TDataCursor> other = Open("kamoku");
    if (EditInIDOrder(*other, wanted, [&](int32_t id) {
          return id != wanted ? TEdit::Keep : remove ? TEdit::Delete : TEdit::SetFour;
        }) == 0)
      ADD_FAILURE() << wanted;
  };
  for (int32_t id = 300; id <= RECORDS; id += 300) edit(id, true);
  for (int32_t id = 500; id <= RECORDS; id += 500)
    if (id % 300 != 0) edit(id, false);
  ExpectEveryOperatorAgrees();
  const std::vector<int32_t> equal = Passing("Amount = 4");
  EXPECT_TRUE(std::count(equal.begin(), equal.end(), 1000));   // changed to 4
  EXPECT_FALSE(std::count(equal.begin(), equal.end(), 3000));  // deleted
  EXPECT_FALSE(std::count(equal.begin(), equal.end(), 1200));  // was 0, deleted
}

// An exclusive cursor keeps its changes in the cache, unwritten, beside
// the clean blocks its reads cached and blocks never read: the block reads
// in either order, with and without a filter, show the changes (deleted
// records left out, changed amounts passing) and the file's bytes for the
// rest, also where a long run reads the file over clean cached blocks.
TEST_F(FilterScanReal, AnExclusiveCursorsUnwrittenChangesWinOverTheFile) {
  FCursor.reset();
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.MaxDataBufferSize = 4 * 1024 * 1024;
  FWorld.Engine().SetSettings(settings);
  TCursorMode exclusive;
  exclusive.Exclusive = true;
  FCursor = testing::OpenCursorOn(*FDirectory, exclusive, "kamoku");
  // The walk caches the first two thirds of the records and changes some of
  // them; the rest are never read.
  constexpr int32_t EDITED = RECORDS * 2 / 3;
  const auto deleted = [](int32_t id) { return id <= EDITED && (id % 900 == 0 || id == 35); };
  const auto changed = [](int32_t id) { return id <= EDITED && (id % 1000 == 0 || id == 77); };
  EXPECT_GT(EditInIDOrder(*FCursor, EDITED, [&](int32_t id) {
              return deleted(id) ? TEdit::Delete : changed(id) ? TEdit::SetFour : TEdit::Keep;
            }),
            0);
  std::vector<int32_t> all;
  std::vector<int32_t> fours;
  for (int32_t id = 1; id <= RECORDS; ++id) {
    if (deleted(id)) continue;
    all.push_back(id);
    // NULL every 7th, NaN (equal to any constant) every 11th, else id % 10.
    if (changed(id) || (id % 7 != 0 && (id % 11 == 0 || id % 10 == 4))) fours.push_back(id);
  }
  for (const uint8_t index : {uint8_t{0}, BY_ID}) {
    SCOPED_TRACE(index);
    FCursor->Indexes().SetIndexPos(index);
    EXPECT_EQ(Passing(""), all);
    EXPECT_EQ(Passing("ID > 0"), all);
    EXPECT_EQ(Passing("Amount = 4"), fours);
  }
  ExpectEveryOperatorAgrees();
}

}  // namespace
}  // namespace korval
