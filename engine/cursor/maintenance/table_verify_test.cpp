// Verification and repair on real tables damaged by patching bytes of their
// files: each kind of damage gives its line, verify changes no byte of the
// table, and repair leaves a table that verifies clean.

#include "engine/cursor/maintenance/table_verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::TMaintenanceWorld;

constexpr int32_t RECORDS = 60;
constexpr size_t RECORDID_AT = 5;
constexpr size_t HASH_AT = 9;
constexpr size_t RECORD_COUNT_AT = 41;
constexpr size_t NEXT_FREE_AT = 25;

bool CollectLine(void* clientData, std::string_view line) {
  static_cast<std::vector<std::string>*>(clientData)->emplace_back(line);
  return true;
}

// Verifies (or repairs) table "t" of `world`: the log lines between the
// started and completed lines, and the result. Verify must leave every byte
// of the table's files as it was.
std::vector<std::string> CheckTable(TMaintenanceWorld& world, bool repair, bool& result,
                                    const TRepairOptions& options = {}) {
  world.Reopen();
  const auto before = testing::TableFiles(world.Folder());
  std::vector<std::string> lines;
  {
    const auto cursor = world.Cursor("t");
    cursor->Callbacks().Log = {&CollectLine, &lines};
    result = repair ? RepairTable(*cursor, options) : VerifyTable(*cursor);
  }
  world.Close();
  if (!repair) {
    EXPECT_EQ(testing::TableFiles(world.Folder()), before) << "verify changed the table";
  }
  const std::string mode = repair ? "Repair" : "Verification";
  EXPECT_GE(lines.size(), 2u);
  if (lines.size() < 2) return lines;
  EXPECT_TRUE(lines.front().starts_with(mode + " of table t started at "));
  EXPECT_TRUE(lines.back().starts_with(mode + " of table t completed at "));
  return {lines.begin() + 1, lines.end() - 1};
}

class TableVerify : public ::testing::Test {
public:
  TableVerify() {
    FWorld.Create("t", testing::CodeNameTextDefinition());
    testing::AppendCodesAndNames(FWorld, "t", RECORDS, [](int32_t code) {
      return "word" + std::to_string(code % 7) + " name" + std::to_string(code);
    });
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      FRecordLength = cursor->DataTable()->RecordLength();
      cursor->CloseCursor(false);
    }
    FWorld.Close();
    FData = FWorld.Folder().ReadNative("t.dat");
    FIndex = FWorld.Folder().ReadNative("t.idx");
  }

  uint8_t* Record(std::string& data, int32_t n) {
    const size_t at = data.size() - size_t(RECORDS - (n - 1)) * FRecordLength;
    return reinterpret_cast<uint8_t*>(data.data()) + at;
  }

  // Verifies the table with `data` as its data file: the log lines between
  // the started and completed lines, and the result.
  std::vector<std::string> Verify(const std::string& data, bool& result) {
    FWorld.Folder().WriteNative("t.dat", data);
    return CheckTable(FWorld, false, result);
  }

  // Repairs the table with `data` as its data file: the log lines between
  // the started and completed lines, and the result.
  std::vector<std::string> Repair(const std::string& data, bool& result) {
    FWorld.Folder().WriteNative("t.dat", data);
    FWorld.Folder().WriteNative("t.idx", FIndex);
    return CheckTable(FWorld, true, result);
  }

  TMaintenanceWorld FWorld;
  std::string FData;
  std::string FIndex;
  size_t FRecordLength = 0;
};

struct TRepairCase {
  const char* Name;
  std::function<void(TableVerify&, std::string&)> Patch;
  std::vector<std::string> Lines;
  int32_t Records;
};

struct TDamage {
  const char* Name;
  std::function<void(TableVerify&, std::string&)> Patch;
  std::vector<std::string> Lines;
};

