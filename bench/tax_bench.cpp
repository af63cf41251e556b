// The consumption-tax screens over a year of books (bench/books: 100 000
// journal lines, 300 accounts, 20 departments), made once per run in a
// temporary folder, with tax classes written on every line (debit sides
// taxable or non-taxable by turns, credit sides through classes 0, 1, 3
// and 4):
//
//   TaxSheetOnScreen/1/3 the standard method for department 1, timed from
//                        the dialog's activation to the sheet on screen:
//                        the work journal rebuilt as the dialog is shown,
//                        the period run building the per-account table, and
//                        the statement opened (its account pages, the class
//                        totals and the sheet); target under 2 s. The
//                        counters journal_ms, tables_ms and show_ms split
//                        it; first_list_ms is the first opening of the
//                        list page given second (3 "仕訳明細一覧１" or 4
//                        "仕訳明細一覧２": both lists written, a screenful
//                        read), other_list_ms that of the other list page
//                        afterwards
//   TaxSheetOnScreen/0/3 the same for a summary of every department (the
//   TaxSheetOnScreen/0/4 whole journal); target under 2 s
//   SimplifiedReport/1   the simplified method for department 1, up to the
//                        summary print laid out in memory
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 20) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/reports/tax/simplified_statement.h"
#include "app/reports/tax/tax_prints.h"
#include "app/reports/tax/tax_statement.h"
#include "app/shell/data_module.h"
#include "app/totals/tax/tax_dialogs.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{};
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;

// Tax classes on every line, in one transaction.
void ClassifyLines(app::TDM& dm) {
  korval::TKORVALDatabase& data = dm.Data();
  data.StartTransaction({"denpyou1"});
  std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(data, "denpyou1");
  journal->Open();
  const int32_t credit[] = {0, 1, 4, 1, 3};
  for (journal->First(); !journal->Eof(); journal->Next()) {
    const int32_t sNo = journal->FieldByName("SNo")->AsInteger();
    journal->Edit();
    journal->FieldByName("LflgS")->SetAsInteger(sNo % 2);
    journal->FieldByName("RflgS")->SetAsInteger(credit[sNo % 5]);
    journal->Post();
  }
  data.Commit();
}

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    ClassifyLines(gBooks->DM());
  }
  return *gBooks;
}

// Department `department`, or with 0 a summary of every input department
// (over department 1's chart, which all departments share).
void ChooseDepartment(app::TDM& dm, int32_t department) {
  app::TAppState& state = dm.State();
  if (department == 0) dm.Data().Execute("UPDATE BUMON SET F11 = 1 WHERE F1 = 1");
  state.BumonNo = department == 0 ? 1 : department;
  state.SelBumonNo = state.BumonNo;
  state.BumonCode = std::to_string(state.BumonNo);
  state.BumonKind = department == 0 ? 0 : 1;
  state.KisyuDate = gMade.Start;
  dm.WkamokuCopy();
}

// Opens a list page as the screen does and reads a screenful of its rows.
void OpenList(app::reports::tax::Tsyohizei_fm& statement, int page) {
  statement.PreparePage(page);
  korval::TKORVALDBDataSet& list = *statement.Page(page);
  int rows = 0;
  for (list.First(); !list.Eof() && rows < 40; list.Next(), ++rows) {
    benchmark::DoNotOptimize(list.FieldByName("kin2")->IsNull());
  }
}

void BM_TaxSheetOnScreen(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  ChooseDepartment(dm, int32_t(state.range(0)));
  const int firstList = int(state.range(1));
  const int otherList = firstList == 3 ? 4 : 3;
  int64_t rows = 0;
  using TClock = std::chrono::steady_clock;
  double journalMs = 0, tablesMs = 0, showMs = 0, firstListMs = 0, otherListMs = 0;
  const auto ms = [](TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  for (auto _ : state) {
    const TClock::time_point t0 = TClock::now();
    app::totals::tax::TSyohizei dialog(dm, Books().Sink());
    dialog.FormActivate();
    const TClock::time_point t1 = TClock::now();
    dialog.From = app::totals::TDateFields::Of(gMade.Start);
    dialog.To = app::totals::TDateFields::Of(gMade.End);
    if (!dialog.Execute()) {
      state.SkipWithError("the period run failed");
      return;
    }
    const TClock::time_point t2 = TClock::now();
    app::reports::tax::Tsyohizei_fm statement(dm, Books().Sink(), &dialog.Lists());
    statement.FormShow();
    benchmark::DoNotOptimize(statement.Sheet().L8);
    const TClock::time_point t3 = TClock::now();
    OpenList(statement, firstList);
    const TClock::time_point t4 = TClock::now();
    OpenList(statement, otherList);
    const TClock::time_point t5 = TClock::now();
    state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
    journalMs += ms(t0, t1);
    tablesMs += ms(t1, t2);
    showMs += ms(t2, t3);
    firstListMs += ms(t3, t4);
    otherListMs += ms(t4, t5);
    rows = statement.Page(3)->RecordCount();
    statement.FormClose();
  }
  state.counters["classified_sides"] = double(rows);
  const double runs = double(state.iterations());
  state.counters["journal_ms"] = journalMs / runs;
  state.counters["tables_ms"] = tablesMs / runs;
  state.counters["show_ms"] = showMs / runs;
  state.counters["first_list_ms"] = firstListMs / runs;
  state.counters["other_list_ms"] = otherListMs / runs;
}
BENCHMARK(BM_TaxSheetOnScreen)
    ->Args({1, 3})
    ->Args({0, 3})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_SimplifiedReport(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  ChooseDepartment(dm, int32_t(state.range(0)));
  size_t sides = 0;
  for (auto _ : state) {
    app::totals::tax::TSyohizei2 dialog(dm, Books().Sink());
    dialog.FormActivate();
    dialog.From = app::totals::TDateFields::Of(gMade.Start);
    dialog.To = app::totals::TDateFields::Of(gMade.End);
    if (!dialog.Execute()) {
      state.SkipWithError("the period run failed");
      return;
    }
    app::reports::tax::TSimplifiedStatement statement(dm);
    statement.Load();
    auto print = app::reports::tax::MakeSimplifiedPrint(statement, 0);
    benchmark::DoNotOptimize(print.get());
    sides = statement.Sides().size();
  }
  state.counters["sides"] = double(sides);
}
BENCHMARK(BM_SimplifiedReport)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
