#include "engine/cursor/maintenance/table_verify.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/fulltext/text_index.h"
#include "engine/cursor/maintenance/key_builds.h"
#include "engine/cursor/maintenance/local_upkeep.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/storage/index_writers.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/storage/blob/block.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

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
  TVerifier(TDataCursor& cursor, bool repair, const TRepairOptions& options)
      : FCursor(cursor),
        FRepair(repair),
        FRecover(repair && options.RecoverDeletedRecords),
        FForce(repair && (options.ForceIndexRebuild || options.RecoverDeletedRecords)),
        FFixSignatures(repair && options.FixBlobSignatures) {}

  bool Run();

private:
  void Log(const std::string& line) { DoLog(FCursor, line); }
  void Step(const char* step, uint16_t percent) { DoSteppedProgress(FCursor, step, percent); }
  static std::string Now() { return rtl::DateTimeToStr(rtl::Now()); }
  // The repair form of a finding ends in ", error fixed".
  std::string Fixed(const std::string& line) const {
    return FRepair ? line + ", error fixed" : line;
  }
  const char* Mode(const char* verify, const char* repair) const {
    return FRepair ? repair : verify;
  }
  static std::string Physical(int32_t n, int32_t id) {
    return "physical record # " + std::to_string(n) + " (logical record ID of " +
           std::to_string(id) + ")";
  }
  // The last record ID given out must not be below the highest ID a record
  // holds. The largest ID stands only while a record holds it: the engine
  // leaves the counter so when it gave that ID out (the next one is 1);
  // otherwise repair sets the counter back to the highest ID held.
  bool RecordIDCounterValid(int32_t last) const {
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    return last >= FHighestRecordID && (last != largest || FHighestRecordID == largest);
  }
  void CheckRecord(int32_t n, std::vector<uint8_t>& record);
  bool IndexesReachRecord(int32_t n, const uint8_t* record);
  bool TreesWhole();
  void RebuildIndexes(const TTextIndexParams& params);
  bool CheckBlobReferences(int32_t n, int32_t id, uint8_t* record);
  bool VerifyBlobChain(int32_t& firstBlock, int32_t signature, int32_t n, int32_t id);

  TDataCursor& FCursor;
  const bool FRepair;
  const bool FRecover;
  const bool FForce;
  const bool FFixSignatures;
  // The free chain as the repair links it again: its head so far.
  int32_t FFreeHead = 0;
  bool FResult = true;
  bool FIndexValid = true;
  std::set<int32_t> FRecordIDs;
  int32_t FNextRecordID = 0;
  int32_t FHighestRecordID = 0;
  int32_t FLiveCount = 0;
  int32_t FHighestAutoInc = 0;
  // The BLOB file (nullptr without BLOB fields), its blocks in use and, for
  // each, whether a chain met so far holds it.
  TBlobFile* FBlobs = nullptr;
  int32_t FBlocksUsed = 0;
  std::vector<bool> FBlockTaken;
  // Record ID of each physical record, as checked (for the rebuild's lines).
  std::vector<int32_t> FIDs;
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
                  index.Key, CursorErrorNames(FCursor));
    if (!index.Tree.FindKeyForRecord(index.Key.data(), n)) return false;
  }
  return true;
}

