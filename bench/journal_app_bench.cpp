// The transfer-slip screen's models over a year of books (bench/books:
// 100 000 journal lines in about 25 000 slips, 3 departments), made once
// per run in a temporary folder:
//
//   SaveSlip         a 6-line slip typed into the edit buffer (not timed),
//                    then written: the checks, the one transaction with
//                    the forced flush, the slip list read again and the
//                    next empty slip shown; target under 100 ms
//   ListFirstRows    the list page "仕訳一覧表" opened on the first day of
//                    the year and its first 30 rows read; target under 1 s
//   ListLastRow      the open list page moved to its last row; target
//                    under 0.5 s
//   SearchAccount    one account's year (either side) into "wdenpyo",
//                    with the result's totals; target under 1 s
//   SearchTekiyou    a description search over the year into "wdenpyo",
//                    with totals; target under 2 s
//   JournalCheck     the check of every line against the chart into
//                    "WTBL10"; target under 3 s
//   OpenScreen       the slip screen's set-up as the main window opens it
//                    (argument 1, new-slip mode: work accounts, edit
//                    buffer, slip list, department, the empty slip) and as
//                    the ledger opens it on a slip in the middle of the
//                    year (0, correction mode); target under 1 s
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 3) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/journal/entry/slip_entry_model.h"
#include "app/journal/journal_check.h"
#include "app/journal/slip_buffer.h"
#include "app/journal/slip_list_page.h"
#include "app/journal/slip_search.h"
#include "app/journal/slip_writer.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{.Lines = 100000, .Departments = 3};
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;

// What the benchmarks take from the books: two accounts without
// sub-accounts for typed slips, the account used on most lines and a
// piece of a description that occurs in the journal.
struct TPicks {
  std::string Debit, Credit;
  std::string Busiest;
  std::string Word;
};
TPicks gPicks;

// Counts the messages instead of answering them.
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

void PickFromBooks(app::TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> accounts = dm.NewTable(dm.Data(), "kamoku");
  accounts->Open();
  for (; !accounts->Eof(); accounts->Next()) {
    if (accounts->FieldByName("FlgD")->AsInteger() != 0) continue;
    const std::string code = accounts->FieldByName("code")->AsString();
    if (gPicks.Debit.empty()) {
      gPicks.Debit = code;
    } else if (gPicks.Credit.empty()) {
      gPicks.Credit = code;
    }
  }
  std::map<std::string, int> uses;
  std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(dm.Data(), "denpyou1");
  journal->Open();
  for (int n = 0; !journal->Eof(); journal->Next(), ++n) {
    ++uses[journal->FieldByName("Lcode")->AsString()];
    ++uses[journal->FieldByName("Rcode")->AsString()];
    if (n == gMade.Lines / 2) {
      // The first two characters (3 bytes each in UTF-8) of a description.
      gPicks.Word = journal->FieldByName("tekiyou1")->AsString().substr(0, 6);
    }
  }
  uses.erase("");
  int most = 0;
  for (const auto& [code, count] : uses) {
    if (count > most) {
      most = count;
      gPicks.Busiest = code;
    }
  }
}

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    const auto started = std::chrono::steady_clock::now();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    app::TDM& dm = gBooks->DM();
    app::TAppState& state = dm.State();
    state.KisyuDate = gMade.Start;
    state.DenpyoMaxLines = 20;
    state.BumonMode = 0;
    korval::TKORVALTable& bumon = dm.BumonTB();
    if (!bumon.Active()) bumon.Open();
    if (!bumon.Locate("code", fw::Variant(1), {}) || !dm.BumonChk(true)) {
      throw std::runtime_error("department 1 not chosen");
    }
    bumon.Close();
    dm.WkamokuCopy();
    dm.WkhojoCopy();
    PickFromBooks(dm);
    std::fprintf(stderr,
                 "books: %d lines in %d slips (%d common), %d accounts, %d sub-accounts, "
                 "%d departments, made in %.2f s; slip accounts %s/%s, busiest %s, word %s\n",
                 gMade.Lines, gMade.Slips, gMade.CommonLines, gMade.Accounts, gMade.SubAccounts,
                 gMade.Departments, took.count(), gPicks.Debit.c_str(), gPicks.Credit.c_str(),
                 gPicks.Busiest.c_str(), gPicks.Word.c_str());
  }
  return *gBooks;
}

// Six balanced lines typed into the edit buffer's rows, as the screen's
// record panels post them.
void TypeSixLines(app::journal::TSlipBuffer& buffer) {
  fw::TDataSet& work = buffer.WorkTable();
  for (int line = 1; line <= 6; ++line) {
    if (!work.Locate("Sub_No", fw::Variant(double(line)), {})) {
      throw std::runtime_error("no line " + std::to_string(line));
    }
    work.Edit();
    const std::string yen = std::to_string(1000 * line);
    work.FieldByName("Lcode")->SetAsString(gPicks.Debit);
    app::journal::SetAmountText(*work.FieldByName("LKingaku"), yen);
    work.FieldByName("Rcode")->SetAsString(gPicks.Credit);
    app::journal::SetAmountText(*work.FieldByName("RKingaku"), yen);
    app::journal::SetIntegerText(*work.FieldByName("flgT"), "1");
    work.FieldByName("tekiyou1")->SetAsString("事務用品　" + std::to_string(line) + "行目");
    work.Post();
  }
}

