/*
 * Stores blocks at offsets computed from their numbers and tracks in a bitmap which of them are
 * current. Put creates the file when there is none and marks blocks only after their write
 * succeeds; NextRun finds held stretches for Read, and Forget drops blocks singly. Forgetting the
 * last block closes the file, so the next Put starts a new one and may use another block size.
 */
#include "engine/storage/cache/spill_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>

#include "engine/storage/os/os_last_error.h"

namespace korval {

bool TSpillFile::Put(std::string_view besideName, int32_t blockSize, int32_t first, int32_t count,
                     const uint8_t* bytes) {
  if (count <= 0) return true;
  if (blockSize <= 0 || first <= 0 || (FFile && blockSize != FBlockSize)) {
    SetLastOSError(EINVAL);
    return false;
  }
  if (!FFile) {
    FFile = CreateUnnamedFileBesideAnsi(besideName);
    if (!FFile) return false;
    FBlockSize = blockSize;
  }
  const int64_t total = int64_t{count} * blockSize;
  if (total > INT32_MAX) {
    SetLastOSError(EINVAL);
    return false;
  }
  if (WriteFileAtAnsi(FFile.get(), int64_t{first - 1} * blockSize, bytes,
                      static_cast<int32_t>(total)) != total)
    return false;
  // Bits are indexed by the block number itself, so bit 0 of word 0 stays unused: block 64 is bit
  // 0 of word 1.
  const size_t lastWord = static_cast<size_t>(first + count - 1) / 64;
  if (FHeld.size() <= lastWord) FHeld.resize(lastWord + 1, 0);
  for (int32_t n = first; n < first + count; ++n) {
    uint64_t& word = FHeld[static_cast<size_t>(n) / 64];
    const uint64_t bit = uint64_t{1} << (static_cast<size_t>(n) % 64);
    // Rewriting a held block must not count it twice, or Forget would never bring FCount to zero.
    if ((word & bit) == 0) ++FCount;
    word |= bit;
  }
  return true;
}

bool TSpillFile::Read(int32_t first, int32_t count, uint8_t* bytes) const {
  const int64_t total = int64_t{count} * FBlockSize;
  if (!FFile || first <= 0 || count <= 0 || total > INT32_MAX) {
    SetLastOSError(EINVAL);
    return false;
  }
  const int32_t got = ReadFileAtAnsi(FFile.get(), int64_t{first - 1} * FBlockSize, bytes,
                                     static_cast<int32_t>(total));
  if (got == total) return true;
  // A short read is not a failed call, so EIO is set here for the caller.
  if (got >= 0) SetLastOSError(EIO);
  return false;
}

void TSpillFile::Forget(int32_t number) noexcept {
  if (!Holds(number)) return;
  const auto n = static_cast<size_t>(number);
  FHeld[n / 64] &= ~(uint64_t{1} << (n % 64));
  if (--FCount == 0) Clear();
}

bool TSpillFile::NextRun(int32_t from, int32_t maxCount, int32_t& first,
                         int32_t& count) const noexcept {
  if (FCount == 0 || maxCount <= 0) return false;
  size_t n = static_cast<size_t>(std::max(from, 1));
  const size_t end = FHeld.size() * 64;
  // The first held number: a word at a time.
  while (n < end) {
    // The shift drops numbers below n: from 70, word 1 moves right by 6, and a lowest set bit at 3
    // gives block 73.
    const uint64_t word = FHeld[n / 64] >> (n % 64);
    if (word != 0) {
      n += static_cast<size_t>(std::countr_zero(word));
      break;
    }
    n = (n / 64 + 1) * 64;
  }
  if (n >= end) return false;
  first = static_cast<int32_t>(n);
  count = 0;
  while (count < maxCount && Holds(first + count)) ++count;
  return true;
}

void TSpillFile::Clear() noexcept {
  FHeld.clear();
  FHeld.shrink_to_fit();
  FCount = 0;
  if (FFile) CloseFileAnsi(FFile);
  FFile.reset();
}

}  // namespace korval