void TVerifier::CheckRecord(int32_t n, std::vector<uint8_t>& record) {
  int32_t id = GetRecordID(record.data());
  bool changed = false;
  if (id == 0 || FRecordIDs.contains(id)) {
    Log(Fixed("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) +
              " is invalid"));
    FResult = false;
    if (FRepair) {
      // Skips IDs already met, so the new one is unique too.
      do {
        id = FCursor.Counters().GetNextRecordID();
      } while (FRecordIDs.contains(id));
      PutRecordID(id, record.data());
      changed = true;
    } else {
      // A new ID in memory only, so that later records are checked against
      // it.
      FNextRecordID = FNextRecordID == std::numeric_limits<int32_t>::max() ? 1 : FNextRecordID + 1;
      id = FNextRecordID;
    }
  }
  FIDs[static_cast<size_t>(n)] = id;
  FRecordIDs.insert(id);
  FHighestRecordID = std::max(FHighestRecordID, id);
  if (FRecover && GetRecordStatus(record.data()) == RECORD_DELETED) {
    PutRecordStatus(0, record.data());
    changed = true;
  }
  if (GetRecordStatus(record.data()) != 0) {
    if (FRepair) {
      // Deleted records are linked again last in first out (bytes 1 to 4
      // hold the next), so a damaged chain can never hand out a live
      // record's slot or go round. A status of neither kind becomes
      // deleted: the slot is free now, and the index rebuild, the record
      // count and every reader must take it for one.
      if (GetRecordStatus(record.data()) != RECORD_DELETED) {
        PutRecordStatus(RECORD_DELETED, record.data());
        changed = true;
      }
      if (static_cast<int32_t>(DecodeFixed32(record.data() + 1)) != FFreeHead) {
        EncodeFixed32(record.data() + 1, static_cast<uint32_t>(FFreeHead));
        changed = true;
      }
      FFreeHead = n;
    }
    if (CheckBlobReferences(n, id, record.data())) changed = true;
    if (changed) FCursor.DataTable()->PutRecord(n, record);
    return;
  }
  const TMD5Digest hash = FCursor.Writer().CalcRecordHash(record.data());
  if (!(hash == GetRecordHash(record.data()))) {
    Log(Fixed("Checksum for " + Physical(n, id) +
              " is invalid and the data is most likely corrupted"));
    FResult = false;
    if (FRepair) {
      PutRecordHash(hash, record.data());
      changed = true;
    }
  }
  for (const TFieldDefinition& field : FCursor.DataTable()->Fields()) {
    uint8_t value[4] = {};
    // A damaged header's autoinc field of another size is not read into the
    // 4-byte value.
    if (field.SubType != SUBTYPE_AUTOINC || field.DataType == DATATYPE_BLOB ||
        field.DataSize != sizeof value)
      continue;
    bool blank = true;
    ReadFieldValue(field, record.data(), blank, value);
    if (!blank) FHighestAutoInc = std::max(FHighestAutoInc, int32_t(DecodeFixed32(value)));
  }
  if (CheckBlobReferences(n, id, record.data())) changed = true;
  if (changed) FCursor.DataTable()->PutRecord(n, record);
  ++FLiveCount;
  if (FForce) return;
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
  // Steps only for a table with secondary indexes.
  const auto secondary = static_cast<int32_t>(FIndexes.size()) - 1;
  std::optional<TSteppedProgress> steps;
  if (secondary > 0) steps.emplace(FCursor, Mode("Verifying index data", "Repairing index data"));
  for (int32_t pos = 0; pos <= secondary; ++pos) {
    TCheckedIndex& index = *FIndexes[static_cast<size_t>(pos)];
    // One key for each live record, no more: a key of a deleted record, or
    // a second key of one record, is as wrong as a missing one.
    if (!index.Tree.VerifyIndexTree(index.Pages.GetRootPageNumber(), FLiveCount)) return false;
    if (steps) steps->At(pos, secondary);
  }
  if (steps) steps->Finish();
  return true;
}

// The reference of each BLOB field (its first block, 4 bytes after the
// not-null byte) must be 0 for a null field, else a block in the file whose
// chain is whole. True when the repair changed the record.
bool TVerifier::CheckBlobReferences(int32_t n, int32_t id, uint8_t* record) {
  bool changed = false;
  for (const TFieldDefinition& field : FCursor.DataTable()->Fields()) {
    if (field.DataType != DATATYPE_BLOB) continue;
    uint8_t* value = record + field.Offset + 1;
    const bool present = record[field.Offset] != 0;
    int32_t first = static_cast<int32_t>(DecodeFixed32(value));
    bool invalid = false;
    if (first < 0 || first > FBlocksUsed || (first == 0 && present)) {
      invalid = true;
      first = 0;
    } else if (first != 0) {
      try {
        if (!VerifyBlobChain(first, GetBlobSignature(field, record), n, id)) FResult = false;
      } catch (const EKORVALEngineError&) {
        // A block of the chain does not even decode: the chain cannot be
        // followed, so the reference goes as one to a block that is none.
        Log(Fixed("Invalid BLOB offset in BLOB file for " + Physical(n, id)));
        FResult = false;
        if (FRepair) first = 0;
      }
    }
    if (invalid) {
      // The repaired form of this line has no blank before the parenthesis.
      const std::string at = "Invalid BLOB offset into BLOB file for physical record # " +
                             std::to_string(n) + (FRepair ? "" : " ") + "(logical record ID of " +
                             std::to_string(id) + ")";
      Log(Fixed(at));
      FResult = false;
    }
    if (!FRepair) continue;
    const bool nowPresent = first != 0;
    if (static_cast<int32_t>(DecodeFixed32(value)) != first || present != nowPresent) {
      EncodeFixed32(value, static_cast<uint32_t>(first));
      record[field.Offset] = nowPresent ? 1 : 0;
      changed = true;
    }
  }
  return changed;
}

