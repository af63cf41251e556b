#pragma once
// Definitions of closed tables, kept for the next open of the same files.
//
// A table object lives only while the table is open, so what its files
// keep from one open to the next (kept_definitions.h) is put on this shelf
// at the last close, under the file's engine name, and taken down again by
// the next open of that name in this process. Whatever is taken serves only
// the very file it was read from, unchanged, so an entry of a file since
// rebuilt, emptied or deleted is merely never served.
//
// One shelf for the process (tables of every session use it), guarded by
// its own mutex; an entry is taken out while a table uses it, so two opens
// of one name never share one. Entries are held by pointer: taking one down
// and putting it back moves no definitions.

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/rtl/cp932.h"

namespace korval {

template <class TKept>
class TDefinitionsShelf {
public:
  // The entry of `name`, taken off the shelf; null when there is none.
  std::unique_ptr<TKept> Take(const AnsiString& name) {
    std::lock_guard guard(FSection);
    const auto found = FEntries.find(name);
    if (found == FEntries.end()) return nullptr;
    std::unique_ptr<TKept> kept = std::move(found->second);
    FEntries.erase(found);
    return kept;
  }
  // `kept` replaces the entry of `name`; null leaves none.
  void Put(const AnsiString& name, std::unique_ptr<TKept> kept) {
    if (kept == nullptr) return Drop(name);
    std::lock_guard guard(FSection);
    // Bounded: a process that opens many tables starts over, as a cold one.
    if (FEntries.size() >= MaxEntries && FEntries.find(name) == FEntries.end()) FEntries.clear();
    FEntries.insert_or_assign(name, std::move(kept));
  }
  void Drop(const AnsiString& name) {
    std::lock_guard guard(FSection);
    FEntries.erase(name);
  }

private:
  static constexpr size_t MaxEntries = 256;
  std::mutex FSection;
  std::map<AnsiString, std::unique_ptr<TKept>> FEntries;
};

}  // namespace korval
