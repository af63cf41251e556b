// Adding and deleting indexes on a filled table: keys of every record, the
// key-violation protocol with set-aside removals, builds abandoned or
// stopped by an error leaving every file as it was, deletions by name and
// all at once, the dump text and the space statistics.

#include "engine/cursor/maintenance/index_maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::MakeDefinition;
using testing::MakeField;
using testing::SetIndex;
using testing::TMaintenanceWorld;

constexpr uint16_t CODE = 1;
constexpr uint16_t NAME = 2;
constexpr uint16_t MEMO = 3;

struct TLostCall {
  uint8_t Cause;
  std::string Context;
};

// A data-lost callback that records its calls and answers from a script:
// Continue false from call `stopAt` on (0: never); throws at `throwAt`.
struct TLostScript {
  std::vector<TLostCall> Calls;
  size_t StopAt = 0;
  size_t ThrowAt = 0;
  bool StopAsking = false;

  static bool Callback(void* data, uint8_t cause, std::string_view context, bool& continueWork,
                       bool& stopAsking) {
    auto& self = *static_cast<TLostScript*>(data);
    self.Calls.push_back({cause, std::string(context)});
    if (self.ThrowAt != 0 && self.Calls.size() == self.ThrowAt)
      throw std::runtime_error("callback failed");
    if (self.StopAt != 0 && self.Calls.size() >= self.StopAt) continueWork = false;
    if (self.StopAsking) stopAsking = true;
    return true;
  }
};

class IndexMaintenance : public ::testing::Test {
protected:
  IndexMaintenance() {
    TTableDefinition d =
        MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 10),
                        MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 64;
    FWorld.Create("t", d);
  }

  std::unique_ptr<TDataCursor> Open() {
    auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    return cursor;
  }

  // Records (code, name) appended in order; the memo holds the name too.
  void Fill(const std::vector<std::pair<int32_t, std::string>>& rows) {
    auto cursor = Open();
    for (const auto& [code, name] : rows) Append(*cursor, code, name);
    cursor->CloseCursor(false);
  }
  static void Append(TDataCursor& cursor, int32_t code, const std::string& name) {
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.Writer().InitRecord(record.data());
    uint8_t value[4];
    EncodeFixed32(value, static_cast<uint32_t>(code));
    cursor.Values().PutField(CODE, record.data(), value);
    std::string text = name;
    text.push_back('\0');
    cursor.Values().PutField(NAME, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
    cursor.Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
    cursor.Blobs().PutBlob(MEMO, record.data(), 0, reinterpret_cast<const uint8_t*>(name.data()),
                           static_cast<int32_t>(name.size()), false);
    cursor.Writer().AppendRecord(record.data());
    cursor.Blobs().FreeBlob(MEMO, record.data(), false);
  }

  static TIndexDefinition ByName(bool unique) {
    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyUnique = unique;
    d.KeyFields[0] = NAME;
    return d;
  }

  // The codes of the records in the order of index `indexPos`.
  static std::vector<int32_t> Codes(TDataCursor& cursor, uint8_t indexPos) {
    cursor.Indexes().SetIndexPos(indexPos);
    cursor.Navigation().SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<int32_t> codes;
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      uint8_t value[4];
      bool blank = false;
      cursor.Values().GetField(CODE, record.data(), value, blank);
      codes.push_back(static_cast<int32_t>(DecodeFixed32(value)));
    }
    return codes;
  }

  TMaintenanceWorld FWorld;
};

TEST_F(IndexMaintenance, SecondaryIndexOverEveryLiveRecord) {
  Fill({{1, "d"}, {2, "b"}, {3, "c"}, {4, "a"}, {5, "b"}});
  auto cursor = Open();
  cursor->Navigation().SetToRecordNumber(3);
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->Navigation().GetCurrentRecord(record.data(), true);
  cursor->Writer().DeleteRecord(record.data());
  TIndexDefinition index = ByName(false);
  AddSecondaryIndex(*cursor, index, false);
  EXPECT_EQ(index.KeySize, 16);  // 11 + 1, + 4 for the record ID
  EXPECT_EQ(index.KeyFieldCount, 1);
  EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{4, 2, 5, 1}));
  cursor->CloseCursor(false);
  cursor.reset();
  FWorld.Reopen();
  cursor = Open();
  EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{4, 2, 5, 1}));
  EXPECT_TRUE(ErrorCodeOf([&] {
                TIndexDefinition empty;
                empty.IndexName = "none";
                AddSecondaryIndex(*cursor, empty, false);
              }) == KORVAL_INVALIDKEY);
}

