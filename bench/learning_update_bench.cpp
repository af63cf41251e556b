// The learning tables' update after a slip is saved, on real work tables
// made by the shell's schema: "WKTBL0" full (21 debit accounts) and
// "WKTBL1" with 40 credit accounts for each of them, so every update
// renumbers a whole list.
//
//   one_line   one line learned: its debit account, then its credit account
//              with it (the worst case: both move from the bottom of their
//              lists to the top), in one transaction
//   six_lines  a six-line slip learned as the slip writer hands it over
//
// The target is a learning update under 10 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/journal/learning/learning_tables.h"
#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "engine/components/engine_component.h"
#include "platform/ui/ui_services.h"

namespace {

class TQuietSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string&, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    return fw::TMsgButton::Ok;
  }
  void Beep() override {}
};

std::string Code(int n) { return std::to_string(50000 + n); }

class TLearningFolder {
public:
  TLearningFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "learn_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<app::TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    FDM->State().DataPathName = FRoot + "data/";
    FDM->State().WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    app::TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkTableW();
    app::TLearningTables learning(FDM->Work());
    for (int debit = 1; debit <= app::LEARNED_DEBIT_ROWS; ++debit)
      for (int credit = 1; credit <= 40; ++credit) {
        learning.LearnDebit(Code(debit));
        learning.LearnCredit(Code(debit), Code(100 + credit));
      }
  }
  ~TLearningFolder() {
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
  korval::TKORVALDatabase& Work() { return FDM->Work(); }

private:
  std::string FRoot;
  TQuietSink FSink;
  std::unique_ptr<app::TDM> FDM;
};

void BM_LearnOneLine(benchmark::State& state) {
  TLearningFolder folder;
  app::TLearningTables learning(folder.Work());
  int round = 0;
  for (auto _ : state) {
    // The least recent debit account and, with it, its least recent credit.
    const int debit = 1 + round % app::LEARNED_DEBIT_ROWS;
    learning.LearnSlip({{Code(debit), Code(101 + round % 40)}});
    ++round;
  }
}
BENCHMARK(BM_LearnOneLine)->Unit(benchmark::kMillisecond);

void BM_LearnSixLines(benchmark::State& state) {
  TLearningFolder folder;
  app::TLearningTables learning(folder.Work());
  int round = 0;
  for (auto _ : state) {
    std::vector<app::TLearnedLine> slip;
    for (int line = 0; line < 6; ++line, ++round)
      slip.push_back({Code(1 + round % app::LEARNED_DEBIT_ROWS), Code(101 + round % 40)});
    learning.LearnSlip(slip);
  }
}
BENCHMARK(BM_LearnSixLines)->Unit(benchmark::kMillisecond);

}  // namespace
