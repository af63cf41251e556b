#pragma once
// TBufferedFile: the buffer cache of one table file, and the common base of
// the data, index and BLOB files.
//
// A table file is a header followed by equal blocks numbered from 1: block n
// lies at HeaderSize + (n - 1) x IOBlockSize. The cache keeps blocks as
// TBuffer objects in two structures over the same set:
//   FBuffers  owns every cached block, by number in an open-addressing
//             table (finding, inserting, removing and re-numbering a block
//             touch a slot or two; the few walks in number order probe
//             numbers or sort)
//   MRU list  intrusive links, most recently used first; the first
//             MRUBuffers entries are scanned before the search, and free
//             victims are taken from its tail, in front of the resident
//             blocks a search set aside there (FResidentHand)
//   parked    the changed blocks a search for a victim found at the MRU
//             list's tail, taken out of it (same links, its own ends), so
//             that no later search passes them again: a transaction that
//             changes thousands of scattered blocks would otherwise make
//             every miss walk all of them. Each is parked at most once per
//             stay in the MRU list; all of them are older than every block
//             of it. A use puts one first in the MRU list again; a flush
//             (which cleans them) puts them all back at its tail, and a
//             spill the ones it cleaned.
// Changed blocks are queued by PutBuffer and written by FlushBuffers in runs
// of consecutive numbers, one seek and one write per run. The header is not
// written here: the table writes each file's header after its blocks.
//
// Room: the cache holds up to a capacity that starts at GetMaxBuffers. When
// it is full, a free block is replaced. An exclusive file outside a
// transaction flushes to make a block free; a shared file, and every file
// inside a transaction, grows the capacity by BufferExpand instead, so that
// nothing reaches the file before the table flushes (or a rollback drops it).
// AdjustBuffers brings a grown cache back to its limit.
//
// Spill: a transaction's changes would make the cache grow without end, so
// once it holds its limit plus the settings' TransactionCacheMargin, its
// least recently used changed blocks that nobody holds go to the
// transaction's spill file (spill_file.h) in their stored form, a quarter of
// the cache at a time, and their blocks become free. A spilled block stays
// in the cache clean (its bytes are those spilled) until it is replaced; a
// miss reads it back from the spill file, never from the table file; a
// change queued by PutBuffer makes the cached block the newer and the spill
// file forgets it. The commit's flush writes the spilled blocks to the table
// file after the queue (the journal saves their old bytes like those of
// queued blocks); FreeBuffers (rollback, another process's change) drops
// them with the rest.
// An index file that reaches its limit plus margin asks its table for room
// first (TCacheTable::LendTransactionMargin): the table's data file spills
// its changed records, drops them and hands over part of its margin, so the
// table's blocks in memory stay within the same sum. Records are written
// once in a transaction and never read again, while leaves of an index in
// random key order are read and changed again and again: a spilled leaf
// costs a read back and another spill. AdjustBuffers (commit, rollback)
// gives every file its own margin again.
//
// Every write of the file (blocks, header, a cut) passes the table's rollback
// journal first while one is active (rollback_journal.h), so the old bytes
// are saved before they are overwritten; JournalQueuedWrites saves ahead
// what a flush is about to write, so that one journal write covers it.
//
// The cache takes no lock of its own: the table uses it from one thread at a
// time. Every seek with its read or write runs inside the base file's file
// section, which all openers of the file in the process share.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/cache/block_index.h"
#include "engine/storage/cache/buffer.h"
#include "engine/storage/cache/cache_interfaces.h"
#include "engine/storage/cache/spill_file.h"
#include "engine/storage/cache/staged_blocks.h"
#include "engine/storage/cache/write_back_pace.h"
#include "engine/storage/file/engine_file.h"

