#pragma once
// The table of byte ranges held through one file: the in-process half of the
// engine's exclusive byte-range locks, the same for disk files (TOSFile, in
// front of the kernel's locks) and in-memory files (TBaseFile, which have no
// other).
//
// Rules, stated here once:
// - A lock names bytes Offset .. Offset + Length - 1; Length is above 0 and
//   the last byte lies within the signed 64-bit range.
// - Locks are exclusive and never wait: a range that overlaps a held range
//   is refused, whoever asks (the table does not know owners).
// - An unlock names a held range exactly: the same first byte and the same
//   length, or bytes that are each held as a one-byte range (those ranges
//   together: a run of record bytes goes in one call). Anything else
//   releases nothing.
//
// Every operation takes logarithmic time in the number of held ranges,
// whatever order ranges are locked and released in: a transaction may hold a
// lock on every record it touched and release them all at its end.
//
// The table has no section of its own: its owner guards it together with
// whatever else a lock must change (the kernel's lock of a disk file).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>

namespace korval {

// Bytes Offset .. Offset + Length - 1 of a file.
struct TByteRange {
  int64_t Offset = 0;
  int64_t Length = 0;
};

class TRangeLockTable {
  // One entry per held range, by its first byte, except that one-byte
  // ranges next to each other share an entry (Units): a transaction's record
  // locks, one byte each and mostly in a row, then cost one entry instead of
  // one each. Entries never overlap.
  struct TEntry {
    int64_t Last = 0;    // last byte
    bool Units = false;  // every byte of the entry is a one-byte range
  };
  using TEntries = std::map<int64_t, TEntry>;

public:
  // A held range as FindExact found it: bytes Offset .. Last of Entry.
  struct TPosition {
    TEntries::const_iterator Entry;
    int64_t Offset = 0;
    int64_t Last = 0;
  };

  enum class TCheck : uint8_t {
    Free,     // the range may be locked
    Invalid,  // an empty range, or one past the largest 64-bit offset
    Taken,    // a byte of it is held already
  };

  // Checks a lock of the range. On Free, room for one entry is reserved:
  // Insert of that range cannot fail (so a kernel lock taken after the check
  // is always recorded).
  TCheck Check(int64_t offset, int64_t length);
  // Records a range that Check found Free, with nothing changed in between.
  // With `units` the range counts as `length` one-byte ranges, each released
  // on its own or in runs, as if each had been locked alone.
  void Insert(int64_t offset, int64_t length, bool units = false) noexcept;

  // True with `at` on the held range that is exactly the range; False when
  // no held range is (the unlock rule). When erasing it would split an
  // entry, room for the second part is reserved here (which may raise
  // std::bad_alloc, with nothing changed), so that Erase cannot fail.
  bool FindExact(int64_t offset, int64_t length, TPosition& at);
  // Drops the range FindExact found, with nothing changed in between; its
  // room is kept for the next lock.
  void Erase(const TPosition& at) noexcept;

  // Check and Insert, or FindExact and Erase, for owners with nothing else
  // to change.
  bool Lock(int64_t offset, int64_t length, bool units = false);
  bool Unlock(int64_t offset, int64_t length);

  // Releases ranges as Unlock does, each named exactly, in runs: a run is
  // ranges that follow each other in the table with no other held range
  // between them, so one kernel unlock from the run's first byte to its last
  // releases exactly them. `release` is called once per run with that span
  // and returns whether it was released; its ranges are dropped then.
  // Returns how many ranges, from the first, are released: fewer than all
  // when a range is not held exactly (unlockRefused false) or `release`
  // refused a run (unlockRefused true). Ranges in ascending order make the
  // fewest runs; any order is correct.
  template <typename TRelease>
  size_t UnlockRuns(std::span<const TByteRange> ranges, TRelease&& release, bool& unlockRefused);

  // True when a held range starts at exactly offset.
  bool HoldsRangeAt(int64_t offset) const noexcept;

  // Calls visit(range, units) for every entry in ascending order: a plain
  // range (units false), or a run of one-byte ranges (units true) that
  // Lock(range.Offset, range.Length, true) takes again as it is held.
  template <typename TVisit>
  void ForEachEntry(TVisit&& visit) const {
    for (const auto& [offset, entry] : FEntries)
      visit(TByteRange{offset, entry.Last - offset + 1}, entry.Units);
  }

  // Held ranges.
  size_t Count() const noexcept { return FCount; }
  void Clear() noexcept {
    FEntries.clear();
    FCount = 0;
  }

private:
  // The first entry starting above offset (end() when none).
  TEntries::const_iterator FirstAbove(int64_t offset) const noexcept;
  // The held range after `at` when it is exactly `range`.
  bool NextIsExact(const TPosition& at, const TByteRange& range, TPosition& next) const noexcept;
  // Room for one entry, made with a key that no entry has: `freeKey`.
  void ReserveSpare(TEntries::const_iterator hint, int64_t freeKey);
  // Drops bytes first .. last of the entry at `at` (all of it, or for a
  // Units entry a part, which takes the spare when it splits the entry).
  void EraseBytes(TEntries::const_iterator at, int64_t first, int64_t last) noexcept;

  TEntries FEntries;
  size_t FCount = 0;
  // One unused entry's room (empty or not): what Check reserves, and what
  // Erase keeps, so that a lock after an unlock allocates nothing.
  TEntries::node_type FSpare;
};

template <typename TRelease>
size_t TRangeLockTable::UnlockRuns(std::span<const TByteRange> ranges, TRelease&& release,
                                   bool& unlockRefused) {
  unlockRefused = false;
  size_t first = 0;
  while (first < ranges.size()) {
    TPosition begin;
    if (!FindExact(ranges[first].Offset, ranges[first].Length, begin)) return first;
    // The run grows while the next range is the next held one and the span
    // from the run's first byte still has a length in 64 bits.
    TPosition last = begin;
    TPosition next;
    int64_t spanLast = 0;
    size_t end = first + 1;
    for (; end < ranges.size() && NextIsExact(last, ranges[end], next) &&
           !__builtin_sub_overflow(next.Last, begin.Offset, &spanLast) && spanLast < INT64_MAX;
         ++end)
      last = next;
    // A run inside one entry that leaves bytes on both sides splits it.
    if (begin.Entry == last.Entry && begin.Offset > begin.Entry->first &&
        last.Last < last.Entry->second.Last)
      ReserveSpare(std::next(last.Entry), last.Last + 1);
    if (!release(TByteRange{begin.Offset, last.Last - begin.Offset + 1})) {
      unlockRefused = true;
      return first;
    }
    if (begin.Entry == last.Entry) {
      EraseBytes(begin.Entry, begin.Offset, last.Last);
    } else {
      // The run passed every entry between its first and its last whole.
      for (auto at = std::next(begin.Entry); at != last.Entry;) {
        const auto following = std::next(at);
        EraseBytes(at, at->first, at->second.Last);
        at = following;
      }
      EraseBytes(last.Entry, last.Entry->first, last.Last);
      EraseBytes(begin.Entry, begin.Offset, begin.Entry->second.Last);
    }
    first = end;
  }
  return first;
}

}  // namespace korval
