#include "engine/storage/os/os_sync.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace korval {

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------------------
// Auto-reset events

void TAutoEvent::Signal() {
  // Notified under the lock: a waiter may free the event the moment its wait
  // returns, and it cannot return before this unlock, after which the event
  // is not touched any more.
  std::lock_guard<std::mutex> guard(FMutex);
  FSignalled = true;
  FCondition.notify_one();
}

int32_t TAutoEvent::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> guard(FMutex);
  if (milliseconds == InfiniteWait) {
    FCondition.wait(guard, [this] { return FSignalled; });
  } else {
    // A steady deadline, so that spurious wake-ups and clock changes neither
    // shorten nor lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!FCondition.wait_until(guard, deadline, [this] { return FSignalled; }))
      return EventTimedOut;
  }
  FSignalled = false;  // auto-reset: this wait consumed the signal
  return EventSignalled;
}

// ---------------------------------------------------------------------------
// Compare-and-exchange and the spin lock

int32_t CompareExchangeInt(int32_t& target, int32_t newValue, int32_t comparand) {
  std::atomic_ref<int32_t> word(target);
  int32_t expected = comparand;
  // On failure compare_exchange_strong stores the current value in expected,
  // on success expected already equals the previous value.
  word.compare_exchange_strong(expected, newValue, std::memory_order_acq_rel,
                               std::memory_order_acquire);
  return expected;
}

int32_t LoadInt(const int32_t& target) {
  // atomic_ref needs a non-const object; the load does not modify it.
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(target)).load(std::memory_order_acquire);
}

bool SpinAcquireRead(int32_t& counter, uint32_t retries, uint32_t waitTime) {
  for (uint32_t attempt = 0; attempt < retries; ++attempt) {
    int32_t value = LoadInt(counter);
    // A full reader count cannot rise further; it waits like a writer does.
    if (value >= 0 && value < std::numeric_limits<int32_t>::max()) {
      if (CompareExchangeInt(counter, value + 1, value) == value) return true;
      continue;  // lost the race: another attempt at once
    }
    if (retries > 1) SleepMilliseconds(waitTime);
  }
  return false;
}

bool SpinReleaseRead(int32_t& counter) {
  for (;;) {
    int32_t value = LoadInt(counter);
    if (value <= 0) return false;
    if (CompareExchangeInt(counter, value - 1, value) == value) return true;
    SleepMilliseconds(0);
  }
}

bool SpinAcquireWrite(int32_t& counter, uint32_t retries, uint32_t waitTime) {
  for (uint32_t attempt = 0; attempt < retries; ++attempt) {
    if (LoadInt(counter) == 0) {
      if (CompareExchangeInt(counter, -1, 0) == 0) return true;
      continue;  // lost the race: another attempt at once
    }
    if (retries > 1) SleepMilliseconds(waitTime);
  }
  return false;
}

bool SpinReleaseWrite(int32_t& counter) {
  std::atomic_ref<int32_t> word(counter);
  // Only the writer itself can hold -1, so a plain store releases it.
  if (word.load(std::memory_order_acquire) != -1) return false;
  word.store(0, std::memory_order_release);
  return true;
}

}  // namespace korval
