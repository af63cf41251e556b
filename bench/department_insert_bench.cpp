// Inserting a department into books of 20 departments with 100 000 journal
// lines numbered per department (5 000 per department, two lines a slip),
// with their figures, patterns, dictionary rows and ratio columns: the
// insert at code 2 moves 19 departments. Each timed insert is undone by a
// delete of the new department outside the timing. Target: under 3 s.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/shell/departments/department_renumber.h"
#include "app/shell/departments/ratio_table.h"
#include "app/shell/make_table.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace {

// TBooks builds complete books in a temporary folder: one session, three databases, the tables
// made by TMakeTable, then the rows from Fill. The components find each other by session and
// database name, so names are set before any table is opened. The benchmark hands the Data and
// Work databases to TDepartmentRenumber and times Insert alone. The Delete that follows brings the
// books back to 20 departments, so each round starts from the same count.
constexpr int DEPARTMENTS = 20;
// A multiple of 2 * DEPARTMENTS, so that each department gets the same number of complete slips:
// 5000 lines make 2500 slips.
constexpr int LINES = 100000;

// Answers Yes whatever buttons are offered and shows nothing, so table creation cannot stop to
// wait for a user.
class TQuietSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string&, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    return fw::TMsgButton::Yes;
  }
  void Beep() override {}
};

class TBooks {
public:
  TBooks() {
    // mkdtemp needs the six X at the end and overwrites them in place, hence a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "dept_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    FRoot = pattern + "/";
    // create_directories also makes missing parents, so the first entry creates "prog/" for the
    // program database too.
    for (const char* folder : {"prog/WKData", "data", "tmp"}) {
      std::filesystem::create_directories(FRoot + folder);
    }
    FSession = fw::TComponent::Create<korval::TKORVALSession>(*FOwner);
    FSession->SetSessionName("BBB");
    FSession->SetPrivateDir(FRoot + "tmp/");
    FProgram = Add("HM", FRoot + "prog/");
    Data = Add("AAA", FRoot + "data/");
    Work = Add("WWW", FRoot + "prog/WKData/");
    TMakeTableAll();
    Fill();
  }
  ~TBooks() {
    // The session and databases were created under FOwner, so it is released before the folder
    // holding their files is removed.
    FOwner.reset();
    // With an error_code remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  korval::TKORVALDatabase* Data = nullptr;
  korval::TKORVALDatabase* Work = nullptr;

private:
  korval::TKORVALDatabase* Add(const std::string& name, const std::string& folder) {
    auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(*FOwner);
    database->SetSessionName("BBB");
    database->SetDatabaseName(name);
    database->SetDirectory(folder);
    return database;
  }
  void TMakeTableAll() {
    app::TMakeTable make(*FProgram, *Data, *Work, FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
  }
  // The returned table is already open and belongs to the caller. It reaches the database by name,
  // through the same session "BBB".
  std::unique_ptr<korval::TKORVALTable> Table(korval::TKORVALDatabase& database, const char* name) {
    auto table = std::make_unique<korval::TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    table->Open();
    return table;
  }
  void Fill() {
    auto bumon = Table(*Data, "BUMON");
    auto figures = Table(*Data, "Mkamoku");
    auto header = Table(*Work, "DMemH");
    auto words = Table(*Work, "TEKIYOU");
    // Starts at 0, so BUMON gets 21 rows. Code 0 has only that row; the figures, pattern and
    // dictionary rows begin at department 1.
    for (int d = 0; d <= DEPARTMENTS; ++d) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(d);
      bumon->FieldByName("Bumonmei")->SetAsString("部門" + std::to_string(d));
      bumon->Post();
      if (d == 0) continue;
      for (int account = 0; account < 100; ++account) {
        figures->Append();
        figures->FieldByName("B_ID")->SetAsInteger(d);
        // Gives the codes 10000, 10010 and so on up to 10990, the same hundred for each
        // department.
        figures->FieldByName("code")->SetAsString(std::to_string(10000 + account * 10));
        figures->Post();
      }
      header->Append();
      header->FieldByName("GID")->SetAsInteger(d);
      header->FieldByName("ID")->SetAsInteger(1);
      header->Post();
      words->Append();
      words->FieldByName("code1")->SetAsString("01100");
      words->FieldByName("code2")->SetAsString("");
      words->FieldByName("RenNo")->SetAsInteger(d);
      words->FieldByName("BMNFlg")->SetAsInteger(d);
      words->Post();
    }
    // One transaction spans all the journal appends, so they are committed together by the Commit
    // below.
    Data->StartTransaction();
    auto journal = Table(*Data, "denpyou1");
    for (int i = 0; i < LINES; ++i) {
      // Departments take turns line by line: i = 0 is the first line of department 1, i = 1 of
      // department 2, and i = 20 the second line of department 1. Each department's lines are thus
      // scattered over the whole table.
      const int d = i % DEPARTMENTS + 1;
      const int n = i / DEPARTMENTS;
      journal->Append();
      // Two consecutive values of n share a slip number. Department 2 runs from 20001 to 22500,
      // which stays clear of department 3 starting at 30001.
      journal->FieldByName("SNo")->SetAsInteger(d * 10000 + n / 2 + 1);
      journal->FieldByName("Sub_No")->SetAsInteger(n % 2 + 1);
      journal->FieldByName("FlgT")->SetAsInteger(d);
      // The first line of a slip gets 0 and the second names the following department, wrapping
      // from 20 to 1. A renumbering therefore finds department codes in both FlgT and FlgW.
      journal->FieldByName("FlgW")->SetAsInteger(n % 2 == 0 ? 0 : d % DEPARTMENTS + 1);
      journal->FieldByName("tekiyou1")->SetAsString("摘要");
      journal->Post();
    }
    journal->Close();
    Data->Commit();
    app::TRatioTable(*Data).Create(DEPARTMENTS);
  }

  std::string FRoot;
  std::unique_ptr<fw::TComponent> FOwner = std::make_unique<fw::TComponent>();
  TQuietSink FSink;
  korval::TKORVALSession* FSession = nullptr;
  korval::TKORVALDatabase* FProgram = nullptr;
};

void BM_InsertDepartmentAtTwoOfTwenty(benchmark::State& state) {
  TBooks books;
  app::TDepartmentRenumber renumber(*books.Data, *books.Work, true);
  for (auto _ : state) {
    if (!renumber.Insert(2).empty()) state.SkipWithError("insert refused");
    state.PauseTiming();
    // If this failed, the next round would insert into 21 departments, so a refusal ends the
    // benchmark.
    if (!renumber.Delete(2).empty()) state.SkipWithError("delete refused");
    state.ResumeTiming();
  }
}
// A fixed count avoids trial runs to find one, each of which would build the books again.
BENCHMARK(BM_InsertDepartmentAtTwoOfTwenty)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
