#pragma once
// A power loss simulated at the system-call seam, for the files of one folder.
//
// While it lives, every call the engine makes goes to the real system as
// usual (the real batched data sync too), and the folder's files and names
// are followed besides: for each file (by its own identity, whatever names
// it has) its bytes as of its last sync and each write and cut since; for
// the folder its names as of its last sync and each create, rename, link and
// unlink since. Each call that changes a file or a name, or syncs one, is a
// step; the power goes at the step CutAtStep names: that call and every later
// one of these kinds fails (EIO), as a process whose disk is gone sees.
//
// Apply() then puts on the disk what a machine that lost its power may
// find after a restart:
//   - the folder's names as of its last sync, with the changes made since
//     kept up to a random point (a journaling file system keeps them in
//     order): a file whose name was never synced is gone, an unlink or a
//     rename not synced did not happen;
//   - in each file its bytes as of its last sync, and of each write since
//     any subset of its 512-byte sectors (a sector is written whole or not
//     at all; a write is kept whole, lost whole or torn); a cut not synced
//     is kept or lost.
// The lock file is left out: what it holds counts only while processes
// live. Folders below the folder and unnamed files (O_TMPFILE) are not
// followed; they are not the engine's durable state.
//
// Only one may live at a time; the calls are the real ones again when it
// ends (or after Apply).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/os/os_calls.h"
#include "engine/storage/testing/os_calls_override.h"

namespace korval::testing {

class TPowerLoss {
public:
  static constexpr size_t SECTOR_SIZE = 512;

  TPowerLoss(const std::string& nativeFolder, uint32_t seed) {
    State() = TState{};
    TState& s = State();
    s.Real = FOverride.Saved();
    // As the engine spells it: the folder's real path.
    s.Folder = std::filesystem::canonical(nativeFolder).string();
    s.Random.seed(seed);
    for (const auto& entry : std::filesystem::directory_iterator(s.Folder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !Followed(name)) continue;
      s.Files.push_back({ReadWhole(entry.path().string()), {}});
      s.Names[name] = s.Files.size() - 1;
    }
    s.SyncedNames = s.Names;

    TOSCalls& calls = OSCalls();
    calls.Open = &Open;
    calls.Close = [](int fd) {
      State().Fds.erase(fd);
      State().FolderFds.erase(fd);
      return State().Real.Close(fd);
    };
    calls.Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      const off_t at = State().Real.LSeek(fd, 0, SEEK_CUR);
      if (!Change(fd, at, buffer, count)) return -1;
      return State().Real.Write(fd, buffer, count);
    };
    calls.PWrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
      if (!Change(fd, offset, buffer, count)) return -1;
      return State().Real.PWrite(fd, buffer, count, offset);
    };
    calls.FTruncate = [](int fd, off_t length) {
      if (!Change(fd, length, nullptr, 0)) return -1;
      return State().Real.FTruncate(fd, length);
    };
    calls.FSync = [](int fd) { return Sync(fd, State().Real.FSync); };
    calls.FDataSync = [](int fd) { return Sync(fd, State().Real.FDataSync); };
    // The engine's own batched sync; the file it syncs on the calling
    // thread comes back through FDataSync above.
    calls.FDataSyncAll = [](const int* fds, int* errors, size_t count) {
      if (!Step()) {
        for (size_t i = 0; i < count; ++i) errors[i] = EIO;
        return -1;
      }
      const int result = State().Real.FDataSyncAll(fds, errors, count);
      for (size_t i = 0; i < count; ++i)
        if (errors[i] == 0) Synced(fds[i]);
      return result;
    };
    calls.RenameNoReplace = [](const char* from, const char* to) {
      if (!Step()) return -1;
      const int result = State().Real.RenameNoReplace(from, to);
      if (result == 0) NameChange(TNameOp::Rename, from, to);
      return result;
    };
    calls.Link = [](const char* from, const char* to) {
      if (!Step()) return -1;
      const int result = State().Real.Link(from, to);
      if (result == 0) NameChange(TNameOp::Link, from, to);
      return result;
    };
    calls.Unlink = [](const char* path) {
      if (!Step()) return -1;
      const int result = State().Real.Unlink(path);
      if (result == 0) NameChange(TNameOp::Unlink, path, nullptr);
      return result;
    };
  }
  TPowerLoss(const TPowerLoss&) = delete;
  TPowerLoss& operator=(const TPowerLoss&) = delete;
  ~TPowerLoss() {
    OSCalls() = FOverride.Saved();
    State() = TState{};
  }

  // The power goes at the `steps`-th step from now (0: never).
  void CutAtStep(int steps) { State().StepsLeft = steps; }
  bool PowerOff() const { return State().PowerOff; }
  // The steps met so far (the one the power went at included).
  int Steps() const { return State().Steps; }

  // What the disk holds after the restart (see the header comment); the
  // calls are the real ones from here on.
  void Apply() {
    OSCalls() = FOverride.Saved();
    TState& s = State();
    std::map<std::string, size_t> names = s.SyncedNames;
    const size_t kept = std::uniform_int_distribution<size_t>(0, s.NameOps.size())(s.Random);
    for (size_t i = 0; i < kept; ++i) ApplyNameOp(names, s.NameOps[i]);
    std::map<size_t, std::string> bytes;
    for (const auto& [name, file] : names)
      if (!bytes.contains(file)) bytes[file] = Restarted(s.Files[file]);
    for (const auto& entry : std::filesystem::directory_iterator(s.Folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && Followed(name)) std::filesystem::remove(entry.path());
    }
    for (const auto& [name, file] : names) {
      const std::string& b = bytes[file];
      std::ofstream(s.Folder + "/" + name, std::ios::binary | std::ios::trunc)
          .write(b.data(), static_cast<std::streamsize>(b.size()));
    }
  }

