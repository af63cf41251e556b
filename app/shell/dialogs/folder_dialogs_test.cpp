// The folder dialogs driven through their widgets: typed and listed
// folders are stored only once they passed every check, the backup's
// destination follows the edit and the option, and departments travel
// between two folders of books.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/controls/lib_xgrid.h"
#include "app/shell/data_folders.h"
#include "app/shell/dialogs/bumon_in_out_dialog.h"
#include "app/shell/dialogs/data_backup_dialog.h"
#include "app/shell/dialogs/data_path_dialog.h"
#include "app/shell/dialogs/path_rec_dialog.h"
#include "app/shell/dialogs/testing/dialogs_fixture.h"

namespace app {
namespace {

using fw::TMsgButton;

class FolderDialogsTest : public testing::TDialogsFixture {
protected:
  std::string ProgramFolder() const { return FRoot + "prog/"; }
};

// Each case types one name, clicks execute and compares the messages, the stored name and the
// current folder. The cases run in order over the same program folder, so what one stores is the
// starting point of the next.
TEST_F(FolderDialogsTest, DataPathStoresOnlyAFolderThatPassedEveryCheck) {
  // Three kinds of existing folder: one without books, one with books marked for another edition,
  // and one with books that have no mark yet.
  std::filesystem::create_directories(FRoot + "empty");
  MakeBooks(FRoot + "other/", "Other9v");
  MakeBooks(FRoot + "fresh/", "");
  struct {
    const char* name;
    std::string typed;
    std::vector<TMsgButton> answers;
    std::vector<std::string> shown;
    std::string stored;  // "" : nothing stored
  } const cases[] = {
      {"new relative folder", "2017", {TMsgButton::Yes}, {TDataPath::CreateQuestion}, "2017/"},
      {"new folder declined", "2018", {TMsgButton::No}, {TDataPath::CreateQuestion}, ""},
      {"not a data folder", FRoot + "empty", {}, {TBooksFolder::NotBooksText}, ""},
      {"another edition", FRoot + "other/", {}, {TBooksFolder::OtherEditionText}, ""},
      {"written for another system", "C:\\kaikei\\", {}, {TDataPath::CannotCreateText}, ""},
      {"empty text", "", {}, {}, ""},
      {"unmarked books", FRoot + "fresh", {}, {}, FRoot + "fresh/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read again for every case because accepted cases change it: the first stores "2017/", so the
    // declined "2018" must leave "2017/" in place and not an empty name.
    const std::string storedBefore = HeadM("PathName1");
    const std::string dataBefore = FDM->State().DataPathName;
    FSink.Shown.clear();
    FSink.Answers.assign(c.answers.begin(), c.answers.end());
    // The constructor fills the edit with its own suggestion, so the typed text has to be set
    // after it.
    TDataPathDialog dialog(Context());
    dialog.FolderEdit()->setText(QString::fromStdString(c.typed));
    Click(dialog.ExecuteButton());
    // The whole list is compared, so an extra message fails the case as well as a missing one.
    EXPECT_EQ(FSink.Shown, c.shown);
    if (c.stored.empty()) {
      EXPECT_NE(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(HeadM("PathName1"), storedBefore);
      EXPECT_EQ(FDM->State().DataPathName, dataBefore);
      // The name stays in the edit to be corrected.
      EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), c.typed);
    } else {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(HeadM("PathName1"), c.stored);
      // Folders are compared instead of spellings: PathName1 may hold the relative "2017/", which
      // is resolved against the program folder here.
      EXPECT_TRUE(SameFolder(FDM->State().DataPathName, c.stored, ProgramFolder()));
    }
  }
  // The answer decides whether the folder is made: "2017" was confirmed and exists, "2018" was
  // declined and must not.
  EXPECT_TRUE(std::filesystem::is_directory(ProgramFolder() + "2017"));
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "2018"));
  // Accepting the unmarked books wrote this edition's mark into them, while the refused books keep
  // the mark they had.
  EXPECT_EQ(FirstValue(Database(FRoot + "fresh/"), "Head", "PassWord"), testing::EDITION);
  EXPECT_EQ(FirstValue(Database(FRoot + "other/"), "Head", "PassWord"), "Other9v");
}

