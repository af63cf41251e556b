// Optimise and copy on real files: records keep their IDs, values and BLOBs,
// the files shrink after deletes, progress comes in the session's steps,
// backups stay unless suppressed, and a failure injected at every file
// operation of an optimise loses no table.

#include "engine/cursor/maintenance/table_rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/rebuild_steps.h"
#include "engine/cursor/maintenance/scratch_table.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/blob/blob_header_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/testing/os_calls_override.h"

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

struct TRow {
  int32_t RecordID;
  int32_t Code;
  std::string Name;
  std::string Memo;
  bool operator==(const TRow&) const = default;
};

class TableRebuild : public ::testing::Test {
protected:
  TableRebuild() {
    TTableDefinition d =
        MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 10),
                        MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
    SetIndex(d, 1, "ByName", {NAME});
    SetIndex(d, 2, "ByCode", {CODE}, true);
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 64;
    FWorld.Create("t", d);
  }

  // Record 1 with an 842-byte memo and record 2 with a 300-byte one, then
  // record 1 rewritten with its memo emptied: the emptied record keeps the
  // reference of its own chain.
  static void WriteMemosThenEmptyTheFirst(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    const auto write = [&](int32_t code, const std::string& memo, bool append) {
      if (append) {
        cursor.Writer().InitRecord(record.data());
        uint8_t value[4];
        EncodeFixed32(value, static_cast<uint32_t>(code));
        cursor.Values().PutField(CODE, record.data(), value);
      } else {
        cursor.Navigation().SetCurrentRecord(code);
        ASSERT_EQ(cursor.Navigation().GetCurrentRecord(record.data(), true), 0);
      }
      cursor.Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
      cursor.Blobs().TruncateBlob(MEMO, record.data(), 0, false);
      if (!memo.empty())
        cursor.Blobs().PutBlob(MEMO, record.data(), 0,
                               reinterpret_cast<const uint8_t*>(memo.data()),
                               static_cast<int32_t>(memo.size()), false);
      if (append)
        cursor.Writer().AppendRecord(record.data());
      else
        cursor.Writer().ModifyRecord(record.data());
      cursor.Blobs().FreeBlob(MEMO, record.data(), false);
    };
    write(1, std::string(842, 'm'), true);
    write(2, std::string(300, 'k'), true);
    write(1, "", false);
  }

  std::unique_ptr<TDataCursor> Open(const std::string& table = "t") {
    auto cursor = FWorld.Cursor(table);
    cursor->OpenCursor();
    return cursor;
  }

  // `count` records; every record whose code is not a multiple of `keepEvery`
  // deleted again.
  void Fill(int32_t count, int32_t keepEvery, const std::string& table = "t") {
    auto cursor = Open(table);
    std::vector<uint8_t> record(cursor->RecordSize());
    for (int32_t code = 1; code <= count; ++code) {
      cursor->Writer().InitRecord(record.data());
      uint8_t value[4];
      EncodeFixed32(value, static_cast<uint32_t>(code));
      cursor->Values().PutField(CODE, record.data(), value);
      const std::string name = "n" + std::to_string(count - code);
      cursor->Values().PutField(NAME, record.data(),
                                reinterpret_cast<const uint8_t*>(name.c_str()));
      const std::string memo(static_cast<size_t>(code % 7) * 40,
                             static_cast<char>('a' + code % 26));
      if (!memo.empty()) {
        cursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
        cursor->Blobs().PutBlob(MEMO, record.data(), 0,
                                reinterpret_cast<const uint8_t*>(memo.data()),
                                static_cast<int32_t>(memo.size()), false);
      }
      cursor->Writer().AppendRecord(record.data());
      if (!memo.empty()) cursor->Blobs().FreeBlob(MEMO, record.data(), false);
    }
    // Appended into slots 1, 2, …: slot n holds code n.
    for (int32_t n = 1; n <= count; ++n) {
      if (n % keepEvery == 0) continue;
      cursor->Navigation().SetCurrentRecord(n);
      cursor->Navigation().GetCurrentRecord(record.data(), true);
      cursor->Writer().DeleteRecord(record.data());
    }
    cursor->CloseCursor(false);
  }

  // The rows in the order of index `indexPos`.
  static std::vector<TRow> Rows(TDataCursor& cursor, uint8_t indexPos) {
    cursor.Indexes().SetIndexPos(indexPos);
    cursor.Navigation().SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<TRow> rows;
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      TRow row;
      row.RecordID = GetRecordID(record.data());
      uint8_t value[16] = {};
      bool blank = false;
      cursor.Values().GetField(CODE, record.data(), value, blank);
      row.Code = static_cast<int32_t>(DecodeFixed32(value));
      cursor.Values().GetField(NAME, record.data(), value, blank);
      row.Name = reinterpret_cast<const char*>(value);
      const int32_t size =
          cursor.Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadOnly, false);
      row.Memo.resize(static_cast<size_t>(size));
      if (size > 0)
        cursor.Blobs().GetBlob(MEMO, record.data(), 0, size,
                               reinterpret_cast<uint8_t*>(row.Memo.data()), false);
      cursor.Blobs().FreeBlob(MEMO, record.data(), false);
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<TRow> AllRows(const std::string& table = "t") {
    auto cursor = Open(table);
    auto rows = Rows(*cursor, 2);
    cursor->CloseCursor(false);
    return rows;
  }

  std::set<std::string> FileNames() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FWorld.Folder().Native()))
      if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    // The rollback journals belong to the database, not to the table.
    std::erase_if(names, [](const std::string& n) { return n.starts_with("korval.j"); });
    return names;
  }

  void CheckInOrderAppends(const std::string& table, bool encrypted, size_t expected);

  size_t FileSize(const std::string& name) {
    return std::filesystem::file_size(FWorld.Folder().Native(name));
  }

  TMaintenanceWorld FWorld;
};