namespace korval {

// Reading directions of GetBuffer.
inline constexpr uint8_t ReadNoDirection = 0;
inline constexpr uint8_t ReadForward = 1;   // towards higher numbers
inline constexpr uint8_t ReadBackward = 2;  // towards lower numbers

// Per file class: blocks scanned in the MRU list before the search, and the
// growth of a full cache that cannot replace a block.
inline constexpr int32_t DataMRUBuffers = 4;
inline constexpr int32_t DataBufferExpand = 64;
inline constexpr int32_t IndexMRUBuffers = 2;
inline constexpr int32_t IndexBufferExpand = 4;
inline constexpr int32_t BlobMRUBuffers = 4;
inline constexpr int32_t BlobBufferExpand = 32;
// What a forward read of a data file fetches at least: a scan's records come
// in windows of this size whatever the cache's limits (see ReadBuffers).
inline constexpr int32_t DataStagedReadBytes = 64 * 1024;
// A file of more than this many times the blocks its cache holds serves a
// random miss without caching it (CopyMissedBlock): the cache would keep at
// most a fourth of such reads, each at the price of a block replaced.
inline constexpr int32_t UncachedReadFactor = 4;
// What a forward block copy fetches once a scan has read two windows in a
// row, each where the last read ended: a long scan then makes a sixteenth as
// many reads and change checks. Its own limit, whatever the cache's (the file
// keeps the room until it closes); see TrustedWindow for the checks between.
inline constexpr int32_t DataScanReadBytes = 1024 * 1024;
// The shortest run of clean cached blocks that a block copy reads from the
// file rather than copy block by block from the cache (ReadsOverCleanBlock):
// a look-up and a copy per block cost more than a read and a copy of the
// run from about this many on.
inline constexpr int32_t CleanRunReadBlocks = 64;
// The same for an index file's pages taken in file order (a walk along the
// leaves of an index built in key order).
inline constexpr int32_t IndexStagedReadBytes = 64 * 1024;
// What such a walk's read fetches once two of its reads in a row went on
// where the last one ended (or a few blocks on: see ReadBuffers).
inline constexpr int32_t IndexScanReadBytes = 1024 * 1024;
// The smallest cache capacity, in blocks, from which a block used again
// stays where it lies when it was put first in the MRU list lately (see
// FRecentFronts); smaller caches keep the exact order of use.
inline constexpr int32_t MinRecentFrontBlocks = 64;

// A flush writes changed blocks that lie close together in one span, with
// the file's own bytes between them, when no page of the system's cache
// (SystemPageBytes) lies wholly between two of them: the pages it writes are
// those the blocks alone would write, in one write instead of one a run. A
// span holds at most MaxSpanBytes.
inline constexpr int64_t SystemPageBytes = 4096;
inline constexpr int64_t MaxSpanBytes = 1024 * 1024;

// What one cached block costs besides its bytes, in the cache's byte limits.
inline constexpr int32_t BufferObjectOverhead = static_cast<int32_t>(sizeof(TBuffer));
// The most bytes of file images (TBuffer::FileImage) one file's blocks keep
// from its flushes, whatever its cache limit: a large cache's memory after a
// large transaction stays within its limit plus a fixed margin.
inline constexpr int64_t MaxFileImageBytes = int64_t{8} << 20;
// The most bytes one read of a commit's journal covers to save the old bytes
// of scattered changed blocks without file images.
inline constexpr int64_t JournalWindowBytes = int64_t{64} << 10;
// Bytes of dropped blocks a file keeps for reuse (a block and its file image
// counted), beyond its cache's limits.
inline constexpr int32_t SpareBufferBytes = 1024 * 1024;

// max(min(n, maxCount), 1) with n = maxSize div (bufferSize + overhead), or
// n = maxCount for a block size of 0.
int32_t ComputeMaxBuffers(int32_t bufferSize, int32_t maxSize, int32_t maxCount) noexcept;

class TCacheStatistics;
class TCacheContents;
class TCacheJournaling;

class TBufferedFile : public TEngineFile {
public:
  // `table` owns the file and outlives it.
  explicit TBufferedFile(TCacheTable* table, TFileRegistry* registry = nullptr,
                         TEngineHooks* hooks = nullptr);
  ~TBufferedFile() override;

  // Opens unless open already. File classes call InitializeBuffers at the end
  // of their own OpenFile.
  void OpenFile() override;
  // When open: FreeBuffers, then closes.
  void CloseFile() override;

  // -------------------------------------------------------------------------
  // Blocks

