// The corporation dialogs driven through their widgets: the name asked
// once, and the settings dialog's options, seal images, lines per slip and
// the refusal of a bad fiscal start.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <fstream>
#include <iterator>

#include "app/shell/dialogs/corporation_name_dialog.h"
#include "app/shell/dialogs/head_dialog.h"
#include "app/shell/dialogs/testing/dialogs_fixture.h"

namespace app {
namespace {

using fw::TMsgButton;

class CorporationDialogsTest : public testing::TDialogsFixture {
protected:
  // A small seal picture as a BMP file; its bytes.
  std::vector<uint8_t> WriteSeal(const std::string& path) {
    QImage seal(40, 40, QImage::Format_RGB32);
    seal.fill(Qt::white);
    QPainter painter(&seal);
    painter.setPen(QPen(Qt::red, 3));
    painter.drawEllipse(3, 3, 34, 34);
    // The painter is still in scope when the image is saved, so painting is ended explicitly
    // first.
    painter.end();
    EXPECT_TRUE(seal.save(QString::fromStdString(path), "BMP"));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Reads "image" + n from the first row of the data folder's Head, for instance "image2" for seal
  // 2. An empty result means that no seal is stored.
  std::vector<uint8_t> StoredSeal(int n) {
    auto head = FDM->NewTable(FDM->Data(), "Head");
    head->Open();
    head->First();
    return head->FieldByName("image" + std::to_string(n))->AsBytes();
  }
};

TEST_F(CorporationDialogsTest, NameIsAskedUntilOneIsTyped) {
  TSetUphoujinmeiDialog dialog(*FDM);
  // Mixes ASCII and full-width blanks, since both have to count as empty.
  dialog.NameEdit()->setText(QString::fromUtf8(" 　 "));
  Click(dialog.OkButton());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(HeadM("法人名"), "");
  dialog.NameEdit()->setText(QString::fromUtf8("ＮＰＯ法人　みどり会"));
  Click(dialog.OkButton());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(HeadM("法人名"), "ＮＰＯ法人　みどり会");
  EXPECT_EQ(FDM->State().Houjinmei, "ＮＰＯ法人みどり会");
}

TEST_F(CorporationDialogsTest, BadFiscalStartKeepsTheDialogOpenWithNothingStored) {
  TheadDialog dialog(*FDM, FSink);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "データパス名【" + FRoot + "data/】");
  EXPECT_EQ(dialog.size(), QSize(852, 600));
  EXPECT_TRUE(dialog.EliminationGroup()->isHidden());
  EXPECT_TRUE(dialog.LinesGroup()->isHidden());
  // A day that does not exist, a text without month and day, and an empty field. One dialog takes
  // all three in turn, which also shows that a refusal leaves it usable.
  for (const char* bad : {"2017/02/30", "令和元年", ""}) {
    SCOPED_TRACE(bad);
    FSink.Shown.clear();
    dialog.KisyuEdit()->setText(QString::fromUtf8(bad));
    // A valid entry next to the bad date: it must not be stored either, so the date has to be
    // checked before anything is written.
    dialog.SealTextEdit(1)->setText(QString::fromUtf8("理事長印"));
    Click(dialog.CloseButton());
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{Thead::BadDateText});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(FirstValue(FDM->Data(), "Head", "職印１"), "");
    EXPECT_EQ(FirstValue(FDM->Work(), "Head", "自期日"), "");
  }
}

TEST_F(CorporationDialogsTest, CloseStoresTheOptionsAndDerivesThePeriod) {
  {
    TheadDialog dialog(*FDM, FSink);
    dialog.KisyuEdit()->setText("2017/04/01");
    Choose(dialog.CalendarGroup(), 1);
    Choose(dialog.TaxGroup(), 2);
    dialog.UserPasswordEdit()->setText("1234");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(FDM->State().SeirekiFlg, 1);
  EXPECT_EQ(FDM->State().SyohizeiMode, 2);
  EXPECT_EQ(FirstValue(FDM->Data(), "Head", "PM3"), "2");
  EXPECT_EQ(HeadM("PM5"), "1234");
  auto work = FDM->NewTable(FDM->Work(), "Head");
  work->Open();
  work->First();
  EXPECT_EQ(work->FieldByName("自期日")->AsDateTime(), rtl::EncodeDate(2017, 4, 1));
  // The end is derived from the start: one year on, less a day, so 2017/04/01 gives 2018/03/31.
  EXPECT_EQ(work->FieldByName("至期日")->AsDateTime(), rtl::EncodeDate(2018, 3, 31));

  TheadDialog again(*FDM, FSink);
  EXPECT_EQ(again.KisyuEdit()->text().toStdString(), "2017/04/01");
  EXPECT_EQ(again.CalendarGroup()->ItemIndex(), 1);
  EXPECT_EQ(again.TaxGroup()->ItemIndex(), 2);
  EXPECT_EQ(again.UserPasswordEdit()->text().toStdString(), "1234");
}

TEST_F(CorporationDialogsTest, SealImagesAreShownAndStoredAsTheFilesBytes) {
  const std::vector<uint8_t> bytes = WriteSeal(FRoot + "seal.bmp");
  // Neither the name nor the content is that of a bitmap.
  std::ofstream(FRoot + "seal.png") << "not a bitmap";
  {
    TheadDialog dialog(*FDM, FSink);
    dialog.KisyuEdit()->setText("2017/04/01");
    dialog.ChooseBitmap = [this](QWidget*) { return FRoot + "seal.bmp"; };
    Click(dialog.LoadButton(2));
    Click(dialog.LoadButton(3));
    EXPECT_FALSE(dialog.SealImage(2)->pixmap().isNull());
    EXPECT_TRUE(dialog.SealImage(1)->pixmap().isNull());

    // Tries to load over seal 2, which already has a picture, to show that a refused file does not
    // clear it.
    dialog.ChooseBitmap = [this](QWidget*) { return FRoot + "seal.png"; };
    Click(dialog.LoadButton(2));
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{Thead::NotBitmapText});
    EXPECT_FALSE(dialog.SealImage(2)->pixmap().isNull());  // the loaded one stays

    FSink.Shown.clear();
    // One answer for each click on delete: No keeps the picture, Yes removes it.
    FSink.Answers = {TMsgButton::No, TMsgButton::Yes};
    Click(dialog.DeleteButton(3));
    EXPECT_FALSE(dialog.SealImage(3)->pixmap().isNull());
    Click(dialog.DeleteButton(3));
    EXPECT_TRUE(dialog.SealImage(3)->pixmap().isNull());
    // Parentheses, not braces: the vector holds the question twice, once per click.
    EXPECT_EQ(FSink.Shown, std::vector<std::string>(2, Thead::SealDeleteQuestion));
    dialog.accept();
  }
  // Compares with the whole file, so storing a re-encoded picture would fail even if it looked the
  // same.
  EXPECT_EQ(StoredSeal(2), bytes);
  EXPECT_TRUE(StoredSeal(3).empty());
  TheadDialog again(*FDM, FSink);
  EXPECT_FALSE(again.SealImage(2)->pixmap().isNull());
}

TEST_F(CorporationDialogsTest, NinetyNineLinesCannotBeTakenBack) {
  {
    TheadDialog dialog(*FDM, FSink);
    // isVisible is true only for widgets whose window is shown, so the check on the lines group
    // needs this.
    dialog.show();
    dialog.KisyuEdit()->setText("2017/04/01");
    QTest::mouseDClick(dialog.LinesLabel(), Qt::LeftButton);
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{Thead::LinesChoiceText});
    EXPECT_TRUE(dialog.LinesGroup()->isVisible());
    EXPECT_TRUE(dialog.LinesGroup()->isEnabled());
    // Entry 1 stands for 99 lines and entry 0 for 20.
    Choose(dialog.LinesGroup(), 1);
    dialog.accept();
  }
  EXPECT_EQ(FDM->State().DenpyoMaxLines, 99);

  FSink.Shown.clear();
  // This dialog opens with 99 already stored, so the same double click now brings the locked text
  // and a disabled group.
  TheadDialog dialog(*FDM, FSink);
  dialog.show();
  QTest::mouseDClick(dialog.LinesLabel(), Qt::LeftButton);
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{Thead::LinesLockedText});
  EXPECT_FALSE(dialog.LinesGroup()->isEnabled());
  // The fiscal-start label opens the group again; 20 still does not come back.
  QTest::mouseDClick(dialog.KisyuLabel(), Qt::LeftButton);
  EXPECT_TRUE(dialog.LinesGroup()->isEnabled());
  Choose(dialog.LinesGroup(), 0);
  dialog.accept();
  EXPECT_EQ(FDM->State().DenpyoMaxLines, 99);
}

TEST_F(CorporationDialogsTest, TaxHelpOpensTheMakersPage) {
  TheadDialog dialog(*FDM, FSink);
  QTest::mouseDClick(dialog.TaxHelpLabel(), Qt::LeftButton);
  // Stops the test here when nothing was opened, because the next line reads the first element.
  ASSERT_EQ(FOpener.Opened.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(FOpener.Opened[0].rfind(HELP_SITE, 0), 0u);
}

}  // namespace
}  // namespace app
