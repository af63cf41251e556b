#include "engine/storage/support/thread_timer.h"

#include <utility>

namespace korval {

namespace {
// The timer thread that runs on this thread, if any. Kept per thread, so
// that telling "am I the timer thread" needs no data shared between threads.
thread_local TTimerThread* tCurrentTimerThread = nullptr;
}  // namespace

// ---------------------------------------------------------------------------
// TTimerThread

TTimerThread::TTimerThread(TThreadTimer& timer, uint32_t interval)
    : FTimer(&timer), FInterval(interval) {}

void TTimerThread::Start() {
  FThread = std::thread(&TTimerThread::Run, this);
  // Only now may the thread run: a handler that stops its own timer detaches
  // FThread, which must already hold the running thread.
  FStarted.store(true);
  FStarted.notify_one();
}

TTimerThread::~TTimerThread() {
  if (FThread.joinable()) {
    FTerminated.store(true);
    FEvent.Signal();
    FThread.join();
  }
}

void TTimerThread::Stop(std::unique_ptr<TTimerThread> thread) {
  if (!thread) return;
  if (thread.get() == tCurrentTimerThread) {
    // Inside the handler: the thread cannot wait for itself. It sees the
    // flag when the handler returns, leaves its loop and frees itself.
    thread->FTerminated.store(true);
    thread->FFreeOnTerminate = true;
    thread->FThread.detach();
    (void)thread.release();
    return;
  }
  thread.reset();  // the destructor signals and joins
}

void TTimerThread::Run() {
  FStarted.wait(false);
  tCurrentTimerThread = this;
  Execute();
  tCurrentTimerThread = nullptr;
  if (FFreeOnTerminate) delete this;  // detached: nobody else refers to it
}

void TTimerThread::Execute() {
  while (!FTerminated.load()) {
    // Only a time-out fires the timer; a signal (the stop), or a wait that
    // went wrong, ends the thread.
    if (FEvent.Wait(FInterval) != EventTimedOut) break;
    if (FTerminated.load()) break;
    try {
      FTimer->DoTimer();
    } catch (...) {
      // An exception cannot cross to the owner's thread; like the runtime's
      // threads, this one ends with it and the timer fires no more.
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// TThreadTimer

TThreadTimer::~TThreadTimer() {
  FEnabled = false;
  StopThread();
}

void TThreadTimer::SetInterval(uint32_t value) {
  if (value == FInterval) return;
  FInterval = value;
  UpdateTimer();
}

void TThreadTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent value) {
  // The running thread reads the handler, so it is stopped before the
  // handler changes; UpdateTimer then starts a new one.
  StopThread();
  FOnTimer = std::move(value);
  UpdateTimer();
}

void TThreadTimer::UpdateTimer() {
  StopThread();
  if (FInterval > 0 && FEnabled && FOnTimer) {
    FThread = std::make_unique<TTimerThread>(*this, FInterval);
    FThread->Start();
  }
}

void TThreadTimer::StopThread() { TTimerThread::Stop(std::move(FThread)); }

void TThreadTimer::DoTimer() {
  // A copy, so that a handler which replaces the handler or frees the timer
  // keeps running on intact state.
  TTimerEvent handler = FOnTimer;
  if (handler) handler(*this);
}

}  // namespace korval
