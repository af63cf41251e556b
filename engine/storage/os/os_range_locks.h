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
// The table has no section of its own: its owner guards it together with
// whatever else a lock must change (the kernel's lock of a disk file).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korval {

// One held range: bytes Offset .. LastByte.
struct TFileLockEntry {
  int64_t Offset = 0;
  int64_t LastByte = 0;
  int64_t Length = 0;
};

class TRangeLockTable {
public:
  enum class TCheck : uint8_t {
    Free,     // the range may be locked
    Invalid,  // an empty range, or one past the largest 64-bit offset
    Taken,    // a byte of it is held already
  };

  // Checks a lock of the range. On Free, `slot` is where it goes and room is
  // reserved: Insert at that slot cannot fail (so a kernel lock taken after
  // the check is always recorded).
  TCheck Check(int64_t offset, int64_t length, size_t& slot);
  void Insert(size_t slot, int64_t offset, int64_t length) noexcept;

  // True with `index` at the entry that is exactly the range; False when no
  // held range is (the unlock rule).
  bool FindExact(int64_t offset, int64_t length, size_t& index) const noexcept;
  void Erase(size_t index) noexcept;

  // Check and Insert, or FindExact and Erase, for owners with nothing else
  // to change.
  bool Lock(int64_t offset, int64_t length);
  bool Unlock(int64_t offset, int64_t length) noexcept;

  // Bisection by first byte: True when an entry starts at exactly offset;
  // index is that entry, or where an entry starting there would go (entries
  // are ordered from the highest first byte down).
  bool Find(int64_t offset, size_t& index) const noexcept;

  size_t Count() const noexcept { return FEntries.size(); }
  void Clear() noexcept { FEntries.clear(); }

private:
  std::vector<TFileLockEntry> FEntries;  // by Offset, highest first, never overlapping
};

}  // namespace korval
