// The new-year dialog driven through its widget on real books: what it
// proposes, a completed run with its gauge, a refused path, and cancel.
// With NEWYEAR_DIALOG_SHOTS naming a folder it also saves a picture of the
// dialog there.
#include "app/totals/newyear/qt/shinnendo_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/shell/data_path.h"
#include "app/totals/newyear/new_year.h"
#include "app/totals/newyear/testing/new_year_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::totals::newyear {
namespace {

// Starts each test with the dialog shown and active over the fixture's books. The model reports to
// FSink, so a test sets the answer there and reads the messages back from it.
class ShinnendoDialogTest : public testing::TNewYearFixture {
protected:
  void SetUp() override {
    TNewYearFixture::SetUp();
    FModel = std::make_unique<TShinnendo>(*FDM, FSink);
    FDialog = std::make_unique<TShinnendoDialog>(*FModel);
    FDialog->show();
    FDialog->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus check depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
  }
  void TearDown() override {
    // The dialog's destructor clears a callback in the model, so the dialog goes first, then the
    // model, then the books beneath both.
    FDialog.reset();
    FModel.reset();
    TNewYearFixture::TearDown();
  }
  void Type(const std::string& path) {
    // The field already holds the old folder; with everything selected the typed keys replace it
    // instead of being added to it.
    FDialog->PathEdit()->selectAll();
    QTest::keyClicks(FDialog->PathEdit(), QString::fromStdString(path));
  }

  std::unique_ptr<TShinnendo> FModel;
  std::unique_ptr<TShinnendoDialog> FDialog;
};

// The fixture's year begins on 1 April, so the proposed last day is 31 March 2026.
TEST_F(ShinnendoDialogTest, ProposesTheCurrentFolderAndTheYearsLastDay) {
  EXPECT_EQ(FDialog->windowTitle().toStdString(), "データパス名【" + FOldFolder + "】");
  EXPECT_EQ(FDialog->OldFolderLabel()->text().toStdString(), FOldFolder);
  EXPECT_EQ(FDialog->PathEdit()->text().toStdString(), FOldFolder);
  EXPECT_EQ(FDialog->DateField(0)->value(), 2026);
  EXPECT_EQ(FDialog->DateField(1)->value(), 3);
  EXPECT_EQ(FDialog->DateField(2)->value(), 31);
  EXPECT_EQ(QApplication::focusWidget(), FDialog->PathEdit());
}

TEST_F(ShinnendoDialogTest, ExecuteRunsTheYearAndCloses) {
  FSink.Answer = fw::TMsgButton::Yes;
  Type(FNewFolder);
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FDialog->result(), QDialog::Accepted);
  EXPECT_TRUE(FDialog->Completed()) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
  EXPECT_EQ(FDialog->Gauge()->value(), FDialog->Gauge()->maximum());
  // The path is typed without a closing slash and stored with one.
  EXPECT_EQ(StoredDataFolder(Context()), FNewFolder + "/");
}

// The question mark makes the model refuse the path. The dialog still ends with Accepted, so only
// Completed() tells this run from a good one.
TEST_F(ShinnendoDialogTest, ARefusedPathClosesWithTheOldBooksCurrent) {
  FSink.Answer = fw::TMsgButton::Yes;
  Type(FRoot + "20?6");
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FDialog->result(), QDialog::Accepted);
  EXPECT_FALSE(FDialog->Completed());
  EXPECT_EQ(FSink.Shown.back(), TShinnendo::BadPathText);
  EXPECT_EQ(StoredDataFolder(Context()), FOldFolder);
}

TEST_F(ShinnendoDialogTest, CancelRunsNothing) {
  QTest::mouseClick(FDialog->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(FDialog->result(), QDialog::Rejected);
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_FALSE(std::filesystem::exists(FNewFolder));
}

TEST_F(ShinnendoDialogTest, Picture) {
  const char* folder = std::getenv("NEWYEAR_DIALOG_SHOTS");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "NEWYEAR_DIALOG_SHOTS is not set";
  const int id = QFontDatabase::addApplicationFont(
      QString::fromUtf8("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
  // The font is set before the dialog below is built, because the banner derives its size from it:
  // 13 pixels give 19. Without the font file the default font stays.
  if (id >= 0) {
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(13);
    QApplication::setFont(font);
  }
  // This second dialog takes over the model's OnProgress from FDialog and clears it when it goes,
  // so no run should follow in this test.
  TShinnendoDialog dialog(*FModel);
  dialog.show();
  QTest::qWait(50);
  EXPECT_TRUE(dialog.grab().save(QString::fromUtf8(folder) + "/shinnendo.png"));
}

}  // namespace
}  // namespace app::totals::newyear
