/*
 * Derives lock byte ranges from a layout by arithmetic alone: nothing is locked here, and table
 * IDs are not range-checked.
 */
#include "engine/storage/database/lock_positions.h"

namespace korval {

TLockRegion LockFileRegion(const TLockLayout& layout) noexcept {
  return {layout.FileLockByte - layout.FileLockRange, layout.FileLockRange};
}

TLockRegion TableTransLockRegion(const TLockLayout& layout, int32_t tableID) noexcept {
  return {layout.TransLockByte - tableID, 1};
}

TLockRegion DatabaseTransLockRegion(const TLockLayout& layout) noexcept {
  return {layout.TransLockByte - layout.TransLockRange, layout.TransLockRange};
}

TLockRegion TableAreaRegion(const TLockLayout& layout, int32_t tableID) noexcept {
  // Neighbouring areas touch without overlapping because the step and the length are equal, 65535
  // in the normal layout: table 2 starts at FFFEF000 - 2 * FFFF = FFFCF002.
  return {layout.WriteLockByte - layout.ReadLockRange * tableID, layout.WriteLockRange};
}

TLockRegion CommitLockRegion(const TLockLayout& layout) noexcept {
  return {layout.TransWriteLockByte - layout.TransWriteLockRange, layout.TransWriteLockRange};
}

TLockRegion TableWriterQueueRegion(const TLockLayout& layout, int32_t tableID) noexcept {
  return {CommitLockRegion(layout).Start - layout.ReadLockRange * tableID, layout.WriteLockRange};
}

}  // namespace korval
