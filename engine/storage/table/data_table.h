#pragma once
// TDataTable: the one object per open table of a database that all its
// cursors share. It owns the table's three files — data (".dat"), index
// (".idx") and BLOB (".blb", only with BLOB fields) — each with its buffer
// cache, the table's password and its lock bookkeeping; it creates, opens,
// closes, renames, deletes and empties the files together, checks an
// encrypted table's password, and gives cursors and the B-tree code their
// headers, definitions, records, pages and blocks.
//
// Consistency between processes and between database objects (all of it in
// data_table_locks.cpp):
//   record, table and semaphore locks  bytes of the data file, one attempt
//                                      at a time with the session's retries
//   read and write locks               the table's entry in the database
//                                      lock file (TTableLockFileLocks)
//   change detection                   every header write gives the data
//                                      header a new update stamp; a reader
//                                      that finds a new stamp drops caches
//   transactions                       nothing reaches the files before the
//                                      commit; a rollback drops the caches
//
// On a remote session a table only mirrors the server's: open, close,
// create, rename and delete do no file work, and locks only keep the
// bookkeeping (the server locks).
//
// One table object is used from one thread at a time (its session's).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/btree/index_file.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/flush_options.h"
#include "engine/storage/table/table_access.h"
#include "engine/storage/table/table_database.h"

namespace korval {

// Semaphores a table offers: 1 … 1024.
inline constexpr int32_t MaxSemaphores = 1024;

// What CreateTable writes into a new table.
struct TTableCreateParams {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsResultSet = false;
  bool UseTemporaryFlag = false;
  // Position 0 (the primary index), then the secondary indexes, and the
  // full-text definition of position 31.
  TIndexDefinition PrimaryIndex = AutomaticPrimaryIndexDefinition();
  std::vector<TIndexDefinition> SecondaryIndexes;
  TIndexDefinition FullTextIndex = FullTextIndexDefinition({});
  // Laid out already (record_layout.h).
  std::vector<TFieldDefinition> Fields;
  int32_t LastAutoIncID = 0;  // -1 is stored as 0
  int32_t BlobBlockSize = 512;
  int32_t IndexPageSize = 4096;
  AnsiString Description;
  AnsiString Password;
  bool Encrypted = false;
};

// What becomes of a table's old files when rebuilt ones replace them.
enum class TReplacedFiles : uint8_t { Deleted, Backups, UpgradeCopies };

class TDataTable final : public TDataFileTable, public TTableLocks, public TTableFlushing {
public:
  TDataTable(TTableDatabase& dataDirectory, std::string_view tableName);
  // Closes the table (temporary files dropped unwritten), never throws.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // -------------------------------------------------------------------------
  // Use counts and flags

