#pragma once
// Synchronisation primitives of the engine's operating-system layer:
// recursive critical sections, auto-reset events, the compare-and-exchange on
// a 32-bit word and the spin reader/writer lock on a counter built from it.
//
// The wrappers never raise (but for std::bad_alloc when memory runs out);
// they report through their results, as the rest of the layer does.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korval {

// Sleeps the calling thread; 0 only gives up the rest of its time slice.
void SleepMilliseconds(uint32_t milliseconds);

// ---------------------------------------------------------------------------
// Critical sections

// A recursive lock: the thread that holds it may enter it again and must
// leave it as often as it entered. Also usable with std::lock_guard.
class TCriticalSection {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }

  void lock() { FMutex.lock(); }
  void unlock() { FMutex.unlock(); }
  bool try_lock() { return FMutex.try_lock(); }

private:
  std::recursive_mutex FMutex;
};

// ---------------------------------------------------------------------------
// Auto-reset events

// Results of WaitForEventSignal.
enum : int32_t {
  EventAbandoned = 0,
  EventSignalled = 1,
  EventTimedOut = 2,
  EventWaitFailed = 3,
};

// Wait time meaning "no time-out".
inline constexpr uint32_t InfiniteWait = 0xFFFFFFFFu;

// An unnamed auto-reset event: a signal releases exactly one wait (the one
// waiting, or the next one to come) and resets itself. Signals do not
// accumulate: two signals before a wait release one wait. Created not
// signalled.
class TAutoEvent {
public:
  TAutoEvent() = default;
  TAutoEvent(const TAutoEvent&) = delete;
  TAutoEvent& operator=(const TAutoEvent&) = delete;

  void Signal();
  // EventSignalled or EventTimedOut; milliseconds InfiniteWait waits for ever.
  int32_t Wait(uint32_t milliseconds);

private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  bool FSignalled = false;
};

// ---------------------------------------------------------------------------
// Compare-and-exchange and the spin lock on a counter

// Atomically: when target equals comparand it becomes newValue. Returns the
// previous value of target either way. Every concurrent access to a word
// used with these routines must go through them (or std::atomic_ref).
int32_t CompareExchangeInt(int32_t& target, int32_t newValue, int32_t comparand);

// Atomic read of a word shared with CompareExchangeInt.
int32_t LoadInt(const int32_t& target);

// Spin counter: 0 free, n > 0 held by n readers, -1 held by one writer.
// retries counts attempts; it is unsigned, so 0xFFFFFFFF is practically
// unbounded. Between attempts blocked by the other kind of holder the
// thread sleeps waitTime milliseconds, but only when retries is above 1.
bool SpinAcquireRead(int32_t& counter, uint32_t retries, uint32_t waitTime);
// False when no reader holds the counter.
bool SpinReleaseRead(int32_t& counter);
bool SpinAcquireWrite(int32_t& counter, uint32_t retries, uint32_t waitTime);
// False when no writer holds the counter.
bool SpinReleaseWrite(int32_t& counter);

}  // namespace korval
