// AlterTable as a table of cases on a small filled table: what each kind of
// change keeps, what it reports through the data-lost callback, and which
// files it leaves untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/fulltext/text_index.h"
#include "engine/cursor/fulltext/text_words.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_information.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::MakeDefinition;
using testing::MakeField;
using testing::SetIndex;
using testing::TMaintenanceWorld;

struct TLoss {
  uint8_t Cause;
  std::string Context;
  bool operator==(const TLoss&) const = default;
};

// Continue false from call `stopAt` on (0: never); StopAsking from call
// `stopAskingAt` on.
struct TLossScript {
  std::vector<TLoss> Calls;
  size_t StopAt = 0;
  size_t StopAskingAt = 0;
  // The call is recorded before it is counted, so StopAt 1 already refuses to continue at the
  // first loss, and StopAskingAt 2 sets stopAsking on the second call. A flag whose limit is 0
  // keeps the value the caller passed in.
  static bool Callback(void* data, uint8_t cause, std::string_view context, bool& continueWork,
                       bool& stopAsking) {
    auto& self = *static_cast<TLossScript*>(data);
    self.Calls.push_back({cause, std::string(context)});
    if (self.StopAt != 0 && self.Calls.size() >= self.StopAt) continueWork = false;
    if (self.StopAskingAt != 0 && self.Calls.size() >= self.StopAskingAt) stopAsking = true;
    return true;
  }
};

// Rows of the test table: code, name, memo.
struct TRow {
  int32_t RecordID;
  std::vector<std::string> Values;  // every field as text ("" blank)
  bool operator==(const TRow&) const = default;
};

