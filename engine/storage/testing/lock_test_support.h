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
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_files.h"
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

  // Every kind of table and transaction lock makes retries + 1 attempts.
  void SetRetries(uint16_t retries) {
    TEngineSettings settings = FEngine.Settings();
    settings.ReadLockRetries = settings.WriteLockRetries = settings.TransLockRetries = retries;
    FEngine.SetSettings(settings);
  }

  static TLockFileTimings ShortTimings() {
    return {.LockRetries = 2,
            .LockWaitTime = 1,
            .OpenAttempts = 3,
            .OpenWaitTime = 1,
            .MemoryOpenAttempts = 3,
            .MemoryOpenWaitTime = 1};
  }

  // A database object on `directory` (an engine path ending in "\"), opened.
  std::unique_ptr<TDataDirectoryLocks> Open(const AnsiString& directory, bool inMemory = false,
                                            TLockFileTimings timings = ShortTimings()) {
    auto locks = std::make_unique<TDataDirectoryLocks>(
        FEngine, TDataDirectoryPlace{directory, "db", inMemory}, timings);
    locks->Open();
    return locks;
  }

private:
  TDataEngine FEngine;
};

// Writes an empty table file into the folder.
inline void WriteTableFile(const TTestFolder& folder, const std::string& name) {
  folder.WriteNative(name);
}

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

// How the locks combine: what a holder takes of tables "t1" and "t2"
// against what a contender (another object or process) then asks for.
enum class TAct { Read, Write, WriteInTrans, Trans, DbTrans, Commit, ReadTable2 };

inline void Take(TDataDirectoryLocks& locks, TAct act) {
  TDataTableLocks& t1 = locks.AddDataTable("t1");
  TDataTableLocks& t2 = locks.AddDataTable("t2");
  switch (act) {
    case TAct::Read:
      t1.ReadLock();
      break;
    case TAct::Write:
      t1.WriteLock(true);
      break;
    case TAct::WriteInTrans:
      t1.WriteLock(false);
      break;
    case TAct::Trans:
      t1.TransLock();
      break;
    case TAct::DbTrans:
      locks.TransLockDataDirectory();
      break;
    case TAct::Commit:
      locks.TransWriteLockDataDirectory();
      break;
    case TAct::ReadTable2:
      t2.ReadLock();
      break;
  }
}

inline void Give(TDataDirectoryLocks& locks, TAct act) {
  TDataTableLocks& t1 = locks.Entry(0);
  switch (act) {
    case TAct::Read:
      t1.ReadUnlock();
      break;
    case TAct::Write:
      t1.WriteUnlock(true);
      break;
    case TAct::WriteInTrans:
      t1.WriteUnlock(false);
      break;
    case TAct::Trans:
      t1.TransUnlock();
      break;
    case TAct::DbTrans:
      locks.TransUnlockDataDirectory();
      break;
    case TAct::Commit:
      locks.TransWriteUnlockDataDirectory();
      break;
    case TAct::ReadTable2:
      locks.Entry(1).ReadUnlock();
      break;
  }
}

struct TCombination {
  TAct Holder;
  TAct Contender;
  int32_t Code;  // what the contender's lock raises while the holder holds
};

// How the locks combine.
inline constexpr TCombination COMBINATIONS[] = {
    {TAct::Read, TAct::Read, 0},
    {TAct::Read, TAct::Write, KORVAL_WRITELOCK},
    {TAct::Read, TAct::Trans, 0},
    {TAct::Read, TAct::Commit, KORVAL_TRANSLOCK},
    {TAct::Write, TAct::Read, KORVAL_READLOCK},
    {TAct::Write, TAct::Write, KORVAL_WRITELOCK},
    {TAct::Write, TAct::Trans, KORVAL_TRANSLOCK},
    {TAct::Trans, TAct::Read, 0},
    {TAct::Trans, TAct::Write, KORVAL_WRITELOCK},
    {TAct::Trans, TAct::Trans, KORVAL_TRANSLOCK},
    {TAct::Trans, TAct::DbTrans, KORVAL_TRANSLOCK},
    {TAct::DbTrans, TAct::Read, 0},
    {TAct::DbTrans, TAct::Write, KORVAL_WRITELOCK},
    {TAct::DbTrans, TAct::Trans, KORVAL_TRANSLOCK},
    {TAct::DbTrans, TAct::Commit, 0},
    {TAct::Commit, TAct::Read, KORVAL_READLOCK},
    {TAct::Commit, TAct::Write, KORVAL_WRITELOCK},
    {TAct::Commit, TAct::WriteInTrans, KORVAL_WRITELOCK},
    {TAct::Commit, TAct::Commit, KORVAL_TRANSLOCK},
    {TAct::Commit, TAct::DbTrans, 0},
    {TAct::ReadTable2, TAct::Write, 0},
    {TAct::WriteInTrans, TAct::Trans, 0},
};

}  // namespace korval::testing