TEST_F(TableVerify, ReportsEachDamageAndChangesNothing) {
  const std::vector<TDamage> damages = {
      {"none", [](TableVerify&, std::string&) {}, {}},
      {"altered hash",
       [](TableVerify& t, std::string& data) { t.Record(data, 3)[HASH_AT + 2] ^= 0x40; },
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
        "most likely corrupted"}},
      {"duplicate record ID",
       [](TableVerify& t, std::string& data) { EncodeFixed32(t.Record(data, 5) + RECORDID_AT, 4); },
       // The record ID is outside the hash; the automatic primary index keys
       // it, so the record's key misses there.
       {"Record ID 4 for physical record # 5 is invalid",
        "Indexes do not match record data and are invalid"}},
      {"changed text",
       [](TableVerify& t, std::string& data) {
         // "word1 name8" becomes "word1 name9": the hash and the keys of
         // the old words no longer match.
         uint8_t* record = t.Record(data, 8);
         std::string image(reinterpret_cast<char*>(record), t.FRecordLength);
         image[image.find("name8") + 4] = '9';
         std::copy(image.begin(), image.end(), record);
       },
       {"Checksum for physical record # 8 (logical record ID of 8) is invalid and the data is "
        "most likely corrupted",
        "Indexes do not match record data and are invalid"}},
      {"record count",
       [](TableVerify&, std::string& data) {
         EncodeFixed32(reinterpret_cast<uint8_t*>(data.data()) + RECORD_COUNT_AT, RECORDS + 2);
       },
       {"Invalid total record count of 62"}},
  };
  for (const TDamage& damage : damages) {
    std::string data = FData;
    damage.Patch(*this, data);
    bool result = false;
    EXPECT_EQ(Verify(data, result), damage.Lines) << damage.Name;
    EXPECT_EQ(result, damage.Lines.empty()) << damage.Name;
    // A second verify says the same.
    EXPECT_EQ(Verify(data, result), damage.Lines) << damage.Name;
  }
}

// Repair mends each damage with the lines of verify ending in ", error
// fixed"; verify finds nothing afterwards and every record is still there
// but the one a unique index cannot hold twice.
TEST_F(TableVerify, RepairMendsEachDamage) {
  const std::string indexes =
      "Indexes do not match record data and are invalid, starting to "
      "fix indexes";
  const std::vector<TRepairCase> cases = {
      {"none", [](TableVerify&, std::string&) {}, {}, RECORDS},
      {"altered hash",
       [](TableVerify& t, std::string& data) { t.Record(data, 3)[HASH_AT + 2] ^= 0x40; },
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
        "most likely corrupted, error fixed"},
       RECORDS},
      {"duplicate record ID",
       [](TableVerify& t, std::string& data) { EncodeFixed32(t.Record(data, 5) + RECORDID_AT, 4); },
       // The new ID comes from the counter past the last one given out.
       {"Record ID 4 for physical record # 5 is invalid, error fixed", indexes,
        "Invalid indexes fixed"},
       RECORDS},
      {"zero record ID",
       [](TableVerify& t, std::string& data) { EncodeFixed32(t.Record(data, 9) + RECORDID_AT, 0); },
       {"Record ID 0 for physical record # 9 is invalid, error fixed", indexes,
        "Invalid indexes fixed"},
       RECORDS},
      {"record count",
       [](TableVerify&, std::string& data) {
         EncodeFixed32(reinterpret_cast<uint8_t*>(data.data()) + RECORD_COUNT_AT, RECORDS + 2);
       },
       {"Invalid total record count of 62, error fixed"},
       RECORDS},
      {"cut data file",
       [](TableVerify& t, std::string& data) { data.resize(data.size() - t.FRecordLength / 2); },
       // The header checks count the whole records left; the last one's
       // keys go with it.
       {"Physical records not aligned on even record size boundaries, error fixed",
        "Physical record count not correct, error fixed", indexes, "Invalid indexes fixed",
        "Invalid total record count of 60, error fixed"},
       RECORDS - 1},
      {"duplicate unique key",
       [](TableVerify& t, std::string& data) {
         // Record 7 becomes a copy of record 6 under its own record ID.
         std::copy_n(t.Record(data, 6), t.FRecordLength, t.Record(data, 7));
         EncodeFixed32(t.Record(data, 7) + RECORDID_AT, 7);
       },
       {indexes,
        "Error rebuilding index keys for physical record # 7 (logical record ID of 7), error "
        "fixed but physical record deleted",
        "Invalid indexes fixed"},
       RECORDS - 1},
  };
  for (const TRepairCase& repair : cases) {
    std::string data = FData;
    repair.Patch(*this, data);
    bool result = false;
    EXPECT_EQ(Repair(data, result), repair.Lines) << repair.Name;
    EXPECT_EQ(result, repair.Lines.empty()) << repair.Name;
    EXPECT_EQ(Verify(FWorld.Folder().ReadNative("t.dat"), result), std::vector<std::string>{})
        << repair.Name;
    EXPECT_TRUE(result) << repair.Name;
    FWorld.Reopen();
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      EXPECT_EQ(cursor->Counts().TotalRecordCount(), repair.Records) << repair.Name;
      cursor->CloseCursor(false);
    }
    FWorld.Close();
  }
}