namespace {

// A block of the BLOB file's cache, handed back when it goes.
class THeldBlock {
public:
  THeldBlock(TBlobFile& file, TDataCursor& cursor, int32_t number) : FFile(file) {
    if (!file.GetBlock(&cursor, number, false, DirectionNone, FBlock) || FBlock == nullptr)
      RaiseError(KORVAL_MEMOCORRUPT, CursorErrorNames(cursor));
  }
  ~THeldBlock() { FFile.PutBlock(FBlock); }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;
  TBlock* operator->() const noexcept { return FBlock; }

private:
  TBlobFile& FFile;
  TBlock* FBlock = nullptr;
};

}  // namespace

// Walks the chain from `firstBlock`, which is in the file: the signature, no
// block shared with another chain or met twice, links inside the file, full
// blocks but the last and lengths adding up to the first block's total. The
// repair cuts the chain where it goes wrong and makes the lengths agree; a
// first block it cannot keep clears `firstBlock`.
bool TVerifier::VerifyBlobChain(int32_t& firstBlock, int32_t signature, int32_t n, int32_t id) {
  bool ok = true;
  auto fail = [&](const char* what) {
    Log(Fixed(std::string(what) + Physical(n, id)));
    ok = false;
  };
  auto current = std::make_unique<THeldBlock>(*FBlobs, FCursor, firstBlock);
  const bool taken = FBlockTaken[static_cast<size_t>(firstBlock)];
  // A chain of no other record with another signature is given the
  // record's when told so (the record's bytes are what the signature
  // vouches for).
  if (FFixSignatures && !taken && (*current)->Signature() != signature)
    (*current)->SetSignature(signature);
  if ((*current)->Signature() != signature || taken) {
    fail("Invalid BLOB offset in BLOB file for ");
    if (FRepair) firstBlock = 0;
    return false;
  }
  FBlockTaken[static_cast<size_t>(firstBlock)] = true;
  const int32_t total = (*current)->TotalLength();
  if (FRepair && (*current)->PrevNumber() != 0) (*current)->SetPrevNumber(0);
  int64_t sum = 0;
  const auto dataSize = static_cast<int64_t>(FBlobs->BufferSize());
  int32_t number = firstBlock;
  while (total > 0 && sum < total) {
    const auto expected = static_cast<uint16_t>(std::min<int64_t>(dataSize, total - sum));
    if ((*current)->Length() != expected) {
      fail("Invalid block size in BLOB file for ");
      if (FRepair) (*current)->SetLength(expected);
    }
    const int32_t next = (*current)->NextNumber();
    if (next == 0) break;
    if (next < 0 || next > FBlocksUsed) {
      fail("Invalid intra-block pointer in BLOB file for ");
      if (FRepair) (*current)->SetNextNumber(0);
      break;
    }
    if (FBlockTaken[static_cast<size_t>(next)]) {
      fail("Recursive intra-block pointer in BLOB file for ");
      if (FRepair) (*current)->SetNextNumber(0);
      break;
    }
    FBlockTaken[static_cast<size_t>(next)] = true;
    auto following = std::make_unique<THeldBlock>(*FBlobs, FCursor, next);
    sum += (*current)->Length();
    if (FRepair && (*following)->PrevNumber() != number) (*following)->SetPrevNumber(number);
    current = std::move(following);
    number = next;
  }
  if (sum < total) sum += (*current)->Length();
  current.reset();
  if (sum != total) {
    fail("BLOB size mismatch in BLOB file for ");
    if (FRepair) THeldBlock(*FBlobs, FCursor, firstBlock)->SetTotalLength(int32_t(sum));
  }
  return ok;
}

// Empties the index file and inserts the keys and full-text words of every
// live record again. A record whose key a unique index already holds is
// removed from the table (the first of each set of duplicates stays).
void TVerifier::RebuildIndexes(const TTextIndexParams& params) {
  TCursorTable& table = *FCursor.DataTable();
  FIndexes.clear();
  FText.reset();
  FTextTree.reset();
  EmptyIndex(FCursor);
  if (TIndexFile* file = SharedTableOf(FCursor).IndexFile()) WriteTextIndexParams(*file, params);
  std::vector<uint8_t> positions;
  for (uint8_t pos = 0; pos <= table.IndexCount(); ++pos) positions.push_back(pos);
  TSteppedProgress steps(FCursor, FForce ? "Rebuilding indexes" : "Repairing indexes");
  std::vector<int32_t> removed;
  // A record whose values make no key stays, in none of the indexes.
  BuildIndexKeys(
      FCursor, positions, true, false, &removed, [&](int32_t n, const EKORVALEngineError& e) {
        Log("Unexpected error '" + std::string(e.what()) + "' during rebuild of index keys for " +
            Physical(n, FIDs[static_cast<size_t>(n)]) + ", continuing with repair");
        FResult = false;
      });
  for (int32_t n : removed) {
    Log("Error rebuilding index keys for " + Physical(n, FIDs[static_cast<size_t>(n)]) +
        ", error fixed but physical record deleted");
    FResult = false;
    --FLiveCount;
  }
  BuildTextIndexWords(
      FCursor, params,
      [&](int32_t n, const uint8_t* record, const EKORVALEngineError& e) {
        Log("Unexpected error '" + std::string(e.what()) + "' during rebuild of index keys for " +
            Physical(n, GetRecordID(record)) + ", continuing with repair");
        FResult = false;
      },
      [&](int32_t n, int32_t used) { steps.At(n, used); });
  steps.Finish();
}

