#pragma once
// TCacheStatistics (TBufferedFile::Statistics()): what a file's cache did
// since the file was opened, for the table's statistics and for tests.

#include "engine/storage/cache/buffered_file.h"

namespace korval {

class TCacheStatistics {
public:
  explicit TCacheStatistics(const TBufferedFile& file) noexcept : FFile(file) {}

  // Blocks found cached, and blocks a miss had to fetch.
  int32_t CacheHits() const noexcept { return FFile.CacheHits(); }
  int32_t CacheMisses() const noexcept { return FFile.CacheMisses(); }
  // Reads and writes of the file (a run of blocks counts once), and the
  // bytes all reads delivered.
  int32_t Reads() const noexcept { return FFile.Reads(); }
  int64_t TotalReads() const noexcept { return FFile.TotalReads(); }
  int32_t Writes() const noexcept { return FFile.Writes(); }
  // The read-ahead limit the cache took when it was set up.
  int32_t ReadAheadBuffers() const noexcept { return FFile.ReadAheadBuffers(); }

private:
  const TBufferedFile& FFile;
};

inline const TCacheStatistics TBufferedFile::Statistics() const noexcept {
  return TCacheStatistics(*this);
}

}  // namespace korval
