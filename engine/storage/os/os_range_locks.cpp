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
  const TPosition above = FirstAbove(offset);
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
  FEntries.insert(FirstAbove(offset), std::move(FSpare));
}

bool TRangeLockTable::FindExact(int64_t offset, int64_t length, TPosition& at) const noexcept {
  int64_t lastByte = 0;
  if (!LastByteOf(offset, length, lastByte)) return false;
  // Releases come mostly at either end (the newest or the oldest lock).
  if (FEntries.empty()) return false;
  if (offset == FEntries.begin()->first)
    at = FEntries.begin();
  else if (offset == FEntries.rbegin()->first)
    at = std::prev(FEntries.end());
  else
    at = FEntries.find(offset);
  return at != FEntries.end() && at->second == lastByte;
}

TRangeLockTable::TPosition TRangeLockTable::FirstAbove(int64_t offset) const noexcept {
  // Runs of locks mostly grow at either end (record bytes fall as record
  // numbers rise): those places are found without a search.
  if (FEntries.empty() || offset < FEntries.begin()->first) return FEntries.begin();
  if (offset >= FEntries.rbegin()->first) return FEntries.end();
  return FEntries.upper_bound(offset);
}

bool TRangeLockTable::NextIsExact(TPosition at, const TByteRange& range) const noexcept {
  int64_t lastByte = 0;
  const TPosition next = std::next(at);
  return next != FEntries.end() && next->first == range.Offset &&
         LastByteOf(range.Offset, range.Length, lastByte) && next->second == lastByte;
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
