// The journal-line table "denpyou1" (17 columns, primary key SNo, Sub_No,
// index "hizuke" on hizuke, SNo, Sub_No) with 100000 lines of one fiscal
// year, raced against SQLite on the same disk folder in the same run:
//
//   Append       every line in one transaction, each record built field by
//                field inside the timing (as SQLite binds inside its own)
//   Seek         100000 primary-key look-ups, each with its read lock
//   MonthRanges  twelve monthly ranges over "hizuke", summing "Lkingaku"
//   FullScan     every line in primary-key order, summing "Lkingaku"
//                (the engine reads both in record blocks of 256 lines, as a
//                caller reads many records); also timed against a memcpy of
//                the data file's bytes
//   Modify       every 10th line's amounts and second description, in one
//                transaction, under record locks; beside it the time the
//                engine's own lock calls spent in the kernel during that
//                very modify (record_locks_ms, lock_calls) and the ratio
//                without it (ratio_less_locks)
//   AppendTableLocked, ModifyTableLocked
//                the same with the engine holding the table lock for the
//                transaction, as a careful caller of a bulk change does: it
//                excludes every other writer, as SQLite's write transaction
//                does, and record locks then cost nothing
//
// Every workload runs in four settings, like against like:
//   dates    "rising" with the slip number (the date index then visits the
//            records in file order) or "spread" over the year (late entries
//            and imports: it visits them out of order)
//   caches   "default": the engine's default table caches against SQLite's
//            default 2 MB page cache; "64mb": 64 MB on each side (the
//            engine's split half for records, half for index pages)
//
// The sides, each in a folder or file of its own:
//   engine   the table as the program reaches it: a database (TDataDirectory)
//            and table cursors (TDataCursor) through the storage adapters,
//            the database's transaction around the append and the modify;
//            this is the benchmark's own time
//   storage  the storage layer driven directly, without the cursor library:
//            records of the shared table object (TDataTable) and the B-tree
//            operations (TIndexTree) over the table's page cache, with the
//            locks, change detection, record hashes and key checks a cursor
//            performs on each of these operations
//   SQLite   the yardstick, in two databases: rollback journal and WAL
//
// Writes race the engine's commits not forced against SQLite with
// synchronous=OFF (ratio_rollback, ratio_wal), and the engine's forced
// commits against synchronous=FULL with the rollback journal (ratio_full).
// Reads race the same tables (ratio_rollback, ratio_wal). Every ratio is
// engine time / SQLite time; storage_ratio is storage / SQLite rollback.
// Ratios of runs in which the engine holds the table lock end in
// "_table_locked". At the end the medians of every ratio are printed as one
// table.
//
// The pieces: journal_race/journal_schema.h (table and data),
// journal_race/journal_engine_side.h (storage and cursor sides),
// journal_race/journal_sqlite_side.h (SQLite); this file is the harness.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/journal_race/journal_engine_side.h"
#include "bench/journal_race/journal_schema.h"
#include "bench/journal_race/journal_sqlite_side.h"
#include "engine/storage/os/os_calls.h"