std::vector<uint16_t>* gReported = nullptr;
bool Record(void*, uint16_t percent) {
  gReported->push_back(percent);
  return true;
}

// A memo emptied by a rewrite: the optimised copy holds no reference into
// the old BLOB file, so the record's memo reads empty, takes a new text and
// goes with its record, and the table verifies clean.
TEST_F(TableRebuild, OptimiseKeepsAnEmptiedMemoEmpty) {
  {
    auto cursor = Open();
    WriteMemosThenEmptyTheFirst(*cursor);
    cursor->CloseCursor(false);
  }
  OptimizeTable(*FWorld.Cursor("t"), "", true);
  EXPECT_TRUE(VerifyTable(*FWorld.Cursor("t")));
  std::vector<TRow> rows = AllRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Memo, "");
  EXPECT_EQ(rows[1].Memo, std::string(300, 'k'));
  {
    auto cursor = Open();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Navigation().SetCurrentRecord(1);
    ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data(), true), 0);
    const std::string memo(100, 'n');
    cursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
    cursor->Blobs().PutBlob(MEMO, record.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                            static_cast<int32_t>(memo.size()), false);
    cursor->Writer().ModifyRecord(record.data());
    cursor->Blobs().FreeBlob(MEMO, record.data(), false);
    cursor->CloseCursor(false);
  }
  rows = AllRows();
  EXPECT_EQ(rows[0].Memo, std::string(100, 'n'));
  EXPECT_EQ(rows[1].Memo, std::string(300, 'k'));
  {
    auto cursor = Open();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Navigation().SetCurrentRecord(1);
    ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), 0);
    cursor->Writer().DeleteRecord(record.data());
    cursor->CloseCursor(false);
  }
  rows = AllRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Memo, std::string(300, 'k'));
  EXPECT_TRUE(VerifyTable(*FWorld.Cursor("t")));
}

