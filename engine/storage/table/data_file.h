#pragma once
// TDataFile: a table's data file (".dat") and TRecord, the cached block of one
// record.
//
// File layout (all integers little-endian, records packed):
//   0                          512 bytes   the header (data_header_format.h),
//                                          never enciphered
//   512                        768 x FieldCount   the field definitions
//                                          (field_definition_format.h),
//                                          enciphered as one buffer
//   512 + 768 x FieldCount     RecordLength x (NextEndingRecord - 1)
//                                          records 1, 2, ... (record_layout.h),
//                                          each enciphered on its own
// After a flush the file is exactly that long.
//
// The header and definitions in memory are the working copies: counters
// change there (the header becomes dirty) and reach the disk only when the
// table writes the header and definitions after the blocks.
//
// Deleted records form a chain, last in first out: the header's
// NextFreeRecord is the head, each deleted record (Status 1) holds the next
// in bytes 1 to 4, 0 ends it. Deleted records keep their other bytes until
// they are reused; the file never shrinks.
//
// Byte-range locks lie far beyond any data (the lock layout of the engine's
// large-file mode): record n at RecordLockByte - n; the table lock covers
// every record byte; semaphore n (1 to 1024) at SemaphoreLockByte - n, just
// below the table's range.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/cache/buffered_file.h"
#include "engine/storage/cache/kept_definitions.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/table/data_counters.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/table/record_lock_bytes.h"
#include "engine/storage/values/field_types.h"

namespace korval {

class TDataFile;

// What a data file needs of its table beyond the cache's needs.
class TDataFileTable : public TCacheTable {
public:
  // Finds the known password whose enciphered digest is `digest` (it may ask
  // the application for one) and raises 10498 when none fits.
  virtual void VerifyDigest(const TMD5Digest& digest) = 0;
  // A locale the engine can sort by (0, plain byte order, always is).
  virtual bool IsValidLocale(int32_t localeID) const = 0;
};

// One record in the cache. Reading and writing decipher and encipher the
// record on its own (RecordLength is a multiple of 8) when the table is
// encrypted.
class TRecord : public TBuffer {
public:
  // Zero-filled bytes of its own.
  explicit TRecord(TDataFile* owner);
  // A cache block: the record and its bytes in one allocation (a table's
  // cache holds many small records), the bytes left unset for the cache to
  // initialise.
  static std::unique_ptr<TRecord> NewBlock(TDataFile* owner);

  // Either kind goes with one deallocation of the whole. The plain new is
  // declared because the class's own placement new hides the global one.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* record) noexcept { ::operator delete(record); }

  uint8_t Status() const noexcept { return Buffer()[RECORD_STATUS_OFFSET]; }
  void SetStatus(uint8_t value) noexcept;
  // The next deleted record: bytes 1 to 4 of a deleted record, else 0.
  int32_t NextFreeNumber() const noexcept;
  void SetNextFreeNumber(int32_t value) noexcept;
  // Bytes 1 to 4 whatever the status; setting them does not mark the block
  // dirty (the engine puts a live record's own number there on fetching).
  int32_t OriginalNumber() const noexcept;
  void SetOriginalNumber(int32_t value) noexcept;
  int32_t ID() const noexcept;
  void SetID(int32_t value) noexcept;
  TMD5Digest Hash() const noexcept;
  void SetHash(const TMD5Digest& value) noexcept;

  void Read(uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;

private:
  // Room for the record's bytes after the object.
  struct TRoom {
    size_t Bytes;
  };
  static void* operator new(size_t size, TRoom room) { return ::operator new(size + room.Bytes); }
  // Pairs with the placement new (the constructor it serves cannot throw).
  static void operator delete(void* record, TRoom) noexcept { ::operator delete(record); }
  TRecord(TDataFile* owner, TRoom room) noexcept;
  // The allocation a record of `owner` needs (see the constructors).
  static size_t RoomFor(const TDataFile& owner) noexcept;

  TDataFile* FDataFile;
};

// Header fields that the table sets when it creates or alters a table.
struct TDataHeaderSettings {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  TMD5Digest Digest;
  AnsiString Description;  // cut to 100 bytes
  int32_t IndexPageSize = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastAutoIncID = 0;
};

class TDataFile final : public TBufferedFile {
public:
  // Builds the two pseudo-field definitions.
  explicit TDataFile(TDataFileTable* table, TFileRegistry* registry = nullptr,
                     TEngineHooks* hooks = nullptr);
  ~TDataFile() override;

