/*
 * Stores a table's BLOB data as fixed-size blocks numbered from 1, behind a header that is held in
 * memory and written back when dirty. Reads look for a block among the pending images in memory,
 * then in the spill file, then in the file itself, and decipher what they find. Writes encipher
 * first, then either reach the file at once or stay pending. A flush needs a fixed order:
 * JournalPendingBlocks saves the old bytes, WritePendingBlocks changes the file, and WriteHeader
 * records the new block count. Block checks, allocation and repair all depend on
 * FHeader.NextEndingBlock.
 */
#include "engine/storage/blob/blob_file.h"

#include "engine/storage/cache/rollback_journal.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/storage/errors/error_codes.h"

namespace korval {

TBlobFile::TBlobFile(TTableFileParams params, uint32_t blobBlockSize, TFileRegistry* registry,
                     TCacheTable* table)
    : TTableFile(std::move(params), registry, table),
      FBlobBlockSize(blobBlockSize),
      FNames(Names()) {
  // BufferSize subtracts the block header from this unsigned value: an equal size would leave no
  // data bytes and a smaller one would wrap to a huge number.
  if (blobBlockSize <= BLOCK_HEADER_SIZE) throw std::invalid_argument("BLOB block size too small");
}

void TBlobFile::RaiseCorrupt() const { RaiseError(KORVAL_MEMOCORRUPT, FNames); }

void TBlobFile::OpenFile() {
  TEngineFile::OpenFile();
  try {
    // Assigned in place, because cached blocks hold a pointer to FNames.
    FNames = Names();
    FHeader = {};
    ReadHeader();
    CheckFileVersion(FNames, Settings().SignatureDigest, FHeader.VersionNum, FHeader.FileSignature);
    InitializeBuffers();
  } catch (...) {
    TEngineFile::CloseFile();
    throw;
  }
}

void TBlobFile::CreateFile() {
  TEngineFile::CreateFile();
  FHeader = {};
  FHeader.VersionNum = TABLE_FILE_VERSION;
  FHeader.FileSignature = Settings().SignatureDigest;
  // One past the last block, so 1 means an empty file.
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = true;
  FNames = Names();
  InitializeBuffers();
}

void TBlobFile::ReadHeader() {
  std::vector<uint8_t> bytes(BLOB_HEADER_SIZE);
  ReadAt(0, bytes);
  Decipher(bytes);
  FHeader = DecodeBlobHeader(bytes, &FNames);
  // WriteHeader encodes the header before it clears the flag, so the stored copy can say dirty
  // although memory and file now agree.
  FHeader.IsDirty = false;
}

bool TBlobFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  // Raised before encoding, so that the stamp in the file moves and CheckForChanges elsewhere
  // notices the write.
  FHeader.UpdateStamp++;
  std::vector<uint8_t> bytes(BLOB_HEADER_SIZE);
  EncodeBlobHeader(FHeader, bytes);
  Encipher(bytes);
  WriteAt(0, bytes);
  FHeader.IsDirty = false;
  return true;
}

void TBlobFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp++;
  FHeader.IsDirty = true;
}

void TBlobFile::ClearHeader() {
  ForgetReadImages();
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = TABLE_FILE_VERSION;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = true;
}

bool TBlobFile::CheckForChanges() {
  const int32_t stamp = FHeader.UpdateStamp;
  // Replaces the whole header in memory, so changes not yet written are lost; the old stamp has to
  // be saved first. Any difference counts as a change, also a lower stamp, since ClearHeader sets
  // it back to 0.
  ReadHeader();
  if (FHeader.UpdateStamp == stamp) return false;
  ForgetReadImages();
  return true;
}

int32_t TBlobFile::GetNextFreeBlockNumber() const noexcept {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t value) {
  if (FHeader.NextFreeBlock == value) return;
  FHeader.NextFreeBlock = value;
  FHeader.IsDirty = true;
}

bool TBlobFile::ValidBlockNumber(int32_t blockNumber) const noexcept {
  return blockNumber == 0 || (blockNumber >= 1 && blockNumber <= IOBlocksUsed());
}

void TBlobFile::CheckFileLimits() {
  // Counted from the header, so blocks that are still pending are included. The product is 64-bit:
  // 40000 blocks of 65536 bytes already pass the int32_t range.
  const int64_t size = HeaderSize() + int64_t(IOBlocksUsed()) * FBlobBlockSize;
  if (MaximumFileSize() > 0 && size > MaximumFileSize()) RaiseError(KORVAL_TABLEFULL, FNames);
}

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
  auto block = std::make_unique<TBlock>(FBlobBlockSize, this);
  block->SetErrorNames(&FNames);
  return block;
}

