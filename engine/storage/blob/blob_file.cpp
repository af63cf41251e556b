#include "engine/storage/blob/blob_file.h"

#include <stdexcept>
#include <vector>

#include "engine/storage/errors/error_codes.h"

namespace korval {

TBlobFile::TBlobFile(TTableFileParams params, uint32_t blobBlockSize, TFileRegistry* registry)
    : TTableFile(std::move(params), registry),
      FBlobBlockSize(blobBlockSize),
      FNames(FParams.Names()) {
  if (blobBlockSize <= BLOCK_HEADER_SIZE) throw std::invalid_argument("BLOB block size too small");
}

void TBlobFile::RaiseCorrupt() const { RaiseError(KORVAL_MEMOCORRUPT, FNames); }

void TBlobFile::OpenFile() {
  TEngineFile::OpenFile();
  try {
    FHeader = {};
    ReadHeader();
    CheckFileVersion(FParams, FHeader.VersionNum, FHeader.FileSignature);
  } catch (...) {
    TEngineFile::CloseFile();
    throw;
  }
}

void TBlobFile::CreateFile() {
  TEngineFile::CreateFile();
  FHeader = {};
  FHeader.VersionNum = TABLE_FILE_VERSION;
  FHeader.FileSignature = FParams.SignatureDigest;
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = true;
}

void TBlobFile::ReadHeader() {
  std::vector<uint8_t> bytes(BLOB_HEADER_SIZE);
  ReadAt(0, bytes);
  FParams.Decipher(bytes);
  FHeader = DecodeBlobHeader(bytes, &FNames);
  FHeader.IsDirty = false;
}

bool TBlobFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  FHeader.UpdateStamp++;
  std::vector<uint8_t> bytes(BLOB_HEADER_SIZE);
  EncodeBlobHeader(FHeader, bytes);
  FParams.Encipher(bytes);
  WriteAt(0, bytes);
  FHeader.IsDirty = false;
  return true;
}

void TBlobFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp++;
  FHeader.IsDirty = true;
}

void TBlobFile::ClearHeader() {
  CutAt(BLOB_HEADER_SIZE);
  FHeader.VersionNum = TABLE_FILE_VERSION;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = true;
}

bool TBlobFile::CheckForChanges() {
  const int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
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

void TBlobFile::CheckFileLimits() const {
  const int64_t size = HeaderSize() + int64_t(IOBlocksUsed()) * FBlobBlockSize;
  if (FParams.MaximumFileSize > 0 && size > FParams.MaximumFileSize)
    RaiseError(KORVAL_TABLEFULL, FNames);
}

void TBlobFile::IncIOBlocksUsed() {
  FHeader.NextEndingBlock++;
  FHeader.IsDirty = true;
}

int64_t TBlobFile::BlockOffset(int32_t blockNumber) const noexcept {
  return BLOB_HEADER_SIZE + int64_t(blockNumber - 1) * FBlobBlockSize;
}

void TBlobFile::ReadBlock(int32_t blockNumber, TBlock& block) {
  if (blockNumber < 1 || blockNumber > IOBlocksUsed()) RaiseCorrupt();
  std::vector<uint8_t> image(FBlobBlockSize);
  ReadAt(BlockOffset(blockNumber), image);
  FParams.Decipher(image);
  block.Read(image, &FNames);
  block.SetNumber(blockNumber);
  block.SetErrorNames(&FNames);
}

void TBlobFile::WriteBlock(TBlock& block) {
  if (block.Number() < 1 || block.Number() > IOBlocksUsed()) RaiseCorrupt();
  std::vector<uint8_t> image(FBlobBlockSize);
  block.Write(image);
  FParams.Encipher(image);
  WriteAt(BlockOffset(block.Number()), image);
}

void TBlobFile::AllocateBlock(TBlock& block) {
  const int32_t number = GetNextFreeBlockNumber();
  int32_t next = 0;
  if (number == FHeader.NextEndingBlock) {
    CheckFileLimits();
    IncIOBlocksUsed();
  } else {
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

void TBlobFile::CheckHeader() const {
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseError(KORVAL_HEADERCORRUPT, FNames);
}

bool TBlobFile::RepairHeader(const TRepairLog& log, bool verifyOnly) {
  bool sound = true;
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
    if (FParams.ForceBufferFlush) Flush();
  }
  const int64_t blocks =
      size > int64_t(BLOB_HEADER_SIZE) ? (size - int64_t(BLOB_HEADER_SIZE)) / FBlobBlockSize : 0;
  if (FHeader.NextEndingBlock != blocks + 1 && fault("Physical BLOB block count not correct"))
    FHeader.NextEndingBlock = static_cast<int32_t>(blocks + 1);
  if (!ValidBlockNumber(FHeader.NextFreeBlock) &&
      fault("Invalid free BLOB block pointer in header"))
    FHeader.NextFreeBlock = 0;
  if (!verifyOnly) {
    FHeader.VersionNum = TABLE_FILE_VERSION;
    FHeader.IsDirty = true;
  }
  return sound;
}

}  // namespace korval
