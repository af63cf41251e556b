#pragma once
// What a table's flush writes besides its changed blocks. A flush always
// writes the changed blocks of its three files and, after them, the header
// of every file it wrote blocks to; these options add the rest:
//   FlushBuffers({.ForceIndexHeader = true, .ForceBlobHeader = blobsWritten})
// Inside a transaction nothing is written: the chosen headers' update
// stamps advance in memory only.

namespace korval {

struct TFlushOptions {
  // Shrink caches that grew past their limits back towards them.
  bool AdjustBuffers = false;
  // Write these headers even when no block of their file changed (each
  // write gives the header a new update stamp).
  bool ForceDataHeader = false;
  bool ForceIndexHeader = false;
  bool ForceBlobHeader = false;
  // Flush the written files to the device (the session's force-flush
  // setting asks for the same on every flush).
  bool ForceOSFlush = false;
};

// What freeing a table's buffers does besides dropping every cached block
// (changed blocks included: the caller has flushed or given them up):
//   FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true})
struct TFreeOptions {
  // Shrink caches that grew past their limits back towards them.
  bool AdjustBuffers = false;
  // Read each open file's header again from the disk.
  bool ReadHeaders = false;
  // Read the index definitions again from the index file.
  bool ReadIndexes = false;
};

}  // namespace korval
