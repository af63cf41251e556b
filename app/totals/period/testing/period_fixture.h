#pragma once
// Test support: books in a temporary program and data folder made by the
// shell's schema (fiscal year from 1 April 2025, departments 0 to 3 with
// 3 a totalling one), the data module over them, and a recording fake of
// the calculators.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "app/totals/period/period_run.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_text.h"

namespace app::totals::testing {

inline std::string Ymd(rtl::TDateTime date) { return rtl::FormatDateTime("yyyy-mm-dd", date); }

// Records every step with its arguments; `FailAt` names a step that
// returns `Failure`, `ThrowAt` one that throws; `OnMakeDenpyou` runs inside
// the first step (a totalling department's journal walks its departments).
class TFakeRun : public TPeriodRun {
public:
  TRunError MakeDenpyou() override {
    if (OnMakeDenpyou) OnMakeDenpyou();
    return Record("MakeDenpyou");
  }
  TRunError NaitoriDenpyou() override { return Record("NaitoriDenpyou"); }
  TRunError CreateTable(bool flg) override {
    return Record("CreateTable(" + std::to_string(flg) + ")");
  }
  TRunError Calc1(rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                  bool naitoriF) override {
    return Record("Calc1(" + Ymd(kdate) + "," + Ymd(sdate) + "," + Ymd(edate) + "," +
                  std::to_string(naitoriF) + ")");
  }
  TRunError Calc2(bool naitoriF) override {
    return Record("Calc2(" + std::to_string(naitoriF) + ")");
  }
  TRunError CalcC() override { return Record("CalcC"); }

  std::vector<std::string> Calls;
  std::string FailAt, ThrowAt, Failure = "補助科目が正しくありません。";
  std::function<void()> OnMakeDenpyou;

private:
  TRunError Record(const std::string& call) {
    Calls.push_back(call);
    const std::string name = call.substr(0, call.find('('));
    if (name == ThrowAt) throw std::runtime_error("work table damaged");
    if (name == FailAt) return Failure;
    return {};
  }
};

class TPeriodFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "app_period_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    TAppState& state = FDM->State();
    state.DataPathName = FRoot + "data/";
    state.WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
    SetFiscalStart(rtl::EncodeDate(2025, 4, 1));
    AddDepartments();
  }
  void TearDown() override {
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  std::unique_ptr<korval::TKORVALTable> Open(korval::TKORVALDatabase& database,
                                             const std::string& name) {
    std::unique_ptr<korval::TKORVALTable> table = FDM->NewTable(database, name);
    table->Open();
    return table;
  }

  // The one row of a "Head" table, appended when missing and left in edit.
  static void EditHead(korval::TKORVALTable& head) {
    if (head.IsEmpty()) {
      head.Append();
    } else {
      head.Edit();
    }
  }

  void SetFiscalStart(rtl::TDateTime start) {
    std::unique_ptr<korval::TKORVALTable> head = Open(FDM->Data(), "Head");
    EditHead(*head);
    head->FieldByName("会計期首")->SetAsDateTime(start);
    head->Post();
  }

  // The work "Head"'s period; nullopt leaves a date empty.
  void SetStoredPeriod(std::optional<rtl::TDateTime> from, std::optional<rtl::TDateTime> to) {
    std::unique_ptr<korval::TKORVALTable> head = Open(FDM->Work(), "Head");
    EditHead(*head);
    for (const auto& [field, date] : {std::pair{"自期日", from}, std::pair{"至期日", to}}) {
      if (date) {
        head->FieldByName(field)->SetAsDateTime(*date);
      } else {
        head->FieldByName(field)->Clear();
      }
    }
    head->Post();
  }

  // "自期日..至期日" of the work "Head", or "" when it has no row.
  std::string StoredPeriod() {
    std::unique_ptr<korval::TKORVALTable> head = Open(FDM->Work(), "Head");
    if (head->IsEmpty()) return "";
    return head->FieldByName("自期日")->AsString() + ".." + head->FieldByName("至期日")->AsString();
  }

  // Departments: 0 the pseudo-department, 1 and 2 input, 3 totalling.
  void AddDepartments() {
    std::unique_ptr<korval::TKORVALTable> bumon = Open(FDM->Data(), "BUMON");
    const std::tuple<int, const char*, int> rows[] = {
        {0, "自動按分", 0}, {1, "本部", 1}, {2, "事業A", 1}, {3, "全体", 0}};
    for (const auto& [code, name, f1] : rows) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(name);
      bumon->FieldByName("F1")->SetAsInteger(f1);
      bumon->Post();
    }
  }

  // Chooses department `code` as the main window does.
  void ChooseDepartment(int code, bool inputOnly) {
    if (!FDM->BumonTB().Active()) FDM->BumonTB().Open();
    ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(code)), {}));
    ASSERT_TRUE(FDM->BumonChk(inputOnly));
  }

  std::string FRoot;
  app::testing::TRecordingSink FSink;
  std::unique_ptr<TDM> FDM;
  TFakeRun FRun;
};

}  // namespace app::totals::testing
