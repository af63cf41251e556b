/*
 * Test helpers that drain a shell command's output through a pipe and build temporary file names.
 */
#include "platform/report/testing/command_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fw::testing {

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Creates no file. Stem "a" with ".pdf" in process 42 gives a_42.pdf, and the same arguments give
// the same name again.
std::string TempFileName(const std::string& stem, const std::string& extension) {
  return (std::filesystem::temp_directory_path() /
          (stem + "_" + std::to_string(getpid()) + extension))
      .string();
}

}  // namespace fw::testing