  void IncUseCount() noexcept { ++FUseCount; }
  void DecUseCount() noexcept {
    if (FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() noexcept { ++FClientUseCount; }
  void DecClientUseCount() noexcept {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  uint16_t UseCount() const noexcept { return FUseCount; }
  uint16_t ClientUseCount() const noexcept { return FClientUseCount; }

  const AnsiString& GetTableName() const noexcept { return FTableName; }
  // Shown in errors instead of the table name when not empty.
  void SetErrorTableName(std::string_view value) { FErrorTableName.assign(value); }
  bool IsOpen() const noexcept { return FIsOpen; }
  bool Exclusive() const noexcept { return FExclusive; }
  // Set before the files are opened or created.
  void SetExclusive(bool value) noexcept { FExclusive = value; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) noexcept { FReadOnly = value; }
  bool MarkedReadOnly() const noexcept { return FMarkedReadOnly; }
  bool Temporary() const noexcept { return FTemporary; }
  void SetTemporary(bool value) noexcept { FTemporary = value; }
  bool MissingIndex() const noexcept { return FMissingIndex; }
  bool HasBlobFields() const noexcept;

  // -------------------------------------------------------------------------
  // Files

  // Names, modes and flags of the three files before any file operation.
  void AssignTableParams(bool useTemporaryFlag, bool isResultSet);
  // Opens the three files (a system open does not count as a use). A
  // missing or unreadable index file is re-created empty with the default
  // definitions (MissingIndex). Takes the lock-file entry, reads the headers
  // under the table read lock and, with doHeaderChecks, checks them. A
  // failure closes the table again, its use count as before.
  void OpenTable(bool systemOpen, bool doHeaderChecks);
  // One use less; the last one writes an exclusive table's changes (a
  // temporary one closed with freeIfTemporary drops them), releases every
  // lock of this object and closes the files, unless the database keeps
  // shared tables open.
  void CloseTable(bool freeIfTemporary, bool systemOpen);
  // Creates the three files; a failure removes what it created.
  void CreateTable(const TTableCreateParams& params);
  void DeleteTable();
  // Renames the closed table's files into newDirectory as newTableName (its
  // file-name part, without the data extension); with backupExtensions the
  // targets take the backup extensions and replace existing files.
  void RenameTable(const TTableDatabase& newDirectory, std::string_view newTableName,
                   bool backupExtensions);
  // Clears the headers of the open files and drops every cached block.
  void EmptyTable();
  void EmptyIndex();
  // Writes everything, then copies the index file into tempDirectory with
  // the index backup extension.
  void InternalBackupIndex(const TTableDatabase& tempDirectory);
  // Copies the backup over the index file (unless removeOnly) and reloads
  // it; then deletes the backup (removeBackup) or moves it into the table's
  // own folder.
  void InternalRestoreIndex(const TTableDatabase& tempDirectory, bool removeOnly,
                            bool removeBackup);

  // Replaces the files of this closed table by the complete, closed files
  // of the table newTableName of the same database (replace_files.h); with
  // keepBackups the old files stay under the backup extensions.
  void ReplaceTableFiles(std::string_view newTableName, bool keepBackups);
  // The same, the old files deleted or kept under the backup or the upgrade
  // extensions.
  void ReplaceTableFiles(std::string_view newTableName, TReplacedFiles kept);

  // File names of the table in a folder.
  AnsiString DataFileName() const;
  AnsiString IndexFileName() const;
  AnsiString BlobFileName() const;

  TDataFile& DataFile() noexcept { return *FDataFile; }
  // Null while the table is closed (their sizes come from the data header).
  TIndexFile* IndexFile() noexcept { return FIndexFile.get(); }
  TBlobFile* BlobFile() noexcept { return FBlobFile.get(); }

  // -------------------------------------------------------------------------
  // Passwords

  void VerifyDigest(const TMD5Digest& digest) override;
  // The session password whose key deciphers `value` into its own digest.
  TDataPassword* CheckForDigest(const TMD5Digest& value);
  TDataPassword* GetDataPassword(std::string_view value);
  // The 16 bytes to store for a password (it becomes the table's); asks the
  // application when the session does not know it; 10498 when none comes.
  TMD5Digest GetDigestForPassword(std::string_view value);
  bool AskForPassword();
  AnsiString GetPassword() const { return FDataPassword.Password(); }

  // -------------------------------------------------------------------------
  // Headers

  void ReadHeaders();
  void CheckHeaders();
  void RepairHeaders(TCacheCursor* dataCursor, bool verifyOnly, bool& dataValid, bool& indexValid,
                     bool& blobValid);
  void UpdateDataHeader(const TDataHeaderSettings& settings, std::string_view newPassword);
  void ClearHeaders();
  void ClearIndexHeader();

  // -------------------------------------------------------------------------
  // Header values, counters and definitions, each from its file (the index
  // and BLOB ones while the table is open)

  int32_t GetRecordCount() const noexcept { return FDataFile->RecordCount(); }
  void SetRecordCount(int32_t value) noexcept { FDataFile->SetRecordCount(value); }
  void IncRecordCount() noexcept { FDataFile->IncRecordCount(); }
  void DecRecordCount() noexcept { FDataFile->DecRecordCount(); }
  uint16_t GetFieldCount() const noexcept { return FDataFile->FieldCount(); }
  uint16_t GetBlobFieldCount() const noexcept { return FDataFile->BlobFieldCount(); }
  int32_t GetBlobBlockSize() const noexcept { return FDataFile->BlobBlockSize(); }
  int32_t GetIndexPageSize() const noexcept { return FDataFile->IndexPageSize(); }
  int32_t GetLocaleID() const noexcept { return FDataFile->LocaleID(); }
  uint16_t GetUserMajorVersion() const noexcept { return FDataFile->GetHeader().UserMajorVersion; }
  uint16_t GetUserMinorVersion() const noexcept { return FDataFile->GetHeader().UserMinorVersion; }
  uint8_t GetVersionNum() const noexcept { return FDataFile->VersionNum(); }
  const AnsiString& GetDescription() const noexcept { return FDataFile->Description(); }
  rtl::TDateTime GetLastUpdated() const noexcept { return FDataFile->LastUpdated(); }
  bool GetEncrypted() const noexcept { return FDataFile->Encrypted(); }

  int32_t GetLastRecordID() const noexcept { return FDataFile->GetLastRecordID(); }
  void SetLastRecordID(int32_t value) noexcept { FDataFile->SetLastRecordID(value); }
  int32_t GetNextRecordID() noexcept { return FDataFile->GetNextRecordID(); }
  int32_t GetLastAutoIncID() const noexcept { return FDataFile->GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) noexcept { FDataFile->SetLastAutoIncID(value); }
  int32_t GetLastBlobSignature() const noexcept { return FDataFile->GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t value) noexcept { FDataFile->SetLastBlobSignature(value); }
  int32_t GetNextBlobSignature() noexcept { return FDataFile->GetNextBlobSignature(); }
  int32_t GetNextFreeRecordNumber() const noexcept { return FDataFile->GetNextFreeRecordNumber(); }
  // The counters as one record (the free chain's head as stored: 0 when the
  // chain is empty); writing it back changes only the counters that differ.
  TTableCounters Counters() const noexcept;
  void SetCounters(const TTableCounters& value) noexcept;
  void SetNextFreeRecordNumber(int32_t value) noexcept {
    FDataFile->SetNextFreeRecordNumber(value);
  }

  TFieldDefinition* GetFieldDefinitionByPos(uint16_t fieldIndex) noexcept {
    return FDataFile->GetFieldDefinitionByPos(fieldIndex);
  }
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& buffer) {
    FDataFile->UpdateFieldDefinitionByPos(fieldIndex, buffer);
  }
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) noexcept {
    return FDataFile->GetFieldDefinitionByNumber(fieldNum);
  }
  TFieldDefinition* GetFieldDefinitionByName(std::string_view nameOfField) noexcept {
    return FDataFile->GetFieldDefinitionByName(nameOfField);
  }
  uint16_t GetFieldNumber(std::string_view nameOfField) const noexcept {
    return FDataFile->GetFieldNumber(nameOfField);
  }

  uint8_t GetIndexCount() const noexcept { return FIndexFile->IndexCount(); }
  void SetIndexCount(uint8_t value) { FIndexFile->SetIndexCount(value); }
  bool GetAutoPrimaryIndex() const noexcept { return FIndexFile->AutoPrimaryIndex(); }
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const {
    return FIndexFile->GetIndexDefinition(indexPos);
  }
  void SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
    FIndexFile->SetIndexDefinition(indexPos, definition);
  }
  void UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
    FIndexFile->UpdateIndexDefinition(indexPos, definition);
  }
  bool IndexExists(std::string_view newName) const { return FIndexFile->IndexExists(newName); }
  void AddPrimaryIndex(const TIndexDefinition& definition) {
    FIndexFile->AddPrimaryIndex(definition, Fields());
  }
  void AddSecondaryIndex(const TIndexDefinition& definition) {
    FIndexFile->AddSecondaryIndex(definition, Fields());
  }
  void DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions) {
    FIndexFile->DeleteIndex(indexPos, adjustIndexDefinitions);
  }

  int32_t GetRootPageNumber(uint8_t indexPos) const {
    return FIndexFile->GetRootPageNumber(indexPos);
  }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) {
    FIndexFile->SetRootPageNumber(indexPos, value);
  }
  int32_t GetDataRootPageNumber(uint8_t indexPos) const {
    return FIndexFile->GetDataRootPageNumber(indexPos);
  }
  void SetDataRootPageNumber(uint8_t indexPos, int32_t value) {
    FIndexFile->SetDataRootPageNumber(indexPos, value);
  }
  int32_t GetNextFreePageNumber() const noexcept { return FIndexFile->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(int32_t value) { FIndexFile->SetNextFreePageNumber(value); }
  int32_t GetNextFreeBlockNumber() const noexcept { return FBlobFile->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t value) { FBlobFile->SetNextFreeBlockNumber(value); }

  // Sizes and statistics; the BLOB ones are 0 without BLOB fields.
  int32_t GetRecordSize() const { return FDataFile->IOBlockSize(); }
  int32_t GetRecordBufferSize() const { return FDataFile->BufferSize(); }
  int32_t GetIndexPageBufferSize() const { return FIndexFile->TBufferedFile::BufferSize(); }
  int32_t GetBlobBlockBufferSize() const;
  int32_t GetLastDataUpdateStamp() const { return FDataFile->LastUpdateStamp(); }
  int32_t GetLastIndexUpdateStamp() const { return FIndexFile->TBufferedFile::LastUpdateStamp(); }
  int32_t GetLastBlobUpdateStamp() const;
  TTableStamps UpdateStamps() const {
    return {GetLastDataUpdateStamp(), GetLastIndexUpdateStamp(), GetLastBlobUpdateStamp()};
  }
  int32_t GetPhysicalRecordsUsed() const { return FDataFile->IOBlocksUsed(); }
  int32_t GetPhysicalPagesUsed() const { return FIndexFile->TBufferedFile::IOBlocksUsed(); }
  int32_t GetPhysicalBlocksUsed() const;
  int64_t GetDataFileSize() const { return FDataFile->FileSize(); }
  int64_t GetIndexFileSize() const { return FIndexFile->FileSize(); }
  int64_t GetBlobFileSize() const;
  // Cache statistics of each file since it was opened (BLOB: 0 without
  // BLOB fields).
  int32_t GetDataCacheHits() const noexcept { return FDataFile->CacheHits(); }
  int32_t GetDataCacheMisses() const noexcept { return FDataFile->CacheMisses(); }
  int32_t GetDataReads() const noexcept { return FDataFile->Reads(); }
  int32_t GetDataWrites() const noexcept { return FDataFile->Writes(); }
  int32_t GetIndexCacheHits() const noexcept { return FIndexFile->CacheHits(); }
  int32_t GetIndexCacheMisses() const noexcept { return FIndexFile->CacheMisses(); }
  int32_t GetIndexReads() const noexcept { return FIndexFile->Reads(); }
  int32_t GetIndexWrites() const noexcept { return FIndexFile->Writes(); }
  int32_t GetBlobCacheHits() const;
  int32_t GetBlobCacheMisses() const;
  int32_t GetBlobReads() const;
  int32_t GetBlobWrites() const;

  // -------------------------------------------------------------------------
  // Free-standing buffers (outside the caches)

  // A record of the table's length, initialised.
  std::unique_ptr<TRecord> CreateRecord();
  // A page initialised for index position indexPos.
  std::unique_ptr<TPage> CreatePage(uint8_t indexPos);

  // -------------------------------------------------------------------------
  // Blocks through the caches

  bool GetRecord(TCacheCursor* dataCursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 TRecord*& recordToGet);
  void PutRecord(TRecord* record) { FDataFile->PutBuffer(record); }
  bool GetPage(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t pageNum, TPage*& pageToGet);
  void PutPage(TPage* page) { FIndexFile->PutPage(page); }
  bool GetBlock(TCacheCursor* dataCursor, int32_t blockNum, bool readAhead, uint8_t direction,
                TBlock*& blockToGet);
  void PutBlock(TBlock* block) { FBlobFile->PutBlock(block); }

  // -------------------------------------------------------------------------
  // Remote tables (data_table_remote.cpp). The open-table reply carries, one
  // item each: the read-only and marked-read-only flags (1 byte each); the
  // data header, from servers of engine version 41600 on the table password,
  // and the field definitions (TDataFile::UnpackStaticTableInfo); with BLOB
  // fields the BLOB header whole. Later replies, and the reply a cursor
  // saved, carry the counters (ReadVariableTableInfo).

  void UnpackStaticTableInfo(TRemoteChannel& channel);
  void UnpackVariableTableInfo(TRemoteChannel& channel);
  void LocalUnpackVariableTableInfo(TSavedReply& reply);
  // The BLOB header of the last open-table reply (empty before one, and
  // without BLOB fields).
  const TBlobHeader& RemoteBlobHeader() const noexcept { return FRemoteBlobHeader; }

  // -------------------------------------------------------------------------
  // Locks (data_table_locks.cpp). Lock results: true when change detection
  // found that another process changed the table (the caches are dropped).

  bool LockRecord(int32_t recordToLock) override;
  bool LockNewRecord(int32_t recordToLock) override;
  void UnlockRecord(int32_t recordToUnlock) override;
  void UnlockAll(bool transactionLocks);
  bool CheckForRecordLock(int32_t recordNum) const;
  bool CheckForTransactionRecordLock(int32_t recordNum) const;
  bool RecordIsLocked(int32_t recordNum) const override;
  bool LockTable() override;
  void UnlockTable() override;
  bool TableIsLocked() const noexcept override { return FTableLock; }
  bool LockSemaphore(int32_t semaphoreToLock) override;
  bool UnlockSemaphore(int32_t semaphoreToUnlock) override;
  void UnlockAllSemaphores();
  // The table's read lock in the lock file is one per table object, while
  // several users (cursors, a record lock) may rely on it at once: each
  // ReadLockTable, and each LockRecord that returns, registers one use; each
  // ReadUnlockTable gives one back, and the byte goes with the last.
  bool ReadLockTable();
  void ReadUnlockTable();
  int32_t ReadLockUses() const noexcept { return FReadLockUses; }
  bool WriteLockTable() override;
  void WriteUnlockTable() override;
  // The write lock is held through WriteLockTable.
  bool WriteLocked() const noexcept override { return FWriteLocked; }
  // Looks for other processes' changes (and first for their crashed
  // commits, which it rolls back or waits for): true when the caches went.
  bool PerformChangeDetection();
  // Another process's crashed commit named a file of this table and was
  // rolled back by name: the next change detection drops the caches even
  // though the header's stamp may be the one they were read under.
  void MarkRolledBackUnderneath() noexcept { FRolledBackUnderneath = true; }
  // One of the table's open files has this engine path.
  bool UsesFile(const AnsiString& path) const;

  // Transactions (called by the database).
  void StartTransaction();
  void RollbackTransaction();
  void CommitTransaction(bool forceFlush, bool releaseLocks);

  // Writing and dropping the caches.
  void FlushBuffers(const TFlushOptions& options = {}) override;
  void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                          bool updateBlobHeader) override;
  void FreeBuffers(const TFreeOptions& options) override;
  void FlushOSBuffers() override;
  bool WritesAhead() const override;

  // -------------------------------------------------------------------------
  // TCacheTable

  const TTableFileSettings& FileSettings() const override;
  AnsiString TableName() const override;
  AnsiString ProperDataDirectoryName() const override { return FDataDirectory.ProperName(); }
  bool InTransaction() const override { return FInTransaction; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool Encrypted() const override;
  void Encrypt(uint8_t* buffer, int32_t bufferSize) override;
  void Decrypt(uint8_t* buffer, int32_t bufferSize) override;
  bool IsValidLocale(int32_t localeID) const override;
  TRollbackJournal* Journal() const override { return FDataDirectory.RollbackJournal(); }
  // Only an exclusive table writes ahead of its flush; it holds the journal
  // from that write to its next flush. A shared table's early BLOB blocks
  // wait for the flush that ends its write, and so does any table's while
  // the journal serves a commit or another table.
  bool HoldJournalForEarlyWrite() override;

  // Saves in `journal` (not yet to its file) what a flush of the table's
  // changes overwrites: a commit does so for all its tables at once, and the
  // table's flush in that commit then saves nothing again (a write that the
  // saved ranges do not cover is still saved before it goes on).
  void JournalQueuedWrites(TRollbackJournal& journal);

private:
  // FlushBuffers once the journal holds what it overwrites.
  void FlushFiles(const TFlushOptions& options, bool osFlush);
  TDataSession& Session() const { return FDataDirectory.Session(); }
  TTableFields Fields() const;
  // Takes the engine's limits and buffer sizes into FSettings.
  void TakeEngineSettings();
  // The BLOB file while the table has BLOB fields and it is open.
  const TBlobFile* OpenBlobFile() const;
  // value(BLOB file) while it is open with BLOB fields, else 0.
  template <typename TValue>
  TValue FromBlobFile(TValue (*value)(const TBlobFile&)) const;
  bool IsRemote() const;
  AnsiString FileName(const TTableDatabase& directory, std::string_view tableName,
                      const AnsiString& extension) const;
  const AnsiString& DataExtension() const;
  const AnsiString& IndexExtension() const;
  const AnsiString& BlobExtension() const;
  void ApplyMode(TEngineFile& file, const AnsiString& name) const;
  // The index and BLOB file objects for the data header's sizes.
  void MakeIndexFile();
  void MakeBlobFile();
  void OpenIndexFile();
  void InitializeMissingIndex();
  // Closes whatever of the three files is open.
  void CloseFiles() noexcept;
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  // The table's open files in order: data, index, BLOB (a range of at most
  // three, built without an allocation: every flush and lock walks it).
  struct TOpenFiles {
    std::array<TBufferedFile*, 3> Files{};
    size_t Count = 0;
    TBufferedFile* const* begin() const noexcept { return Files.data(); }
    TBufferedFile* const* end() const noexcept { return Files.data() + Count; }
  };
  TOpenFiles OpenFiles() const;
  // Marks every file of this table opened by this object read-only state.
  void TakeFileStates();
  // Releases the record, table and semaphore locks and the read and write
  // locks of this object (close).
  void ReleaseAllLocks();
  // Locks the bytes of records first .. last (one call) with the session's
  // retries; true when re-taking the read lock between attempts found
  // another's change.
  bool AcquireRecordBytes(int32_t first, int32_t last);
  // The lock-file read byte with change detection, when this object holds
  // no read, write, transaction or table lock yet; uses are not counted.
  bool TakeReadByte();
  void LookForCrashedCommits();
  void ReleaseRecordBytes(TDataBitmap& locks);
  // Takes the bytes LockNewRecord put off, a kernel call per run of
  // neighbouring records, so that from here on the kernel holds what it
  // would have held had each been taken at once (before a commit lets
  // other processes see the records).
  void TakePutOffRecordBytes();
  uint8_t LockRetries() const;
  uint16_t LockWait() const;

  TTableDatabase& FDataDirectory;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  // TRollbackJournal::Serial of the journal JournalQueuedWrites saved in
  // last (0: none).
  uint64_t FJournaledIn = 0;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FUseTemporaryFlag = true;
  bool FIndexBufferAll = false;
  TTableLockFileLocks* FDataTableLocks = nullptr;  // owned by the database
  TDataBitmap FRecordLocks;
  TDataBitmap FTransactionRecordLocks;
  // Records of either set whose byte LockNewRecord put off; slots from
  // FFirstNewRecord on lay past the table's end when the transaction began
  // (or its last commit that kept it going).
  TDataBitmap FPutOffRecordBytes;
  int32_t FFirstNewRecord = 0;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  bool FRolledBackUnderneath = false;
  int32_t FReadLockUses = 0;    // registered uses of the lock-file read lock
  bool FReadByteAside = false;  // the read byte was given up for the write lock
  bool FWriteLocked = false;
  TDataBitmap FSemaphoreLocks;
  std::unique_ptr<TDataFile> FDataFile;
  std::unique_ptr<TIndexFile> FIndexFile;
  std::unique_ptr<TBlobFile> FBlobFile;
  bool FMissingIndex = false;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  TDataPassword FDataPassword;
  mutable TTableFileSettings FSettings;
  TBlobHeader FRemoteBlobHeader;
};

}  // namespace korval
