// The journal-line table "denpyou1" (17 columns, primary key SNo, Sub_No,
// index "hizuke" on hizuke, SNo, Sub_No) with 100000 lines of one fiscal
// year, raced against SQLite on the same disk folder in the same run:
//
//   Append       every line in one transaction, committed with a flush to disk
//   Seek         100000 primary-key look-ups, each with its read lock
//   MonthRanges  twelve monthly ranges over "hizuke", summing "Lkingaku"
//   FullScan     every line in primary-key order, summing "Lkingaku"
//                (the engine reads both in record blocks of 256 lines, as a
//                caller reads many records)
//   Modify       every 10th line's amounts and second description, in one
//                transaction
//   AppendTableLocked, ModifyTableLocked
//                the same with the engine holding the table lock for the
//                transaction, as a careful caller of a bulk change does: it
//                excludes every other writer, as SQLite's write transaction
//                does, and record locks then cost nothing
//
// Each benchmark times three sides in turn, each in a folder of its own:
//
//   engine   the table as the program reaches it: a database (TDataDirectory)
//            and table cursors (TDataCursor) through the storage adapters,
//            the database's transaction around the append and the modify;
//            this is the benchmark's own time
//   storage  the storage layer driven directly, without the cursor library:
//            records of the shared table object (TDataTable) and the B-tree
//            operations (TIndexTree) over the table's page cache, with the
//            locks, change detection, record hashes and key checks a cursor
//            performs on each of these operations
//   SQLite   the yardstick
//
// The counters give each side in milliseconds, ratio = engine / SQLite and
// storage_ratio = storage / SQLite (ratio_table_locked and
//
// The pieces: journal_race/journal_schema.h (table and data),
// journal_race/journal_engine_side.h (storage and cursor sides),
// journal_race/journal_sqlite_side.h (SQLite); this file is the harness.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/journal_race/journal_engine_side.h"
#include "bench/journal_race/journal_schema.h"
#include "bench/journal_race/journal_sqlite_side.h"

