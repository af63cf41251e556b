// Commits of a restricted transaction over one table on disk: 1, 10 and
// 1000 new records per commit, with the operating system's buffers left to
// it and with a forced flush (an fsync of every file the commit wrote).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using testing::TDatabaseWorld;

void BM_Commit(benchmark::State& state) {
  const auto records = static_cast<int32_t>(state.range(0));
  const bool force = state.range(1) != 0;
  testing::TTestFolder folder;
  TDatabaseWorld world(folder);
  auto db = world.Open();
  TDatabaseWorld::CreateTable(*db, "journal", 0);
  TDataTable& t = TDatabaseWorld::OpenShared(*db, "journal");
  int32_t value = 0;
  for (auto _ : state) {
    db->StartTransaction({"journal"});
    for (int32_t n = 0; n < records; ++n) testing::AddValueRecord(t, ++value);
    db->CommitTransaction({.ForceFlush = force});
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetLabel(force ? "forced flush" : "no flush");
}
BENCHMARK(BM_Commit)->ArgsProduct({{1, 10, 1000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korval
