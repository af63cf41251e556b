#include "engine/cursor/maintenance/rebuild_steps.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/scratch_table.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/write/cursor_record_blobs.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/file/engine_file.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

// A temporary table name of `database` without its extension.
AnsiString TempTableName(TDataDirectory& database) {
  return TableNameFromFileName(database.GetTempDataTableName(),
                               database.DataEngine().Settings().DataTempExtension);
}

void DeleteQuietly(TDataDirectory& database, const AnsiString& tableName) noexcept {
  try {
    if (database.DataTableExists(tableName, false, false)) database.DeleteDataTable(tableName);
  } catch (...) {}
  // A table half moved (its data file gone first) is no table to the
  // database any more: what is left of it goes file by file.
  const TEngineSettings& settings = database.DataEngine().Settings();
  for (const AnsiString* extension :
       {&settings.DataExtension, &settings.IndexExtension, &settings.BlobExtension}) {
    try {
      TEngineFile file(&database.DataEngine().FileRegistry());
      file.SetFileName(database.DirectoryPath() + tableName + *extension);
      file.SetInMemory(database.GetInMemory());
      if (file.Exists()) file.DeleteFile();
    } catch (...) {}
  }
}

}  // namespace

TScratchTable::TScratchTable(TDataDirectory& database, const AnsiString& errorTableName,
                             const TTableDefinition& definition)
    : FDatabase(database), FDirectory(database), FCursor(FDirectory) {
  FCursor.Naming().SetTableName(TempTableName(database));
  FCursor.Naming().SetErrorTableName(errorTableName);
  FCursor.Mode().Exclusive = true;
  try {
    CreateTable(FCursor, definition, true, true);
  } catch (...) {
    // A creation that failed part way (a write of its files, the open
    // after it) leaves no scratch files behind.
    Drop();
    throw;
  }
  FCursor.Writer().SetSuppressRecordIDs(true);
  FCursor.Writer().SetSuppressTriggers(true);
  FCursor.Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
}

TScratchTable::~TScratchTable() {
  try {
    FCursor.CloseCursor(false);
  } catch (...) {}
}

void TScratchTable::Drop() noexcept {
  try {
    FCursor.CloseCursor(false);
  } catch (...) {}
  DeleteQuietly(FDatabase, FCursor.TableName());
}

std::vector<uint8_t> ReadWholeBlob(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record) {
  const int32_t size = cursor.Blobs().OpenBlob(fieldNum, record, TBlobOpenMode::ReadOnly, true);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
  try {
    if (size > 0) cursor.Blobs().GetBlob(fieldNum, record, 0, size, bytes.data(), true);
  } catch (...) {
    cursor.Blobs().FreeBlob(fieldNum, record, true);
    throw;
  }
  cursor.Blobs().FreeBlob(fieldNum, record, true);
  return bytes;
}

void PutNewBlob(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record,
                const std::vector<uint8_t>& bytes) {
  // A fresh reference: whatever the buffer held for this field (a copy of
  // another table's reference) must not be taken for a BLOB of this table.
  const TFieldDefinition& field = cursor.Definitions().GetPhysicalFieldDefinitionByPos(fieldNum);
  std::fill_n(record + field.Offset, field.DataSize + 1, uint8_t{0});
  cursor.Blobs().OpenBlob(fieldNum, record, TBlobOpenMode::ReadWrite, true);
  cursor.Blobs().PutBlob(fieldNum, record, 0, bytes.data(), static_cast<int32_t>(bytes.size()),
                         true);
}

void FreeRecordBlobs(TDataCursor& cursor, uint8_t* record) {
  // Called once per copied record: a table without BLOB fields costs one
  // test, and the field list is taken once.
  if (cursor.Definitions().GetBlobFieldCount() == 0) return;
  const std::span<const TFieldDefinition> fields = cursor.DataTable()->Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto f = static_cast<uint16_t>(i + 1);
    if (fields[i].DataType == DATATYPE_BLOB && cursor.Blobs().ValidBlobHandle(f, record, true))
      cursor.Blobs().FreeBlob(f, record, true);
  }
}

void AppendCopy(TDataCursor& target, uint8_t* record, bool setRecordHash, bool skipKeyChecks) {
  try {
    target.Writer().AppendRecord(record, {.RefreshFilter = false,
                                          .SetRecordHash = setRecordHash,
                                          .SkipKeyChecks = skipKeyChecks,
                                          .SkipAutoInc = true});
  } catch (...) {
    FreeRecordBlobs(target, record);
    throw;
  }
  FreeRecordBlobs(target, record);
}

