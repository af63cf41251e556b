// What whole commits cost: commits through the table cursors on a disk
// folder, with the rollback journal that every commit of this engine writes.
//
//   SlipCommit   one slip: a transaction over three tables ("den1" to
//                "den3", ID with a unique index, Name with a non-unique
//                one, Ver, a memo) that appends three lines to each,
//                rewrites one line and its memo in each, and commits
//   BulkAppend   1000 lines with memos appended to one table in one
//                transaction, then committed
//
// Each runs with the commit forced to disk (argument 1) and not forced (0);
// a slip also in a transaction restricted to its three tables (each takes
// its own locks) and in one over the whole database.
// The tables start with 2000 lines each, so a commit rewrites index pages
// and headers in files of a realistic size. The journal's own figures are
// in the counters (frames and bytes of the last commit, where the engine
// has a journal).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/memo_lines_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"

namespace korval {
namespace {

constexpr int32_t StartLines = 2000;
const char* const TABLES[] = {"den1", "den2", "den3"};

// A folder of its own with the three tables, a database and a cursor on
// each.
class TLineTables {
public:
  TLineTables() {
    FNative = std::filesystem::temp_directory_path() /
              ("korval_commit_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(FNative);
    std::filesystem::create_directories(FNative);
    AnsiString folder;
    if (!FromNativePath(FNative.string() + "/", folder)) throw std::runtime_error("folder");
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FDatabase =
        std::make_unique<TDataDirectory>(*FSession, "bench", folder, SharedDirectoryTables());
    for (const char* name : TABLES)
      FDatabase->CloseDataTable(
          FDatabase->CreateDataTable(name, false, testing::MemoLinesTable(20, 0, 0)), {});
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
    for (const char* name : TABLES) {
      FCursors.push_back(std::make_unique<TDataCursor>(*FDirectory));
      FCursors.back()->Naming().SetTableName(name);
      FCursors.back()->OpenCursor();
    }
    FNextIDs.assign(FCursors.size(), 1);
    FDatabase->StartTransaction();
    for (size_t t = 0; t < FCursors.size(); ++t)
      for (int32_t n = 0; n < StartLines; ++n) Append(t);
    FDatabase->CommitTransaction({.ForceFlush = true});
  }
  ~TLineTables() {
    FCursors.clear();
    FDirectory.reset();
    FDatabase.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FNative, ignored);
  }

  // Not inlined, so that a profile can count one slip's instructions alone.
  [[gnu::noinline]] void Slip(bool forced, bool restricted) {
    if (restricted)
      FDatabase->StartTransaction({TABLES[0], TABLES[1], TABLES[2]});
    else
      FDatabase->StartTransaction();
    for (size_t t = 0; t < FCursors.size(); ++t) {
      for (int i = 0; i < 3; ++i) Append(t);
      Rewrite(*FCursors[t], FNextIDs[t] - 5);
    }
    FDatabase->CommitTransaction({.ForceFlush = forced});
  }
  void Bulk(bool forced, int32_t lines) {
    FDatabase->StartTransaction();
    for (int32_t n = 0; n < lines; ++n) Append(0);
    FDatabase->CommitTransaction({.ForceFlush = forced});
  }

private:
  void Fill(TDataCursor& c, uint8_t* record, int32_t id, int32_t ver) {
    testing::FillMemoLine(
        c, record, id, ver, "Line " + std::to_string((id * 7919) % 997),
        std::string(static_cast<size_t>(120 + (id + ver) % 200), static_cast<char>('a' + id % 26)));
  }
  // A new line with the table's next ID.
  void Append(size_t table) {
    TDataCursor& c = *FCursors[table];
    std::vector<uint8_t> record(c.RecordSize(), 0);
    c.Writer().InitRecord(record.data());
    Fill(c, record.data(), FNextIDs[table]++, 1);
    c.Writer().AppendRecord(record.data());
    c.Blobs().FreeBlob(testing::LINE_NOTE, record.data(), false);
  }
  void Rewrite(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> record;
    if (!testing::SeekMemoLine(c, id, record, true)) throw std::runtime_error("no line");
    Fill(c, record.data(), id, ++FVersion);
    c.Writer().ModifyRecord(record.data());
    c.Blobs().FreeBlob(testing::LINE_NOTE, record.data(), false);
  }

  std::filesystem::path FNative;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::vector<std::unique_ptr<TDataCursor>> FCursors;
  std::vector<int32_t> FNextIDs;
  int32_t FVersion = 1;
};

void SlipCommit(benchmark::State& state) {
  const bool forced = state.range(0) != 0;
  const bool restricted = state.range(1) != 0;
  TLineTables tables;
  for (auto _ : state) tables.Slip(forced, restricted);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SlipCommit)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"forced", "restricted"})
    ->Unit(benchmark::kMicrosecond);

void BulkAppend(benchmark::State& state) {
  const bool forced = state.range(0) != 0;
  constexpr int32_t Lines = 1000;
  TLineTables tables;
  for (auto _ : state) tables.Bulk(forced, Lines);
  state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BulkAppend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval
