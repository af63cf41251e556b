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
// bookkeeping (the server locks). The object chooses its file work once,
// when it is made (table_file_work.h): its own on a local session, the
// remote twin's (TRemoteTableFiles) on a remote one.
//
// The table keeps its life cycle, flags and transactions and hands the rest
// out as parts with one job each: views of its files (Header, Definitions,
// Statistics, Blocks), its locks (Locks), writing and dropping its caches
// (Buffers), its use counts (Uses) and what a server's replies say of it
// (Remote). Cursors reach it as a TCursorTable (cursor_access.h), which it
// implements itself (data_table_cursor.cpp).
//
// One table object is used from one thread at a time (its session's).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/btree/index_file.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/table/cursor_access.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/flush_options.h"
#include "engine/storage/table/table_access.h"
#include "engine/storage/table/table_blocks.h"
#include "engine/storage/table/table_buffers.h"
#include "engine/storage/table/table_database.h"
#include "engine/storage/table/table_definitions.h"
#include "engine/storage/table/table_file_work.h"
#include "engine/storage/table/table_header.h"
#include "engine/storage/table/table_lock_set.h"
#include "engine/storage/table/table_remote_info.h"
#include "engine/storage/table/table_statistics.h"
#include "engine/storage/table/table_uses.h"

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

class TDataTable final : public TDataFileTable, public TCursorTable, private TTableFileWork {
public:
  TDataTable(TTableDatabase& dataDirectory, std::string_view tableName);
  // Closes the table (temporary files dropped unwritten), never throws.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // -------------------------------------------------------------------------
  // Use counts and flags

  TTableUses& Uses() noexcept { return FUses; }
  const TTableUses& Uses() const noexcept { return FUses; }

  const AnsiString& GetTableName() const noexcept { return FTableName; }
  // Shown in errors instead of the table name when not empty.
  void SetErrorTableName(std::string_view value) { FErrorTableName.assign(value); }
  bool IsOpen() const noexcept { return FIsOpen; }
  bool Exclusive() const noexcept { return FExclusive; }
  // Set before the files are opened or created.
  void SetExclusive(bool value) noexcept { FExclusive = value; }
  bool ReadOnly() const noexcept override { return FReadOnly; }
  void SetReadOnly(bool value) noexcept { FReadOnly = value; }
  bool MarkedReadOnly() const noexcept override { return FMarkedReadOnly; }
  bool Temporary() const noexcept { return FTemporary; }
  void SetTemporary(bool value) noexcept { FTemporary = value; }
  bool MissingIndex() const noexcept override { return FMissingIndex; }
  void MissingIndexRebuilt() noexcept override { FMissingIndex = false; }
  bool HasBlobFields() const noexcept;

  // -------------------------------------------------------------------------
  // Files

