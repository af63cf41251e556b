// The start of the program on real tables in a temporary program folder:
// the first start, the marker against a second copy (also two processes
// racing for it), the login, the books opened with their default fiscal
// year, old books declined, a vanished data folder asked for, the menu
// buttons' checks and what closing remembers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/startup/main_form.h"
#include "app/shell/startup/pass_chk.h"
#include "app/shell/startup/program_folder.h"
#include "app/shell/startup/run_marker.h"
#include "app/shell/startup/screen_registry.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {
namespace {

// Answers the login without a dialog. It keeps the text it was preset with, so a test can tell
// whether the login was reached at all.
class TFakePrompt : public TPasswordPrompt {
public:
  std::optional<std::string> Ask(const std::string& preset) override {
    Preset = preset;
    return Entered;
  }
  // Matches the 8065 a newly made "HeadM" holds in "PM5", so a test that leaves this alone passes
  // the login. An empty optional stands for a closed dialog.
  std::optional<std::string> Entered = "8065";
  std::string Preset;
};

// Holds the page as plain state: what the window selects is what it reads back next, and what a
// test inspects.
class TFakeView : public TMainView {
public:
  TMainPage CurrentPage() const override { return Page; }
  void SelectPage(TMainPage page) override { Page = page; }
  void FocusGrid() override { ++GridFocus; }
  void Refresh() override {}
  TMainPage Page = TMainPage::Main;
  int GridFocus = 0;
};

class TCountingTemplates : public TTemplateCharts {
public:
  void Install(TDM& dm) override {
    ++Calls;
    // Pins the order of the first start: the templates are installed only once "HeadM" is in the
    // program folder.
    EXPECT_TRUE(std::filesystem::exists(dm.State().ProgPathName + "HeadM.dat"));
  }
  int Calls = 0;
};

class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the made folder's name over the X's in place, so the pattern has to be a
    // writable string and afterwards is the path. FRoot ends in a slash because the paths below
    // are joined by plain concatenation.
    std::string pattern = (std::filesystem::temp_directory_path() / "app_start_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    MakeModule();
  }
  // The window refers to the module, so it goes first, and both go before their files are deleted.
  // The engine registry is not part of the fixture; it is switched off and set back to defaults so
  // that nothing of this test reaches the next one.
  void TearDown() override {
    FMain.reset();
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    // The overload taking an error code keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  // Only names the folder. Nothing creates it here, so a test can begin with no program folder at
  // all.
  std::string Prog() const { return FRoot + "prog/"; }
  std::string Books() const { return FRoot + "books/"; }

  // Acts as a restart of the program: the old window and module are destroyed, in that order, and
  // new ones are built over the same folders. The sink, prompt, view and registered screens live
  // on in the fixture, so recorded messages and screens carry over.
  void MakeModule() {
    FMain.reset();
    FDM.reset();
    FDM = std::make_unique<TDM>(Prog(), FRoot + "tmp/", FSink);
    FMain = std::make_unique<Tmain>(*FDM, FSink, FScreens, FView);
    // Reads FToday at each call instead of copying it, so a test may still change the date after
    // the window is built.
    FMain->Today = [this] { return FToday; };
  }

  // Opens a new cursor of its own on the first record, so a check reads what is stored and not
  // what another cursor still holds.
  std::unique_ptr<korval::TKORVALTable> HeadM() {
    auto table = FDM->NewTable(FDM->Program(), "HeadM");
    table->Open();
    table->First();
    return table;
  }
  // Needs a prepared program folder, since it edits the existing record and does not add one.
  void SetHeadM(const char* field, int32_t value) {
    auto table = HeadM();
    table->Edit();
    table->FieldByName(field)->SetAsInteger(value);
    table->Post();
  }
  // A program folder made by a first start whose login was declined, so
  // that its settings can be prepared; then a fresh module over it.
  void PrepareProgramFolder() {
    TProgramFolder(*FDM, FSink, nullptr).Prepare();
    const TFolderContext context{FDM->State(), FDM->Program(), "", FSink};
    std::filesystem::create_directories(Books());
    // With an existing folder on record, a later Start opens these books without asking for a data
    // folder.
    StoreDataFolder(context, Books());
  }
  bool Start() { return FMain->FormActivate(FPrompt); }

  // Callers use this after a successful Start, when the books' tables exist. "F1" is 1 in the rows
  // that take input, 1 and 2, and 0 in the others. "F4" is 5 everywhere so that a test can see
  // which row OpenData resets. The rows are only stored here; the module's state learns of them
  // when the books are opened again.
  void AddDepartments() {
    auto bumon = FDM->NewTable(FDM->Data(), "BUMON");
    bumon->Open();
    struct {
      int code;
      const char* name;
      int f1;
    } const rows[] = {{0, "按分", 0}, {1, "本部", 1}, {2, "事業", 1}, {3, "合計", 0}};
    for (const auto& row : rows) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(row.code);
      bumon->FieldByName("Bumonmei")->SetAsString(row.name);
      bumon->FieldByName("F1")->SetAsInteger(row.f1);
      bumon->FieldByName("F4")->SetAsInteger(5);
      bumon->Post();
    }
  }