int32_t TBlobFile::CorruptionErrorCode() const { return KORVAL_MEMOCORRUPT; }

int32_t TBlobFile::GetMaxBuffers() const {
  return ComputeMaxBuffers(GetBufferSize(), Settings().MaxBlobBufferSize,
                           Settings().MaxBlobBufferCount);
}

int32_t TBlobFile::GetReadAheadCount(TCacheCursor* dataCursor, uint8_t /*direction*/) {
  if (dataCursor == nullptr) return 1;
  // The outer max keeps the count at 1 or more, even when the cursor or the file's limit says 0.
  return std::max(1, std::min(dataCursor->BlobReadAheadCount(), ReadAheadBuffers()));
}

bool TBlobFile::GetBlock(TCacheCursor* dataCursor, int32_t blockNum, bool readAhead,
                         uint8_t direction, TBlock*& block) {
  block = nullptr;
  TBuffer* buffer = nullptr;
  if (!GetBuffer(dataCursor, 0, blockNum, readAhead, direction, buffer)) return false;
  block = static_cast<TBlock*>(buffer);
  return true;
}

bool TBlobFile::RepairHeader(TCacheCursor* dataCursor, bool verifyOnly) {
  return RepairHeader(
      [dataCursor](const AnsiString& message) {
        if (dataCursor != nullptr) dataCursor->LogMessage(message);
      },
      verifyOnly);
}

void TBlobFile::IncIOBlocksUsed() {
  FHeader.NextEndingBlock++;
  FHeader.IsDirty = true;
}

int64_t TBlobFile::BlockOffset(int32_t blockNumber) const noexcept {
  // With 512-byte blocks, block 1 starts at 512, right after the header, and block 2 at 1024.
  return BLOB_HEADER_SIZE + int64_t(blockNumber - 1) * FBlobBlockSize;
}

void TBlobFile::ReadBlock(int32_t blockNumber, TBlock& block) {
  if (blockNumber < 1 || blockNumber > IOBlocksUsed()) RaiseCorrupt();
  std::vector<uint8_t> image(FBlobBlockSize);
  if (auto pending = FPendingBlocks.find(blockNumber); pending != FPendingBlocks.end()) {
    image = pending->second;
  } else if (FPendingSpill.Holds(blockNumber)) {
    if (!FPendingSpill.Read(blockNumber, 1, image.data())) RaiseSpillError(KORVAL_READERR);
  } else {
    ReadAt(BlockOffset(blockNumber), image);
    if (KeepsFileImages()) {
      // The two slots take turns: after reads of 5, 6 and 7 they hold 7 and 6.
      TReadImage& kept = FLastReads[FNextRead++ % std::size(FLastReads)];
      kept.Number = blockNumber;
      kept.Bytes = image;  // as stored, before it is deciphered
    }
  }
  Decipher(image);
  block.Read(image, &FNames);
  block.SetNumber(blockNumber);
  block.SetErrorNames(&FNames);
}

void TBlobFile::WriteBlock(TBlock& block) {
  // A new block must be counted by IncIOBlocksUsed before it can be written.
  if (block.Number() < 1 || block.Number() > IOBlocksUsed()) RaiseCorrupt();
  std::vector<uint8_t> image(FBlobBlockSize);
  block.Write(image);
  Encipher(image);
  // A transaction's blocks wait for its commit; outside one they go now
  // only when the table holds the journal for them (an exclusive table),
  // else they wait for the table's flush, which journals them with the rest.
  if (DataTable()->InTransaction() || !DataTable()->HoldJournalForEarlyWrite()) {
    auto [pending, added] = FPendingBlocks.try_emplace(block.Number());
    pending->second = std::move(image);
    // An image in the map was only replaced: the map has not grown, and the old bytes kept when
    // the block first became pending still match the file.
    if (!added) return;
    if (FPendingSpill.Holds(block.Number())) {
      // Pending already: the image in memory is the newer.
      FPendingSpill.Forget(block.Number());
    } else {
      for (TReadImage& kept : FLastReads)
        if (kept.Number == block.Number()) {
          FPendingOldBytes[kept.Number] = std::move(kept.Bytes);
          kept.Number = 0;
        }
    }
    SpillPendingBlocks();
    return;
  }
  ForgetReadImages();
  WriteAt(BlockOffset(block.Number()), image);
}

