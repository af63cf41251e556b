// How the engine's cost grows with the journal: the table "denpyou1" of
// journal_race_bench at 10000, 100000 and 1000000 lines, dates spread over
// the year, the engine through cursors at its default caches against SQLite
// (rollback journal, synchronous=OFF) at its default 2 MB cache:
//
//   append   every line in one transaction (unforced commit)
//   seek     every line by its primary key, in random order
//   ranges   twelve monthly ranges over "hizuke"
//   scan     every line in primary-key order, in record blocks
//
// Each is printed per line, and at the end the engine's cost per line at each
// size against its cost at 10000 lines; beside them the engine's read calls
// per line of the reads (what its cache misses cost, which the machine's
// load does not move), and what the kernel alone takes for the reads a seek
// that misses makes ("seek pread": a 4 KiB pread at a random place of the
// index file and one of the data file, per line), which grows with the files
// whatever the engine does. Every row comes twice: at the default caches,
// and with 64 MB on each side ("64mb"). The 1000000-line append also prints
// its peak resident memory beside SQLite's; the run fails itself when the
// engine's passes its cache limits plus 64 MB.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/journal_race/journal_engine_side.h"
#include "bench/journal_race/journal_schema.h"
#include "bench/journal_race/journal_sqlite_side.h"
#include "engine/storage/session/engine_settings.h"

