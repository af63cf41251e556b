#pragma once
// TJoinKeyLookup: the rows of a joined table by the value of their key
// column, built once per execution and asked once per combination.
//
// Texts are found by their bytes (the caller makes sure that equal bytes
// mean equal texts) in an open-addressing hash table; numbers by value in a
// sorted array. Either way the places of the rows with one key lie side by
// side in place order, so a lookup answers with a view of them and neither
// builds a string nor copies a place. Rows whose key is NULL are kept
// apart: no probe meets them, but a condition may still accept them.

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace korval {

namespace join_keys {

inline uint64_t Load64(const char* p) noexcept {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

inline uint32_t Load32(const char* p) noexcept {
  uint32_t word = 0;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

inline uint64_t Mix(uint64_t h) noexcept {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

// A hash of a short text: eight bytes a step; the last one to seven as one
// word of overlapping loads, so that no byte past the text is read.
inline uint64_t HashText(std::string_view text) noexcept {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  for (; n >= 8; p += 8, n -= 8) h = Mix(h ^ Load64(p));
  uint64_t tail = 0;
  if (n >= 4) {
    tail = Load32(p) | static_cast<uint64_t>(Load32(p + n - 4)) << 32;
  } else if (n > 0) {
    tail = static_cast<uint64_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16 | 1ULL << 24;
  }
  return Mix(h ^ tail);
}

// Whether two texts of `n` bytes are equal. Keys are mostly short (codes):
// up to sixteen bytes are compared inline, as two loads of one width that
// may overlap, instead of a call.
inline bool SameText(const char* a, const char* b, size_t n) noexcept {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace join_keys

class TJoinKeyLookup {
public:
  void Clear() noexcept;

  // The keys of the rows, added before Build in place order.
  void AddText(std::string_view text, int32_t place);
  void AddNumber(long double value, int32_t place);
  void AddNull(int32_t place) { FNullPlaces.push_back(place); }
  void Build();

  // The places, in order, of the rows whose key equals the probe; the view
  // lasts until the next Clear.
  [[gnu::always_inline]] std::span<const int32_t> FindText(std::string_view text) const noexcept;
  std::span<const int32_t> FindNumber(long double value) const noexcept;
  // The places of the rows whose key is NULL, in order.
  const std::vector<int32_t>& NullPlaces() const noexcept { return FNullPlaces; }

private:
  // Bytes of FTextBytes.
  struct TTextSpan {
    size_t At = 0;
    size_t Size = 0;
  };
  // One distinct text: its bytes in FTextBytes, its places in FTextPlaces.
  struct TTextRun {
    TTextSpan Text;
    int32_t First = 0;
    int32_t Count = 0;
  };
  std::string_view TextOf(const TTextSpan& text) const noexcept {
    return {FTextBytes.data() + text.At, text.Size};
  }

  std::vector<char> FTextBytes;  // every added text, one after another
  // Before Build: each added text and its place.
  std::vector<std::pair<TTextSpan, int32_t>> FAdded;
  std::vector<TTextRun> FRuns;
  std::vector<int32_t> FTextPlaces;  // run by run, each in place order
  // Open addressing: each slot the index of a run in FRuns, or -1; its size a
  // power of two at least twice the runs'.
  std::vector<int32_t> FSlots;
  // Numbers by value, then place; FNumberPlaces beside them.
  std::vector<std::pair<long double, int32_t>> FNumbers;
  std::vector<long double> FNumberValues;
  std::vector<int32_t> FNumberPlaces;
  std::vector<int32_t> FNullPlaces;
};

// Asked once per combination, so kept where the caller can inline it.
inline std::span<const int32_t> TJoinKeyLookup::FindText(std::string_view text) const noexcept {
  if (FSlots.empty()) return {};
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = join_keys::HashText(text) & mask;; slot = (slot + 1) & mask) {
    const int32_t r = FSlots[slot];
    if (r < 0) return {};
    const TTextRun& run = FRuns[static_cast<size_t>(r)];
    if (run.Text.Size == text.size() &&
        join_keys::SameText(FTextBytes.data() + run.Text.At, text.data(), text.size()))
      return {FTextPlaces.data() + run.First, static_cast<size_t>(run.Count)};
  }
}

}  // namespace korval