  std::string FRoot;
  testing::TRecordingSink FSink;
  TFakePrompt FPrompt;
  TFakeView FView;
  TScreenRegistry FScreens;
  // A fixed day keeps the default fiscal year independent of the date the tests run on.
  rtl::TDateTime FToday = rtl::EncodeDate(2017, 6, 1);
  // Declared after everything they refer to: members are destroyed in reverse order, so the window
  // goes first, then the module, then the sink, view and registry they use.
  std::unique_ptr<TDM> FDM;
  std::unique_ptr<Tmain> FMain;
};

TEST_F(StartupTest, FirstStartMakesTheProgramFolderAndLaterNeedsItsHeadM) {
  TCountingTemplates templates;
  TProgramFolder folder(*FDM, FSink, &templates);
  ASSERT_EQ(folder.Prepare(), TProgramFolderCheck::Ready);
  EXPECT_TRUE(folder.Created());
  EXPECT_EQ(templates.Calls, 1);
  EXPECT_TRUE(std::filesystem::is_directory(Prog() + "WKData"));
  {
    // The block ends this cursor before the folder is prepared again and "HeadM" is deleted
    // further down.
    auto headM = HeadM();
    EXPECT_EQ(headM->RecordCount(), 1);
    EXPECT_EQ(headM->FieldByName("PM5")->AsInteger(), 8065);
    // An empty "PathName1" means that no data folder has been chosen yet.
    EXPECT_TRUE(headM->FieldByName("PathName1")->AsString().empty());
  }
  // A second start finds the folder and makes nothing.
  TProgramFolder again(*FDM, FSink, &templates);
  EXPECT_EQ(again.Prepare(), TProgramFolderCheck::Ready);
  EXPECT_FALSE(again.Created());
  EXPECT_EQ(templates.Calls, 1);
  // Still one record: preparing a finished folder must not append a second row of settings.
  EXPECT_EQ(HeadM()->RecordCount(), 1);

  // A folder with tables but without "HeadM" is not a program folder.
  FDM->NewTable(FDM->Program(), "HeadM")->DeleteTable();
  EXPECT_EQ(again.Prepare(), TProgramFolderCheck::NotProgramFolder);
  EXPECT_EQ(FSink.Shown.back(), TProgramFolder::NotProgramFolderText);
  // The refusal must not create the table either, or the next start would take the folder for a
  // program folder.
  EXPECT_FALSE(std::filesystem::exists(Prog() + "HeadM.dat"));
}

// A first start cut off before its first table (or a folder the user made)
// is finished by the next start instead of being refused for ever.
TEST_F(StartupTest, FolderWithoutAnyTableIsMadeAsOnTheFirstStart) {
  std::filesystem::create_directories(Prog() + "WKData");
  TCountingTemplates templates;
  TProgramFolder folder(*FDM, FSink, &templates);
  EXPECT_EQ(folder.Prepare(), TProgramFolderCheck::Ready);
  EXPECT_TRUE(folder.Created());
  EXPECT_EQ(templates.Calls, 1);
  EXPECT_EQ(HeadM()->FieldByName("PM5")->AsInteger(), 8065);
}