  // The cached or freshly read block `bufferNum`, its use count raised.
  // Block IOBlocksUsed + 1 is appended: a zero block, counted at once,
  // nothing read. A miss reads one or (with readAhead and a direction)
  // several blocks in one read, bounded by the nearest cached block in that
  // direction and the file's ends. Before a miss the cursor (when given)
  // checks for other processes' changes; when it finds one the table has
  // dropped its caches and GetBuffer returns false with no block: the caller
  // re-synchronises and asks again. Block 0, a block past the end, and a
  // block the read did not deliver raise the file's corruption error.
  bool GetBuffer(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                 uint8_t direction, TBuffer*& bufferToGet) {
    return FetchBuffer(dataCursor, definitionPos, bufferNum, readAhead, direction, false,
                       bufferToGet);
  }
  // The block GetBuffer appends (IOBlocksUsed + 1), held, counted at once,
  // with `bytes` (Size of them) as its content and marked dirty: what
  // GetBuffer and CopyBuffer leave, without clearing bytes the copy would
  // write over at once. For files whose blocks are plain bytes (records).
  TBuffer* AppendBuffer(const uint8_t* bytes);
  // GetBuffer for blocks a walk takes in file order (an index's leaves,
  // which pages appended in key order mostly are): a miss reads forward,
  // and one that goes on where the last read ended stages the blocks behind
  // it (GetStagedReadBytes). Staged blocks then serve as CopyBlocks's do: as
  // many as the cache holds after each change check, without another, and
  // past those after a look at the table's stamp that finds no change.
  bool GetBufferInFileOrder(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum,
                            TBuffer*& bufferToGet) {
    return FetchBuffer(dataCursor, definitionPos, bufferNum, false, ReadForward, true,
                       bufferToGet);
  }
  // Copies the bytes of blocks first … first + count - 1 (each `size` bytes,
  // at most BufferSize) to dest, one after another, without taking them
  // into the cache: a scan reads them once and they would only push out the
  // blocks worth keeping. (A look-up's copies are kept where the cache
  // mostly holds the file: KeepsJumpBlocks; where it holds all of it with
  // room to spare, with the whole window read around them:
  // KeptWindowBlocks.) A cached block that holds a change gives its
  // cached bytes (they are newer than the file's); every other block the
  // file's, in long runs: from the staged bytes of the last forward read, or
  // from reads of the run's blocks (with the cursor's forward read-ahead,
  // staged for what follows). A clean cached block holds the file's bytes:
  // a short run not staged copies it from the cache rather than read
  // (ReadsOverCleanBlock). Before the first read of the file the cursor
  // checks for other processes' changes once, as GetBuffer does before a
  // miss; false when it finds one (the caches are dropped, what dest holds is
  // to be read again). Staged blocks past the trusted window take a look at
  // the table's stamp instead while it finds no change (StagedBytesCurrent).
  // Only for files whose blocks are the file's bytes as stored (no
  // deciphering or decoding) and outside a transaction; the caller checks.
  bool CopyBlocks(TCacheCursor* dataCursor, int32_t first, int32_t count, int32_t size,
                  uint8_t* dest);
  // Copies block `number` (IOBlockSize bytes) to dest straight from the
  // file, without taking it into the cache, where a miss of a read without
  // a direction (a record found by its key) would cost a block the cache may
  // still use for one it most likely never uses again: in a file of more
  // than UncachedReadFactor times the blocks the cache holds. The bytes go
  // from the file to dest once, past the read room and a block, and the
  // cache's lists stay as they are. nullopt where the block is to be fetched
  // as usual: cached, staged or spilled, a smaller file, a number outside
  // the file, a cache kept whole, and every read inside a transaction. Before
  // the read the cursor checks for other processes' changes as before a
  // miss; false when it finds one (the caches are dropped). Same callers as
  // CopyBlocks.
  std::optional<bool> CopyMissedBlock(TCacheCursor* dataCursor, int32_t number, uint8_t* dest) {
    return CopyMissedBlockStart(dataCursor, number, dest, IOBlockSize());
  }
  // CopyMissedBlock of the block's first `count` bytes only (at most
  // IOBlockSize), for a caller that learns from them how many more it needs:
  // a page whose entries fill a part of it. CopyMissedBlockRest copies those
  // next, with no check of its own, and only right after this returned true
  // for the same block, with no other call of the file between: the check
  // made here stands for both.
  std::optional<bool> CopyMissedBlockStart(TCacheCursor* dataCursor, int32_t number, uint8_t* dest,
                                           int32_t count);
  // Bytes [offset, offset + count) of block `number` to dest, straight from
  // the file, as the rest of one read; see CopyMissedBlockStart.
  void CopyMissedBlockRest(int32_t number, int32_t offset, uint8_t* dest, int32_t count);
  // Whether CopyMissedBlock may copy a block at all: a file of more than
  // UncachedReadFactor times the blocks its cache holds, a cache not kept
  // whole, outside transactions. Callers with work to do before a copy ask
  // first.
  bool CopiesMissesPastCache() const;
  // The blocks from `first` on that CopyBlocks would copy from the staged
  // bytes without a check, `size` bytes each (staged_blocks.h); no view
  // (Count 0) when `first` is not one of them. Same callers as CopyBlocks.
  TStagedBlocks TrustedStagedBlocks(int32_t first, int32_t size) const noexcept;
  // Ends every view of the staged blocks (a transaction starts: its reads
  // go through the cache).
  void EndStagedViews() noexcept { ++FStagingChanges; }
  // Lowers the use count; a dirty block is queued for writing once. nullptr
  // is ignored. Inline: a block released clean or queued already, as most
  // are (every page a change passes is held and released), needs no more.
  void PutBuffer(TBuffer* bufferToRelease) {
    if (bufferToRelease == nullptr) return;
    bufferToRelease->DecUseCount();
    if (bufferToRelease->FDropped || (bufferToRelease->IsDirty() && !bufferToRelease->FWriteFlag))
      SettleReleasedBuffer(*bufferToRelease);
  }
  // Holds again a block this cache lists, as a fetch of its number that
  // found it cached does (the caller knows it listed: BlockListStamp).
  void RetainBuffer(TBuffer& buffer) noexcept { HitBuffer(&buffer); }
  // Writes the queued blocks, then the spilled ones; true when there was
  // anything to write. An
  // exclusive file writes every queued free block in number order, a shared
  // one its queue in order (a held block there is corruption). The queue is
  // empty afterwards. After an error the blocks not written (the failed run
  // and those after it) stay dirty, flagged and queued, so the next flush
  // writes them, whatever PutBuffer does meanwhile.
  bool FlushBuffers();
  // Brackets a forced flush's writes of the file (a data sync of it
  // follows): the disk's write of what they write starts as they go
  // (write_back_pace.h), and End starts the rest. A flush that fails part
  // way starts nothing more: its table rolls the journal back.
  class TForcedWrites {
  public:
    TForcedWrites(TBufferedFile& file, bool forced) noexcept : FFile(forced ? &file : nullptr) {
      if (FFile != nullptr) FFile->FWriteBack.Begin();
    }
    ~TForcedWrites() {
      if (FFile != nullptr) FFile->FWriteBack.End();
    }
    TForcedWrites(const TForcedWrites&) = delete;
    TForcedWrites& operator=(const TForcedWrites&) = delete;
    void End() {
      if (FFile != nullptr && FFile->FWriteBack.End()) FFile->StartWriteBack();
      FFile = nullptr;
    }

  private:
    TBufferedFile* FFile;
  };
  // Drops every block, dirty or not: unwritten changes are discarded. A
  // block still held is out of the cache at once but stays valid until its
  // PutBuffer, which then destroys it.
  void FreeBuffers() noexcept;
  // Shrinks a grown cache back towards GetMaxBuffers; the file's
  // transaction margin is its own again.
  void AdjustBuffers();
  // Inside a transaction: gives another file of the table up to `bytes` of
  // this file's margin, keeping a quarter of it so that its own spills stay
  // long runs. Its changed blocks spill and it drops blocks down to its
  // lowered limit. Returns the bytes given (0 outside a transaction).
  int64_t GiveUpTransactionMargin(int64_t bytes);
  // A new transaction starts with the file's own margin, whatever a failed
  // end of the last one left lent or borrowed.
  void ResetTransactionMargin() noexcept { FMarginShift = 0; }

  // -------------------------------------------------------------------------
  // Operations of the file classes

