#pragma once
// TSpillFile: the changed blocks of a transaction that its cache has no room
// for, kept in an unnamed file of the transaction beside the table file until
// the commit writes them to the table or a rollback drops them. Nothing of
// it reaches the table files before the commit, so other processes never see
// it; a crash leaves nothing behind (the file has no name).
//
// Block n lies at (n - 1) x BlockSize, as in the table file past its header:
// the file is sparse, and a bitmap of block numbers is all the index it
// needs. The bytes are each block's stored form (what a flush writes: encoded
// and enciphered), so the commit copies them to the table as they are.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/os/os_files.h"

namespace korval {

// Bytes a commit copies from a spill file in one read and one write, and
// bytes of old contents the journal saves between two of its writes when it
// saves those of spilled blocks.
inline constexpr int32_t SpillCopyBytes = 1 << 20;
// Runs apart by at most this many bytes of blocks not held are read back in
// one piece (the bytes between them read and passed over).
inline constexpr int32_t SpillGapBytes = 64 << 10;
inline constexpr int64_t SpillJournalBytes = 4 << 20;

class TSpillFile {
public:
  // Whether block `number`'s latest bytes are here.
  bool Holds(int32_t number) const noexcept {
    const auto n = static_cast<size_t>(number);
    return number > 0 && n / 64 < FHeld.size() && ((FHeld[n / 64] >> (n % 64)) & 1) != 0;
  }
  // Blocks held.
  int32_t Count() const noexcept { return FCount; }
  bool Empty() const noexcept { return FCount == 0; }
  int32_t BlockSize() const noexcept { return FBlockSize; }

  // Writes `count` blocks numbered from `first` (count x blockSize bytes),
  // which are held from then on. The file is made beside the file named
  // `besideName` at the first write. False, with the last operating-system
  // error, when it cannot be made or written (nothing is then held anew).
  bool Put(std::string_view besideName, int32_t blockSize, int32_t first, int32_t count,
           const uint8_t* bytes);
  // Reads `count` held blocks from `first` into `bytes`; false with the last
  // operating-system error when the read fails or comes short.
  bool Read(int32_t first, int32_t count, uint8_t* bytes) const;
  // Block `number` is held no more (its bytes here are stale or written).
  void Forget(int32_t number) noexcept;
  // The first run of consecutive held blocks numbered `from` or above, at
  // most `maxCount` long: false when there is none.
  bool NextRun(int32_t from, int32_t maxCount, int32_t& first, int32_t& count) const noexcept;
  // Hands every held run, in number order and at most `maxCount` blocks
  // long, to write(first, count, bytes) and forgets it once written; false,
  // with the last operating-system error, when a run cannot be read back
  // (that run and those after it are still held).
  template <typename Write>
  bool CopyOut(int32_t maxCount, Write&& write) {
    std::unique_ptr<uint8_t[]> bytes;
    size_t room = 0;
    return CopyOut(
        maxCount,
        [&](size_t size) {
          if (size > room) {
            bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
            room = size;
          }
          return bytes.get();
        },
        std::forward<Write>(write));
  }
  // The same, each run read into room(size), at least `size` bytes that
  // stay the caller's (a file's spills and flushes share one such room).
  // Close runs that fit in maxCount blocks together are read in one piece
  // (the file is as long as its last held block, so the read is whole),
  // then handed on one by one.
  template <typename Room, typename Write>
  bool CopyOut(int32_t maxCount, Room&& room, Write&& write) {
    // Read fills every byte it reports read, so the room is not cleared.
    const int32_t maxGap = std::max(SpillGapBytes / std::max(FBlockSize, 1), 0);
    int32_t first = 0;
    int32_t count = 0;
    bool more = NextRun(1, maxCount, first, count);
    while (more) {
      const int32_t start = first;
      int32_t end = first + count;  // one past the piece's last block
      // The runs of the piece, as (first, count), in number order.
      FPieceRuns.clear();
      FPieceRuns.push_back({first, count});
      while (NextRun(end, maxCount, first, count) && first - end <= maxGap &&
             int64_t{first} + count - start <= maxCount) {
        FPieceRuns.push_back({first, count});
        end = first + count;
      }
      const size_t blockSize = static_cast<size_t>(FBlockSize);
      uint8_t* bytes = room(static_cast<size_t>(end - start) * blockSize);
      if (!Read(start, end - start, bytes)) return false;
      for (const auto& [runFirst, runCount] : FPieceRuns) {
        write(
            runFirst, runCount,
            static_cast<const uint8_t*>(bytes + static_cast<size_t>(runFirst - start) * blockSize));
        for (int32_t n = runFirst; n < runFirst + runCount; ++n) Forget(n);
      }
      more = NextRun(end, maxCount, first, count);
    }
    return true;
  }
  // Forgets every block and closes the file (the system frees its space).
  void Clear() noexcept;

private:
  TOSFileHandle FFile;
  int32_t FBlockSize = 0;
  int32_t FCount = 0;
  std::vector<uint64_t> FHeld;  // bit n: block n is held
  std::vector<std::pair<int32_t, int32_t>> FPieceRuns;  // CopyOut's, kept for its room
};

}  // namespace korval