  // The table's name.
  AnsiString GetProperFileName() const override;
  // Opens and validates: version 6 (older: 12035; other: 12036), the
  // engine's or the default signature (12036), at most 1024 fields and,
  // unless opened for repair, the engine's limits on the sizes reads rely
  // on (8961); an encrypted table's password; then reads the definitions
  // and sets the cache up. On failure the file stays open for the table to
  // close.
  void OpenFile() override;
  // A new empty file: version 6, the engine's signature, NextEndingRecord
  // 1, header dirty. The table then sets the definitions and header fields.
  void CreateFile() override;
  // Frees the definitions, then closes.
  void CloseFile() override;
  // Lets OpenFile accept a header outside the limits so that RepairHeader
  // can mend it; every read stays bounded by the file's real size.
  void SetOpenForRepair(bool value) noexcept { FOpenForRepair = value; }
  // The field definitions kept from one open to the next (kept_definitions.h).
  using TKeptFields = TKeptDefinitions<std::vector<TFieldDefinition>, DATA_HEADER_SIZE>;
  TKeptSlot<TKeptFields>& KeptFields() noexcept { return FKeptFields; }
  // Reads the field definitions' block again (under the read lock) for
  // the kept definitions' check, when an open read them.
  void RecheckKeptFields();

  // -------------------------------------------------------------------------
  // Buffered-file operations that the table and its views ask of the file
  // (the rest, below, only the cache calls)

  int32_t CorruptionErrorCode() const override;
  int32_t GetMaxBuffers() const override;
  // A damaged count below 1 gives -1, which every block access refuses.
  int32_t GetIOBlocksUsed() const override {
    return FHeader.NextEndingRecord > 0 ? FHeader.NextEndingRecord - 1 : -1;
  }
  int32_t GetLastUpdateStamp() const override { return FHeader.UpdateStamp; }

  // -------------------------------------------------------------------------
  // Header

  // Reads the 512 bytes (9217 when short); the header is clean.
  void ReadHeader() override;
  // The header as the file holds it; the one held here is untouched.
  TDataHeader ReadDiskHeader();
  // When forced or dirty: UpdateStamp + 1, LastUpdated now, writes, cleans.
  bool WriteHeader(bool forceHeader) override;
  // UpdateStamp + 1 and dirty, nothing written (transactions defer writes).
  void UpdateHeaderStamp() override;
  // Empties the table: the file ends after its definitions, counters 0,
  // NextEndingRecord 1.
  void ClearHeader() override;
  // Raises 8961 (15878 for the locale) at the first finding.
  void CheckHeader() override;
  // The file size the last CheckHeader measured the records by; -1 when it
  // measured none.
  int64_t MeasuredSize() const noexcept { return FMeasuredSize; }
  // The same checks, each finding logged through the cursor and, unless
  // verifyOnly, fixed; true when nothing was found.
  bool RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) override;
  // Re-reads the header; true when another writer changed its stamp. With
  // equal stamps the header held here stays as it is: it may count changes
  // not yet written. The first checks after an open read the header; later
  // ones copy it from the mapped first page (ReadHeadAt).
  bool CheckForChanges() override;
  // Whether the stamp on disk is still the one held here, read without the
  // read lock (only the stamp: a writer may be rewriting the rest).
  bool DiskStampUnchanged();
  // Whether the header on disk is, field for field, the one held here (read
  // as CheckForChanges reads it, under the read lock): a table kept while
  // closed (parked) may have been emptied and written again meanwhile,
  // which can bring its stamp back, but not its date-time of last write.
  bool DiskHeaderUnchanged();

  const TDataHeader& GetHeader() const noexcept { return FHeader; }
  void UpdateHeader(const TDataHeaderSettings& settings);
  bool HeaderIsDirty() const noexcept { return FHeader.IsDirty; }
  bool FieldsAreDirty() const noexcept { return FFieldsAreDirty; }

