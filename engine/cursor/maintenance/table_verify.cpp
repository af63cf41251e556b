#include "engine/cursor/maintenance/table_verify.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/fulltext/text_index.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/data_types.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

// The memos of a record as the BLOB file holds them.
class TStoredMemos : public TMemoTexts {
public:
  TStoredMemos(TDataCursor& cursor, uint8_t* record) : FCursor(cursor), FRecord(record) {}
  void ForEach(const TFieldDefinition& field, const TUse& use) override {
    const int32_t size =
        FCursor.OpenBlob(field.FieldNum, FRecord, TBlobOpenMode::ReadOnly, true, true);
    std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size > 0)
      FCursor.GetBlob(field.FieldNum, FRecord, 0, size, reinterpret_cast<uint8_t*>(text.data()),
                      true);
    FCursor.FreeBlob(field.FieldNum, FRecord, true);
    if (!text.empty()) use({}, text);
  }

private:
  TDataCursor& FCursor;
  uint8_t* FRecord;
};

// One index of the table with a tree of its own, so the cursor's position
// and order stay as they are.
struct TCheckedIndex {
  TCheckedIndex(TDataCursor& cursor, uint8_t pos)
      : Pages(*cursor.DataTable(), &cursor, CursorErrorNames(cursor)),
        Tree((Pages.SelectIndexPos(pos), Pages), cursor.DataTable()->IndexPageSize()),
        Key(MAX_KEY_BUFFER_SIZE) {}
  TCursorPages Pages;
  TIndexTree Tree;
  std::vector<uint8_t> Key;
};

class TVerifier {
public:
  explicit TVerifier(TDataCursor& cursor) : FCursor(cursor) {}

  bool Run();

private:
  void Log(const std::string& line) {
    const auto& log = FCursor.Callbacks().Log;
    if (log.Function != nullptr) log.Function(log.ClientData, line);
  }
  void Step(const char* step, uint16_t percent) {
    const auto& progress = FCursor.Callbacks().SteppedProgress;
    if (progress.Function != nullptr) progress.Function(progress.ClientData, step, percent);
  }
  static std::string Now() { return rtl::DateTimeToStr(rtl::Now()); }
  static std::string Physical(int32_t n, int32_t id) {
    return "physical record # " + std::to_string(n) + " (logical record ID of " +
           std::to_string(id) + ")";
  }
  void CheckRecord(int32_t n, std::vector<uint8_t>& record);
  bool IndexesReachRecord(int32_t n, const uint8_t* record);
  bool TreesWhole();

  TDataCursor& FCursor;
  bool FResult = true;
  bool FIndexValid = true;
  std::set<int32_t> FRecordIDs;
  int32_t FNextRecordID = 0;
  int32_t FHighestRecordID = 0;
  int32_t FLiveCount = 0;
  std::vector<std::unique_ptr<TCheckedIndex>> FIndexes;
  std::unique_ptr<TCheckedIndex> FTextTree;
  std::unique_ptr<TTextSplitter> FSplitter;
  std::unique_ptr<TTextIndex> FText;
};

bool TVerifier::IndexesReachRecord(int32_t n, const uint8_t* record) {
  TCursorTable& table = *FCursor.DataTable();
  for (uint8_t pos = 0; pos < FIndexes.size(); ++pos) {
    TCheckedIndex& index = *FIndexes[pos];
    BuildIndexKey(table.GetIndexDefinition(pos), table.Fields(), table.LocaleID(), record,
                  index.Key);
    if (!index.Tree.FindKeyForRecord(index.Key.data(), n)) return false;
  }
  return true;
}

void TVerifier::CheckRecord(int32_t n, std::vector<uint8_t>& record) {
  int32_t id = GetRecordID(record.data());
  if (id == 0 || FRecordIDs.contains(id)) {
    Log("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) +
        " is invalid");
    FResult = false;
    // A new ID in memory only, so that later records are checked against it.
    FNextRecordID = FNextRecordID == std::numeric_limits<int32_t>::max() ? 1 : FNextRecordID + 1;
    id = FNextRecordID;
  }
  FRecordIDs.insert(id);
  FHighestRecordID = std::max(FHighestRecordID, id);
  if (GetRecordStatus(record.data()) == RECORD_DELETED) return;
  if (!(FCursor.CalcRecordHash(record.data()) == GetRecordHash(record.data()))) {
    Log("Checksum for " + Physical(n, id) + " is invalid and the data is most likely corrupted");
    FResult = false;
  }
  ++FLiveCount;
  try {
    if (FIndexValid && !IndexesReachRecord(n, record.data())) FIndexValid = false;
  } catch (const EKORVALEngineError&) {
    FIndexValid = false;
  }
  try {
    TStoredMemos memos(FCursor, record.data());
    if (FIndexValid && FText && !FText->VerifyTextIndexEntries(record.data(), n, &memos))
      FIndexValid = false;
  } catch (const EKORVALEngineError&) {
    FIndexValid = false;
  }
}

