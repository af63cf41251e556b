#include "engine/storage/os/os_range_locks.h"

#include <algorithm>

namespace korval {

// Entries are kept by first byte from the highest down: record locks lie at
// offsets that fall as record numbers rise, so a run of new records (an
// append, a transaction) adds at the end instead of shifting every entry.
bool TRangeLockTable::Find(int64_t offset, size_t& index) const noexcept {
  const auto it = std::lower_bound(
      FEntries.begin(), FEntries.end(), offset,
      [](const TFileLockEntry& entry, int64_t value) { return entry.Offset > value; });
  index = static_cast<size_t>(it - FEntries.begin());
  return it != FEntries.end() && it->Offset == offset;
}

TRangeLockTable::TCheck TRangeLockTable::Check(int64_t offset, int64_t length, size_t& slot) {
  int64_t lastByte = 0;
  if (length <= 0 || __builtin_add_overflow(offset, length - 1, &lastByte)) return TCheck::Invalid;
  Find(offset, slot);
  // The entry at slot starts at or below offset, the one before it above.
  if (slot < FEntries.size() && FEntries[slot].LastByte >= offset) return TCheck::Taken;
  if (slot > 0 && FEntries[slot - 1].Offset <= lastByte) return TCheck::Taken;
  // Room grows geometrically: reserving one more each time would copy the
  // whole table on every lock.
  if (FEntries.size() == FEntries.capacity())
    FEntries.reserve(std::max<size_t>(16, FEntries.capacity() * 2));
  return TCheck::Free;
}

void TRangeLockTable::Insert(size_t slot, int64_t offset, int64_t length) noexcept {
  // Room was reserved by Check: this insertion does not allocate.
  FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(slot),
                  TFileLockEntry{offset, offset + (length - 1), length});
}

bool TRangeLockTable::FindExact(int64_t offset, int64_t length, size_t& index) const noexcept {
  return Find(offset, index) && FEntries[index].Length == length;
}

void TRangeLockTable::Erase(size_t index) noexcept {
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TRangeLockTable::Lock(int64_t offset, int64_t length) {
  size_t slot = 0;
  if (Check(offset, length, slot) != TCheck::Free) return false;
  Insert(slot, offset, length);
  return true;
}

bool TRangeLockTable::Unlock(int64_t offset, int64_t length) noexcept {
  size_t index = 0;
  if (!FindExact(offset, length, index)) return false;
  Erase(index);
  return true;
}

}  // namespace korval