class TableAlter : public ::testing::Test {
protected:
  // Records 1 to 3 hold memos of 200, 400 and 600 bytes, longer than one 128-byte BLOB block, and
  // record 4 has none. The name "12" appears twice, in records 1 and 4, which breaks a unique
  // index, and "ab" in record 2 does not convert to an integer. The tests below count on these
  // rows.
  TableAlter() {
    TTableDefinition d =
        MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 10),
                        MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
    SetIndex(d, 1, "ByName", {2});
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 128;
    FWorld.Create("t", d);
    auto cursor = Open();
    const char* names[] = {"12", "ab", "7", "12"};
    for (int32_t i = 0; i < 4; ++i)
      Append(*cursor, i + 1, names[i],
             std::string(i == 3 ? 0 : 200 + 200 * i, static_cast<char>('m' + i)));
    cursor->CloseCursor(false);
  }

  // A record of code, name and memo (none when empty).
  static void Append(TDataCursor& cursor, int32_t code, const char* name, const std::string& memo) {
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.Writer().InitRecord(record.data());
    uint8_t value[4];
    EncodeFixed32(value, static_cast<uint32_t>(code));
    cursor.Values().PutField(1, record.data(), value);
    cursor.Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(name));
    if (!memo.empty()) {
      // The BLOB is opened on this record buffer, filled before AppendRecord and freed after it.
      // The open and the free hang on the same test for an empty memo, so they stay paired.
      cursor.Blobs().OpenBlob(3, record.data(), TBlobOpenMode::ReadWrite, false);
      cursor.Blobs().PutBlob(3, record.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                             static_cast<int32_t>(memo.size()), false);
    }
    cursor.Writer().AppendRecord(record.data());
    if (!memo.empty()) cursor.Blobs().FreeBlob(3, record.data(), false);
  }

  std::unique_ptr<TDataCursor> Open() {
    auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    return cursor;
  }

  // The definition comes from the table itself, so a test changes just the part it means to alter
  // and hands back the rest as stored. After an alteration the same call shows what was written.
  TTableDefinition Current() {
    auto cursor = Open();
    TTableDefinition d = GetTableDefinition(*cursor);
    cursor->CloseCursor(false);
    return d;
  }

  // Every record in physical order, each field as text.
  std::vector<TRow> Rows(uint8_t indexPos = PHYSICAL_ORDER_POS) {
    auto cursor = Open();
    cursor->Indexes().SetIndexPos(indexPos);
    cursor->Navigation().SetToBegin();
    std::vector<uint8_t> record(cursor->RecordSize());
    std::vector<TRow> rows;
    while (cursor->Navigation().GetNextRecord(record.data()) == 0) {
      TRow row{GetRecordID(record.data()), {}};
      for (uint16_t f = 1; f <= cursor->FieldCount(); ++f) {
        const TFieldDefinition& field = cursor->Definitions().GetFieldDefinitionByPos(f);
        // One zeroed byte more than the field's data size, so a string that fills its field still
        // ends in a NUL when it is read as a C string below.
        std::vector<uint8_t> value(field.DataSize + 1u, 0);
        bool blank = false;
        if (field.DataType == DATATYPE_BLOB) {
          // OpenBlob gives the length here. A 600-byte memo gets a 601-byte buffer, and the text
          // leaves out the last byte. Length 0 skips GetBlob and yields "", the same text as a
          // blank field.
          const int32_t size =
              cursor->Blobs().OpenBlob(f, record.data(), TBlobOpenMode::ReadOnly, false);
          value.resize(static_cast<size_t>(size) + 1);
          if (size > 0) cursor->Blobs().GetBlob(f, record.data(), 0, size, value.data(), false);
          cursor->Blobs().FreeBlob(f, record.data(), false);
          row.Values.push_back(std::string(value.begin(), value.end() - 1));
          continue;
        }
        // Blank has to be told by the flag, since a zeroed buffer would otherwise read as the
        // integer 0.
        cursor->Values().GetField(f, record.data(), value.data(), blank);
        if (blank)
          row.Values.push_back("");
        else if (field.DataType == DATATYPE_INTEGER)
          row.Values.push_back(std::to_string(static_cast<int32_t>(DecodeFixed32(value.data()))));
        else
          row.Values.push_back(reinterpret_cast<const char*>(value.data()));
      }
      rows.push_back(row);
    }
    cursor->CloseCursor(false);
    return rows;
  }

  std::string File(const std::string& name) { return FWorld.Folder().ReadNative(name); }
  bool Exists(const std::string& name) {
    return std::filesystem::exists(FWorld.Folder().Native(name));
  }

  // The cursor goes to AlterTable without being opened here. The callback writes into the local
  // script through a raw pointer, and the cursor that holds this pointer ends with the function.
  // With both limits at 0 the script refuses nothing.
  TLossScript Alter(const TTableDefinition& d, size_t stopAt = 0, size_t stopAskingAt = 0) {
    TLossScript script;
    script.StopAt = stopAt;
    script.StopAskingAt = stopAskingAt;
    auto cursor = FWorld.Cursor("t");
    cursor->Callbacks().DataLost = {&TLossScript::Callback, &script};
    AlterTable(*cursor, d, false);
    return script;
  }

  TMaintenanceWorld FWorld;
};

// The data file without its update stamp, last-change time and dirty flag:
// every change of the table's index file rewrites the data header with a
// new stamp, for other processes to see.
std::string WithoutStamps(std::string dataFile) {
  // Works on its own copy, so the caller's bytes stay whole. Bytes 0 to 3, 63 to 70 and 197 are
  // cleared, so the input must have at least 198 bytes.
  std::fill_n(dataFile.begin(), 4, '\0');
  std::fill_n(dataFile.begin() + 63, 8, '\0');
  dataFile[197] = '\0';
  return dataFile;
}

// Same formula as in the fixture, counted from 0: Memo(0) is 200 times 'm' for record 1 and
// Memo(2) is 600 times 'o' for record 3. It does not fit record 4, whose memo is empty.
std::string Memo(int i) { return std::string(200 + 200 * i, static_cast<char>('m' + i)); }