  // A new block for the cache, which initialises it before any use (its
  // bytes may be left unset).
  virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
  // The corruption error of the file's kind (8962, 8965 or 8963).
  virtual int32_t CorruptionErrorCode() const = 0;
  // Raises that error naming the table and the database.
  [[noreturn]] void BuffersCorrupt() const;
  // Before a block is appended: 9479 when the file is full.
  virtual void CheckFileLimits() = 0;
  // Counts an appended block in the header and marks the header dirty.
  virtual void IncIOBlocksUsed() = 0;
  virtual int32_t GetMaxBuffers() const = 0;
  // Whether the file asks its table for margin before spilling its own
  // blocks (an index file: see Spill above).
  virtual bool BorrowsTransactionMargin() const { return false; }
  // Blocks the cache keeps past its limit outside a transaction, at most
  // GetResidentBuffers more than the limit: those every look-up passes (an
  // index's pages above its leaves), so that a larger file costs no more
  // misses per look-up.
  virtual bool KeepsResident(const TBuffer&) const { return false; }
  virtual int32_t GetResidentBuffers() const { return 0; }
  virtual int32_t GetMaxReadAheadBuffers() const { return 1; }
  // Bytes a forward read-ahead fetches at least, beyond the blocks it
  // caches (0: no more than it caches); see ReadBuffers.
  virtual int32_t GetStagedReadBytes() const { return 0; }
  virtual int32_t GetIOBlockSize() const = 0;
  virtual int32_t GetBufferSize() const = 0;
  virtual int64_t GetHeaderSize() const = 0;
  // The bytes from offset 0 that WriteHeader writes (the definitions after
  // them are written only when they change); the journal saves these ahead
  // of a flush.
  virtual int64_t GetHeaderWriteSize() const { return GetHeaderSize(); }
  virtual int32_t GetIOBlocksUsed() const = 0;
  virtual int32_t GetLastUpdateStamp() const = 0;
  virtual int32_t GetMRUBuffers() const = 0;
  virtual int32_t GetBufferExpand() const = 0;
  virtual int32_t GetReadAheadCount(TCacheCursor* dataCursor, uint8_t direction);
  // Statistics to 0, capacity to GetMaxBuffers, the read-ahead limit.
  virtual void InitializeBuffers();

  // Header operations of each file class.
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool forceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // The common part: the cache is dropped, the file ends after its header
  // (operating-system flush when the session forces it), the table is
  // marked written to. File classes then reset their counters.
  virtual void ClearHeader();
  virtual void CheckHeader() = 0;
  virtual bool RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) = 0;
  virtual bool CheckForChanges() = 0;

  // -------------------------------------------------------------------------
  // Properties

  TCacheTable* DataTable() const noexcept { return FDataTable; }
  AnsiString TableName() const { return FDataTable->TableName(); }
  AnsiString ProperDataDirectoryName() const { return FDataTable->ProperDataDirectoryName(); }
  int32_t IOBlockSize() const { return GetIOBlockSize(); }
  int32_t BufferSize() const { return GetBufferSize(); }
  int32_t IOBlocksUsed() const { return GetIOBlocksUsed(); }
  int64_t HeaderSize() const { return GetHeaderSize(); }
  // HeaderSize + IOBlocksUsed x IOBlockSize, blocks only cached included.
  int64_t FileSize() const {
    return HeaderSize() + int64_t{IOBlocksUsed()} * int64_t{IOBlockSize()};
  }
  int32_t MRUBuffers() const { return GetMRUBuffers(); }
  int32_t BufferExpand() const { return GetBufferExpand(); }
  int32_t LastUpdateStamp() const { return GetLastUpdateStamp(); }
  bool BufferAll() const noexcept { return FBufferAll; }
  void SetBufferAll(bool value) noexcept { FBufferAll = value; }

  // -------------------------------------------------------------------------
  // Parts, taken for one use (`file.Statistics().CacheHits()`): a part is a
  // view of this file made on the spot, and its calls are inline, so it
  // costs no more than calling the file did.
  //   Statistics()  reads, writes, hits and misses (cache_statistics.h)
  //   Contents()    what the cache holds (cache_contents.h)
  //   Journaling()  what the rollback journal saves ahead (cache_journaling.h)
  const TCacheStatistics Statistics() const noexcept;
  const TCacheContents Contents() const noexcept;
  TCacheJournaling Journaling() noexcept;

protected:
  // The parts' operations; documented in the parts' headers, reached through
  // the parts.
  friend class TBuffer;
  friend class TCacheStatistics;
  friend class TCacheContents;
  friend class TCacheJournaling;

  // Statistics()
  int32_t CacheHits() const noexcept { return FCacheHits; }
  int32_t CacheMisses() const noexcept { return FCacheMisses; }
  int32_t Reads() const noexcept { return FReads; }
  int64_t TotalReads() const noexcept { return FTotalReads; }
  int32_t Writes() const noexcept { return FWrites; }
  int32_t ReadAheadBuffers() const noexcept { return FReadAheadBuffers; }

  // Contents()
  size_t BufferCount() const noexcept { return FBuffers.Size(); }
  int32_t BufferCapacity() const noexcept { return FCapacity; }
  size_t WriteBufferCount() const noexcept { return FWriteBuffers.size(); }
  size_t DroppedBufferCount() const noexcept { return FDroppedBuffers.size(); }
  TBuffer* FindCachedBuffer(int32_t number) const noexcept;
  uint64_t BlockListStamp() const noexcept { return FBuffers.ListStamp(); }
  size_t BlockIndexSlots() const noexcept { return FBuffers.SlotCount(); }
  int64_t CachedBytes() const noexcept;
  int32_t SpilledBufferCount() const noexcept { return FSpill.Count(); }
  int32_t SpillLimit() const;