TEST_F(FolderDialogsTest, DataPathShowsTheExampleYearAndBrowsesRelativeToTheProgram) {
  TDataPathDialog dialog(Context());
  // The constructor has already filled the form from the real date, so Activate() must run again
  // after Today is replaced.
  dialog.Today = [] { return rtl::EncodeDate(2017, 2, 10); };  // still the year 2016
  dialog.Activate();
  EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), "2016/");
  const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
  // The example and program labels have no accessors, so the text is looked for in all labels of
  // the dialog. A part of the text is enough, as the labels carry more words around it.
  const auto shows = [&](const std::string& text) {
    for (const QLabel* label : labels) {
      if (label->text().toStdString().find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(shows("(例１) 2016/"));
  EXPECT_TRUE(shows(ProgramFolder()));

  // A folder below the program folder comes back relative and with a closing slash:
  // "prog/books/2019" becomes "books/2019/".
  dialog.Browse = [this](QWidget*) { return ProgramFolder() + "books/2019"; };
  Click(dialog.BrowseButton());
  EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), "books/2019/");
  // An empty result stands for a cancelled chooser and must leave the earlier choice in the edit.
  dialog.Browse = [](QWidget*) { return std::string(); };  // cancelled
  Click(dialog.BrowseButton());
  EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), "books/2019/");
}

// The cases share one PathRec table. Each opens a new dialog, adds a row, types a year and a
// folder into it and selects it; a refusal leaves the stored folder unchanged but keeps the added
// row.
TEST_F(FolderDialogsTest, PathRecListsYearsAndSelectsOnlyGoodFolders) {
  std::filesystem::create_directories(FRoot + "empty");
  MakeBooks(FRoot + "other/", "Other9v");
  MakeBooks(FRoot + "y2017/", testing::EDITION);
  struct {
    const char* name;
    std::string folder;
    std::vector<std::string> shown;
    bool accepted;
  } const cases[] = {
      {"folder gone", FRoot + "gone", {TPathRec::MissingText}, false},
      {"not a data folder", FRoot + "empty", {TBooksFolder::NotBooksText}, false},
      {"another edition", FRoot + "other/", {TBooksFolder::OtherEditionText}, false},
      {"books of this edition", FRoot + "y2017", {}, true},
  };
  // Counts the rows across the cases, because the rows of earlier dialogs stay in the table. The
  // new row's No is expected to equal it, from 1 in the first case to 4 in the last.
  int32_t rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string storedBefore = HeadM("PathName1");
    FSink.Shown.clear();
    TPathRecDialog dialog(Context());
    EXPECT_EQ(dialog.CurrentFolder()->text().toStdString(), FDM->State().DataPathName);
    Click(dialog.AddButton());
    ++rows;
    EXPECT_EQ(dialog.Table().FieldByName("No")->AsInteger(), rows);
    fw::TDataSetModel& model = dialog.Grid()->Model();
    // The added row is the current one, so its index is taken after the click. Column 1 takes the
    // year's name and column 2 the folder.
    const int row = model.CurrentRow();
    ASSERT_TRUE(model.setData(model.index(row, 1), QString::fromUtf8("２０１７年度会計")));
    ASSERT_TRUE(model.setData(model.index(row, 2), QString::fromStdString(c.folder)));
    Click(dialog.SelectButton());
    EXPECT_EQ(FSink.Shown, c.shown);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    // The folder is typed without a closing slash and stored with one: "y2017" becomes "y2017/".
    EXPECT_EQ(HeadM("PathName1"), c.accepted ? c.folder + "/" : storedBefore);
  }
  EXPECT_EQ(FDM->State().DataPathName, FRoot + "y2017/");

  // Opened again: on the current folder's row; a row is deleted only on "Yes".
  TPathRecDialog dialog(Context());
  // The list keeps the text as typed, without the slash that DataPathName has, so the dialog must
  // find the current row in spite of the different spelling.
  EXPECT_EQ(dialog.Table().FieldByName("データパス名")->AsString(), FRoot + "y2017");
  EXPECT_EQ(dialog.Table().RecordCount(), rows);
  FSink.Shown.clear();
  FSink.Answers = {TMsgButton::No};
  Click(dialog.DeleteButton());
  EXPECT_EQ(dialog.Table().RecordCount(), rows);
  FSink.Answers = {TMsgButton::Yes};
  Click(dialog.DeleteButton());
  EXPECT_EQ(dialog.Table().RecordCount(), rows - 1);
  // The question was shown for both clicks; only the second answer removed a row.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>(2, TPathRec::DeleteQuestion));
}

