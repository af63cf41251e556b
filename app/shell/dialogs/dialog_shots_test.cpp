// Pictures of the six dialogs over a temporary folder made by the schema,
// to look at their captions, grids and options: with SHELL_DIALOG_SHOTS
// naming a folder, each dialog is shown on sample books and saved there as
// a PNG, its caption drawn above it. Skipped otherwise.
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell/dialogs/bumon_in_out_dialog.h"
#include "app/shell/dialogs/corporation_name_dialog.h"
#include "app/shell/dialogs/data_backup_dialog.h"
#include "app/shell/dialogs/data_path_dialog.h"
#include "app/shell/dialogs/head_dialog.h"
#include "app/shell/dialogs/path_rec_dialog.h"
#include "app/shell/dialogs/testing/dialogs_fixture.h"
#include "app/shell/folder_schema.h"

namespace app {
namespace {

class DialogShotsTest : public testing::TDialogsFixture {
protected:
  // The skip returns before the base SetUp, so without the variable no sample folder is built and
  // GoogleTest leaves the test body out. The order of the last three calls matters: the samples
  // need the data module of the base fixture, and the seals are drawn in the application font
  // chosen just before.
  void SetUp() override {
    const char* folder = std::getenv("SHELL_DIALOG_SHOTS");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "SHELL_DIALOG_SHOTS is not set";
    // Save() joins this directly with the picture's name, so the separator has to be here.
    FShots = std::string(folder) + "/";
    std::filesystem::create_directories(FShots);
    TDialogsFixture::SetUp();
    UseIpaGothic();
    FillSamples();
  }

  // The IPA Gothic face, so Japanese never falls back to another font.
  static void UseIpaGothic() {
    for (const char* file : {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                             "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"}) {
      const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file));
      // A negative id means that the font could not be loaded, so the next path is tried. When
      // neither loads, the application font is left as it was.
      if (id < 0) continue;
      QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
      font.setPixelSize(13);
      QApplication::setFont(font);
      return;
    }
  }