  // Journaling()
  bool JournalQueuedWrites(TRollbackJournal& journal);
  void JournalHeader(TRollbackJournal& journal);
  void ForgetFileImages() noexcept;

  // File images are kept for files that a journal protects: from every
  // block write, and from reads inside a transaction.
  bool KeepsFileImages() const;
  // The file's length when the transaction's journal first saved it (the
  // blocks past it are the transaction's own), or -1 when no journal in use
  // holds it.
  int64_t JournaledLength() const noexcept;
  const TTableFileSettings& Settings() const { return FDataTable->FileSettings(); }
  // Seek and read or write under the file section. Reads refuse a short
  // read unless acceptShort; returns the bytes read.
  int32_t ReadAt(int64_t position, void* buffer, int32_t numBytes, bool acceptShort);
  // ReadAt(0, …) of header bytes, which exist as long as the file does:
  // copied from a mapping of the file's first page where there is one
  // (TEngineFile::ReadHead).
  int32_t ReadHeadAt(void* buffer, int32_t numBytes);
  // ReadAt of blocks the cache misses. Outside a transaction, from a file
  // larger than the cache (which misses again and again), they are copied
  // from the file's mapping where the file layer keeps one
  // (TEngineFile::ReadViewedAt), without a system call; a transaction's
  // reads stay reads, so that writing a table leaves none of its pages
  // mapped into the process.
  int32_t ReadBlocksAt(int64_t position, void* buffer, int32_t numBytes, bool acceptShort);
  void WriteAt(int64_t position, const void* buffer, int32_t numBytes);
  // Ends the file at `position` (operating-system flush when the session
  // forces it) and marks the table written to.
  void TruncateAt(int64_t position);
  // Operating-system flush when the session asks for one after each write.
  void FlushIfForced();
  // Raises `errorCode` (a spill file failed) with the operating system's
  // last error.
  [[noreturn]] void RaiseSpillError(int32_t errorCode) const;

