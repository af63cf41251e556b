#pragma once
// TResultBytes: the bytes of one result value. Most values (numbers, dates,
// BCDs, account codes, short names) fit in the room kept inside the object,
// so a row of them costs no allocation per value; longer ones go to the
// heap, whose pointer and capacity then take that room. The object is 28
// bytes, a result value with its type and NULL flag 32: a result's rows
// take as little fresh memory as they can. The interface is the part of
// std::vector<uint8_t> the statement code uses.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korval {

// The first and the last `sizeof(TWord)` bytes of `n` (at least that
// many, at most twice) copied with one load each; they may overlap.
template <class TWord>
[[gnu::always_inline]] inline void CopyWordPair(uint8_t* to, const uint8_t* from,
                                                size_t n) noexcept {
  constexpr size_t width = sizeof(TWord);
  TWord first, last;
  std::memcpy(&first, from, width);
  std::memcpy(&last, from + n - width, width);
  std::memcpy(to, &first, width);
  std::memcpy(to + n - width, &last, width);
}

// Copies `n` bytes between places that do not overlap. A value's bytes are
// mostly few (a number, a date, a code or a short name): up to 32 are moved
// inline with two loads of one width that may overlap, instead of a call.
[[gnu::always_inline]] inline void CopyValueBytes(uint8_t* to, const uint8_t* from, size_t n) noexcept {
  struct TWide {
    uint64_t Half[2];
  };
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    CopyWordPair<TWide>(to, from, n);
  } else if (n >= 8) {
    CopyWordPair<uint64_t>(to, from, n);
  } else if (n >= 4) {
    CopyWordPair<uint32_t>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

class TResultBytes {
public:
  static constexpr size_t INLINE_SIZE = 22;

  TResultBytes() noexcept = default;
  TResultBytes(const std::vector<uint8_t>& bytes) {
    assign(bytes.data(), bytes.data() + bytes.size());
  }
  TResultBytes(const TResultBytes& other) { assign(other.begin(), other.end()); }
  TResultBytes(TResultBytes&& other) noexcept { Take(other); }
  TResultBytes& operator=(const TResultBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  TResultBytes& operator=(TResultBytes&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  ~TResultBytes() { Release(); }

  uint8_t* data() noexcept { return FOnHeap ? Heap() : FStore; }
  const uint8_t* data() const noexcept { return FOnHeap ? Heap() : FStore; }
  size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  uint8_t* begin() noexcept { return data(); }
  uint8_t* end() noexcept { return data() + FSize; }
  const uint8_t* begin() const noexcept { return data(); }
  const uint8_t* end() const noexcept { return data() + FSize; }
  uint8_t& operator[](size_t i) noexcept { return data()[i]; }
  uint8_t operator[](size_t i) const noexcept { return data()[i]; }

  void clear() noexcept { FSize = 0; }
  // New bytes are zero.
  void resize(size_t n) {
    Reserve(n);
    if (n > FSize) std::memset(data() + FSize, 0, n - FSize);
    FSize = n;
  }
  // Bytes from a range of bytes or chars (never one inside this object).
  // A value that fits the room inside is copied there without a call:
  // every value of a result's rows is taken so.
  template <class It>
  [[gnu::always_inline]] void assign(It first, It last) {
    const auto n = static_cast<size_t>(last - first);
    if (!FOnHeap && n <= INLINE_SIZE) {
      if (n > 0) CopyValueBytes(FStore, reinterpret_cast<const uint8_t*>(&*first), n);
      FSize = static_cast<uint32_t>(n);
      return;
    }
    AssignLong(n > 0 ? reinterpret_cast<const uint8_t*>(&*first) : nullptr, n);
  }
  // Appends a range of bytes or chars at the end (`at` is end()).
  template <class It>
  void insert(const uint8_t* at, It first, It last) {
    (void)at;
    const auto n = static_cast<size_t>(last - first);
    if (n == 0) return;
    Reserve(FSize + n);
    std::memcpy(data() + FSize, &*first, n);
    FSize += n;
  }

  friend bool operator==(const TResultBytes& a, const TResultBytes& b) noexcept {
    return a.FSize == b.FSize && (a.FSize == 0 || std::memcmp(a.data(), b.data(), a.FSize) == 0);
  }

private:
  [[gnu::noinline]] void AssignLong(const uint8_t* bytes, size_t n) {
    FSize = 0;
    Reserve(n);
    if (n > 0) CopyValueBytes(data(), bytes, n);
    FSize = static_cast<uint32_t>(n);
  }
  uint8_t* Heap() const noexcept {
    uint8_t* heap;
    std::memcpy(&heap, FStore, sizeof heap);
    return heap;
  }
  size_t Capacity() const noexcept {
    if (!FOnHeap) return INLINE_SIZE;
    uint32_t capacity;
    std::memcpy(&capacity, FStore + sizeof(uint8_t*), sizeof capacity);
    return capacity;
  }
  // Room for `n` bytes, the present ones kept.
  void Reserve(size_t n) {
    if (n <= Capacity()) return;
    const size_t capacity = std::max(n, Capacity() * 2);
    auto* heap = new uint8_t[capacity];
    if (FSize > 0) std::memcpy(heap, data(), FSize);
    if (FOnHeap) delete[] Heap();
    const auto room = static_cast<uint32_t>(capacity);
    std::memcpy(FStore, &heap, sizeof heap);
    std::memcpy(FStore + sizeof heap, &room, sizeof room);
    FOnHeap = true;
  }
  void Release() noexcept {
    if (FOnHeap) delete[] Heap();
    FOnHeap = false;
    FSize = 0;
  }
  // Takes `other`'s bytes, leaving it empty (this one holds none).
  void Take(TResultBytes& other) noexcept {
    FSize = other.FSize;
    FOnHeap = other.FOnHeap;
    if (FOnHeap)
      std::memcpy(FStore, other.FStore, HEAP_PLACE_SIZE);
    else if (FSize > 0)
      std::memcpy(FStore, other.FStore, FSize);
    other.FOnHeap = false;
    other.FSize = 0;
  }

  static constexpr size_t HEAP_PLACE_SIZE = sizeof(uint8_t*) + sizeof(uint32_t);
  static_assert(INLINE_SIZE >= HEAP_PLACE_SIZE);

  uint32_t FSize = 0;
  bool FOnHeap = false;
  // The bytes; on the heap, the pointer to them and its capacity instead.
  uint8_t FStore[INLINE_SIZE];
};

}  // namespace korval
