/*
 * Gives each test its own folder tree and a data module whose tables are freshly made in it. SetUp
 * builds the folders, then the module, then the tables, and TearDown undoes this in reverse. The
 * Add helpers and Open go through the same data module, so rows they post are there for the code
 * under test. TableFiles takes a snapshot of the files on disk, which a test can compare with a
 * later one.
 */
#pragma once
// Test support for slip entry's pickers and aids: a data module over a
// temporary program, work and data folder whose tables the shell's schema
// made, a recording message sink, and helpers that fill the chart of
// accounts, the departments and the sub-accounts.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::testing {

struct TAccountRow {
  const char* Code;
  const char* Name;
  // A row given as only a code and a name gets 0 in each flag except FlgJ, which gets 1.
  int FlgA = 0, FlgB = 0, FlgD = 0, FlgG = 0, FlgH = 0, FlgJ = 1;
};

class TJournalFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "app_journal_XXXXXX").string();
    // mkdtemp replaces the six X in place, hence the writable buffer. If it fails, the assertion
    // leaves SetUp with FRoot still empty and no data module.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    // Both paths are entered in the state before DataPath() runs and before the table maker asks
    // for the databases.
    FDM->State().DataPathName = FRoot + "data/";
    FDM->State().WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
  }
  void TearDown() override {
    // The data module is released while the engine is still active. The registry is reached
    // through a free function and outlasts the fixture, so it is put back to its defaults for the
    // next test.
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(FRoot, ignored);
  }

  std::unique_ptr<korval::TKORVALTable> Open(korval::TKORVALDatabase& database,
                                             const std::string& name) {
    std::unique_ptr<korval::TKORVALTable> table = FDM->NewTable(database, name);
    table->Open();
    return table;
  }

  // The chart of accounts of `database` ("AAA" or "WWW").
  void AddAccounts(korval::TKORVALDatabase& database, const std::vector<TAccountRow>& rows) {
    std::unique_ptr<korval::TKORVALTable> table = Open(database, "kamoku");
    // Rows are appended and nothing is cleared, so a second call adds to the chart left by the
    // first.
    for (const TAccountRow& row : rows) {
      table->Append();
      table->FieldByName("code")->SetAsString(row.Code);
      table->FieldByName("科目名")->SetAsString(row.Name);
      table->FieldByName("FlgA")->SetAsInteger(row.FlgA);
      table->FieldByName("FlgB")->SetAsInteger(row.FlgB);
      table->FieldByName("FlgD")->SetAsInteger(row.FlgD);
      table->FieldByName("FlgG")->SetAsInteger(row.FlgG);
      table->FieldByName("FlgH")->SetAsInteger(row.FlgH);
      table->FieldByName("FlgJ")->SetAsInteger(row.FlgJ);
      table->Post();
    }
  }

  // Departments of the data folder: code, name, F1 (1 = input).
  void AddDepartment(int code, const std::string& name, int f1) {
    // Departments go into the data folder, whereas AddSubAccount writes to the work folder.
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Data(), "BUMON");
    table->Append();
    table->FieldByName("code")->SetAsInteger(code);
    table->FieldByName("Bumonmei")->SetAsString(name);
    table->FieldByName("F1")->SetAsInteger(f1);
    table->Post();
  }

  void AddSubAccount(const std::string& account, const std::string& code, const std::string& name) {
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Work(), "hojokamoku");
    table->Append();
    table->FieldByName("kamoku_CD")->SetAsString(account);
    table->FieldByName("hojo_CD")->SetAsString(code);
    table->FieldByName("補助科目名")->SetAsString(name);
    table->Post();
  }

  // Every table file under the temporary folders, by path, with its bytes.
  std::map<std::string, std::vector<char>> TableFiles() const {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FRoot)) {
      const std::string ext = entry.path().extension().string();
      // The comparison is case-sensitive, so a file ending in ".DAT" is left out.
      if (ext != ".dat" && ext != ".idx" && ext != ".blb") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // The empty braces are the end-of-stream iterator. A file that cannot be opened is still
      // listed, with no bytes.
      files[entry.path().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
  }

  std::string FRoot;
  TRecordingSink FSink;
  // Declared after FSink, which it is given at construction, so that it is also destroyed before
  // the sink.
  std::unique_ptr<TDM> FDM;
};

}  // namespace app::testing
