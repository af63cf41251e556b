// The upgrade of tables of the older formats, from fixtures written byte by
// byte in each older layout: every record, key and memo comes over, the
// upgraded table verifies clean, the old files stay as upgrade copies; a
// table of the current version, an encrypted old table and damaged old
// headers change nothing; a failure at any file step leaves the old table
// as it was.

#include "engine/cursor/maintenance/table_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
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
#include "engine/cursor/maintenance/old_table_format.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/maintenance/testing/old_format_tables.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/values/value_conversions.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

using testing::MakeOldJournalTable;
using testing::OldJournalRows;
using testing::TMaintenanceWorld;
using testing::TOldJournalRow;
using testing::TOldJournalSpec;
using testing::TOldTableBytes;

// The client pointer set beside the function in the cursor's callback carries the vector, so the
// vector has to outlive the run that logs into it.
bool CollectLine(void* clientData, std::string_view line) {
  static_cast<std::vector<std::string>*>(clientData)->emplace_back(line);
  return true;
}

// The comparison covers text and percent together, which lets a test look for a given step at
// exactly 100.
struct TStep {
  std::string Text;
  uint16_t Percent;
  bool operator==(const TStep&) const = default;
};

bool CollectStep(void* clientData, std::string_view step, uint16_t percent) {
  static_cast<std::vector<TStep>*>(clientData)->push_back({std::string(step), percent});
  return true;
}

// A row as the upgraded table holds it.
struct TRow {
  int32_t RecordID = 0;
  int32_t Code = 0;
  int32_t Day = 0;
  std::string Name;
  // Hundredths of the currency unit, so that amounts compare exactly.
  int64_t Cents = 0;
  double Rate = 0;
  // Empty for a null memo, which is different from a memo of length zero.
  std::optional<std::string> Memo;
  int32_t Serial = 0;
  bool operator==(const TRow&) const = default;
};

// Used by the test framework when rows differ. The memo is shown by its length alone, with 9999
// standing for a null one.
std::ostream& operator<<(std::ostream& out, const TRow& r) {
  return out << "{" << r.RecordID << " " << r.Code << " " << r.Day << " " << r.Name << " "
             << r.Cents << " " << r.Rate << " memo " << (r.Memo ? r.Memo->size() : 9999) << " "
             << r.Serial << "}";
}

std::vector<TRow> Expected(const std::vector<TOldJournalRow>& rows, bool withMemo) {
  std::vector<TRow> out;
  for (const TOldJournalRow& r : rows) {
    // Deleted records are not carried over by the upgrade, so they must not be expected.
    if (r.Deleted) continue;
    TRow row{r.RecordID, r.Code, r.Day, r.Name, r.Cents, r.Rate, std::nullopt, r.Serial};
    // An empty memo of the old row is expected back as null, the same as a missing one.
    if (withMemo && r.Memo && !r.Memo->empty()) row.Memo = r.Memo;
    out.push_back(row);
  }
  return out;
}

// A test usually calls Write to lay down old files, Upgrade to convert them and then Verify and
// Rows to look at the result. The log lines and progress steps of the latest Upgrade stay in
// FLines and FSteps.
class TableUpgrade : public ::testing::Test {
protected:
  void Write(const TOldTableBytes& bytes) {
    // The world is closed while files are exchanged on disk and reopened afterwards, so that the
    // engine does not go on with what it knew of the previous table.
    FWorld.Close();
    // The upgrade copies are removed too. Otherwise a copy left by the previous version in a loop
    // could satisfy a check that this one has to earn.
    for (const char* ext : {".dat", ".idx", ".blb", ".dup", ".iup", ".bup"})
      std::filesystem::remove(FWorld.Folder().Native(std::string("t") + ext));
    FWorld.Folder().WriteNative("t.dat", bytes.Data);
    // An empty string stands for a file the old table does not have, so no file of zero bytes is
    // made.
    if (!bytes.Index.empty()) FWorld.Folder().WriteNative("t.idx", bytes.Index);
    if (!bytes.Blob.empty()) FWorld.Folder().WriteNative("t.blb", bytes.Blob);
    FWorld.Reopen();
  }

  void Upgrade() {
    // Cleared on each call, so that checks after a second Upgrade see that run alone.
    FLines.clear();
    FSteps.clear();
    const auto cursor = FWorld.Cursor("t");
    cursor->Callbacks().Log = {&CollectLine, &FLines};
    cursor->Callbacks().SteppedProgress = {&CollectStep, &FSteps};
    UpgradeTable(*cursor);
    // A refused table logs exactly one line and keeps its callbacks; a completed upgrade logs at
    // least its start and its end.
    if (FLines.size() > 1) {
      // A completed upgrade lets go of its callbacks.
      EXPECT_EQ(cursor->Callbacks().Log.Function, nullptr);
      EXPECT_EQ(cursor->Callbacks().SteppedProgress.Function, nullptr);
    }
  }