// The steps of a repair that rebuilds the indexes: each text's percentages
// rise and end with 100.
TEST_F(TableVerify, RepairStepsEndAt100) {
  std::string data = FData;
  EncodeFixed32(Record(data, 5) + RECORDID_AT, 4);
  FWorld.Folder().WriteNative("t.dat", data);
  FWorld.Reopen();
  std::vector<std::pair<std::string, uint16_t>> steps;
  {
    const auto cursor = FWorld.Cursor("t");
    cursor->Callbacks().SteppedProgress = {
        [](void* clientData, std::string_view step, uint16_t percent) {
          static_cast<decltype(steps)*>(clientData)->emplace_back(step, percent);
          return true;
        },
        &steps};
    EXPECT_FALSE(RepairTable(*cursor));
  }
  FWorld.Close();
  std::map<std::string, uint16_t> last;
  for (const auto& [step, percent] : steps) {
    EXPECT_GE(percent, last[step]) << step;
    last[step] = percent;
  }
  const std::map<std::string, uint16_t> ends = {{"Repairing headers", 100},
                                                {"Repairing record, index, and BLOB data", 100},
                                                {"Repairing indexes", 100}};
  EXPECT_EQ(last, ends);
}

// Deleted records: a forced rebuild finds nothing; a free chain whose head
// is a live record is linked again, so later appends take only free slots;
// recovery brings every deleted record back.
TEST_F(TableVerify, FreeChainForcedRebuildAndRecovery) {
  FWorld.Reopen();
  {
    const auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    for (const int32_t n : {10, 11, 12}) {
      cursor->Navigation().SetCurrentRecord(n);
      cursor->Navigation().GetCurrentRecord(record.data(), true);
      cursor->Writer().DeleteRecord(record.data());
    }
    cursor->CloseCursor(false);
  }
  FWorld.Close();
  const std::string deleted = FWorld.Folder().ReadNative("t.dat");
  const std::string index = FWorld.Folder().ReadNative("t.idx");
  bool result = false;
  EXPECT_EQ(CheckTable(FWorld, true, result, {.ForceIndexRebuild = true}),
            std::vector<std::string>{});
  EXPECT_TRUE(result);
  EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{});

  // The free chain's head becomes live record 3.
  std::string damaged = deleted;
  EncodeFixed32(reinterpret_cast<uint8_t*>(damaged.data()) + NEXT_FREE_AT, 3);
  FWorld.Folder().WriteNative("t.dat", damaged);
  FWorld.Folder().WriteNative("t.idx", index);
  EXPECT_EQ(CheckTable(FWorld, true, result), std::vector<std::string>{});
  // Three appends fill the three free slots, a fourth goes to the end.
  FWorld.Reopen();
  {
    const auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    for (uint32_t code = 1001; code <= 1004; ++code) {
      cursor->Writer().InitRecord(record.data());
      uint8_t value[4];
      EncodeFixed32(value, code);
      cursor->Values().PutField(1, record.data(), value);
      cursor->Writer().AppendRecord(record.data());
    }
    EXPECT_EQ(cursor->DataTable()->PhysicalRecordsUsed(), RECORDS + 1);
    cursor->CloseCursor(false);
  }
  FWorld.Close();
  EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{});
  EXPECT_TRUE(result);

  FWorld.Folder().WriteNative("t.dat", deleted);
  FWorld.Folder().WriteNative("t.idx", index);
  EXPECT_EQ(CheckTable(FWorld, true, result, {.RecoverDeletedRecords = true}),
            std::vector<std::string>{"Record count adjusted to reflect undeleted records"});
  EXPECT_FALSE(result);
  EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{});
  FWorld.Reopen();
  {
    const auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->Counts().TotalRecordCount(), RECORDS);
    cursor->CloseCursor(false);
  }
  FWorld.Close();
}

// A table whose records 1 … 8 hold memos of 20 × n bytes in blocks of 46
// data bytes (record 5: three blocks).
class BlobVerify : public ::testing::Test {
public:
  static constexpr int32_t COUNT = 8;
  static constexpr size_t BLOCK = 64;