  // Opens the three files (a system open does not count as a use). A
  // missing or unreadable index file is re-created empty with the default
  // definitions (MissingIndex). Takes the lock-file entry, reads the headers
  // under the table read lock and, with doHeaderChecks, checks them. A
  // failure closes the table again, its use count as before.
  void OpenTable(bool systemOpen, bool doHeaderChecks);
  // One use less; the last one writes an exclusive table's changes (a
  // temporary one closed with freeIfTemporary drops them), releases every
  // lock of this object and closes the files, unless the database keeps
  // shared tables open, or parks them.
  void CloseTable(bool freeIfTemporary, bool systemOpen);
  // Parks a table whose last use closed inside a transaction that has
  // ended since, as that close would have outside it; false (nothing
  // changed) when the table is in use, in a transaction, or cannot park.
  bool ParkUnused();
  // Parking. A shared table of a local folder whose last use closes, in a
  // database that parks its closed tables, keeps its files open with their
  // caches and definitions, but holds nothing another opener could notice:
  // no lock of the lock file or of its records, no share lock of its files
  // (TEngineFile::ParkFile), so that anyone, in this process or another,
  // may open it exclusively, rename, delete, empty or rebuild it. The next
  // open takes it back (closed again as far as anyone can see until then):
  // each file's share lock is taken again once its name still reaches the
  // same file, and only a data header just as it was lets the caches stand
  // (every write of any of the three files writes it anew): the table is
  // then as if kept open, its reads looking for others' changes as a kept
  // table's do. Otherwise the parked files are closed and the open runs as
  // on a closed table, with the same waits and errors. Destroying a parked
  // table closes its files.
  bool Parked() const noexcept { return FParked; }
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
  // EmptyTable, the index file keeping page 1 as the lone data page of
  // `indexPos` (TIndexFile::ClearHeaderKeepingDataPage).
  void EmptyTableKeepingDataPage(uint8_t indexPos);
  void EmptyIndex();
  // Writes everything, then copies the index file to
  // IndexBackupName(tempDirectory).
  void InternalBackupIndex(const TTableDatabase& tempDirectory);
  // Copies the backup over the index file (unless removeOnly) and reloads
  // it; then deletes the backup (removeBackup) or moves it into the table's
  // own folder.
  void InternalRestoreIndex(const TTableDatabase& tempDirectory, bool removeOnly,
                            bool removeBackup);
  // The index backup's file in tempDirectory: the table's name in its own
  // folder, a name of this thread's elsewhere.
  AnsiString IndexBackupName(const TTableDatabase& tempDirectory) const;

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
  // Passwords (the data file checks a digest through TDataFileTable)

  AnsiString GetPassword() const { return FDataPassword.Password(); }

  // -------------------------------------------------------------------------
  // Headers

  void CheckHeaders();
  void RepairHeaders(TCacheCursor* dataCursor, bool verifyOnly, bool& dataValid, bool& indexValid,
                     bool& blobValid);
  void UpdateDataHeader(const TDataHeaderSettings& settings, std::string_view newPassword);

  // -------------------------------------------------------------------------
  // Views of the three files, taken for one use (table_file_view.h): header
  // values and counters, field and index definitions, sizes and statistics,
  // and blocks through the caches. A view reaches the files themselves, as
  // the table's own accessors always did, whether or not the table it was
  // taken from is const.

