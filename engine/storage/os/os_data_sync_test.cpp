// Data syncs of several files at once: every file synced, each failure
// reported at its own place, with the kernel's requests and without.

#include "engine/storage/os/os_data_sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using testing::TTestFolder;

// Descriptors of `count` written files, with a pipe (which cannot be
// synced: EINVAL) at each of the places `pipes` names.
class TSyncTargets {
public:
  TSyncTargets(const TTestFolder& folder, size_t count, const std::vector<size_t>& pipes) {
    for (size_t i = 0; i < count; ++i) {
      if (std::find(pipes.begin(), pipes.end(), i) != pipes.end()) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        FOpen.push_back(ends[0]);
        FOpen.push_back(ends[1]);
        FFds.push_back(ends[0]);
        continue;
      }
      const int fd =
          open(folder.Native("f" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(pwrite(fd, "journal", 7, static_cast<off_t>(i) * 4096), 7);
      FOpen.push_back(fd);
      FFds.push_back(fd);
    }
  }
  TSyncTargets(const TSyncTargets&) = delete;
  TSyncTargets& operator=(const TSyncTargets&) = delete;
  ~TSyncTargets() {
    for (int fd : FOpen) close(fd);
  }
  const std::vector<int>& Fds() const { return FFds; }

private:
  std::vector<int> FOpen;
  std::vector<int> FFds;
};

TEST(DataSyncTest, EveryFileIsSyncedAndEachFailureIsReportedAtItsPlace) {
  struct TCase {
    size_t Count;
    std::vector<size_t> Pipes;
  };
  // One file; a few; more than one batch of requests; a failure first,
  // inside, last (the file the calling thread syncs itself), and across
  // batches.
  const std::vector<TCase> cases = {
      {1, {}}, {3, {}}, {40, {}}, {1, {0}}, {3, {0}}, {3, {1}}, {3, {2}}, {40, {0, 15, 16, 39}},
  };
  using TSync = int (*)(const int*, int*, size_t);
  for (const TSync sync : {&DataSyncSideBySide, &DataSyncInTurn}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE((sync == &DataSyncInTurn ? "in turn, " : "side by side, ") +
                   std::to_string(c.Count) + " files, " + std::to_string(c.Pipes.size()) +
                   " failing");
      TTestFolder folder;
      TSyncTargets targets(folder, c.Count, c.Pipes);
      std::vector<int> errors(c.Count, -1);
      int result = 0;
      // A thread of its own each time: a refusal of the kernel's requests
      // is kept per thread, and each case starts from a fresh one.
      std::thread([&] { result = sync(targets.Fds().data(), errors.data(), c.Count); }).join();
      EXPECT_EQ(result, c.Pipes.empty() ? 0 : -1);
      for (size_t i = 0; i < c.Count; ++i) {
        const bool pipe = std::find(c.Pipes.begin(), c.Pipes.end(), i) != c.Pipes.end();
        EXPECT_EQ(errors[i], pipe ? EINVAL : 0) << "file " << i;
      }
    }
  }
}

// A thread whose requests were refused once goes on syncing in turn, and
// still syncs everything.
TEST(DataSyncTest, AThreadGoesOnAfterTheKernelRefusedItsRequests) {
  TTestFolder folder;
  std::thread([&] {
    for (const std::vector<size_t>& pipes : std::vector<std::vector<size_t>>{{0}, {}, {1}, {}}) {
      TSyncTargets targets(folder, 3, pipes);
      std::vector<int> errors(3, -1);
      EXPECT_EQ(DataSyncSideBySide(targets.Fds().data(), errors.data(), 3), pipes.empty() ? 0 : -1);
      for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(errors[i], !pipes.empty() && pipes[0] == i ? EINVAL : 0);
    }
  }).join();
}

}  // namespace
}  // namespace korval
