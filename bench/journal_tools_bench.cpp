// The journal's bulk tools over a year of books (bench/books: 100 000
// journal lines in about 25 000 slips, 3 departments), made once per run
// in a temporary folder:
//
//   RenumberWhole          every slip renumbered by date through "WTBL7"
//                          and the exchange; target under 5 s
//   RenumberPerDepartment  the same per department; target under 5 s
//   DepartmentChange       the slips holding about 30 000 lines moved to
//                          another department in one transaction, then
//                          renumbered per department; target under 8 s
//   LinkImport             100 000 lines of another edition linked one to
//                          one and imported (new journal and figures built
//                          aside, both exchanged); target under 15 s
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 3) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/journal_query.h"
#include "app/journal/link/link_import.h"
#include "app/journal/tools/work_tools.h"
#include "app/shell/data_module.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{.Lines = 100000, .Departments = 3};
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;

// Answers Yes to every question; any error is a fault.
class TYesSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind kind,
                      const std::vector<fw::TMsgButton>&) override {
    if (kind == fw::TMsgKind::Error) throw std::runtime_error(text);
    return fw::TMsgButton::Yes;
  }
  void Beep() override {}
};
TYesSink gSink;

app::TDM& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
  }
  return gBooks->DM();
}

void BM_RenumberWhole(benchmark::State& state) {
  app::TDM& dm = Books();
  for (auto _ : state) {
    if (!app::journal::TWorkTools(dm, gSink).Renumber(false, false)) state.SkipWithError("failed");
  }
  state.counters["lines"] = gMade.Lines;
}
BENCHMARK(BM_RenumberWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RenumberPerDepartment(benchmark::State& state) {
  app::TDM& dm = Books();
  for (auto _ : state) {
    if (!app::journal::TWorkTools(dm, gSink).Renumber(true, false)) state.SkipWithError("failed");
  }
}
BENCHMARK(BM_RenumberPerDepartment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DepartmentChange(benchmark::State& state) {
  app::TDM& dm = Books();
  // Whole numbering first, so that slips 1 .. 7 500 hold about 30 000 lines.
  app::journal::TWorkTools(dm, gSink).Renumber(false, false);
  dm.State().BumonMode = 1;
  int32_t target = 1;
  int32_t moved = 0;
  for (auto _ : state) {
    app::journal::TDepartmentChange change(dm, gSink);
    if (!change.Run("1", "7500", std::nullopt, target)) state.SkipWithError("failed");
    moved = change.Moved();
    if (!app::journal::TWorkTools(dm, gSink).Renumber(false, false)) state.SkipWithError("failed");
    dm.State().BumonMode = 1;
    target = target == 1 ? 2 : 1;
  }
  state.counters["moved"] = moved;
}
BENCHMARK(BM_DepartmentChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The other edition's files as if converted: its journal is this one, its
// accounts and departments this chart's, every one linked to itself.
void PrepareLink(app::TDM& dm, app::journal::TLinkImport& link) {
  link.CreateTables();
  korval::TKORVALDatabase& work = dm.Work();
  work.Execute("DELETE FROM Xdenpyou1");
  work.Execute("DELETE FROM Xkamoku");
  work.Execute("DELETE FROM Xbumon");
  dm.Data().Execute("DELETE FROM Link");
  dm.Data().Execute("DELETE FROM LinkBumon");
  auto copy = [&](korval::TKORVALDatabase& fromDb, const char* from, const char* to) {
    auto source = dm.NewTable(fromDb, from);
    auto target = dm.NewTable(work, to);
    source->Open();
    target->Open();
    work.StartTransaction({to});
    for (; !source->Eof(); source->Next()) {
      target->Append();
      for (int i = 0; i < target->FieldCount(); ++i) {
        fw::TField* field = source->FindField(target->Fields(i)->FieldName());
        if (field != nullptr && !field->IsNull()) target->Fields(i)->Assign(*field);
      }
      target->Post();
    }
    work.Commit(true);
  };
  copy(dm.Data(), "denpyou1", "Xdenpyou1");
  copy(dm.Data(), "kamoku", "Xkamoku");
  dm.Data().Execute(
      "INSERT INTO Link (Xkamoku_CD, Xkamokumei, Nkamoku_CD, Nkamokumei, XFlgA, NFlgA, XFlgC, "
      "NFlgC) SELECT code, 科目名, code, 科目名, FlgA, FlgA, FlgC, FlgC FROM kamoku WHERE FlgA = "
      "0");
  dm.Data().Execute(
      "INSERT INTO LinkBumon (code, bumonmei, P1, P3, S1) SELECT code, Bumonmei, 1, code, "
      "Bumonmei FROM BUMON WHERE code > 0");
}

void BM_LinkImport(benchmark::State& state) {
  app::TDM& dm = Books();
  app::journal::TLinkImport link(dm, gSink);
  PrepareLink(dm, link);
  for (auto _ : state) {
    if (!link.Import([](const auto&) { return true; })) state.SkipWithError("failed");
  }
  state.counters["imported"] = link.Imported();
  state.counters["dropped"] = double(link.Dropped().size());
}
BENCHMARK(BM_LinkImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