  // A red seal with one character, as the bytes of a BMP file.
  std::vector<uint8_t> Seal(const char* text) {
    QImage seal(60, 60, QImage::Format_RGB32);
    seal.fill(Qt::white);
    QPainter painter(&seal);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 0, 0), 4));
    painter.drawEllipse(4, 4, 52, 52);
    QFont font = QApplication::font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(seal.rect(), Qt::AlignCenter, QString::fromUtf8(text));
    // The painter must let go of the image before it is saved, because QPainter may not be active
    // on an image that is being read elsewhere.
    painter.end();
    // Each call overwrites the same file; that works because the bytes are read back before the
    // function returns.
    const std::string path = FRoot + "seal.bmp";
    seal.save(QString::fromStdString(path), "BMP");
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy the bytes unformatted; formatted reading would drop those that
    // look like white space.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void FillSamples() {
    auto headM = FDM->NewTable(FDM->Program(), "HeadM");
    headM->Open();
    headM->Append();
    headM->FieldByName("法人名")->SetAsString("ＮＰＯ法人　みどり会");
    headM->FieldByName("PathName1")->SetAsString(FRoot + "data/");
    headM->FieldByName("PathName2")->SetAsString(FRoot + "保存");
    headM->FieldByName("PathName3")->SetAsString("branch/");
    headM->FieldByName("PM5")->SetAsInteger(8065);
    headM->Post();

    // The PathRec table is created here when missing, since it has to exist before it can be
    // opened and filled.
    TFolderSchema schema(FDM->Program(), TSchemaFolder::Program);
    schema.CreateIfMissing(schema.Definition("PathRec"));
    auto years = FDM->NewTable(FDM->Program(), "PathRec");
    years->Open();
    const char* names[] = {"２０１６年度会計", "２０１７年度会計", "２０１８年度会計"};
    for (int no = 1; no <= 3; ++no) {
      years->Append();
      years->FieldByName("No")->SetAsInteger(no);
      years->FieldByName("会計年度")->SetAsString(names[no - 1]);
      // Years 1 and 2 get the relative names "2016/" and "2017/" (2015 + no). Year 3 gets the same
      // folder as PathName1 above, so the list has a row for the current books.
      years->FieldByName("データパス名")
          ->SetAsString(no == 3 ? FRoot + "data/" : std::to_string(2015 + no) + "/");
      years->Post();
    }

    auto bumon = FDM->NewTable(FDM->Data(), "BUMON");
    bumon->Open();
    const char* departments[] = {"自動按分", "本部", "東支所", "西支所", "訪問介護事業"};
    for (int code = 0; code < 5; ++code) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(code);
      bumon->FieldByName("Bumonmei")->SetAsString(departments[code]);
      if (code == 2 || code == 3) bumon->FieldByName("F15")->SetAsInteger(1);
      bumon->Post();
    }

    // Head is edited in its first row, not appended to, so that row must already be there when the
    // samples are filled.
    auto head = FDM->NewTable(FDM->Data(), "Head");
    head->Open();
    head->First();
    head->Edit();
    head->FieldByName("会計期首")->SetAsDateTime(rtl::EncodeDate(2017, 4, 1));
    head->FieldByName("職印１")->SetAsString("理事長印");
    head->FieldByName("職印２")->SetAsString("会計責任者");
    head->FieldByName("image1")->SetAsBytes(Seal("理"));
    head->FieldByName("image2")->SetAsBytes(Seal("会"));
    head->Post();
  }

  // The dialog as shown, with its caption in a bar above it.
  void Save(QDialog& dialog, const char* name) {
    // grab() paints only the widget without the window's frame, which is why the caption is drawn
    // by hand from windowTitle(). Events are processed twice because handling the first round can
    // post further layout and paint events.
    dialog.show();
    QApplication::processEvents();
    QApplication::processEvents();
    const QPixmap body = dialog.grab();
    constexpr int BAR = 28;
    // The picture is BAR pixels taller than the dialog, and the body starts below the bar: a
    // dialog 600 high gives an image 628 high.
    QImage shot(body.width(), body.height() + BAR, QImage::Format_RGB32);
    shot.fill(QColor(40, 70, 140));
    QPainter painter(&shot);
    painter.setPen(Qt::white);
    painter.setFont(QApplication::font());
    painter.drawText(QRect(8, 0, body.width() - 16, BAR), Qt::AlignVCenter | Qt::AlignLeft,
                     dialog.windowTitle());
    painter.drawPixmap(0, BAR, body);
    painter.end();
    const std::string path = FShots + name + ".png";
    // An EXPECT rather than an ASSERT, so one failed file does not keep the remaining dialogs from
    // being saved.
    EXPECT_TRUE(shot.save(QString::fromStdString(path))) << path;
    // Hiding does not go through done(), so a dialog that stores its fields on closing writes
    // nothing into the samples that the next one shows.
    dialog.hide();
  }

  std::string FShots;
};

// Each dialog has its own block and is destroyed before the next one is built over the same
// tables.
TEST_F(DialogShotsTest, SavesEveryDialog) {
  {
    TDataPathDialog dialog(Context());
    Save(dialog, "data_path");
  }
  {
    TPathRecDialog dialog(Context());
    Save(dialog, "path_rec");
  }
  {
    TdataBackUpBDialog dialog(Context());
    Save(dialog, "data_backup");
  }
  {
    TBumonInOutDialog dialog(Context(), FDM->Data());
    Save(dialog, "bumon_in_out");
  }
  {
    TSetUphoujinmeiDialog dialog(*FDM);
    Save(dialog, "corporation_name");
  }
  {
    TheadDialog dialog(*FDM, FSink);
    Save(dialog, "head");
  }
}

}  // namespace
}  // namespace app