TEST_F(TableAlter, DescriptionOnlyRewritesNoRecord) {
  const std::string dataBefore = File("t.dat");
  const std::string indexBefore = File("t.idx");
  TTableDefinition d = Current();
  d.Fields[1].Description = "氏名";
  d.Description = "new";
  Alter(d);
  const std::string dataAfter = File("t.dat");
  // Records start behind the header and the three field definitions.
  const size_t records = 512 + 3 * 768;
  // 512 + 3 * 768 is 2816. Bytes before that may differ, since the changed descriptions belong to
  // the header and the field definitions.
  EXPECT_TRUE(dataAfter.substr(records) == dataBefore.substr(records));
  EXPECT_TRUE(File("t.idx") == indexBefore);
  EXPECT_FALSE(Exists("t.dbk") || Exists("t.ibk"));
  EXPECT_EQ(Current().Fields[1].Description, "氏名");
  EXPECT_EQ(Current().Description, "new");
}

TEST_F(TableAlter, FieldAddedKeepsDataIDsAndIndexes) {
  const std::vector<TRow> before = Rows();
  TTableDefinition d = Current();
  TFieldDefinition added = MakeField("extra", DATATYPE_INTEGER);
  // 4 follows the numbers of the three existing fields, so the new field cannot be taken for one
  // of them.
  added.FieldNum = 4;
  d.Fields.push_back(added);
  EXPECT_TRUE(Alter(d).Calls.empty());
  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].RecordID, before[i].RecordID);
    std::vector<std::string> values = before[i].Values;
    values.push_back("");
    EXPECT_EQ(after[i].Values, values);
  }
  // The index by name is there and in order; the old files are backups.
  std::vector<std::string> names;
  for (const TRow& row : Rows(1)) names.push_back(row.Values[1]);
  // Names compare as text, so "12" comes before "7". The two equal keys stay as two entries
  // because this index is not unique.
  EXPECT_EQ(names, (std::vector<std::string>{"12", "12", "7", "ab"}));
  EXPECT_TRUE(Exists("t.dbk") && Exists("t.ibk") && Exists("t.bbk"));
}

TEST_F(TableAlter, FailedConversionReportsCause4AndGoesOnOrStops) {
  const std::string dataBefore = File("t.dat");
  TTableDefinition d = Current();
  d.Fields[1].DataType = DATATYPE_INTEGER;
  d.Fields[1].Length = 0;
  d.IndexCount = 0;  // the name index cannot stay over an integer of that name
  // Stopped at the first report: the table is as it was.
  TLossScript stopped = Alter(d, 1);
  // Record 1 converts, "12" to 12, so the first report comes from "ab" in record 2.
  EXPECT_EQ(stopped.Calls, (std::vector<TLoss>{{dlFieldConversion, "name"}}));
  EXPECT_TRUE(File("t.dat") == dataBefore);
  EXPECT_FALSE(Exists("t.dbk"));
  // Going on: the value that does not convert is left blank.
  TLossScript went = Alter(d);
  EXPECT_EQ(went.Calls, (std::vector<TLoss>{{dlFieldConversion, "name"}}));
  const std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Values[1], "12");
  EXPECT_EQ(rows[1].Values[1], "");
  EXPECT_EQ(rows[2].Values[1], "7");
}

// Three records hold a memo, so without stopAsking there would be three reports. The second call
// sets it, the third loss passes in silence, and the work goes on, so the four records remain.
TEST_F(TableAlter, DeletedFieldReportsCause3PerRecordUntilStopAsking) {
  TTableDefinition d = Current();
  d.Fields.pop_back();  // the memo; three records hold one
  TLossScript script = Alter(d, 0, 2);
  EXPECT_EQ(script.Calls,
            (std::vector<TLoss>{{dlFieldDeletion, "memo"}, {dlFieldDeletion, "memo"}}));
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_FALSE(Exists("t.blb"));  // no BLOB fields, no BLOB file
}

TEST_F(TableAlter, MemoToStringKeeps512Bytes) {
  TTableDefinition d = Current();
  d.Fields[2].DataType = DATATYPE_STRING;
  d.Fields[2].SubType = SUBTYPE_NONE;
  d.Fields[2].Length = 512;
  Alter(d);
  const std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Values[2], Memo(0));                 // 200 bytes
  EXPECT_EQ(rows[2].Values[2], Memo(2).substr(0, 512));  // 600 bytes cut
  EXPECT_EQ(rows[3].Values[2], "");
}