  // The rows in the order of index `indexPos`, sorted by record ID.
  std::vector<TRow> Rows(uint8_t indexPos = PRIMARY_INDEX_POS) {
    // Reading through a chosen index and sorting by ID afterwards makes the results of different
    // indexes comparable: an index that lacks a record or holds one twice gives another list.
    std::vector<TRow> rows;
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      cursor->Indexes().SetIndexPos(indexPos);
      cursor->Navigation().SetToBegin();
      std::vector<uint8_t> record(cursor->RecordSize());
      // Returns the address of the field's null flag; the value starts one byte later. Fields are
      // found by name because their positions shift when the table has no memo. An unknown name is
      // reported and yields the record's start, so that the pointer stays valid.
      const auto at = [&](const char* name) {
        for (uint16_t f = 1; f <= cursor->Definitions().GetPhysicalFieldCount(); ++f)
          if (cursor->Definitions().GetPhysicalFieldDefinitionByPos(f).FieldName == name)
            return record.data() + cursor->Definitions().GetPhysicalFieldDefinitionByPos(f).Offset;
        ADD_FAILURE() << "no field " << name;
        return record.data();
      };
      while (cursor->Navigation().GetNextRecord(record.data()) == 0) {
        TRow row;
        row.RecordID = GetRecordID(record.data());
        row.Code = int32_t(DecodeFixed32(at("Code") + 1));
        row.Day = int32_t(DecodeFixed32(at("Day") + 1));
        // Read up to the first zero byte, which has to lie inside the field.
        row.Name = reinterpret_cast<const char*>(at("Name") + 1);
        // The raw currency value counts ten-thousandths: 12.50 is 125000, and dividing by 100
        // gives 1250 cents.
        row.Cents = BCDValueToCurrency(at("Amount") + 1).Raw() / 100;
        row.Rate = DecodeDouble(at("Rate") + 1);
        EXPECT_EQ(at("Serial")[0], 1) << "auto-increment values are never null";
        row.Serial = int32_t(DecodeFixed32(at("Serial") + 1));
        // The memo is looked up by type and not by name, since a table without one is legal here
        // and `at` would report a failure.
        for (uint16_t f = 1; f <= cursor->Definitions().GetPhysicalFieldCount(); ++f) {
          if (cursor->Definitions().GetPhysicalFieldDefinitionByPos(f).DataType != DATATYPE_BLOB)
            continue;
          // A zero null flag leaves Memo empty, which is what Expected holds for null and empty
          // memos.
          if (record[cursor->Definitions().GetPhysicalFieldDefinitionByPos(f).Offset] == 0)
            continue;
          // The BLOB is opened for its size, read in one piece and freed before the next record is
          // fetched into the same buffer.
          const int32_t size =
              cursor->Blobs().OpenBlob(f, record.data(), TBlobOpenMode::ReadOnly, true);
          std::string memo(size_t(std::max(size, 0)), '\0');
          if (size > 0)
            cursor->Blobs().GetBlob(f, record.data(), 0, size,
                                    reinterpret_cast<uint8_t*>(memo.data()), true);
          cursor->Blobs().FreeBlob(f, record.data(), true);
          // A BLOB that is present but has no bytes gives an empty string here. That differs from
          // null, so a memo wrongly stored as empty would fail the comparison.
          row.Memo = memo;
        }
        rows.push_back(row);
      }
      cursor->CloseCursor(false);
    }
    // IDs are unique in a table, so this order is well defined and equals that of the fixture
    // rows, whose IDs ascend.
    std::sort(rows.begin(), rows.end(),
              [](const TRow& x, const TRow& y) { return x.RecordID < y.RecordID; });
    return rows;
  }

  bool Verify() {
    // The lines go to a local vector, so that the upgrade's own lines in FLines stay available for
    // checks made after this call.
    std::vector<std::string> lines;
    const auto cursor = FWorld.Cursor("t");
    cursor->Callbacks().Log = {&CollectLine, &lines};
    const bool clean = VerifyTable(*cursor);
    // The start and end lines of a verification begin with this text. Any other line reports a
    // finding and is turned into a test failure that shows it.
    for (const std::string& line : lines)
      if (!line.starts_with("Verification of table t ")) ADD_FAILURE() << line;
    return clean;
  }

  bool Logged(const std::string& line) const {
    return std::find(FLines.begin(), FLines.end(), line) != FLines.end();
  }

  TMaintenanceWorld FWorld;
  std::vector<std::string> FLines;
  std::vector<TStep> FSteps;
};

// The 34-byte BCD of the "3.00" fixture is the engine's own.
TEST(OldFormatFixture, BcdIsTheEngines) {
  // Zero, the smallest amount, a negative one and one of eight digits.
  for (const int64_t cents : {int64_t{0}, int64_t{1}, int64_t{-12345}, int64_t{99999999}}) {
    uint8_t bcd[34];
    // Raw values are ten-thousandths, so cents are multiplied by 100: -12345 cents is -123.45, raw
    // -1234500.
    CurrencyToBCDValue(2, TCurrency::FromRaw(cents * 100), bcd);
    const auto fixture = testing::BcdOfCents(cents);
    EXPECT_TRUE(std::equal(fixture.begin(), fixture.end(), bcd)) << cents;
  }
}

