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
#include <memory>
#include <utility>

#include "engine/storage/btree/index_definition_format.h"

namespace korval {

class TVersionedDefinitions {
public:
  TVersionedDefinitions() noexcept : FVersion(NextVersion()) {}

  const TIndexDefinition& operator[](size_t pos) const noexcept { return All()[pos]; }
  const TIndexDefinitions& All() const noexcept {
    return FDefinitions != nullptr ? *FDefinitions : Empty();
  }
  uint64_t Version() const noexcept { return FVersion; }

  // The definitions to change in place; a new version.
  TIndexDefinitions& Change() {
    FVersion = NextVersion();
    if (FDefinitions == nullptr) FDefinitions = std::make_unique<TIndexDefinitions>();
    return *FDefinitions;
  }
  void Assign(TIndexDefinitions&& definitions) { Take(std::move(definitions)); }
  // A copy element by element, with no whole set made in between.
  void Assign(const TIndexDefinitions& definitions) { Take(definitions); }
  // Every definition empty, as a new set starts.
  void Clear() noexcept {
    FVersion = NextVersion();
    FDefinitions.reset();
  }

private:
  static uint64_t NextVersion() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  template <class TSource>
  void Take(TSource&& definitions) {
    FVersion = NextVersion();
    if (FDefinitions != nullptr)
      *FDefinitions = std::forward<TSource>(definitions);
    else
      FDefinitions = std::make_unique<TIndexDefinitions>(std::forward<TSource>(definitions));
  }
  static const TIndexDefinitions& Empty() noexcept {
    static const TIndexDefinitions empty{};
    return empty;
  }

  // Empty definitions are no set at all: a file object is made for every
  // open of a table and emptied at every close.
  std::unique_ptr<TIndexDefinitions> FDefinitions;
  uint64_t FVersion;
};

}  // namespace korval