void CopySameLayout(TDataCursor& source, uint8_t* from, TDataCursor& target, uint8_t* to) {
  // Every stored byte is set below (the prefix's status and number by the
  // append): no defaults need laying out first.
  std::fill_n(to, RECORD_PREFIX_SIZE, uint8_t{0});
  const uint16_t length = source.Definitions().GetPhysicalRecordSize();
  std::copy(from + RECORD_PREFIX_SIZE, from + length, to + RECORD_PREFIX_SIZE);
  if (source.Definitions().GetBlobFieldCount() != 0) {
    const std::span<const TFieldDefinition> fields = source.DataTable()->Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto f = static_cast<uint16_t>(i + 1);
      if (fields[i].DataType != DATATYPE_BLOB) continue;
      // A BLOB without a value (never set, or emptied: the source keeps
      // the emptied chain with its slot) takes no reference along: it
      // would name a block of the source's BLOB file in the target's.
      if (from[fields[i].Offset] == 0)
        std::fill_n(to + fields[i].Offset, fields[i].DataSize + 1, uint8_t{0});
      else
        PutNewBlob(target, f, to, ReadWholeBlob(source, f, from));
    }
  }
  PutRecordID(GetRecordID(from), to);
  // The hash covers the field values (BLOB references left out), which the
  // copy keeps: it is taken over rather than computed again.
  PutRecordHash(GetRecordHash(from), to);
}

namespace {

// Records are written in runs of about this many bytes.
constexpr size_t AppendRunBytes = size_t{1} << 20;

}  // namespace

TScratchAppender::TScratchAppender(TDataCursor& target, size_t expected)
    : FTarget(target), FTable(SharedTableOf(target)) {
  const TTableCounters counters = target.DataTable()->Counters();
  if (counters.NextFreeRecord != 0 || !target.Mode().Exclusive)
    throw std::logic_error("appending in order needs a fresh exclusive table");
  FFirst = target.DataTable()->PhysicalRecordsUsed() + 1;
  if (target.Definitions().GetBlobFieldCount() != 0)
    FBlobs = std::make_unique<TCursorRecordBlobs>(target.State());
  // A few records expected (a look-up's row) take a block of their size,
  // not the megabyte of a run: a run of one record more than expected, so
  // that they are written by Finish as one run, as a full-sized run would.
  const size_t length = FTable.DataFile().RecordLength();
  FRunBytes = expected < AppendRunBytes / std::max<size_t>(length, 1) - 1 ? (expected + 1) * length
                                                                          : AppendRunBytes;
  FPending = std::make_unique_for_overwrite<uint8_t[]>(FRunBytes + length);
}

TScratchAppender::~TScratchAppender() = default;

int32_t TScratchAppender::Append(uint8_t* record) {
  const size_t length = FTable.DataFile().RecordLength();
  const int32_t number = FFirst + FAppended;
  // Saving puts the BLOBs' first blocks into the record in place of their
  // handles: the handles are kept aside to free the BLOBs the caller opened
  // (saving frees only the engine's). Left open, they would end the copy at
  // the open-BLOB limit.
  if (FBlobs) FOpened.assign(record, record + length);
  try {
    PutRecordStatus(RECORD_LIVE, record);
    // As the record writer stores a new record: its BLOBs first, then the
    // record with its slot's number.
    if (FBlobs) FBlobs->SaveRecordBlobs(record);
    PutRecordNo(number, record);
  } catch (...) {
    FreeRecordBlobs(FTarget, record);
    throw;
  }
  if (FBlobs) FreeRecordBlobs(FTarget, FOpened.data());
  std::memcpy(FPending.get() + FPendingSize, record, length);
  FPendingSize += length;
  ++FAppended;
  if (FPendingSize >= FRunBytes) WritePending();
  return number;
}

void TScratchAppender::WritePending() {
  if (FPendingSize == 0) return;
  FTable.DataFile().AppendRecordRun({FPending.get(), FPendingSize});
  FPendingSize = 0;
}

void TScratchAppender::Finish() {
  WritePending();
  const int32_t added = FAppended - FCounted;
  FTarget.DataTable()->ChangeCounters([&](TTableCounters& c) { c.RecordCount += added; });
  FCounted = FAppended;
}

void ReplaceTableByScratch(TDataDirectory& database, const AnsiString& tableName,
                           TScratchDatabase& scratch, const AnsiString& scratchName,
                           bool keepBackups) {
  ReplaceTableByScratch(database, tableName, scratch, scratchName,
                        keepBackups ? TReplacedFiles::Backups : TReplacedFiles::Deleted);
}

void ReplaceTableByScratch(TDataDirectory& database, const AnsiString& tableName,
                           TScratchDatabase& scratch, const AnsiString& scratchName,
                           TReplacedFiles kept) {
  AnsiString newName = scratchName;
  if (!scratch.IsTableDatabase()) {
    newName = TempTableName(database);
    try {
      scratch.Database().RenameDataTable(scratchName, &database, newName, false);
    } catch (...) {
      DeleteQuietly(database, newName);
      DeleteQuietly(scratch.Database(), scratchName);
      throw;
    }
  }
  try {
    database.CloseIdleDataTables();
    TDataTable target(database.TableDatabase(), tableName);
    target.ReplaceTableFiles(newName, kept);
  } catch (...) {
    DeleteQuietly(database, newName);
    throw;
  }
}

}  // namespace korval
