// The main window and the login dialog offscreen: the labels after the
// start, buttons greyed for screens not built and for a view-only login,
// clicks reaching their screens, the department grid, the hidden pack
// button, closing, and TPW's edit.
#include "app/shell/startup/qt/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/controls/lib_grid.h"
#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/startup/program_folder.h"
#include "app/shell/startup/qt/pw_dialog.h"
#include "app/shell/startup/screen_registry.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app {
namespace {

// Answers the login without a dialog. It ignores the preset and always returns a value, so a
// cancelled dialog is not covered by this fixture.
class TFixedPrompt : public TPasswordPrompt {
public:
  std::optional<std::string> Ask(const std::string&) override { return Entered; }
  std::string Entered = "8065";
};

// Gives each test its own folder tree with a prepared program folder and empty books. The window
// is built but not started, so a test can still register screens or change the password first.
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "app_mainw_XXXXXX").string();
    // mkdtemp writes the final name into pattern itself, so FRoot can be taken from it only
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    // Creates HeadM with the default user password, the one TFixedPrompt enters. The null argument
    // leaves out the template charts.
    TProgramFolder(*FDM, FSink, nullptr).Prepare();
    std::filesystem::create_directories(FRoot + "books");
    StoreDataFolder({FDM->State(), FDM->Program(), "", FSink}, FRoot + "books/");
    {
      auto headM = FDM->NewTable(FDM->Program(), "HeadM");
      headM->Open();
      // Edits the single row that Prepare appended. The name keeps the login from finding it
      // empty, and 22222 already has five digits, so it is entered just as stored.
      headM->Edit();
      headM->FieldByName("法人名")->SetAsString("特定非営利活動法人みつばち");
      headM->FieldByName("PM4")->SetAsInteger(22222);
      headM->Post();
    }
    FWindow = std::make_unique<TMainWindow>(*FDM, FSink, FScreens);
  }
  void TearDown() override {
    // The window refers to the data module and its grid shows one of the module's tables, so it
    // has to go first.
    FWindow.reset();
    FDM.reset();
    // The engine registry outlives the fixture; it is put back so that the next test can start
    // with other folders.
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }

  // Adds codes 0 to 2, of which code 0 has F1 = 0 and the others 1. The rows go in through a
  // separate table, so the tests call OpenData afterwards to bring them to the grid.
  void AddDepartments() {
    auto bumon = FDM->NewTable(FDM->Data(), "BUMON");
    bumon->Open();
    const char* names[] = {"按分", "本部", "事業"};
    for (int code = 0; code < 3; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(names[code]);
      bumon->FieldByName("F1")->SetAsInteger(code == 0 ? 0 : 1);
      bumon->Post();
    }
  }

  std::string FRoot;
  testing::TRecordingSink FSink;
  TScreenRegistry FScreens;
  TFixedPrompt FPrompt;
  std::unique_ptr<TDM> FDM;
  std::unique_ptr<TMainWindow> FWindow;
};

TEST_F(MainWindowTest, StartShowsTheBooksAndGreysScreensNotBuilt) {
  int opened = 0;
  // The comma operator counts the call and then returns false. The window already exists but holds
  // the registry by reference, so the refresh in Start sees this screen.
  FScreens.Register("振替仕訳入力", [&] { return ++opened, false; });
  ASSERT_TRUE(FWindow->Start(FPrompt));
  const QString path = QString::fromStdString("データパス名【" + FRoot + "books/】");
  EXPECT_EQ(FWindow->LabelPath()->text(), path);
  EXPECT_EQ(FWindow->windowTitle(), path);
  EXPECT_EQ(FWindow->L1()->text(), QString::fromUtf8("特定非営利活動法人みつばち"));

  QPushButton* ledger = FWindow->Button("総勘定元帳");
  ASSERT_NE(ledger, nullptr);
  EXPECT_FALSE(ledger->isEnabled());
  EXPECT_EQ(ledger->toolTip(), QString::fromUtf8("準備中"));
  QPushButton* entry = FWindow->Button("振替仕訳入力");
  EXPECT_TRUE(entry->isEnabled());
  EXPECT_TRUE(entry->toolTip().isEmpty());

  // The click reaches the screen once the grid's row is an input department.
  AddDepartments();
  FWindow->Model().OpenData();
  FWindow->show();
  // Code 2 has F1 = 1, which makes it an input department; the click must also carry its number
  // into BumonNo.
  ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(2)), {}));
  QTest::mouseClick(entry, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(FDM->State().BumonNo, 2);
}

TEST_F(MainWindowTest, ViewOnlyLoginGreysEveryButtonThatChangesTheBooks) {
  for (const TMenuButton& button : Tmain::Buttons()) {
    // With every screen registered, a grey button can only come from the view-only login, not from
    // a screen that is not built.
    FScreens.Register(button.Caption, [] { return false; });
  }
  FPrompt.Entered = "22222";
  ASSERT_TRUE(FWindow->Start(FPrompt));
  int greyed = 0;
  for (const TMenuButton& button : Tmain::Buttons()) {
    QPushButton* widget = FWindow->Button(button.Caption);
    ASSERT_NE(widget, nullptr) << button.Caption;
    // Left out of both the comparison and the count.
    if (std::string(button.Caption) == "HPを開く") continue;
    EXPECT_EQ(widget->isEnabled(), !Tmain::EditsBooks(button.Caption)) << button.Caption;
    greyed += !widget->isEnabled();
  }
  // The loop only compares the window with EditsBooks itself; the fixed number also catches a
  // change in what EditsBooks answers.
  EXPECT_EQ(greyed, 13);
}

