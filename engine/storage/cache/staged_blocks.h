#pragma once
// TStagedBlocks: a look at blocks of a file's staged bytes (the rest of its
// last forward read) that a copy of any one of them would take from there
// without a change check: staged, inside the trusted window, and not cached
// with a change of this process (a clean cached block holds the same bytes).
// A forward walk serves its next records from here instead of asking the
// file for each one.
//
// The view lasts while the file's count of staging changes stays what it
// was when the view was taken: the count moves whenever the staged bytes end
// or are replaced, whenever the cache lists or unlists a block and whenever
// it queues a changed one, so a block that was not cached with a change then
// still is not, and the bytes still lie where the view points.

#include <cstddef>
#include <cstdint>

namespace korval {

struct TStagedBlocks {
  const uint8_t* Bytes = nullptr;  // block First
  int32_t First = 0;
  int32_t Count = 0;  // 0: no view
  size_t Stride = 0;  // bytes from one block to the next
  size_t Length = 0;  // bytes of a block that a copy takes
  const uint64_t* Changes = nullptr;  // the file's count; set when Count > 0
  uint64_t Seen = 0;

  bool Holds(int32_t number) const noexcept {
    return static_cast<uint32_t>(number - First) < static_cast<uint32_t>(Count) &&
           *Changes == Seen;
  }
  const uint8_t* Block(int32_t number) const noexcept {
    return Bytes + static_cast<size_t>(number - First) * Stride;
  }
};

}  // namespace korval
