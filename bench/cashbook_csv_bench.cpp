// The cash book and the journal's CSV files over a year of books
// (bench/books: 100 000 journal lines, 3 departments), made once per run
// in a temporary folder. The cash account is the account with the most
// lines of one department whose lines the cash book shows (equal amounts
// on both sides) among those without sub-accounts; it is made the only
// cash account (FlgG = 1).
//
//   OpenCashBook    the screen opened (work copies of the chart, the first
//                   load) and then its period set to the whole year, so
//                   every line of the account is read into "InputMoto";
//                   target under 1 s for about 8 000 lines
//   CashBalance     "再  計  算" over the whole year; target under 0.3 s
//   CsvExport       "CSV出力の実行" of the first 10 000 slips; target
//                   under 2 s
//   CsvImport       "ＣＳＶ入力" of 10 000 slips of 3 lines (30 000 lines)
//                   added as new slips, checked whole and written in one
//                   transaction; target under 5 s
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 3) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/cashbook/cash_book.h"
#include "app/journal/csv/slip_csv.h"
#include "app/journal/journal_query.h"
#include "app/shell/data_module.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{.Lines = 100000, .Departments = 3};
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;
std::string gCash;
int32_t gDepartment = 1;
int32_t gCashLines = 0;

// Answers every question with its first button and keeps the last text.
class TCountingSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>& buttons) override {
    ++Count;
    Last = text;
    return buttons.empty() ? fw::TMsgButton::Ok : buttons.front();
  }
  void Beep() override {}
  int Count = 0;
  std::string Last;
};

// The (account, department) with the most lines the cash book would show,
// among the accounts without sub-accounts.
void PickCashAccount(app::TDM& dm) {
  std::set<std::string> plain;
  {
    auto accounts = app::journal::NewQuery(dm, dm.Data(), "Select code From kamoku Where FlgD = 0");
    accounts->Open();
    for (; !accounts->Eof(); accounts->Next()) plain.insert(accounts->Fields(0)->AsString());
    accounts->Close();
  }
  auto query = app::journal::NewQuery(
      dm, dm.Data(), "Select Lcode, Rcode, FlgT From denpyou1 Where Lkingaku = Rkingaku");
  query->Open();
  std::map<std::pair<std::string, int32_t>, int32_t> uses;
  for (; !query->Eof(); query->Next()) {
    const int32_t department = query->Fields(2)->AsInteger();
    const std::string l = query->Fields(0)->AsString(), r = query->Fields(1)->AsString();
    if (!l.empty()) ++uses[{l, department}];
    if (!r.empty() && r != l) ++uses[{r, department}];
  }
  query->Close();
  for (const auto& [key, count] : uses) {
    if (key.second != 0 && count > gCashLines && plain.count(key.first) > 0) {
      gCashLines = count;
      gCash = key.first;
      gDepartment = key.second;
    }
  }
  dm.Data().Execute("UPDATE kamoku SET FlgG = 0");
  auto accounts = dm.NewTable(dm.Data(), "kamoku");
  accounts->Open();
  if (!accounts->FindKey({fw::Variant(gCash)})) throw std::runtime_error("no cash account");
  accounts->Edit();
  accounts->FieldByName("FlgG")->SetAsInteger(1);
  accounts->Post();
  accounts->Close();
}

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    const auto started = std::chrono::steady_clock::now();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    app::TDM& dm = gBooks->DM();
    PickCashAccount(dm);
    app::TAppState& state = dm.State();
    state.KisyuDate = gMade.Start;
    state.DenpyoMaxLines = 20;
    state.BumonMode = 0;
    state.BumonNo = gDepartment;
    state.BumonCode = std::to_string(gDepartment);
    std::fprintf(stderr,
                 "books: %d lines in %d slips, %d departments, made in %.2f s; cash account %s "
                 "of department %d with %d lines\n",
                 gMade.Lines, gMade.Slips, gMade.Departments, took.count(), gCash.c_str(),
                 gDepartment, gCashLines);
  }
  return *gBooks;
}

void BM_OpenCashBook(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  int32_t rows = 0;
  for (auto _ : state) {
    app::journal::TInput4 book(dm, sink);
    book.Today = gMade.End;
    book.FormShow();
    if (!book.SetPeriod(gMade.Start, gMade.End)) {
      state.SkipWithError(sink.Last.c_str());
      return;
    }
    rows = book.RowCount();
  }
  state.counters["rows"] = rows;
  state.counters["messages"] = sink.Count;
}
BENCHMARK(BM_OpenCashBook)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CashBalance(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  app::journal::TInput4 book(dm, sink);
  book.Today = gMade.End;
  book.FormShow();
  book.SetPeriod(gMade.Start, gMade.End);
  app::journal::TCashBalance balance;
  for (auto _ : state) balance = book.Balance();
  state.counters["count"] = balance.Count;
  state.counters["closing_yen"] = double(balance.Closing.Raw() / rtl::TCurrency::Scale);
}
BENCHMARK(BM_CashBalance)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string Folder() { return Books().Root(); }

void BM_CsvExport(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  app::journal::TCSV_Out form(dm, sink);
  const std::string file = Folder() + "Denpyo.CSV";
  for (auto _ : state) {
    if (!form.Export("1", "10000", [&] { return file; })) {
      state.SkipWithError(sink.Last.c_str());
      return;
    }
  }
  state.counters["bytes"] = double(std::filesystem::file_size(file));
}
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10 000 slips of three lines of department 1 in the export's layout.
std::string MakeImportFile() {
  const std::string file = Folder() + "Import.CSV";
  std::string text =
      "\"SNo\",\"Sub_No\",\"hizuke\",\"Lcode\",\"Rcode\",\"LHcode\",\"RHcode\",\"Lkingaku\","
      "\"Rkingaku\",\"tekiyou1\",\"tekiyou2\",\"LflgS\",\"RflgS\",\"FlgT\",\"FlgU\",\"FlgV\","
      "\"FlgW\"\r\n";
  for (int slip = 1; slip <= 10000; ++slip) {
    for (int line = 1; line <= 3; ++line) {
      text += std::to_string(slip) + "," + std::to_string(line) + ",\"2025/06/01\",\"" + gCash +
              "\",\"" + gCash + "\",\"\",\"\"," + std::to_string(100 * line + slip) + "," +
              std::to_string(100 * line + slip) + ",\"事務用品　" + std::to_string(line) +
              "行目\",\"\",,," + std::to_string(gDepartment) + ",,,0\r\n";
    }
  }
  const std::string bytes = rtl::Utf8ToCp932(text);
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return file;
}

void BM_CsvImport(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  const std::string file = MakeImportFile();
  app::journal::TCSV_Out form(dm, sink);
  form.Mode = app::journal::TCSV_Out::APPEND;
  for (auto _ : state) {
    if (!form.Import([&] { return file; })) {
      state.SkipWithError(sink.Last.c_str());
      return;
    }
  }
  state.SetLabel(sink.Last);
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The books' options come off the command line before Google Benchmark's.
int main(int argc, char** argv) {
  bench::TakeBooksOptions(argc, argv, gOptions);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBooks.reset();
  return 0;
}
