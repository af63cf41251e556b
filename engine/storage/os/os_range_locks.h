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
//   length. Anything else releases nothing.
//
// Every operation takes logarithmic time in the number of held ranges,
// whatever order ranges are locked and released in: a transaction may hold a
// lock on every record it touched and release them all at its end.
//
// The table has no section of its own: its owner guards it together with
// whatever else a lock must change (the kernel's lock of a disk file).

#include <cstddef>
#include <cstdint>
#include <map>

namespace korval {

class TRangeLockTable {
  // First byte -> last byte of each held range; ranges never overlap.
  using TEntries = std::map<int64_t, int64_t>;

public:
  using TPosition = TEntries::const_iterator;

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
  void Insert(int64_t offset, int64_t length) noexcept;

  // True with `at` on the entry that is exactly the range; False when no
  // held range is (the unlock rule).
  bool FindExact(int64_t offset, int64_t length, TPosition& at) const noexcept;
  // Drops the entry; its room is kept for the next lock.
  void Erase(TPosition at) noexcept;

  // Check and Insert, or FindExact and Erase, for owners with nothing else
  // to change.
  bool Lock(int64_t offset, int64_t length);
  bool Unlock(int64_t offset, int64_t length) noexcept;

  // True when a held range starts at exactly offset.
  bool HoldsRangeAt(int64_t offset) const noexcept { return FEntries.contains(offset); }

  size_t Count() const noexcept { return FEntries.size(); }
  void Clear() noexcept { FEntries.clear(); }

private:
  TEntries FEntries;
  // One unused entry's room (empty or not): what Check reserves, and what
  // Erase keeps, so that a lock after an unlock allocates nothing.
  TEntries::node_type FSpare;
};

}  // namespace korval