  BlobVerify() {
    TTableDefinition d =
        testing::MakeDefinition({testing::MakeField("code", DATATYPE_INTEGER),
                                 testing::MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
    d.BlobBlockSize = BLOCK;
    FWorld.Create("t", d);
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      std::vector<uint8_t> record(cursor->RecordSize());
      for (int32_t code = 1; code <= COUNT; ++code) {
        cursor->Writer().InitRecord(record.data());
        uint8_t value[4];
        EncodeFixed32(value, static_cast<uint32_t>(code));
        cursor->Values().PutField(1, record.data(), value);
        const std::string memo(static_cast<size_t>(code) * 20, char('a' + code));
        cursor->Blobs().OpenBlob(2, record.data(), TBlobOpenMode::ReadWrite, false);
        cursor->Blobs().PutBlob(2, record.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                static_cast<int32_t>(memo.size()), false);
        cursor->Writer().AppendRecord(record.data());
        cursor->Blobs().FreeBlob(2, record.data(), false);
      }
      FRecordLength = cursor->DataTable()->RecordLength();
      FMemoAt = cursor->DataTable()->Fields()[1].Offset;
      cursor->CloseCursor(false);
    }
    FWorld.Close();
    for (const char* name : {"t.dat", "t.idx", "t.blb"})
      FFiles[name] = FWorld.Folder().ReadNative(name);
  }

  uint8_t* Record(int32_t n) {
    std::string& data = FFiles["t.dat"];
    return reinterpret_cast<uint8_t*>(data.data()) + data.size() -
           size_t(COUNT - (n - 1)) * FRecordLength;
  }
  // The first block of record n's memo, and the bytes of block `number`.
  int32_t FirstBlock(int32_t n) { return int32_t(DecodeFixed32(Record(n) + FMemoAt + 1)); }
  uint8_t* Block(int32_t number) {
    return reinterpret_cast<uint8_t*>(FFiles["t.blb"].data()) + 512 + size_t(number - 1) * BLOCK;
  }

  std::vector<std::string> Check(bool repair, bool& result) {
    for (const auto& [name, bytes] : FFiles) FWorld.Folder().WriteNative(name, bytes);
    return CheckTable(FWorld, repair, result);
  }

  TMaintenanceWorld FWorld;
  std::map<std::string, std::string> FFiles;
  size_t FRecordLength = 0;
  size_t FMemoAt = 0;
};

TEST_F(BlobVerify, ReportsAndMendsEachChainDamage) {
  struct TCase {
    const char* Name;
    std::function<void(BlobVerify&)> Patch;
    std::vector<std::string> Verified;
    std::vector<std::string> Repaired;
  };
  const std::string at2 = "physical record # 2 (logical record ID of 2)";
  const std::string at4 = "physical record # 4 (logical record ID of 4)";
  const std::string at5 = "physical record # 5 (logical record ID of 5)";
  const std::string at1 = "physical record # 1 (logical record ID of 1)";
  const std::vector<TCase> cases = {
      {"none", [](BlobVerify&) {}, {}, {}},
      {"past the end",
       [](BlobVerify& t) { EncodeFixed32(t.Record(2) + t.FMemoAt + 1, 1000); },
       {"Invalid BLOB offset into BLOB file for " + at2},
       {"Invalid BLOB offset into BLOB file for physical record # 2(logical record ID of 2), "
        "error fixed"}},
      {"shared first block",
       [](BlobVerify& t) {
         // Record 4 takes record 3's reference and signature.
         std::copy_n(t.Record(3) + t.FMemoAt + 1, 8, t.Record(4) + t.FMemoAt + 1);
       },
       {"Invalid BLOB offset in BLOB file for " + at4},
       {"Invalid BLOB offset in BLOB file for " + at4 + ", error fixed"}},
      {"looping chain",
       [](BlobVerify& t) {
         // The second of record 5's three blocks points back at the first.
         const int32_t first = t.FirstBlock(5);
         const auto second = int32_t(DecodeFixed32(t.Block(first) + 4));
         EncodeFixed32(t.Block(second) + 4, uint32_t(first));
       },
       {"Recursive intra-block pointer in BLOB file for " + at5,
        "BLOB size mismatch in BLOB file for " + at5},
       {"Recursive intra-block pointer in BLOB file for " + at5 + ", error fixed",
        "BLOB size mismatch in BLOB file for " + at5 + ", error fixed"}},
      {"link out of the file",
       [](BlobVerify& t) { EncodeFixed32(t.Block(t.FirstBlock(5)) + 4, 5000); },
       {"Invalid intra-block pointer in BLOB file for " + at5,
        "BLOB size mismatch in BLOB file for " + at5},
       {"Invalid intra-block pointer in BLOB file for " + at5 + ", error fixed",
        "BLOB size mismatch in BLOB file for " + at5 + ", error fixed"}},
      {"block that does not decode",
       [](BlobVerify& t) { EncodeFixed16(t.Block(t.FirstBlock(3)) + 8, 0xFFFF); },
       {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3)"},
       {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3), "
        "error fixed"}},
      {"total length",
       [](BlobVerify& t) { EncodeFixed32(t.Block(t.FirstBlock(1)) + 14, 30); },
       {"Invalid block size in BLOB file for " + at1, "BLOB size mismatch in BLOB file for " + at1},
       {"Invalid block size in BLOB file for " + at1 + ", error fixed"}},
  };
  const auto original = FFiles;
  for (const TCase& c : cases) {
    FFiles = original;
    c.Patch(*this);
    bool result = false;
    EXPECT_EQ(Check(false, result), c.Verified) << c.Name;
    EXPECT_EQ(result, c.Verified.empty()) << c.Name;
    EXPECT_EQ(Check(true, result), c.Repaired) << c.Name;
    EXPECT_EQ(result, c.Repaired.empty()) << c.Name;
    // Verify after the repair finds nothing, and every record is there.
    for (const char* name : {"t.dat", "t.idx", "t.blb"})
      FFiles[name] = FWorld.Folder().ReadNative(name);
    EXPECT_EQ(Check(false, result), std::vector<std::string>{}) << c.Name;
    FWorld.Reopen();
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      EXPECT_EQ(cursor->Counts().TotalRecordCount(), COUNT) << c.Name;
      cursor->CloseCursor(false);
    }
    FWorld.Close();
  }
}