TEST_F(StartupTest, MarkerKeepsASecondCopyOutAndOnlyItsMakerDeletesIt) {
  std::filesystem::create_directories(Prog());
  TRunMarker first(Prog());
  TRunMarker second(Prog());
  ASSERT_TRUE(first.Acquire());
  EXPECT_FALSE(second.Acquire());
  // Releasing a marker that was not acquired must leave the file alone; otherwise a third copy
  // could start while the first is still running.
  second.Release();
  EXPECT_TRUE(std::filesystem::exists(Prog() + "$$$$$"));
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(Prog() + "$$$$$"));
}

// Copies started together: exactly one passes, whatever the timing.
TEST_F(StartupTest, MarkerAdmitsOneOfManyProcessesStartingTogether) {
  std::filesystem::create_directories(Prog());
  // The pipe is the starting signal. Nothing is ever written to it: each child blocks in read
  // until the last write end is closed, and then all of them see the end of the file together.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // fork gave the child its own copy of the write end. Kept open, it would stop read from ever
      // reporting the end, and the test would hang.
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // wait for the start
      TRunMarker marker(Prog());
      // _exit skips destructors and exit handlers, so the child neither runs the fixture's
      // teardown on the shared folder nor destroys its marker object, which might let a slower
      // child in. The exit code carries the result: 0 for admitted, 1 for refused.
      _exit(marker.Acquire() ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every child's read returns at once
  int admitted = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code to count, so it fails the test instead of passing
    // for a refusal.
    ASSERT_TRUE(WIFEXITED(status));
    // The comparison adds 1 for a child that exited with 0 and nothing for the others.
    admitted += WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(admitted, 1);
}

TEST_F(StartupTest, RefusedStartShowsTheMarkerTextAndLeavesTheMarker) {
  PrepareProgramFolder();
  std::filesystem::create_directories(Prog());
  { std::ofstream(Prog() + "$$$$$"); }
  EXPECT_FALSE(Start());
  // The marker was put there by hand, as if by another running copy. Closing the refused window
  // must not delete what this start did not make.
  FMain->FormClose();
  EXPECT_EQ(FSink.Shown.back(), TRunMarker::InUseText);
  EXPECT_TRUE(std::filesystem::exists(Prog() + "$$$$$"));
  EXPECT_TRUE(FPrompt.Preset.empty());  // refused before the login
}

TEST_F(StartupTest, LoginAcceptsUserFixedAndViewOnlyPasswords) {
  // One stored pair of codes against one entry. With 1234 and 12345 stored, "1234" is admitted
  // with full rights, "12345" is admitted with the view-only flag at 1, "9999" is refused with the
  // message, and a closed dialog is refused without one.
  struct TCase {
    int32_t user;  // "PM5"
    int32_t view;  // "PM4"
    std::optional<std::string> entered;
    bool admitted;
    int32_t viewOnly;
    bool wrongShown;
  } const cases[] = {
      {0, 12345, "8065", true, 0, false},  // "0000" stands for the default
      {8065, 12345, "8065", true, 0, false},
      {1234, 12345, "8065", false, 0, true},  // the default no longer opens
      {1234, 12345, "1234", true, 0, false},
      {1234, 12345, "5917", true, 0, false},  // the fixed code: full rights
      {1234, 12345, "12345", true, 1, false},
      {1234, 123, "00123", true, 1, false},  // five digits, zero-padded
      {1234, 12345, "9999", false, 0, true},
      {1234, 12345, std::nullopt, false, 0, false},  // dialog closed
  };
  TProgramFolder(*FDM, FSink, nullptr).Prepare();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.entered.value_or("(closed)") + " against " + std::to_string(c.user));
    SetHeadM("PM5", c.user);
    SetHeadM("PM4", c.view);
    FSink.Shown.clear();
    FPrompt.Entered = c.entered;
    // 7 is a value no case expects, so the check below shows that StartInt sets the flag every
    // time, refusals included.
    FDM->State().ViewOnlyLogin = 7;
    TPassChk check(*FDM, FSink, FPrompt);
    int asked = 0;
    check.AskCorporationName = [&] { ++asked; };
    EXPECT_EQ(check.StartInt(), c.admitted);
    // The preset does not follow "PM5": it is 8065 also in the cases where 1234 is stored.
    EXPECT_EQ(FPrompt.Preset, "8065");
    EXPECT_EQ(FDM->State().ViewOnlyLogin, c.viewOnly);
    // Emptiness is tested first because back() on an empty list is undefined, and some cases show
    // no message at all.
    EXPECT_EQ(!FSink.Shown.empty() && FSink.Shown.back() == TPassChk::WrongText, c.wrongShown);
    EXPECT_EQ(asked, c.admitted ? 1 : 0);  // no corporation name yet
  }
}

