#pragma once
// Which file of which file system an open handle reached.

#include <cstdint>

namespace korval {

// The same file whatever its name, and another one once a rename put a new
// file in its place (a rebuilt table's files). The change time tells a file
// apart from a later one that got its inode after it was deleted (and moves
// with any write or rename of the file, which only makes the two differ).
// Unknown where the open did not look (created and memory files): never the
// same as any other.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ChangedSeconds = 0;
  int64_t ChangedNanoseconds = 0;
  // Permission bits as the open found them (not part of Same).
  uint32_t Permissions = 0;

  bool Known() const noexcept { return Inode != 0; }
  bool Same(const TFileIdentity& other) const noexcept {
    return Known() && Device == other.Device && Inode == other.Inode &&
           ChangedSeconds == other.ChangedSeconds && ChangedNanoseconds == other.ChangedNanoseconds;
  }
};

}  // namespace korval
