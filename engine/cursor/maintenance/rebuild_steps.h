#pragma once
// The building blocks of rebuilds (table_rebuild.h): whole-BLOB copies
// between record buffers, appends to a scratch table, and the move of a
// finished scratch table into the place of a table. The scratch table open
// for copying is scratch_table.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/blobs/cursor_blob_writes.h"
#include "engine/cursor/maintenance/scratch_database.h"

namespace korval {

class TDataCursor;
class TDataTable;

// The BLOB of physical field `fieldNum` of `record` (a table record), whole.
std::vector<uint8_t> ReadWholeBlob(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record);
// Gives physical field `fieldNum` of `record` a new BLOB holding `bytes`,
// open until FreeBlob (after the record is written).
void PutNewBlob(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record,
                const std::vector<uint8_t>& bytes);
// Frees the open BLOBs of every BLOB field of `record`.
void FreeRecordBlobs(TDataCursor& cursor, uint8_t* record);
// The fields of `source` record `from` into `target` record `to` (same
// layout): values as they are, BLOBs as new BLOBs of the target (open until
// the record is stored), the record ID and hash kept.
void CopySameLayout(TDataCursor& source, uint8_t* from, TDataCursor& target, uint8_t* to);
// Appends `record` (its ID, values and new BLOBs) to the copy `target` as
// it is, auto-increment values included; the hash is the record's own
// unless `setRecordHash`. The record's BLOBs are freed on every path.
// `skipKeyChecks` when the source's own unique indexes of the same
// definitions already keep its records apart.
void AppendCopy(TDataCursor& target, uint8_t* record, bool setRecordHash,
                bool skipKeyChecks = false);

// Records appended in order to a fresh scratch table (open, exclusive,
// empty, seen by no other cursor) without the cursor's work per record: no
// key is inserted or looked up (the caller builds every index afterwards,
// the primary one and the full-text words included), no trigger, lock or
// header write; the records go to the data file in runs past the cache.
// Each is stored as AppendCopy stores it: status live, its slot's number,
// ID, hash and values as given, its new BLOBs saved in the same order.
class TScratchAppender {
public:
  // `expected`: the records the caller means to append, when it knows; the
  // room for a run is sized to them (more are taken all the same).
  explicit TScratchAppender(TDataCursor& target, size_t expected = SIZE_MAX);
  ~TScratchAppender();
  TScratchAppender(const TScratchAppender&) = delete;
  TScratchAppender& operator=(const TScratchAppender&) = delete;

  // Appends `record` (the cursor's layout; its new BLOBs open); the BLOBs
  // are freed on every path. Returns the record's number.
  int32_t Append(uint8_t* record);
  // Writes the records still pending and counts them all in the header.
  void Finish();

private:
  void WritePending();

  TDataCursor& FTarget;
  TDataTable& FTable;
  std::unique_ptr<TRecordBlobWrites> FBlobs;  // with BLOB fields only
  // The records not yet written, FPendingSize bytes of them: room for a
  // run of FRunBytes and one record more, filled without a vector's
  // bookkeeping.
  std::unique_ptr<uint8_t[]> FPending;
  size_t FPendingSize = 0;
  size_t FRunBytes = 0;
  std::vector<uint8_t> FOpened;  // the record being saved, its BLOB handles
  int32_t FFirst = 0;            // the number of the first record appended
  int32_t FAppended = 0;
  int32_t FCounted = 0;
};

// Replaces the files of `tableName` (closed) in `database` by those of the
// closed scratch table `scratchName` of `scratch`: moved into the table's
// folder first, then swapped in safely; the old files stay under the backup
// extensions when keepBackups, else are deleted once the new ones are in
// place. On a failure the table keeps its old files and the scratch files
// are removed.
void ReplaceTableByScratch(TDataDirectory& database, const AnsiString& tableName,
                           TScratchDatabase& scratch, const AnsiString& scratchName,
                           bool keepBackups);
// The same, the old files deleted or kept under the backup or the upgrade
// extensions.
void ReplaceTableByScratch(TDataDirectory& database, const AnsiString& tableName,
                           TScratchDatabase& scratch, const AnsiString& scratchName,
                           TReplacedFiles kept);

}  // namespace korval
