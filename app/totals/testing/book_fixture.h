/*
 * Builds a throwaway set of books for a test and reads the results back. SetUp makes a folder of
 * its own for the test, creates the data module and its tables there and selects department 1;
 * TearDown undoes this in reverse. In between, a test adds departments, accounts and journal lines
 * to the data folder, runs a calculator and reads the work tables with Figures, Account or Ratio.
 * The helpers share the data module in FDM, whose state holds the selected department and the
 * start of the fiscal year.
 */
#pragma once
// Test support: small books in a temporary program, data and work folder
// made by the shell's schema, written through the table components: the
// departments, the chart per department, sub-accounts, apportionment
// ratios and journal lines; and readers of the work tables the calculators
// fill.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"

namespace app::totals::testing {

inline rtl::TCurrency Yen(int64_t yen) {
  return rtl::TCurrency::FromRaw(yen * rtl::TCurrency::Scale);
}
// Whole yen of an amount; empty stays empty.
inline std::optional<int64_t> YenOf(const fw::TField& field) {
  // An empty amount is kept apart from zero, so a test can tell a figure never written from one
  // that came to 0. The division drops any fraction towards zero: 1.5 yen reads as 1 and -1.5 as
  // -1.
  if (field.IsNull()) return std::nullopt;
  return field.AsCurrency().Raw() / rtl::TCurrency::Scale;
}
// The month comes first and the year last, unlike EncodeDate: Day(3, 31, 2020) is 31 March 2020,
// and Day(4, 1) is 1 April 2025.
inline rtl::TDateTime Day(int month, int day, int year = 2025) {
  return rtl::EncodeDate(year, month, day);
}

// Filled by position, so the field order matters and a new field belongs at the end: {"4110",
// name, 0, 2, 1} sets FlgA 0, FlgB 2 and FlgC 1 and leaves the rest at their defaults. FlgA to
// FlgC may be left empty in the table; FlgE, FlgG and FlgH are written even when 0.
struct TAccountDef {
  const char* Code;
  const char* Name;
  std::optional<int32_t> FlgA, FlgB, FlgC;
  int32_t FlgG = 0;
  int32_t FlgH = 0;
  int32_t FlgE = 0;
  std::optional<int64_t> Opening = std::nullopt;  // "期首繰越"
  std::optional<int64_t> Budget = std::nullopt;   // "予算"
  std::optional<int64_t> Prior = std::nullopt;    // "前年実績"
};

// The one Amount is posted to both sides of the line. The default FlgT of 1 matches the department
// SetUp selects.
struct TLineDef {
  int32_t SNo;
  rtl::TDateTime Date;
  const char* Lcode;
  const char* Rcode;
  int64_t Amount;
  int32_t FlgT = 1;
  int32_t FlgU = 0;  // adjusting
  int32_t FlgV = 0;  // unsettled
  int32_t FlgW = 0;  // internal
  const char* LHcode = "";
  const char* RHcode = "";
  const char* Tekiyou = "";
  int32_t SubNo = 1;
};

class TBookFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp needs the six X at the end and overwrites them in place, so after the call pattern
    // holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "app_totals_XXXXXX").string();
    // A failure here leaves SetUp at once with FDM still null.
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
    // A default only: a derived fixture may replace it after this SetUp, as TTaxFixture does with
    // 1 April 2019.
    state.KisyuDate = Day(4, 1);
    state.KamokuOrderFwd = true;
    SelectDepartment(1, 1);
  }
  void TearDown() override {
    // The data module goes first, since it works through the engine and on the files under FRoot,
    // which are dismantled next. The registry is shared by the whole process, so its defaults are
    // restored for the next test.
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    // With an error code remove_all reports a failed deletion there instead of throwing, so
    // leftover files don't fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  std::unique_ptr<korval::TKORVALTable> Open(korval::TKORVALDatabase& database,
                                             const std::string& name) {
    std::unique_ptr<korval::TKORVALTable> table = FDM->NewTable(database, name);
    table->Open();
    return table;
  }

  // Changes the state only and doesn't look the department up, which is why SetUp can call it
  // before one exists. The number, its text and the selection are set together so they agree.
  void SelectDepartment(int32_t code, int32_t kind) {
    TAppState& state = FDM->State();
    state.BumonNo = code;
    state.BumonCode = std::to_string(code);
    state.SelBumonNo = code;
    state.BumonKind = kind;
  }

  // "F1" 1 for an input department, empty for a summary.
  void AddDepartment(int32_t code, const char* name, bool input, int32_t level,
                     std::optional<int32_t> f12 = std::nullopt,
                     std::optional<int32_t> f11 = std::nullopt) {
    std::unique_ptr<korval::TKORVALTable> bumon = Open(FDM->Data(), "BUMON");
    bumon->Append();
    bumon->FieldByName("code")->SetAsInteger(code);
    bumon->FieldByName("Bumonmei")->SetAsString(name);
    if (input) bumon->FieldByName("F1")->SetAsInteger(1);
    bumon->FieldByName("F4")->SetAsInteger(level);
    if (f12) bumon->FieldByName("F12")->SetAsInteger(*f12);
    if (f11) bumon->FieldByName("F11")->SetAsInteger(*f11);
    bumon->Post();
  }

  // The chart of `departments` in "Mkamoku", and once in the chart "kamoku".
  void AddAccounts(const std::vector<int32_t>& departments, const std::vector<TAccountDef>& defs) {
    std::unique_ptr<korval::TKORVALTable> per = Open(FDM->Data(), "Mkamoku");
    std::unique_ptr<korval::TKORVALTable> chart = Open(FDM->Data(), "kamoku");
    auto flags = [](korval::TKORVALTable& t, const TAccountDef& d) {
      t.FieldByName("code")->SetAsString(d.Code);
      t.FieldByName("科目名")->SetAsString(d.Name);
      auto set = [&](const char* name, std::optional<int32_t> v) {
        // A flag not given stays unset rather than becoming 0.
        if (v) t.FieldByName(name)->SetAsInteger(*v);
      };
      set("FlgA", d.FlgA);
      set("FlgB", d.FlgB);
      set("FlgC", d.FlgC);
      t.FieldByName("FlgE")->SetAsInteger(d.FlgE);
      t.FieldByName("FlgG")->SetAsInteger(d.FlgG);
      t.FieldByName("FlgH")->SetAsInteger(d.FlgH);
    };
    for (const TAccountDef& d : defs) {
      for (int32_t department : departments) {
        per->Append();
        per->FieldByName("B_ID")->SetAsInteger(department);
        flags(*per, d);
        // The same amounts go to each department listed: an Opening of 500 for departments 1 and 2
        // makes two rows of 500. The common chart gets no amounts.
        if (d.Opening) per->FieldByName("期首繰越")->SetAsCurrency(Yen(*d.Opening));
        if (d.Budget) per->FieldByName("予算")->SetAsCurrency(Yen(*d.Budget));
        if (d.Prior) per->FieldByName("前年実績")->SetAsCurrency(Yen(*d.Prior));
        per->Post();
      }
      // The chart holds a code once, so the first definition wins; a later call may add the same
      // account for further departments.
      if (!chart->FindKey({fw::Variant(std::string(d.Code))})) {
        chart->Append();
        flags(*chart, d);
        chart->Post();
      }
    }
  }

  void AddSubAccount(int32_t department, const char* code, const char* hojo,
                     std::optional<int64_t> opening = std::nullopt) {
    std::unique_ptr<korval::TKORVALTable> per = Open(FDM->Data(), "Mhojokamoku");
    per->Append();
    per->FieldByName("B_ID")->SetAsInteger(department);
    per->FieldByName("kamoku_CD")->SetAsString(code);
    per->FieldByName("hojo_CD")->SetAsString(hojo);
    per->FieldByName("補助科目名")->SetAsString(std::string("補助") + hojo);
    if (opening) per->FieldByName("期首繰越")->SetAsCurrency(Yen(*opening));
    per->Post();
    std::unique_ptr<korval::TKORVALTable> all = Open(FDM->Data(), "hojokamoku");
    // The key is account and sub-account together, so the same hojo under another account gets its
    // own row.
    if (!all->FindKey({fw::Variant(std::string(code)), fw::Variant(std::string(hojo))})) {
      all->Append();
      all->FieldByName("kamoku_CD")->SetAsString(code);
      all->FieldByName("hojo_CD")->SetAsString(hojo);
      all->FieldByName("補助科目名")->SetAsString(std::string("補助") + hojo);
      all->Post();
    }
  }

  // Apportionment ratios per mille of departments 1..n.
  void AddRatios(const std::vector<std::pair<const char*, std::vector<int32_t>>>& rows) {
    size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.second.size());
    // The longest row decides how many columns are added, before the table is opened to fill them.
    // Numbering restarts at bumon1 on each call, so pass all rows in one call.
    for (size_t k = 1; k <= columns; ++k) {
      FDM->Data().Execute("ALTER TABLE \"anbunwari\" ADD \"bumon" + std::to_string(k) +
                          "\" INTEGER");
    }
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Data(), "anbunwari");
    for (const auto& [code, ratios] : rows) {
      table->Append();
      table->FieldByName("code")->SetAsString(code);
      table->FieldByName("FlgA")->SetAsInteger(0);
      int32_t total = 0;
      for (int32_t r : ratios) total += r;
      // The plain sum of the row, not checked against 1000: ratios 600 and 300 store 900.
      table->FieldByName("合計")->SetAsInteger(total);
      for (size_t k = 0; k < ratios.size(); ++k) {
        // Ratios are placed by position: index 6 takes the first ratio, so six fields must stand
        // before the added columns. A row shorter than the longest leaves its last columns unset.
        table->Fields(6 + int(k))->SetAsInteger(ratios[k]);
      }
      table->Post();
    }
  }

  void AddLines(const std::vector<TLineDef>& lines) {
    std::unique_ptr<korval::TKORVALTable> journal = Open(FDM->Data(), "denpyou1");
    for (const TLineDef& line : lines) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(line.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(line.SubNo);
      journal->FieldByName("hizuke")->SetAsDateTime(line.Date);
      journal->FieldByName("Lcode")->SetAsString(line.Lcode);
      journal->FieldByName("Rcode")->SetAsString(line.Rcode);
      journal->FieldByName("LHcode")->SetAsString(line.LHcode);
      journal->FieldByName("RHcode")->SetAsString(line.RHcode);
      journal->FieldByName("Lkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("Rkingaku")->SetAsCurrency(Yen(line.Amount));
      journal->FieldByName("tekiyou1")->SetAsString(line.Tekiyou);
      journal->FieldByName("FlgT")->SetAsInteger(line.FlgT);
      journal->FieldByName("FlgU")->SetAsInteger(line.FlgU);
      journal->FieldByName("FlgV")->SetAsInteger(line.FlgV);
      journal->FieldByName("FlgW")->SetAsInteger(line.FlgW);
      journal->Post();
    }
  }

  // One row of a work table: field name to its text ("" for empty) for
  // the fields asked.
  using TFigures = std::map<std::string, std::optional<int64_t>>;
  // A missing key is reported but doesn't stop the test, so the figures returned after that
  // failure mean nothing. Amounts come back as whole yen, with nullopt for an empty field.
  TFigures Figures(const std::string& table, const std::vector<fw::Variant>& key) {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Work(), table);
    EXPECT_TRUE(t->FindKey(key)) << table;
    TFigures figures;
    for (const char* name : {"予算", "期首繰越", "前残高", "借方", "貸方", "残高", "残高合計",
                             "差異", "前年実績", "差異２"}) {
      // The work tables differ in their columns: a name the table lacks is left out of the map,
      // while an empty field is present without a value.
      if (const fw::TField* field = t->FindField(name)) figures[name] = YenOf(*field);
    }
    return figures;
  }
  TFigures Account(const char* code) { return Figures("kamoku", {fw::Variant(std::string(code))}); }
  std::optional<double> Ratio(const char* code, const char* field = "比") {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Work(), "kamoku");
    EXPECT_TRUE(t->FindKey({fw::Variant(std::string(code))}));
    const fw::TField* f = t->FieldByName(field);
    if (f->IsNull()) return std::nullopt;
    return f->AsFloat();
  }

  std::string FRoot;
  // Declared before FDM, which is built with it, so it is destroyed after FDM.
  app::testing::TRecordingSink FSink;
  std::unique_ptr<TDM> FDM;
};

}  // namespace app::totals::testing