namespace korval::journal_race {
namespace {

constexpr int32_t Sizes[] = {10000, 100000, 1000000};
// What the memory check allows the engine beyond its cache limits.
constexpr int64_t MemoryMarginKiB = 64 * 1024;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
int64_t StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  int64_t value = 0;
  while (status >> name) {
    if (name == field + ":") {
      status >> value;
      return value;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// `work`'s seconds and the growth of the resident memory's peak over what
// was resident when it started (KiB; -1 when the peak cannot be reset). The
// heap hands its free memory back first, so that the work cannot grow into
// memory an earlier one left resident.
template <typename Work>
std::pair<double, int64_t> TimeWithPeak(Work&& work) {
  malloc_trim(0);
  bool reset = false;
  {
    std::ofstream clear("/proc/self/clear_refs");
    reset = static_cast<bool>(clear << "5");
  }
  const int64_t before = StatusKiB("VmRSS");
  const auto start = Clock::now();
  work();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {seconds, reset ? StatusKiB("VmHWM") - before : -1};
}

// The read calls (read, pread, readv) this process has made (the "syscr"
// of /proc/self/io); 0 when unknown.
int64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "syscr:") return value;
  return 0;
}

// `work`'s seconds; with `reads`, its read calls are added there.
template <typename Work>
double Seconds(Work&& work, int64_t* reads = nullptr) {
  const int64_t before = ReadCalls();
  const double seconds = TimeWithPeak(work).first;
  if (reads != nullptr) *reads += ReadCalls() - before;
  return seconds;
}

// Seconds of `count` preads of 4 KiB at random block places of the file
// `path` (the places drawn before the clock starts).
double RandomBlockReads(const std::string& path, int32_t count, uint32_t seed) {
  constexpr int64_t BlockBytes = 4096;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const int64_t blocks = std::max<int64_t>(lseek(fd, 0, SEEK_END) / BlockBytes, 1);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> pick(0, blocks - 1);
  std::vector<off_t> places(static_cast<size_t>(count));
  for (off_t& place : places) place = static_cast<off_t>(pick(rng) * BlockBytes);
  std::vector<char> block(BlockBytes);
  int64_t bytes = 0;
  const auto start = Clock::now();
  for (const off_t place : places) bytes += pread(fd, block.data(), block.size(), place);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  benchmark::DoNotOptimize(bytes);
  return seconds;
}

// Nanoseconds per line of each workload and side, by size, printed at the end.
class TScaleSummary {
public:
  void Add(int32_t size, const std::string& what, double ns) { FValues[what][size] = ns; }
  ~TScaleSummary() {
    if (FValues.empty()) return;
    std::printf(
        "\nns per line, or read calls per line (\"reads\") (engine: cost per line against its "
        "cost at %d lines)\n%-26s",
        Sizes[0], "");
    for (int32_t size : Sizes) std::printf(" %12d", size);
    std::printf(" %12s\n", "growth");
    for (const auto& [what, bySize] : FValues) {
      std::printf("%-26s", what.c_str());
      for (int32_t size : Sizes) {
        auto it = bySize.find(size);
        if (it == bySize.end())
          std::printf(" %12s", "-");
        else
          std::printf(" %12.2f", it->second);
      }
      const auto first = bySize.find(Sizes[0]);
      const auto last = bySize.find(Sizes[std::size(Sizes) - 1]);
      if (first != bySize.end() && last != bySize.end() && first->second > 0)
        std::printf(" %12.2f", last->second / first->second);
      std::printf("\n");
    }
  }

private:
  std::map<std::string, std::map<int32_t, double>> FValues;
};

TScaleSummary& Summary() {
  static TScaleSummary summary;
  return summary;
}

// state.range(0) lines; state.range(1) MiB of cache on each side (0: the
// engine's defaults against SQLite's 2 MB).
void Scale(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  const auto cacheMiB = static_cast<int32_t>(state.range(1));
  const std::string suffix = cacheMiB == 0 ? "" : " " + std::to_string(cacheMiB) + "mb";
  Summary();  // made first, so it prints after the sides are gone
  const std::vector<TJournalLine> lines = MakeJournal(TDateOrder::Spread, size);
  std::string pattern = (std::filesystem::temp_directory_path() / "korval_scale_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
  const std::string folder = pattern + "/";
  AnsiString enginePath;
  if (!FromNativePath(folder, enginePath)) throw std::runtime_error("no engine path");
  {
    TCursorJournal engine(enginePath, lines, cacheMiB);
    TSQLiteJournal sqlite(
        folder + "rollback.db",
        TSQLiteOptions{.Wal = false, .CacheKiB = cacheMiB == 0 ? 2000 : cacheMiB * 1024});
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (const TJournalLine& l : lines) keys.emplace_back(l.SNo, l.SubNo);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));

    for (auto _ : state) {
      engine.Create();
      sqlite.Create();
      sqlite.SetSynchronous(false);
      const auto [engineAppend, enginePeak] = TimeWithPeak([&] { engine.AppendAll(false, false); });
      const auto [sqliteAppend, sqlitePeak] = TimeWithPeak([&] { sqlite.AppendAll(lines); });
      if (engine.RecordCount() != size) throw std::logic_error("the engine's table is not whole");

      std::map<std::string, std::pair<double, double>> times;  // engine, SQLite seconds
      times["append"] = {engineAppend, sqliteAppend};
      double sums[2] = {0, 0};
      const auto seek = [&](auto& side, double& sum) {
        for (const auto& [sno, sub] : keys) sum += side.Seek(sno, sub);
      };
      const auto ranges = [&](auto& side, double& sum) {
        for (int m = 0; m < 12; ++m) sum += side.SumRange(MonthStart(m), MonthStart(m + 1));
      };
      // Warmed once, as the race's reads are.
      engine.FullScan();
      sqlite.FullScan();
      std::map<std::string, int64_t> reads;  // the engine's read calls
      times["seek"] = {Seconds([&] { seek(engine, sums[0]); }, &reads["seek"]),
                       Seconds([&] { seek(sqlite, sums[1]); })};
      times["ranges"] = {Seconds([&] { ranges(engine, sums[0]); }, &reads["ranges"]),
                         Seconds([&] { ranges(sqlite, sums[1]); })};
      times["scan"] = {Seconds([&] { sums[0] += engine.FullScan(); }, &reads["scan"]),
                       Seconds([&] { sums[1] += sqlite.FullScan(); })};
      // The kernel's part of a seek that misses both caches: a page of the
      // index and a block of the data file, read at random.
      const double preads = RandomBlockReads(folder + "denpyou1.idx", size, 11) +
                            RandomBlockReads(folder + "denpyou1.dat", size, 13);
      if (sums[0] != sums[1]) {
        state.SkipWithError("the sides disagree");
        break;
      }
      state.SetIterationTime(engineAppend);
      for (const auto& [what, t] : times) {
        const double engineNs = t.first * 1e9 / size;
        const double sqliteNs = t.second * 1e9 / size;
        state.counters[what + "_engine_ns"] = engineNs;
        state.counters[what + "_sqlite_ns"] = sqliteNs;
        state.counters[what + "_ratio"] = t.first / t.second;
        Summary().Add(size, what + " engine" + suffix, engineNs);
        Summary().Add(size, what + " sqlite" + suffix, sqliteNs);
      }
      state.counters["seek_pread_ns"] = preads * 1e9 / size;
      Summary().Add(size, "seek pread" + suffix, preads * 1e9 / size);
      // Read calls a line: what the cache misses cost, free of the
      // machine's load.
      for (const auto& [what, count] : reads) {
        const double perLine = static_cast<double>(count) / size;
        state.counters[what + "_engine_reads"] = perLine;
        Summary().Add(size, what + " engine reads" + suffix, perLine);
      }
      if (size == Sizes[std::size(Sizes) - 1]) {
        const int64_t tableKiB =
            cacheMiB == 0 ? (int64_t{DefaultMaxDataBufferSize} + DefaultMaxIndexBufferSize) / 1024
                          : int64_t{cacheMiB} * 1024;
        const int64_t limitsKiB = tableKiB + DefaultMaxBlobBufferSize / 1024;
        state.counters["append_engine_peak_mib"] = static_cast<double>(enginePeak) / 1024;
        state.counters["append_sqlite_peak_mib"] = static_cast<double>(sqlitePeak) / 1024;
        std::printf(
            "peak resident memory of the %d-line append: engine %.1f MiB, SQLite %.1f MiB "
            "(allowed: cache limits %lld KiB + %lld MiB)\n",
            size, static_cast<double>(enginePeak) / 1024, static_cast<double>(sqlitePeak) / 1024,
            static_cast<long long>(limitsKiB), static_cast<long long>(MemoryMarginKiB / 1024));
        if (enginePeak > limitsKiB + MemoryMarginKiB)
          state.SkipWithError("the engine's append passed its cache limits plus 64 MB");
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(Scale)
    ->ArgsProduct({{Sizes[0], Sizes[1], Sizes[2]}, {0, 64}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korval::journal_race
