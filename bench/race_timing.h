#pragma once
// The timing of the races against SQLite: seconds of one side's round, and
// the counters each race reports (milliseconds a round per side, and ratio =
// engine / SQLite).

#include <benchmark/benchmark.h>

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

}  // namespace korval::bench
