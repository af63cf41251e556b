/*
 * Gives each test a fresh temporary tree and a data module working in it, and takes both down
 * again afterwards. SetUp fills in the folders of the module's state before the tables are made; a
 * derived fixture calls it first and then adds its own rows. The Add helpers and Rows each open a
 * table of their own through Open and let it go on return, so they share only the stored data with
 * the code under test.
 */
#pragma once
// Test support: the data module over a temporary program, work and data
// folder with every table of the three folders, and helpers that add
// departments, accounts and sub-accounts and read rows back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::accounts::testing {

// One row for AddAccounts. The flags come in the order A, B, C, D, G, and those left out take the
// defaults, where FlgB is 2 and the rest 0.
struct TAccount {
  TAccount(std::string code, std::string name = {}, int flgA = 0, int flgB = 2, int flgC = 0,
           int flgD = 0, int flgG = 0)
      : Code(std::move(code)),
        Name(std::move(name)),
        FlgA(flgA),
        FlgB(flgB),
        FlgC(flgC),
        FlgD(flgD),
        FlgG(flgG) {}
  std::string Code;
  std::string Name;
  int FlgA, FlgB, FlgC, FlgD, FlgG;
};

class AccountsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string;
    // afterwards it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "app_acc_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    TAppState& state = FDM->State();
    // The paths end in "/" because file and folder names are appended to them directly.
    state.ProgPathName = FRoot + "prog/";
    state.DataPathName = FRoot + "data/";
    state.WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
  }
  void TearDown() override {
    // The data module goes first, while the engine registry and the folder it works in are still
    // there.
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    // The registry is reached through a global function and outlives the fixture, so it is put
    // back to its defaults for the next test.
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    // With the error code, a folder that cannot be removed does not throw out of the teardown.
    std::filesystem::remove_all(FRoot, ignored);
  }

  // The caller owns the open table and has to release it before TearDown destroys the data module.
  std::unique_ptr<korval::TKORVALTable> Open(korval::TKORVALDatabase& database,
                                             const std::string& name) {
    std::unique_ptr<korval::TKORVALTable> table = FDM->NewTable(database, name);
    table->Open();
    return table;
  }

  // Departments 0 .. count - 1 ("合　計" and "部門n").
  void AddDepartments(int count) {
    auto bumon = Open(FDM->Data(), "BUMON");
    for (int code = 0; code < count; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")
          ->SetAsString(code == 0 ? "合　計" : "部門 " + std::to_string(code));
      bumon->FieldByName("F1")->SetAsInteger(1);
      bumon->Post();
    }
    // Department 0, the total, is not counted: AddDepartments(3) stores the codes 0, 1 and 2 and
    // sets 2.
    FDM->State().BumonCount = count - 1;
  }

  void AddAccounts(const std::vector<TAccount>& accounts) {
    auto kamoku = Open(FDM->Data(), "kamoku");
    for (const TAccount& a : accounts) {
      kamoku->Append();
      kamoku->FieldByName("code")->SetAsString(a.Code);
      // An empty name becomes one made from the code, so "11200" is stored as "科目11200".
      kamoku->FieldByName("科目名")->SetAsString(a.Name.empty() ? "科目" + a.Code : a.Name);
      kamoku->FieldByName("FlgA")->SetAsInteger(a.FlgA);
      kamoku->FieldByName("FlgB")->SetAsInteger(a.FlgB);
      kamoku->FieldByName("FlgC")->SetAsInteger(a.FlgC);
      kamoku->FieldByName("FlgD")->SetAsInteger(a.FlgD);
      kamoku->FieldByName("FlgG")->SetAsInteger(a.FlgG);
      kamoku->Post();
    }
  }

  // Each tuple is account, sub-account code, name. The account is not looked up, so a test that
  // needs it adds it with AddAccounts.
  void AddSubAccounts(const std::vector<std::tuple<std::string, std::string, std::string>>& rows) {
    auto hojo = Open(FDM->Data(), "hojokamoku");
    for (const auto& [account, code, name] : rows) {
      hojo->Append();
      hojo->FieldByName("kamoku_CD")->SetAsString(account);
      hojo->FieldByName("hojo_CD")->SetAsString(code);
      hojo->FieldByName("補助科目名")->SetAsString(name);
      hojo->Post();
    }
  }

  // The values of `columns` of every row, each row joined by "|".
  std::multiset<std::string> Rows(korval::TKORVALDatabase& database, const std::string& table,
                                  const std::vector<std::string>& columns) {
    // A multiset keeps duplicate rows and makes the comparison independent of the table's order.
    std::multiset<std::string> rows;
    auto t = Open(database, table);
    for (t->First(); !t->Eof(); t->Next()) {
      std::string row;
      for (const std::string& column : columns) {
        // An empty later column still gets its bar, as in "11200|001|". An empty first column gets
        // none, so the first one listed should be a column that is filled.
        if (!row.empty()) row += "|";
        row += t->FieldByName(column)->AsString();
      }
      rows.insert(row);
    }
    return rows;
  }

  std::string DataDir() const { return FRoot + "data/"; }

  std::string FRoot;
  app::testing::TRecordingSink FSink;
  // Declared after FSink, which it is constructed with, so it is also destroyed before it.
  std::unique_ptr<TDM> FDM;
};

}  // namespace app::accounts::testing