namespace korval::journal_race {
namespace {

// One of the four settings.
struct TRaceConfig {
  TDateOrder Dates = TDateOrder::Rising;
  int32_t CacheMiB = 0;  // 0: the engine's defaults against SQLite's 2 MB
  bool operator==(const TRaceConfig&) const = default;
  std::string Name() const {
    return std::string(Dates == TDateOrder::Rising ? "rising" : "spread") +
           (CacheMiB == 0 ? "/default_caches" : "/64mb_caches");
  }
};

enum class Side { Engine, Storage, Rollback, Wal };
constexpr Side ReadSides[] = {Side::Engine, Side::Storage, Side::Rollback, Side::Wal};

// Seconds of each side. Writes also time the engine's forced commit and
// SQLite's synchronous=FULL; the others run unforced and with OFF.
struct TTimes {
  double Engine = 0, Storage = 0, Rollback = 0, Wal = 0;
  double EngineForced = 0, RollbackFull = 0;
  // Of a modify: the engine's (unforced) time in its lock calls, and their
  // number.
  double EngineLocks = 0;
  int64_t EngineLockCalls = 0;
  double& Of(Side side) {
    switch (side) {
      case Side::Engine:
        return Engine;
      case Side::Storage:
        return Storage;
      case Side::Rollback:
        return Rollback;
      case Side::Wal:
        break;
    }
    return Wal;
  }
};

// The medians of every ratio, printed as one table when the program ends.
class TSummary {
public:
  void Add(const std::string& run, const std::string& ratio, double value) {
    if (std::find(FRuns.begin(), FRuns.end(), run) == FRuns.end()) FRuns.push_back(run);
    if (std::find(FRatios.begin(), FRatios.end(), ratio) == FRatios.end()) FRatios.push_back(ratio);
    FValues[{run, ratio}].push_back(value);
  }
  ~TSummary() {
    if (FRuns.empty()) return;
    std::printf("\nengine / SQLite, medians of the repetitions (shared machine):\n%-44s", "");
    for (const std::string& r : FRatios) std::printf(" %16s", r.c_str());
    std::printf("\n");
    for (const std::string& run : FRuns) {
      std::printf("%-44s", run.c_str());
      for (const std::string& r : FRatios) {
        auto it = FValues.find({run, r});
        if (it == FValues.end()) {
          std::printf(" %16s", "-");
          continue;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        std::printf(" %16.3f", n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
      }
      std::printf("\n");
    }
  }

private:
  std::vector<std::string> FRuns, FRatios;
  std::map<std::pair<std::string, std::string>, std::vector<double>> FValues;
};

TSummary& Summary() {
  static TSummary summary;
  return summary;
}

// The name of the benchmark running, for the summary's rows.
std::string& RunName() {
  static std::string name;
  return name;
}

// The kernel's part of a modify under record locks, measured inside the
// engine's own run: while a TLockCallClock lives, every lock call the engine
// makes (fcntl F_OFD_SETLK through the OS-call table) is timed. A modify
// holds the one-byte lock of every record it changed until its commit; the
// kernel keeps a file's locks in one list that every new lock walks from
// its head, so the time grows with the square of the locks held, and no
// engine change can take it away while other processes must see each
// record's lock. The few lock-file calls of the transaction are counted too.
class TLockCallClock {
public:
  TLockCallClock() : FSaved(OSCalls().OFDLock) {
    State() = {FSaved, 0.0, 0};
    OSCalls().OFDLock = &Timed;
  }
  ~TLockCallClock() { OSCalls().OFDLock = FSaved; }
  TLockCallClock(const TLockCallClock&) = delete;
  TLockCallClock& operator=(const TLockCallClock&) = delete;

  double Seconds() const { return State().Seconds; }
  int64_t Calls() const { return State().Calls; }

private:
  struct TState {
    int (*Call)(int, struct flock*) = nullptr;
    double Seconds = 0;
    int64_t Calls = 0;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Timed(int fd, struct flock* request) {
    const auto start = Clock::now();
    const int result = State().Call(fd, request);
    State().Seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++State().Calls;
    return result;
  }
  int (*FSaved)(int, struct flock*);
};

class TRace {
public:
  explicit TRace(TRaceConfig config) : FConfig(config), FLines(MakeJournal(config.Dates)) {
    Summary();  // made first, so it prints after every race is gone
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_race_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FFolder = pattern + "/";
    // Each engine side in a folder of its own, with its own lock file.
    AnsiString cursorPath, storagePath;
    for (const char* sub : {"cursor", "storage"}) std::filesystem::create_directory(FFolder + sub);
    if (!FromNativePath(FFolder + "cursor/", cursorPath) ||
        !FromNativePath(FFolder + "storage/", storagePath))
      throw std::runtime_error("no engine path");
    FEngine = std::make_unique<TCursorJournal>(cursorPath, FLines, config.CacheMiB);
    FStorage = std::make_unique<TEngineJournal>(storagePath, FLines, config.CacheMiB);
    const int32_t cacheKiB = config.CacheMiB == 0 ? 2000 : config.CacheMiB * 1024;
    FRollback = std::make_unique<TSQLiteJournal>(
        FFolder + "rollback.db", TSQLiteOptions{.Wal = false, .CacheKiB = cacheKiB});
    FWal = std::make_unique<TSQLiteJournal>(FFolder + "wal.db",
                                            TSQLiteOptions{.Wal = true, .CacheKiB = cacheKiB});
    std::printf(
        "journal race (%s): engine = cursors (TDataCursor over TDataDirectory, database "
        "transactions); storage = storage layer without cursors (TDataTable records, TIndexTree "
        "over the table's page cache); %d lines in %s\n",
        config.Name().c_str(), LineCount, FFolder.c_str());
  }
  ~TRace() {
    FEngine.reset();
    FStorage.reset();
    FRollback.reset();
    FWal.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  const TRaceConfig& Config() const { return FConfig; }
  const std::string& Folder() const { return FFolder; }

  // Fresh files on every side, then the appends timed: unforced against
  // synchronous=OFF, then forced against FULL (whose tables stay for the
  // reads). With `tableLock` the engine sides hold the table lock.
  TTimes Append(bool tableLock = false) {
    FEngine->Create();
    FStorage->Create();
    FRollback->Create();
    FWal->Create();
    FFilled = false;
    TTimes t;
    t.Engine = Time([&] { FEngine->AppendAll(tableLock, false); });
    t.Storage = Time([&] { FStorage->AppendAll(tableLock, false); });
    FRollback->SetSynchronous(false);
    t.Rollback = Time([&] { FRollback->AppendAll(FLines); });
    FWal->SetSynchronous(false);
    t.Wal = Time([&] { FWal->AppendAll(FLines); });
    FEngine->Create();
    t.EngineForced = Time([&] { FEngine->AppendAll(tableLock, true); });
    FRollback->Create();
    FRollback->SetSynchronous(true);
    t.RollbackFull = Time([&] { FRollback->AppendAll(FLines); });
    if (FEngine->RecordCount() != LineCount || FStorage->RecordCount() != LineCount ||
        !FStorage->IndexesSound())
      throw std::logic_error("an engine table is not whole after the append");
    FFilled = true;
    return t;
  }

  // The same change on every side: unforced against OFF, then a second
  // change of the same lines forced against FULL. The second change must
  // give other values: a change to the values a row holds already may cost
  // either side nothing, and would time no write at all.
  TTimes Modify(std::span<const TJournalLine> changed, bool tableLock) {
    TTimes t;
    {
      const TLockCallClock locks;
      t.Engine = Time([&] { FEngine->Modify(changed, tableLock, false); });
      t.EngineLocks = locks.Seconds();
      t.EngineLockCalls = locks.Calls();
    }
    t.Storage = Time([&] { FStorage->Modify(changed, tableLock, false); });
    FRollback->SetSynchronous(false);
    t.Rollback = Time([&] { FRollback->Modify(changed, tableLock); });
    FWal->SetSynchronous(false);
    t.Wal = Time([&] { FWal->Modify(changed, tableLock); });
    std::vector<TJournalLine> again(changed.begin(), changed.end());
    for (TJournalLine& line : again) ModifyLine(line, 0);
    t.EngineForced = Time([&] { FEngine->Modify(again, tableLock, true); });
    FRollback->SetSynchronous(true);
    t.RollbackFull = Time([&] { FRollback->Modify(again, tableLock); });
    // The untimed sides take the second change too, so that every side
    // still holds the same rows.
    FStorage->Modify(again, tableLock, false);
    FWal->Modify(again, tableLock);
    return t;
  }

  void EnsureFilled() {
    if (!FFilled) Append();
  }

  std::vector<TJournalLine>& Lines() { return FLines; }
  TCursorJournal& Engine() { return *FEngine; }
  TEngineJournal& Storage() { return *FStorage; }
  TSQLiteJournal& Rollback() { return *FRollback; }
  TSQLiteJournal& Wal() { return *FWal; }
  // The engine's data file, as it lies on disk.
  std::string DataFile() const { return FFolder + "cursor/denpyou1.dat"; }

  template <typename Body>
  static double Time(Body&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

private:
  TRaceConfig FConfig;
  std::vector<TJournalLine> FLines;
  std::string FFolder;
  std::unique_ptr<TCursorJournal> FEngine;
  std::unique_ptr<TEngineJournal> FStorage;
  std::unique_ptr<TSQLiteJournal> FRollback;
  std::unique_ptr<TSQLiteJournal> FWal;
  bool FFilled = false;
};

// The race of one setting; benchmarks are registered setting by setting, so
// one race lives at a time. The last one goes at exit before the engine's
// own statics (made while the first race was), whose files it deletes.
TRace* CurrentRace = nullptr;

TRace& Race(const TRaceConfig& config) {
  if (CurrentRace == nullptr || !(CurrentRace->Config() == config)) {
    const bool first = CurrentRace == nullptr;
    delete CurrentRace;
    CurrentRace = nullptr;
    CurrentRace = new TRace(config);
    if (first) {
      std::atexit([] {
        delete CurrentRace;
        CurrentRace = nullptr;
      });
    }
  }
  return *CurrentRace;
}

// `work` on one side's journal (each side has the same calls).
template <typename Work>
auto OnSide(TRace& race, Side side, Work&& work) {
  switch (side) {
    case Side::Engine:
      return work(race.Engine());
    case Side::Storage:
      return work(race.Storage());
    case Side::Rollback:
      return work(race.Rollback());
    case Side::Wal:
      break;
  }
  return work(race.Wal());
}

// The benchmark's own time is the engine's (unforced for writes).
void Report(benchmark::State& state, const TTimes& t, bool writes, bool tableLocked = false) {
  const std::string suffix = tableLocked ? "_table_locked" : "";
  state.SetIterationTime(t.Engine);
  state.counters["engine_ms"] = t.Engine * 1e3;
  state.counters["storage_ms"] = t.Storage * 1e3;
  state.counters["sqlite_rollback_ms"] = t.Rollback * 1e3;
  state.counters["sqlite_wal_ms"] = t.Wal * 1e3;
  std::map<std::string, double> ratios{{"ratio_rollback" + suffix, t.Engine / t.Rollback},
                                       {"ratio_wal" + suffix, t.Engine / t.Wal},
                                       {"storage_ratio" + suffix, t.Storage / t.Rollback}};
  if (writes) {
    state.counters["engine_forced_ms"] = t.EngineForced * 1e3;
    state.counters["sqlite_full_ms"] = t.RollbackFull * 1e3;
    ratios["ratio_full" + suffix] = t.EngineForced / t.RollbackFull;
  }
  for (const auto& [name, value] : ratios) {
    state.counters[name] = value;
    Summary().Add(RunName(), name.substr(0, name.size() - suffix.size()), value);
  }
}

// Every side must have found the same figure.
void Compare(benchmark::State& state, const std::map<Side, double>& sums) {
  const double expected = sums.at(Side::Rollback);
  for (const auto& [side, sum] : sums) {
    if (sum != expected) {
      state.SkipWithError(("sides disagree: " + std::to_string(sum) + " against SQLite's " +
                           std::to_string(expected))
                              .c_str());
      return;
    }
  }
}

// One reading piece of work on every side, warmed once, then timed.
template <typename Read>
void RaceReads(benchmark::State& state, TRace& race, Read&& read) {
  race.EnsureFilled();
  std::map<Side, double> sums;
  for (Side side : ReadSides) sums[side] = read(side);
  for (auto _ : state) {
    TTimes t;
    for (Side side : ReadSides) t.Of(side) = TRace::Time([&] { sums[side] = read(side); });
    Report(state, t, false);
  }
  Compare(state, sums);
}

void Append(benchmark::State& state, TRaceConfig config, bool tableLock) {
  TRace& race = Race(config);
  for (auto _ : state) Report(state, race.Append(tableLock), true, tableLock);
}

void Seek(benchmark::State& state, TRaceConfig config) {
  TRace& race = Race(config);
  // Random order over all lines, the same for every side.
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (const TJournalLine& l : race.Lines()) keys.emplace_back(l.SNo, l.SubNo);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  RaceReads(state, race, [&](Side side) {
    double sum = 0;
    OnSide(race, side, [&](auto& journal) {
      for (const auto& [sno, sub] : keys) sum += journal.Seek(sno, sub);
      return 0;
    });
    return sum;
  });
}

void MonthRanges(benchmark::State& state, TRaceConfig config) {
  TRace& race = Race(config);
  RaceReads(state, race, [&](Side side) {
    double sum = 0;
    OnSide(race, side, [&](auto& journal) {
      for (int m = 0; m < 12; ++m) sum += journal.SumRange(MonthStart(m), MonthStart(m + 1));
      return 0;
    });
    return sum;
  });
  state.SetLabel(
      race.Rollback().Plan("SELECT SUM(Lkingaku) FROM denpyou1 WHERE hizuke >= 1 AND hizuke < 2"));
}

double FullScan(TRace& race, Side side) {
  return OnSide(race, side, [](auto& journal) { return journal.FullScan(); });
}

// Also the engine's scan against a memcpy of its data file's bytes.
void FullScanRace(benchmark::State& state, TRaceConfig config) {
  TRace& race = Race(config);
  RaceReads(state, race, [&](Side side) { return FullScan(race, side); });
  std::ifstream in(race.DataFile(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<char> copy(bytes.size());
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    best = std::min(best, TRace::Time([&] {
                      std::memcpy(copy.data(), bytes.data(), bytes.size());
                      benchmark::DoNotOptimize(copy.data());
                    }));
  }
  const double scan = TRace::Time([&] { FullScan(race, Side::Engine); });
  state.counters["memcpy_ms"] = best * 1e3;
  state.counters["scan_per_memcpy"] = scan / best;
  Summary().Add(RunName(), "scan_per_memcpy", scan / best);
  state.SetLabel(race.Rollback().Plan("SELECT Lkingaku FROM denpyou1"));
}

void Modify(benchmark::State& state, TRaceConfig config, bool tableLock) {
  TRace& race = Race(config);
  race.EnsureFilled();
  static int round = 0;
  for (auto _ : state) {
    ++round;
    std::vector<TJournalLine> changed;
    for (size_t i = 0; i < race.Lines().size(); i += 10) {
      ModifyLine(race.Lines()[i], round);
      changed.push_back(race.Lines()[i]);
    }
    const TTimes t = race.Modify(changed, tableLock);
    // The lines as the tables now hold them (the forced pass's change).
    for (size_t i = 0; i < race.Lines().size(); i += 10) ModifyLine(race.Lines()[i], 0);
    Report(state, t, true, tableLock);
    if (!tableLock) {
      // The engine's time less the kernel's in its lock calls, against
      // SQLite's (which takes no lock per row).
      state.counters["record_locks_ms"] = t.EngineLocks * 1e3;
      state.counters["lock_calls"] = static_cast<double>(t.EngineLockCalls);
      const double rest = std::max(t.Engine - t.EngineLocks, 0.0) / t.Rollback;
      state.counters["ratio_less_locks"] = rest;
      Summary().Add(RunName(), "ratio_less_locks", rest);
    }
  }
  std::map<Side, double> sums;
  for (Side side : ReadSides) sums[side] = FullScan(race, side);
  Compare(state, sums);
}

// Setting by setting, each workload five times (KORVAL_RACE_REPS more, to
// profile one).
const bool Registered = [] {
  const char* reps = std::getenv("KORVAL_RACE_REPS");
  const int repetitions = reps != nullptr ? std::max(1, std::atoi(reps)) : 5;
  for (TDateOrder dates : {TDateOrder::Rising, TDateOrder::Spread}) {
    for (int32_t cacheMiB : {0, 64}) {
      const TRaceConfig c{dates, cacheMiB};
      const std::string at = "/" + c.Name();
      const auto add = [repetitions](const std::string& name, auto&& body) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [name, body](benchmark::State& s) {
                                       RunName() = name;
                                       body(s);
                                     })
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      };
      add("Append" + at, [c](benchmark::State& s) { Append(s, c, false); });
      add("Seek" + at, [c](benchmark::State& s) { Seek(s, c); });
      add("MonthRanges" + at, [c](benchmark::State& s) { MonthRanges(s, c); });
      add("FullScan" + at, [c](benchmark::State& s) { FullScanRace(s, c); });
      add("Modify" + at, [c](benchmark::State& s) { Modify(s, c, false); });
      add("AppendTableLocked" + at, [c](benchmark::State& s) { Append(s, c, true); });
      add("ModifyTableLocked" + at, [c](benchmark::State& s) { Modify(s, c, true); });
    }
  }
  return true;
}();

}  // namespace
}  // namespace korval::journal_race
