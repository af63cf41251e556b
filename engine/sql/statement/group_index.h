#pragma once
// TGroupIndex: the groups of a grouped SELECT found by their key bytes and
// numbered in the order they were first seen. The keys lie one after
// another in one store and an open-addressing hash table holds their
// numbers, so a look-up builds no string and a new group allocates nothing
// of its own.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/sql/statement/join_key_lookup.h"

namespace korval {

class TGroupIndex {
public:
  // The number of the group whose key is `key`; a key not seen before is
  // added as the next number (the Count() before the call).
  uint32_t FindOrAdd(std::string_view key);
  size_t Count() const noexcept { return FKeys.size(); }

private:
  // One key: where its bytes are in FBytes, how many, and its hash.
  struct TKey {
    size_t At = 0;
    size_t Size = 0;
    uint64_t Hash = 0;
  };

  uint32_t Add(std::string_view key, uint64_t hash);

  std::vector<char> FBytes;
  std::vector<TKey> FKeys;
  // Each slot a key's number, or -1; the size a power of two at least
  // twice the keys' count.
  std::vector<int32_t> FSlots;
};

// Whether `n` bytes at `a` and at `b` are the same. Keys are mostly short
// (a code or two): up to 16 bytes are compared inline with two loads of one
// width that may overlap, instead of a call.
inline bool SameKeyBytes(const char* a, const char* b, size_t n) noexcept {
  const auto pair = [&](auto word) {
    constexpr size_t width = sizeof(word);
    decltype(word) a1, a2, b1, b2;
    std::memcpy(&a1, a, width);
    std::memcpy(&b1, b, width);
    std::memcpy(&a2, a + n - width, width);
    std::memcpy(&b2, b + n - width, width);
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return pair(uint64_t{});
  if (n >= 4) return pair(uint32_t{});
  // One to three bytes: the first, middle and last are all of them.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// Asked once per row read, so kept where the caller can inline it.
inline uint32_t TGroupIndex::FindOrAdd(std::string_view key) {
  const uint64_t hash = join_keys::HashText(key);
  if (!FSlots.empty()) {
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const int32_t n = FSlots[slot];
      if (n < 0) break;
      const TKey& found = FKeys[static_cast<size_t>(n)];
      if (found.Hash == hash && found.Size == key.size() &&
          SameKeyBytes(FBytes.data() + found.At, key.data(), key.size()))
        return static_cast<uint32_t>(n);
    }
  }
  return Add(key, hash);
}

}  // namespace korval