private:
  struct TChange {
    bool Cut = false;
    off_t Offset = 0;
    std::string Bytes;
  };
  struct TFile {
    std::string Synced;
    std::vector<TChange> Since;
  };
  enum class TNameOp { Create, Rename, Link, Unlink };
  struct TNameChange {
    TNameOp Op;
    std::string From, To;
    size_t File = 0;
  };
  struct TState {
    TOSCalls Real{};
    std::string Folder;
    std::vector<TFile> Files;
    std::map<std::string, size_t> Names, SyncedNames;
    std::vector<TNameChange> NameOps;
    std::map<int, size_t> Fds;
    std::map<int, bool> FolderFds;
    int StepsLeft = 0;
    int Steps = 0;
    bool PowerOff = false;
    std::mt19937 Random;
  };
  static TState& State() {
    static TState state;
    return state;
  }

  static bool Followed(const std::string& name) { return name != "korval.lck"; }
  // The name of `path` in the folder, or empty when it lies elsewhere or is
  // not followed.
  static std::string NameIn(const char* path) {
    const std::string p(path);
    const std::string& folder = State().Folder;
    if (p.size() <= folder.size() + 1 || !p.starts_with(folder) || p[folder.size()] != '/')
      return {};
    std::string name = p.substr(folder.size() + 1);
    if (name.find('/') != std::string::npos || !Followed(name)) return {};
    return name;
  }
  static std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // False (errno EIO) once the power is off, or when it goes now.
  static bool Step() {
    TState& s = State();
    if (!s.PowerOff) {
      ++s.Steps;
      if (s.StepsLeft > 0 && --s.StepsLeft == 0) s.PowerOff = true;
    }
    if (s.PowerOff) errno = EIO;
    return !s.PowerOff;
  }

  // The real open; a descriptor number the system gives again is no longer
  // the file it was (a close the seam did not see).
  static int RealOpen(const char* path, int flags, mode_t mode) {
    const int fd = State().Real.Open(path, flags, mode);
    if (fd >= 0) {
      State().Fds.erase(fd);
      State().FolderFds.erase(fd);
    }
    return fd;
  }
  static int Open(const char* path, int flags, mode_t mode) {
    TState& s = State();
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == s.Folder && (flags & O_TMPFILE) != O_TMPFILE) {
      const int fd = RealOpen(path, flags, mode);
      if (fd >= 0) s.FolderFds[fd] = true;
      return fd;
    }
    const std::string name = NameIn(path);
    if (name.empty()) return RealOpen(path, flags, mode);
    const bool known = s.Names.contains(name);
    if ((!known && (flags & O_CREAT) != 0) || (known && (flags & O_TRUNC) != 0)) {
      if (!Step()) return -1;
    }
    const int fd = RealOpen(path, flags, mode);
    if (fd < 0) return fd;
    if (!known) {
      s.Files.push_back({});
      s.Names[name] = s.Files.size() - 1;
      s.NameOps.push_back({TNameOp::Create, {}, name, s.Files.size() - 1});
    } else if ((flags & O_TRUNC) != 0) {
      s.Files[s.Names[name]].Since.push_back({true, 0, {}});
    }
    s.Fds[fd] = s.Names[name];
    return fd;
  }

  // Follows a write (a cut when `buffer` is null) of a followed file.
  static bool Change(int fd, off_t offset, const void* buffer, size_t count) {
    TState& s = State();
    auto it = s.Fds.find(fd);
    if (it == s.Fds.end()) return true;
    if (!Step()) return false;
    TChange change{buffer == nullptr, offset, {}};
    if (buffer != nullptr) change.Bytes.assign(static_cast<const char*>(buffer), count);
    s.Files[it->second].Since.push_back(std::move(change));
    return true;
  }

  static int Sync(int fd, int (*real)(int)) {
    TState& s = State();
    const bool folder = s.FolderFds.contains(fd);
    if ((folder || s.Fds.contains(fd)) && !Step()) return -1;
    const int result = real(fd);
    if (result != 0) return result;
    if (folder) {
      s.SyncedNames = s.Names;
      s.NameOps.clear();
    } else {
      Synced(fd);
    }
    return result;
  }
  static void Synced(int fd) {
    TState& s = State();
    auto it = s.Fds.find(fd);
    if (it == s.Fds.end()) return;
    TFile& file = s.Files[it->second];
    for (const TChange& change : file.Since) Put(file.Synced, change, 0, change.Bytes.size());
    file.Since.clear();
  }

  static void NameChange(TNameOp op, const char* from, const char* to) {
    TState& s = State();
    TNameChange change{op, NameIn(from), to != nullptr ? NameIn(to) : std::string(), 0};
    if (change.From.empty() && change.To.empty()) return;
    ApplyNameOp(s.Names, change);
    s.NameOps.push_back(std::move(change));
  }
  static void ApplyNameOp(std::map<std::string, size_t>& names, const TNameChange& change) {
    switch (change.Op) {
      case TNameOp::Create:
        names[change.To] = change.File;
        break;
      case TNameOp::Rename:
      case TNameOp::Link: {
        auto it = names.find(change.From);
        if (it == names.end()) break;
        if (!change.To.empty()) names[change.To] = it->second;
        if (change.Op == TNameOp::Rename) names.erase(change.From);
        break;
      }
      case TNameOp::Unlink:
        names.erase(change.From);
        break;
    }
  }

  // Bytes [from, from + length) of `change` put on `bytes`.
  static void Put(std::string& bytes, const TChange& change, size_t from, size_t length) {
    if (change.Cut) {
      bytes.resize(static_cast<size_t>(change.Offset));
      return;
    }
    const size_t at = static_cast<size_t>(change.Offset) + from;
    if (bytes.size() < at + length) bytes.resize(at + length, '\0');
    std::copy_n(change.Bytes.begin() + static_cast<std::ptrdiff_t>(from), length,
                bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // A file's bytes after the restart.
  static std::string Restarted(const TFile& file) {
    auto& random = State().Random;
    std::string bytes = file.Synced;
    for (const TChange& change : file.Since) {
      const int fate = std::uniform_int_distribution<int>(0, 2)(random);  // lost, kept, torn
      if (fate == 0) continue;
      if (fate == 1 || change.Cut) {
        Put(bytes, change, 0, change.Bytes.size());
        continue;
      }
      // Sector by sector of the file: each piece of the write in one
      // sector is there or not.
      size_t from = 0;
      while (from < change.Bytes.size()) {
        const size_t at = static_cast<size_t>(change.Offset) + from;
        const size_t length = std::min(change.Bytes.size() - from, SECTOR_SIZE - at % SECTOR_SIZE);
        if (std::uniform_int_distribution<int>(0, 1)(random) == 1) Put(bytes, change, from, length);
        from += length;
      }
    }
    return bytes;
  }

  TOSCallsOverride FOverride;
};

}  // namespace korval::testing