TEST_F(TableUpgrade, EveryOlderVersionComesOverWhole) {
  const auto rows = OldJournalRows(40);
  // The same rows are written in each version's layout, so a difference between two passes comes
  // from the layout and not from the data.
  for (uint8_t version = 0; version <= 5; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    TOldJournalSpec spec;
    spec.Version = version;
    spec.Rows = rows;
    const TOldTableBytes old = MakeOldJournalTable(spec);
    Write(old);
    Upgrade();

    ASSERT_GE(FLines.size(), 2u);
    EXPECT_TRUE(FLines.front().starts_with("Upgrade of table t to version 4.00 started at "));
    EXPECT_TRUE(FLines.back().starts_with("Upgrade of table t to version 4.00 completed at "));
    EXPECT_TRUE(Logged("Field definitions of t upgraded to latest table version 4.00"));
    EXPECT_TRUE(Logged("Index definitions of t upgraded to latest table version 4.00"));
    // Of the 40 rows 8 are deleted; the line counts the records copied, not those read.
    EXPECT_TRUE(Logged("32 records of t upgraded to latest table version 4.00"));
    EXPECT_TRUE(Logged("BLOB header of t upgraded to latest table version 4.00"));
    // A step counts as done only with a report of 100 percent, also the index and BLOB steps,
    // which do no work of their own.
    for (const char* step : {"Upgrading field definitions for t", "Upgrading records for t",
                             "Upgrading index definitions for t", "Upgrading BLOB blocks for t"})
      EXPECT_NE(std::find(FSteps.begin(), FSteps.end(), TStep{step, 100}), FSteps.end()) << step;

    EXPECT_TRUE(Verify());
    const std::vector<TRow> expected = Expected(rows, true);
    EXPECT_EQ(Rows(), expected);
    // The secondary indexes are read as well, since their keys were inserted anew and could be
    // incomplete while the primary order is right.
    EXPECT_EQ(Rows(1), expected) << "ByName";
    EXPECT_EQ(Rows(2), expected) << "ByDayCode";

    // The old files stay as the upgrade copies, byte for byte.
    EXPECT_EQ(FWorld.Folder().ReadNative("t.dup"), old.Data);
    EXPECT_EQ(FWorld.Folder().ReadNative("t.iup"), old.Index);
    EXPECT_EQ(FWorld.Folder().ReadNative("t.bup"), old.Blob);

    const auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    TDataTable& table = SharedTableOf(*cursor);
    EXPECT_EQ(table.Header().GetRecordCount(), int32_t(expected.size()));
    // The fixture's blocks are 60 bytes long and the size is rounded up to a multiple of eight.
    EXPECT_EQ(table.Header().GetBlobBlockSize(), 64);
    EXPECT_EQ(table.Header().GetDescription(), "journal lines");
    EXPECT_EQ(table.Header().GetUserMajorVersion(), 3);
    EXPECT_EQ(table.Header().GetUserMinorVersion(), 7);
    EXPECT_EQ(table.Definitions().GetIndexCount(), 2);
    EXPECT_EQ(table.Definitions().GetIndexDefinition(1).IndexName, "ByName");
    EXPECT_TRUE(table.Definitions().GetIndexDefinition(1).KeyCaseInsensitive);
    EXPECT_TRUE(table.Definitions().GetIndexDefinition(2).KeyDescending);
    // The fixture's IDs go up in threes, so the fortieth row has 120.
    EXPECT_EQ(table.Header().GetLastRecordID(), 40 * 3);
    // The highest live value: the old counter was the record IDs'.
    EXPECT_EQ(table.Header().GetLastAutoIncID(), 539);
    const TIndexDefinition& primary = table.Definitions().GetIndexDefinition(PRIMARY_INDEX_POS);
    // The fixtures of versions 0 to 2 bring a primary key on the first field, which has to
    // survive. Those of 3 to 5 have none and end up with the automatic one.
    if (version <= 2) {
      EXPECT_EQ(primary.KeyFields[0], 1);
      EXPECT_TRUE(primary.KeyUnique);
    } else {
      EXPECT_TRUE(IsAutomaticPrimaryIndex(primary));
    }
    // Value texts of the locale's formats become the engine's literals.
    const auto field = [&](uint16_t n) {
      return cursor->Definitions().GetPhysicalFieldDefinitionByPos(n);
    };
    EXPECT_EQ(field(2).Default, "CURRENT_DATE");
    EXPECT_EQ(field(4).Default, "12.5");
    EXPECT_EQ(field(5).Default, "1.5");
    EXPECT_EQ(field(8).Default, "CURRENT_TIMESTAMP");
    // Full-text words and parameters only in "3.00".
    const TIndexDefinition& text = table.Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS);
    // A first key field of 0 means that the index is not in use; in version 5 the name field is
    // indexed.
    EXPECT_EQ(text.KeyFields[0], version == 5 ? 3 : 0);
    if (version == 5) {
      const TTextIndexParams params = GetTextIndexParams(*cursor);
      ASSERT_EQ(params.StopWords.size(), 2u);
      EXPECT_EQ(params.StopWords[0], "THE");
      // The second word is there for its length: it checks that a long stop word arrives complete.
      EXPECT_EQ(params.StopWords[1], std::string(testing::OLD_LONG_STOP_WORD, 'Z'));
      EXPECT_FALSE(params.SpaceChars.Contains('A'));
      EXPECT_TRUE(params.SpaceChars.Contains(' '));
      EXPECT_TRUE(params.IncludeChars.Contains('!'));
    }
    // New records go on after the old IDs and counters.
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Writer().InitRecord(record.data());
    // Of the fields only the first is set. With a primary key on it, 99999 makes the new record
    // the last one, which is where SetToEnd and GetPriorRecord look for it.
    uint8_t code[4];
    EncodeFixed32(code, 99999);
    cursor->Values().PutField(1, record.data(), code);
    cursor->Writer().AppendRecord(record.data());
    cursor->Navigation().SetToEnd();
    cursor->Navigation().GetPriorRecord(record.data());
    // The counter was carried over as 120, so the first new record gets 121. A counter that
    // started again would hand out an ID already in use.
    EXPECT_EQ(GetRecordID(record.data()), 40 * 3 + 1);
    cursor->CloseCursor(false);
  }
}

