#pragma once
// What the buffer cache needs of the table that owns a file and of the cursor
// that asks for a block. The shared table and the cursor implement these;
// the cache and the file classes call nothing else of theirs.

#include <cstdint>
#include <string_view>

#include "engine/storage/codec/md5.h"
#include "engine/storage/session/data_engine.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TRollbackJournal;

// The engine and session settings a table's files obey, as the table hands
// them down (defaults: the engine's defaults without large-file support).
struct TTableFileSettings {
  int32_t MaxDataBufferSize = DefaultMaxDataBufferSize;
  int32_t MaxDataBufferCount = DefaultMaxDataBufferCount;
  int32_t MaxIndexBufferSize = DefaultMaxIndexBufferSize;
  int32_t MaxIndexBufferCount = DefaultMaxIndexBufferCount;
  int32_t MaxBlobBufferSize = DefaultMaxBlobBufferSize;
  int32_t MaxBlobBufferCount = DefaultMaxBlobBufferCount;
  int32_t TransactionCacheMargin = DefaultTransactionCacheMargin;
  int32_t MaximumNumRecords = NormalMaximumNumRecords;
  int64_t MaximumFileSize = NormalMaximumFileSize;
  TLockLayout LockLayout = ComputeLockLayout(false);
  // The engine's signature digest, which new tables carry.
  TMD5Digest SignatureDigest = MD5DigestString(DefaultSignature);
  // Session: flush the operating system's buffers after each table write.
  bool ForceBufferFlush = false;
  // Session: the cursor holds the table's read lock before any read, so a
  // cache miss need not take it.
  bool StrictChangeDetection = false;
};

// The table that owns a buffered file (not owned by the file).
class TCacheTable {
public:
  virtual ~TCacheTable() = default;
  virtual const TTableFileSettings& FileSettings() const = 0;
  // Names that messages and errors carry.
  virtual AnsiString TableName() const = 0;
  virtual AnsiString ProperDataDirectoryName() const = 0;
  // Inside a transaction nothing reaches the file before the commit.
  virtual bool InTransaction() const = 0;
  // Set by every block and header write of the table's files.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo() = 0;
  // The table's contents are enciphered; Encrypt and Decrypt work in place
  // on whole 8-byte blocks with the table's password.
  virtual bool Encrypted() const = 0;
  virtual void Encrypt(uint8_t* buffer, int32_t bufferSize) = 0;
  virtual void Decrypt(uint8_t* buffer, int32_t bufferSize) = 0;
  // The rollback journal of the table's database folder (rollback_journal.h),
  // or nullptr when it has none (in-memory, remote or read-only). While it
  // is active, every write of the table's files is journaled first.
  virtual TRollbackJournal* Journal() const { return nullptr; }
  // Asked before a write that runs ahead of the table's flush outside a
  // transaction (an exclusive file writing blocks to make room, a BLOB block
  // written straight away). True: the write may go ahead, journaled (the
  // table then holds the journal until its next flush ends it). False: it
  // must wait in memory for the flush.
  virtual bool HoldJournalForEarlyWrite() { return true; }
  // Asked inside a transaction by an index file that holds its limit plus
  // its margin, before it spills: up to `bytes` of margin that another file
  // of the table gives up (TBufferedFile::GiveUpTransactionMargin), which
  // the asking file adds to its own. Returns the bytes given.
  virtual int64_t LendTransactionMargin(int64_t /*bytes*/) { return 0; }
  // A look at the data header's stamp on disk, without the read lock: true
  // when it is still the one the last change check read (and nothing else
  // asks the next check to drop the caches). No other process has finished
  // a change of any of the table's files since then, so bytes read under
  // that check or a later one still show the table as it stands. False
  // whenever the look cannot tell; the caller then checks.
  virtual bool UnchangedSinceLastCheck() { return false; }
};

// The cursor on whose behalf a block is fetched or a header verified.
class TCacheCursor {
public:
  virtual ~TCacheCursor() = default;
  // Takes the table's read lock when this operation does not hold it yet and
  // runs the table's change detection. True when another process changed
  // the table: the table has then dropped its caches already.
  virtual bool TryReadLockTable() = 0;
  // Records worth reading ahead in `direction` (1 forward, 2 backward), at
  // most `limit`.
  virtual int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) = 0;
  // BLOB blocks worth reading ahead.
  virtual int32_t BlobReadAheadCount() = 0;
  // One finding of verify or repair, for the cursor's log.
  virtual void LogMessage(std::string_view text) = 0;
};

}  // namespace korval
