#pragma once
// TCursorTable: what a cursor needs of the shared table it works on. The
// shared table object (data_table.h) implements it itself, so an operation
// added here is written once, in the table; the cursor library reaches the
// table through nothing else, and its tests give the cursor a table of their
// own.
//
// Buffers: a record is copied into a buffer of the cursor (the cursor keeps
// no reference into the table's cache between calls); a page is held between
// GetPage (or AllocatePage) and PutPage (or FreePage) and may be changed in
// place while held.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/page.h"
#include "engine/storage/cache/cache_interfaces.h"
#include "engine/storage/cache/staged_blocks.h"
#include "engine/storage/table/table_access.h"
#include "engine/storage/values/field_types.h"

namespace korval {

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
  // Its primary index was built again: MissingIndex no longer holds.
  virtual void MissingIndexRebuilt() {}
  virtual bool InTransaction() const = 0;
  virtual int32_t LocaleID() const = 0;

  // -------------------------------------------------------------------------
  // Data header
  // The header counters, read and written as one record.
  virtual TTableCounters Counters() const = 0;
  virtual void SetCounters(const TTableCounters& value) = 0;
  // Reads the counters, lets `change` change them and writes them back.
  template <typename F>
  void ChangeCounters(F&& change) {
    TTableCounters counters = Counters();
    change(counters);
    SetCounters(counters);
  }
  // Record slots in the file, deleted ones included: records are 1 … this.
  virtual int32_t PhysicalRecordsUsed() const = 0;
  virtual uint16_t RecordLength() const = 0;
  // The table's fields: field n at element n − 1.
  virtual std::span<const TFieldDefinition> Fields() const = 0;
  virtual uint16_t BlobFieldCount() const = 0;
  // Data bytes one BLOB block holds.
  virtual int32_t BlobBlockBufferSize() const = 0;
  // The BLOB file of a table with BLOB fields; nullptr without.
  virtual TBlobFile* BlobFieldFile() { return nullptr; }
  // The index file, whose pages hold the full-text parameters; nullptr for
  // a table that has none of its own (the engine's defaults apply).
  virtual TIndexFile* SharedIndexFile() { return nullptr; }

  // -------------------------------------------------------------------------
  // Index file
  virtual uint8_t IndexCount() const = 0;
  // Positions 0 … IndexCount and 31.
  virtual const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const = 0;
  // Changes whenever the index definitions may have changed (read again
  // after another process's change, altered, the file reopened), and is
  // never the same for two tables: what was built from a definition stays
  // good while this stays the same.
  virtual uint64_t IndexDefinitionsVersion() const = 0;
  virtual uint16_t IndexPageSize() const = 0;
  virtual TPageKeyLayout PageKeyLayout(uint8_t indexPos) const = 0;
  virtual int32_t GetRootPageNumber(uint8_t indexPos) const = 0;
  virtual void SetRootPageNumber(uint8_t indexPos, int32_t value) = 0;
  virtual int32_t PhysicalPagesUsed() const = 0;

  // -------------------------------------------------------------------------
  // Update stamps of the three headers as the table last read them.
  virtual TTableStamps UpdateStamps() const = 0;

  // -------------------------------------------------------------------------
  // Buffers. Each fetch may first run the table's change detection through
  // `cursor`; when another process changed the table the caches are dropped
  // and the fetch returns false with nothing delivered.

  // Copies record `recordNum` (RecordLength bytes) into `dest`. A number
  // outside 1 … PhysicalRecordsUsed raises the data file's corruption error.
  virtual bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                         std::span<uint8_t> dest) = 0;
  // Copies records first … first + count - 1 into `dest`, RecordLength
  // bytes each, one after another, as a scan reads them: one change check
  // for the run, and the records not taken into the cache.
  virtual bool GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) {
    const size_t length = RecordLength();
    for (int32_t n = first; n < first + count; ++n, dest += length)
      if (!GetRecord(cursor, n, true, 1, std::span<uint8_t>(dest, length))) return false;
    return true;
  }
  // Records from `first` on that GetRecords of each one would copy from the
  // data file's staged bytes without a change check, in place for as long
  // as the view holds (staged_blocks.h): a forward walk takes its next
  // records from there. No view (Count 0) where GetRecords would do more.
  virtual TStagedBlocks StagedRecords(int32_t /*first*/) const noexcept { return {}; }
  virtual bool GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) = 0;
  virtual void PutPage(TPage* page) noexcept = 0;
  // True when every page GetPage and AllocatePage hand out is a block of
  // the cache it names (TBuffer::BufferedFile), and PutPage and RetainPage
  // do no more than PutBuffer and RetainBuffer there: the cursor's page
  // provider then calls those itself.
  virtual bool PagesInOwnCache() const noexcept { return false; }
  // TPageProvider::ReadPagePastCache: nullopt where GetPage is to fetch it.
  virtual std::optional<bool> ReadPagePastCache(TCacheCursor* /*cursor*/, uint8_t /*indexPos*/,
                                                int32_t /*pageNum*/, TPage& /*page*/) {
    return std::nullopt;
  }
  // TPageProvider::BlockListStamp for the index's pages, and RetainPage.
  virtual uint64_t IndexBlockListStamp() const noexcept { return BlockListChanges(); }
  virtual void RetainPage(uint8_t indexPos, TPage& page) {
    TPage* again = nullptr;
    if (GetPage(nullptr, indexPos, page.Number(), again) && again == &page) return;
    if (again != nullptr) PutPage(again);
    throw std::logic_error("index page retained that a fetch does not return");
  }
  // The free chain's head (or a new page at the end), initialised empty for
  // the index, held.
  virtual TPage* AllocatePage(uint8_t indexPos) = 0;
  // Puts a held page at the head of the free chain and releases it.
  virtual void FreePage(TPage* page) = 0;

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
  // cache; PhysicalRecordsUsed + 1 adds a record slot at the end. A live
  // record's number bytes become `recordNum` unless `keepNumber` (a cache's
  // records carry the number of the record they were copied from).
  virtual void PutRecord(int32_t recordNum, std::span<const uint8_t> source,
                         bool keepNumber = false) = 0;

  // -------------------------------------------------------------------------
  // The record, table, semaphore and write locks this table object holds
  // (the record lock with the session's retries, the lock error when it
  // cannot be had; a record lock that returns registers one use of the table
  // read lock, given back with ReadUnlockTable when the operation ends), and
  // the flushing and freeing of its buffers: the table's own implementations.
  virtual TTableLocks& Locks() = 0;
  virtual TTableFlushing& Flushing() = 0;
};

}  // namespace korval
