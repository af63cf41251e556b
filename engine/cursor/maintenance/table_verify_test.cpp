// Verification on real tables damaged by patching bytes of their files:
// each kind of damage gives its line, and no byte of the table changes.

#include "engine/cursor/maintenance/table_verify.h"

#include <gtest/gtest.h>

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

  TMaintenanceWorld FWorld;
  std::string FData;
  size_t FRecordLength = 0;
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