// An index is built from every live record of the table, also when the
// cursor's filter shows none of them.
TEST_F(IndexMaintenance, IndexOverEveryRecordWhateverTheCursorShows) {
  Fill({{1, "c"}, {2, "a"}, {3, "b"}});
  auto cursor = Open();
  const auto none = [](void*, TDataCursor*, int32_t, const uint8_t*, int32_t) { return false; };
  cursor->Filtering().ActivateFilter(cursor->Filtering().AddFilter({.FilterCallback = none}));
  ASSERT_EQ(cursor->Counts().RecordCount(), 0);
  TIndexDefinition index = ByName(false);
  AddSecondaryIndex(*cursor, index, false);
  cursor->CloseCursor(false);
  cursor = Open();
  EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{2, 3, 1}));
  cursor->CloseCursor(false);
  EXPECT_TRUE(VerifyTable(*FWorld.Cursor("t")));
}

// An index file that is gone is made again, empty, when the table opens,
// and its primary index is built from the records before anything reads by
// it: each live record once, for the cursor that opened the table and for
// the next.
TEST_F(IndexMaintenance, AMissingIndexFileIsRebuiltAtOpen) {
  Fill({{1, "c"}, {2, "a"}, {3, "b"}, {4, "d"}});
  {
    auto cursor = Open();
    cursor->Navigation().SetToRecordNumber(2);
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Navigation().GetCurrentRecord(record.data(), true);
    cursor->Writer().DeleteRecord(record.data());
    cursor->CloseCursor(false);
  }
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    FWorld.Close();
    ASSERT_TRUE(std::filesystem::remove(FWorld.Folder().Native("t.idx")));
    FWorld.Reopen();
    auto first = FWorld.Cursor("t", exclusive);
    first->OpenCursor();
    EXPECT_EQ(first->Counts().RecordCount(), 3);
    EXPECT_EQ(Codes(*first, 0), (std::vector<int32_t>{1, 3, 4}));
    if (!exclusive) {
      auto second = FWorld.Cursor("t", false);
      second->OpenCursor();
      EXPECT_EQ(Codes(*second, 0), (std::vector<int32_t>{1, 3, 4}));
      second->CloseCursor(false);
    }
    first->CloseCursor(false);
  }
  FWorld.Reopen();
  EXPECT_TRUE(VerifyTable(*FWorld.Cursor("t")));
}

// A cursor keeps the writers of its table's indexes from one append to the
// next: an append after the index at a position was replaced by one over
// another field, or after a deletion moved the next index down, keys the
// record by the definition now there.
TEST_F(IndexMaintenance, AppendsAfterIndexChangesKeyByTheNewDefinitions) {
  Fill({{3, "a"}, {1, "c"}});
  auto cursor = Open();
  TIndexDefinition byName = ByName(false);
  AddSecondaryIndex(*cursor, byName, false);
  Append(*cursor, 2, "b");
  DeleteIndex(*cursor, "ByName");
  TIndexDefinition byCode;
  byCode.IndexName = "ByCode";
  byCode.KeyFields[0] = CODE;
  AddSecondaryIndex(*cursor, byCode, false);
  Append(*cursor, 0, "z");
  Append(*cursor, 5, "0");
  EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{0, 1, 2, 3, 5}));
  byName = ByName(false);
  AddSecondaryIndex(*cursor, byName, false);
  Append(*cursor, 4, "d");
  DeleteIndex(*cursor, "ByCode");
  Append(*cursor, 6, "b0");
  EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{5, 3, 2, 6, 1, 4, 0}));
  EXPECT_EQ(cursor->Counts().RecordCount(), 7);
}

// Keys longer than the sixteen bytes the build sorts by first, equal there
// (one name, codes below 256), are ordered by the bytes after them.
TEST_F(IndexMaintenance, KeysEqualInTheirFirstBytesSortByTheRest) {
  std::vector<std::pair<int32_t, std::string>> rows;
  for (int32_t i = 0; i < 60; ++i) rows.push_back({(i * 37) % 61 + 1, i % 5 == 0 ? "b" : "a"});
  Fill(rows);
  auto cursor = Open();
  TIndexDefinition index = ByName(false);
  index.KeyFields[1] = CODE;
  AddSecondaryIndex(*cursor, index, false);
  EXPECT_GT(index.KeySize, 16);
  std::vector<std::pair<std::string, int32_t>> expected;
  for (const auto& [code, name] : rows) expected.push_back({name, code});
  std::sort(expected.begin(), expected.end());
  std::vector<int32_t> codes;
  for (const auto& [name, code] : expected) codes.push_back(code);
  EXPECT_EQ(Codes(*cursor, 1), codes);
  cursor->CloseCursor(false);
  EXPECT_TRUE(VerifyTable(*FWorld.Cursor("t")));
}