// A data header that counts no BLOB fields: the table opens without its BLOB
// file. The repair sets the count and must then repair the BLOB file too (here
// cut inside its last block), leaving a table that verifies clean with the
// memos the cut left whole.
TEST_F(BlobVerify, RepairOpensTheBlobFileItsCountFixRestores) {
  constexpr size_t BLOB_FIELD_COUNT_AT = 49;
  EncodeFixed16(reinterpret_cast<uint8_t*>(FFiles["t.dat"].data()) + BLOB_FIELD_COUNT_AT, 0);
  FFiles["t.blb"].resize(FFiles["t.blb"].size() - 10);
  bool result = true;
  const std::vector<std::string> repaired = Check(true, result);
  EXPECT_FALSE(result);
  ASSERT_FALSE(repaired.empty());
  EXPECT_EQ(repaired.front(), "Invalid BLOB field count in table header, error fixed");
  for (const char* name : {"t.dat", "t.idx", "t.blb"})
    FFiles[name] = FWorld.Folder().ReadNative(name);
  EXPECT_EQ(Check(false, result), std::vector<std::string>{});
  EXPECT_TRUE(result);
  FWorld.Reopen();
  {
    const auto cursor = FWorld.Cursor("t");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Navigation().SetCurrentRecord(1);
    cursor->Navigation().GetCurrentRecord(record.data(), true);
    cursor->Blobs().OpenBlob(2, record.data(), TBlobOpenMode::ReadOnly, false);
    EXPECT_EQ(cursor->Blobs().GetBlobSize(2, record.data(), false), 20);
    cursor->Blobs().FreeBlob(2, record.data(), false);
    cursor->CloseCursor(false);
  }
  FWorld.Close();
}

// A first block whose signature is not its record's: a stale reference to
// verify, cut off by a plain repair; a repair told to fix signatures gives
// the block the record's signature and keeps the memo whole.
TEST_F(BlobVerify, FixingSignaturesKeepsTheChain) {
  const int32_t first = FirstBlock(2);
  EncodeFixed32(Block(first) + 10, DecodeFixed32(Block(first) + 10) + 99);
  const auto damaged = FFiles;
  const std::string memo(40, char('a' + 2));
  const auto memoOf2 = [&] {
    FWorld.Reopen();
    std::string text;
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->GetRecord(2, false, DirectionNone, record.data(), false);
      const int32_t size =
          cursor->Blobs().OpenBlob(2, record.data(), TBlobOpenMode::ReadOnly, false);
      text.assign(size_t(std::max(size, 0)), '\0');
      if (size > 0)
        cursor->Blobs().GetBlob(2, record.data(), 0, size, reinterpret_cast<uint8_t*>(text.data()),
                                false);
      cursor->Blobs().FreeBlob(2, record.data(), false);
      cursor->CloseCursor(false);
    }
    FWorld.Close();
    return text;
  };
  bool result = true;
  EXPECT_EQ(Check(false, result), std::vector<std::string>{"Invalid BLOB offset in BLOB file for "
                                                           "physical record # 2 (logical record "
                                                           "ID of 2)"});
  EXPECT_FALSE(result);

  for (const bool fix : {false, true}) {
    FFiles = damaged;
    for (const auto& [name, bytes] : FFiles) FWorld.Folder().WriteNative(name, bytes);
    TRepairOptions options;
    options.FixBlobSignatures = fix;
    const auto lines = CheckTable(FWorld, true, result, options);
    EXPECT_EQ(lines.empty(), fix);
    EXPECT_EQ(result, fix);
    EXPECT_EQ(memoOf2(), fix ? memo : std::string()) << fix;
    for (const char* name : {"t.dat", "t.idx", "t.blb"})
      FFiles[name] = FWorld.Folder().ReadNative(name);
    EXPECT_EQ(Check(false, result), std::vector<std::string>{}) << fix;
  }
}