  TTableHeader Header() const noexcept {
    return {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  }
  TTableDefinitions Definitions() const noexcept {
    return {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  }
  TTableStatistics Statistics() const noexcept {
    return {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  }
  TTableBlocks Blocks() const noexcept {
    return {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  }

  // -------------------------------------------------------------------------
  // What a remote session's replies say of the table (table_remote_info.h)

  TTableRemoteInfo& Remote() noexcept { return FRemote; }
  const TTableRemoteInfo& Remote() const noexcept { return FRemote; }

  // -------------------------------------------------------------------------
  // Locks (table_lock_set.h)

  TTableLockSet& Locks() noexcept override { return FLocks; }
  const TTableLockSet& Locks() const noexcept { return FLocks; }

  // One of the table's open files has this engine path.
  bool UsesFile(const AnsiString& path) const;

  // Transactions (called by the database).
  void StartTransaction();
  void RollbackTransaction();
  void CommitTransaction(bool forceFlush, bool releaseLocks);

  // Writing and dropping the caches (table_buffers.h).
  TTableBuffers& Buffers() noexcept { return FBuffers; }

  // -------------------------------------------------------------------------
  // TCacheTable: what the table's users ask of it too

  AnsiString TableName() const override;
  bool InTransaction() const override { return FInTransaction; }
  bool WrittenTo() const override { return FWrittenTo; }
  bool Encrypted() const override;
  bool IsValidLocale(int32_t localeID) const override;

private:
  // -------------------------------------------------------------------------
  // TCacheTable and TDataFileTable: what the table's files reach, through
  // those interfaces only.

  const TTableFileSettings& FileSettings() const override;
  AnsiString ProperDataDirectoryName() const override { return FDataDirectory.ProperName(); }
  void SetWrittenTo() override { FWrittenTo = true; }
  void Encrypt(uint8_t* buffer, int32_t bufferSize) override;
  void Decrypt(uint8_t* buffer, int32_t bufferSize) override;
  TRollbackJournal* Journal() const override { return FDataDirectory.RollbackJournal(); }
  // Only an exclusive table writes ahead of its flush; it holds the journal
  // from that write to its next flush. A shared table's early BLOB blocks
  // wait for the flush that ends its write, and so does any table's while
  // the journal serves a commit or another table.
  bool HoldJournalForEarlyWrite() override;
  // The data file's: records are written once in a transaction.
  int64_t LendTransactionMargin(int64_t bytes) override;
  bool UnchangedSinceLastCheck() override { return FLocks.UnchangedSinceLastCheck(); }
  void VerifyDigest(const TMD5Digest& digest) override;

  // -------------------------------------------------------------------------
  // TCursorTable: what the cursors reach, through that interface only (the
  // table's own users take the views above).

  int32_t LocaleID() const override { return Header().GetLocaleID(); }
  TTableCounters Counters() const override { return Header().Counters(); }
  void SetCounters(const TTableCounters& value) override { Header().SetCounters(value); }
  int32_t PhysicalRecordsUsed() const override { return Statistics().GetPhysicalRecordsUsed(); }
  uint16_t RecordLength() const override { return FDataFile->RecordLength(); }
  std::span<const TFieldDefinition> Fields() const override {
    return FDataFile->FieldDefinitions();
  }
  uint16_t BlobFieldCount() const override { return Header().GetBlobFieldCount(); }
  int32_t BlobBlockBufferSize() const override { return Statistics().GetBlobBlockBufferSize(); }
  TBlobFile* BlobFieldFile() override { return HasBlobFields() ? FBlobFile.get() : nullptr; }
  TIndexFile* SharedIndexFile() override { return FIndexFile.get(); }

  uint8_t IndexCount() const override { return Definitions().GetIndexCount(); }
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const override {
    return Definitions().GetIndexDefinition(indexPos);
  }
  uint64_t IndexDefinitionsVersion() const override { return FIndexFile->Definitions().Version(); }
  uint16_t IndexPageSize() const override { return FIndexFile->IndexPageSize(); }
  TPageKeyLayout PageKeyLayout(uint8_t indexPos) const override {
    return FIndexFile->Definitions().PageKeyLayout(indexPos);
  }
  int32_t GetRootPageNumber(uint8_t indexPos) const override {
    return Header().GetRootPageNumber(indexPos);
  }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) override {
    Header().SetRootPageNumber(indexPos, value);
  }
  int32_t PhysicalPagesUsed() const override { return Statistics().GetPhysicalPagesUsed(); }

  TTableStamps UpdateStamps() const override { return Statistics().UpdateStamps(); }

  bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 std::span<uint8_t> dest) override;
  bool GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) override;
  TStagedBlocks StagedRecords(int32_t first) const noexcept override;
  bool GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) override;
  void PutPage(TPage* page) noexcept override { Blocks().PutPage(page); }
  bool PagesInOwnCache() const noexcept override { return true; }
  std::optional<bool> ReadPagePastCache(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum,
                                        TPage& page) override;
  uint64_t IndexBlockListStamp() const noexcept override {
    return FIndexFile ? FIndexFile->Contents().BlockListStamp() : BlockListChanges();
  }
  void RetainPage(uint8_t /*indexPos*/, TPage& page) override { Blocks().RetainPage(page); }
  TPage* AllocatePage(uint8_t indexPos) override;
  void FreePage(TPage* page) override;

  bool ReadLockTable() override { return FLocks.ReadLockTable(); }
  void ReadUnlockTable() noexcept override;

  void PutRecord(int32_t recordNum, std::span<const uint8_t> source,
                 bool keepNumber = false) override;
  TTableFlushing& Flushing() override { return FBuffers; }

  // -------------------------------------------------------------------------
  // TTableFileWork: the work on the table's own files (data_table.cpp), or
  // on a remote session nothing (FRemoteFiles).

