#pragma once
// TCacheContents (TBufferedFile::Contents()): what a file's cache holds, for
// the table's memory accounting and for tests. Asking changes nothing.

#include "engine/storage/cache/buffered_file.h"

namespace korval {

class TCacheContents {
public:
  explicit TCacheContents(const TBufferedFile& file) noexcept : FFile(file) {}

  size_t BufferCount() const noexcept { return FFile.BufferCount(); }
  int32_t BufferCapacity() const noexcept { return FFile.BufferCapacity(); }
  size_t WriteBufferCount() const noexcept { return FFile.WriteBufferCount(); }
  // Blocks dropped while held and not yet released.
  size_t DroppedBufferCount() const noexcept { return FFile.DroppedBufferCount(); }
  // The cached block of that number, or nullptr.
  TBuffer* FindCachedBuffer(int32_t number) const noexcept {
    return FFile.FindCachedBuffer(number);
  }
  // While it stays, each block the cache lists is still listed under its
  // number, where a fetch finds it (TBlockIndex::ListStamp).
  uint64_t BlockListStamp() const noexcept { return FFile.BlockListStamp(); }
  // Slots of the index that finds the cached blocks by number (16 bytes
  // each): its own memory, which CachedBytes does not count.
  size_t BlockIndexSlots() const noexcept { return FFile.BlockIndexSlots(); }
  // Bytes the cached blocks hold (allocations), for memory accounting.
  int64_t CachedBytes() const noexcept { return FFile.CachedBytes(); }
  // Changed blocks of the transaction kept in its spill file.
  int32_t SpilledBufferCount() const noexcept { return FFile.SpilledBufferCount(); }
  // The most blocks the cache holds inside a transaction before it spills:
  // GetMaxBuffers plus the margin's worth of blocks.
  int32_t SpillLimit() const { return FFile.SpillLimit(); }

private:
  const TBufferedFile& FFile;
};

inline const TCacheContents TBufferedFile::Contents() const noexcept {
  return TCacheContents(*this);
}

}  // namespace korval