// The other copies of a record into new files: a copied table and an
// altered one (a layout change copies every record). The record whose memo
// was emptied keeps its emptied chain in the source; the copy holds no
// reference, so its memo reads empty, takes a new text, goes with its
// record, and the copy verifies clean.
TEST_F(TableRebuild, EveryCopyLeavesAnEmptiedMemoEmpty) {
  const std::pair<const char*, std::function<std::string()>> copies[] = {
      {"copy",
       [&] {
         auto cursor = Open();
         CopyTable(*cursor, "", "copy", true, true);
         cursor->CloseCursor(false);
         return std::string("copy");
       }},
      {"alter", [&] {
         auto cursor = FWorld.Cursor("t");
         cursor->OpenCursor();
         TTableDefinition d = GetTableDefinition(*cursor);
         cursor->CloseCursor(false);
         d.Fields[NAME - 1].Length = 12;
         AlterTable(*cursor, d, true);
         return std::string("t");
       }}};
  for (const auto& [what, copy] : copies) {
    SCOPED_TRACE(what);
    {
      auto cursor = Open();
      EmptyTable(*cursor);
      WriteMemosThenEmptyTheFirst(*cursor);
      std::vector<uint8_t> record(cursor->RecordSize());
      // The source's record 1: no value, the reference of its emptied chain.
      cursor->Navigation().SetCurrentRecord(1);
      ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data()), 0);
      const uint16_t at = cursor->Definitions().GetFieldDefinition(MEMO).Offset;
      EXPECT_EQ(record[at], 0);
      EXPECT_NE(DecodeFixed32(record.data() + at + 1), 0u);
      cursor->CloseCursor(false);
    }
    const std::string table = copy();
    EXPECT_TRUE(VerifyTable(*FWorld.Cursor(table)));
    std::vector<TRow> rows = AllRows(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Memo, "");
    EXPECT_EQ(rows[1].Memo, std::string(300, 'k'));
    {
      auto cursor = Open(table);
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->Indexes().SetIndexPos(2);
      cursor->Navigation().SetToBegin();
      ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
      ASSERT_EQ(cursor->Navigation().GetCurrentRecord(record.data(), true), 0);
      const std::string memo(100, 'n');
      cursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
      cursor->Blobs().PutBlob(MEMO, record.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                              static_cast<int32_t>(memo.size()), false);
      cursor->Writer().ModifyRecord(record.data());
      cursor->Blobs().FreeBlob(MEMO, record.data(), false);
      cursor->CloseCursor(false);
    }
    rows = AllRows(table);
    EXPECT_EQ(rows[0].Memo, std::string(100, 'n'));
    EXPECT_EQ(rows[1].Memo, std::string(300, 'k'));
    {
      auto cursor = Open(table);
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->Indexes().SetIndexPos(2);
      cursor->Navigation().SetToBegin();
      ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
      cursor->Writer().DeleteRecord(record.data());
      cursor->CloseCursor(false);
    }
    rows = AllRows(table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Memo, std::string(300, 'k'));
    EXPECT_TRUE(VerifyTable(*FWorld.Cursor(table)));
  }
}

TEST_F(TableRebuild, OptimiseAfterManyDeletes) {
  Fill(300, 3);
  const std::vector<TRow> before = AllRows();
  ASSERT_EQ(before.size(), 100u);
  const size_t sizes[] = {FileSize("t.dat"), FileSize("t.idx"), FileSize("t.blb")};

  auto cursor = FWorld.Cursor("t");
  EXPECT_EQ(OptimizeTable(*cursor, "ByName", false), 100);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_LT(FileSize("t.dat"), sizes[0]);
  EXPECT_LT(FileSize("t.idx"), sizes[1]);
  EXPECT_LT(FileSize("t.blb"), sizes[2]);
  // The old files stay under the backup extensions.
  EXPECT_EQ(FileSize("t.dbk"), sizes[0]);
  EXPECT_EQ(FileSize("t.ibk"), sizes[1]);
  EXPECT_EQ(FileSize("t.bbk"), sizes[2]);
  cursor.reset();
  FWorld.Reopen();
  EXPECT_EQ(AllRows(), before);
  // Physical order follows the index asked for.
  auto reopened = Open();
  std::vector<TRow> byName = Rows(*reopened, 1);
  EXPECT_EQ(Rows(*reopened, PHYSICAL_ORDER_POS), byName);
  // Each record's stored hash is the hash of its values.
  std::vector<uint8_t> record(reopened->RecordSize());
  reopened->Navigation().SetToBegin();
  while (reopened->Navigation().GetNextRecord(record.data()) == 0)
    EXPECT_TRUE(reopened->Writer().CalcRecordHash(record.data()) == GetRecordHash(record.data()));
  reopened->CloseCursor(false);

  // Suppressed backups: none left (the previous ones are replaced, not kept).
  std::filesystem::remove(FWorld.Folder().Native("t.dbk"));
  std::filesystem::remove(FWorld.Folder().Native("t.ibk"));
  std::filesystem::remove(FWorld.Folder().Native("t.bbk"));
  EXPECT_EQ(OptimizeTable(*FWorld.Cursor("t"), "", true), 100);
  EXPECT_EQ(FileNames(), (std::set<std::string>{"korval.lck", "t.blb", "t.dat", "t.idx"}));
  EXPECT_EQ(AllRows(), before);
}

