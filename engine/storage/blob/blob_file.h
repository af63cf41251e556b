#pragma once
// TBlobFile: a table's ".blb" file. It keeps the header in memory, reads and
// writes it (enciphered as one 512-byte buffer for an encrypted table),
// reads and writes block images for the block cache (each enciphered as one
// BlobBlockSize buffer), hands out blocks from the free chain or the end of
// the file, and checks and repairs its header.
//
// Layout: blob_header_format.h. Each BLOB is a chain of blocks
// (blob_chain.h).

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "engine/storage/blob/blob_header_format.h"
#include "engine/storage/blob/block.h"
#include "engine/storage/cache/spill_file.h"
#include "engine/storage/tablefile/table_file.h"

namespace korval {

class TBlobFile : public TTableFile {
public:
  // REQUIRES: 64 <= blobBlockSize <= 65536 (the data file's open checks it).
  // `table` owns the file (nullptr: it answers from `params`).
  TBlobFile(TTableFileParams params, uint32_t blobBlockSize, TFileRegistry* registry = nullptr,
            TCacheTable* table = nullptr);

  // Opens the file and reads the header: 12035 or 12036 for a foreign
  // version or signature (the file is closed again).
  void OpenFile() override;
  // A new file: version 6, the engine's signature, no blocks, header dirty.
  void CreateFile() override;

  void ReadHeader() override;
  // Writes when forced or dirty (UpdateStamp + 1 first); true when written.
  bool WriteHeader(bool forceHeader) override;
  void UpdateHeaderStamp() override;
  // Drops the cached blocks, cuts the file after the header and empties the
  // header.
  void ClearHeader() override;
  // Re-reads the header; true when another writer changed its stamp.
  bool CheckForChanges() override;
  const TBlobHeader& GetHeader() const noexcept { return FHeader; }

  // The block the next allocation takes: the free chain's head, else the end.
  int32_t GetNextFreeBlockNumber() const noexcept;
  void SetNextFreeBlockNumber(int32_t value);
  // 0, or 1 … blocks in the file.
  bool ValidBlockNumber(int32_t blockNumber) const noexcept;

  // Values of the buffered file.
  static constexpr int32_t MRU_BUFFERS = 4;  // looked at first
  static constexpr int32_t BUFFER_EXPAND = 32;
  static constexpr int32_t MAX_READ_AHEAD_BUFFERS = 1;
  uint32_t BlobBlockSize() const noexcept { return FBlobBlockSize; }
  size_t BufferSize() const noexcept { return FBlobBlockSize - BLOCK_HEADER_SIZE; }
  int64_t HeaderSize() const noexcept { return BLOB_HEADER_SIZE; }
  int32_t IOBlocksUsed() const noexcept { return FHeader.NextEndingBlock - 1; }
  int32_t LastUpdateStamp() const noexcept { return FHeader.UpdateStamp; }
  // 9479 when the file already exceeds the engine's maximum file size.
  void CheckFileLimits() override;
  void IncIOBlocksUsed() override;

  // The buffered file's values (see above).
  std::unique_ptr<TBuffer> CreateBuffer() override;
  int32_t CorruptionErrorCode() const override;
  int32_t GetMaxBuffers() const override;
  int32_t GetIOBlockSize() const override { return static_cast<int32_t>(FBlobBlockSize); }
  int32_t GetBufferSize() const override {
    return static_cast<int32_t>(FBlobBlockSize - BLOCK_HEADER_SIZE);
  }
  int64_t GetHeaderSize() const override { return BLOB_HEADER_SIZE; }
  int32_t GetIOBlocksUsed() const override { return FHeader.NextEndingBlock - 1; }
  int32_t GetLastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int32_t GetMRUBuffers() const override { return MRU_BUFFERS; }
  int32_t GetBufferExpand() const override { return BUFFER_EXPAND; }
  // The cursor's BLOB read-ahead, at most ReadAheadBuffers.
  int32_t GetReadAheadCount(TCacheCursor* dataCursor, uint8_t direction) override;

