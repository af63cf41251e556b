#pragma once
// In-memory files: the files of the in-memory database. The bytes live in
// 65536-byte chunks (byte n in chunk n / 65536 at n % 65536); the chunk
// buffer grows in whole chunks and shrinks only when asked
// (ResizeFileBuffer to nothing, TrimFileBuffer).
//
// Invariant: every byte below the logical size was written or zeroed; bytes
// at or beyond it are never read and hold anything. A write that starts
// past the end zeroes the gap first, so a file that is cut short and then
// extended reads zeros there, and a fresh chunk is not cleared whole for
// the few bytes a small file puts into it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file/base_file.h"

namespace korval {

inline constexpr int64_t MemoryFileChunkSize = 65536;

class TMemoryFile : public TBaseFile {
public:
  TMemoryFile() = default;
  ~TMemoryFile() override;

  // Frees every chunk, then opens the first handle of an empty file.
  int32_t CreateNew() override;

  // Bytes allocated: always a multiple of 65536.
  int64_t FileBufferSize() const noexcept { return FFileBufferSize; }
  // newSize <= 0 frees every chunk; otherwise grows the buffer to newSize
  // rounded up to whole chunks (never shrinks), the new chunks uncleared.
  // May throw std::bad_alloc.
  void ResizeFileBuffer(int64_t newSize);
  // Frees the chunks past those that hold the first `keep` bytes.
  void TrimFileBuffer(int64_t keep) noexcept;

protected:
  int32_t ReadInSection(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  // The bytes written (what Write returns); 0 for a handle that is not
  // open, a negative position or count, and when the memory for the bytes
  // cannot be had (the file is then unchanged).
  int32_t WriteInSection(int32_t fileHandle, const void* buffer, int32_t numBytes) override;

  // Copies between the chunks and a flat buffer, chunk by chunk.
  void CopyFromChunks(int64_t position, uint8_t* dest, int64_t count) const noexcept;
  void CopyToChunks(int64_t position, const uint8_t* source, int64_t count) noexcept;
  void ZeroChunks(int64_t position, int64_t count) noexcept;

  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
  int64_t FFileBufferSize = 0;
};

}  // namespace korval
