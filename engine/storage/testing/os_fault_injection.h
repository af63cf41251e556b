#pragma once
// Faults and counts at the operating-system seam for tests of whole
// operations: writes to the files whose path contains a given text fail
// with a full disk once armed, syncs of the files whose path contains
// another text fail with an I/O error once armed, and every sync (fsync or
// fdatasync) is counted and listed by path (those of folders also apart), as
// is every start of a file's write-back.
// Descriptors are matched to paths when they are opened, so arm the fault
// before the files are opened or re-opened. Only one injector may live at a
// time.

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/testing/os_calls_override.h"

namespace korval::testing {

class TOSFaultInjector {
public:
  TOSFaultInjector() {
    State() = TState{};
    State().Real = FOverride.Saved();
    TOSCalls& calls = OSCalls();
    calls.Open = [](const char* path, int flags, mode_t mode) {
      const int fd = State().Real.Open(path, flags, mode);
      if (fd >= 0) State().Paths[fd] = path;
      if (fd >= 0 && (flags & O_DIRECTORY) != 0) State().Folders.insert(fd);
      return fd;
    };
    calls.Close = [](int fd) {
      State().Paths.erase(fd);
      State().Folders.erase(fd);
      return State().Real.Close(fd);
    };
    calls.Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      if (Matches(fd, State().FailingPath)) {
        ++State().FailedWrites;
        // A limited fault ends by itself after its count.
        if (State().FailsLeft > 0 && --State().FailsLeft == 0) State().FailingPath.clear();
        errno = ENOSPC;
        return -1;
      }
      return State().Real.Write(fd, buffer, count);
    };
    calls.FSync = [](int fd) { return Sync(fd, false); };
    calls.FDataSync = [](int fd) { return Sync(fd, true); };
    calls.SyncFileRange = [](int fd, off_t offset, off_t count, unsigned int flags) {
      const auto path = State().Paths.find(fd);
      State().WriteBackStarts.push_back(path != State().Paths.end() ? path->second : "");
      if (State().RefuseWriteBack) return errno = EIO, -1;
      return State().Real.SyncFileRange(fd, offset, count, flags);
    };
  }
  ~TOSFaultInjector() { State() = TState{}; }
  TOSFaultInjector(const TOSFaultInjector&) = delete;
  TOSFaultInjector& operator=(const TOSFaultInjector&) = delete;

  // Writes to files whose native path contains `pathPart` fail from now on;
  // the empty text ends the fault.
  void FailWritesTo(const std::string& pathPart) {
    State().FailingPath = pathPart;
    State().FailsLeft = 0;
  }
  // Only the next `count` writes to such files fail.
  void FailNextWritesTo(const std::string& pathPart, int32_t count) {
    State().FailingPath = count > 0 ? pathPart : std::string();
    State().FailsLeft = count;
  }
  // Syncs of files whose native path contains `pathPart` fail from now on;
  // the empty text ends the fault.
  void FailSyncsTo(const std::string& pathPart) { State().FailingSyncPath = pathPart; }
  // Syncs of both kinds.
  int32_t FSyncs() const { return State().FSyncs; }
  int32_t FailedWrites() const { return State().FailedWrites; }
  // The folders synced, in order, by their native paths as opened.
  const std::vector<std::string>& FolderSyncs() const { return State().FolderSyncs; }
  // Every sync in order: the native path as opened, and whether it was a
  // data sync (fdatasync) or a whole one (fsync).
  struct TSync {
    std::string Path;
    bool DataOnly;
  };
  const std::vector<TSync>& Syncs() const { return State().Syncs; }
  // Every start of a file's write-back (sync_file_range) in order, by the
  // file's native path as opened; with `refuse` each fails with an I/O
  // error from now on.
  const std::vector<std::string>& WriteBackStarts() const { return State().WriteBackStarts; }
  void RefuseWriteBackStarts(bool refuse) { State().RefuseWriteBack = refuse; }
  void ResetCounts() {
    State().FSyncs = 0;
    State().FailedWrites = 0;
    State().FolderSyncs.clear();
    State().Syncs.clear();
    State().WriteBackStarts.clear();
  }

private:
  struct TState {
    TOSCalls Real{};
    std::map<int, std::string> Paths;
    std::set<int> Folders;
    std::vector<std::string> FolderSyncs;
    std::vector<TSync> Syncs;
    std::vector<std::string> WriteBackStarts;
    bool RefuseWriteBack = false;
    std::string FailingPath;
    std::string FailingSyncPath;
    int32_t FSyncs = 0;
    int32_t FailedWrites = 0;
    int32_t FailsLeft = 0;  // 0: until FailWritesTo("")
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Sync(int fd, bool dataOnly) {
    ++State().FSyncs;
    const auto path = State().Paths.find(fd);
    const std::string name = path != State().Paths.end() ? path->second : std::string();
    State().Syncs.push_back({name, dataOnly});
    if (State().Folders.count(fd) != 0) State().FolderSyncs.push_back(name);
    if (Matches(fd, State().FailingSyncPath)) {
      errno = EIO;
      return -1;
    }
    return dataOnly ? State().Real.FDataSync(fd) : State().Real.FSync(fd);
  }
  static bool Matches(int fd, const std::string& pathPart) {
    if (pathPart.empty()) return false;
    const auto it = State().Paths.find(fd);
    return it != State().Paths.end() && it->second.find(pathPart) != std::string::npos;
  }

  TOSCallsOverride FOverride;
};

}  // namespace korval::testing
