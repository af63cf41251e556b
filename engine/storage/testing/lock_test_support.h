#pragma once
// Helpers for the tests of the lock file: an engine with short lock retries
// (a lock that cannot be had fails in a few milliseconds), database lock
// objects on a test folder, and a refusal of every unlock by the system.

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/database/data_directory_locks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval::testing {

// Retries of 2 with 1 ms between attempts for every kind of lock.
class TLockTestEngine {
public:
  TLockTestEngine() {
    TEngineSettings settings = FEngine.Settings();
    settings.ReadLockRetries = settings.WriteLockRetries = settings.TransLockRetries = 2;
    settings.ReadLockWaitTime = settings.WriteLockWaitTime = settings.TransLockWaitTime = 1;
    FEngine.SetSettings(settings);
    FEngine.Initialize("korval.lck");
  }

  TDataEngine& Engine() { return FEngine; }

  static TLockFileTimings ShortTimings() {
    return {.LockRetries = 2,
            .LockWaitTime = 1,
            .OpenAttempts = 3,
            .OpenWaitTime = 1,
            .MemoryOpenAttempts = 3,
            .MemoryOpenWaitTime = 1};
  }

  // A database object on `directory` (an engine path ending in "\"), opened.
  std::unique_ptr<TDataDirectoryLocks> Open(const AnsiString& directory, bool inMemory = false) {
    auto locks = std::make_unique<TDataDirectoryLocks>(
        FEngine, TDataDirectoryPlace{directory, "db", inMemory}, ShortTimings());
    locks->Open();
    return locks;
  }

private:
  TDataEngine FEngine;
};

// The engine error code `body` raises; 0 when it returns, -1 for anything
// else thrown.
inline int32_t LockErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  } catch (...) {
    return -1;
  }
  return 0;
}

// While it lives the system refuses every unlock of a byte range.
class TRefuseUnlocks {
public:
  TRefuseUnlocks() {
    OSCalls().OFDLock = [](int fd, struct flock* request) {
      if (request->l_type == F_UNLCK) {
        errno = ENOLCK;
        return -1;
      }
      return Real().OFDLock(fd, request);
    };
    Real() = FOverride.Saved();
  }

private:
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  TOSCallsOverride FOverride;
};

}  // namespace korval::testing
