#pragma once
// The timing of the races against SQLite: seconds of one side's round, and
// the counters each race reports (milliseconds a round per side, and ratio =
// engine / SQLite).

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

namespace korval::bench {

template <typename Body>
double Seconds(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void ReportRace(benchmark::State& state, double engineSeconds, double sqliteSeconds) {
  const double rounds = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineSeconds * 1000 / rounds;
  state.counters["sqlite_ms"] = sqliteSeconds * 1000 / rounds;
  state.counters["ratio"] = sqliteSeconds > 0 ? engineSeconds / sqliteSeconds : 0;
}

// Seconds of the clock and of the thread's CPU a side took. The clock
// counts the waits for the disk each commit makes; the CPU time is the
// steadier measure on a shared machine, whose disk other work keeps busy.
struct TTimes {
  double Wall = 0;
  double Cpu = 0;
};

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Body>
void Time(TTimes& times, Body&& body) {
  const double cpu = ThreadCpuSeconds();
  times.Wall += Seconds(body);
  times.Cpu += ThreadCpuSeconds() - cpu;
}

// The race's counters, and the same by CPU time.
inline void ReportRace(benchmark::State& state, const TTimes& engine, const TTimes& sqlite) {
  ReportRace(state, engine.Wall, sqlite.Wall);
  const double rounds = static_cast<double>(state.iterations());
  state.counters["engine_cpu_ms"] = engine.Cpu * 1000 / rounds;
  state.counters["sqlite_cpu_ms"] = sqlite.Cpu * 1000 / rounds;
  state.counters["cpu_ratio"] = sqlite.Cpu > 0 ? engine.Cpu / sqlite.Cpu : 0;
}

}  // namespace korval::bench
