#pragma once
// Helpers for the tests of the operating-system layer: a private folder per
// test, engine-path spelling of native names, and child processes.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/storage/os/os_paths.h"

namespace korval::testing {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the test ends.
class TTestFolder {
public:
  TTestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_os_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    FNative = pattern + "/";
  }
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;
  ~TTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FNative, ignored);
  }

  // Native folder, ending in "/".
  const std::string& Native() const { return FNative; }
  std::string Native(const std::string& utf8Name) const { return FNative + utf8Name; }

  // Engine path (CP932, "\") of a UTF-8 name inside the folder.
  AnsiString Engine(const std::string& utf8Name = std::string()) const {
    AnsiString path;
    if (!FromNativePath(FNative + utf8Name, path)) {
      throw std::invalid_argument("no engine spelling for " + utf8Name);
    }
    return path;
  }

  void WriteNative(const std::string& utf8Name, const std::string& content = std::string()) const {
    std::ofstream(FNative + utf8Name, std::ios::binary) << content;
  }
  void MakeFolder(const std::string& utf8Name) const {
    std::filesystem::create_directories(FNative + utf8Name);
  }
  std::string ReadNative(const std::string& utf8Name) const {
    std::ifstream in(FNative + utf8Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool ExistsNative(const std::string& utf8Name) const {
    struct stat st;
    return lstat((FNative + utf8Name).c_str(), &st) == 0;
  }

private:
  std::string FNative;
};

// Runs `body` in a forked child and returns its result (its exit status), or
// -1 when the child died of a signal. The child leaves with _exit, so nothing
// of the parent's test state runs twice.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int result = 99;
    try {
      result = body();
    } catch (...) {
      result = 98;
    }
    _exit(result);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pipe for telling the other process that a step is done.
class TSignalPipe {
public:
  TSignalPipe() {
    if (pipe2(FEnds, O_CLOEXEC) != 0) std::abort();
  }
  TSignalPipe(const TSignalPipe&) = delete;
  TSignalPipe& operator=(const TSignalPipe&) = delete;
  ~TSignalPipe() {
    close(FEnds[0]);
    close(FEnds[1]);
  }
  void Signal() const {
    const char byte = 1;
    if (write(FEnds[1], &byte, 1) != 1) std::abort();
  }
  // False when no signal came within 30 seconds (a child that died), so a
  // broken test fails instead of hanging.
  bool Wait() const {
    pollfd request{FEnds[0], POLLIN, 0};
    if (poll(&request, 1, 30000) != 1) return false;
    char byte;
    return read(FEnds[0], &byte, 1) == 1;
  }

private:
  int FEnds[2];
};

}  // namespace korval::testing
