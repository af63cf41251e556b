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

namespace korval::testing {

class TOSCallsOverride {
public:
  // Positioned writes go through the table's Write entry while the override
  // lives, so a test that replaces Write to fail or count writes sees every
  // write the engine makes; a test may still replace PWrite itself.
  TOSCallsOverride() : FSaved(OSCalls()) { OSCalls().PWrite = &WriteThroughWriteEntry; }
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

// Records every kernel byte-range unlock, in order: first byte and length.
// Only one recorder may live at a time.
class TKernelUnlockRecorder {
public:
  TKernelUnlockRecorder() {
    Real() = FOverride.Saved();
    Log().clear();
    OSCalls().OFDLock = [](int fd, struct flock* request) {
      if (request->l_type == F_UNLCK) Log().emplace_back(request->l_start, request->l_len);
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

}  // namespace korval::testing