// The year is typed but never posted before the dialog is rejected. Closing must post it, or the
// row would be lost with the dialog.
TEST_F(FolderDialogsTest, PathRecKeepsAPendingGridEditOnClose) {
  {
    TPathRecDialog dialog(Context());
    Click(dialog.AddButton());
    fw::TDataSetModel& model = dialog.Grid()->Model();
    ASSERT_TRUE(model.setData(model.index(model.CurrentRow(), 1), QString::fromUtf8("令和元年度")));
    dialog.reject();
  }
  // Read after the block, when the dialog is gone, so the value can only come from the table.
  EXPECT_EQ(FirstValue(FDM->Program(), "PathRec", "会計年度"), "令和元年度");
  // Closing keeps the list but selects nothing, so no data folder has been stored.
  EXPECT_EQ(HeadM("PathName1"), "");
}

TEST_F(FolderDialogsTest, BackupDestinationFollowsTheEditAndTheOption) {
  // A file with a known name in the source shows later that its contents really were copied.
  std::ofstream(FRoot + "data/marker.txt") << "books";
  TdataBackUpBDialog dialog(Context());
  // The stamp goes down to minutes: 14:05:30 gives "14時05分" and the seconds are dropped.
  dialog.Now = [] { return rtl::EncodeDate(2017, 3, 28) + rtl::EncodeTime(14, 5, 30, 0); };
  EXPECT_EQ(dialog.Source()->text().toStdString(), FRoot + "data/");
  EXPECT_EQ(dialog.ModeGroup()->ItemIndex(), TdataBackUpB::TimeStamped);
  // Changing the text must refresh the final folder by itself; no button is clicked in between.
  dialog.DestinationEdit()->setText(QString::fromStdString(FRoot + "backup"));
  EXPECT_EQ(dialog.FinalEdit()->text().toStdString(), FRoot + "backup/2017年03月28日14時05分/");
  // Option 1 copies over the last backup, so the final folder is the destination itself with no
  // dated folder below it.
  Choose(dialog.ModeGroup(), 1);
  EXPECT_EQ(dialog.FinalEdit()->text().toStdString(), FRoot + "backup/");

  dialog.Browse = [this](QWidget*) { return FRoot + "prog/saved"; };
  // The destination is shown relative to the program folder, while the final folder is always
  // spelt out in full.
  Click(dialog.BrowseButton());
  EXPECT_EQ(dialog.DestinationEdit()->text().toStdString(), "saved/");
  EXPECT_EQ(dialog.FinalEdit()->text().toStdString(), FRoot + "prog/saved/");

  // Refused: nothing copied, the dialog stays and can try again.
  dialog.DestinationEdit()->setText("/");
  Click(dialog.ExecuteButton());
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{TdataBackUpB::BadDestinationText});
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.ExecuteButton()->isEnabled());

  // The same dialog is used again after the refusal. Option 1 is still chosen, so the copy lands
  // in "backup/data/" without a stamp in its path.
  dialog.DestinationEdit()->setText(QString::fromStdString(FRoot + "backup"));
  Click(dialog.ExecuteButton());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(std::filesystem::exists(FRoot + "backup/data/marker.txt"));
  // Only the last message is looked at, since the earlier refusal is still in the list.
  EXPECT_NE(FSink.Shown.back().find("データのバックアップは終わりました。"), std::string::npos);
  // Closing remembered the destination and the option.
  EXPECT_EQ(HeadM("PathName2"), FRoot + "backup");
  // PM13 holds the option's index as a number, so 1 is the overwriting mode that the next dialog
  // starts with.
  EXPECT_EQ(HeadM("PM13"), "1");
  TdataBackUpBDialog again(Context());
  EXPECT_EQ(again.DestinationEdit()->text().toStdString(), FRoot + "backup");
  EXPECT_EQ(again.ModeGroup()->ItemIndex(), TdataBackUpB::Overwrite);
}

