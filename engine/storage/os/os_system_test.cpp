#include "engine/storage/os/os_system.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/testing/os_calls_override.h"

namespace korval {
namespace {

TEST(TicksElapsed, ThirtyTwoBitArithmeticAcrossTheWrap) {
  struct Case {
    uint32_t start, stop, elapsed;
  } cases[] = {
      {0, 0, 0},
      {1000, 1250, 250},
      {0xFFFFFFF0u, 0xFFFFFFFFu, 15},
      {0xFFFFFFFFu, 0, 1},              // the wrap itself
      {0xFFFFFF00u, 0x00000100u, 512},  // just below the top to just above 0
      {4294967000u, 500u, 796},
      {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},  // the longest measurable interval
  };
  for (const Case& c : cases)
    EXPECT_EQ(TicksElapsed(c.start, c.stop), c.elapsed) << c.start << " -> " << c.stop;
}

TEST(TickCount, RunsForward) {
  uint32_t first = TickCount();
  uint32_t second = TickCount();
  // Two reads in a row are at most a moment apart, in either wrap position.
  EXPECT_LT(TicksElapsed(first, second), 60u * 1000u);
}

TEST(NewGUIDString, StandardTextFormAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string guid = NewGUIDString();
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (size_t p = 1; p < 37; ++p) {
      if (p == 9 || p == 14 || p == 19 || p == 24) {
        EXPECT_EQ(guid[p], '-') << guid;
      } else {
        char c = guid[p];
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << guid;
      }
    }
    EXPECT_EQ(guid[15], '4') << "version digit " << guid;
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << "variant digit " << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Identifiers, ProcessAndThreadIDs) {
  EXPECT_EQ(CurrentProcessID(), static_cast<uint32_t>(getpid()));
  uint32_t mine = CurrentThreadID();
  EXPECT_EQ(mine, CurrentThreadID());
  EXPECT_EQ(mine, CurrentProcessID()) << "the main thread's id is the process id";
  uint32_t other = 0;
  std::thread([&] { other = CurrentThreadID(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Identifiers, ComputerNameFitsFifteenBytes) {
  std::string name = GetComputerNameText();
  EXPECT_LE(name.size(), 15u);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(name, std::string(host).substr(0, 15));
  EXPECT_EQ(OSPlatformID(), 2);
}

TEST(OSVersion, ReleaseReadAsANumber) {
  struct Case {
    const char* release;
    int64_t raw;  // value x 10000
  } cases[] = {
      {"6.1.0-18-amd64", 61000},
      {"4.10", 41000},  // minor 10 reads as .10
      {"4.0", 40000},
      {"5.15.0-91-generic", 51500},
      {"6.12345", 61234},  // four decimals at most
      {"7", 70000},
      {"", 0},
      {"linux", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OSVersionFromRelease(c.release).Raw(), c.raw) << c.release;
  EXPECT_GT(OSVersionNumber().Raw(), 0);
}

// Readings of the one clock UTCNow reads: time() comes from a coarser clock
// that can lag a second boundary by milliseconds.
double RealTimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(UTCNow, AgreesWithTheSystemClock) {
  const double before = RealTimeSeconds();
  const rtl::TDateTime now = UTCNow();
  const double after = RealTimeSeconds();
  // Days since 1899-12-30; the Unix epoch is day 25569. UTCNow drops the
  // part below a millisecond, and a day count near 46000 holds about a
  // microsecond.
  const double seconds = (now - 25569.0) * 86400.0;
  EXPECT_GE(seconds, before - 0.002);
  EXPECT_LE(seconds, after + 0.001);
}

TEST(LocaleIDs, PackAndUnpack) {
  struct Case {
    uint32_t primary, sub, sort, langID, lcid;
  } cases[] = {
      {0x11, 0x01, 0, 0x0411, 0x00000411},  // Japanese, default sort
      {0x09, 0x01, 0, 0x0409, 0x00000409},  // English (United States)
      {0x0A, 0x03, 0, 0x0C0A, 0x00000C0A},  // Spanish, modern sort
      {0x04, 0x01, 2, 0x0404, 0x00020404},  // a sort id above the language id
      {0x00, 0x00, 0, 0x0000, 0x00000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeLangID(c.primary, c.sub), c.langID);
    EXPECT_EQ(MakeLCID(c.langID, c.sort), c.lcid);
    EXPECT_EQ(PrimaryLangID(c.langID), c.primary);
    EXPECT_EQ(SubLangID(c.langID), c.sub);
  }
  // Only the low 8 bits of the primary language and 16 bits of the language id count.
  EXPECT_EQ(MakeLangID(0x1FF, 1), 0x04FFu);
  EXPECT_EQ(MakeLCID(0x12345, 0), 0x2345u);
}

TEST(ResizeBuffer, GrowsZeroFilledShrinksOnlyWhenAskedFreesAtZero) {
  THeapBuffer buffer;
  int32_t size = 0;

  ResizeBuffer(0, buffer, size, false);  // empty stays empty
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);

  ResizeBuffer(100, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], 0) << i;
  for (int i = 0; i < 100; ++i) buffer[i] = static_cast<uint8_t>(i + 1);

  ResizeBuffer(50, buffer, size, false);  // no shrink asked: keeps 100 bytes
  EXPECT_EQ(size, 100);
  EXPECT_EQ(buffer[99], 100);

  ResizeBuffer(100, buffer, size, true);  // same size: nothing changes
  EXPECT_EQ(size, 100);
  EXPECT_EQ(buffer[99], 100);

  ResizeBuffer(4000, buffer, size, false);  // grows, keeps the old bytes, zeroes the new
  EXPECT_EQ(size, 4000);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], i + 1) << i;
  for (int i = 100; i < 4000; ++i) ASSERT_EQ(buffer[i], 0) << i;

  ResizeBuffer(30, buffer, size, true);
  EXPECT_EQ(size, 30);
  EXPECT_EQ(buffer[29], 30);

  ResizeBuffer(-5, buffer, size, false);  // at or below 0 frees, shrink or not
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);