TEST_F(TableAlter, IndexOnlyAlterLeavesTheDataFile) {
  const std::string dataBefore = File("t.dat");
  const std::string blobBefore = File("t.blb");
  TTableDefinition d = Current();
  SetIndex(d, 2, "ByCode", {1}, true);
  d.Indexes[1].KeyDescendingFields[0] = true;  // ByName changes too
  Alter(d);
  EXPECT_TRUE(WithoutStamps(File("t.dat")) == WithoutStamps(dataBefore));
  EXPECT_TRUE(File("t.blb") == blobBefore);
  EXPECT_TRUE(Exists("t.ibk"));
  EXPECT_FALSE(Exists("t.dbk"));
  std::vector<int32_t> ids;
  for (const TRow& row : Rows(2)) ids.push_back(row.RecordID);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
  std::vector<std::string> names;
  for (const TRow& row : Rows(1)) names.push_back(row.Values[1]);
  // The reverse of the ascending order "12", "12", "7", "ab" shows that the changed index was
  // built anew and not merely described differently.
  EXPECT_EQ(names, (std::vector<std::string>{"ab", "7", "12", "12"}));
}

TEST_F(TableAlter, UniqueIndexByAlterRemovesDuplicatesOrStops) {
  const std::string dataBefore = File("t.dat");
  const std::string indexBefore = File("t.idx");
  TTableDefinition d = Current();
  d.Indexes[1].KeyUnique = true;
  // Records 1 and 4 share the name "12", so the unique key is broken once. Refusing to continue at
  // that report has to leave the duplicate in place and both files unchanged byte for byte.
  TLossScript stopped = Alter(d, 1);
  EXPECT_EQ(stopped.Calls, (std::vector<TLoss>{{dlKeyViolation, "ByName"}}));
  EXPECT_TRUE(File("t.dat") == dataBefore);
  EXPECT_TRUE(File("t.idx") == indexBefore);
  // The stopped run changed nothing, so the same definition can be applied again. This time the
  // loss is accepted, and the later record of the pair goes.
  TLossScript went = Alter(d);
  EXPECT_EQ(went.Calls.size(), 1u);
  std::vector<int32_t> ids;
  for (const TRow& row : Rows(1)) ids.push_back(row.RecordID);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 2}));  // "12", "7", "ab": record 4 removed
}

TEST_F(TableAlter, EncryptingKeepsTheRecordsAndForgetsTheNewPassword) {
  const std::vector<TRow> before = Rows();
  TTableDefinition d = Current();
  d.Encrypted = true;
  d.Password = "kagi";
  Alter(d);
  // Altering with a password must not add it to the session, so the table cannot be read right
  // afterwards although the same session encrypted it.
  EXPECT_FALSE(FWorld.World().Session().CheckForPassword("kagi"));
  AnsiString password;
  // The cursor is closed, so GetDataHeader reads the file itself, finds no password for the
  // header's digest and raises once AskForPassword gives none.
  EXPECT_EQ(testing::ErrorCodeOf([&] { GetDataHeader(*FWorld.Cursor("t"), password); }),
            KORVAL_NOTSUFFTABLERIGHTS);
  FWorld.World().Session().AddPassword("kagi");
  EXPECT_EQ(Rows(), before);
  EXPECT_TRUE(Current().Encrypted);
}