TEST_F(StartupTest, EmptyBooksGetTheFiscalYearOfToday) {
  // The default year runs from 1 April to 31 March. On 15 February 2017 it is still the one begun
  // in April 2016, while 1 March 2017 already gets the year that begins the coming April.
  struct TCase {
    rtl::TDateTime today;
    rtl::TDateTime start;
    rtl::TDateTime end;
  } const cases[] = {
      {rtl::EncodeDate(2017, 2, 15), rtl::EncodeDate(2016, 4, 1), rtl::EncodeDate(2017, 3, 31)},
      {rtl::EncodeDate(2017, 3, 1), rtl::EncodeDate(2017, 4, 1), rtl::EncodeDate(2018, 3, 31)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.today);
    std::error_code ignored;
    // Each round has to meet empty books, because stored dates of the round before would hide the
    // default.
    std::filesystem::remove_all(FRoot + "prog", ignored);
    std::filesystem::remove_all(Books(), ignored);
    MakeModule();
    PrepareProgramFolder();
    FToday = c.today;
    ASSERT_TRUE(Start());
    auto head = FDM->NewTable(FDM->Data(), "Head");
    head->Open();
    EXPECT_EQ(head->FieldByName("会計期首")->AsDateTime(), c.start);
    EXPECT_EQ(head->FieldByName("自期日")->AsDateTime(), c.start);
    EXPECT_EQ(head->FieldByName("至期日")->AsDateTime(), c.end);
    EXPECT_EQ(FDM->State().KisyuDate, c.start);
    EXPECT_EQ(FMain->PathCaption(), "データパス名【" + Books() + "】");
    FMain->FormClose();
    // The table belongs to the module that MakeModule is about to destroy, so it is closed first.
    head->Close();
    // Drops the module that has worked in these folders before the next round deletes them.
    MakeModule();
  }
}

TEST_F(StartupTest, OldBooksDeclinedClearTheStoredFolderAndEndTheStart) {
  PrepareProgramFolder();
  // Makes the books report an old version, which brings up the upgrade question; the No below
  // declines it.
  FMain->KamokuVersion = [] { return std::string("3.00"); };
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(Start());
  FMain->FormClose();
  // The last two messages are read by position, so there must be at least two: first the question,
  // then the text that ends the start.
  ASSERT_GE(FSink.Shown.size(), 2u);
  EXPECT_EQ(FSink.Shown[FSink.Shown.size() - 2], Tmain::UpgradeQuestion);
  EXPECT_EQ(FSink.Shown.back(), Tmain::OldVersionText);
  // With the stored path cleared, the next start does not run into the same old books again.
  EXPECT_TRUE(HeadM()->FieldByName("PathName1")->AsString().empty());
  // Unlike in the refused start above, this window made the marker itself, so closing removes it.
  EXPECT_FALSE(std::filesystem::exists(Prog() + "$$$$$"));
}

