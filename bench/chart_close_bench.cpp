// Closing the chart of accounts screen on books of 500 accounts, 2 000
// sub-accounts and 20 departments (bench/books, topped up with
// sub-accounts), which brings the department copies "Mkamoku",
// "Mkamoku2" and "Mhojokamoku" in line and rebuilds the work copies:
//
//   FirstClose   the copies emptied before each run (outside the timing),
//                as after a template was applied: about 57 500 rows made;
//                target under 2 s
//   NextClose    every copy already in line (a close without changes);
//                target under 2 s

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "app/shell/accounts/chart_form.h"
#include "app/shell/data_module.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace {

using bench::TBooksFolder;

constexpr int SUB_ACCOUNTS = 2000;

std::unique_ptr<TBooksFolder> gBooks;

// Gives the accounts that keep sub-accounts more of them until the chart
// holds SUB_ACCOUNTS.
void TopUpSubAccounts(app::TDM& dm) {
  auto hojo = dm.NewTable(dm.Data(), "hojokamoku");
  hojo->Open();
  std::map<std::string, int> last;
  int count = 0;
  for (hojo->First(); !hojo->Eof(); hojo->Next()) {
    last[hojo->FieldByName("kamoku_CD")->AsString()] =
        std::stoi(hojo->FieldByName("hojo_CD")->AsString());
    ++count;
  }
  while (count < SUB_ACCOUNTS) {
    for (auto& [account, code] : last) {
      if (count >= SUB_ACCOUNTS) break;
      char text[16];
      std::snprintf(text, sizeof text, "%.3d", ++code);
      hojo->Append();
      hojo->FieldByName("kamoku_CD")->SetAsString(account);
      hojo->FieldByName("hojo_CD")->SetAsString(text);
      hojo->FieldByName("補助科目名")->SetAsString("補助科目" + std::string(text));
      hojo->Post();
      ++count;
    }
  }
  dm.Data().Execute(
      "UPDATE \"kamoku\" SET \"FlgD\" = 1 WHERE \"code\" IN (SELECT \"kamoku_CD\" FROM "
      "\"hojokamoku\")");
}

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    bench::TYearOptions options;
    options.Lines = 1000;  // the close reads no journal
    options.Accounts = 500;
    options.Departments = 20;
    const auto started = std::chrono::steady_clock::now();
    const bench::TYearOfBooks made = bench::MakeYearOfBooks(*gBooks, options);
    TopUpSubAccounts(gBooks->DM());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr, "books: %d accounts, %d sub-accounts, %d departments, made in %.2f s\n",
                 made.Accounts, SUB_ACCOUNTS, made.Departments, took.count());
  }
  return *gBooks;
}

void EmptyCopies(app::TDM& dm) {
  for (const char* table : {"Mkamoku", "Mkamoku2", "Mhojokamoku"}) {
    dm.Data().Execute("DELETE FROM \"" + std::string(table) + "\"");
  }
}

void Close(benchmark::State& state, bool first) {
  app::TDM& dm = Books().DM();
  for (auto _ : state) {
    state.PauseTiming();
    if (first) EmptyCopies(dm);
    app::accounts::TKamokuForm form(dm, Books().Sink());
    if (!form.Activate()) {
      state.SkipWithError("the chart did not open");
      return;
    }
    state.ResumeTiming();
    form.Close();
  }
}

void BM_FirstClose(benchmark::State& state) { Close(state, true); }
void BM_NextClose(benchmark::State& state) { Close(state, false); }

BENCHMARK(BM_FirstClose)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NextClose)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