// Full text of name and memo as the definition names them, across in-place
// alterations (the words built for the new definition, dropped when it
// names no field) and a full rebuild: for each search, the index answers as
// a test of every record does, and verification finds nothing.
TEST_F(TableAlter, FullTextDefinitionChangesBuildTheWords) {
  {
    auto cursor = Open();
    const std::pair<const char*, const char*> rows[] = {
        {"red fox", "a quick red fox"}, {"fox", "lazy dog"}, {"big red", ""}, {"ox", "fox fox"}};
    int32_t code = 10;
    for (const auto& [name, memo] : rows) Append(*cursor, code++, name, memo);
    cursor->CloseCursor(false);
  }
  // Answers each search twice, once by testing the text of the records as Rows returns them and
  // once through the full-text index, and expects the same record numbers. The scan is the
  // reference, so no lists of expected records have to be kept by hand.
  const auto expectSearchesAgree = [&](const std::vector<uint16_t>& textFields,
                                       const std::string& when) {
    const std::vector<TRow> rows = Rows();
    auto cursor = Open();
    TCursorTable& table = *cursor->DataTable();
    const TTextIndexParams params = DefaultTextIndexParams();
    const TTextSplitter splitter(params, 0, nullptr, "t");
    TCursorPages pages(table, cursor.get(), CursorErrorNames(*cursor));
    pages.SelectIndexPos(FULLTEXT_INDEX_POS);
    TIndexTree tree(pages, table.IndexPageSize());
    TTextIndex index(tree, splitter, table.GetIndexDefinition(FULLTEXT_INDEX_POS), table.Fields());
    // Both text fields are searched whatever the definition names, so a field left out must answer
    // with nothing, not with words of an earlier definition.
    for (uint16_t field : {uint16_t{2}, uint16_t{3}}) {
      const bool indexed =
          std::find(textFields.begin(), textFields.end(), field) != textFields.end();
      for (const char* search : {"red", "fox", "red fox", "f*", "dog", "zzz"}) {
        // Record numbers are the physical positions: nothing was deleted.
        std::vector<int32_t> scanned;
        // Counting up from 1 gives the numbers in ascending order, and the comparison below minds
        // the order, so the index has to answer ascending too.
        for (size_t i = 0; i < rows.size(); ++i)
          if (splitter.TextSearch("x", search, rows[i].Values[field - 1u]))
            scanned.push_back(static_cast<int32_t>(i + 1));
        const auto found = index.SearchRecords(field, field == 2 ? "name" : "memo", search);
        ASSERT_TRUE(found.has_value()) << when;
        if (indexed)
          EXPECT_EQ(*found, scanned) << when << ": field " << field << " " << search;
        else
          EXPECT_TRUE(found->empty()) << when << ": field " << field << " " << search;
      }
    }
    cursor->CloseCursor(false);
    std::vector<std::string> lines;
    auto verified = FWorld.Cursor("t");
    verified->Callbacks().Log = {[](void* data, std::string_view line) {
                                   static_cast<std::vector<std::string>*>(data)->emplace_back(line);
                                   return true;
                                 },
                                 &lines};
    EXPECT_TRUE(VerifyTable(*verified)) << when;
    // A line other than the heading counts as a finding, so a problem that VerifyTable merely logs
    // fails the test as well.
    for (const std::string& line : lines)
      if (!line.starts_with("Verification of table t ")) ADD_FAILURE() << when << ": " << line;
  };
  // The order matters, since each definition is applied to the table the last one left: words are
  // built for one field, a second field joins, the first is dropped, then none is left.
  const std::vector<std::vector<uint16_t>> definitions = {{2}, {2, 3}, {3}, {}};
  for (const std::vector<uint16_t>& textFields : definitions) {
    TTableDefinition d = Current();
    d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(textFields);
    Alter(d);
    expectSearchesAgree(textFields, "in place, " + std::to_string(textFields.size()) + " fields");
  }
  // A full rebuild carries the words into the new files.
  TTableDefinition d = Current();
  // The loop ended with no text field, so here fields 2 and 3 are named again in the same
  // alteration that adds field 4 and so changes the record layout.
  d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(std::vector<uint16_t>{2, 3});
  TFieldDefinition added = MakeField("extra", DATATYPE_INTEGER);
  added.FieldNum = 4;
  d.Fields.push_back(added);
  Alter(d);
  expectSearchesAgree({2, 3}, "rebuilt");
}

}  // namespace
}  // namespace korval