namespace korval::journal_race {
namespace {

enum class Side { Cursor, Storage, SQLite };

// Seconds of each side.
struct TTimes {
  double Cursor = 0, Storage = 0, SQLite = 0;
};

// The figure each side found.
struct TSums {
  double Cursor = 0, Storage = 0, SQLite = 0;
  double& Of(Side side) {
    return side == Side::Cursor ? Cursor : side == Side::Storage ? Storage : SQLite;
  }
};

class TRace {
public:
  TRace() : FLines(MakeJournal()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_race_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FFolder = pattern + "/";
    // Each engine side in a folder of its own, with its own lock file.
    AnsiString cursorPath, storagePath;
    for (const char* sub : {"cursor", "storage"}) std::filesystem::create_directory(FFolder + sub);
    if (!FromNativePath(FFolder + "cursor/", cursorPath) ||
        !FromNativePath(FFolder + "storage/", storagePath))
      throw std::runtime_error("no engine path");
    FCursor = std::make_unique<TCursorJournal>(cursorPath, FLines);
    FStorage = std::make_unique<TEngineJournal>(storagePath, FLines);
    FSQLite = std::make_unique<TSQLiteJournal>(FFolder + "race.db");
    std::printf(
        "journal race: engine = cursors (TDataCursor over TDataDirectory, database "
        "transactions); storage = storage layer without cursors (TDataTable records, TIndexTree "
        "over the table's page cache); %d lines in %s\n",
        LineCount, FFolder.c_str());
  }
  ~TRace() {
    FCursor.reset();
    FStorage.reset();
    FSQLite.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // Fresh files on every side, then the appends timed; with `tableLock` the
  // engine sides hold the table lock.
  TTimes Append(bool tableLock = false) {
    FCursor->Create();
    FStorage->Create();
    FSQLite->Create();
    FFilled = false;
    TTimes t;
    t.Cursor = Time([&] { FCursor->AppendAll(tableLock); });
    t.Storage = Time([&] { FStorage->AppendAll(tableLock); });
    t.SQLite = Time([&] { FSQLite->AppendAll(FLines); });
    if (FCursor->RecordCount() != LineCount || FStorage->RecordCount() != LineCount ||
        !FStorage->IndexesSound())
      throw std::logic_error("an engine table is not whole after the append");
    FFilled = true;
    return t;
  }

  void EnsureFilled() {
    if (!FFilled) Append();
  }

  std::vector<TJournalLine>& Lines() { return FLines; }
  TCursorJournal& Cursor() { return *FCursor; }
  TEngineJournal& Storage() { return *FStorage; }
  TSQLiteJournal& SQLite() { return *FSQLite; }

  template <typename Body>
  static double Time(Body&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Each side timed on its own part of the work.
  template <typename Work>
  static TTimes TimeAll(Work&& work) {
    TTimes t;
    t.Cursor = Time([&] { work(Side::Cursor); });
    t.Storage = Time([&] { work(Side::Storage); });
    t.SQLite = Time([&] { work(Side::SQLite); });
    return t;
  }

private:
  std::vector<TJournalLine> FLines;
  std::string FFolder;
  std::unique_ptr<TCursorJournal> FCursor;
  std::unique_ptr<TEngineJournal> FStorage;
  std::unique_ptr<TSQLiteJournal> FSQLite;
  bool FFilled = false;
};

TRace& Race() {
  static TRace race;
  return race;
}

// `work` on one side's journal (each side has the same calls).
template <typename Work>
auto OnSide(Side side, Work&& work) {
  TRace& race = Race();
  switch (side) {
    case Side::Cursor:
      return work(race.Cursor());
    case Side::Storage:
      return work(race.Storage());
    case Side::SQLite:
      break;
  }
  return work(race.SQLite());
}

// The benchmark's own time is the cursor side's. The ratios of runs in which
// the engine holds the table lock carry their own names.
void Report(benchmark::State& state, const TTimes& t, bool tableLocked = false) {
  const std::string suffix = tableLocked ? "_table_locked" : "";
  state.SetIterationTime(t.Cursor);
  state.counters["engine_ms"] = t.Cursor * 1e3;
  state.counters["storage_ms"] = t.Storage * 1e3;
  state.counters["sqlite_ms"] = t.SQLite * 1e3;
  state.counters["ratio" + suffix] = t.Cursor / t.SQLite;
  state.counters["storage_ratio" + suffix] = t.Storage / t.SQLite;
}

// Every side must have found the same figure.
void Compare(benchmark::State& state, const TSums& sums) {
  if (sums.Cursor != sums.SQLite || sums.Storage != sums.SQLite) {
    state.SkipWithError(("sides disagree: cursor " + std::to_string(sums.Cursor) + " / storage " +
                         std::to_string(sums.Storage) + " / SQLite " + std::to_string(sums.SQLite))
                            .c_str());
  }
}

// One reading piece of work on every side, warmed once, then timed.
template <typename Read>
void RaceReads(benchmark::State& state, Read&& read) {
  TRace& race = Race();
  race.EnsureFilled();
  TSums sums;
  const auto work = [&](Side side) { sums.Of(side) = read(side); };
  for (Side side : {Side::Cursor, Side::Storage, Side::SQLite}) work(side);
  for (auto _ : state) Report(state, TRace::TimeAll(work));
  Compare(state, sums);
}

void BM_Append(benchmark::State& state) {
  for (auto _ : state) Report(state, Race().Append());
}

void BM_AppendTableLocked(benchmark::State& state) {
  for (auto _ : state) Report(state, Race().Append(true), true);
}

void BM_Seek(benchmark::State& state) {
  // Random order over all lines, the same for every side.
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (const TJournalLine& l : Race().Lines()) keys.emplace_back(l.SNo, l.SubNo);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  RaceReads(state, [&](Side side) {
    double sum = 0;
    for (const auto& [sno, sub] : keys) {
      sum += OnSide(side, [&](auto& journal) { return journal.Seek(sno, sub); });
    }
    return sum;
  });
}

void BM_MonthRanges(benchmark::State& state) {
  RaceReads(state, [](Side side) {
    double sum = 0;
    for (int m = 0; m < 12; ++m) {
      const int32_t from = MonthStart(m), to = MonthStart(m + 1);
      sum += OnSide(side, [&](auto& journal) { return journal.SumRange(from, to); });
    }
    return sum;
  });
  state.SetLabel(
      Race().SQLite().Plan("SELECT SUM(Lkingaku) FROM denpyou1 WHERE hizuke >= 1 AND hizuke < 2"));
}

double FullScan(Side side) {
  return OnSide(side, [](auto& journal) { return journal.FullScan(); });
}

void BM_FullScan(benchmark::State& state) {
  RaceReads(state, FullScan);
  state.SetLabel(Race().SQLite().Plan("SELECT Lkingaku FROM denpyou1"));
}

void RaceModify(benchmark::State& state, bool tableLock) {
  TRace& race = Race();
  race.EnsureFilled();
  static int round = 0;
  for (auto _ : state) {
    ++round;
    std::vector<TJournalLine> changed;
    for (size_t i = 0; i < race.Lines().size(); i += 10) {
      ModifyLine(race.Lines()[i], round);
      changed.push_back(race.Lines()[i]);
    }
    Report(state, TRace::TimeAll([&](Side side) {
             OnSide(side, [&](auto& journal) { journal.Modify(changed, tableLock); });
           }),
           tableLock);
  }
  TSums sums;
  for (Side side : {Side::Cursor, Side::Storage, Side::SQLite}) sums.Of(side) = FullScan(side);
  Compare(state, sums);
}

void BM_Modify(benchmark::State& state) { RaceModify(state, false); }

void BM_ModifyTableLocked(benchmark::State& state) { RaceModify(state, true); }

#define RACE(name) \
  BENCHMARK(name)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
RACE(BM_Append);
RACE(BM_Seek);
RACE(BM_MonthRanges);
RACE(BM_FullScan);
RACE(BM_Modify);
RACE(BM_AppendTableLocked);
RACE(BM_ModifyTableLocked);

}  // namespace
}  // namespace korval::journal_race