  void OpenFiles(bool systemOpen, bool doHeaderChecks) override;
  bool ReleaseFiles(bool systemOpen) override;
  void CreateFiles(const TTableCreateParams& params) override;
  void DeleteFiles() override;
  void RenameFiles(const TTableDatabase& newDirectory, std::string_view newTableName,
                   bool backupExtensions) override;
  void ReplaceFilesWith(std::string_view newTableName, TReplacedFiles kept) override;
  void EnterTransaction() override;
  const TTableLockBytes& LockBytes() override { return FDataFile->LockBytes(); }

  // The data or index file's corruption error (a code of either width).
  [[noreturn]] void RaiseCorrupt(int32_t code) const;

  // The parts that do the table's work on its files and books.
  friend class TTableBuffers;
  friend class TTableLockSet;
  friend class TTableRemoteInfo;

  // Names, modes and flags of the three files before any file operation.
  void AssignTableParams(bool useTemporaryFlag, bool isResultSet);
  // The session password whose key deciphers `value` into its own digest.
  TDataPassword* CheckForDigest(const TMD5Digest& value);
  TDataPassword* GetDataPassword(std::string_view value);
  // The 16 bytes to store for a password (it becomes the table's); asks the
  // application when the session does not know it; 10498 when none comes.
  TMD5Digest GetDigestForPassword(std::string_view value);
  bool AskForPassword();
  void ReadHeaders();
  // `keptDataPage`: the index position whose lone data page the index file
  // keeps (ClearHeaderKeepingDataPage); none when null.
  void ClearHeaders(const uint8_t* keptDataPage = nullptr);
  void ClearIndexHeader();

  TDataSession& Session() const { return FDataDirectory.Session(); }
  TTableFields FieldList() const;
  // Takes the engine's limits and buffer sizes into FSettings.
  void TakeEngineSettings();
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
  // Parks the files of a table whose last use has closed and whose locks
  // are given back; false (nothing changed) when the table cannot park.
  bool ParkFiles();
  // Takes a parked table back for an open; false when the parked files were
  // closed instead and the open must run in full. Raises what the header
  // checks raise, the parked files then closed.
  bool TakeBackParked(bool doHeaderChecks);
  // Whether the data header on disk reads as the one held; false too when
  // it cannot be read or decoded.
  bool ParkedHeaderAsHeld() noexcept;
  // The header checks of a taken-back table, under the read lock; false
  // when the data header moved.
  bool CheckHeadersUnderReadLock();
  // Closes the files of a parked table.
  void DropParked() noexcept;
  // Whether the data header held, and the data file's size as the take back
  // found it, are those the last passed CheckHeaders looked at
  // (FCheckedHeaders).
  bool HeadersAsChecked() const noexcept;
  // The next open reads the definitions (this object changed the files).
  void ForgetKeptDefinitions() noexcept;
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

  TTableDatabase& FDataDirectory;
  TTableUses FUses;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  bool FIsOpen = false;
  bool FParked = false;  // closed to all, files kept (ParkFiles)
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FUseTemporaryFlag = true;
  bool FIndexBufferAll = false;
  TTableLockSet FLocks{*this};
  TTableBuffers FBuffers{*this};
  std::unique_ptr<TDataFile> FDataFile;
  std::unique_ptr<TIndexFile> FIndexFile;
  std::unique_ptr<TBlobFile> FBlobFile;
  bool FMissingIndex = false;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  // What the last passed CheckHeaders looked at, while the files it checked
  // stay open or parked: the checks read the headers and definitions of the
  // three files and the data file's size. Every write of any of the files
  // gives the data header a new stamp and date-time, so a table taken back
  // whose data header still reads as checked, and whose data file the take
  // back found of the size checked, passes them as it did
  // (HeadersAsChecked).
  struct TCheckedHeaders {
    TDataHeader DataHeader;
    int64_t DataSize = -1;
  };
  std::optional<TCheckedHeaders> FCheckedHeaders;
  TDataPassword FDataPassword;
  mutable TTableFileSettings FSettings;
  TTableRemoteInfo FRemote{*this};
  // Null on a local session.
  std::unique_ptr<TRemoteTableFiles> FRemoteFiles;
  // This object, or FRemoteFiles.
  TTableFileWork* FFileWork = this;
};

}  // namespace korval