// The record ID counter: after the engine gave out the largest ID (the next
// one is 1) the table verifies clean and repair leaves it; a counter at the
// largest ID that no record holds, or below the highest ID, is reported and
// repair sets it to the highest ID held.
TEST_F(TableVerify, TheRecordIDCounterAtTheLargestIDAndBelowTheHighest) {
  constexpr int32_t LARGEST = std::numeric_limits<int32_t>::max();
  const auto setCounter = [&](int32_t value, bool append) {
    FWorld.Reopen();
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      cursor->Counters().SetLastRecordID(value);
      if (append) {
        std::vector<uint8_t> record(cursor->RecordSize());
        cursor->Writer().InitRecord(record.data());
        uint8_t code[4];
        EncodeFixed32(code, RECORDS + 1);
        cursor->Values().PutField(1, record.data(), code);
        cursor->Writer().AppendRecord(record.data());
      }
      cursor->CloseCursor(false);
    }
    FWorld.Close();
  };
  const auto counter = [&] {
    FWorld.Reopen();
    int32_t value = 0;
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      value = cursor->Counters().GetLastRecordID();
      cursor->CloseCursor(false);
    }
    FWorld.Close();
    return value;
  };
  const std::vector<std::string> none;
  bool result = false;

  setCounter(LARGEST - 1, true);
  ASSERT_EQ(counter(), LARGEST);
  EXPECT_EQ(CheckTable(FWorld, false, result), none);
  EXPECT_TRUE(result);
  EXPECT_EQ(CheckTable(FWorld, true, result), none);
  EXPECT_TRUE(result);
  EXPECT_EQ(counter(), LARGEST);

  FWorld.Folder().WriteNative("t.dat", FData);
  FWorld.Folder().WriteNative("t.idx", FIndex);
  for (const int32_t wrong : {LARGEST, RECORDS - 1}) {
    SCOPED_TRACE(wrong);
    setCounter(wrong, false);
    const std::string line = "Invalid next available record ID of " + std::to_string(wrong);
    EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{line});
    EXPECT_FALSE(result);
    EXPECT_EQ(CheckTable(FWorld, true, result), std::vector<std::string>{line + ", error fixed"});
    EXPECT_EQ(counter(), RECORDS);
    EXPECT_EQ(CheckTable(FWorld, false, result), none);
    EXPECT_TRUE(result);
  }
}

// Keys that no live record accounts for: a deleted record's key left in a
// unique index, and a second key of one record (under a name it no longer
// has) in a non-unique one. Each record still finds its own key, so only
// the count of the keys shows them; the repair builds the indexes again.
TEST_F(TableVerify, KeysBeyondTheLiveRecordsAreFoundAndRebuilt) {
  struct TCase {
    const char* Name;
    uint8_t IndexPos;
    bool DeleteFirst;
  } const cases[] = {{"key of a deleted record", 1, true}, {"second key of a record", 2, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FWorld.Folder().WriteNative("t.dat", FData);
    FWorld.Folder().WriteNative("t.idx", FIndex);
    FWorld.Reopen();
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->Navigation().SetToRecordNumber(5);
      cursor->Navigation().GetCurrentRecord(record.data(), true);
      if (c.DeleteFirst) {
        cursor->Writer().DeleteRecord(record.data());
      } else {
        const char other[] = "another name";
        cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(other));
      }
      TIndexWriter& index = cursor->Writer().IndexWriter(c.IndexPos);
      index.Tree().InsertIndexKey(index.BuildNewKey(record.data()).data(), 5);
      cursor->CloseCursor(false);
    }
    FWorld.Close();
    bool result = true;
    EXPECT_EQ(CheckTable(FWorld, false, result),
              std::vector<std::string>{"Indexes do not match record data and are invalid"});
    EXPECT_FALSE(result);
    EXPECT_EQ(CheckTable(FWorld, true, result),
              (std::vector<std::string>{
                  "Indexes do not match record data and are invalid, starting to fix indexes",
                  "Invalid indexes fixed"}));
    EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{});
    EXPECT_TRUE(result);
  }
}

