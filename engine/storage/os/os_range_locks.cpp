#include "engine/storage/os/os_range_locks.h"

#include <climits>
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
  // The first entry starting above offset must start above lastByte, and
  // the one before it (starting at or below offset) must end below offset.
  const auto above = FirstAbove(offset);
  if (above != FEntries.end() && above->first <= lastByte) return TCheck::Taken;
  if (above != FEntries.begin() && std::prev(above)->second.Last >= offset) return TCheck::Taken;
  // The range's own first byte is no key.
  ReserveSpare(above, offset);
  return TCheck::Free;
}

void TRangeLockTable::ReserveSpare(TEntries::const_iterator hint, int64_t freeKey) {
  // A node handle exists only for an entry that was in a map: the entry is
  // made at a free key and taken out again.
  if (FSpare.empty()) FSpare = FEntries.extract(FEntries.emplace_hint(hint, freeKey, TEntry{}));
}

void TRangeLockTable::Insert(int64_t offset, int64_t length, bool units) noexcept {
  const int64_t lastByte = offset + (length - 1);
  const auto above = FirstAbove(offset);
  units = units || length == 1;
  FCount += units ? static_cast<size_t>(length) : 1;
  if (units) {
    // One-byte ranges next to a run of them join it, without a node.
    const bool joinsAbove = lastByte < INT64_MAX && above != FEntries.end() &&
                            above->second.Units && above->first == lastByte + 1;
    if (offset > INT64_MIN && above != FEntries.begin()) {
      const auto below = FEntries.erase(std::prev(above), std::prev(above));  // mutable
      if (below->second.Units && below->second.Last == offset - 1) {
        below->second.Last = joinsAbove ? above->second.Last : lastByte;
        if (joinsAbove) {
          if (FSpare.empty())
            FSpare = FEntries.extract(above);
          else
            FEntries.erase(above);
        }
        return;
      }
    }
    if (joinsAbove) {
      auto node = FEntries.extract(above);
      node.key() = offset;
      FEntries.insert(std::move(node));
      return;
    }
  }
  // Check reserved the node: this insertion does not allocate.
  FSpare.key() = offset;
  FSpare.mapped() = TEntry{lastByte, units};
  FEntries.insert(above, std::move(FSpare));
}

bool TRangeLockTable::FindExact(int64_t offset, int64_t length, TPosition& at) {
  int64_t lastByte = 0;
  if (!LastByteOf(offset, length, lastByte) || FEntries.empty()) return false;
  // The entry that holds offset: the last one starting at or below it.
  // Releases come mostly at either end (the newest or the oldest lock),
  // where FirstAbove finds it without a search.
  const auto above = FirstAbove(offset);
  if (above == FEntries.begin()) return false;
  const auto entry = std::prev(above);
  if (entry->second.Last < offset) return false;
  if (entry->second.Units) {
    // One byte of the run, or several: each a one-byte range held.
    if (lastByte > entry->second.Last) return false;
    // Erasing bytes inside the run splits it.
    if (offset > entry->first && lastByte < entry->second.Last) ReserveSpare(above, lastByte + 1);
  } else if (entry->first != offset || entry->second.Last != lastByte) {
    return false;
  }
  at = TPosition{entry, offset, lastByte};
  return true;
}

bool TRangeLockTable::HoldsRangeAt(int64_t offset) const noexcept {
  const auto above = FirstAbove(offset);
  if (above == FEntries.begin()) return false;
  const auto entry = std::prev(above);
  return entry->first == offset || (entry->second.Units && entry->second.Last >= offset);
}

TRangeLockTable::TEntries::const_iterator TRangeLockTable::FirstAbove(
    int64_t offset) const noexcept {
  // Runs of locks mostly grow at either end (record bytes fall as record
  // numbers rise): those places are found without a search.
  if (FEntries.empty() || offset < FEntries.begin()->first) return FEntries.begin();
  if (offset >= FEntries.rbegin()->first) return FEntries.end();
  return FEntries.upper_bound(offset);
}

bool TRangeLockTable::NextIsExact(const TPosition& at, const TByteRange& range,
                                  TPosition& next) const noexcept {
  int64_t lastByte = 0;
  if (!LastByteOf(range.Offset, range.Length, lastByte)) return false;
  if (at.Entry->second.Units && at.Last < at.Entry->second.Last) {
    // The next bytes of the same run.
    if (range.Offset != at.Last + 1 || lastByte > at.Entry->second.Last) return false;
    next = TPosition{at.Entry, range.Offset, lastByte};
    return true;
  }
  const auto following = std::next(at.Entry);
  if (following == FEntries.end() || following->first != range.Offset) return false;
  if (following->second.Units ? lastByte > following->second.Last
                              : following->second.Last != lastByte)
    return false;
  next = TPosition{following, range.Offset, lastByte};
  return true;
}

void TRangeLockTable::EraseBytes(TEntries::const_iterator at, int64_t first,
                                 int64_t last) noexcept {
  const auto entry = FEntries.erase(at, at);  // mutable
  const int64_t entryFirst = entry->first;
  const int64_t entryLast = entry->second.Last;
  FCount -= entry->second.Units ? static_cast<size_t>(last - first + 1) : 1;
  if (first == entryFirst && last == entryLast) {
    if (FSpare.empty())
      FSpare = FEntries.extract(entry);
    else
      FEntries.erase(entry);
  } else if (first == entryFirst) {
    auto node = FEntries.extract(entry);
    node.key() = last + 1;
    FEntries.insert(std::move(node));
  } else {
    entry->second.Last = first - 1;
    if (last < entryLast) {
      // Split: the part above takes the room FindExact reserved.
      FSpare.key() = last + 1;
      FSpare.mapped() = TEntry{entryLast, true};
      FEntries.insert(std::next(entry), std::move(FSpare));
    }
  }
}

void TRangeLockTable::Erase(const TPosition& at) noexcept {
  EraseBytes(at.Entry, at.Offset, at.Last);
}

bool TRangeLockTable::Lock(int64_t offset, int64_t length, bool units) {
  if (Check(offset, length) != TCheck::Free) return false;
  Insert(offset, length, units);
  return true;
}

bool TRangeLockTable::Unlock(int64_t offset, int64_t length) {
  TPosition at;
  if (!FindExact(offset, length, at)) return false;
  Erase(at);
  return true;
}

}  // namespace korval
