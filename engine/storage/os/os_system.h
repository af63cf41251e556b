#pragma once
// System side of the engine's operating-system layer: tick counts,
// identifiers, system information, locale-identifier arithmetic and the
// growing heap buffers of the engine.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace korval {

// ---------------------------------------------------------------------------
// Time

// Milliseconds since the system started (suspended time included), cut to
// 32 bits: the count wraps to 0 after about 49.7 days.
uint32_t TickCount();

// Milliseconds from start to stop in 32-bit arithmetic, so that an interval
// shorter than 2^32 ms is right across one wrap of the counter.
constexpr uint32_t TicksElapsed(uint32_t start, uint32_t stop) { return stop - start; }

// The current date and time in UTC, to the millisecond.
rtl::TDateTime UTCNow();

// ---------------------------------------------------------------------------
// Identifiers and system information

// The ID of the calling process (unique among live processes of the system),
// asked of the kernel once; a child of fork gets its own.
uint32_t CurrentProcessID();
// The kernel's id of the calling thread (unique among live threads of the system).
uint32_t CurrentThreadID();

// A new random (version 4) GUID in the standard text form:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case hex.
std::string NewGUIDString();

// The host name, cut to 15 bytes as the system's computer names are.
std::string GetComputerNameText();

// Platform family: 1 the consumer family, 2 the NT family. This system
// reports 2: the engine never takes the consumer family's restricted paths.
int32_t OSPlatformID();

// The system's version as major "." minor read as a number: 6.1 for 6.1,
// 4.1 for 4.10. Here the kernel's release ("6.1.0-18-amd64" gives 6.1).
rtl::TCurrency OSVersionNumber();
// The same reading of a release text; 0 when it does not start with digits.
rtl::TCurrency OSVersionFromRelease(std::string_view release);

// ---------------------------------------------------------------------------
// Locale identifiers: a language id in the low 16 bits, a sort id above it;
// a language id holds the primary language in its low 10 bits and the
// sub-language in the 6 bits above.

constexpr uint32_t MakeLCID(uint32_t langID, uint32_t sortID) {
  return (sortID << 16) | (langID & 0xFFFFu);
}
constexpr uint32_t MakeLangID(uint32_t primary, uint32_t sub) {
  return (sub << 10) | (primary & 0xFFu);
}
constexpr uint32_t PrimaryLangID(uint32_t langID) { return langID & 0x3FFu; }
constexpr uint32_t SubLangID(uint32_t langID) { return (langID >> 10) & 0x3Fu; }

// ---------------------------------------------------------------------------
// Heap buffers

struct THeapFree {
  void operator()(uint8_t* p) const noexcept { std::free(p); }
};
// A heap block that ResizeBuffer can grow in place; its size is kept by the
// caller next to it.
using THeapBuffer = std::unique_ptr<uint8_t[], THeapFree>;

// Brings buffer to newSize bytes:
// - growing: an empty buffer is allocated zero-filled; a non-empty one is
//   reallocated with the new bytes zeroed; bufferSize := newSize;
// - shrinking to a size above 0: only when allowShrink;
// - newSize <= 0: the buffer is freed and bufferSize := 0.
// Throws std::bad_alloc when memory runs out, leaving buffer and size as
// they were.
void ResizeBuffer(int32_t newSize, THeapBuffer& buffer, int32_t& bufferSize, bool allowShrink);

// Frees the block, if any, and leaves the reference empty.
void FreeMemAndNil(THeapBuffer& buffer);

// A block of Size() bytes fixed when made, for scratch memory of several
// MiB that is kept and written again use after use. Its bytes read zero
// until written. The first write of each page of fresh memory costs a page
// fault, a cost that grows with the size; a block of at least a huge page
// is laid on huge pages where the system makes them on request, one fault
// a huge page (else on small pages as any memory). Throws std::bad_alloc
// when memory runs out.
class TLargeBlock {
public:
  static constexpr size_t HugePageSize = size_t{2} << 20;

  TLargeBlock() = default;
  explicit TLargeBlock(size_t size);
  ~TLargeBlock();
  TLargeBlock(TLargeBlock&& other) noexcept;
  TLargeBlock& operator=(TLargeBlock&& other) noexcept;
  TLargeBlock(const TLargeBlock&) = delete;
  TLargeBlock& operator=(const TLargeBlock&) = delete;

  uint8_t* Data() const noexcept { return FData; }
  size_t Size() const noexcept { return FSize; }

private:
  void Release() noexcept;

  // The mapping FMapped … FMapped + FMappedLength holds the block, which
  // starts on a huge page's boundary when it is that large.
  void* FMapped = nullptr;
  size_t FMappedLength = 0;
  uint8_t* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace korval