TEST_F(StartupTest, VanishedDataFolderIsAskedForOnTheFirstPage) {
  PrepareProgramFolder();
  // The path stays stored in "HeadM" while the folder it names is gone.
  std::filesystem::remove_all(Books());
  int asked = 0;
  const std::string chosen = FRoot + "chosen/";
  // Plays the data folder screen: it creates another folder, stores it, and hands the result back
  // as whether the screen was accepted, which lets the start go on.
  FScreens.Register("データパス名", [&] {
    ++asked;
    std::filesystem::create_directories(chosen);
    const TFolderContext context{FDM->State(), FDM->Program(), "", FSink};
    return StoreDataFolder(context, chosen);
  });
  ASSERT_TRUE(Start());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(FView.Page, TMainPage::Initial);
  EXPECT_EQ(FDM->State().DataPathName, chosen);
  EXPECT_TRUE(std::filesystem::exists(chosen + "kamoku.dat"));
  // The missing folder must not be quietly made again with empty books in it.
  EXPECT_FALSE(std::filesystem::exists(Books()));
}

TEST_F(StartupTest, OpeningTheBooksPreparesTheDepartmentsAndTheRememberedRow) {
  PrepareProgramFolder();
  // "PM12" holds the code of the department to return to.
  SetHeadM("PM12", 2);
  ASSERT_TRUE(Start());
  AddDepartments();
  // Start opened the books before the departments existed, so they are opened again to take the
  // rows in.
  ASSERT_EQ(FMain->OpenData(), TOpenData::Opened);
  korval::TKORVALTable& bumon = FDM->BumonTB();
  EXPECT_EQ(bumon.FieldByName("code")->AsInteger(), 2);
  // The remembered code only places the cursor. No department counts as chosen yet, which -1
  // stands for.
  EXPECT_EQ(FDM->State().BumonNo, -1);
  const int expectedF1[] = {0, 1, 1, 0};
  int row = 0;
  for (bumon.First(); !bumon.Eof(); bumon.Next(), ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(FDM->State().BumonF1[size_t(row)], expectedF1[row]);
    // Opening sets "F4" to 0 in the first row and leaves the stored 5 in the rest. "F11" follows
    // "F1", so the four rows read 0, 1, 1, 0.
    EXPECT_EQ(bumon.FieldByName("F4")->AsInteger(), row == 0 ? 0 : 5);
    EXPECT_EQ(bumon.FieldByName("F11")->AsInteger(), expectedF1[row] == 1 ? 1 : 0);
  }
}

// Closing without a department chosen keeps the one remembered before.
TEST_F(StartupTest, CloseRemembersTheDepartmentOnlyWhenOneWasChosen) {
  PrepareProgramFolder();
  SetHeadM("PM12", 2);
  ASSERT_TRUE(Start());
  FMain->FormClose();
  EXPECT_EQ(HeadM()->FieldByName("PM12")->AsInteger(), 2);
  EXPECT_FALSE(std::filesystem::exists(Prog() + "$$$$$"));

  MakeModule();
  ASSERT_TRUE(Start());
  AddDepartments();
  FMain->OpenData();
  // Moving to a row is not a choice. BumonChk makes department 1 the chosen one, and only then
  // does closing replace the remembered 2.
  ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(1)), {}));
  ASSERT_TRUE(FDM->BumonChk(true));
  FMain->FormClose();
  EXPECT_EQ(HeadM()->FieldByName("PM12")->AsInteger(), 1);
}

// A screen that rewrote the department row through its own cursor (the
// combination dialog marks "F11") leaves the main grid's copy stale; the
// click on the row still marks it instead of being refused by the engine.
TEST_F(StartupTest, ClickOnADepartmentRowRewrittenElsewhereMarksIt) {
  PrepareProgramFolder();
  ASSERT_TRUE(Start());
  AddDepartments();
  ASSERT_EQ(FMain->OpenData(), TOpenData::Opened);
  korval::TKORVALTable& bumon = FDM->BumonTB();
  // Loads row 1 into the grid's cursor before the other cursor rewrites it; this is what makes the
  // copy stale.
  ASSERT_TRUE(bumon.Locate("code", fw::Variant(int32_t(1)), {}));
  {
    auto other = FDM->NewTable(FDM->Data(), "BUMON");
    other->Open();
    ASSERT_TRUE(other->Locate("code", fw::Variant(int32_t(1)), {}));
    other->Edit();
    // The 0 makes sure that the 1 read at the end comes from the click. The 7 in "F12" must
    // survive, which shows that the click did not write the stale copy back over the row.
    other->FieldByName("F11")->SetAsInteger(0);
    other->FieldByName("F12")->SetAsInteger(7);
    other->Post();
  }
  EXPECT_NO_THROW(FMain->DBGrid1CellClick());
  bumon.Refresh();
  EXPECT_EQ(bumon.FieldByName("F11")->AsInteger(), 1);
  EXPECT_EQ(bumon.FieldByName("F12")->AsInteger(), 7);
}