// Verify and repair take a closed cursor set to open its table exclusively,
// a repair one that may write; a running transaction is committed first.
// The cursor's open mode is as the caller left it afterwards, whatever the
// run found.
TEST_F(TableVerify, PreconditionsAndTheCursorLeftAsItWas) {
  FWorld.Reopen();
  const auto codeOf = [&](bool repair, const std::function<void(TDataCursor&)>& set) {
    const auto cursor = FWorld.Cursor("t");
    set(*cursor);
    const int32_t code = testing::ErrorCodeOf([&] {
      if (repair)
        RepairTable(*cursor);
      else
        VerifyTable(*cursor);
    });
    cursor->CloseCursor(false);
    return code;
  };
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair" : "verify");
    EXPECT_EQ(codeOf(repair, [](TDataCursor& c) { c.OpenCursor(); }), KORVAL_TABLEOPEN);
    EXPECT_EQ(codeOf(repair, [](TDataCursor& c) { c.Mode().Exclusive = false; }),
              KORVAL_NEEDEXCLACCESS);
  }
  EXPECT_EQ(codeOf(true, [](TDataCursor& c) { c.Mode().ReadOnly = true; }), KORVAL_OSEACCES);
  EXPECT_EQ(codeOf(false, [](TDataCursor& c) { c.Mode().ReadOnly = true; }), 0);

  FWorld.Database().StartTransaction();
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair" : "verify");
    const auto cursor = FWorld.Cursor("t");
    EXPECT_TRUE(repair ? RepairTable(*cursor) : VerifyTable(*cursor));
    EXPECT_FALSE(FWorld.Database().InTransaction());
    EXPECT_TRUE(cursor->Mode().Exclusive);
    EXPECT_FALSE(cursor->Mode().ReadOnly);
    EXPECT_FALSE(cursor->Mode().Repairing);
    // Opened again, the cursor writes and reads by its indexes.
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Writer().InitRecord(record.data());
    uint8_t value[4];
    EncodeFixed32(value, static_cast<uint32_t>(RECORDS + 1 + repair));
    cursor->Values().PutField(1, record.data(), value);
    cursor->Writer().AppendRecord(record.data());
    EXPECT_EQ(cursor->Counts().RecordCount(), RECORDS + 1 + repair);
    cursor->CloseCursor(false);
    if (!repair) FWorld.Database().StartTransaction();
  }
}

// A data file cut inside its header or field definitions (empty, or 1 000
// of its 2 048 header bytes) tells no fields: every open, for verification
// and repair too, reports header corruption naming the short file, not a
// read error. A file cut inside its records keeps its fields, and the
// repair keeps the whole records left.
TEST_F(TableVerify, ADataFileCutShortIsReportedByName) {
  for (const size_t length : {size_t{0}, size_t{1000}}) {
    SCOPED_TRACE(length);
    FWorld.Folder().WriteNative("t.dat", FData.substr(0, length));
    FWorld.Reopen();
    for (int step = 0; step < 3; ++step) {
      const auto cursor = FWorld.Cursor("t");
      try {
        if (step == 0) cursor->OpenCursor();
        if (step == 1) VerifyTable(*cursor);
        if (step == 2) RepairTable(*cursor);
        ADD_FAILURE() << "step " << step << " passed";
      } catch (const EKORVALEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KORVAL_HEADERCORRUPT) << "step " << step;
        EXPECT_NE(std::string(e.what()).find("'t.dat'"), std::string::npos) << e.what();
      }
    }
    FWorld.Close();
  }
  const size_t kept = 3;
  std::string cut = FData.substr(0, FData.size() - (RECORDS - kept) * FRecordLength - 10);
  FWorld.Folder().WriteNative("t.dat", cut);
  bool result = true;
  CheckTable(FWorld, true, result);
  EXPECT_FALSE(result);
  EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{});
  EXPECT_TRUE(result);
  FWorld.Reopen();
  const auto cursor = FWorld.Cursor("t");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->Counts().RecordCount(), int32_t(kept - 1));
  cursor->CloseCursor(false);
}

// The header and field definitions of a table take 512 + 768 bytes per
// field, more than any file cut to 1 000 bytes holds; neither the index
// file (key field numbers) nor the BLOB file tells the fields again. A file
// cut after its definitions, before or inside its first record, keeps them:
// repair makes a working table of the whole records left, which takes new
// records and verifies clean afterwards.
TEST_F(TableVerify, ADataFileCutBeforeItsFirstWholeRecordIsRepairedEmpty) {
  const size_t header = FData.size() - size_t{RECORDS} * FRecordLength;
  ASSERT_GT(header, size_t{1000});
  const std::pair<size_t, int32_t> cuts[] = {{header, 0},
                                             {header + 1, 0},
                                             {header + FRecordLength - 1, 0},
                                             {header + FRecordLength + 7, 1}};
  for (const auto& [length, whole] : cuts) {
    SCOPED_TRACE(length);
    bool result = true;
    Repair(FData.substr(0, length), result);
    EXPECT_FALSE(result);
    FWorld.Reopen();
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->OpenCursor();
      EXPECT_EQ(cursor->Counts().RecordCount(), whole);
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->Writer().InitRecord(record.data());
      uint8_t code[4];
      EncodeFixed32(code, 1000);
      cursor->Values().PutField(1, record.data(), code);
      cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>("added"));
      cursor->Writer().AppendRecord(record.data());
      cursor->CloseCursor(false);
    }
    for (const uint8_t order : {uint8_t{0}, uint8_t{1}, uint8_t{2}, PHYSICAL_ORDER_POS})
      EXPECT_EQ(testing::WalkOrder(FWorld, "t", order, true, 10), whole + 1) << int(order);
    FWorld.Close();
    EXPECT_EQ(CheckTable(FWorld, false, result), std::vector<std::string>{});
    EXPECT_TRUE(result);
  }
}

