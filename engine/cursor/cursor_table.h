#pragma once
// What a cursor needs of the shared table it works on and of the database
// that hands the table out. The shared table object and the database object
// are presented as these by cursor_storage.h; the cursor calls nothing else
// of theirs, and tests give it a table of their own.
//
// Buffers: a record is copied into a buffer of the cursor (the cursor keeps
// no reference into the table's cache between calls); a page is held between
// GetPage (or AllocatePage) and PutPage (or FreePage) and may be changed in
// place while held.

#include <cstdint>
#include <span>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/page.h"
#include "engine/storage/cache/cache_interfaces.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataCursor;
class TIndexFile;

class TCursorTable {
public:
  virtual ~TCursorTable() = default;

  // -------------------------------------------------------------------------
  // State taken at open
  virtual bool ReadOnly() const = 0;
  virtual bool MarkedReadOnly() const = 0;
  // The index file was missing at open and was re-created empty.
  virtual bool MissingIndex() const = 0;
  virtual bool InTransaction() const = 0;
  virtual int32_t LocaleID() const = 0;

  // -------------------------------------------------------------------------
  // Data header
  virtual int32_t GetRecordCount() const = 0;
  virtual void SetRecordCount(int32_t value) = 0;
  // Record slots in the file, deleted ones included: records are 1 … this.
  virtual int32_t PhysicalRecordsUsed() const = 0;
  virtual uint16_t RecordLength() const = 0;
  // The table's fields: field n at element n − 1.
  virtual std::span<const TFieldDefinition> Fields() const = 0;
  virtual uint16_t BlobFieldCount() const = 0;
  // Data bytes one BLOB block holds.
  virtual int32_t BlobBlockBufferSize() const = 0;
  virtual int32_t GetNextFreeRecordNumber() const = 0;
  virtual void SetNextFreeRecordNumber(int32_t value) = 0;
  virtual int32_t GetLastRecordID() const = 0;
  virtual void SetLastRecordID(int32_t value) = 0;
  virtual int32_t GetLastAutoIncID() const = 0;
  virtual void SetLastAutoIncID(int32_t value) = 0;
  virtual int32_t GetLastBlobSignature() const = 0;
  virtual void SetLastBlobSignature(int32_t value) = 0;
  // The BLOB file of a table with BLOB fields; nullptr without.
  virtual TBlobFile* BlobFile() { return nullptr; }
  // The index file, whose pages hold the full-text parameters; nullptr for
  // a table that has none of its own (the engine's defaults apply).
  virtual TIndexFile* SharedIndexFile() { return nullptr; }

  // -------------------------------------------------------------------------
  // Index file
  virtual uint8_t IndexCount() const = 0;
  // Positions 0 … IndexCount and 31.
  virtual const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const = 0;
  virtual uint16_t IndexPageSize() const = 0;
  virtual TPageKeyLayout PageKeyLayout(uint8_t indexPos) const = 0;
  virtual int32_t GetRootPageNumber(uint8_t indexPos) const = 0;
  virtual void SetRootPageNumber(uint8_t indexPos, int32_t value) = 0;
  virtual int32_t PhysicalPagesUsed() const = 0;

  // -------------------------------------------------------------------------
  // Update stamps of the three headers as the table last read them (0 for
  // the BLOB file of a table without BLOB fields).
  virtual int32_t LastDataUpdateStamp() const = 0;
  virtual int32_t LastIndexUpdateStamp() const = 0;
  virtual int32_t LastBlobUpdateStamp() const = 0;

  // -------------------------------------------------------------------------
  // Buffers. Each fetch may first run the table's change detection through
  // `cursor`; when another process changed the table the caches are dropped
  // and the fetch returns false with nothing delivered.

