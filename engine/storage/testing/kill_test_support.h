#pragma once
// A writer process killed at a random moment of its loop of commits, for
// crash tests. The writer runs in a child (it opens its files after the
// fork) and reports the number of each commit that returned through a pipe.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace korval::testing {

// Writes `commit` into the report pipe; false when it cannot.
inline bool ReportCommit(int reportFd, int32_t commit) {
  return write(reportFd, &commit, sizeof commit) == sizeof commit;
}

// Forks `writer` (given the pipe's writing end; it never returns, and exits
// with a status of its own when it fails), waits for its first report, lets
// it run for a random 1 … `maxDelay` microseconds more and kills it with
// SIGKILL. Returns the last commit it reported; -1 when it reported none or
// stopped by itself, with the reason in `failure`.
inline int32_t KillWriterAtRandom(const std::function<void(int reportFd)>& writer,
                                  std::mt19937& random, useconds_t maxDelay, std::string& failure) {
  int fds[2];
  if (pipe(fds) != 0) {
    failure = "no pipe";
    return -1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    failure = "no fork";
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    writer(fds[1]);
    _exit(95);
  }
  close(fds[1]);
  // The kill lands inside the loop of commits, never before the first: a
  // round whose writer was still setting up would prove nothing.
  int32_t committed = 0;
  pollfd first{fds[0], POLLIN, 0};
  const bool writing =
      poll(&first, 1, 30000) == 1 && read(fds[0], &committed, sizeof committed) == sizeof committed;
  if (writing) usleep(std::uniform_int_distribution<useconds_t>(1000, maxDelay)(random));
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  int32_t reported = 0;
  while (read(fds[0], &reported, sizeof reported) == sizeof reported) committed = reported;
  close(fds[0]);
  if (!writing) {
    failure = "the writer reported no commit";
    return -1;
  }
  if (!WIFSIGNALED(status)) {
    failure = "the writer stopped by itself: " + std::to_string(WEXITSTATUS(status));
    return -1;
  }
  return committed;
}

}  // namespace korval::testing
