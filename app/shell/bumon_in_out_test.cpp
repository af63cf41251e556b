// Departments' books moved between folders: the export replaces only the
// marked departments' lines in the target and blanks the others' names;
// the import checks its source before it changes the books.
#include "app/shell/bumon_in_out.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/shell/app_state.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

// Stored in Head's PassWord by SetUp and passed in the context, so the import accepts folders
// exported from these books. The refusal test writes a different value to provoke the edition
// message.
constexpr const char* EDITION = "Npo10v";

// Gives each test four departments with codes 0 to 3, of which 2 and 3 are marked, and one journal
// line for each of departments 1 to 3. The expected maps in the tests all build on these rows.
class BumonInOutTest : public testing::TShellFixture {
protected:
  void SetUp() override {
    TShellFixture::SetUp();
    TMakeTable make(*FProgram, *FData, *FWork, FSink);
    make.MkheadM();
    make.MkTableA();
    FState.ProgPathName = ProgramFolder();
    FState.DataPathName = DataFolder();
    auto head = Table(*FData, "Head");
    head->Open();
    head->Append();
    head->FieldByName("PassWord")->SetAsString(EDITION);
    head->Post();
    auto bumon = Table(*FData, "BUMON");
    bumon->Open();
    const char* names[] = {"按分", "東", "西", "南"};
    for (int code = 0; code < 4; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(names[code]);
      // Code 0 is left unmarked on purpose, so that its mark can come only from FormActivate.
      if (code >= 2) bumon->FieldByName("F15")->SetAsInteger(1);
      bumon->Post();
    }
    for (int department = 1; department <= 3; ++department) AddLine(*FData, department, department);
  }

  TFolderContext Context() { return {FState, *FProgram, EDITION, FSink}; }

  void AddLine(korval::TKORVALDatabase& database, int sno, int department,
               const std::string& text = "元") {
    auto journal = Table(database, "denpyou1");
    journal->Open();
    journal->Append();
    // Sub_No is fixed at 1, so each added line needs its own SNo; Lines would also merge two lines
    // that share one.
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(1);
    journal->FieldByName("FlgT")->SetAsInteger(department);
    journal->FieldByName("tekiyou1")->SetAsString(text);
    journal->Post();
  }
  // SNo -> "department:text" of a folder's journal.
  std::map<int, std::string> Lines(korval::TKORVALDatabase& database) {
    auto journal = Table(database, "denpyou1");
    journal->Open();
    // The map orders lines by SNo, so comparisons do not depend on the order in which the table
    // returns them.
    std::map<int, std::string> lines;
    for (journal->First(); !journal->Eof(); journal->Next()) {
      lines[journal->FieldByName("SNo")->AsInteger()] =
          journal->FieldByName("FlgT")->AsString() + ":" +
          journal->FieldByName("tekiyou1")->AsString();
    }
    return lines;
  }

  TAppState FState;
};

TEST_F(BumonInOutTest, ExportReplacesMarkedLinesAndBlanksOtherDepartments) {
  TBumonInOut dialog(Context(), *FData);
  dialog.FormActivate();
  // Department 0 now carries a mark as well but must not be listed.
  EXPECT_EQ(dialog.Marked(), (std::vector<int32_t>{2, 3}));
  // A relative name, expected to resolve to the "out" folder below the program folder, where the
  // result is opened afterwards.
  dialog.Folder = "out";
  // The same answer serves both the export question and the question about creating the missing
  // folder.
  FSink.Answer = fw::TMsgButton::Yes;
  ASSERT_TRUE(dialog.Export());
  auto* out = AddDatabase("OUT", ProgramFolder() + "out/");
  EXPECT_EQ(Lines(*out), (std::map<int, std::string>{{2, "2:元"}, {3, "3:元"}}));

  AddLine(*out, 50, 2, "古");  // a stale line of a marked department
  AddLine(*out, 51, 1, "他");  // an unmarked department's line stays
  ASSERT_TRUE(dialog.Export());
  EXPECT_EQ(Lines(*out), (std::map<int, std::string>{{2, "2:元"}, {3, "3:元"}, {51, "1:他"}}));

  auto bumon = Table(*out, "BUMON");
  bumon->Open();
  std::map<int, std::string> names;
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    names[bumon->FieldByName("code")->AsInteger()] = bumon->FieldByName("Bumonmei")->AsString();
  }
  // Department 0 keeps its name thanks to the mark set by FormActivate; department 1 keeps only
  // its code.
  EXPECT_EQ(names, (std::map<int, std::string>{{0, "按分"}, {1, ""}, {2, "西"}, {3, "南"}}));
  dialog.FormClose();
  // Clearing the edit shows that the name read back comes from HeadM and not from the dialog's
  // memory.
  dialog.Folder.clear();
  dialog.FormActivate();
  EXPECT_EQ(dialog.Folder, "out");
}

TEST_F(BumonInOutTest, ImportBringsMarkedDepartmentsBack) {
  TBumonInOut dialog(Context(), *FData);
  dialog.FormActivate();
  dialog.Folder = FRoot + "out";
  FSink.Answer = fw::TMsgButton::Yes;
  ASSERT_TRUE(dialog.Export());
  auto* out = AddDatabase("OUT", FRoot + "out/");
  AddLine(*out, 60, 3, "新");
  AddLine(*out, 61, 1, "外");  // unmarked: not imported
  ASSERT_TRUE(dialog.Import());
  EXPECT_EQ(Lines(*FData),
            (std::map<int, std::string>{{1, "1:元"}, {2, "2:元"}, {3, "3:元"}, {60, "3:新"}}));
}

// A refused source leaves the books' journal untouched.
TEST_F(BumonInOutTest, ImportRefusesBadSourcesBeforeChangingTheBooks) {
  std::filesystem::create_directories(FRoot + "nobooks");
  std::filesystem::create_directories(FRoot + "other");
  {
    // Only the files of the Head table are copied. The journal and figure tables are absent there,
    // yet the refusal expected for this folder is the one about the edition.
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
      if (entry.path().stem() == "Head") {
        std::filesystem::copy(entry.path(), FRoot + "other/" + entry.path().filename().string());
      }
    }
    auto* other = AddDatabase("OTHER", FRoot + "other/");
    auto head = Table(*other, "Head");
    head->Open();
    head->First();
    head->Edit();
    head->FieldByName("PassWord")->SetAsString("Other99v");
    head->Post();
  }
  const std::map<int, std::string> before = Lines(*FData);
  // The cases follow the order of the import's checks: no name, the books themselves in two
  // spellings, no such folder, a folder without books, and books of another edition.
  struct {
    std::string folder;
    std::string message;
  } const cases[] = {
      {"", TBumonInOut::EmptyFolderText},
      {DataFolder(), TBumonInOut::SameFolderText},
      {FRoot + "prog/../data", TBumonInOut::SameFolderText},
      {FRoot + "gone", TBumonInOut::NoSourceText},
      {FRoot + "nobooks", "この会計のデータディレクトリではありませんので、ご確認ください。"},
      {FRoot + "other", "会計のバージョンが違いますので、実行できません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TBumonInOut dialog(Context(), *FData);
    // FormActivate is not called, so the folder comes from the case alone.
    dialog.Folder = c.folder;
    FSink.Answer = fw::TMsgButton::Yes;
    FSink.Shown.clear();
    EXPECT_FALSE(dialog.Import());
    ASSERT_EQ(FSink.Shown.size(), 2u);  // the question, then the refusal
    EXPECT_EQ(FSink.Shown[1], c.message);
    EXPECT_EQ(Lines(*FData), before);
  }
}

}  // namespace
}  // namespace app