bool TVerifier::TreesWhole() {
  for (const auto& index : FIndexes) {
    const int32_t root = index->Pages.GetRootPageNumber();
    if (!index->Tree.VerifyIndexPage(root, nullptr, std::nullopt)) return false;
  }
  return true;
}

bool TVerifier::Run() {
  const AnsiString name = FCursor.TableName();
  Log("Verification of table " + name + " started at " + Now());
  Step("Verifying headers", 0);
  TCursorTable& table = *FCursor.DataTable();
  TTextIndexParams params = DefaultTextIndexParams();
  try {
    if (TIndexFile* file = table.SharedIndexFile()) params = ReadTextIndexParams(*file);
  } catch (const EKORVALEngineError&) {
    Log("Invalid or corrupt text indexing parameters in index");
    FIndexValid = false;
  }
  Step("Verifying headers", 100);
  for (uint8_t pos = 0; pos <= table.IndexCount(); ++pos)
    FIndexes.push_back(std::make_unique<TCheckedIndex>(FCursor, pos));
  const TIndexDefinition& text = table.GetIndexDefinition(FULLTEXT_INDEX_POS);
  if (!TextIndexFields(text).empty()) {
    FTextTree = std::make_unique<TCheckedIndex>(FCursor, FULLTEXT_INDEX_POS);
    FSplitter = std::make_unique<TTextSplitter>(params, table.LocaleID(), nullptr, name);
    FText = std::make_unique<TTextIndex>(FTextTree->Tree, *FSplitter, text, table.Fields());
  }
  FNextRecordID = FCursor.Counters().GetLastRecordID();
  const int32_t used = table.PhysicalRecordsUsed();
  std::vector<uint8_t> record(FCursor.RecordSize());
  uint16_t reported = 0;
  const uint16_t stepSize = 10;
  for (int32_t n = 1; n <= used; ++n) {
    int32_t id = 0;
    try {
      std::fill(record.begin(), record.end(), uint8_t{0});
      FCursor.GetRecord(n, false, DirectionNone, record.data(), false);
      id = GetRecordID(record.data());
      CheckRecord(n, record);
    } catch (const EKORVALEngineError& e) {
      Log("Unexpected error '" + std::string(e.what()) + "' during verification for " +
          Physical(n, id) + ", continuing with verification");
      FResult = false;
    }
    const auto percent = static_cast<uint16_t>(int64_t{n} * 100 / used);
    if (percent >= reported + stepSize) {
      Step("Verifying record, index, and BLOB data", percent);
      reported = percent;
    }
  }
  if (reported != 100) Step("Verifying record, index, and BLOB data", 100);
  try {
    if (FIndexValid && FLiveCount > 0 && !TreesWhole()) FIndexValid = false;
  } catch (const EKORVALEngineError&) {
    FIndexValid = false;
  }
  if (!FIndexValid) {
    Log("Indexes do not match record data and are invalid");
    FResult = false;
  }
  if (FNextRecordID < FHighestRecordID || FNextRecordID == std::numeric_limits<int32_t>::max()) {
    Log("Invalid next available record ID of " + std::to_string(FNextRecordID));
    FResult = false;
  }
  if (FCursor.TotalRecordCount() != FLiveCount) {
    Log("Invalid total record count of " + std::to_string(FCursor.TotalRecordCount()));
    FResult = false;
  }
  Log("Verification of table " + name + " completed at " + Now());
  return FResult;
}

}  // namespace

bool VerifyTable(TDataCursor& cursor) {
  cursor.Mode().Exclusive = true;
  cursor.Mode().ReadOnly = true;
  cursor.Mode().Repairing = true;
  cursor.OpenCursor();
  bool result = false;
  try {
    TVerifier verifier(cursor);
    result = verifier.Run();
  } catch (...) {
    cursor.CloseCursor(false);
    cursor.Mode().Repairing = false;
    throw;
  }
  cursor.CloseCursor(false);
  cursor.Mode().Repairing = false;
  return result;
}

}  // namespace korval