void TBlobFile::ForgetReadImages() noexcept {
  // Block numbers start at 1, so 0 marks a slot that matches no block.
  for (TReadImage& kept : FLastReads) kept.Number = 0;
  FPendingOldBytes.clear();
}

// Drops the images but leaves FHeader alone, so blocks allocated meanwhile stay counted until the
// header is read again or reset.
void TBlobFile::DropPendingBlocks() noexcept {
  FPendingBlocks.clear();
  FPendingSpill.Clear();
  ForgetReadImages();
}

void TBlobFile::SpillPendingBlocks() {
  const int64_t margin = std::max(Settings().TransactionCacheMargin, 0);
  // Spilling is all or nothing: with 512-byte blocks and a margin of 4096, eight blocks stay in
  // memory and the ninth sends all nine out. A negative margin counts as 0.
  if (InMemory() || int64_t{FBlobBlockSize} * static_cast<int64_t>(FPendingBlocks.size()) <= margin)
    return;
  // Runs of consecutive blocks, each put in one write and then out of the
  // map (a failure leaves the blocks not put pending in memory). The old
  // bytes kept for them go too: the journal reads those from the file,
  // which nothing writes before the commit.
  const size_t maxRun = std::max<size_t>(SpillCopyBytes / FBlobBlockSize, 1);
  std::vector<uint8_t> run;
  while (!FPendingBlocks.empty()) {
    const auto first = FPendingBlocks.begin();
    auto end = first;
    int32_t count = 0;
    run.clear();
    while (end != FPendingBlocks.end() && end->first == first->first + count &&
           static_cast<size_t>(count) < maxRun) {
      run.insert(run.end(), end->second.begin(), end->second.end());
      ++end;
      ++count;
    }
    if (!FPendingSpill.Put(FileName(), static_cast<int32_t>(FBlobBlockSize), first->first, count,
                           run.data()))
      RaiseSpillError(KORVAL_WRITEERR);
    for (auto it = first; it != end; ++it) FPendingOldBytes.erase(it->first);
    FPendingBlocks.erase(first, end);
  }
}

bool TBlobFile::WritePendingBlocks() {
  if (FPendingBlocks.empty() && FPendingSpill.Empty()) return false;
  // The journal has taken what it needed; the file changes now.
  ForgetReadImages();
  // Runs of consecutive blocks go in one write each.
  std::vector<uint8_t> run;
  int32_t first = 0;
  int32_t last = 0;
  auto writeRun = [&] {
    if (!run.empty()) WriteAt(BlockOffset(first), run);
    run.clear();
  };
  for (const auto& [number, image] : FPendingBlocks) {
    // The empty test matters for block 1: last starts at 0, so 1 looks like a continuation, first
    // would stay 0 and the run would land on the header.
    if (run.empty() || number != last + 1) {
      writeRun();
      first = number;
    }
    last = number;
    run.insert(run.end(), image.begin(), image.end());
  }
  writeRun();
  // Cleared after the last write, so a write that throws leaves these images pending.
  FPendingBlocks.clear();
  const bool read = FPendingSpill.CopyOut(
      std::max<int32_t>(SpillCopyBytes / static_cast<int32_t>(FBlobBlockSize), 1),
      [&](int32_t number, int32_t count, const uint8_t* bytes) {
        WriteAt(BlockOffset(number),
                std::span(bytes, size_t{FBlobBlockSize} * static_cast<size_t>(count)));
      });
  if (!read) RaiseSpillError(KORVAL_READERR);
  return true;
}

