#pragma once
// Ends the process at a chosen write to the folder's table and journal
// files: a crash cut in the middle of a commit or write, for tests that run
// the writer in a child process (RunInChild) and check what the next open
// of the folder finds.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/storage/os/os_calls.h"

namespace korval::testing {

// Ends the process at the n-th write (counted from when it is armed) to any
// file of the folder but the lock file: a commit cut off there.
struct TExitAtWrite {
  static int& Left() {
    static int left = 0;
    return left;
  }
  static int& Seen() {
    static int seen = 0;
    return seen;
  }
  static TOSCalls& Real() {
    static TOSCalls real{};
    return real;
  }
  static bool Counted(int fd) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::string(path).find("korval.lck") == std::string::npos;
  }
  static void Arm(int n) {
    Left() = n;
    Seen() = 0;
    Real() = OSCalls();
    OSCalls().PWrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
      if (Left() > 0 && Counted(fd)) {
        ++Seen();
        if (--Left() == 0) _exit(0);
      }
      return Real().PWrite(fd, buffer, count, offset);
    };
  }
};

}  // namespace korval::testing