  // Copies record `recordNum` (RecordLength bytes) into `dest`. A number
  // outside 1 … PhysicalRecordsUsed raises the data file's corruption error.
  virtual bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                         std::span<uint8_t> dest) = 0;
  virtual bool GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) = 0;
  virtual void PutPage(TPage* page) noexcept = 0;
  // The free chain's head (or a new page at the end), initialised empty for
  // the index, held.
  virtual TPage* AllocatePage(uint8_t indexPos) = 0;
  // Puts a held page at the head of the free chain and releases it.
  virtual void FreePage(TPage* page) = 0;

  // -------------------------------------------------------------------------
  // The lock of record n (with the session's retries; the lock error when
  // it cannot be had). True when taking it found another process's change.
  // A lock that returns registers one use of the table read lock, which the
  // caller gives back with ReadUnlockTable when its operation ends.
  virtual bool LockRecord(int32_t recordNumber) = 0;
  virtual void UnlockRecord(int32_t recordNumber) = 0;

  // -------------------------------------------------------------------------
  // The table's read lock in the database lock file. True when taking it
  // found another process's change (the caches are dropped then). Counted:
  // each call registers one use, each ReadUnlockTable gives one back, and
  // the lock goes with the last use.
  virtual bool ReadLockTable() = 0;
  virtual void ReadUnlockTable() noexcept = 0;

  // -------------------------------------------------------------------------
  // Writing, under the table's write lock (or inside a transaction).

  // Writes `source` (RecordLength bytes) as record `recordNum` into the
  // cache; PhysicalRecordsUsed + 1 adds a record slot at the end.
  virtual void PutRecord(int32_t recordNum, std::span<const uint8_t> source) = 0;
  // The table lock (10241 when it cannot be had) and the record, table and
  // semaphore locks this table object holds. Lock results: true when taking
  // the lock found another process's change (the caches are dropped then).
  virtual bool LockTable() = 0;
  virtual void UnlockTable() = 0;
  virtual bool TableIsLocked() const = 0;
  virtual bool RecordIsLocked(int32_t recordNumber) const = 0;
  virtual bool LockSemaphore(int32_t semaphoreToLock) = 0;
  virtual bool UnlockSemaphore(int32_t semaphoreToUnlock) = 0;
  // The table's write lock in the database lock file.
  virtual bool WriteLockTable() = 0;
  virtual void WriteUnlockTable() = 0;
  // This table object holds the write lock now (a read under it needs no
  // read lock of its own).
  virtual bool WriteLocked() const { return false; }
  // Writes the dirty buffers and the chosen headers (inside a transaction
  // only the stamps advance).
  virtual void FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                            bool forceBlobHeader, bool forceOSFlush) = 0;
  // Advances the chosen headers' update stamps, leaving the buffers cached.
  virtual void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                                  bool updateBlobHeader) = 0;
  virtual void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) = 0;
  virtual void FlushOSBuffers() = 0;
};

// How a cursor asks its database for the shared table of a name.
struct TOpenTableRequest {
  AnsiString TableName;
  AnsiString ErrorTableName;
  bool IsExclusive = false;
  bool IsTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool IsSystemOpen = false;
  bool DoHeaderChecks = true;
};

// How the cursor gives the table back.
struct TCloseTableRequest {
  bool FreeIfTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool IsSystemOpen = false;
};

class TCursorDirectory {
public:
  virtual ~TCursorDirectory() = default;

  // The shared table, opened for one more user (not owned by the cursor).
  // Raises the open's error with nothing changed.
  virtual TCursorTable* OpenDataTable(const TOpenTableRequest& request) = 0;
  virtual void CloseDataTable(TCursorTable* table, const TCloseTableRequest& request) = 0;
  virtual void AddDataCursor(TDataCursor* cursor) = 0;
  virtual void RemoveDataCursor(TDataCursor* cursor) noexcept = 0;

  // The name errors carry; the folder (or, on a server, the database's
  // name) that field origins carry.
  virtual AnsiString ProperDataDirectoryName() const = 0;
  virtual AnsiString OriginName() const = 0;
  // Commits a running transaction with a forced flush and releases its locks.
  virtual void CheckTransaction() = 0;

  // The session's settings the cursor obeys.
  virtual bool StrictChangeDetection() const = 0;
  virtual TLockProtocol LockProtocol() const = 0;

  // -------------------------------------------------------------------------
  // Record writing: the engine's hooks (nullptr: none installed) with the
  // session and database they report, and the session's last
  // auto-increment value.
  virtual TEngineHooks* EngineHooks() = 0;
  virtual THookSession* HookSession() = 0;
  virtual TDataDirectory* HookDataDirectory() = 0;
  virtual void SetSessionLastAutoInc(int32_t value) = 0;
};

}  // namespace korval
