// The program's start on books of 100 000 journal lines and 20
// departments: the data module made, the program folder checked, the
// marker, the login, the books opened (their tables brought up to date,
// the fiscal year, the departments, the options) and closed again. What
// the window adds on top is drawing. It should stay under one second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/make_table.h"
#include "app/shell/startup/main_form.h"
#include "app/shell/startup/pass_chk.h"
#include "app/shell/startup/program_folder.h"
#include "app/shell/startup/screen_registry.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/ui/ui_services.h"

namespace app {
namespace {

constexpr int32_t LineCount = 100000;
constexpr int32_t DepartmentCount = 20;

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

// A program folder whose stored books hold the journal and departments.
class TBooks {
public:
  TBooks() {
    FRoot = (std::filesystem::temp_directory_path() / ("app_start_" + std::to_string(getpid())))
                .string() +
            "/";
    TDM dm(Prog(), FRoot + "tmp/", FSink);
    TProgramFolder(dm, FSink, nullptr).Prepare();
    std::filesystem::create_directories(FRoot + "books");
    StoreDataFolder({dm.State(), dm.Program(), "", FSink}, FRoot + "books/");
    dm.State().WorkPathName = Prog() + "WKData/";
    dm.DataPath();
    TMakeTable(dm.Program(), dm.Data(), dm.Work(), FSink).MkTableA();
    auto bumon = dm.NewTable(dm.Data(), "BUMON");
    bumon->Open();
    for (int32_t code = 0; code <= DepartmentCount; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString("部門" + std::to_string(code));
      bumon->FieldByName("F1")->SetAsInteger(code == 0 ? 0 : 1);
      bumon->Post();
    }
    auto journal = dm.NewTable(dm.Data(), "denpyou1");
    journal->SetExclusive(true);
    journal->Open();
    for (int32_t i = 0; i < LineCount; ++i) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(i / 2 + 1);
      journal->FieldByName("Sub_No")->SetAsInteger(i % 2 + 1);
      journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2017, 4, 1) + i % 365);
      journal->FieldByName("Lcode")->SetAsString("41100");
      journal->FieldByName("Rcode")->SetAsString("11100");
      journal->FieldByName("Lkingaku")
          ->SetAsCurrency(rtl::TCurrency::FromRaw(int64_t(1000 + i) * rtl::TCurrency::Scale));
      journal->FieldByName("FlgT")->SetAsInteger(i % DepartmentCount + 1);
      journal->Post();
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
  TQuietSink FSink;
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
