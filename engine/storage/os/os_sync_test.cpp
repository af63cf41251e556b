#include "engine/storage/os/os_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace korval {
namespace {

TEST(CompareExchangeInt, SwapsOnlyOnMatchAndReturnsPrevious) {
  struct Case {
    int32_t target, newValue, comparand, wantResult, wantTarget;
  } cases[] = {
      {0, -1, 0, 0, -1},   // free counter taken by a writer
      {3, 4, 3, 3, 4},     // one more reader
      {3, 4, 2, 3, 3},     // stale comparand: unchanged
      {-1, 0, 0, -1, -1},  // writer holds it: unchanged
      {INT32_MIN, 7, INT32_MIN, INT32_MIN, 7},
  };
  for (const Case& c : cases) {
    int32_t target = c.target;
    EXPECT_EQ(CompareExchangeInt(target, c.newValue, c.comparand), c.wantResult) << c.target;
    EXPECT_EQ(target, c.wantTarget) << c.target;
  }
}

TEST(SpinLock, SingleThreadTransitions) {
  // counter before, operation, retries, expected result, counter after
  enum Op { AcquireRead, ReleaseRead, AcquireWrite, ReleaseWrite };
  struct Case {
    int32_t before;
    Op op;
    uint32_t retries;
    bool result;
    int32_t after;
  } cases[] = {
      {0, AcquireRead, 1, true, 1},
      {2, AcquireRead, 1, true, 3},
      {-1, AcquireRead, 1, false, -1},                // writer holds it; one try, no sleep
      {-1, AcquireRead, 3, false, -1},                // writer holds it; sleeps between the tries
      {0, AcquireRead, 0, false, 0},                  // no attempts at all
      {INT32_MAX, AcquireRead, 2, false, INT32_MAX},  // reader count cannot overflow
      {2, ReleaseRead, 0, true, 1},
      {1, ReleaseRead, 0, true, 0},
      {0, ReleaseRead, 0, false, 0},    // free counter
      {-1, ReleaseRead, 0, false, -1},  // held by a writer, not a reader
      {0, AcquireWrite, 1, true, -1},
      {1, AcquireWrite, 1, false, 1},  // held by a reader; one try, no sleep
      {-1, AcquireWrite, 2, false, -1},
      {-1, ReleaseWrite, 0, true, 0},
      {0, ReleaseWrite, 0, false, 0},
      {2, ReleaseWrite, 0, false, 2},
  };
  for (const Case& c : cases) {
    int32_t counter = c.before;
    bool result = false;
    switch (c.op) {
      case AcquireRead:
        result = SpinAcquireRead(counter, c.retries, 1);
        break;
      case ReleaseRead:
        result = SpinReleaseRead(counter);
        break;
      case AcquireWrite:
        result = SpinAcquireWrite(counter, c.retries, 1);
        break;
      case ReleaseWrite:
        result = SpinReleaseWrite(counter);
        break;
    }
    EXPECT_EQ(result, c.result) << "before " << c.before << " op " << c.op;
    EXPECT_EQ(counter, c.after) << "before " << c.before << " op " << c.op;
  }
}

TEST(SpinLock, ReadersShareTheCounter) {
  // Every reader must hold the lock at the same moment: each one waits inside
  // the read lock until all have arrived, which could never happen if readers
  // excluded each other.
  constexpr int READERS = 6;
  int32_t counter = 0;
  std::latch allInside(READERS);
  std::vector<std::thread> threads;
  for (int i = 0; i < READERS; ++i) {
    threads.emplace_back([&] {
      EXPECT_TRUE(SpinAcquireRead(counter, 0xFFFFFFFFu, 0));
      allInside.arrive_and_wait();
      EXPECT_TRUE(SpinReleaseRead(counter));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 0);
}

TEST(SpinLock, WriterExcludesReadersAndWriters) {
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 2000;
  int32_t counter = 0;
  std::atomic<int> readersInside{0}, writersInside{0};
  std::atomic<int> violations{0};
  int64_t guarded = 0;  // written only under the write lock

  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        if ((i + t) % 3 == 0) {
          ASSERT_TRUE(SpinAcquireWrite(counter, 0xFFFFFFFFu, 0));
          if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++violations;
          ++guarded;
          writersInside.fetch_sub(1);
          ASSERT_TRUE(SpinReleaseWrite(counter));
        } else {
          ASSERT_TRUE(SpinAcquireRead(counter, 0xFFFFFFFFu, 0));
          readersInside.fetch_add(1);
          if (writersInside.load() != 0) ++violations;
          readersInside.fetch_sub(1);
          ASSERT_TRUE(SpinReleaseRead(counter));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  int64_t writes = 0;
  for (int t = 0; t < THREADS; ++t)
    for (int i = 0; i < ROUNDS; ++i) writes += (i + t) % 3 == 0;
  EXPECT_EQ(guarded, writes);
  EXPECT_EQ(counter, 0);
}

TEST(CriticalSection, ReentrantForItsHolderExclusiveForOthers) {
  auto section = std::make_unique<TCriticalSection>();
  section->Enter();
  section->Enter();  // the holder enters again
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = section->TryEnter(); }).join();
  EXPECT_FALSE(otherGotIt);
  section->Leave();
  std::thread([&] { otherGotIt = section->TryEnter(); }).join();
  EXPECT_FALSE(otherGotIt) << "still held once";
  section->Leave();
  std::thread([&] {
    otherGotIt = section->TryEnter();
    if (otherGotIt) section->Leave();
  }).join();
  EXPECT_TRUE(otherGotIt);

  // Counting under the section from several threads loses nothing.
  int64_t total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<TCriticalSection> guard(*section);
        ++total;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 40000);
}

TEST(AutoEvent, OneSignalReleasesOneWaitThenResets) {
  TAutoEvent event;
  EXPECT_EQ(event.Wait(0), EventTimedOut) << "created not signalled";
  event.Signal();
  event.Signal();  // signals do not accumulate
  EXPECT_EQ(event.Wait(0), EventSignalled);
  EXPECT_EQ(event.Wait(0), EventTimedOut) << "reset by the first wait";
  EXPECT_EQ(event.Wait(5), EventTimedOut);

  // A signal from another thread wakes a waiter that waits for ever.
  std::thread signaller([&] { event.Signal(); });
  EXPECT_EQ(event.Wait(InfiniteWait), EventSignalled);
  signaller.join();
  EXPECT_EQ(event.Wait(0), EventTimedOut);
}

TEST(AutoEvent, EachSignalWakesOneOfSeveralWaiters) {
  // Three waiters, three signals, each signal given only after the previous
  // wake-up was seen: every waiter wakes exactly once and none is lost.
  TAutoEvent event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      EXPECT_EQ(event.Wait(InfiniteWait), EventSignalled);
      woken.fetch_add(1);
      woken.notify_all();
    });
  for (int i = 1; i <= 3; ++i) {
    event.Signal();
    int seen = woken.load();
    while (seen < i) {
      woken.wait(seen);
      seen = woken.load();
    }
    EXPECT_EQ(seen, i);
  }
  for (auto& t : waiters) t.join();
}

}  // namespace
}  // namespace korval