  uint8_t VersionNum() const noexcept { return FHeader.VersionNum; }
  bool Encrypted() const noexcept { return FHeader.Encrypted; }
  uint16_t FieldCount() const noexcept { return FHeader.FieldCount; }
  uint16_t BlobFieldCount() const noexcept { return FHeader.BlobFieldCount; }
  uint16_t RecordLength() const noexcept { return FHeader.RecordLength; }
  int32_t BlobBlockSize() const noexcept { return FHeader.BlobBlockSize; }
  int32_t IndexPageSize() const noexcept { return FHeader.IndexPageSize; }
  int32_t LocaleID() const noexcept { return FHeader.LocaleID; }
  const AnsiString& Description() const noexcept { return FHeader.Description; }
  rtl::TDateTime LastUpdated() const noexcept { return FHeader.LastUpdated; }

  // -------------------------------------------------------------------------
  // Remote tables: the header and definitions come from the server's
  // open-table reply, one item each (the header's 512 bytes, from servers of
  // engine version 41600 on the table password, then one 768-byte item per
  // field), and later replies carry the changing counters (last record
  // number, last autoincrement value, last-updated date-time, record count).
  // A malformed item is the reply error (15002); a header or definition
  // that does not decode is header corruption (8961). Nothing is cached.

  // Returns the table password the server sent (empty from older servers).
  AnsiString UnpackStaticTableInfo(TRemoteChannel& channel, int32_t serverVersion);
  void UnpackVariableTableInfo(TRemoteChannel& channel);
  // The same counters read elsewhere (a saved reply). A last record number
  // without a successor, or a record count below 0 or above the last record
  // number, is header corruption and changes nothing.
  void TakeVariableTableInfo(const TVariableTableInfo& info);

  // -------------------------------------------------------------------------
  // Counters (data_counters.h; each change marks the header dirty)

  TDataCounters Counters() noexcept { return TDataCounters(FHeader); }

  // -------------------------------------------------------------------------
  // Records and the free chain

  // Stores a new record (RecordLength bytes, its status already set) in the
  // next free slot: the head of the free chain, or an appended block. The
  // head moves to the reused record's next link; a head that is not a
  // deleted record, or a link outside the file, is 8962. Counters other than
  // the chain are the caller's. False when the cursor found the table
  // changed by another process (nothing changed).
  bool AddRecord(TCacheCursor* dataCursor, const uint8_t* recordBuffer, int32_t& recordNumber);
  // Appends `records` (whole records of RecordLength bytes, status and
  // number bytes set) after the last slot in one write past the cache, for
  // a fresh table that one cursor fills in order (a scratch copy): the free
  // chain must be empty and no block past the end cached (8962 otherwise).
  // Enciphered here for an encrypted table. The slots are counted in the
  // header; the record count and other counters are the caller's. The
  // table's record limits apply as to single appends (9473).
  void AppendRecordRun(std::span<uint8_t> records);
  // Marks record n deleted and, unless the cursor works with cached updates,
  // makes it the head of the free chain.
  bool DeleteRecord(TCacheCursor* dataCursor, int32_t recordNumber, bool cachedUpdates);

  // -------------------------------------------------------------------------
  // Field definitions

  // Replaces the definitions with copies (the caller has set FieldNum,
  // DataSize and Offset of each), counts the BLOB fields (a 257th: 9498),
  // computes RecordLength (above 65534: 9477) and marks header and
  // definitions dirty. On an error the header is unchanged.
  void SetFieldDefinitions(std::span<const TFieldDefinition> definitions);
  // Reads and deciphers the FieldCount definitions (9217 when short).
  void ReadFieldDefinitions();
  // When dirty: writes them (enciphered as one buffer); true when written.
  bool WriteFieldDefinitions();
  // The definitions in position order (field n at element n - 1).
  std::span<const TFieldDefinition> FieldDefinitions() const noexcept { return FFieldDefinitions; }
  // 1-based positions; 65535 and 65534 are RecordID and RecordHash.
  TFieldDefinition* GetFieldDefinitionByPos(uint16_t fieldIndex) noexcept;
  // The first definition with that number, its position kept in FieldPos.
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) noexcept;
  // The first definition of that name (case-insensitive), position in
  // FieldPos; "RecordID" and "RecordHash" name the pseudo-fields.
  TFieldDefinition* GetFieldDefinitionByName(std::string_view nameOfField) noexcept;
  // The position of the first field of that name, 65535 or 65534 for the
  // pseudo-fields, 0 when none.
  uint16_t GetFieldNumber(std::string_view nameOfField) const noexcept;
  // Takes number, name, subtype, description, required, minimum, maximum
  // and default from `buffer`; type, length, size and offset stay.
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& buffer);

  // -------------------------------------------------------------------------
  // Lock bytes (record_lock_bytes.h)

  const TRecordLockBytes& LockBytes() noexcept { return FLockBytes; }

