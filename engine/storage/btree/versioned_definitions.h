#pragma once
// TVersionedDefinitions: an index file's 32 definitions in memory with a
// version that changes whenever they may have changed, so that a holder of
// something built from a definition (a cursor's index writer) can tell it
// is still current without comparing the definition itself.
//
// Versions come from one counter of the process: a definition set never
// takes a version another set (of this or any other table object) had, so
// a version also tells one set from another. Every non-const access takes a
// new version, whether or not it then changes anything. The version lives
// in memory only; nothing of it is written anywhere.

#include <atomic>
#include <cstdint>

#include "engine/storage/btree/index_definition_format.h"

namespace korval {

class TVersionedDefinitions {
public:
  TVersionedDefinitions() noexcept : FVersion(NextVersion()) {}

  const TIndexDefinition& operator[](size_t pos) const noexcept { return FDefinitions[pos]; }
  const TIndexDefinitions& All() const noexcept { return FDefinitions; }
  uint64_t Version() const noexcept { return FVersion; }

  // The definitions to change in place; a new version.
  TIndexDefinitions& Change() noexcept {
    FVersion = NextVersion();
    return FDefinitions;
  }
  void Assign(TIndexDefinitions&& definitions) noexcept { Change() = std::move(definitions); }
  // A copy element by element, with no whole set made in between.
  void Assign(const TIndexDefinitions& definitions) { Change() = definitions; }
  // Every definition empty, as a new set starts.
  void Clear() {
    const TIndexDefinition empty;
    Change().fill(empty);
  }

private:
  static uint64_t NextVersion() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  TIndexDefinitions FDefinitions;
  uint64_t FVersion;
};

}  // namespace korval
