// Verification and repair on real tables damaged by patching bytes of their
// files: each kind of damage gives its line, verify changes no byte of the
// table, and repair leaves a table that verifies clean.

#include "engine/cursor/maintenance/table_verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using testing::TMaintenanceWorld;

constexpr int32_t RECORDS = 60;
constexpr size_t RECORDID_AT = 5;
constexpr size_t HASH_AT = 9;
constexpr size_t RECORD_COUNT_AT = 41;

bool CollectLine(void* clientData, std::string_view line) {
  static_cast<std::vector<std::string>*>(clientData)->emplace_back(line);
  return true;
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
    FWorld.Reopen();
    const auto before = testing::TableFiles(FWorld.Folder());
    std::vector<std::string> lines;
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->Callbacks().Log = {&CollectLine, &lines};
      result = VerifyTable(*cursor);
    }
    FWorld.Close();
    EXPECT_EQ(testing::TableFiles(FWorld.Folder()), before) << "verify changed the table";
    EXPECT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.front().starts_with("Verification of table t started at "));
    EXPECT_TRUE(lines.back().starts_with("Verification of table t completed at "));
    return {lines.begin() + 1, lines.end() - 1};
  }

  // Repairs the table with `data` as its data file: the log lines between
  // the started and completed lines, and the result.
  std::vector<std::string> Repair(const std::string& data, bool& result) {
    FWorld.Folder().WriteNative("t.dat", data);
    FWorld.Folder().WriteNative("t.idx", FIndex);
    FWorld.Reopen();
    std::vector<std::string> lines;
    {
      const auto cursor = FWorld.Cursor("t");
      cursor->Callbacks().Log = {&CollectLine, &lines};
      result = RepairTable(*cursor);
    }
    FWorld.Close();
    EXPECT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.front().starts_with("Repair of table t started at "));
    EXPECT_TRUE(lines.back().starts_with("Repair of table t completed at "));
    return {lines.begin() + 1, lines.end() - 1};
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
      EXPECT_EQ(cursor->TotalRecordCount(), repair.Records) << repair.Name;
      cursor->CloseCursor(false);
    }
    FWorld.Close();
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

}  // namespace
}  // namespace korval
