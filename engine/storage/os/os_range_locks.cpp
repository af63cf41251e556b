#include "engine/storage/os/os_range_locks.h"

#include <iterator>

namespace korval {

namespace {

// The last byte of a valid range; false for an empty range or one that
// passes the largest 64-bit offset.
bool LastByteOf(int64_t offset, int64_t length, int64_t& lastByte) noexcept {
  return length > 0 && !__builtin_add_overflow(offset, length - 1, &lastByte);
}

}  // namespace

TRangeLockTable::TCheck TRangeLockTable::Check(int64_t offset, int64_t length) {
  int64_t lastByte = 0;
  if (!LastByteOf(offset, length, lastByte)) return TCheck::Invalid;
  // The first range starting above offset must start above lastByte, and
  // the one before it (starting at or below offset) must end below offset.
  const auto above = FEntries.upper_bound(offset);
  if (above != FEntries.end() && above->first <= lastByte) return TCheck::Taken;
  if (above != FEntries.begin() && std::prev(above)->second >= offset) return TCheck::Taken;
  if (FSpare.empty()) {
    // A node handle exists only for an entry that was in a map: the range's
    // own key is free, so the entry is made there and taken out again.
    FSpare = FEntries.extract(FEntries.emplace_hint(above, offset, lastByte));
  }
  return TCheck::Free;
}

void TRangeLockTable::Insert(int64_t offset, int64_t length) noexcept {
  // Check reserved the node: this insertion does not allocate.
  FSpare.key() = offset;
  FSpare.mapped() = offset + (length - 1);
  FEntries.insert(std::move(FSpare));
}

bool TRangeLockTable::FindExact(int64_t offset, int64_t length, TPosition& at) const noexcept {
  int64_t lastByte = 0;
  if (!LastByteOf(offset, length, lastByte)) return false;
  at = FEntries.find(offset);
  return at != FEntries.end() && at->second == lastByte;
}

void TRangeLockTable::Erase(TPosition at) noexcept {
  if (FSpare.empty())
    FSpare = FEntries.extract(at);
  else
    FEntries.erase(at);
}

bool TRangeLockTable::Lock(int64_t offset, int64_t length) {
  if (Check(offset, length) != TCheck::Free) return false;
  Insert(offset, length);
  return true;
}

bool TRangeLockTable::Unlock(int64_t offset, int64_t length) noexcept {
  TPosition at;
  if (!FindExact(offset, length, at)) return false;
  Erase(at);
  return true;
}

}  // namespace korval