// The copy frees each record's BLOBs once it is stored: more records with
// BLOBs than can be open at once are copied whole.
TEST_F(TableRebuild, OptimiseCopiesMoreBlobsThanCanBeOpenAtOnce) {
  Fill(400, 1);
  const std::vector<TRow> before = AllRows();
  ASSERT_EQ(before.size(), 400u);
  EXPECT_EQ(OptimizeTable(*FWorld.Cursor("t"), "ByName", true), 400);
  EXPECT_EQ(AllRows(), before);
}

// The copy optimise makes appends its records in order past the cursor
// (TScratchAppender): each record and BLOB is stored byte for byte as a
// cursor append of the same copy stores it, and the indexes built after the
// copy (the primary one, the secondaries, the words of a full-text index
// over a string and a memo) verify clean; plain and encrypted. An appender
// told how many records to expect stores the same, whether it gets as many
// or more (its short runs written as they fill).
TEST_F(TableRebuild, InOrderAppendsStoreWhatCursorAppendsStore) {
  FWorld.World().Session().AddPassword("kagi");
  const struct {
    const char* Name;
    bool Encrypted;
    size_t Expected;
  } cases[] = {
      {"w", false, SIZE_MAX}, {"e", true, SIZE_MAX}, {"x", false, 100},
      {"y", false, 2},        {"z", true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CheckInOrderAppends(c.Name, c.Encrypted, c.Expected);
  }
}

void TableRebuild::CheckInOrderAppends(const std::string& table, bool encrypted, size_t expected) {
  TTableDefinition d =
      MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 10),
                      MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
  SetIndex(d, PRIMARY_INDEX_POS, "", {CODE}, true);
  SetIndex(d, 1, "ByName", {NAME});
  SetIndex(d, 2, "ByCode", {CODE}, true);
  const uint16_t text[] = {NAME, MEMO};
  d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(text);
  d.IndexPageSize = 1024;
  d.BlobBlockSize = 64;
  d.Encrypted = encrypted;
  d.Password = encrypted ? "kagi" : "";
  FWorld.Create(table, d);
  Fill(300, 3, table);

  {
    auto source = Open(table);
    source->Indexes().SetIndexName("ByName");
    const TTableDefinition definition = GetTableDefinition(*source);
    TDataDirectory& database = StorageDatabaseOf(*source);
    TScratchTable byCursor(database, table, definition);
    TTableDefinition primaryOnly = definition;
    primaryOnly.IndexCount = 0;
    TScratchTable inOrder(database, table, primaryOnly);
    TScratchAppender appender(inOrder.Cursor(), expected);
    std::vector<uint8_t> from(source->RecordSize());
    std::vector<uint8_t> to(byCursor.Cursor().RecordSize());
    source->Navigation().SetToBegin();
    int32_t count = 0;
    while (source->Navigation().GetNextRecord(from.data()) == 0) {
      CopySameLayout(*source, from.data(), byCursor.Cursor(), to.data());
      AppendCopy(byCursor.Cursor(), to.data(), false, true);
      CopySameLayout(*source, from.data(), inOrder.Cursor(), to.data());
      EXPECT_EQ(appender.Append(to.data()), ++count);
    }
    appender.Finish();
    EXPECT_EQ(count, 100);
    const std::string names[] = {byCursor.Name(), inOrder.Name()};
    byCursor.Close();
    inOrder.Close();
    source->CloseCursor(false);
    const auto file = [&](const std::string& name, const char* extension) {
      return FWorld.Folder().ReadNative(name + extension);
    };
    // Past the header (whose update stamps differ), the same bytes; the
    // headers count the same slots and records.
    const std::string data[] = {file(names[0], ".dat"), file(names[1], ".dat")};
    const std::string blobs[] = {file(names[0], ".blb"), file(names[1], ".blb")};
    EXPECT_TRUE(data[0].substr(DATA_HEADER_SIZE) == data[1].substr(DATA_HEADER_SIZE));
    EXPECT_TRUE(blobs[0].substr(BLOB_HEADER_SIZE) == blobs[1].substr(BLOB_HEADER_SIZE));
    const auto header = [](const std::string& bytes) {
      return DecodeDataHeader(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), DATA_HEADER_SIZE), "x");
    };
    const TDataHeader headers[] = {header(data[0]), header(data[1])};
    EXPECT_EQ(headers[1].RecordCount, 100);
    EXPECT_EQ(headers[1].RecordCount, headers[0].RecordCount);
    EXPECT_EQ(headers[1].NextEndingRecord, headers[0].NextEndingRecord);
    EXPECT_EQ(headers[1].LastBlobSignature, headers[0].LastBlobSignature);
    byCursor.Drop();
    inOrder.Drop();
  }

  const std::vector<TRow> before = AllRows(table);
  EXPECT_EQ(OptimizeTable(*FWorld.Cursor(table), "ByName", true), 100);
  EXPECT_TRUE(VerifyTable(*FWorld.Cursor(table)));
  EXPECT_EQ(AllRows(table), before);
}