// A table of the current version is left alone, byte for byte.
TEST_F(TableUpgrade, ACurrentTableIsLeftAlone) {
  FWorld.Create("t", testing::CodeNameTextDefinition());
  FWorld.Reopen();
  const auto before = testing::TableFiles(FWorld.Folder());
  Upgrade();
  // The whole list is compared, so this also shows that no start line was logged before the
  // version was found to be current.
  EXPECT_EQ(FLines, std::vector<std::string>{
                        "t is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(testing::TableFiles(FWorld.Folder()), before);

  std::string data = FWorld.Folder().ReadNative("t.dat");
  // Byte 8 of the data file is part of what the version check reads; with 7 in it the table counts
  // as written by a newer engine.
  data[8] = 7;
  FWorld.Folder().WriteNative("t.dat", data);
  // Taken after the patch, so the comparison below starts from the changed file.
  const auto newer = testing::TableFiles(FWorld.Folder());
  Upgrade();
  EXPECT_EQ(FLines, std::vector<std::string>{"t is already at a higher table version then the "
                                             "current engine version, upgrade aborted"});
  EXPECT_EQ(testing::TableFiles(FWorld.Folder()), newer);
}

// Without BLOB fields or an index file: no BLOB copy, the automatic primary
// index; a field named RecordID is renamed with its line.
TEST_F(TableUpgrade, TableWithoutMemoOrIndexAndAReservedName) {
  TOldJournalSpec spec;
  spec.Version = 4;
  spec.WithMemo = false;
  spec.WithIndex = false;
  spec.ReservedField = true;
  spec.Rows = OldJournalRows(12);
  Write(MakeOldJournalTable(spec));
  Upgrade();
  EXPECT_TRUE(
      Logged("Field name 'RecordID' is a reserved field name and has been changed to "
             "'_RecordID'"));
  // The BLOB lines are logged only for a table that has BLOB fields.
  EXPECT_FALSE(Logged("BLOB header of t upgraded to latest table version 4.00"));
  EXPECT_FALSE(std::filesystem::exists(FWorld.Folder().Native("t.bup")));
  EXPECT_FALSE(std::filesystem::exists(FWorld.Folder().Native("t.iup")));
  // No BLOB file may appear either, since the new table has nothing to put in it.
  EXPECT_FALSE(std::filesystem::exists(FWorld.Folder().Native("t.blb")));
  EXPECT_TRUE(Verify());
  EXPECT_EQ(Rows(), Expected(spec.Rows, false));
  const auto cursor = FWorld.Cursor("t");
  cursor->OpenCursor();
  // Without an index file there is no key to take over, and the new table still needs a primary
  // index.
  EXPECT_TRUE(IsAutomaticPrimaryIndex(SharedTableOf(*cursor).Definitions().GetIndexDefinition(0)));
  EXPECT_EQ(cursor->Definitions().GetPhysicalFieldDefinitionByPos(8).FieldName, "_RecordID");
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->Navigation().SetToBegin();
  ASSERT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0);
  // Renaming must not disturb the data: the first record still holds 10010 in this field. The
  // added byte skips the null flag.
  EXPECT_EQ(DecodeFixed32(record.data() +
                          cursor->Definitions().GetPhysicalFieldDefinitionByPos(8).Offset + 1),
            uint32_t(1001 * 10));
  cursor->CloseCursor(false);
}

// The program's own tables as the older versions wrote them: journal lines,
// accounts and departments, with their primary and secondary indexes and
// Japanese texts, come over value for value.
namespace program_tables {

using testing::TOldFieldSpec;
using testing::TOldIndexSpec;
using testing::TOldRecordSpec;
using testing::TOldTableSpec;

// MONEY is a float type; the SUBTYPE_MONEY given with it in the field lists makes the difference.
// These values are therefore stored as 8-byte doubles and not as BCD.
constexpr uint8_t INTEGER = DATATYPE_INTEGER, DATE = DATATYPE_DATE, TEXT = DATATYPE_STRING,
                  SMALLINT = DATATYPE_SMALLINT, MONEY = DATATYPE_FLOAT;

TOldFieldSpec F(uint8_t type, uint8_t subType = 0, uint8_t length = 0) {
  TOldFieldSpec f;
  f.Type = type;
  f.SubType = subType;
  f.Length = length;
  return f;
}

// Field values are given as their raw bytes in a string. The length is fixed, so zero bytes inside
// a number are kept.
std::string Int32(int32_t v) {
  std::string b(4, '\0');
  EncodeFixed32(reinterpret_cast<uint8_t*>(b.data()), uint32_t(v));
  return b;
}
std::string Int16(int16_t v) {
  std::string b(2, '\0');
  EncodeFixed16(reinterpret_cast<uint8_t*>(b.data()), uint16_t(v));
  return b;
}
std::string Money(double v) {
  std::string b(8, '\0');
  EncodeDouble(reinterpret_cast<uint8_t*>(b.data()), v);
  return b;
}

TOldTableSpec Table(uint8_t version, std::vector<std::pair<std::string, TOldFieldSpec>> fields) {
  TOldTableSpec spec;
  spec.Version = version;
  // Fields are numbered from 1 in the order of the list, and the key lists below refer to these
  // numbers. The vector is a copy, so changing its entries does not affect the caller.
  for (auto& [name, f] : fields) {
    // The old tables hold names and texts in code page 932, while the literals in this source are
    // UTF-8.
    f.Name = rtl::Utf8ToCp932(name);
    f.Number = uint16_t(spec.Fields.size() + 1);
    spec.Fields.push_back(f);
  }
  return spec;
}

// denpyou1: a journal line per record, two to a slip.
TOldTableSpec JournalLines(uint8_t version, int32_t count) {
  TOldTableSpec spec = Table(version, {{"SNo", F(INTEGER)},
                                       {"Sub_No", F(INTEGER)},
                                       {"hizuke", F(DATE)},
                                       {"Lcode", F(TEXT, 0, 5)},
                                       {"Rcode", F(TEXT, 0, 5)},
                                       {"LHcode", F(TEXT, 0, 3)},
                                       {"RHcode", F(TEXT, 0, 3)},
                                       {"Lkingaku", F(MONEY, SUBTYPE_MONEY)},
                                       {"Rkingaku", F(MONEY, SUBTYPE_MONEY)},
                                       {"tekiyou1", F(TEXT, 0, 40)},
                                       {"tekiyou2", F(TEXT, 0, 40)},
                                       {"LflgS", F(SMALLINT)},
                                       {"RflgS", F(SMALLINT)},
                                       {"FlgT", F(SMALLINT)},
                                       {"FlgU", F(SMALLINT)},
                                       {"FlgV", F(SMALLINT)},
                                       {"FlgW", F(SMALLINT)}});
  // The key is slip number and line number together; neither is unique alone, as every slip has
  // two lines.
  spec.Primary = {"", {1, 2}, true};
  // Date first, then the primary key fields, so that lines of one date have a fixed order.
  spec.Secondary = {{"hizuke", {3, 1, 2}}};
  for (int32_t i = 1; i <= count; ++i) {
    TOldRecordSpec r;
    r.RecordID = i;
    // Every ninth line is deleted, so of 60 records 6 are left behind and 54 are expected.
    r.Deleted = i % 9 == 0;
    const std::string text = rtl::Utf8ToCp932("会費収入 第" + std::to_string(i) + "回");
    r.Values = {Int32((i + 1) / 2),
                Int32(1 + (i + 1) % 2),
                Int32(738000 + (count - i) % 30),
                "1110" + std::to_string(i % 10),
                "4110" + std::to_string(i % 7),
                "00" + std::to_string(i % 10),
                std::nullopt,
                Money(i * 1000.5),
                Money(i * 1000.5),
                text,
                std::nullopt,
                Int16(int16_t(i % 2)),
                Int16(int16_t(-(i % 3))),
                Int16(0),
                Int16(1),
                Int16(2),
                Int16(int16_t(i))};
    spec.Records.push_back(r);
  }
  return spec;
}

// kamoku: the accounts.
TOldTableSpec Accounts(uint8_t version) {
  // Here the primary key is a text field, and one field name is Japanese, so names outside ASCII
  // are covered too.
  TOldTableSpec spec = Table(version, {{"code", F(TEXT, 0, 5)},
                                       {"科目名", F(TEXT, 0, 40)},
                                       {"FlgA", F(SMALLINT)},
                                       {"FlgB", F(SMALLINT)},
                                       {"FlgC", F(SMALLINT)},
                                       {"SNo", F(INTEGER)}});
  spec.Primary = {"", {1}, true};
  // The key fields are listed against the field order, so an upgrade that sorted them by number
  // would be noticed.
  spec.Secondary = {{"FlgCBcode", {5, 4, 1}}};
  const char* const names[] = {"現金", "普通預金", "未収金", "会費収入", "寄付金収入", "給料手当"};
  for (int32_t i = 0; i < 6; ++i) {
    TOldRecordSpec r;
    r.RecordID = i + 1;
    // For the fifth account, i is 4: the code is 5110, the three flags are 0, 1 and 1 and the last
    // number is 40.
    r.Values = {std::to_string(1110 + i * 1000), rtl::Utf8ToCp932(names[i]), Int16(int16_t(i % 2)),
                Int16(int16_t(i / 3)),           Int16(int16_t(i % 3)),      Int32(i * 10)};
    spec.Records.push_back(r);
  }
  return spec;
}

// BUMON: the departments.
TOldTableSpec Departments(uint8_t version) {
  // The long text field takes up most of the record, and the table has no secondary index.
  TOldTableSpec spec = Table(version, {{"code", F(INTEGER)},
                                       {"Bumonmei", F(TEXT, 0, 40)},
                                       {"Path", F(TEXT, 0, 200)},
                                       {"F1", F(INTEGER)},
                                       {"S1", F(TEXT, 0, 10)}});
  spec.Primary = {"", {1}, true};
  const char* const names[] = {"本部", "事業部", "管理部"};
  for (int32_t i = 0; i < 3; ++i) {
    TOldRecordSpec r;
    r.RecordID = i + 1;
    // The 150 letters leave the end of a 200-character field unused; the null that follows and the
    // single letter after it show whether neighbouring fields are kept apart.
    r.Values = {Int32(i + 1), rtl::Utf8ToCp932(names[i]), std::string(150, char('a' + i)),
                std::nullopt, "s"};
    spec.Records.push_back(r);
  }
  return spec;
}

}  // namespace program_tables

TEST_F(TableUpgrade, TheProgramsTablesComeOverValueForValue) {
  using namespace program_tables;
  // The oldest and the newest of the older versions.
  for (const uint8_t version : {uint8_t{0}, uint8_t{5}}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const std::pair<const char*, TOldTableSpec> tables[] = {{"denpyou1", JournalLines(version, 60)},
                                                            {"kamoku", Accounts(version)},
                                                            {"BUMON", Departments(version)}};
    for (const auto& [name, spec] : tables) {
      SCOPED_TRACE(name);
      const TOldTableBytes bytes = testing::MakeOldTable(spec);
      FWorld.Close();
      // The copies of the pass before are removed along with the table. These tables have no memo
      // fields, so there is no BLOB file to clear.
      for (const char* ext : {".dat", ".idx", ".dup", ".iup"})
        std::filesystem::remove(FWorld.Folder().Native(name + std::string(ext)));
      FWorld.Folder().WriteNative(name + std::string(".dat"), bytes.Data);
      FWorld.Folder().WriteNative(name + std::string(".idx"), bytes.Index);
      FWorld.Reopen();
      // The cursor is a temporary that lives until the end of the statement, so the table is
      // released before it is verified and opened again.
      UpgradeTable(*FWorld.Cursor(name));
      EXPECT_TRUE(VerifyTable(*FWorld.Cursor(name)));

      // Every live record, by record ID, with the values as stored.
      std::map<int32_t, const TOldRecordSpec*> expected;
      for (const TOldRecordSpec& r : spec.Records)
        if (!r.Deleted) expected[r.RecordID] = &r;
      const auto cursor = FWorld.Cursor(name);
      cursor->OpenCursor();
      std::vector<uint8_t> record(cursor->RecordSize());
      // Position 0 is the primary index and the secondary ones follow from 1, so the loop runs
      // once even for a table without secondary indexes.
      for (uint8_t pos = 0; pos <= spec.Secondary.size(); ++pos) {
        cursor->Indexes().SetIndexPos(pos);
        cursor->Navigation().SetToBegin();
        size_t seen = 0;
        while (cursor->Navigation().GetNextRecord(record.data()) == 0) {
          ++seen;
          const auto found = expected.find(GetRecordID(record.data()));
          // Together with the count after the loop this catches both a record that should not be
          // there and one that is missing.
          ASSERT_NE(found, expected.end());
          for (uint16_t f = 1; f <= spec.Fields.size(); ++f) {
            const TFieldDefinition& field =
                cursor->Definitions().GetPhysicalFieldDefinitionByPos(f);
            const std::optional<std::string>& value = found->second->Values[f - 1];
            // The null flag is compared before the value, because the bytes of a null field are
            // not specified by the fixture.
            ASSERT_EQ(record[field.Offset] != 0, value.has_value()) << field.FieldName;
            if (!value) continue;
            std::string stored(reinterpret_cast<const char*>(record.data()) + field.Offset + 1,
                               field.DataSize);
            // Short texts are filled with zero bytes to the full width of the field. Comparing all
            // of it also finds leftovers behind the end of a text, such as bytes of the record
            // copied before.
            std::string padded = *value;
            padded.resize(field.DataSize, '\0');
            EXPECT_EQ(stored, padded) << field.FieldName << " of " << found->first;
          }
        }
        EXPECT_EQ(seen, expected.size()) << "index " << int(pos);
      }
      const TDataTable& table = SharedTableOf(*cursor);
      EXPECT_EQ(table.Definitions().GetIndexDefinition(0).KeyFields[0], spec.Primary.Fields[0]);
      for (size_t k = 0; k < spec.Secondary.size(); ++k)
        EXPECT_EQ(table.Definitions().GetIndexDefinition(uint8_t(k + 1)).IndexName,
                  spec.Secondary[k].Name);
      // For the accounts this is the Japanese name, compared in its stored encoding.
      EXPECT_EQ(cursor->Definitions().GetPhysicalFieldDefinitionByPos(2).FieldName,
                spec.Fields[1].Name);
      cursor->CloseCursor(false);
    }
  }
}

// A second upgrade replaces the upgrade copies of the first.
TEST_F(TableUpgrade, UpgradeCopiesOfAnEarlierUpgradeAreReplaced) {
  TOldJournalSpec spec;
  spec.Rows = OldJournalRows(6);
  Write(MakeOldJournalTable(spec));
  Upgrade();
  spec.Version = 3;
  spec.Rows = OldJournalRows(9);
  const TOldTableBytes second = MakeOldJournalTable(spec);
  // Written by hand and not through Write, which would delete the upgrade copies that this test
  // needs to find in place.
  FWorld.Close();
  FWorld.Folder().WriteNative("t.dat", second.Data);
  FWorld.Folder().WriteNative("t.idx", second.Index);
  FWorld.Folder().WriteNative("t.blb", second.Blob);
  FWorld.Reopen();
  Upgrade();
  // The copies hold the second table. Had the first ones been kept, their six rows would show up
  // as different bytes.
  EXPECT_EQ(FWorld.Folder().ReadNative("t.dup"), second.Data);
  EXPECT_EQ(FWorld.Folder().ReadNative("t.iup"), second.Index);
  EXPECT_EQ(FWorld.Folder().ReadNative("t.bup"), second.Blob);
  EXPECT_EQ(Rows(), Expected(spec.Rows, true));
}

TEST(TableUpgradeInMemory, TheMemoryDatabase) {
  TMaintenanceWorld w;
  TDataDirectory memory(w.World().Session(), "Memory", "", SharedDirectoryTables());
  memory.SetKeepTablesOpen(true);
  TStorageDirectory directory(memory);
  TOldJournalSpec spec;
  spec.Version = 4;
  spec.Rows = OldJournalRows(7);
  const TOldTableBytes old = MakeOldJournalTable(spec);
  TDataEngine& engine = memory.DataEngine();
  // The old files are created inside the engine, as there is no folder on disk to write them to.
  for (const auto& [extension, bytes] :
       {std::pair<const char*, const std::string*>{".dat", &old.Data},
        {".idx", &old.Index},
        {".blb", &old.Blob}}) {
    TEngineFile file(&engine.FileRegistry());
    file.SetFileName(memory.DirectoryPath() + "m" + extension);
    file.SetInMemory(true);
    file.CreateFile();
    file.Write(bytes->data(), int32_t(bytes->size()));
    file.CloseFile();
  }
  {
    TDataCursor cursor(directory);
    cursor.Naming().SetTableName("m");
    // UpgradeTable's guards demand exclusive use, which has to be set before the call.
    cursor.Mode().Exclusive = true;
    UpgradeTable(cursor);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.Counts().RecordCount(), int32_t(Expected(spec.Rows, true).size()));
    cursor.CloseCursor(false);
  }
  TEngineFile copy(&engine.FileRegistry());
  copy.SetFileName(memory.DirectoryPath() + "m.dup");
  copy.SetInMemory(true);
  // The upgrade copy has to be kept in memory too, under the same extension as on disk.
  EXPECT_TRUE(copy.Exists());
}