TEST_F(IndexMaintenance, UniqueIndexRemovesLaterDuplicates) {
  Fill({{1, "a"}, {2, "b"}, {3, "a"}, {4, "c"}, {5, "b"}, {6, "a"}});
  struct TCase {
    const char* What;
    bool Suppress;
    bool StopAsking;
    size_t Calls;
  } cases[] = {{"suppressed: no callback", true, false, 0},
               {"asked for each", false, false, 3},
               {"asked once, then not", false, true, 1}};
  for (const TCase& c : cases) {
    TMaintenanceWorld world;
    // Each case on a table of its own, copied from the filled one.
    for (const auto& [name, bytes] : testing::TableFiles(FWorld.Folder()))
      world.Folder().WriteNative(name, bytes);
    auto cursor = world.Cursor("t");
    cursor->OpenCursor();
    TLostScript script;
    script.StopAsking = c.StopAsking;
    cursor->Callbacks().DataLost = {&TLostScript::Callback, &script};
    TIndexDefinition index = ByName(true);
    AddSecondaryIndex(*cursor, index, c.Suppress);
    EXPECT_EQ(script.Calls.size(), c.Calls) << c.What;
    for (const TLostCall& call : script.Calls) {
      EXPECT_EQ(call.Cause, dlKeyViolation);
      EXPECT_EQ(call.Context, "ByName");
    }
    EXPECT_EQ(cursor->Counts().RecordCount(), 3) << c.What;
    EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{1, 2, 4})) << c.What;
    EXPECT_EQ(Codes(*cursor, 0), (std::vector<int32_t>{1, 2, 4})) << c.What;
    cursor->CloseCursor(false);
  }
}

// An abandoned or failed build leaves the three files as they were: the
// records set aside before the stop are not removed.
TEST_F(IndexMaintenance, AbandonedOrFailedBuildLeavesTheTableAsItWas) {
  Fill({{1, "a"}, {2, "a"}, {3, "b"}, {4, "a"}, {5, "b"}});
  const auto before = testing::TableFiles(FWorld.Folder());
  struct TCase {
    const char* What;
    size_t StopAt;
    size_t ThrowAt;
    bool Primary;
  } cases[] = {{"continue false at the second violation", 2, 0, false},
               {"callback throws at the third violation", 0, 3, false},
               {"primary: continue false at the first violation", 1, 0, true}};
  for (const TCase& c : cases) {
    auto cursor = Open();
    TLostScript script;
    script.StopAt = c.StopAt;
    script.ThrowAt = c.ThrowAt;
    cursor->Callbacks().DataLost = {&TLostScript::Callback, &script};
    TIndexDefinition index = ByName(true);
    if (c.ThrowAt != 0)
      EXPECT_THROW(AddSecondaryIndex(*cursor, index, false), std::runtime_error) << c.What;
    else if (c.Primary)
      AddPrimaryIndex(*cursor, index, false);
    else
      AddSecondaryIndex(*cursor, index, false);
    EXPECT_EQ(cursor->Counts().RecordCount(), 5) << c.What;
    EXPECT_EQ(SharedTableOf(*cursor).Definitions().GetIndexCount(), 0) << c.What;
    EXPECT_TRUE(SharedTableOf(*cursor).Definitions().GetAutoPrimaryIndex()) << c.What;
    cursor->CloseCursor(false);
    const auto after = testing::TableFiles(FWorld.Folder());
    ASSERT_EQ(after.size(), before.size()) << c.What;  // no backup left behind
    for (const auto& [name, bytes] : before)
      EXPECT_TRUE(after.at(name) == bytes) << c.What << ": " << name;
  }
}

