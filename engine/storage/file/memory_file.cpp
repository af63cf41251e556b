/*
 * Keeps a file's bytes in a vector of separately allocated chunks, while the base class supplies
 * handles, positions and the logical size. Reads and writes note the handle's position before the
 * base call moves it, then copy the bytes between the caller's buffer and the chunks. A read lets
 * the base decide how many bytes lie before the end; a write grows the chunks, zeroes any gap and
 * only then lets the base record the new size.
 */
#include "engine/storage/file/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace korval {

TMemoryFile::~TMemoryFile() {
  FFileBuffers.clear();
  FFileBufferSize = 0;
}

void TMemoryFile::ResizeFileBuffer(int64_t newSize) {
  if (newSize <= 0) return TrimFileBuffer(0);
  if (newSize <= FFileBufferSize) return;
  // Subtracting 1 first rounds up without overflowing near the top of the range: 65536 gives 1
  // chunk, 65537 gives 2.
  int64_t chunks = (newSize - 1) / MemoryFileChunkSize + 1;
  FFileBuffers.reserve(static_cast<size_t>(chunks));
  while (static_cast<int64_t>(FFileBuffers.size()) < chunks) {
    // Uncleared: no byte of it is below the logical size yet.
    FFileBuffers.push_back(std::make_unique_for_overwrite<uint8_t[]>(MemoryFileChunkSize));
    // Counted chunk by chunk, so the size still matches the vector if a later allocation throws.
    FFileBufferSize += MemoryFileChunkSize;
  }
}

void TMemoryFile::TrimFileBuffer(int64_t keep) noexcept {
  const auto chunks =
      keep <= 0 ? size_t{0} : static_cast<size_t>((keep - 1) / MemoryFileChunkSize + 1);
  while (FFileBuffers.size() > chunks) {
    FFileBuffers.pop_back();
    FFileBufferSize -= MemoryFileChunkSize;
  }
}

void TMemoryFile::CopyFromChunks(int64_t position, uint8_t* dest, int64_t count) const noexcept {
  while (count > 0) {
    int64_t offset = position % MemoryFileChunkSize;
    // A piece ends at the chunk's edge. For position 65530 and count 10 the first piece is 6 bytes
    // at offset 65530, the second 4 bytes at offset 0 of the next chunk.
    int64_t piece = std::min(count, MemoryFileChunkSize - offset);
    std::memcpy(dest, FFileBuffers[position / MemoryFileChunkSize].get() + offset,
                static_cast<size_t>(piece));
    dest += piece;
    position += piece;
    count -= piece;
  }
}

void TMemoryFile::CopyToChunks(int64_t position, const uint8_t* source, int64_t count) noexcept {
  while (count > 0) {
    int64_t offset = position % MemoryFileChunkSize;
    int64_t piece = std::min(count, MemoryFileChunkSize - offset);
    std::memcpy(FFileBuffers[position / MemoryFileChunkSize].get() + offset, source,
                static_cast<size_t>(piece));
    source += piece;
    position += piece;
    count -= piece;
  }
}

void TMemoryFile::ZeroChunks(int64_t position, int64_t count) noexcept {
  while (count > 0) {
    int64_t offset = position % MemoryFileChunkSize;
    int64_t piece = std::min(count, MemoryFileChunkSize - offset);
    std::memset(FFileBuffers[position / MemoryFileChunkSize].get() + offset, 0,
                static_cast<size_t>(piece));
    position += piece;
    count -= piece;
  }
}

int32_t TMemoryFile::CreateNew() {
  std::lock_guard guard(FFileSection);
  ResizeFileBuffer(0);
  return TBaseFile::CreateNew();
}

int32_t TMemoryFile::ReadInSection(int32_t fileHandle, void* buffer, int32_t numBytes) {
  int32_t index = FindHandle(fileHandle);
  if (index < 0) return 0;
  int64_t position = FHandlesList[index].Position;
  int32_t count = TBaseFile::ReadInSection(fileHandle, buffer, numBytes);
  // Bytes below the logical size are always allocated.
  if (count > 0) CopyFromChunks(position, static_cast<uint8_t*>(buffer), count);
  return count;
}

int32_t TMemoryFile::WriteInSection(int32_t fileHandle, const void* buffer, int32_t numBytes) {
  int32_t index = FindHandle(fileHandle);
  if (index < 0 || numBytes < 0) return 0;
  int64_t position = FHandlesList[index].Position;
  // Compared by subtraction, because position + numBytes could itself overflow.
  if (position < 0 || position > std::numeric_limits<int64_t>::max() - numBytes) return 0;
  int64_t newEnd = position + numBytes;
  if (numBytes == 0 && position == 0) ResizeFileBuffer(0);
  // Grow first, so that a failed allocation leaves the file as it was.
  try {
    ResizeFileBuffer(newEnd);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // A write (or an extension by an empty write) past the end: the gap reads
  // zeros, never what a cut left there or a fresh chunk holds.
  if (position > FFileSize) ZeroChunks(FFileSize, position - FFileSize);
  // The zeroing above needs the old FFileSize, so the base call that changes the size must follow
  // it.
  int32_t written = TBaseFile::WriteInSection(fileHandle, buffer, numBytes);
  if (written > 0) CopyToChunks(position, static_cast<const uint8_t*>(buffer), written);
  return written;
}

}  // namespace korval