TEST_F(MainWindowTest, DepartmentGridShowsTheBooksDepartments) {
  ASSERT_TRUE(FWindow->Start(FPrompt));
  FWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  AddDepartments();
  FWindow->Model().OpenData();
  QCoreApplication::processEvents();  // the grid fits its rows to its height
  fw::TDataSetModel& model = FWindow->Grid()->Model();
  // Checks the model against Qt's rules for item models and aborts at the first breach.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
            QString::fromUtf8("部門No"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
            QString::fromUtf8("区　　分　　名"));
  // A lower bound, since the number of rows also depends on the grid's height. Row 1 below is the
  // second department, code 1.
  ASSERT_GE(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), QString::fromUtf8("本部"));

  // Leaving the grid remembers its row for the next visit of the main page.
  ASSERT_TRUE(FDM->BumonTB().Locate("code", fw::Variant(int32_t(2)), {}));
  // Called directly, so the result does not depend on focus events from the window system.
  FWindow->Model().DBGrid1Exit();
  EXPECT_EQ(FWindow->Model().memoBID, "2");
  // The main page has to be left first, because currentChanged is emitted only when the index
  // really changes.
  FWindow->Pages()->setCurrentIndex(int(TMainPage::Auxiliary));
  EXPECT_EQ(FWindow->Pages()->currentIndex(), int(TMainPage::Auxiliary));
  FWindow->Model().OpenData();  // as after the new fiscal year: the remembered row
  // Reopening has put the cursor back on code 0, so the 2 expected below can only come from
  // memoBID.
  ASSERT_EQ(FDM->BumonTB().FieldByName("code")->AsInteger(), 0);
  FWindow->Pages()->setCurrentIndex(int(TMainPage::Main));
  EXPECT_EQ(FDM->BumonTB().FieldByName("code")->AsInteger(), 2);
}

TEST_F(MainWindowTest, FirstPageWithoutDepartmentsStaysThere) {
  ASSERT_TRUE(FWindow->Start(FPrompt));
  // Drops whatever the start has shown, so the message checked below belongs to the page change.
  FSink.Shown.clear();
  FWindow->Pages()->setCurrentIndex(int(TMainPage::Auxiliary));
  // The change was made as a user makes it, with FSelecting false; the model then sends the window
  // back to the first page.
  EXPECT_EQ(FWindow->Pages()->currentIndex(), int(TMainPage::Initial));
  ASSERT_FALSE(FSink.Shown.empty());
  EXPECT_EQ(FSink.Shown.back(), "初期設定メニューの部門登録を行ってください。");
}

TEST_F(MainWindowTest, PackButtonAppearsOnlyAfterTheHiddenLabelIsDoubleClicked) {
  ASSERT_TRUE(FWindow->Start(FPrompt));
  FWindow->show();
  QPushButton* pack = FWindow->Button(Tmain::PackButton);
  // isHidden asks for the button's own flag. isVisible would be false in any case, because the
  // button's page is not the current one.
  EXPECT_TRUE(pack->isHidden());
  QTest::mouseDClick(FWindow->Label8(), Qt::LeftButton);
  EXPECT_FALSE(pack->isHidden());
}

TEST_F(MainWindowTest, ClosingTheWindowDeletesTheMarker) {
  ASSERT_TRUE(FWindow->Start(FPrompt));
  const std::string marker = FRoot + "prog/$$$$$";
  // Shows that the start made the marker; otherwise its absence after closing would prove nothing.
  EXPECT_TRUE(std::filesystem::exists(marker));
  FWindow->show();
  FWindow->close();
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(PasswordDialogTest, EditTakesFiveHiddenCharactersAndOkReturnsThem) {
  TPW dialog;
  dialog.SetPreset("8065");
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("ユーザーパスワード入力"));
  EXPECT_EQ(dialog.Edit1()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.Edit1()->selectedText(), QStringLiteral("8065"));
  dialog.Edit1()->clear();
  // Seven keys are typed and the length limit drops the last two. text() gives the real
  // characters, not the masked ones.
  QTest::keyClicks(dialog.Edit1(), "1234567");
  EXPECT_EQ(dialog.Edit1()->text(), QStringLiteral("12345"));

  TQtPasswordPrompt prompt;
  // Ask blocks in exec(), so the typing is queued beforehand and runs inside the dialog's own
  // event loop.
  QTimer::singleShot(0, [] {
    auto* shown = dynamic_cast<TPW*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    QTest::keyClicks(shown->Edit1(), "5917");  // replaces the selected preset
    QTest::mouseClick(shown->OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(prompt.Ask("8065"), std::optional<std::string>("5917"));
}

}  // namespace
}  // namespace app
