/*
 * Stores a byte string across linked file blocks and reads it back. Reading walks the chain first
 * and decompresses the collected bytes afterwards; writing compresses first, then fills the blocks
 * already linked before it allocates new ones. Both directions pass the blocks they follow through
 * TVisited, which stops loops. A caller has to keep the block number that writing returns, since
 * it is the only way back to a new chain.
 */
#include "engine/storage/blob/blob_chain.h"

#include <algorithm>

#include "engine/storage/errors/error_codes.h"

namespace korval {

namespace {

// Remembers the blocks a walk has visited.
class TVisited {
public:
  explicit TVisited(TBlobFile& file) : FFile(file) {}

  // The next block of the chain: in the file (which may have grown) and not
  // seen before.
  void Enter(int32_t blockNumber) {
    // Block number 0 means "no block" in links, so it can never be entered.
    if (blockNumber == 0 || !FFile.ValidBlockNumber(blockNumber))
      RaiseError(KORVAL_MEMOCORRUPT, FFile.ErrorNames());
    // Sized one above the block count so that a block number is its own index: ten blocks need
    // slots 0 to 10. Growing keeps the earlier marks, which matters when writing allocates blocks
    // during the walk.
    if (size_t(blockNumber) >= FSeen.size()) FSeen.resize(size_t(FFile.IOBlocksUsed()) + 1);
    if (FSeen[size_t(blockNumber)]) RaiseError(KORVAL_MEMOCORRUPT, FFile.ErrorNames());
    FSeen[size_t(blockNumber)] = true;
  }

private:
  TBlobFile& FFile;
  std::vector<bool> FSeen;
};

// The given hooks, else the active engine's, else the built-in zlib.
TEngineHooks& HooksOrDefault(TEngineHooks* hooks) {
  // One instance shared by all calls that find neither given hooks nor an active engine.
  static TEngineHooks builtIn;
  if (hooks == nullptr) hooks = ActiveEngineHooks();
  return hooks != nullptr ? *hooks : builtIn;
}

}  // namespace

namespace {

TBlobChainRead WalkBlobChain(TBlobFile& file, int32_t firstBlock, int32_t signature,
                             std::vector<uint8_t>& contents) {
  if (firstBlock == 0) return TBlobChainRead::Read;
  TVisited visited(file);
  visited.Enter(firstBlock);
  TBlock block(file.BlobBlockSize());
  file.ReadBlock(firstBlock, block);
  // Must come before the length is used: with another signature, TotalLength does not describe the
  // BLOB the record means. Later blocks carry signature 0 and are not compared.
  if (block.Signature() != signature) return TBlobChainRead::Stale;
  const int32_t total = block.TotalLength();
  if (total < 0) RaiseError(KORVAL_MEMOCORRUPT, file.ErrorNames());
  const size_t dataSize = block.DataSize();
  // Never more than the file's blocks can hold, whatever TotalLength says.
  contents.reserve(std::min<size_t>(size_t(total), dataSize * size_t(file.IOBlocksUsed())));
  size_t remaining = size_t(total);
  while (remaining > 0) {
    const size_t want = std::min(dataSize, remaining);
    const size_t at = contents.size();
    contents.resize(at + want);
    const size_t got = block.GetBlockData(0, static_cast<uint16_t>(want), contents.data() + at);
    // Cuts off what the block did not deliver, so contents holds only bytes really read.
    contents.resize(at + got);
    remaining -= got;
    // A short block or a missing link leaves remaining above 0, which is reported as an error
    // after the loop.
    if (got < want || remaining == 0 || block.NextNumber() == 0) break;
    const int32_t next = block.NextNumber();
    visited.Enter(next);
    file.ReadBlock(next, block);
  }
  if (remaining > 0) RaiseError(KORVAL_ENDOFBLOB, file.ErrorNames());
  return TBlobChainRead::Read;
}

}  // namespace

TBlobChainRead ReadBlobChain(TBlobFile& file, int32_t firstBlock, int32_t signature,
                             uint8_t compression, TEngineHooks* hooks,
                             std::vector<uint8_t>& contents) {
  contents.clear();
  TBlobChainRead result;
  try {
    result = WalkBlobChain(file, firstBlock, signature, contents);
  } catch (...) {
    contents.clear();
    throw;
  }
  if (result == TBlobChainRead::Stale) contents.clear();
  // Empty contents are skipped because writing never compresses them either.
  if (result == TBlobChainRead::Read && compression > 0 && !contents.empty()) {
    std::vector<uint8_t> plain;
    HooksOrDefault(hooks).Decompress(contents.data(), static_cast<int32_t>(contents.size()), plain);
    contents = std::move(plain);
  }
  return result;
}

int32_t WriteBlobChain(TBlobFile& file, int32_t firstBlock, int32_t signature, uint8_t compression,
                       TEngineHooks* hooks, const std::vector<uint8_t>& contents) {
  std::vector<uint8_t> compressed;
  const std::vector<uint8_t>* stored = &contents;
  if (compression > 0 && !contents.empty()) {
    HooksOrDefault(hooks).Compress(contents.data(), static_cast<int32_t>(contents.size()),
                                   compression, compressed);
    stored = &compressed;
  }
  if (stored->size() > size_t(INT32_MAX)) RaiseError(KORVAL_INVALIDBLOBLEN, file.ErrorNames());
  TBlock block(file.BlobBlockSize());
  TVisited visited(file);
  if (firstBlock != 0) {
    visited.Enter(firstBlock);
    file.ReadBlock(firstBlock, block);
  } else if (stored->empty()) {
    return 0;
  } else {
    file.AllocateBlock(block);
    firstBlock = block.Number();
  }
  block.SetSignature(signature);
  block.SetTotalLength(static_cast<int32_t>(stored->size()));
  if (stored->empty()) {
    file.WriteBlock(block);
    return firstBlock;
  }
  // With blocks of 512 bytes, 494 hold data, so 1000 bytes are written as 494, 494 and 12.
  const size_t dataSize = block.DataSize();
  size_t written = 0;
  TBlock next(file.BlobBlockSize());
  for (;;) {
    const size_t count = std::min(dataSize, stored->size() - written);
    block.PutBlockData(0, static_cast<uint16_t>(count), stored->data() + written);
    written += count;
    if (written == stored->size()) break;
    // Links left from earlier contents are reused first; a block is allocated only where the old
    // chain ends.
    if (block.NextNumber() != 0) {
      visited.Enter(block.NextNumber());
      file.ReadBlock(block.NextNumber(), next);
    } else {
      file.AllocateBlock(next);
      visited.Enter(next.Number());
    }
    block.SetNextNumber(next.Number());
    next.SetPrevNumber(block.Number());
    next.SetSignature(0);
    next.SetTotalLength(0);
    // Written only now because the number of the following block had to be known first.
    file.WriteBlock(block);
    block.Copy(next);
    // The buffer now stands for the following block, so the next write must go to that block's
    // number.
    block.SetNumber(next.Number());
  }
  file.WriteBlock(block);
  return firstBlock;
}

}  // namespace korval