TEST_F(StartupTest, ViewOnlyLoginGreysTheThirteenButtonsThatChangeTheBooks) {
  std::vector<std::string> edits;
  for (const TMenuButton& button : Tmain::Buttons()) {
    // A button without a screen is greyed anyway, so every caption gets one; otherwise the check
    // below could not tell what the login greyed.
    FScreens.Register(button.Caption, [] { return false; });
    if (Tmain::EditsBooks(button.Caption)) edits.push_back(button.Caption);
  }
  EXPECT_EQ(edits.size(), 13u);
  PrepareProgramFolder();
  // Storing 22222 in "PM4" and entering the same digits gives the view-only login.
  SetHeadM("PM4", 22222);
  FPrompt.Entered = "22222";
  ASSERT_TRUE(Start());
  for (const TMenuButton& button : Tmain::Buttons()) {
    if (std::string(button.Caption) == "HPを開く") continue;  // no address configured
    SCOPED_TRACE(button.Caption);
    EXPECT_EQ(FMain->Enabled(button.Caption), !Tmain::EditsBooks(button.Caption));
  }
}

TEST_F(StartupTest, UnregisteredScreensAreNotAvailable) {
  FScreens.Register("振替仕訳入力", [] { return true; });
  // No start is needed here: availability is asked of the window alone, with no books open.
  EXPECT_TRUE(FMain->Available("振替仕訳入力"));
  EXPECT_FALSE(FMain->Available("総勘定元帳"));
  EXPECT_FALSE(FMain->Enabled("総勘定元帳"));
  EXPECT_TRUE(FMain->Available("バージョンアップ"));  // answered by the window itself
  EXPECT_FALSE(FMain->Available("HPを開く"));
  // This button depends on the address being set and not on a registered screen.
  FMain->HomePage = "https://example.org/";
  EXPECT_TRUE(FMain->Available("HPを開く"));
}

TEST_F(StartupTest, ButtonsCheckTheDepartmentBeforeTheirScreenOpens) {
  PrepareProgramFolder();
  ASSERT_TRUE(Start());
  AddDepartments();
  FMain->OpenData();
  std::vector<std::string> opened;
  for (const TMenuButton& button : Tmain::Buttons()) {
    const std::string caption = button.Caption;
    FScreens.Register(caption, [&opened, caption] {
      // The screen only notes that it was reached and returns false, so no follow-up of an
      // accepted screen mixes into the result. The caption is captured by value because the loop
      // variable is gone by the time the button is pressed.
      opened.push_back(caption);
      return false;
    });
  }
  // The rows run in order on one window, and a choice made by one carries over to the next.
  // "消費税計算" on department 1 is refused in the second row but opens in the sixth, because "振替仕訳入力"
  // has chosen department 1 in between. Reordering the rows changes what they should expect.
  struct TCase {
    const char* button;
    int department;  // the grid's row
    bool opens;
    const char* message;  // shown instead, or null
  } const cases[] = {
      {"内　訳　表", 1, false, Tmain::NotTotallingText},
      {"消費税計算", 1, false, Tmain::NoBooksText},  // nothing chosen since opening
      {"繰越金設定", 1, false, Tmain::ChooseInputText},
      {"振替仕訳入力", 3, false, "ここは入力部門ではないので、選択できません。"},
      {"振替仕訳入力", 1, true, nullptr},
      {"消費税計算", 1, true, nullptr},  // department 1 is chosen now
      {"繰越金設定", 2, true, nullptr},
      {"内　訳　表", 3, true, nullptr},
      {"勘定科目設定", 1, true, nullptr},
  };
  FDM->heigouShow = 1;  // no chooser of combined departments in this test
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " on " + std::to_string(c.department));
    opened.clear();
    FSink.Shown.clear();
    // Stands for the user moving to that row of the grid before pressing the button.
    ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(c.department)), {}));
    FMain->Press(c.button);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    if (c.message != nullptr) {
      ASSERT_FALSE(FSink.Shown.empty());
      // Compares the first message, so further ones after it do not matter.
      EXPECT_EQ(FSink.Shown.front(), c.message);
    }
  }
}