TEST_F(TableRebuild, OptimiseChecksAndProgress) {
  Fill(10, 1);
  auto open = Open();
  EXPECT_EQ(ErrorCodeOf([&] { OptimizeTable(*open, "", false); }), KORVAL_TABLEOPEN);
  open->CloseCursor(false);
  EXPECT_EQ(ErrorCodeOf([&] { OptimizeTable(*FWorld.Cursor("t", false), "", false); }),
            KORVAL_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { OptimizeTable(*FWorld.Cursor("t"), "nothing", false); }),
            KORVAL_INVALIDINDEXNAME);

  FWorld.World().Session().SetProgress(4);  // steps of 25
  std::vector<uint16_t> reported;
  gReported = &reported;
  auto cursor = FWorld.Cursor("t");
  // Callbacks are set on the cursor before the operation opens it.
  cursor->Callbacks().Progress = {&Record, nullptr};
  EXPECT_EQ(OptimizeTable(*cursor, "", true), 10);
  EXPECT_EQ(reported, (std::vector<uint16_t>{30, 60, 90, 100}));
}

// Every rename, unlink, link and fsync of an optimise fails in turn: the
// table always opens afterwards with all its records.
TEST_F(TableRebuild, AFailureAtAnyStepLosesNoTable) {
  Fill(60, 2);
  const std::vector<TRow> before = AllRows();
  TTableDefinition added = [&] {
    auto cursor = Open();
    TTableDefinition d = GetTableDefinition(*cursor);
    cursor->CloseCursor(false);
    TFieldDefinition extra = MakeField("extra", DATATYPE_INTEGER);
    extra.FieldNum = 4;
    d.Fields.push_back(extra);
    return d;
  }();
  // Both with backups suppressed: the old files may go only once the new
  // ones are in place.
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"optimise", [&] { OptimizeTable(*FWorld.Cursor("t"), "", true); }},
      {"alter", [&] { AlterTable(*FWorld.Cursor("t"), added, true); }}};
  const std::map<std::string, std::string> original = {
      {"t.dat", FWorld.Folder().ReadNative("t.dat")},
      {"t.idx", FWorld.Folder().ReadNative("t.idx")},
      {"t.blb", FWorld.Folder().ReadNative("t.blb")}};
  for (const auto& [what, operation] : operations) {
    int calls = 0;
    for (int failAt = 1;; ++failAt) {
      // Each attempt starts from the original files.
      FWorld.Close();
      for (const std::string& name : FileNames())
        if (name.starts_with("t.")) std::filesystem::remove(FWorld.Folder().Native(name));
      for (const auto& [name, bytes] : original) FWorld.Folder().WriteNative(name, bytes);
      FWorld.Reopen();
      bool failed = false;
      {
        testing::TFileStepFault fault(failAt);
        try {
          operation();
        } catch (const std::exception&) {
          failed = true;
        }
        calls = fault.Steps();
      }
      FWorld.Reopen();
      EXPECT_EQ(AllRows(), before)
          << what << ": failure at call " << failAt << (failed ? "" : " (passed)");
      if (failAt > calls) break;
    }
    EXPECT_GT(calls, 10) << what;
  }
}

