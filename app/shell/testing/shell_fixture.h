/*
 * Gives each test its own directory tree and a component tree bound to it. SetUp makes the folders
 * first, then the session, then the databases, which find that session by its name. Tests open
 * tables through these databases with Table, and TearDown drops the components before it resets
 * the engine registry and deletes the files.
 */
#pragma once
// Test support: a temporary program folder (with its work folder
// "WKData/") and data folder, the session "BBB" with the databases "HM",
// "AAA" and "WWW" over them, a message sink that records what it was
// shown, and helpers that read a table's layout and files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/ui/ui_services.h"

namespace app::testing {

class TRecordingSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    Shown.push_back(text);
    // The recorded call returns at once with whatever button the test has put in Answer, so no
    // dialog waits for input.
    return Answer;
  }
  void Beep() override {}
  std::vector<std::string> Shown;
  fw::TMsgButton Answer = fw::TMsgButton::Ok;
};

class TShellFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "app_shell_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards
    // and FRoot must be built from it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    // create_directories also makes missing parents, so "prog/WKData" yields "prog" as well.
    for (const char* folder : {"prog/WKData", "data", "tmp"}) {
      std::filesystem::create_directories(FRoot + folder);
    }
    FOwner = std::make_unique<fw::TComponent>();
    FSession = fw::TComponent::Create<korval::TKORVALSession>(*FOwner);
    FSession->SetSessionName("BBB");
    FSession->SetPrivateDir(FRoot + "tmp/");
    FProgram = AddDatabase("HM", ProgramFolder());
    FData = AddDatabase("AAA", DataFolder());
    FWork = AddDatabase("WWW", WorkFolder());
  }
  void TearDown() override {
    // The owner goes first, while the files still exist; the raw session and database pointers
    // must not be used after this.
    FOwner.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    // With an error_code, remove_all reports a failure there and does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  std::string ProgramFolder() const { return FRoot + "prog/"; }
  std::string DataFolder() const { return FRoot + "data/"; }
  std::string WorkFolder() const { return FRoot + "prog/WKData/"; }

  korval::TKORVALDatabase* AddDatabase(const std::string& name, const std::string& folder) {
    auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(*FOwner);
    database->SetSessionName("BBB");
    database->SetDatabaseName(name);
    database->SetDirectory(folder);
    return database;
  }

  // The caller owns the table, which is bound to its database by name and is not yet opened.
  std::unique_ptr<korval::TKORVALTable> Table(korval::TKORVALDatabase& database,
                                              const std::string& name) {
    auto table = std::make_unique<korval::TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    return table;
  }

  // Every table file under the temporary folders, by path, with its bytes.
  std::map<std::string, std::vector<char>> TableFiles() const {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FRoot)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".dat" && ext != ".idx" && ext != ".blb") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // The braces stand for the end-of-stream iterator, so the whole file is read; two such maps
      // can be compared directly.
      files[entry.path().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
  }

  std::string FRoot;
  std::unique_ptr<fw::TComponent> FOwner;
  korval::TKORVALSession* FSession = nullptr;
  korval::TKORVALDatabase* FProgram = nullptr;
  korval::TKORVALDatabase* FData = nullptr;
  korval::TKORVALDatabase* FWork = nullptr;
  TRecordingSink FSink;
};

}  // namespace app::testing