  TCacheTable* FDataTable;  // not owned

private:
  // Exclusive files outside a transaction may write blocks early:
  // FlushEarly writes the queue when the table can hold the journal for it.
  bool FlushesToMakeRoom() const;
  bool FlushEarly();
  // Inside a transaction, files on disk spill instead of growing past
  // SpillLimit.
  bool SpillsToMakeRoom() const;
  // The file's transaction margin in bytes, lent or borrowed ones counted.
  int64_t TransactionMargin() const;
  // Asks the table for a quarter of the cache's worth of margin; true when
  // some came, and the cache may grow.
  bool BorrowTransactionMargin();
  // Writes the least recently used changed blocks that nobody holds to the
  // spill file; they stay cached, clean.
  void SpillBuffers();
  // The spilled block `number`, read back into the cache (clean).
  TBuffer* TakeSpilled(uint8_t definitionPos, int32_t number);
  // Writes the spilled blocks to the table file in runs, forgetting each
  // run once written.
  void WriteSpilled();
  // Saves in `journal` the old bytes of the spilled blocks.
  void JournalSpilled(TRollbackJournal& journal);
  // What an image is kept from: the file's bytes a transaction read (the
  // bytes its changes start from) or those a flush wrote (for the next
  // transaction, which may never change them).
  enum class TImageKind : uint8_t { Read, Written };
  // Keeps `bytes` as the block's file image when the images' room allows
  // it (else the block has none: the journal reads its old bytes instead).
  void KeepFileImage(TBuffer& buffer, const uint8_t* bytes, int32_t size, TImageKind kind);
  // Whether a block whose image allocation has `had` bytes may hold one of
  // `wanted` bytes within the room of images of `kind`. A read's image may
  // always use the allocation the block has; a flush's images, which stay
  // after the transaction, count within their own room even so (the
  // allocations this flush left without an image, which go with their
  // blocks when the cache comes back to its limit, are not counted).
  bool ImageFits(size_t had, size_t wanted, TImageKind kind) const noexcept {
    if (kind == TImageKind::Read)
      return wanted <= had || FImageBytes + static_cast<int64_t>(wanted - had) <= FImageRoom;
    return FImageBytes - FIdleImageBytes - static_cast<int64_t>(had) +
               static_cast<int64_t>(wanted) <=
           std::min(FImageRoom, MaxFileImageBytes);
  }
  // A block's image allocation changed from `before` to `after` bytes.
  void CountImageBytes(size_t before, size_t after) noexcept {
    FImageBytes += static_cast<int64_t>(after) - static_cast<int64_t>(before);
  }
  // FImageRoom from the settings.
  void SetImageRoom();
  // FRecentFronts for a cache of `limit` blocks (its capacity, whenever that
  // changes).
  void SetRecentFronts(int32_t limit) noexcept;
  // The block has no image, and no allocation for one.
  void DropFileImage(TBuffer& b) noexcept;
  // A flush keeps the file images of the blocks that stay cached after it:
  // a transaction's cache that grew past its limit comes back to it
  // (AdjustBuffers), and the blocks dropped then, its least recently used,
  // would have had images made for nothing (a block and an allocation
  // each). Marks the blocks at the front of the MRU list, as many as the
  // cache keeps (all of them when it holds no more); an image is an aid to
  // the journal, never needed, so the guess may miss a block or two.
  void MarkStayingBlocks() noexcept;
  bool Stays(const TBuffer& b) const noexcept { return FAllStay || b.FStayMark == FStayMark; }
  void KeepHeaderImage(const uint8_t* bytes);
  // Forgets the images of the blocks that [position, position + count)
  // meets (count 0: a cut at `position`, every block reaching past it).
  void ForgetFileImages(int64_t position, int64_t count);
  TBuffer* FindMRUBuffer(int32_t number) const noexcept;
  void AddToFront(TBuffer* buffer) noexcept;
  void MoveToFront(TBuffer* buffer) noexcept;
  // A cached block used again: first in the MRU list, unless it was put
  // there lately enough to lie in the list's front part still (see
  // FRecentFronts).
  void TouchBuffer(TBuffer* buffer) noexcept {
    if (buffer->FFrontStamp != 0 && FFrontPlacements - buffer->FFrontStamp < FRecentFronts) return;
    MoveToFront(buffer);
  }
  // PutBuffer's rest for a block dropped while held or newly changed.
  void SettleReleasedBuffer(TBuffer& buffer);
  // A fetch that found `buffer` cached: touched, counted and held.
  void HitBuffer(TBuffer* buffer) noexcept {
    TouchBuffer(buffer);
    ++FCacheHits;
    buffer->IncUseCount();
  }
  // Takes a changed block a victim search passed out of the MRU list into
  // the parked list, as its most recently used entry.
  void Park(TBuffer* buffer) noexcept;
  // Links an unlisted block last in the MRU list (the least recently used).
  void LinkAtBack(TBuffer* buffer) noexcept;
  // Puts every parked block back at the MRU list's tail, in their order.
  void UnparkAll() noexcept;
  void Unlink(TBuffer* buffer) noexcept;
  TBuffer* FindFreeBuffer() noexcept;
  // Before a read that a full cache will take a block for, and after an
  // append for the next one: what replacing the least recently used block
  // touches (the block, its bytes, its slot in FBuffers) is fetched into the
  // processor's cache while the read (or the rest of the append) runs. In a
  // large cache each is a miss of its own, one after another.
  void PrefetchVictim() const noexcept;
  // A block numbered `number`, cached at its sorted place and first in the
  // MRU list: new while below capacity, else a replaced one.
  // With `bytes`, the block takes them as its content (InitializeWith)
  // instead of being initialised.
  TBuffer* AllocateBuffer(uint8_t definitionPos, int32_t number, const uint8_t* bytes = nullptr);
  TBuffer* NewBuffer(uint8_t definitionPos, int32_t number, const uint8_t* bytes);
  TBuffer* ReplaceBuffer(uint8_t definitionPos, int32_t number, const uint8_t* bytes);
  static void InitializeBuffer(TBuffer& b, uint8_t definitionPos, const uint8_t* bytes) noexcept;
  // The block past the file's end, allocated (with `bytes` as above), held
  // and counted.
  TBuffer* TakeAppendedBuffer(uint8_t definitionPos, const uint8_t* bytes);
  // Inserts an unlisted block and links it first.
  TBuffer* Insert(std::unique_ptr<TBuffer> buffer);
  // Takes the block out of both structures; returns its ownership.
  std::unique_ptr<TBuffer> Remove(TBuffer* buffer);
  // Drops free blocks, least recently used first, until at most `limit`
  // remain or none is free; true when the limit is reached.
  bool DropFreeBuffers(size_t limit);
  // GetBuffer; with trustStaged, staged blocks inside the trusted window
  // serve without a change check (GetBufferInFileOrder).
  bool FetchBuffer(TCacheCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum,
                   bool readAhead, uint8_t direction, bool trustStaged, TBuffer*& bufferToGet);
  // `fileOrder`: a miss of GetBufferInFileOrder.
  TBuffer* ReadBuffers(uint8_t definitionPos, int32_t bufferNum, uint8_t direction, int32_t count,
                       bool fileOrder);
  // The block `number` cached from the staged bytes of the last forward
  // read, without a read; nullptr when they do not hold it.
  TBuffer* TakeStaged(uint8_t definitionPos, int32_t number);
  // The staged bytes no longer stand for the file.
  void EndStaging() noexcept;
  // CopyBlocks: whether the blocks it copies from a read that did not go on
  // where the last one ended (a record found by its key, the lines of one
  // slip) are taken into the cache as well, so that the next look at them
  // costs no read, no read lock and no look for crashed commits. Only where
  // a file the cache can mostly hold is read, and only into room the cache
  // has without growing, writing or spilling: a scan's reads go on and are
  // never kept, and a cache far smaller than its file keeps what it has.
  bool KeepsJumpBlocks(TCacheCursor* dataCursor) const;
  bool HasRoomWithoutWork();
  // The blocks of the staging window a look-up's copy of `count` blocks
  // reads and keeps whole (aligned to the window's size, holding the whole
  // copy), where the cache holds the whole file and has free room for them;
  // 0 where it reads and keeps as a look-up otherwise does
  // (KeepsJumpBlocks).
  int32_t KeptWindowBlocks(TCacheCursor* dataCursor, int32_t count) const;
  // Takes the staged blocks not cached yet (FStagedNext onwards) into the
  // cache while it has free room (no block replaced).
  void KeepStagedWindow();
  // Takes staged blocks first … last (FStagedNext onwards, in order) into
  // the cache while there is room for them without work.
  void KeepStagedRun(int32_t first, int32_t last);
  int32_t TrustedWindow() const noexcept;
  // Whether staged block `number` may serve past the trusted window after
  // the table's look instead of a check.
  bool StagedBytesCurrent(TCacheCursor* dataCursor, int32_t number);
  // Bytes grown as one use needs and never cleared; what they held is lost
  // when they grow. Two uses: the room of one read (FReadBuffer), whose
  // reads fill what they use (only the whole blocks a read delivered are
  // taken from it; clearing 64 KB at each open of a table cost more than a
  // point look-up's reads); and the bytes runs of blocks are encoded into on
  // their way to the file or the spill file, and read back into from the
  // spill file (FRunBytes: each block writes its whole slot, a read fills
  // what it reports).
  class TByteRoom {
  public:
    uint8_t* data() noexcept { return FBytes.get(); }
    const uint8_t* data() const noexcept { return FBytes.get(); }
    size_t size() const noexcept { return FSize; }
    // At least `size` bytes.
    void Reserve(size_t size) {
      if (size <= FSize) return;
      FBytes.reset();
      FSize = 0;
      FBytes = std::make_unique_for_overwrite<uint8_t[]>(size);
      FSize = size;
    }
    uint8_t* Room(size_t size) {
      Reserve(size);
      return data();
    }
    void Release() noexcept {
      FBytes.reset();
      FSize = 0;
    }

