/*
 * Runs real timer threads at short intervals and checks when a thread exists, where the handler
 * runs and what a stop guarantees. Handlers report through an event on which the test thread
 * waits, and counters are atomic because both threads use them. Where no further call may come, a
 * short sleep gives a stray one time to show up. The outcome of a stop depends on the calling
 * thread: the owner waits for the timer thread, while a handler only tells its own thread to end.
 */
#include "engine/storage/support/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korval {
namespace {

// Long enough for any loaded machine; a passing test never waits this long.
constexpr uint32_t GENEROUS_TIMEOUT = 20000;

TEST(ThreadTimer, RunsAThreadOnlyWithIntervalEnabledAndHandler) {
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Thread(), nullptr);

  // The first four rows each lack at least one of the three conditions; only the last meets them
  // all.
  struct Case {
    uint32_t interval;
    bool enabled, handler, thread;
  } cases[] = {
      {0, true, true, false},   {500, false, true, false}, {500, true, false, false},
      {0, false, false, false}, {500, true, true, true},
  };
  // A fresh timer for each row. Its destructor signals the waiting thread, so the loop does not
  // sit through the 500 ms.
  for (const Case& c : cases) {
    TThreadTimer t;
    t.SetInterval(c.interval);
    t.SetEnabled(c.enabled);
    if (c.handler) t.SetOnTimer([](TThreadTimer&) {});
    EXPECT_EQ(t.Thread() != nullptr, c.thread)
        << c.interval << " " << c.enabled << " " << c.handler;
  }

  timer.SetOnTimer([](TThreadTimer&) {});
  // A minute is long enough that the handler does not fire while the thread pointers are compared.
  timer.SetInterval(60000);
  EXPECT_EQ(timer.Thread(), nullptr) << "still disabled";
  timer.SetEnabled(true);
  const TTimerThread* running = timer.Thread();
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->Interval(), 60000u);
  timer.SetInterval(60000);
  EXPECT_EQ(timer.Thread(), running) << "the same interval changes nothing";
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Thread(), running);
  timer.SetInterval(30000);
  ASSERT_NE(timer.Thread(), nullptr);
  // Compares the interval, not the address: the old thread object is freed before the new one is
  // made, so the new one may get the same address.
  EXPECT_EQ(timer.Thread()->Interval(), 30000u) << "a new interval replaces the thread";
  timer.SetInterval(0);
  EXPECT_EQ(timer.Thread(), nullptr);
  timer.SetInterval(30000);
  timer.SetOnTimer(nullptr);
  EXPECT_EQ(timer.Thread(), nullptr);
}

TEST(ThreadTimer, FiresOnItsOwnThreadAndStopsCleanly) {
  TThreadTimer timer;
  TAutoEvent fired;
  std::atomic<int> count{0};
  std::atomic<bool> senderWasTimer{false}, otherThread{false};
  const auto owner = std::this_thread::get_id();
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer& sender) {
    senderWasTimer = &sender == &timer;
    otherThread = std::this_thread::get_id() != owner;
    // fetch_add returns the count before the call, so the third call sees 2 + 1. Testing for
    // equality signals once per run, not on each later call.
    if (count.fetch_add(1) + 1 == 3) fired.Signal();
  });
  timer.SetEnabled(true);
  ASSERT_EQ(fired.Wait(GENEROUS_TIMEOUT), EventSignalled) << "the timer fired three times";
  EXPECT_TRUE(senderWasTimer);
  EXPECT_TRUE(otherThread);

  timer.SetEnabled(false);
  EXPECT_EQ(timer.Thread(), nullptr);
  // Disabling from the owner's thread has joined the timer thread, so this count is final.
  int afterStop = count.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(count.load(), afterStop) << "no call after the stop returned";

  // Reset while no thread runs, so that the second run again signals on its third call.
  count = 0;
  timer.SetEnabled(true);  // and it starts again
  ASSERT_EQ(fired.Wait(GENEROUS_TIMEOUT), EventSignalled);
}

TEST(ThreadTimer, DestroyedWhileItsHandlerRunsWaitsForTheHandler) {
  auto timer = std::make_unique<TThreadTimer>();
  TAutoEvent entered;
  std::atomic<bool> finished{false};
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer&) {
    // The timer may fire again before the owner gets to free it; such a call returns at once.
    if (finished) return;
    entered.Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  });
  timer->SetEnabled(true);
  ASSERT_EQ(entered.Wait(GENEROUS_TIMEOUT), EventSignalled);
  // The handler sets its flag only after sleeping 20 ms, so a stop that did not wait would most
  // likely find it still false.
  timer.reset();  // from the owner's thread, while the handler sleeps
  EXPECT_TRUE(finished) << "the stop waited for the running handler";
}

TEST(ThreadTimer, HandlerMayStopOrFreeItsOwnTimer) {
  {
    // Disabled from inside its handler: no deadlock, no further call.
    TThreadTimer timer;
    TAutoEvent done;
    std::atomic<int> calls{0};
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer& sender) {
      ++calls;
      // Runs on the timer thread, so the stop detaches that thread instead of joining it. The loop
      // ends once the handler has returned.
      sender.SetEnabled(false);
      done.Signal();
    });
    timer.SetEnabled(true);
    ASSERT_EQ(done.Wait(GENEROUS_TIMEOUT), EventSignalled);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(timer.Thread(), nullptr);
  }
  {
    // Freed from inside its handler, which goes on using its own captures.
    auto timer = std::make_unique<TThreadTimer>();
    TAutoEvent done;
    std::atomic<int> calls{0};
    timer->SetInterval(1);
    timer->SetOnTimer([&timer, &done, &calls](TThreadTimer&) {
      ++calls;
      // Destroys the timer and its stored handler during the call. The captures survive because
      // the thread runs a copy of the handler.
      timer.reset();
      done.Signal();  // a capture, read after the timer is gone
    });
    timer->SetEnabled(true);
    ASSERT_EQ(done.Wait(GENEROUS_TIMEOUT), EventSignalled);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(timer, nullptr);
  }
  {
    // A handler that changes the interval replaces its own thread and keeps firing.
    TThreadTimer timer;
    TAutoEvent done;
    std::atomic<int> calls{0};
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer& sender) {
      int n = ++calls;
      // The first call detaches its own thread and starts another that waits 2 ms at a time, so
      // the second and third calls come from the new thread.
      if (n == 1) sender.SetInterval(2);
      if (n == 3) done.Signal();
    });
    timer.SetEnabled(true);
    ASSERT_EQ(done.Wait(GENEROUS_TIMEOUT), EventSignalled);
    EXPECT_EQ(timer.Interval(), 2u);
  }
}

TEST(ThreadTimer, AThrowingHandlerEndsTheThreadOnly) {
  TThreadTimer timer;
  TAutoEvent called;
  std::atomic<int> calls{0};
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer&) {
    ++calls;
    called.Signal();
    // The thread's loop catches this and ends. The signal has to come before the throw, or the
    // test would wait in vain.
    throw std::runtime_error("keep-alive failed");
  });
  timer.SetEnabled(true);
  ASSERT_EQ(called.Wait(GENEROUS_TIMEOUT), EventSignalled);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(calls.load(), 1);
  timer.SetEnabled(false);  // stopping a thread that has ended is fine
}

}  // namespace
}  // namespace korval