  ResizeBuffer(8, buffer, size, false);
  EXPECT_EQ(size, 8);
  FreeMemAndNil(buffer);
  EXPECT_EQ(buffer, nullptr);
  FreeMemAndNil(buffer);  // freeing nothing is harmless
}

// Records the large blocks' mappings and advice: every mmap's result and
// length, every munmap, every madvise. Only one may live at a time.
class TMappingRecorder {
public:
  struct TCall {
    std::string Name;
    uintptr_t Address;
    size_t Length;
    int Advice;
  };
  TMappingRecorder() {
    Real() = FOverride.Saved();
    Log().clear();
    TOSCalls& calls = OSCalls();
    calls.MMap = [](void* address, size_t length, int protection, int flags, int fd, off_t offset) {
      void* mapped = Real().MMap(address, length, protection, flags, fd, offset);
      Log().push_back({"mmap", reinterpret_cast<uintptr_t>(mapped), length, 0});
      return mapped;
    };
    calls.MUnmap = [](void* address, size_t length) {
      Log().push_back({"munmap", reinterpret_cast<uintptr_t>(address), length, 0});
      return Real().MUnmap(address, length);
    };
    calls.MAdvise = [](void* address, size_t length, int advice) {
      Log().push_back({"madvise", reinterpret_cast<uintptr_t>(address), length, advice});
      return Real().MAdvise(address, length, advice);
    };
  }
  const std::vector<TCall>& Calls() const { return Log(); }

private:
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  static std::vector<TCall>& Log() {
    static std::vector<TCall> log;
    return log;
  }
  testing::TOSCallsOverride FOverride;
};

TEST(LargeBlock, MappedZeroedWritableHugePagesFromTheirSizeUnmappedOnce) {
  constexpr size_t HUGE_PAGE = TLargeBlock::HugePageSize;
  for (const size_t size : {size_t{1}, size_t{4097}, HUGE_PAGE - 1, HUGE_PAGE, 5 * HUGE_PAGE + 3}) {
    SCOPED_TRACE(size);
    TMappingRecorder recorder;
    uintptr_t start = 0;
    {
      TLargeBlock block(size);
      ASSERT_NE(block.Data(), nullptr);
      EXPECT_EQ(block.Size(), size);
      start = reinterpret_cast<uintptr_t>(block.Data());
      for (const size_t at : {size_t{0}, size / 2, size - 1}) EXPECT_EQ(block.Data()[at], 0) << at;
      for (const size_t at : {size_t{0}, size / 2, size - 1}) block.Data()[at] = 0xA5;
      ASSERT_GE(recorder.Calls().size(), 1u);
      const TMappingRecorder::TCall mapped = recorder.Calls()[0];
      ASSERT_EQ(mapped.Name, "mmap");
      // The block lies inside its mapping.
      EXPECT_GE(start, mapped.Address);
      EXPECT_LE(start + size, mapped.Address + mapped.Length);
      if (size >= HUGE_PAGE) {
        EXPECT_EQ(start % HUGE_PAGE, 0u);
        ASSERT_EQ(recorder.Calls().size(), 2u);
        const TMappingRecorder::TCall advised = recorder.Calls()[1];
        EXPECT_EQ(advised.Name, "madvise");
        EXPECT_EQ(advised.Advice, MADV_HUGEPAGE);
        EXPECT_EQ(advised.Address, start);
        EXPECT_EQ(advised.Length % HUGE_PAGE, 0u);
        EXPECT_GE(advised.Length, size);
        EXPECT_LE(advised.Address + advised.Length, mapped.Address + mapped.Length);
      } else {
        EXPECT_EQ(recorder.Calls().size(), 1u);  // small pages: no advice
      }
    }
    // Its end unmaps the whole mapping once.
    ASSERT_FALSE(recorder.Calls().empty());
    const TMappingRecorder::TCall last = recorder.Calls().back();
    EXPECT_EQ(last.Name, "munmap");
    EXPECT_EQ(last.Address, recorder.Calls()[0].Address);
    EXPECT_EQ(last.Length, recorder.Calls()[0].Length);
  }
}

TEST(LargeBlock, MovesOwnershipEmptyMapsNothingRefusedMappingThrows) {
  TMappingRecorder recorder;
  {
    TLargeBlock empty;
    TLargeBlock zero(0);
    EXPECT_EQ(zero.Data(), nullptr);
    EXPECT_EQ(zero.Size(), 0u);
  }
  EXPECT_TRUE(recorder.Calls().empty());
  {
    TLargeBlock first(100);
    first.Data()[99] = 7;
    TLargeBlock second(std::move(first));
    EXPECT_EQ(first.Data(), nullptr);
    EXPECT_EQ(first.Size(), 0u);
    EXPECT_EQ(second.Data()[99], 7);
    TLargeBlock third(200);
    third = std::move(second);  // third's own mapping goes first
    EXPECT_EQ(third.Size(), 100u);
    EXPECT_EQ(third.Data()[99], 7);
    ASSERT_EQ(recorder.Calls().size(), 3u);
    EXPECT_EQ(recorder.Calls()[2].Name, "munmap");
    EXPECT_EQ(recorder.Calls()[2].Address, recorder.Calls()[1].Address);
  }
  const size_t unmaps =
      static_cast<size_t>(std::count_if(recorder.Calls().begin(), recorder.Calls().end(),
                                        [](const auto& call) { return call.Name == "munmap"; }));
  EXPECT_EQ(unmaps, 2u);  // each mapping once, moved-from blocks none

  OSCalls().MMap = [](void*, size_t, int, int, int, off_t) -> void* {
    errno = ENOMEM;
    return MAP_FAILED;
  };
  EXPECT_THROW(TLargeBlock(TLargeBlock::HugePageSize), std::bad_alloc);
}

}  // namespace
}  // namespace korval