  private:
    std::unique_ptr<uint8_t[]> FBytes;
    size_t FSize = 0;
  };
  // The queue entries from `first` (a run of `count`) that one write covers:
  // the run and the runs after it that a span takes in (MaxSpanBytes).
  size_t SpanLength(size_t first, size_t count) const;
  // Writes queue entries [first, first + count), rising numbers; blocks
  // between them are written with the file's bytes. `fileEnd`: the file's
  // end as this flush learned it (a short read of a span's gaps, then its
  // own writes), -1 while unknown; a span whose gaps reach past it is
  // written run by run without reading them.
  void WriteRun(size_t first, size_t count, TByteRoom& writeBuffer, int64_t& fileEnd);
  // Queue entries [first, first + count) that a failed write leaves queued:
  // dirty and flagged again.
  void KeepQueued(size_t first, size_t count) noexcept;
  // Staged blocks that a write of [position, position + numBytes) (a cut
  // when numBytes is 0) reaches end.
  void EndStagingUnder(int64_t position, int32_t numBytes) noexcept;
  // A byte range of the file.
  struct TByteRange {
    int64_t Position;
    int64_t Count;
  };
  // WriteAt of a run of queued blocks, whose images WriteRun forgets and
  // keeps again itself (their allocations stay for that).
  void WriteRunAt(int64_t position, const void* buffer, int32_t numBytes);
  // Both: the journal first, then the write.
  void JournaledWrite(int64_t position, const void* buffer, int32_t numBytes, bool forgetImages);
  // WriteRunAt of a span whose bytes outside `changed` are the file's own:
  // the journal saves the changed parts only.
  void WriteSpan(int64_t position, const uint8_t* buffer, int32_t numBytes,
                 std::span<const TByteRange> changed);
  // The write itself, after the journal (counted by a forced flush's
  // write-back).
  void WriteThrough(int64_t position, const void* buffer, int32_t numBytes);

  // Whether cached block `b` may hold bytes the file does not: changed
  // (dirty or queued), or held by a caller who may be changing it. A free
  // clean block holds the file's bytes (read from it, or written to it
  // since), so a copy may take those from the file instead.
  static bool HoldsChange(const TBuffer& b) noexcept {
    return b.IsDirty() || b.WriteFlag() || b.UseCount() > 0;
  }
  // The lowest number from `first` to `last` whose cached block
  // HoldsChange; last + 1 when none does.
  int32_t FirstChangedIn(int32_t first, int32_t last) const noexcept;
  // The check before a read of the file: the cursor looks for other
  // processes' changes (which drops the caches) unless its operation holds
  // the read lock already under strict change detection, or there is no
  // cursor. True when it found one.
  bool ChangedElsewhere(TCacheCursor* dataCursor);
  // Whether CopyBlocks reads the file for block `number`, cached and clean
  // but not staged, rather than copy it from the cache: when its run goes
  // on where the last forward read ended, or is long enough that a read
  // and copies of whole runs cost less than a look-up and a copy per block.
  bool ReadsOverCleanBlock(int32_t number, int32_t last) const noexcept;

  // Whether any block numbered below (above) `number` is cached.
  bool CachedBelow(int32_t number) const noexcept;
  bool CachedAbove(int32_t number) const noexcept;