  // Cached blocks. GetBlock fetches block blockNum (block IOBlocksUsed + 1
  // is appended empty); false when the cursor found the table changed by
  // another process (no block). PutBlock hands it back and queues it when
  // changed.
  bool GetBlock(TCacheCursor* dataCursor, int32_t blockNum, bool readAhead, uint8_t direction,
                TBlock*& block);
  void PutBlock(TBlock* block) { PutBuffer(block); }

  // The table's cipher over one block image, in place.
  void EncipherImage(std::span<uint8_t> image) const { Encipher(image); }
  void DecipherImage(std::span<uint8_t> image) const { Decipher(image); }

  // Block images, for the block cache. A number outside 1 … blocks in the
  // file, or an image that does not decode, raises 8963.
  //
  // Inside a transaction nothing reaches the file before the commit: a
  // written block is kept pending (its enciphered image) and read back from
  // there, until the table's flush writes the pending blocks before the
  // header that counts them, or a rollback drops them. Outside a
  // transaction the same holds unless the table holds the journal for
  // writes ahead of its flush (TCacheTable::HoldJournalForEarlyWrite).
  // Pending images past the settings' TransactionCacheMargin go to a spill
  // file of the table's own (spill_file.h) in number order, so that a
  // BLOB-heavy transaction holds no more than the margin in memory; they are
  // read back, journaled and written from there, and dropped with the rest.
  void ReadBlock(int32_t blockNumber, TBlock& block);
  void WriteBlock(TBlock& block);
  // Writes the pending blocks in number order; true when there were any.
  bool WritePendingBlocks();
  void DropPendingBlocks() noexcept;
  // Saves in `journal` the old bytes the pending blocks overwrite; true
  // when there are any. A block that became pending right after it was
  // read from the file takes them from that read instead of the file.
  bool JournalPendingBlocks(TRollbackJournal& journal);
  // Pending blocks held in memory, and those spilled.
  size_t PendingBlockCount() const noexcept { return FPendingBlocks.size(); }
  int32_t SpilledPendingBlockCount() const noexcept { return FPendingSpill.Count(); }
  // Takes the next free block (the chain's head, or a new block at the end):
  // the chain moves on to the block's NextNumber and the block is zeroed.
  // The block is dirty.
  void AllocateBlock(TBlock& block);
  // Blocks on the free chain, walked from its head. A link out of the file
  // or a chain longer than the file raises 8963.
  int32_t CountFreeBlocks();

  // 8961 when NextFreeBlock is not a valid block number.
  void CheckHeader() override;
  // Logs every fault; fixes them unless verifyOnly. True when none found.
  bool RepairHeader(const TRepairLog& log, bool verifyOnly);
  bool RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) override;

  const TErrorNames& ErrorNames() const noexcept { return FNames; }

private:
  int64_t BlockOffset(int32_t blockNumber) const noexcept;
  [[noreturn]] void RaiseCorrupt() const;

  uint32_t FBlobBlockSize;
  TBlobHeader FHeader;
  // Forgets the file bytes kept from reads (the file changes, or its
  // pending blocks go).
  void ForgetReadImages() noexcept;

  // Past the margin: every pending image to the spill file.
  void SpillPendingBlocks();

  std::map<int32_t, std::vector<uint8_t>> FPendingBlocks;  // enciphered images
  // Pending images spilled; a block is never both here and in the map.
  TSpillFile FPendingSpill;
  // For a journaled file: the file bytes of the last blocks read from it
  // (a chain write reads a block, then the next, then writes the first),
  // and of each pending block the bytes the file held when it became
  // pending, as read just before. They live as long as the pending blocks:
  // a change by another writer drops both, and so does every write of
  // blocks (early or pending). A block is rewritten only right after it was
  // read (a chain write reads each block it overwrites), so a kept read is
  // never older than the bytes its write replaces.
  struct TReadImage {
    int32_t Number = 0;
    std::vector<uint8_t> Bytes;
  };
  TReadImage FLastReads[2];
  size_t FNextRead = 0;
  std::map<int32_t, std::vector<uint8_t>> FPendingOldBytes;
  TErrorNames FNames;
};

}  // namespace korval
