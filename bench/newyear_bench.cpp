// The new fiscal year on the year of books (100 000 journal lines, 300
// accounts, 20 departments): the folder copied, every department totalled
// and carried forward, the journal cut and renumbered, the new folder
// registered. It should stay under 30 seconds. Each run starts again from
// the same old books; the books are made once, outside the timing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/shell/data_module.h"
#include "app/totals/newyear/new_year.h"
#include "bench/books/year_of_books.h"
#include "platform/ui/ui_services.h"

namespace {

// Answers the run's question; any other message is a fault.
class TYesSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    if (text == app::totals::newyear::TShinnendo::Question) return fw::TMsgButton::Yes;
    throw std::runtime_error(text);
  }
  void Beep() override {}
};

void BM_NewFiscalYear(benchmark::State& state) {
  bench::TBooksFolder folder;
  app::TDM& dm = folder.DM();
  bench::TYearOptions options;
  options.Lines = 100000;
  options.Departments = 20;
  options.Accounts = 300;
  const bench::TYearOfBooks books = bench::MakeYearOfBooks(dm, options);
  const std::string oldFolder = dm.State().DataPathName;
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(books.End, year, month, day);
  TYesSink sink;
  int run = 0;
  for (auto _ : state) {
    const std::string next = folder.Root() + "next" + std::to_string(++run);
    app::totals::newyear::TShinnendo model(dm, sink);
    int steps = 0;
    model.OnProgress = [&](const app::totals::newyear::TNewYearProgress&) { ++steps; };
    // Where the time goes: the copy, the departments, the journal's cut,
    // the registration.
    using TClock = std::chrono::steady_clock;
    const TClock::time_point begin = TClock::now();
    TClock::time_point copied = begin, departments = begin, cut = begin;
    model.OnStep = [&](app::totals::newyear::TNewYearStep step) {
      using S = app::totals::newyear::TNewYearStep;
      if (step == S::Copied) copied = departments = TClock::now();
      if (step == S::Department) departments = TClock::now();
      if (step == S::JournalCut) cut = TClock::now();
    };
    if (!model.Execute(next, year, month, day)) state.SkipWithError("the run failed");
    state.PauseTiming();
    const TClock::time_point end = TClock::now();
    auto seconds = [](TClock::duration d) { return std::chrono::duration<double>(d).count(); };
    state.counters["gauge_steps"] = steps;
    state.counters["copy_s"] = seconds(copied - begin);
    state.counters["departments_s"] = seconds(departments - copied);
    state.counters["cut_s"] = seconds(cut - departments);
    state.counters["rest_s"] = seconds(end - cut);
    dm.State().DataPathName = oldFolder;
    dm.DataPath();
    std::filesystem::remove_all(next);
    state.ResumeTiming();
  }
  state.counters["lines"] = books.Lines;
  state.counters["departments"] = books.Departments;
}
BENCHMARK(BM_NewFiscalYear)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
