// A writer process killed with SIGKILL at random points of a loop of
// committed transactions. Afterwards each table opens with every record
// committed before the kill (and of the one commit in flight at most what it
// had written): the journal the kill left is rolled back at the open.
// Anything else fails the test: a crash, a record with the wrong value, or
// an open refused (as header corruption or otherwise), since a table a kill
// leaves unreadable has lost its data to the user all the same. The test
// prints how often each outcome happened.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/kill_test_support.h"

namespace korval {
namespace {

using testing::TDatabaseWorld;
using testing::TTestFolder;

enum class TOutcome { Complete, InFlightToo, Refused, Wrong };

// Commits transaction i (restricted on odd i, unrestricted on even i): a
// new record i in both tables and record 1 of "a" set to i. Reports each
// commit through the pipe. Never returns.
[[noreturn]] void WriteUntilKilled(const TTestFolder& folder, int reportFd) {
  int status = 90;
  try {
    TDatabaseWorld world(folder);
    auto db = world.Open();
    TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
    TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
    for (int32_t i = 1;; ++i) {
      db->StartTransaction(i % 2 == 1 ? std::vector<AnsiString>{"a", "b"}
                                      : std::vector<AnsiString>{});
      if (!testing::AddValueRecord(a, i) || !testing::AddValueRecord(b, i)) _exit(91);
      testing::SetRecordValue(a, 1, i);
      testing::FillBlock(b, b.BlobFile()->GetIOBlocksUsed() + 1, static_cast<uint8_t>(i));
      db->CommitTransaction();
      if (!testing::ReportCommit(reportFd, i)) _exit(92);
    }
  } catch (...) {
    status = 93;
  }
  _exit(status);
}

// What a table holds after the kill; `committed` is the last commit the
// writer reported. Refused: the open raised header corruption; Wrong: any
// other error, or records that no commit left.
TOutcome Examine(TDataDirectory& db, const char* name, int32_t committed) {
  TDataTable* t = nullptr;
  try {
    t = &TDatabaseWorld::OpenShared(db, name);
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode() == KORVAL_HEADERCORRUPT ? TOutcome::Refused : TOutcome::Wrong;
  }
  const int32_t count = t->DataFile().Counters().RecordCount();
  if (count != committed && count != committed + 1) return TOutcome::Wrong;
  bool inFlight = count > committed;
  for (int32_t n = 1; n <= count; ++n) {
    const int32_t value = testing::RecordValue(*t, n);
    if (n == 1 && std::string(name) == "a") {
      // Record 1 holds the number of the last commit that wrote it; the
      // commit in flight may have written its block before its header.
      if (value != committed && value != committed + 1) return TOutcome::Wrong;
      inFlight = inFlight || value > committed;
    } else if (value != n) {
      return TOutcome::Wrong;
    }
  }
  return inFlight ? TOutcome::InFlightToo : TOutcome::Complete;
}

TEST(CrashTest, AKilledWriterLeavesEveryCommitReadable) {
  constexpr int ROUNDS = 40;
  std::mt19937 random(20261212);
  int outcomes[4] = {};
  for (int round = 0; round < ROUNDS; ++round) {
    TTestFolder folder;
    {
      TDatabaseWorld world(folder);
      auto db = world.Open();
      TDatabaseWorld::CreateTable(*db, "a", 0);
      TDatabaseWorld::CreateTable(*db, "b", 0);
    }
    std::string failure;
    const int32_t committed = testing::KillWriterAtRandom(
        [&](int reportFd) { WriteUntilKilled(folder, reportFd); }, random, 60000, failure);
    ASSERT_GE(committed, 0) << failure;

    TDatabaseWorld world(folder);
    auto db = world.Open();
    for (const char* name : {"a", "b"}) {
      const TOutcome outcome = Examine(*db, name, committed);
      ++outcomes[static_cast<int>(outcome)];
      EXPECT_TRUE(outcome == TOutcome::Complete || outcome == TOutcome::InFlightToo)
          << "round " << round << " table " << name << " after commit " << committed
          << (outcome == TOutcome::Refused ? ": refused at open" : ": wrong records");
    }
  }
  std::printf(
      "tables after %d kills: %d with every commit, %d with the commit in flight too, "
      "%d refused as corrupt, %d wrong\n",
      ROUNDS, outcomes[0], outcomes[1], outcomes[2], outcomes[3]);
}

}  // namespace
}  // namespace korval