protected:
  // -------------------------------------------------------------------------
  // Buffered-file operations that only the cache calls (through
  // TBufferedFile); the file's users take its properties (IOBlockSize,
  // HeaderSize...) instead.

  std::unique_ptr<TBuffer> CreateBuffer() override;
  // 9479 when the records reach MaximumNumRecords or the file passes
  // MaximumFileSize.
  void CheckFileLimits() override;
  void IncIOBlocksUsed() override;
  // A quarter of the cache's capacity, at least 1.
  int32_t GetMaxReadAheadBuffers() const override;
  int32_t GetStagedReadBytes() const override { return DataStagedReadBytes; }
  int32_t GetIOBlockSize() const override { return FHeader.RecordLength; }
  int32_t GetBufferSize() const override { return FHeader.RecordLength; }
  int64_t GetHeaderWriteSize() const override { return int64_t{DATA_HEADER_SIZE}; }
  int64_t GetHeaderSize() const override {
    return int64_t{DATA_HEADER_SIZE} + int64_t{FIELD_DEFINITION_SIZE} * FHeader.FieldCount;
  }
  int32_t GetMRUBuffers() const override { return DataMRUBuffers; }
  int32_t GetBufferExpand() const override { return DataBufferExpand; }
  // The cursor's count of records worth reading ahead; 1 without a cursor.
  int32_t GetReadAheadCount(TCacheCursor* dataCursor, uint8_t direction) override;

private:
  friend class TRecordLockBytes;

  TDataFileTable* Table() const noexcept { return static_cast<TDataFileTable*>(FDataTable); }
  [[noreturn]] void RaiseTableError(int32_t code) const;
  // A file of `size` bytes that cannot hold the `needed` bytes of its
  // header and field definitions is no table whatever the open is for
  // (repair too: nothing tells its fields): header corruption naming the
  // data file itself, never a read error.
  void RequireFileLength(int64_t size, int64_t needed) const;
  void MarkDirty() noexcept { FHeader.IsDirty = true; }
  void FreeFieldDefinitions() noexcept;
  enum class TCheckMode { Raise, Verify, Repair };
  // The checks of CheckHeader and RepairHeader in one pass (data_header_check.cpp).
  // `fieldsExamined`: the definitions are known to pass the field checks, so
  // only their lengths are added up.
  bool ExamineHeader(TCheckMode mode, TCacheCursor* log, bool fieldsExamined = false);
  // Fetches record n for a change; false when the table changed underneath.
  bool GetRecord(TCacheCursor* dataCursor, int32_t recordNumber, TRecord*& record);

  // The header on disk: read, or copied from the mapped first page, which
  // shows every process's writes as a read would.
  TDataHeader CheckedDiskHeader();

  TDataHeader FHeader;
  bool FFieldsAreDirty = false;
  std::vector<TFieldDefinition> FFieldDefinitions;  // one per position
  TFieldDefinition FRecordIDField;
  TFieldDefinition FRecordHashField;
  bool FOpenForRepair = false;
  TKeptSlot<TKeptFields> FKeptFields;
  // The definitions as the last passed CheckHeader left them. The field
  // checks look at the definitions alone, so definitions equal to these,
  // member by member, pass them again: a table taken back after a close
  // holds the definitions its earlier open checked, and is spared checking
  // them anew.
  std::vector<TFieldDefinition> FExaminedFields;
  // The file size the last CheckHeader measured the records by; -1 when it
  // measured none.
  int64_t FMeasuredSize = -1;
  // Change checks since the file was opened or created, up to
  // READ_HEAD_CHECKS: a mapping of the first page costs more system calls
  // (and a flush of other processors' address caches when it goes) than a
  // few reads, so only a file checked more often than that is mapped.
  int32_t FChangeChecks = 0;
  TRecordLockBytes FLockBytes{*this};
};

}  // namespace korval