// The files of the folder with a digest of their bytes, and the names in
// its scratch folder.
std::map<std::string, size_t> AllFiles(const TMaintenanceWorld& world) {
  // Table files are compared by a hash of their content. Names in the scratch folder all map to 0,
  // so there a leftover file shows up, but not a change of content.
  std::map<std::string, size_t> image;
  for (const auto& [name, bytes] : testing::TableFiles(world.Folder()))
    image[name] = std::hash<std::string>()(bytes);
  for (const auto& entry : std::filesystem::directory_iterator(world.Folder().Native("scratch")))
    image["scratch/" + entry.path().filename().string()] = 0;
  return image;
}

TEST_F(TableUpgrade, AnEncryptedOldTableIsRefusedUntouched) {
  TOldJournalSpec spec;
  spec.Encrypted = true;
  spec.Rows = OldJournalRows(5);
  Write(MakeOldJournalTable(spec));
  const auto before = AllFiles(FWorld);
  try {
    Upgrade();
    // Reached only if no error was raised, in which case the checks in the handler would be
    // skipped without notice.
    ADD_FAILURE() << "upgraded";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_NOTSUFFTABLERIGHTS);
    EXPECT_NE(e.ErrorMessage().find("encrypted in an older format"), std::string::npos);
    // The error has to name the table, since a caller that upgrades several needs to know which
    // one was refused.
    EXPECT_EQ(e.ErrorTableName(), "t");
  }
  EXPECT_EQ(AllFiles(FWorld), before);
}