// Must run before WritePendingBlocks, which drops the kept old bytes and overwrites the blocks.
// With 3, 4, 5 and 8 pending and old bytes kept for 5, it saves 3 to 4 from the file, 5 from
// memory, then 8 from the file.
bool TBlobFile::JournalPendingBlocks(TRollbackJournal& journal) {
  // In number order: runs of consecutive blocks are saved in one piece.
  int32_t first = 0;
  int32_t last = -1;
  auto saveRun = [&] {
    if (last >= first && first > 0)
      journal.Save(*this, BlockOffset(first), int64_t{last - first + 1} * FBlobBlockSize);
  };
  for (const auto& [number, image] : FPendingBlocks) {
    if (auto old = FPendingOldBytes.find(number);
        old != FPendingOldBytes.end() && old->second.size() == FBlobBlockSize) {
      saveRun();
      journal.Save(*this, BlockOffset(number), FBlobBlockSize, old->second.data());
      // Closes the run: last + 1 is now 0, which is no block number, so the next block starts a
      // new run.
      last = -1;
      continue;
    }
    if (number != last + 1) {
      saveRun();
      first = number;
    }
    last = number;
  }
  saveRun();
  // Spilled blocks: their old bytes read from the file in runs, the journal
  // written now and then, so that they never wait in memory all at once.
  int64_t saved = 0;
  int32_t count = 0;
  const int32_t maxRun =
      std::max<int32_t>(SpillCopyBytes / static_cast<int32_t>(FBlobBlockSize), 1);
  for (int32_t from = 1; FPendingSpill.NextRun(from, maxRun, first, count); from = first + count) {
    journal.Save(*this, BlockOffset(first), int64_t{count} * FBlobBlockSize);
    saved += int64_t{count} * FBlobBlockSize;
    if (saved >= SpillJournalBytes) {
      journal.Write();
      saved = 0;
    }
  }
  return !FPendingBlocks.empty() || !FPendingSpill.Empty();
}

void TBlobFile::AllocateBlock(TBlock& block) {
  const int32_t number = GetNextFreeBlockNumber();
  int32_t next = 0;
  // Equal when the free chain is empty. The limit check comes before the count is raised, so a
  // full table leaves the header unchanged.
  if (number == FHeader.NextEndingBlock) {
    CheckFileLimits();
    IncIOBlocksUsed();
  } else {
    // The caller's block serves as scratch space for the link, which must be read before
    // Initialize wipes it. A bad link raises before the chain's head moves.
    ReadBlock(number, block);
    next = block.NextNumber();
    // A link out of the file, or back to the block itself, would hand the
    // same block out twice.
    if (!ValidBlockNumber(next) || next == number) RaiseCorrupt();
  }
  SetNextFreeBlockNumber(next);
  block.Initialize();
  block.SetNumber(number);
  block.SetErrorNames(&FNames);
  // The cleared block exists in memory alone until the caller writes it.
  block.SetDirty(true);
}

int32_t TBlobFile::CountFreeBlocks() {
  TBlock block(FBlobBlockSize);
  int32_t count = 0;
  for (int32_t n = FHeader.NextFreeBlock; n != 0; n = block.NextNumber()) {
    // Every free block is a block of the file: a longer chain loops.
    if (count >= IOBlocksUsed()) RaiseCorrupt();
    ReadBlock(n, block);
    ++count;
  }
  return count;
}

void TBlobFile::CheckHeader() {
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseError(KORVAL_HEADERCORRUPT, FNames);
}

bool TBlobFile::RepairHeader(const TRepairLog& log, bool verifyOnly) {
  bool sound = true;
  // Logs the fault and returns whether to fix it. The tests below call it last in their
  // conditions, so it runs only when a fault was found.
  const auto fault = [&](const char* message) {
    sound = false;
    log(verifyOnly ? AnsiString(message) : AnsiString(message) + ", error fixed");
    return !verifyOnly;
  };
  int64_t size = GetSize();
  const int64_t excess =
      size > int64_t(BLOB_HEADER_SIZE) ? (size - int64_t(BLOB_HEADER_SIZE)) % FBlobBlockSize : 0;
  if (excess != 0 && fault("BLOB blocks not aligned on even block size boundaries")) {
    size -= excess;
    CutAt(size);
    if (Settings().ForceBufferFlush) Flush();
  }
  // Uses the size after the cut. When only verifying, the division drops the partial block, so
  // both modes expect the same count.
  const int64_t blocks =
      size > int64_t(BLOB_HEADER_SIZE) ? (size - int64_t(BLOB_HEADER_SIZE)) / FBlobBlockSize : 0;
  if (FHeader.NextEndingBlock != blocks + 1 && fault("Physical BLOB block count not correct"))
    FHeader.NextEndingBlock = static_cast<int32_t>(blocks + 1);
  // Has to follow the count's repair, because ValidBlockNumber measures against NextEndingBlock.
  if (!ValidBlockNumber(FHeader.NextFreeBlock) &&
      fault("Invalid free BLOB block pointer in header"))
    FHeader.NextFreeBlock = 0;
  if (!verifyOnly) {
    FHeader.VersionNum = TABLE_FILE_VERSION;
    // Set even when no fault was found; writing the header is left to the caller.
    FHeader.IsDirty = true;
  }
  // Stays false after a successful repair: it tells what was found, not what remains.
  return sound;
}

}  // namespace korval