bool TVerifier::Run() {
  const AnsiString name = FCursor.TableName();
  Log(Mode("Verification", "Repair") + std::string(" of table ") + name + " started at " + Now());
  Step(Mode("Verifying headers", "Repairing headers"), 0);
  // The header checks of the three files log their own lines; a damaged
  // index header means the indexes are rebuilt.
  bool dataValid = true, indexValid = true, blobValid = true;
  SharedTableOf(FCursor).RepairHeaders(&FCursor, !FRepair, dataValid, indexValid, blobValid);
  // A repaired record length or field layout: the cursor's buffers follow
  // it, since every record read copies the header's record length.
  if (FRepair) FCursor.Definitions().RefreshFieldDefinitions();
  if (!(dataValid && indexValid && blobValid)) FResult = false;
  FIndexValid = indexValid;
  TCursorTable& table = *FCursor.DataTable();
  TTextIndexParams params = DefaultTextIndexParams();
  try {
    if (TIndexFile* file = table.SharedIndexFile()) params = ReadTextIndexParams(*file);
  } catch (const EKORVALEngineError&) {
    Log(Fixed("Invalid or corrupt text indexing parameters in index"));
    FIndexValid = false;
  }
  Step(Mode("Verifying headers", "Repairing headers"), 100);
  for (uint8_t pos = 0; pos <= table.IndexCount(); ++pos)
    FIndexes.push_back(std::make_unique<TCheckedIndex>(FCursor, pos));
  const TIndexDefinition& text = table.GetIndexDefinition(FULLTEXT_INDEX_POS);
  if (!TextIndexFields(text).empty()) {
    FTextTree = std::make_unique<TCheckedIndex>(FCursor, FULLTEXT_INDEX_POS);
    FSplitter = std::make_unique<TTextSplitter>(params, table.LocaleID(), nullptr, name);
    FText = std::make_unique<TTextIndex>(FTextTree->Tree, *FSplitter, text, table.Fields());
  }
  FBlobs = SharedTableOf(FCursor).BlobFile();
  if (FBlobs != nullptr) {
    FBlocksUsed = FBlobs->IOBlocksUsed();
    FBlockTaken.assign(static_cast<size_t>(std::max(FBlocksUsed, 0)) + 1, false);
  }
  FNextRecordID = FCursor.Counters().GetLastRecordID();
  const int32_t used = table.PhysicalRecordsUsed();
  FIDs.assign(static_cast<size_t>(used) + 1, 0);
  std::vector<uint8_t> record(FCursor.RecordSize());
  TSteppedProgress records(FCursor, Mode("Verifying record, index, and BLOB data",
                                         "Repairing record, index, and BLOB data"));
  for (int32_t n = 1; n <= used; ++n) {
    int32_t id = 0;
    try {
      std::fill(record.begin(), record.end(), uint8_t{0});
      FCursor.GetRecord(n, false, DirectionNone, record.data(), false);
      id = GetRecordID(record.data());
      CheckRecord(n, record);
    } catch (const EKORVALEngineError& e) {
      Log("Unexpected error '" + std::string(e.what()) + "' during " +
          Mode("verification", "repair") + " for " + Physical(n, id) + ", continuing with " +
          Mode("verification", "repair"));
      FResult = false;
    }
    records.At(n, used);
  }
  records.Finish();
  try {
    if (!FForce && FIndexValid && !TreesWhole()) FIndexValid = false;
  } catch (const EKORVALEngineError&) {
    FIndexValid = false;
  }
  if (FRepair && FCursor.DataTable()->Counters().NextFreeRecord != FFreeHead)
    FCursor.DataTable()->ChangeCounters(
        [this](TTableCounters& counters) { counters.NextFreeRecord = FFreeHead; });
  if (!FRepair && !FIndexValid) {
    Log("Indexes do not match record data and are invalid");
    FResult = false;
  } else if (FRepair && (FForce || !FIndexValid)) {
    if (!FForce) {
      Log("Indexes do not match record data and are invalid, starting to fix indexes");
      FResult = false;
    }
    // The record pass changed BLOB blocks in the cache; a record the
    // rebuild removes frees its chains through the file, which must find
    // those changes there.
    FCursor.Writer().FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true}, true);
    RebuildIndexes(params);
    if (!FForce) Log("Invalid indexes fixed");
  }
  if (!FRepair) {
    if (!RecordIDCounterValid(FNextRecordID)) {
      Log("Invalid next available record ID of " + std::to_string(FNextRecordID));
      FResult = false;
    }
  } else if (!RecordIDCounterValid(FCursor.Counters().GetLastRecordID())) {
    Log(Fixed("Invalid next available record ID of " +
              std::to_string(FCursor.Counters().GetLastRecordID())));
    FCursor.Counters().SetLastRecordID(FHighestRecordID);
    FResult = false;
  }
  const int32_t lastAutoInc = FCursor.Counters().GetLastAutoIncID();
  if (lastAutoInc < FHighestAutoInc || lastAutoInc == std::numeric_limits<int32_t>::max()) {
    Log(Fixed("Invalid next available auto-increment value of " + std::to_string(lastAutoInc)));
    if (FRepair) FCursor.Counters().SetLastAutoIncID(FHighestAutoInc);
    FResult = false;
  }
  if (FRecover && FCursor.Counts().TotalRecordCount() != FLiveCount) {
    Log("Record count adjusted to reflect undeleted records");
    FCursor.Counts().SetTotalRecordCount(FLiveCount);
    FResult = false;
  } else if (FCursor.Counts().TotalRecordCount() != FLiveCount) {
    Log(Fixed("Invalid total record count of " +
              std::to_string(FCursor.Counts().TotalRecordCount())));
    if (FRepair) FCursor.Counts().SetTotalRecordCount(FLiveCount);
    FResult = false;
  }
  Log(Mode("Verification", "Repair") + std::string(" of table ") + name + " completed at " + Now());
  return FResult;
}

}  // namespace