// Damaged old tables: a clear corruption error, and not a byte written.
TEST_F(TableUpgrade, DamagedOldTablesAreRefusedUntouched) {
  struct TCase {
    const char* Name;
    uint8_t Version;
    // A plain function pointer, so the patches can be written as lambdas as long as they capture
    // nothing.
    void (*Patch)(TOldTableBytes&);
    int32_t Code;
  };
  // Static, because the lambdas in the table can use a static variable without capturing it.
  static const auto put16 = [](std::string& s, size_t at, uint16_t v) {
    EncodeFixed16(reinterpret_cast<uint8_t*>(s.data()) + at, v);
  };
  static const auto put32 = [](std::string& s, size_t at, uint32_t v) {
    EncodeFixed32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
  };
  // The offsets follow the fixture's layouts. Field definitions start at byte 127 and are 265
  // bytes long in version 1 and 768 in version 5, so 127 + 2 * 265 + 88 = 745 lies in the third
  // definition. In the BLOB file, blocks of 60 bytes follow a header of 512, so block 2 starts at
  // 572, with its link 4 bytes in. The expected code depends on which structure is damaged, not on
  // the file alone.
  const TCase cases[] = {
      {"data header cut", 5, [](TOldTableBytes& t) { t.Data.resize(100); }, KORVAL_HEADERCORRUPT},
      {"no fields", 5, [](TOldTableBytes& t) { put16(t.Data, 23, 0); }, KORVAL_HEADERCORRUPT},
      {"fields past the end", 3, [](TOldTableBytes& t) { put16(t.Data, 23, 900); },
       KORVAL_HEADERCORRUPT},
      {"records past the end", 0, [](TOldTableBytes& t) { put32(t.Data, 13, 0x7FFFFFFF); },
       KORVAL_HEADERCORRUPT},
      {"no next ending record", 4, [](TOldTableBytes& t) { put32(t.Data, 13, 0); },
       KORVAL_HEADERCORRUPT},
      {"record length below its prefix", 5, [](TOldTableBytes& t) { put16(t.Data, 21, 4); },
       KORVAL_HEADERCORRUPT},
      {"field outside the record", 1,
       [](TOldTableBytes& t) { put16(t.Data, 127 + 2 * 265 + 88, 60000); }, KORVAL_HEADERCORRUPT},
      {"name longer than its field", 5, [](TOldTableBytes& t) { t.Data[127 + 2] = char(200); },
       KORVAL_HEADERCORRUPT},
      {"unknown data type", 5, [](TOldTableBytes& t) { t.Data[127 + 84] = char(99); },
       KORVAL_HEADERCORRUPT},
      {"BLOB fields miscounted", 2, [](TOldTableBytes& t) { put16(t.Data, 25, 3); },
       KORVAL_HEADERCORRUPT},
      {"BLOB block size below its header", 5, [](TOldTableBytes& t) { put32(t.Data, 4, 10); },
       KORVAL_HEADERCORRUPT},
      {"index header cut", 5, [](TOldTableBytes& t) { t.Index.resize(2000); }, KORVAL_INDEXCORRUPT},
      {"too many indexes", 3, [](TOldTableBytes& t) { t.Index[13] = char(31); },
       KORVAL_INDEXCORRUPT},
      {"too many key fields", 0, [](TOldTableBytes& t) { t.Index[14 + 76 + 35] = char(17); },
       KORVAL_INDEXCORRUPT},
      {"text parameters out of the file", 5,
       [](TOldTableBytes& t) { put32(t.Index, 4096 + 7, 5000); }, KORVAL_INDEXCORRUPT},
      {"text parameters in a circle", 5, [](TOldTableBytes& t) { put32(t.Index, 4096 + 7, 1); },
       KORVAL_INDEXCORRUPT},
      {"BLOB file cut", 5, [](TOldTableBytes& t) { t.Blob.resize(300); }, KORVAL_MEMOCORRUPT},
      {"chain in a circle", 5,
       [](TOldTableBytes& t) {
         // Block 2 (the first memo's) links to itself.
         put32(t.Blob, 512 + 60 + 4, 2);
       },
       KORVAL_MEMOCORRUPT},
      {"chain out of the file", 0,
       [](TOldTableBytes& t) { put32(t.Blob, 512 + 1 * 60 + 4, 1u << 30); }, KORVAL_MEMOCORRUPT},
      {"reference between blocks", 2,
       [](TOldTableBytes& t) {
         // Record 1's memo reference (field 6) a byte into its block.
         put32(t.Data, t.At(1, 6) + 1, 512 + 60 + 1);
       },
       KORVAL_MEMOCORRUPT},
      {"key field that is no field", 3,
       [](TOldTableBytes& t) { put16(t.Index, 14 + 120 + 54, 77); }, KORVAL_INVALIDIDXDESC},
      {"two fields of one number", 5, [](TOldTableBytes& t) { put16(t.Data, 127 + 768, 1); },
       KORVAL_INVALIDFLDTYPE},
      {"BLOB longer than the file", 4,
       [](TOldTableBytes& t) { put32(t.Blob, 512 + 60 + 14, 1u << 30); }, KORVAL_MEMOCORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOldJournalSpec spec;
    spec.Version = c.Version;
    spec.Rows = OldJournalRows(6);
    // Built anew for each case, so the damage of one does not carry into the next.
    TOldTableBytes bytes = MakeOldJournalTable(spec);
    c.Patch(bytes);
    Write(bytes);
    // Taken after the damage was done; the upgrade must leave even a broken table as it found it.
    const auto before = AllFiles(FWorld);
    EXPECT_EQ(testing::ErrorCodeOf([&] { Upgrade(); }), c.Code);
    EXPECT_EQ(AllFiles(FWorld), before);
  }
}

// Every file step of an upgrade (rename, unlink, link, fsync and write)
// fails in turn: the old table stays as it was, or the upgrade is complete.
TEST_F(TableUpgrade, AFailureAtAnyStepLeavesTheOldTable) {
  TOldJournalSpec spec;
  spec.Version = 1;
  spec.Rows = OldJournalRows(8);
  const TOldTableBytes old = MakeOldJournalTable(spec);
  const std::vector<TRow> expected = Expected(spec.Rows, true);
  int calls = 0;
  int failures = 0;
  // Round n lets the nth file step fail. The number of steps is not known beforehand, so the loop
  // goes on until a round asks for a step that is never reached.
  for (int failAt = 1;; ++failAt) {
    // Each round starts from fresh old files without upgrade copies, since the previous round
    // ended with an upgraded table.
    Write(old);
    {
      // The fault is in force only inside this block. The reopening and the second upgrade below
      // have to run without it.
      testing::TFileStepFault fault(failAt, true);
      bool failed = false;
      try {
        Upgrade();
      } catch (const std::exception&) {
        failed = true;
      }
      // Counted in failed rounds as well, where an early stop gives a smaller number. Steps are
      // counted up to the end of the run, so the number is below failAt only when the fault was
      // never met.
      calls = fault.Steps();
      if (failed) {
        ++failures;
        // Closed first, so that the files are looked at when the engine no longer works with them.
        FWorld.Close();
        // The old files as they were, no upgrade copies, no scratch files
        // left here or in the scratch folder.
        for (const auto& [name, bytes] : testing::TableFiles(FWorld.Folder()))
          EXPECT_TRUE(name == "t.dat" || name == "t.idx" || name == "t.blb") << failAt << name;
        EXPECT_EQ(FWorld.Folder().ReadNative("t.dat"), old.Data) << failAt;
        EXPECT_EQ(FWorld.Folder().ReadNative("t.idx"), old.Index) << failAt;
        EXPECT_EQ(FWorld.Folder().ReadNative("t.blb"), old.Blob) << failAt;
        for (const char* ext : {".dup", ".iup", ".bup"})
          EXPECT_FALSE(std::filesystem::exists(FWorld.Folder().Native(std::string("t") + ext)))
              << failAt << ext;
        // Names that start with "korval." are let through; a scratch table's file would carry
        // another name and fail here.
        for (const auto& entry :
             std::filesystem::directory_iterator(FWorld.Folder().Native("scratch")))
          EXPECT_TRUE(entry.path().filename().string().starts_with("korval."))
              << failAt << " " << entry.path();
      }
    }
    FWorld.Reopen();
    // The upgrade copy appears only with the replacement, so it tells an upgraded table from an
    // old one. A failed step need not stop the upgrade, which is why this asks the folder and not
    // `failed`.
    if (std::filesystem::exists(FWorld.Folder().Native("t.dup"))) {
      EXPECT_EQ(Rows(), expected) << failAt;
    } else {
      // Still the old table, and it upgrades once the failure is gone.
      Upgrade();
      EXPECT_EQ(Rows(), expected) << failAt;
    }
    if (failAt > calls) break;
  }
  // Guards against a test that passes without testing: if the fault stopped reaching the upgrade's
  // file steps, the loop would end at once with no failure.
  EXPECT_GT(failures, 20);
}

// Records without a usable ID (zero, or one another record holds) get IDs
// after the highest; a null amount whose bytes are no amount stays null.
TEST_F(TableUpgrade, RecordIDsAndNullAmountsOfOldRecords) {
  TOldJournalSpec spec;
  spec.Version = 2;
  spec.Rows = OldJournalRows(9);
  // Made the highest ID on purpose, so that the IDs given to other records are known: 1001 and
  // 1002.
  spec.Rows[0].RecordID = 1000;
  TOldTableBytes bytes = MakeOldJournalTable(spec);
  const auto put32 = [&](size_t at, uint32_t v) {
    EncodeFixed32(reinterpret_cast<uint8_t*>(bytes.Data.data()) + at, v);
  };
  // The record ID lies 5 bytes into the record. Record 2 gets no ID and record 3 the one that
  // record 1 already holds.
  put32(bytes.Record(2) + 5, 0);
  put32(bytes.Record(3) + 5, 1000);
  // The null flag is cleared and the eight value bytes behind it are filled with a pattern that is
  // no amount. The upgrade has to look at the flag first, or converting these bytes would stop it.
  bytes.Data[bytes.At(4, 4)] = 0;
  for (size_t i = 1; i <= 8; ++i) bytes.Data[bytes.At(4, 4) + i] = char(0xFF);
  bytes.Data[bytes.At(4, 4) + 8] = char(0x7F);
  Write(bytes);
  Upgrade();
  EXPECT_TRUE(Verify());
  const std::vector<TRow> rows = Rows();
  // Nine rows, one of them deleted.
  ASSERT_EQ(rows.size(), 8u);
  std::set<int32_t> ids;
  for (const TRow& row : rows) ids.insert(row.RecordID);
  // The set drops repeats, so equal sizes mean that each record has an ID of its own.
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_TRUE(ids.contains(1000));
  EXPECT_TRUE(ids.contains(1001));
  EXPECT_TRUE(ids.contains(1002));
  const auto cursor = FWorld.Cursor("t");
  cursor->OpenCursor();
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->Indexes().SetIndexPos(1);
  cursor->Navigation().SetToBegin();
  int32_t nullAmounts = 0;
  while (cursor->Navigation().GetNextRecord(record.data()) == 0)
    if (record[cursor->Definitions().GetPhysicalFieldDefinitionByPos(4).Offset] == 0) ++nullAmounts;
  // Exactly one, so the null was kept and no other amount was lost on the way.
  EXPECT_EQ(nullAmounts, 1);
  cursor->CloseCursor(false);
}

// Byte offsets of the older BLOB files name blocks; 3.00 keeps numbers.
TEST(OldFormat, BlobReferencesBecomeBlockNumbers) {
  TOldTable table;
  // With a header of 512 bytes and blocks of 60, offset 692 is 180 bytes into the blocks and names
  // block 4. Zero stands for no BLOB. An offset inside the header, or one that is not at the start
  // of a block such as 693, gives -1.
  table.OldBlobBlockSize = 60;
  table.Layout = TOldLayout::A;
  EXPECT_EQ(OldBlobBlockNumber(table, 0), 0);
  EXPECT_EQ(OldBlobBlockNumber(table, 512), 1);
  EXPECT_EQ(OldBlobBlockNumber(table, 512 + 3 * 60), 4);
  EXPECT_EQ(OldBlobBlockNumber(table, 512 + 3 * 60 + 1), -1);
  EXPECT_EQ(OldBlobBlockNumber(table, 100), -1);
  // The largest 32-bit offset must not be taken for a negative number or wrap round to a valid
  // block.
  EXPECT_EQ(OldBlobBlockNumber(table, 4294967295u), -1);
  table.Layout = TOldLayout::D;
  // Layout D stores the number itself, so the block size plays no part.
  EXPECT_EQ(OldBlobBlockNumber(table, 4), 4);
}

TEST(OldConstraintValues, BecomeTheEnginesLiterals) {
  struct TCase {
    const char* Text;
    uint8_t Type;
    const char* Expected;
  };
  // No locale is installed here, so the texts are read with the formats the process already has.
  // "1,234.5" stays unchanged because the parser does not take thousand separators, and the last
  // two cases show that other types are left alone even when the text would convert.
  const TCase cases[] = {
      {"", DATATYPE_DATE, ""},
      {"date", DATATYPE_DATE, "CURRENT_DATE"},
      {"2001/04/01", DATATYPE_DATE, "2001-04-01"},
      {"not a date", DATATYPE_DATE, "not a date"},
      {"TIME", DATATYPE_TIME, "CURRENT_TIME"},
      {"13:05:09", DATATYPE_TIME, "13:05:09"},
      {"NOW", DATATYPE_TIMESTAMP, "CURRENT_TIMESTAMP"},
      {"Date", DATATYPE_TIMESTAMP, "CURRENT_DATE"},
      {"time", DATATYPE_TIMESTAMP, "CURRENT_TIME"},
      {"2001/04/01 13:05:09", DATATYPE_TIMESTAMP, "2001-04-01 13:05:09"},
      {"2001/04/01", DATATYPE_TIMESTAMP, "2001-04-01 00:00:00"},
      {"1234.50", DATATYPE_FLOAT, "1234.5"},
      {"1,234.5", DATATYPE_FLOAT, "1,234.5"},
      {"12.50", DATATYPE_BCD, "12.5"},
      {"NOW", DATATYPE_STRING, "NOW"},
      {"12.50", DATATYPE_INTEGER, "12.50"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ConvertOldConstraintValue(c.Text, c.Type), c.Expected) << c.Text;
}

}  // namespace
}  // namespace korval
