#include "engine/storage/os/os_system.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "engine/storage/os/os_calls.h"

namespace korval {

uint32_t TickCount() {
  timespec now{};
  // CLOCK_BOOTTIME keeps counting while the system sleeps, as the tick count
  // of the original platform does; it cannot fail for a valid clock id.
  clock_gettime(CLOCK_BOOTTIME, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like the 32-bit counter
}

rtl::TDateTime UTCNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  const time_t seconds = now.tv_sec;
  gmtime_r(&seconds, &utc);
  rtl::TDateTime date = 0, time = 0;
  rtl::TryEncodeDate(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, date);
  int second = utc.tm_sec > 59 ? 59 : utc.tm_sec;  // a leap second counts as :59
  rtl::TryEncodeTime(utc.tm_hour, utc.tm_min, second, static_cast<int>(now.tv_nsec / 1000000),
                     time);
  return rtl::ComposeDateTime(date, time);
}

namespace {

// The process's ID once asked, 0 before; a child of fork forgets its
// parent's (a process ID is never 0).
std::atomic<uint32_t> KnownProcessID{0};

void ForgetProcessID() noexcept { KnownProcessID.store(0, std::memory_order_relaxed); }

}  // namespace

uint32_t CurrentProcessID() {
  uint32_t id = KnownProcessID.load(std::memory_order_relaxed);
  if (id != 0) return id;
  static const bool forgetInChild = pthread_atfork(nullptr, nullptr, ForgetProcessID) == 0;
  id = static_cast<uint32_t>(getpid());
  // Without the fork handler every call asks the kernel.
  if (forgetInChild) KnownProcessID.store(id, std::memory_order_relaxed);
  return id;
}

uint32_t CurrentThreadID() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

namespace {

void FillRandom(uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = getrandom(bytes + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Only a kernel without getrandom gets here; the library's device
      // reads the same generator another way (and throws when it has none).
      std::random_device device;
      for (; done < count; ++done) bytes[done] = static_cast<uint8_t>(device());
      return;
    }
    done += static_cast<size_t>(got);
  }
}

}  // namespace

std::string NewGUIDString() {
  uint8_t b[16];
  FillRandom(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant: RFC 4122

  // The text shows the fields as numbers, so the byte order inside the
  // fields is immaterial for random bytes; the version and variant nibbles
  // land where the standard text form has them (first digit of the third
  // and fourth groups).
  static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(38);
  text.push_back('{');
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(HEX_DIGITS[b[i] >> 4]);
    text.push_back(HEX_DIGITS[b[i] & 0x0F]);
  }
  text.push_back('}');
  return text;
}

std::string GetComputerNameText() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  size_t length = strnlen(name, 15);
  return std::string(name, length);
}

int32_t OSPlatformID() { return 2; }

rtl::TCurrency OSVersionFromRelease(std::string_view release) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t p = 0;
  int64_t major = 0;
  // Six digits at most keep the value far inside the currency range.
  for (; p < release.size() && isDigit(release[p]); ++p)
    if (p < 6) major = major * 10 + (release[p] - '0');
  if (p == 0) return rtl::TCurrency();
  int64_t fraction = 0, scale = rtl::TCurrency::Scale;
  if (p < release.size() && release[p] == '.') {
    // The minor version as decimals: "10" is .10, so 4.10 reads as 4.1.
    for (++p; p < release.size() && isDigit(release[p]); ++p) {
      if (scale == 1) continue;  // beyond four decimals
      scale /= 10;
      fraction += (release[p] - '0') * scale;
    }
  }
  return rtl::TCurrency::FromRaw(major * rtl::TCurrency::Scale + fraction);
}

rtl::TCurrency OSVersionNumber() {
  utsname names{};
  if (uname(&names) != 0) return rtl::TCurrency();
  return OSVersionFromRelease(names.release);
}

void ResizeBuffer(int32_t newSize, THeapBuffer& buffer, int32_t& bufferSize, bool allowShrink) {
  if (newSize <= 0) {
    buffer.reset();
    bufferSize = 0;
    return;
  }
  if (newSize == bufferSize) return;
  if (newSize < bufferSize && !allowShrink) return;

  size_t bytes = static_cast<size_t>(newSize);
  if (!buffer || bufferSize <= 0) {
    auto* block = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (block == nullptr) throw std::bad_alloc();
    buffer.reset(block);
  } else {
    auto* block = static_cast<uint8_t*>(std::realloc(buffer.get(), bytes));
    if (block == nullptr) throw std::bad_alloc();  // the old block is still valid
    (void)buffer.release();                        // realloc took it over
    buffer.reset(block);
    if (newSize > bufferSize)
      std::memset(block + bufferSize, 0, static_cast<size_t>(newSize - bufferSize));
  }
  bufferSize = newSize;
}

void FreeMemAndNil(THeapBuffer& buffer) { buffer.reset(); }

TLargeBlock::TLargeBlock(size_t size) {
  if (size == 0) return;
  const bool huge = size >= HugePageSize;
  // A huge page must start on its own boundary: the mapping is a huge page
  // longer than the block rounded to huge pages so that it lies inside.
  const size_t rounded = huge ? (size + HugePageSize - 1) / HugePageSize * HugePageSize : size;
  const size_t length = rounded + (huge ? HugePageSize : 0);
  if (length < size) throw std::bad_alloc();
  void* mapped =
      OSCalls().MMap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  FMapped = mapped;
  FMappedLength = length;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  if (huge) {
    start = (start + HugePageSize - 1) / HugePageSize * HugePageSize;
    // Only advice: a system without huge pages on request leaves small ones.
    (void)OSCalls().MAdvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);
  }
  FData = reinterpret_cast<uint8_t*>(start);
  FSize = size;
}

TLargeBlock::~TLargeBlock() { Release(); }

TLargeBlock::TLargeBlock(TLargeBlock&& other) noexcept
    : FMapped(std::exchange(other.FMapped, nullptr)),
      FMappedLength(std::exchange(other.FMappedLength, 0)),
      FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)) {}

TLargeBlock& TLargeBlock::operator=(TLargeBlock&& other) noexcept {
  if (this != &other) {
    Release();
    FMapped = std::exchange(other.FMapped, nullptr);
    FMappedLength = std::exchange(other.FMappedLength, 0);
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
  }
  return *this;
}

void TLargeBlock::Release() noexcept {
  if (FMapped != nullptr) (void)OSCalls().MUnmap(FMapped, FMappedLength);
  FMapped = nullptr;
  FMappedLength = 0;
  FData = nullptr;
  FSize = 0;
}

}  // namespace korval
