#pragma once
// TWriteBackPace: when a forced flush gives the disk its next piece of work.
//
// A forced flush writes a table file's blocks into the system's cache, then
// waits in one data sync for all of them to reach the disk: through a large
// commit the disk idles while the blocks are written, and the commit then
// waits for the whole of them. While such a flush lasts, the file starts the
// system's write of what it has written each WriteBackBytes (TBaseFile::
// StartWriteBack), so that the disk works while the flush goes on and the
// sync finds most of it done. Nothing counts as durable before that sync,
// which stays where it was: the order of the journal's syncs and the
// table's does not change.

#include <cstdint>

namespace korval {

// Bytes written between two starts of the write-back: a run of the commit's
// spilled blocks, about.
inline constexpr int64_t WriteBackBytes = 1 << 20;

class TWriteBackPace {
public:
  // A forced flush begins: from now on the bytes written are counted.
  void Begin() noexcept { FWritten = 0; }
  // Counts `bytes` just written; true when the write-back is due, which the
  // count then starts again from.
  bool Wrote(int64_t bytes) noexcept {
    if (FWritten < 0 || (FWritten += bytes) < WriteBackBytes) return false;
    FWritten = 0;
    return true;
  }
  // The flush ends: true when bytes written since the last start are still
  // to be started. Nothing is counted afterwards.
  bool End() noexcept {
    const bool due = FWritten > 0;
    FWritten = -1;
    return due;
  }

private:
  int64_t FWritten = -1;  // -1: no forced flush
};

}  // namespace korval
