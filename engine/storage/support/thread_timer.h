#pragma once
// A timer that calls its event at a fixed interval on a thread of its own
// (the keep-alive of remote sessions).
//
// The handler runs on the timer thread and does its own synchronisation.
// The timer's setters and its destruction belong to one thread at a time:
// the owner's, or the timer thread while it runs the handler. The thread is
// always stopped before the timer is freed: from any other thread the stop
// waits for the thread to end (so a handler that is running finishes
// first); from inside the handler the thread cannot wait for itself, so it
// is told to end as soon as the handler returns and frees itself then,
// touching nothing of the timer any more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/storage/os/os_sync.h"

namespace korval {

class TThreadTimer;

// The notify event: called with the timer as sender.
using TTimerEvent = std::function<void(TThreadTimer& sender)>;

class TTimerThread {
public:
  // Prepares a thread that waits interval milliseconds at a time and calls
  // the timer after each wait that timed out; Start runs it. The two steps
  // let the owner publish the object before its first call can arrive: a
  // handler that stops its own timer must find this thread in the timer.
  TTimerThread(TThreadTimer& timer, uint32_t interval);
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;
  // Stops the thread and waits for it.
  ~TTimerThread();

  // Ends the thread: signals its event and waits for it to end, or, called
  // on the timer thread itself, lets it end and free itself after the
  // handler returns.
  static void Stop(std::unique_ptr<TTimerThread> thread);

  void Start();

  uint32_t Interval() const { return FInterval; }

private:
  void Run();
  void Execute();

  TAutoEvent FEvent;  // signalled to end the thread
  TThreadTimer* FTimer;
  uint32_t FInterval;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};  // set by Start once FThread holds the thread
  bool FFreeOnTerminate = false;      // written only by the timer thread itself
  std::thread FThread;                // started by Start, once the owner holds this object
};

class TThreadTimer {
public:
  // Interval 1000 ms, disabled, no handler, no thread.
  TThreadTimer() = default;
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;
  // Disables the timer and stops its thread.
  ~TThreadTimer();

  // Each setter changes only a changed value (the handler always) and then
  // runs a thread exactly when Interval > 0, Enabled and a handler is set,
  // replacing a running one.
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  const TTimerEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TTimerEvent value);

  // The running thread, or nullptr.
  const TTimerThread* Thread() const { return FThread.get(); }

private:
  friend class TTimerThread;
  void UpdateTimer();
  void StopThread();
  // Calls the handler on the timer thread. Touches nothing of the timer after
  // the handler returns: the handler may have freed it.
  void DoTimer();

  uint32_t FInterval = 1000;  // milliseconds
  std::unique_ptr<TTimerThread> FThread;
  TTimerEvent FOnTimer;
  bool FEnabled = false;
};

}  // namespace korval
