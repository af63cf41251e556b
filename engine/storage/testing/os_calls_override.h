#pragma once
// Wrapping the operating-system layer's system calls in a test: the table of
// os_calls.h is saved when the override is made and put back when it ends.
// Replacement entries are plain functions (captureless lambdas); what they
// record lives in static storage of the test.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/os/os_calls.h"
#include "engine/storage/os/os_data_sync.h"

namespace korval::testing {

class TOSCallsOverride {
public:
  // Positioned writes go through the table's Write entry while the override
  // lives, so a test that replaces Write to fail or count writes sees every
  // write the engine makes; a test may still replace PWrite itself. Data
  // syncs go through the FSync entry the same way, one file after the
  // other: to such a test a sync is a sync, whichever kind the engine asked
  // for.
  TOSCallsOverride() : FSaved(OSCalls()) {
    OSCalls().PWrite = &WriteThroughWriteEntry;
    OSCalls().FDataSync = [](int fd) { return OSCalls().FSync(fd); };
    OSCalls().FDataSyncAll = &DataSyncInTurn;
  }
  TOSCallsOverride(const TOSCallsOverride&) = delete;
  TOSCallsOverride& operator=(const TOSCallsOverride&) = delete;
  ~TOSCallsOverride() { OSCalls() = FSaved; }

  // The calls as they were: what a wrapper forwards to.
  const TOSCalls& Saved() const noexcept { return FSaved; }

private:
  // pwrite as seek, write, seek back: the descriptor's position ends where
  // it was, as pwrite leaves it.
  static ssize_t WriteThroughWriteEntry(int fd, const void* buffer, size_t count, off_t offset) {
    const off_t kept = OSCalls().LSeek(fd, 0, SEEK_CUR);
    if (kept < 0 || OSCalls().LSeek(fd, offset, SEEK_SET) < 0) return -1;
    const ssize_t written = OSCalls().Write(fd, buffer, count);
    const int error = errno;
    OSCalls().LSeek(fd, kept, SEEK_SET);
    errno = error;
    return written;
  }

  TOSCalls FSaved;
};

// Every positioned write fails with `error` while it lives (a full disk, an
// I/O error). Only one may live at a time.
class TFailingPWrites {
public:
  explicit TFailingPWrites(int error) {
    Error() = error;
    OSCalls().PWrite = [](int, const void*, size_t, off_t) -> ssize_t {
      errno = Error();
      return -1;
    };
  }

private:
  static int& Error() {
    static int error = 0;
    return error;
  }

  TOSCallsOverride FOverride;
};

// Counts the calls of one entry of the table (`&TOSCalls::FSync`,
// `&TOSCalls::MMap`, ...) while it lives; each call goes on to the real one.
// Only one counter of an entry may live at a time.
template <auto Entry>
class TCallCounter {
public:
  TCallCounter() {
    Real() = &FOverride.Saved();
    Count() = 0;
    OSCalls().*Entry = Counting(OSCalls().*Entry);
  }
  static int& Count() {
    static int count = 0;
    return count;
  }

private:
  template <typename TResult, typename... TArgs>
  static auto Counting(TResult (*)(TArgs...)) -> TResult (*)(TArgs...) {
    return [](TArgs... args) -> TResult {
      ++Count();
      return (Real()->*Entry)(args...);
    };
  }
  static const TOSCalls*& Real() {
    static const TOSCalls* real = nullptr;
    return real;
  }

  TOSCallsOverride FOverride;
};

// Records the name of every call that opens or examines a file by name or
// handle, in order: "open", "stat", "lstat", "fstat", "fstatat", "access",
// "opendir". Only one recorder may live at a time.
class TOSCallRecorder {
public:
  TOSCallRecorder() {
    Real() = FOverride.Saved();
    Log().clear();
    TOSCalls& calls = OSCalls();
    calls.Open = [](const char* path, int flags, mode_t mode) {
      Log().push_back("open");
      return Real().Open(path, flags, mode);
    };
    calls.Stat = [](const char* path, struct stat* st) {
      Log().push_back("stat");
      return Real().Stat(path, st);
    };
    calls.LStat = [](const char* path, struct stat* st) {
      Log().push_back("lstat");
      return Real().LStat(path, st);
    };
    calls.FStat = [](int fd, struct stat* st) {
      Log().push_back("fstat");
      return Real().FStat(fd, st);
    };
    calls.FStatAt = [](int dirFd, const char* name, struct stat* st, int flags) {
      Log().push_back("fstatat");
      return Real().FStatAt(dirFd, name, st, flags);
    };
    calls.Access = [](const char* path, int mode) {
      Log().push_back("access");
      return Real().Access(path, mode);
    };
    calls.OpenDir = [](const char* path) {
      Log().push_back("opendir");
      return Real().OpenDir(path);
    };
  }

  const std::vector<std::string>& Calls() const { return Log(); }
  void Clear() { Log().clear(); }

private:
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }

  TOSCallsOverride FOverride;
};

// Records every kernel byte-range request of type `LockType` (F_UNLCK,
// F_WRLCK), in order: first byte and length. Only one recorder may live at
// a time.
template <short LockType>
class TKernelLockRecorder {
public:
  TKernelLockRecorder() {
    Real() = FOverride.Saved();
    Log().clear();
    OSCalls().OFDLock = [](int fd, struct flock* request) {
      if (request->l_type == LockType) Log().emplace_back(request->l_start, request->l_len);
      return Real().OFDLock(fd, request);
    };
  }

  const std::vector<std::pair<int64_t, int64_t>>& Calls() const { return Log(); }

private:
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  static std::vector<std::pair<int64_t, int64_t>>& Log() {
    static std::vector<std::pair<int64_t, int64_t>> log;
    return log;
  }

  TOSCallsOverride FOverride;
};

using TKernelUnlockRecorder = TKernelLockRecorder<F_UNLCK>;
using TKernelWriteLockRecorder = TKernelLockRecorder<F_WRLCK>;

// The n-th file step of an operation fails: every rename, unlink, link and
// fsync (and, when asked, every write) is a step, and step `failAt` fails
// with an I/O error (a full disk for a write). Counting goes on after it.
// Only one may live at a time.
class TFileStepFault {
public:
  explicit TFileStepFault(int failAt, bool writesToo = false) {
    State() = {FOverride.Saved(), failAt, 0};
    TOSCalls& calls = OSCalls();
    calls.RenameNoReplace = [](const char* from, const char* to) {
      if (Fail()) return errno = EIO, -1;
      return State().Real.RenameNoReplace(from, to);
    };
    calls.Unlink = [](const char* path) {
      if (Fail()) return errno = EIO, -1;
      return State().Real.Unlink(path);
    };
    calls.Link = [](const char* from, const char* to) {
      if (Fail()) return errno = EIO, -1;
      return State().Real.Link(from, to);
    };
    calls.FSync = [](int fd) {
      if (Fail()) return errno = EIO, -1;
      return State().Real.FSync(fd);
    };
    if (writesToo)
      calls.Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
        if (Fail()) return errno = ENOSPC, -1;
        return State().Real.Write(fd, buffer, count);
      };
  }

  // The steps met so far.
  int Steps() const { return State().Count; }

private:
  struct TState {
    TOSCalls Real;
    int FailAt = 0;
    int Count = 0;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static bool Fail() { return ++State().Count == State().FailAt; }

  TOSCallsOverride FOverride;
};

}  // namespace korval::testing
