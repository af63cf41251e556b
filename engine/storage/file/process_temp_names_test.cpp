// Temporary names of one process: never given twice, recognised only in
// the process that gave them, and told apart from every other name.

#include "engine/storage/file/process_temp_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

TEST(ProcessTempNames, EveryThreadGetsNamesNoOneElseHas) {
  constexpr int Threads = 4;
  constexpr int Each = 500;
  std::vector<std::vector<AnsiString>> names(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&names, t] {
      for (int i = 0; i < Each; ++i) names[t].push_back(NewProcessTempName());
    });
  for (std::thread& thread : threads) thread.join();
  std::set<AnsiString> seen;
  for (const auto& some : names)
    for (const AnsiString& name : some) {
      EXPECT_EQ(name.rfind(std::to_string(getpid()) + "_", 0), 0u) << name;
      EXPECT_TRUE(IsProcessTempName(name)) << name;
      seen.insert(name);
    }
  EXPECT_EQ(seen.size(), size_t{Threads * Each});
}

TEST(ProcessTempNames, OnlyNamesThisProcessGaveAreItsOwn) {
  const AnsiString given = NewProcessTempName();
  const std::string pid = std::to_string(getpid());
  const std::string otherPid = std::to_string(getpid() + 1);
  const struct {
    AnsiString name;
    bool own;
  } cases[] = {
      {given, true},
      {given + ".dat", true},
      {given + ".idx", true},
      {"\\tmp\\cache\\" + given + ".blb", true},
      {"\\tmp\\" + given + "\\x.dat", false},              // a folder of the name
      {otherPid + given.substr(pid.size()), false},        // another process's
      {pid + "_99999999999", false},                       // not given yet
      {pid + "_0" + given.substr(pid.size() + 1), false},  // "_012": not as given
      {"0" + given, false},
      {pid + given.substr(pid.size() + 1), false},  // the thread-digit kind
      {pid + "0.dat", false},
      {pid + "_", false},
      {"_" + given.substr(pid.size() + 1), false},
      {pid + "_1x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProcessTempName(c.name), c.own) << c.name;
}

// A child of fork has a process ID of its own, so it makes names of its own
// and none of its parent's is its own, though the parent asked for names
// (and for its ID) before the fork.
TEST(ProcessTempNames, AForkedChildMakesNamesOfItsOwn) {
  const AnsiString parents = NewProcessTempName();
  ASSERT_TRUE(IsProcessTempName(parents));
  const int result = testing::RunInChild([&] {
    const AnsiString mine = NewProcessTempName();
    int faults = 0;
    if (mine.rfind(std::to_string(getpid()) + "_", 0) != 0) faults |= 1;
    if (!IsProcessTempName(mine)) faults |= 2;
    if (IsProcessTempName(parents)) faults |= 4;
    return faults;
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(IsProcessTempName(parents));
}

}  // namespace
}  // namespace korval