// Starts from books with departments 0 to 3 and one journal line each for departments 1 to 3. SNo
// equals the department there, so an expected map shows at once which department a line belongs
// to.
class BumonDialogTest : public FolderDialogsTest {
protected:
  void SetUp() override {
    FolderDialogsTest::SetUp();
    auto bumon = FDM->NewTable(FDM->Data(), "BUMON");
    bumon->Open();
    const char* names[] = {"按分", "本部", "東支所", "西支所"};
    for (int code = 0; code < 4; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(names[code]);
      bumon->Post();
    }
    for (int department = 1; department <= 3; ++department) {
      AddLine(FDM->Data(), department, department, "本部で入力");
    }
  }
  // Sub_No is fixed at 1, so callers must give each line an SNo of its own.
  void AddLine(korval::TKORVALDatabase& books, int sno, int department, const std::string& text) {
    auto journal = FDM->NewTable(books, "denpyou1");
    journal->Open();
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(1);
    journal->FieldByName("FlgT")->SetAsInteger(department);
    journal->FieldByName("tekiyou1")->SetAsString(text);
    journal->Post();
  }
  // Changes every line with this SNo and does nothing when there is none.
  void SetLine(korval::TKORVALDatabase& books, int sno, const std::string& text) {
    auto journal = FDM->NewTable(books, "denpyou1");
    journal->Open();
    for (journal->First(); !journal->Eof(); journal->Next()) {
      if (journal->FieldByName("SNo")->AsInteger() != sno) continue;
      journal->Edit();
      journal->FieldByName("tekiyou1")->SetAsString(text);
      journal->Post();
    }
  }
  // SNo -> "department:text".
  std::map<int, std::string> Lines(korval::TKORVALDatabase& books) {
    auto journal = FDM->NewTable(books, "denpyou1");
    journal->Open();
    std::map<int, std::string> lines;
    for (journal->First(); !journal->Eof(); journal->Next()) {
      lines[journal->FieldByName("SNo")->AsInteger()] =
          journal->FieldByName("FlgT")->AsString() + ":" +
          journal->FieldByName("tekiyou1")->AsString();
    }
    return lines;
  }
  // Marks departments through the grid: "1" typed, Enter to the next row.
  static void Mark(TBumonInOutDialog& dialog, const std::vector<bool>& marks) {
    // One mark per row from the first row down, in the grid's order. Department 0 is not listed,
    // so the first mark belongs to department 1.
    fw::TDataSetModel& model = dialog.Grid()->Model();
    dialog.Departments().First();
    for (bool mark : marks) {
      // A failed ASSERT leaves only Mark(), not the test that called it.
      ASSERT_TRUE(model.setData(model.index(model.CurrentRow(), 1), mark ? "1" : "0"));
      // Enter moves to the next row, which is what makes CurrentRow() right for the next mark. On
      // the last row it stays there.
      QTest::keyClick(dialog.Grid()->View(), Qt::Key_Return);
    }
  }
};