void BM_SaveSlip(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  app::journal::TSlipBuffer buffer(dm, sink);
  buffer.Today = gMade.Start + 40;
  buffer.State().Input3BumonCode = "1";
  buffer.State().Input3NewMode = 1;
  if (!buffer.Open()) {
    state.SkipWithError(sink.Last.c_str());
    return;
  }
  buffer.DataGet();
  app::journal::TSlipWriter writer(buffer);
  for (auto _ : state) {
    state.PauseTiming();
    TypeSixLines(buffer);
    state.ResumeTiming();
    if (!writer.DataPut()) {
      state.SkipWithError(("refused: " + sink.Last).c_str());
      return;
    }
  }
  state.counters["next_slip"] = buffer.State().CurDenpyoNo;
  state.counters["messages"] = sink.Count;
}
BENCHMARK(BM_SaveSlip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the current row of the list as the grid draws it.
int64_t DrawRow(korval::TKORVALQuery& query) {
  int64_t bytes = 0;
  for (int k = 0; k < query.FieldCount(); ++k) bytes += int64_t(query.Fields(k)->AsString().size());
  return bytes;
}

constexpr int LIST_ROWS_SHOWN = 30;

void BM_ListFirstRows(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  const auto order = app::journal::TListOrder(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    app::journal::TSlipListPage page(dm, sink);
    page.OpenAll(order, -1, gMade.Start);
    korval::TKORVALQuery& query = page.Query();
    for (int n = 0; n < LIST_ROWS_SHOWN && !query.Eof(); ++n, query.Next()) bytes += DrawRow(query);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ListFirstRows)
    ->ArgName("by_date")
    ->Arg(int(app::journal::TListOrder::BySlip))
    ->Arg(int(app::journal::TListOrder::ByDate))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ListLastRow(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  const auto order = app::journal::TListOrder(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    // Timed by hand: the page is opened (and its query run) untimed.
    app::journal::TSlipListPage page(dm, sink);
    page.OpenAll(order, -1, gMade.Start);
    const auto started = std::chrono::steady_clock::now();
    page.Query().Last();
    bytes += DrawRow(page.Query());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(took.count());
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ListLastRow)
    ->ArgName("by_date")
    ->Arg(int(app::journal::TListOrder::BySlip))
    ->Arg(int(app::journal::TListOrder::ByDate))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void RunSearch(benchmark::State& state, const app::journal::TSearchCriteria& criteria) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  app::journal::TSlipSearch search(dm, sink);
  app::journal::TSearchTotals totals;
  for (auto _ : state) {
    if (!search.Run(criteria)) {
      state.SkipWithError(sink.Last.c_str());
      return;
    }
    totals = search.Totals();
  }
  state.counters["rows"] = totals.Count;
}

void BM_SearchAccount(benchmark::State& state) {
  Books();
  app::journal::TSearchCriteria criteria;
  criteria.Lcode = criteria.Rcode = gPicks.Busiest;
  criteria.From = gMade.Start;
  criteria.To = gMade.End;
  RunSearch(state, criteria);
}
BENCHMARK(BM_SearchAccount)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchTekiyou(benchmark::State& state) {
  Books();
  app::journal::TSearchCriteria criteria;
  criteria.Tekiyou = gPicks.Word;
  criteria.From = gMade.Start;
  criteria.To = gMade.End;
  RunSearch(state, criteria);
}
BENCHMARK(BM_SearchTekiyou)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalCheck(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  TCountingSink sink;
  int32_t listed = 0;
  for (auto _ : state) listed = app::journal::TJournalCheck(dm, sink).Run();
  state.counters["listed"] = listed;
  state.SetItemsProcessed(state.iterations() * gMade.Lines);
}
BENCHMARK(BM_JournalCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenScreen(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  const bool newSlip = state.range(0) == 1;
  const std::string middle = std::to_string(gMade.Slips / 2);
  TCountingSink sink;
  std::unique_ptr<app::journal::TSlipBuffer> buffer;
  std::unique_ptr<app::journal::TSlipEntryModel> screen;
  for (auto _ : state) {
    // The screen before closes outside the timing.
    state.PauseTiming();
    screen.reset();
    buffer.reset();
    state.ResumeTiming();
    buffer = std::make_unique<app::journal::TSlipBuffer>(dm, sink);
    buffer->Today = gMade.Start + 40;
    buffer->State().Input3NewMode = newSlip ? 1 : 0;
    buffer->State().Input3DenpyoNo = newSlip ? "" : middle;
    screen = std::make_unique<app::journal::TSlipEntryModel>(*buffer);
    if (!screen->Setup()) {
      state.SkipWithError(sink.Last.c_str());
      return;
    }
    benchmark::DoNotOptimize(buffer->State().CurDenpyoNo);
  }
  state.counters["slip"] = buffer ? buffer->State().CurDenpyoNo : 0;
  state.counters["messages"] = sink.Count;
}
BENCHMARK(BM_OpenScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::TakeBooksOptions(argc, argv, gOptions);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBooks.reset();
  return 0;
}
