/*
 * Tests the lock first on one thread, through the value of its word and the results of unmatched
 * ends, then with threads that check who else is inside.
 */
#include "engine/storage/support/read_write_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace korval {
namespace {

TEST(ReadWriteSection, StatesAndMismatchedEnds) {
  TReadWriteSection section;
  EXPECT_EQ(section.Value(), 0);
  EXPECT_FALSE(section.EndRead()) << "no reader holds it";
  EXPECT_FALSE(section.EndWrite()) << "no writer holds it";
  section.BeginRead(0);
  section.BeginRead(0);
  EXPECT_EQ(section.Value(), 2);
  // A refused end must leave the word alone: both readers can still leave afterwards.
  EXPECT_FALSE(section.EndWrite());
  EXPECT_TRUE(section.EndRead());
  EXPECT_TRUE(section.EndRead());
  section.BeginWrite(0);
  EXPECT_EQ(section.Value(), -1);
  EXPECT_FALSE(section.EndRead());
  EXPECT_TRUE(section.EndWrite());
  EXPECT_EQ(section.Value(), 0);
}

TEST(ReadWriteSection, ReadersTogetherWriterAlone) {
  TReadWriteSection section;

  // All readers inside at once: each waits inside for the others.
  constexpr int READERS = 5;
  // The latch opens when all five readers are inside, so a lock that let them in singly would hang
  // here.
  std::latch allInside(READERS);
  std::vector<std::thread> threads;
  for (int i = 0; i < READERS; ++i)
    threads.emplace_back([&] {
      section.BeginRead(1);
      allInside.arrive_and_wait();
      EXPECT_TRUE(section.EndRead());
    });
  for (auto& t : threads) t.join();
  threads.clear();

  // Mixed readers and writers: a writer never meets anyone inside.
  std::atomic<int> readers{0}, writers{0}, violations{0};
  // Deliberately not atomic: only the write lock protects it, so lost updates would show in the
  // total.
  int64_t written = 0;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        // Every fourth pass writes, so each thread makes 250 writes in 1000 passes, whatever its
        // offset `t`.
        if ((i + t) % 4 == 0) {
          section.BeginWrite(0);
          if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
          ++written;
          // The count drops before the lock is released; otherwise the next holder could see a
          // stale writer and report a violation.
          writers.fetch_sub(1);
          EXPECT_TRUE(section.EndWrite());
        } else {
          section.BeginRead(0);
          readers.fetch_add(1);
          if (writers.load() != 0) ++violations;
          readers.fetch_sub(1);
          EXPECT_TRUE(section.EndRead());
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(written, 6 * 250);
  EXPECT_EQ(section.Value(), 0);
}

}  // namespace
}  // namespace korval