TEST_F(TableRebuild, CopyWithAndWithoutIndexesAndData) {
  Fill(20, 2);
  const std::vector<TRow> before = AllRows();
  auto cursor = Open();
  CopyTable(*cursor, "", "copy", true, true);
  FWorld.Folder().MakeFolder("other");
  CopyTable(*cursor, FWorld.Folder().Engine("other"), "bare", false, false);
  cursor->CloseCursor(false);
  EXPECT_EQ(AllRows("copy"), before);
  auto copy = Open("copy");
  EXPECT_EQ(SharedTableOf(*copy).Definitions().GetIndexCount(), 2);
  EXPECT_EQ(SharedTableOf(*copy).Header().GetLastRecordID(), 20);
  copy->CloseCursor(false);

  EXPECT_TRUE(std::filesystem::exists(FWorld.Folder().Native("other/bare.dat")));
  TDataDirectory other(FWorld.World().Session(), "other", FWorld.Folder().Engine("other/"),
                       SharedDirectoryTables());
  TStorageDirectory otherDirectory(other);
  TDataCursor bare(otherDirectory);
  bare.Naming().SetTableName("bare");
  bare.OpenCursor();
  EXPECT_EQ(bare.Counts().RecordCount(), 0);
  EXPECT_EQ(SharedTableOf(bare).Definitions().GetIndexCount(), 0);
  EXPECT_TRUE(SharedTableOf(bare).Definitions().GetAutoPrimaryIndex());
  EXPECT_EQ(bare.FieldCount(), 3);
  bare.CloseCursor(false);
}

TEST(TableRebuildInMemory, OptimiseInTheMemoryDatabase) {
  testing::TMaintenanceWorld w;
  TDataDirectory memory(w.World().Session(), "Memory", "", SharedDirectoryTables());
  memory.SetKeepTablesOpen(true);
  TStorageDirectory directory(memory);
  TTableDefinition d = MakeDefinition({MakeField("code", DATATYPE_INTEGER)});
  SetIndex(d, 1, "ByCode", {1});
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->Naming().SetTableName("m");
  cursor->Mode().Exclusive = true;
  CreateTable(*cursor, d, true, false);
  std::vector<uint8_t> record(cursor->RecordSize());
  for (int32_t code = 10; code > 0; --code) {
    cursor->Writer().InitRecord(record.data());
    cursor->Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&code));
    cursor->Writer().AppendRecord(record.data());
  }
  cursor->CloseCursor(false);
  EXPECT_EQ(OptimizeTable(*cursor, "ByCode", false), 10);
  cursor->OpenCursor();
  cursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  cursor->Navigation().SetToBegin();
  std::vector<int32_t> codes;
  while (cursor->Navigation().GetNextRecord(record.data()) == 0) {
    int32_t code = 0;
    bool blank = false;
    cursor->Values().GetField(1, record.data(), reinterpret_cast<uint8_t*>(&code), blank);
    codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  cursor->CloseCursor(false);
}

}  // namespace
}  // namespace korval