TEST_F(BumonDialogTest, ExportAndImportMarkedDepartmentsBetweenTwoFolders) {
  korval::TKORVALDatabase& branch = MakeBooks(FRoot + "prog/branch/", testing::EDITION);
  AddLine(branch, 50, 2, "古い行");    // a stale line of a marked department
  AddLine(branch, 51, 1, "支所の行");  // an unmarked department's line stays
  {
    TBumonInOutDialog dialog(Context(), FDM->Data());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "データパス名【" + FRoot + "data/】");
    // Four departments exist but three are offered: code 0 is left out.
    EXPECT_EQ(dialog.Departments().RecordCount(), 3);
    Mark(dialog, {false, true, true});
    EXPECT_EQ(dialog.Departments().FieldByName("code")->AsInteger(), 3);  // Enter went down
    dialog.FolderEdit()->setText("branch");
    FSink.Answers = {TMsgButton::Yes};
    Click(dialog.ExportButton());
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{TBumonInOut::ExportQuestion});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Lines(branch), (std::map<int, std::string>{
                               {2, "2:本部で入力"}, {3, "3:本部で入力"}, {51, "1:支所の行"}}));
  auto names = FDM->NewTable(branch, "BUMON");
  names->Open();
  std::map<int, std::string> byCode;
  for (names->First(); !names->Eof(); names->Next()) {
    byCode[names->FieldByName("code")->AsInteger()] = names->FieldByName("Bumonmei")->AsString();
  }
  // The marked departments bring their names along. Code 1 was not marked, so the branch has its
  // row but no name for it.
  EXPECT_EQ(byCode,
            (std::map<int, std::string>{{0, "按分"}, {1, ""}, {2, "東支所"}, {3, "西支所"}}));

  // The branch keeps its books; the marked departments come back, the
  // others stay as the books have them.
  SetLine(branch, 2, "支所で入力");
  // Department 3 is changed in the branch too but is not marked below, so its new text must not
  // come back.
  SetLine(branch, 3, "支所で入力");
  // Changed after the export, so an import that touched the unmarked department 1 would bring an
  // older text back and be noticed.
  SetLine(FDM->Data(), 1, "本部で訂正");
  FSink.Shown.clear();
  TBumonInOutDialog dialog(Context(), FDM->Data());
  EXPECT_EQ(dialog.FolderEdit()->text().toStdString(), "branch");  // remembered
  Mark(dialog, {false, true, false});
  FSink.Answers = {TMsgButton::Yes};
  Click(dialog.ImportButton());
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{TBumonInOut::ImportQuestion});
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(
      Lines(FDM->Data()),
      (std::map<int, std::string>{{1, "1:本部で訂正"}, {2, "2:支所で入力"}, {3, "3:本部で入力"}}));
}

TEST_F(BumonDialogTest, ImportRefusesABadSourceAndChangesNothing) {
  std::filesystem::create_directories(FRoot + "empty");
  MakeBooks(FRoot + "other/", "Other9v");
  // The relative "../data/" is taken from the program folder and so means the open books. It has
  // to be recognised as the same folder although its text differs.
  struct {
    const char* name;
    std::string folder;
    std::string shown;
  } const cases[] = {
      {"no folder typed", "", TBumonInOut::EmptyFolderText},
      {"the books themselves", FRoot + "data", TBumonInOut::SameFolderText},
      {"the books spelt relative", "../data/", TBumonInOut::SameFolderText},
      {"folder gone", FRoot + "gone/", TBumonInOut::NoSourceText},
      {"not a data folder", FRoot + "empty/", TBooksFolder::NotBooksText},
      {"another edition", FRoot + "other/", TBooksFolder::OtherEditionText},
  };
  // Taken once for all cases, since none of them may change a line.
  const std::map<int, std::string> before = Lines(FDM->Data());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBumonInOutDialog dialog(Context(), FDM->Data());
    // All departments are marked, so an import that went ahead in spite of the refusal could reach
    // every line.
    Mark(dialog, {true, true, true});
    dialog.FolderEdit()->setText(QString::fromStdString(c.folder));
    FSink.Shown.clear();
    FSink.Answers = {TMsgButton::Yes};
    Click(dialog.ImportButton());
    // The question comes first and is answered with yes; the folder is checked only after that, so
    // the refusal is the second message.
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>{TBumonInOut::ImportQuestion, c.shown}));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Lines(FDM->Data()), before);
  }
  // Refusing the other edition must not write this edition's mark into its books.
  EXPECT_EQ(FirstValue(Database(FRoot + "other/"), "Head", "PassWord"), "Other9v");
}

TEST_F(BumonDialogTest, ManualOpensOnlyAfterYes) {
  TBumonInOutDialog dialog(Context(), FDM->Data());
  FSink.Answers = {TMsgButton::Cancel};
  QTest::mouseDClick(dialog.ManualLabel(), Qt::LeftButton);
  EXPECT_TRUE(FOpener.Opened.empty());
  FSink.Answers = {TMsgButton::Yes};
  QTest::mouseDClick(dialog.ManualLabel(), Qt::LeftButton);
  ASSERT_EQ(FOpener.Opened.size(), 1u);
  // Only the end of the path is compared, because the folder before it depends on where the test
  // runs.
  EXPECT_NE(FOpener.Opened[0].find("Manual/bumonInOut.pdf"), std::string::npos);
  // The question appears on each double-click, whatever the answer before.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>(2, TBumonInOutDialog::ManualQuestion));
}

}  // namespace
}  // namespace app