TEST_F(IndexMaintenance, PrimaryIndexAddedAndDeleted) {
  Fill({{3, "c"}, {1, "a"}, {2, "b"}});
  auto cursor = Open();
  TIndexDefinition primary;
  primary.KeyFields[0] = CODE;
  primary.KeyUnique = true;
  AddPrimaryIndex(*cursor, primary, false);
  EXPECT_FALSE(SharedTableOf(*cursor).Definitions().GetAutoPrimaryIndex());
  EXPECT_EQ(Codes(*cursor, 0), (std::vector<int32_t>{1, 2, 3}));
  TIndexDefinition byName = ByName(false);
  AddSecondaryIndex(*cursor, byName, false);
  TIndexDefinition byCode;
  byCode.IndexName = "ByCode";
  byCode.KeyFields[0] = CODE;
  AddSecondaryIndex(*cursor, byCode, false);

  EXPECT_EQ(ErrorCodeOf([&] { DeleteIndex(*cursor, "nothing"); }), KORVAL_INVALIDINDEXNAME);
  DeleteIndex(*cursor, " byname ");
  EXPECT_EQ(SharedTableOf(*cursor).Definitions().GetIndexCount(), 1);
  EXPECT_EQ(SharedTableOf(*cursor).Definitions().GetIndexDefinition(1).IndexName, "ByCode");
  // A blank name is the primary index: the automatic one takes its place.
  DeleteIndex(*cursor, "  ");
  EXPECT_TRUE(SharedTableOf(*cursor).Definitions().GetAutoPrimaryIndex());
  EXPECT_EQ(Codes(*cursor, 0), (std::vector<int32_t>{3, 1, 2}));  // record ID order
  EXPECT_EQ(Codes(*cursor, 1), (std::vector<int32_t>{1, 2, 3}));
  const int32_t pagesBefore = SharedTableOf(*cursor).Statistics().GetPhysicalPagesUsed();
  DeleteAllIndexes(*cursor);
  EXPECT_EQ(SharedTableOf(*cursor).Definitions().GetIndexCount(), 0);
  EXPECT_EQ(Codes(*cursor, 0), (std::vector<int32_t>{3, 1, 2}));
  // Freed pages go to the free chain: adding an index again takes them.
  AddSecondaryIndex(*cursor, byName, false);
  EXPECT_EQ(SharedTableOf(*cursor).Statistics().GetPhysicalPagesUsed(), pagesBefore);
}

TEST_F(IndexMaintenance, ProgressInSteps) {
  std::vector<std::pair<int32_t, std::string>> rows;
  for (int32_t i = 0; i < 1000; ++i) rows.push_back({i, std::to_string(i % 97)});
  Fill(rows);
  FWorld.World().Session().SetProgress(10);
  auto cursor = Open();
  std::vector<uint16_t> reported;
  cursor->Callbacks().Progress = {[](void* data, uint16_t percent) {
                                    static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
                                    return true;
                                  },
                                  &reported};
  TIndexDefinition index = ByName(false);
  AddSecondaryIndex(*cursor, index, false);
  EXPECT_EQ(reported, (std::vector<uint16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  const TIndexSpaceStats used = GetIndexSpaceStats(*cursor, 1);
  EXPECT_EQ(used.KeyCount, 1000);
  EXPECT_GT(used.InternalCount, 0);
  const TIndexSpaceStats free = GetIndexFreeSpaceStats(*cursor, 1);
  EXPECT_EQ(free.ExternalCount, used.ExternalCount);
  EXPECT_EQ(free.ExternalSpace + used.ExternalSpace, used.ExternalCount * (1024 - 13));
}

TEST_F(IndexMaintenance, DumpText) {
  auto cursor = Open();
  TIndexDefinition index = ByName(true);
  AddSecondaryIndex(*cursor, index, false);
  EXPECT_EQ(DumpIndex(*cursor, 1), "");  // no keys
  cursor->CloseCursor(false);
  Fill({{1, "b"}, {2, "a"}});
  cursor = Open();
  const std::string rule(30, '=');
  // Keys: the not-null byte 1, then the text.
  EXPECT_EQ(DumpIndex(*cursor, 1), "\r\n\r\nRoot/External Page # 3\r\n" + rule +
                                       "\r\nKey Count: 2\r\nTotal Page Size: 0\r\n" + rule +
                                       "\r\n\x01"
                                       "a\r\n\r\nRow/Page Pointer: 2\r\n\r\n\x01"
                                       "b\r\n\r\nRow/Page Pointer: 1\r\n\r\n");
}

}  // namespace
}  // namespace korval
