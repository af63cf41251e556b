#pragma once
// Where the locks of the lock file lie. All lock bytes are counted down from
// the layout's top lock byte, far beyond the real end of the file, so that
// locking them never blocks reading or writing the file's data. With the
// normal layout (hexadecimal):
//
//   lock-file region        FFFF0000 … FFFFFFFE  write lock: all of it;
//                                                read lock: one random byte
//   transaction bytes       FFFEF000 … FFFEFFFF  table t at FFFF0000 - t
//   table 1 area            FFFDF001 … FFFEEFFF  write lock: all of it;
//   table 4096 area         EFFF0000 … EFFFFFFE  read lock: one random byte
//   commit lock             EFFF0000 … FFFEEFFF  the areas of all 4096 tables
//   table 1 writers' queue  EFFE0001 … EFFEFFFF  one random byte per writer
//   table 4096 queue        DFFF1000 … E0000FFE  that waits for a write lock
//
// A random slot k (1 … 65534) names the byte Start + k - 1 of a region.

#include <cstdint>

#include "engine/storage/session/data_engine.h"

namespace korval {

// Bytes Start … Start + Length - 1.
struct TLockRegion {
  int64_t Start = 0;
  int64_t Length = 0;

  bool operator==(const TLockRegion&) const = default;
};

// The lock-file region: its write lock and the bytes of its read locks.
TLockRegion LockFileRegion(const TLockLayout& layout) noexcept;
// Table t's transaction byte (t = 1 … 4096).
TLockRegion TableTransLockRegion(const TLockLayout& layout, int32_t tableID) noexcept;
// All 4096 transaction bytes: the database transaction lock.
TLockRegion DatabaseTransLockRegion(const TLockLayout& layout) noexcept;
// Table t's area: its write lock and the bytes of its read locks.
TLockRegion TableAreaRegion(const TLockLayout& layout, int32_t tableID) noexcept;
// The areas of all tables: the database commit lock.
TLockRegion CommitLockRegion(const TLockLayout& layout) noexcept;
// Table t's writers' queue, laid out like the areas below the commit lock:
// a writer that has to wait for the table's write lock holds one random
// byte of it, so that others see that somebody waits.
TLockRegion TableWriterQueueRegion(const TLockLayout& layout, int32_t tableID) noexcept;

// The byte of slot k (1 … 65534) of a region.
inline int64_t SlotByte(int64_t regionStart, uint16_t slot) noexcept {
  return regionStart + slot - 1;
}

}  // namespace korval