// The words of every record reach the text index of the new files too.
TEST_F(TableVerify, AnOptimisedTableStillVerifies) {
  FWorld.Reopen();
  OptimizeTable(*FWorld.Cursor("t"), "", true);
  FWorld.Close();
  bool result = false;
  EXPECT_EQ(Verify(FWorld.Folder().ReadNative("t.dat"), result), std::vector<std::string>{});
  EXPECT_TRUE(result);
}

// Records that can hold no index key, or no longer say whether they are
// live: record 2's BCD amount (indexed) has a precision past the largest,
// record 3's status byte is neither live nor deleted. The repair keeps
// record 2, in none of the indexes, with the rebuild's "Unexpected error"
// line (only a key violation removes a record), and takes record 3 for
// deleted, keeping records 1 and 4 in every index. A later verification
// still finds the record the indexes cannot hold.
TEST(TableRepair, RecordsWithoutKeysStayAndStatusesAreMended) {
  TMaintenanceWorld world;
  TTableDefinition d = testing::MakeDefinition(
      {testing::MakeField("code", DATATYPE_INTEGER), testing::MakeField("amount", DATATYPE_BCD)});
  testing::SetIndex(d, 1, "ByCode", {1}, true);
  testing::SetIndex(d, 2, "ByAmount", {2});
  world.Create("t", d);
  constexpr int32_t COUNT = 4;
  size_t length = 0, amountAt = 0;
  {
    const auto cursor = world.Cursor("t");
    cursor->OpenCursor();
    length = cursor->DataTable()->RecordLength();
    amountAt = cursor->DataTable()->Fields()[1].Offset;
    std::vector<uint8_t> record(cursor->RecordSize());
    for (uint32_t code = 1; code <= COUNT; ++code) {
      cursor->Writer().InitRecord(record.data());
      uint8_t value[4];
      EncodeFixed32(value, code);
      cursor->Values().PutField(1, record.data(), value);
      cursor->Writer().AppendRecord(record.data());
    }
    cursor->CloseCursor(false);
  }
  world.Close();
  std::string data = world.Folder().ReadNative("t.dat");
  const auto record = [&](int32_t n) {
    return reinterpret_cast<uint8_t*>(data.data()) + data.size() - size_t(COUNT - n + 1) * length;
  };
  record(2)[amountAt] = 1;         // not null
  record(2)[amountAt + 1] = 0xFF;  // precision: 255 digits
  record(3)[0] = 7;
  world.Folder().WriteNative("t.dat", data);

  bool result = true;
  const std::vector<std::string> lines = CheckTable(world, true, result);
  EXPECT_FALSE(result);
  const auto kept = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Unexpected error '") &&
           line.ends_with(
               "' during rebuild of index keys for physical record # 2 (logical "
               "record ID of 2), continuing with repair");
  });
  EXPECT_NE(kept, lines.end());
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("Error rebuilding")) << line;
  EXPECT_EQ(CheckTable(world, false, result),
            std::vector<std::string>{"Indexes do not match record data and are invalid"});
  EXPECT_FALSE(result);
  world.Reopen();
  {
    const auto cursor = world.Cursor("t");
    cursor->OpenCursor();
    cursor->Indexes().SetIndexPos(1);
    cursor->Navigation().SetToBegin();
    std::vector<uint8_t> buffer(cursor->RecordSize());
    std::vector<int32_t> codes;
    while (codes.size() <= COUNT && cursor->Navigation().GetNextRecord(buffer.data()) == 0) {
      uint8_t value[4] = {};
      bool blank = true;
      cursor->Values().GetField(1, buffer.data(), value, blank);
      codes.push_back(static_cast<int32_t>(DecodeFixed32(value)));
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(cursor->Counts().TotalRecordCount(), 3);
    cursor->GetRecord(2, false, DirectionNone, buffer.data(), false);
    EXPECT_EQ(GetRecordStatus(buffer.data()), 0);
    cursor->CloseCursor(false);
  }
  world.Close();
}

}  // namespace
}  // namespace korval