  TBlockIndex FBuffers;  // by Number
  int32_t FCapacity = 1;
  std::vector<TBuffer*> FWriteBuffers;  // queued, in queue order
  // Blocks FreeBuffers dropped while they were held, until released.
  std::vector<std::unique_ptr<TBuffer>> FDroppedBuffers;
  // Free blocks DropFreeBuffers took out of the cache, for NewBuffer to use
  // again (their bytes are of the file's block size); FreeBuffers frees them.
  std::vector<std::unique_ptr<TBuffer>> FSpareBuffers;
  TBuffer* FFirstBuffer = nullptr;  // most recently used
  // Blocks put first in the MRU list so far (wrapping); each block keeps
  // the count of its last placement. A block placed fewer than
  // FRecentFronts placements ago has at most that many blocks before it,
  // so a use of it leaves it where it is: in a large cache a move touches
  // the block's neighbours in the list, each a miss of the processor's
  // cache, on every hit of the upper pages of an index and of any block
  // used often. A quarter of the cache's capacity (0, the exact order, for
  // small caches), so the blocks replaced, spilled and dropped from the
  // list's end are still those used least lately, give or take that
  // quarter. It follows the capacity as a transaction grows the cache (an
  // index's small cache grows to hundreds of pages as an append changes
  // them, and the pages of every insert's way down are used again at each
  // line) and as the cache gives its room back.
  uint32_t FFrontPlacements = 0;
  uint32_t FRecentFronts = 0;
  TBuffer* FLastBuffer = nullptr;  // least recently used
  // The parked changed blocks, most recently used first.
  TBuffer* FFirstParked = nullptr;
  TBuffer* FLastParked = nullptr;
  // The newest of the blocks at the list's end that FindFreeBuffer passed
  // over as resident and nobody used since (nullptr: none). Every block from
  // here to FLastBuffer is free and kept resident.
  TBuffer* FResidentHand = nullptr;
  // The read in progress: staged bytes, their size and file position.
  TByteRoom FReadBuffer;
  int32_t FReadSize = 0;
  int64_t FReadFilePos = 0;
  // Blocks of the read's window that a flush wrote while the read was in
  // progress: their staged bytes are older than the file's.
  std::vector<int32_t> FWrittenDuringRead;
  // After a forward read: blocks [FStagedNext, FStagedLast] of FReadBuffer
  // (which begins with block FStagedFirst) are the file's bytes as the read
  // found them, not yet taken into the cache. They serve later misses like
  // cached blocks; whatever drops the cache or writes the file over them
  // ends them. Blocks taken are skipped for good (a block class may decipher
  // its bytes in place).
  int32_t FStagedFirst = 0;
  int32_t FStagedNext = 0;
  int32_t FStagedLast = -1;
  // CopyBlocks and GetBufferInFileOrder: staged blocks up to here were read
  // or checked recently enough to serve without another change check.
  int32_t FStagedTrustedLast = -1;
  int32_t FStagedBlockSize = 0;
  // The staged bytes came from a CopyBlocks read that did not go on where
  // the last forward read ended (KeepsJumpBlocks).
  bool FStagedByJump = false;
  // Moves whenever the staged bytes end or are replaced, whenever FBuffers
  // lists or unlists a block and whenever a block is queued: the views of
  // TrustedStagedBlocks last while it stays.
  uint64_t FStagingChanges = 0;
  // The block after the last forward read's window (0: none): a miss there
  // continues a scan.
  int32_t FSequentialNext = 0;
  // CopyBlocks's reads in a row, after the first, that each went on where
  // the last read ended; for a walk in file order, its reads in a row that
  // went on (ReadBuffers).
  int32_t FSequentialReads = 0;
  int32_t FCacheHits = 0;
  int32_t FCacheMisses = 0;
  int32_t FReads = 0;
  int64_t FTotalReads = 0;
  int32_t FWrites = 0;
  int32_t FReadAheadBuffers = 1;
  bool FBufferAll = false;
  // Changed blocks the cache had no room for inside the transaction.
  TSpillFile FSpill;
  // The write-back of a forced flush in progress.
  TWriteBackPace FWriteBack;
  // The room of the transaction's spills and of the flushes (with the
  // spilled blocks' copy) of its commit: a spill of a quarter of the cache
  // or a run of a megabyte, taken afresh each time, was a block of memory
  // the system maps and zeroes page by page. Given back when the cache
  // comes back to its limit (AdjustBuffers) and when it is freed.
  TByteRoom FRunBytes;
  // Margin bytes borrowed from (positive) or lent to (negative) another file
  // of the table in this transaction, beyond the settings' margin.
  int64_t FMarginShift = 0;
  // The header's first GetHeaderWriteSize bytes as the file holds them.
  std::vector<uint8_t> FHeaderImage;
  // The bytes a one-block write run is encoded into; swapped with the
  // block's file image once written (WriteRun).
  std::vector<uint8_t> FSpareImage;
  // The file images are a saving, not a need: they live beside the blocks
  // and would double the cache's memory. The blocks' image allocations, in
  // bytes, stay within FImageRoom: the bytes of the blocks a transaction
  // holds before it spills (the limit plus the margin; set with the
  // capacity). Images a flush keeps stay within MaxFileImageBytes as well:
  // after a large transaction they would double a large cache. One excess
  // is allowed: a flush does not count the allocations it left idle
  // (FIdleImageBytes), so until the cache comes back to its limit and the
  // blocks leaving take them along as spares, the total may pass
  // FImageRoom by at most those, themselves within MaxFileImageBytes.
  int64_t FImageBytes = 0;
  int64_t FImageRoom = 0;
  // Of FImageBytes: the allocations the flush in progress left without an
  // image, in blocks that do not stay cached after it; the blocks dropped
  // then take them along as spares (a spare's image allocation is counted
  // in SpareBufferBytes), so that the next transaction's reads keep their
  // images without allocating.
  int64_t FIdleImageBytes = 0;
  // The changed blocks JournalQueuedWrites lists, and the file images of a
  // run of them gathered into one piece (kept for their capacity; the room
  // is filled, never cleared, as the runs' bytes go in).
  std::vector<const TBuffer*> FJournalBlocks;
  TByteRoom FJournalRun;
  // The changed parts of the span being written (kept for their capacity).
  std::vector<TByteRange> FSpanParts;
  bool FHasHeaderImage = false;
  // MarkStayingBlocks: every block stays, else those marked with FStayMark.
  bool FAllStay = true;
  uint32_t FStayMark = 0;
};

}  // namespace korval

// The parts need the whole class; each header defines its part and the
// accessor that makes it.
#include "engine/storage/cache/cache_contents.h"
#include "engine/storage/cache/cache_journaling.h"
#include "engine/storage/cache/cache_statistics.h"