namespace {

// The caller's open mode, given back whatever becomes of the run: a
// verification opens read-only, and the open marks the cursor read-only for
// a table that is.
class TKeptMode {
public:
  explicit TKeptMode(TDataCursor& cursor) : FCursor(cursor), FMode(cursor.Mode()) {}
  ~TKeptMode() {
    FCursor.Mode().ReadOnly = FMode.ReadOnly;
    FCursor.Mode().Repairing = FMode.Repairing;
  }
  TKeptMode(const TKeptMode&) = delete;
  TKeptMode& operator=(const TKeptMode&) = delete;

private:
  TDataCursor& FCursor;
  const TCursorMode FMode;
};

bool RunTableCheck(TDataCursor& cursor, bool repair, const TRepairOptions& options) {
  // A running transaction of the database is committed first; the cursor
  // must be closed (10031) and set to open the table exclusively (10253),
  // and a repair must be allowed to write (11013).
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckNotOpen();
  cursor.Guards().CheckExclusive();
  if (repair) cursor.Guards().CheckNotReadOnly();
  TKeptMode kept(cursor);
  if (!repair) cursor.Mode().ReadOnly = true;
  cursor.Mode().Repairing = true;
  cursor.OpenCursor();
  bool result = false;
  bool locked = false;
  try {
    if (repair) {
      cursor.Guards().CheckNotReadOnly();
      cursor.Writer().WriteLockTable();
      locked = true;
    }
    TVerifier verifier(cursor, repair, options);
    result = verifier.Run();
    if (locked) {
      locked = false;
      cursor.Writer().FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true}, true);
      cursor.Writer().WriteUnlockTable();
    }
  } catch (...) {
    if (locked) cursor.Writer().WriteUnlockTable();
    cursor.CloseCursor(false);
    throw;
  }
  cursor.CloseCursor(false);
  return result;
}

}  // namespace

bool TLocalUpkeep::CheckTable(bool repair, const TRepairOptions& options) {
  return RunTableCheck(FCursor, repair, options);
}

bool VerifyTable(TDataCursor& cursor) {
  TLocalUpkeep local(cursor);
  return UpkeepOf(cursor, local).CheckTable(false, {});
}

bool RepairTable(TDataCursor& cursor, const TRepairOptions& options) {
  TLocalUpkeep local(cursor);
  return UpkeepOf(cursor, local).CheckTable(true, options);
}

}  // namespace korval
