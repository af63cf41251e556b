#pragma once
// TKeptBlocks<Size>: the freed heap blocks of one size that a thread keeps
// for its next objects of that size, rather than handing them back to the
// heap. For objects that come and go by the dozen with every statement or
// filter (expression nodes, parse elements): such a class derives from
// TKeptAllocation, whose operator new and delete take and give its blocks.
//
// Each thread keeps at most KEPT_BLOCK_COUNT blocks per size. The record is
// trivial, so that it stays usable until the thread's very end; a closer
// made with the first kept block gives the blocks back when the thread ends
// and marks the record closed, after which blocks go straight to the heap.
// Sanitizer builds keep nothing, so that an object used after it was freed
// is caught.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace korval {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool KEEP_FREED_BLOCKS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool KEEP_FREED_BLOCKS = false;
#else
inline constexpr bool KEEP_FREED_BLOCKS = true;
#endif
#else
inline constexpr bool KEEP_FREED_BLOCKS = true;
#endif

template <size_t Size>
class TKeptBlocks {
public:
  static constexpr uint32_t KEPT_BLOCK_COUNT = 64;

  // A kept block, or a new one from the heap.
  static void* Take() {
    if (KEEP_FREED_BLOCKS && FKept.Count > 0) return FKept.Blocks[--FKept.Count];
    return ::operator new(Size);
  }
  // Keeps `block` (of Size bytes, from Take) or frees it; null is allowed.
  static void Give(void* block) noexcept {
    if (block == nullptr) return;
    if (KEEP_FREED_BLOCKS && !FKept.Closed && FKept.Count < KEPT_BLOCK_COUNT) {
      if (!FKept.Armed) ArmCloser();
      FKept.Blocks[FKept.Count++] = block;
      return;
    }
    ::operator delete(block);
  }

private:
  struct TRecord {
    void* Blocks[KEPT_BLOCK_COUNT];
    uint32_t Count;
    bool Armed;  // the closer exists
    bool Closed;
  };
  struct TCloser {
    ~TCloser() {
      FKept.Closed = true;
      while (FKept.Count > 0) ::operator delete(FKept.Blocks[--FKept.Count]);
    }
  };
  [[gnu::noinline]] static void ArmCloser() {
    thread_local TCloser closer;
    (void)closer;
    FKept.Armed = true;
  }

  static inline thread_local TRecord FKept{};
};

// A base that routes the class T's own operator new and delete through the
// kept blocks of its size; a class derived from T of another size takes the
// heap.
template <typename T>
class TKeptAllocation {
public:
  static void* operator new(size_t size) {
    return size == sizeof(T) ? TKeptBlocks<sizeof(T)>::Take() : ::operator new(size);
  }
  static void operator delete(void* block, size_t size) noexcept {
    if (size == sizeof(T)) return TKeptBlocks<sizeof(T)>::Give(block);
    ::operator delete(block);
  }
};

// An owner of one T in a kept block, for a large object that one owner
// makes and frees again and again (a cursor's index tree at each open):
// the block comes back from the thread's keeper rather than the heap.
template <typename T>
struct TKeptObjectEnd {
  void operator()(T* object) const noexcept {
    std::destroy_at(object);
    TKeptBlocks<sizeof(T)>::Give(object);
  }
};
template <typename T>
using TKeptObjectPtr = std::unique_ptr<T, TKeptObjectEnd<T>>;

template <typename T, typename... TArgs>
TKeptObjectPtr<T> MakeKeptObject(TArgs&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* block = TKeptBlocks<sizeof(T)>::Take();
  try {
    return TKeptObjectPtr<T>(::new (block) T(std::forward<TArgs>(args)...));
  } catch (...) {
    TKeptBlocks<sizeof(T)>::Give(block);
    throw;
  }
}

}  // namespace korval
