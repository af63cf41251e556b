#pragma once
// Test support for the shell's dialogs: a data module over a temporary
// program folder (with its work folder) and data folder, every table made
// by the schema, the books stamped with the test edition; a message sink
// that answers from a script and records what it was shown; helpers that
// make other folders of books and read stored values.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QTest>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app_state.h"
#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/shell/make_table.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/ui/testing/qt_test_application.h"
#include "platform/ui/ui_services.h"

namespace app::testing {

inline constexpr const char* EDITION = "Npo10v";

// Answers the questions in the order scripted (then "OK"), and records
// every text shown.
class TScriptedSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    Shown.push_back(text);
    if (Answers.empty()) return fw::TMsgButton::Ok;
    const fw::TMsgButton answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void Beep() override {}
  std::vector<std::string> Shown;
  std::deque<fw::TMsgButton> Answers;
};

// Records the addresses it was asked to open.
class TRecordingOpener : public fw::TOpener {
public:
  bool Open(const std::string& pathOrUrl) override {
    Opened.push_back(pathOrUrl);
    return true;
  }
  std::vector<std::string> Opened;
};

class TDialogsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "app_dlg_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    FDM->State().DataPathName = FRoot + "data/";
    FDM->State().WorkPathName = FRoot + "prog/WKData/";
    FDM->DataPath();
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
    SetMarker(FDM->Data(), EDITION);
    FPreviousOpener = fw::InstallOpener(&FOpener);
  }
  void TearDown() override {
    fw::InstallOpener(FPreviousOpener);
    FOther.reset();
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  TFolderContext Context() { return {FDM->State(), FDM->Program(), EDITION, FSink}; }

  // A database over another folder (created), kept until the test ends.
  korval::TKORVALDatabase& Database(const std::string& folder) {
    std::filesystem::create_directories(folder);
    if (FOther == nullptr) FOther = std::make_unique<fw::TComponent>();
    auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(*FOther);
    database->SetSessionName(FDM->Data().SessionName());
    database->SetDatabaseName("OTHER" + std::to_string(++FOtherCount));
    database->SetDirectory(folder);
    return *database;
  }
  // Books made by the schema in `folder`, stamped with `marker`.
  korval::TKORVALDatabase& MakeBooks(const std::string& folder, const std::string& marker) {
    korval::TKORVALDatabase& books = Database(folder);
    TMakeTable(FDM->Program(), books, FDM->Work(), FSink).MkTableA();
    SetMarker(books, marker);
    return books;
  }
  void SetMarker(korval::TKORVALDatabase& books, const std::string& marker) {
    auto head = FDM->NewTable(books, "Head");
    head->Open();
    head->First();
    if (head->IsEmpty()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName("PassWord")->SetAsString(marker);
    head->Post();
  }
  // A field of the first row of a table ("" when the table is empty).
  std::string FirstValue(korval::TKORVALDatabase& database, const std::string& table,
                         const std::string& field) {
    auto rows = FDM->NewTable(database, table);
    rows->Open();
    rows->First();
    return rows->IsEmpty() ? std::string() : rows->FieldByName(field)->AsString();
  }
  std::string HeadM(const std::string& field) { return FirstValue(FDM->Program(), "HeadM", field); }

  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Clicks item `index` of an option group.
  static void Choose(TRadioGroup* group, int index) { group->Buttons()->button(index)->click(); }

  std::string FRoot;
  TScriptedSink FSink;
  TRecordingOpener FOpener;
  fw::TOpener* FPreviousOpener = nullptr;
  std::unique_ptr<TDM> FDM;
  std::unique_ptr<fw::TComponent> FOther;
  int FOtherCount = 0;
};

}  // namespace app::testing