// Keeps the addresses it is handed, so the test starts no browser.
class TRecordingOpener : public fw::TOpener {
public:
  bool Open(const std::string& pathOrUrl) override {
    Opened.push_back(pathOrUrl);
    return true;
  }
  std::vector<std::string> Opened;
};

TEST_F(StartupTest, WindowsOwnButtonsAskOrSayTheyAreNotOnLinux) {
  TRecordingOpener opener;
  // The previous opener is kept and put back at the end, because this one lives on the test's
  // stack and must not stay installed after it.
  fw::TOpener* previous = fw::InstallOpener(&opener);
  FMain->HomePage = "https://example.org/";
  FSink.Answer = fw::TMsgButton::Cancel;
  FMain->Press("HPを開く");
  EXPECT_TRUE(opener.Opened.empty());
  EXPECT_EQ(FSink.Shown.back(), Tmain::HomePageQuestion);
  FSink.Answer = fw::TMsgButton::Yes;
  FMain->Press("HPを開く");
  EXPECT_EQ(opener.Opened, std::vector<std::string>{"https://example.org/"});
  for (const char* button : {"バージョンアップ", "リモートメンテナンス"}) {
    // The list was cleared just before, so comparing the whole of it also proves that nothing else
    // was shown.
    FSink.Shown.clear();
    FMain->Press(button);
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{Tmain::NotOnLinuxText}) << button;
  }
  fw::InstallOpener(previous);
}

TEST_F(StartupTest, ExclusiveScreensWaitWhileTheBooksHeaderIsInUse) {
  PrepareProgramFolder();
  ASSERT_TRUE(Start());
  int opened = 0;
  FScreens.Register("按分比の設定", [&] { return ++opened, false; });
  // The module's own use of the books does not count against it: with no other cursor on the
  // header, the check passes.
  EXPECT_TRUE(FMain->ExclusiveChk());
  auto other = FDM->NewTable(FDM->Data(), "Head");
  // A second open cursor on "Head" plays another user of the books; closing it further down lets
  // the same button through.
  other->Open();
  FMain->Press("按分比の設定");
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(FSink.Shown.back(), Tmain::InUseText);
  other->Close();
  FMain->Press("按分比の設定");
  EXPECT_EQ(opened, 1);
}

TEST_F(StartupTest, ChangedDepartmentsReopenTheBooksAndTheChart) {
  PrepareProgramFolder();
  ASSERT_TRUE(Start());
  std::vector<std::string> opened;
  // Returning true reports a changed department list, which makes the window reopen the books and
  // go on to the chart screen by itself.
  FScreens.Register("部門登録", [&] {
    opened.push_back("部門登録");
    AddDepartments();
    return true;
  });
  FScreens.Register("勘定科目設定", [&] { return opened.push_back("勘定科目設定"), false; });
  FMain->Press("部門登録");
  EXPECT_EQ(opened, (std::vector<std::string>{"部門登録", "勘定科目設定"}));
  EXPECT_EQ(FDM->State().BumonNo, 0);  // the first row
  // Index 1 is the second row added by the screen, whose "F1" is 1. The state can hold it only if
  // the books were read again after the screen closed.
  EXPECT_EQ(FDM->State().BumonF1[1], 1);
}

}  // namespace
}  // namespace app
