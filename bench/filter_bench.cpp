// Filters on the journal-line table "denpyou1" (100000 lines, index
// "hizuke"), raced against SQLite on the same data in the same run:
//
//   MonthByDate    a month's lines by a date range on the indexed "hizuke",
//                  as a filter: evaluated from the index, the lines read and
//                  Σ Lkingaku taken
//   AmountScan     an unindexed condition on "Lkingaku": every line tested
//   DescriptionLike  a LIKE prefix on "tekiyou1" (no index): every line tested
//   CountFiltered  the count of a month's lines of one account (an indexed
//                  range ANDed with a tested condition)
//
// Each engine round adds the filter from its text to a cursor in physical
// order, activates it, reads the lines in record blocks and drops it, as a
// dataset setting its Filter property does; SQLite runs the statement. The counters give each side
// in milliseconds and ratio = engine / SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/journal_race/journal_engine_side.h"
#include "bench/journal_race/journal_schema.h"
#include "bench/journal_race/journal_sqlite_side.h"
#include "bench/race_timing.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"

namespace korval::journal_race {
namespace {

class TFilterRace {
public:
  TFilterRace() : FLines(MakeJournal()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korval_filter_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FFolder = pattern + "/";
    AnsiString cursorPath;
    std::filesystem::create_directory(FFolder + "cursor");
    if (!FromNativePath(FFolder + "cursor/", cursorPath)) throw std::runtime_error("no path");
    FCursor = std::make_unique<TCursorJournal>(cursorPath, FLines);
    FSQLite = std::make_unique<TSQLiteJournal>(FFolder + "race.db");
    FCursor->Create();
    FCursor->AppendAll(true);
    FSQLite->Create();
    FSQLite->AppendAll(FLines);
    FCursor->Primary().Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    std::printf("filter race: %d lines in %s\n", LineCount, FFolder.c_str());
  }
  ~TFilterRace() {
    FCursor.reset();
    FSQLite.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // Σ Lkingaku and the count of the lines passing `text`, read in record
  // blocks in physical order, as a dataset reads a filtered table.
  std::pair<double, int64_t> Engine(const std::string& text, bool readLines) {
    TDataCursor& cursor = FCursor->Primary();
    const int32_t h = cursor.Filtering().AddFilter({.FilterExpr = text, .CalculateCosts = true});
    cursor.Filtering().ActivateFilter(h);
    double sum = 0;
    const int64_t count = cursor.Counts().RecordCount();
    if (readLines) {
      const size_t recordSize = cursor.RecordSize();
      FBlock.resize(BlockRecords * recordSize);
      FBookmarks.resize(BlockRecords * static_cast<size_t>(cursor.Bookmarks().GetBookmarkSize()));
      cursor.Navigation().SetToBegin();
      uint16_t result = 0;
      while (result == 0) {
        int32_t n = BlockRecords;
        result = cursor.Navigation().ReadNextRecordBlock(n, FBlock.data(), FBookmarks.data());
        for (int32_t i = 0; i < n; ++i) {
          double value = 0;
          bool blank = false;
          cursor.Values().GetField(8, &FBlock[static_cast<size_t>(i) * recordSize],
                                   reinterpret_cast<uint8_t*>(&value), blank);
          sum += value;
        }
      }
    }
    cursor.Filtering().DropFilter(h);
    return {sum, count};
  }

  std::pair<double, int64_t> SQLite(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FSQLite->Handle(), sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FSQLite->Handle()));
    std::pair<double, int64_t> result{0, 0};
    if (sqlite3_step(statement) == SQLITE_ROW)
      result = {sqlite3_column_double(statement, 0), sqlite3_column_int64(statement, 1)};
    sqlite3_finalize(statement);
    return result;
  }

private:
  std::vector<TJournalLine> FLines;
  std::string FFolder;
  std::unique_ptr<TCursorJournal> FCursor;
  std::unique_ptr<TSQLiteJournal> FSQLite;
  static constexpr int32_t BlockRecords = 256;
  std::vector<uint8_t> FBlock;
  std::vector<uint8_t> FBookmarks;
};

TFilterRace& Race() {
  static TFilterRace race;
  return race;
}

using bench::Seconds;

// One race: the engine's filter text against SQLite's statement; both must
// find the same lines.
void Run(benchmark::State& state, const std::string& filter, const char* sql, bool readLines) {
  TFilterRace& race = Race();
  double engine = 0, sqlite = 0;
  for (auto _ : state) {
    std::pair<double, int64_t> e, s;
    engine += Seconds([&] { e = race.Engine(filter, readLines); });
    sqlite += Seconds([&] { s = race.SQLite(sql); });
    if (e.second != s.second || (readLines && e.first != s.first))
      state.SkipWithError("the sides found different lines");
  }
  bench::ReportRace(state, engine, sqlite);
}

void BM_MonthByDate(benchmark::State& state) {
  Run(state, "(hizuke >= '2025-06-01') AND (hizuke < '2025-07-01')",
      "SELECT SUM(Lkingaku), COUNT(*) FROM denpyou1 WHERE hizuke >= 739403 AND hizuke < 739433",
      true);
}
void BM_AmountScan(benchmark::State& state) {
  Run(state, "Lkingaku > 4000000",
      "SELECT SUM(Lkingaku), COUNT(*) FROM denpyou1 WHERE Lkingaku > 4000000", true);
}
void BM_DescriptionLike(benchmark::State& state) {
  Run(state, rtl::Utf8ToCp932("tekiyou1 LIKE '会費%'"),
      "SELECT SUM(Lkingaku), COUNT(*) FROM denpyou1 WHERE tekiyou1 LIKE '会費%'", true);
}
void BM_CountFiltered(benchmark::State& state) {
  Run(state, "(hizuke >= '2025-06-01') AND (hizuke < '2025-07-01') AND (Lcode = '11110')",
      "SELECT 0, COUNT(*) FROM denpyou1 WHERE hizuke >= 739403 AND hizuke < 739433 AND "
      "Lcode = '11110'",
      false);
}

BENCHMARK(BM_MonthByDate)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AmountScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DescriptionLike)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CountFiltered)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace korval::journal_race
