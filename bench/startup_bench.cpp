// The program's start on the year of books (100 000 journal lines, 20
// departments): the data module made, the program folder checked, the
// marker, the login, the books opened (their tables brought up to date,
// the fiscal year, the departments, the options) and closed again. What
// the window adds on top is drawing. It should stay under one second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/shell/data_module.h"
#include "app/shell/startup/main_form.h"
#include "app/shell/startup/pass_chk.h"
#include "app/shell/startup/program_folder.h"
#include "app/shell/startup/screen_registry.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {
namespace {

class TQuietSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string&, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    return fw::TMsgButton::Ok;
  }
  void Beep() override {}
};

class TPrompt : public TPasswordPrompt {
public:
  std::optional<std::string> Ask(const std::string& preset) override { return preset; }
};

class TView : public TMainView {
public:
  TMainPage CurrentPage() const override { return FPage; }
  void SelectPage(TMainPage page) override { FPage = page; }
  void FocusGrid() override {}
  void Refresh() override {}

private:
  TMainPage FPage = TMainPage::Main;
};

// A program folder whose stored books are the year of books of 100 000
// journal lines over 20 departments.
class TBooks {
public:
  TBooks() {
    FRoot = (std::filesystem::temp_directory_path() / ("app_start_" + std::to_string(getpid())))
                .string() +
            "/";
    std::filesystem::create_directories(Prog() + "WKData");
    std::filesystem::create_directories(FRoot + "books");
    TDM dm(Prog(), Private(), FSink);
    dm.State().DataPathName = FRoot + "books/";
    dm.State().WorkPathName = Prog() + "WKData/";
    dm.DataPath();
    bench::TYearOptions options;
    options.Lines = 100000;
    options.Departments = 20;
    bench::MakeYearOfBooks(dm, options);
    // The generator's one "HeadM" row (the stored data folder in it) is the
    // program folder's: it gets the password a new program folder has, and
    // the folder then passes the start's check as it is.
    auto headM = dm.NewTable(dm.Program(), "HeadM");
    headM->Open();
    headM->First();
    headM->Edit();
    headM->FieldByName("PM5")->SetAsInteger(TProgramFolder::DefaultPassword);
    headM->Post();
    headM->Close();
    if (TProgramFolder(dm, FSink, nullptr).Prepare() != TProgramFolderCheck::Ready) {
      throw std::runtime_error("the program folder is refused");
    }
  }
  ~TBooks() {
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
  std::string Prog() const { return FRoot + "prog/"; }
  std::string Private() const { return FRoot + "tmp/"; }

private:
  std::string FRoot;
  bench::TThrowingSink FSink;
};

void BM_StartToMainWindow(benchmark::State& state) {
  static TBooks books;
  TQuietSink sink;
  TPrompt prompt;
  for (auto _ : state) {
    TDM dm(books.Prog(), books.Private(), sink);
    TScreenRegistry screens;
    TView view;
    Tmain main(dm, sink, screens, view);
    const bool started = main.FormActivate(prompt);
    main.FormClose();
    if (!started) state.SkipWithError("the start was refused");
  }
}
BENCHMARK(BM_StartToMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app
