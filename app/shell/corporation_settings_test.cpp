// The corporation's settings: the name asked once, the header dialog's
// stores, the period it derives, the seal images and the refusals.
#include "app/shell/corporation_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell/data_module.h"
#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

using korval::TKORVALTable;

// Gives each test its own temporary folder tree and a TDM whose databases point into it. The
// tables are created without rows, so a test that expects an empty header is looking at what the
// dialog did, not at leftovers.
class CorporationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the real name over the six X characters in place, so the pattern is a mutable
    // string and FRoot is built from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "app_corp_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FRoot = pattern + "/";
    std::filesystem::create_directories(FRoot + "prog/WKData");
    std::filesystem::create_directories(FRoot + "data");
    FDM = std::make_unique<TDM>(FRoot + "prog/", FRoot + "tmp/", FSink);
    FDM->State().DataPathName = FRoot + "data/";
    FDM->State().WorkPathName = FRoot + "prog/WKData/";
    // Hands the two folder names just set in State() to the data and work databases, so it has to
    // run after those assignments and before the tables are made.
    FDM->DataPath();
    TMakeTable make(FDM->Program(), FDM->Data(), FDM->Work(), FSink);
    make.MkheadM();
    make.MkTableA();
    make.MkTableW();
  }
  void TearDown() override {
    // The module goes before the engine registry is put back to its defaults and before the folder
    // is deleted, so no database is still held when its files disappear.
    FDM.reset();
    korval::GetEngineRegistry().SetActive(false);
    korval::GetEngineRegistry().SetDefaults();
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
  // Opens a new table object on its first row, so a test reads what was posted rather than a
  // dialog's own copy.
  std::unique_ptr<TKORVALTable> First(korval::TKORVALDatabase& database, const char* name) {
    std::unique_ptr<TKORVALTable> table = FDM->NewTable(database, name);
    table->Open();
    table->First();
    return table;
  }

  std::string FRoot;
  testing::TRecordingSink FSink;
  std::unique_ptr<TDM> FDM;
};

TEST_F(CorporationTest, NameIsStoredAsTypedAndHeldWithoutBlanks) {
  TSetUphoujinmei dialog(*FDM);
  // Two half-width blanks around a full-width one: both kinds must count as nothing typed.
  EXPECT_FALSE(dialog.Ok(" 　 "));
  EXPECT_TRUE(First(FDM->Program(), "HeadM")->IsEmpty());
  EXPECT_TRUE(dialog.Ok("ＮＰＯ法人　みどり会"));
  EXPECT_EQ(First(FDM->Program(), "HeadM")->FieldByName("法人名")->AsString(),
            "ＮＰＯ法人　みどり会");
  EXPECT_EQ(FDM->State().Houjinmei, "ＮＰＯ法人みどり会");
}

TEST_F(CorporationTest, CloseStoresOptionsAndDerivesThePeriod) {
  Thead dialog(*FDM, FSink);
  dialog.FormShow();
  EXPECT_TRUE(dialog.ShowLinesPerSlip());
  dialog.KisyuText = "2017/04/01";
  dialog.Calendar = 1;
  dialog.LinesPerSlip = 1;
  dialog.UserPassword = "1234";
  ASSERT_TRUE(dialog.FormClose());
  EXPECT_EQ(FDM->State().DenpyoMaxLines, 99);
  EXPECT_EQ(FDM->State().SeirekiFlg, 1);
  auto work = First(FDM->Work(), "Head");
  // The start day plus twelve months is 2018/04/01, and one day less gives the end of the period.
  EXPECT_EQ(work->FieldByName("自期日")->AsDateTime(), rtl::EncodeDate(2017, 4, 1));
  EXPECT_EQ(work->FieldByName("至期日")->AsDateTime(), rtl::EncodeDate(2018, 3, 31));
  // This is "PM5" of "HeadM", the user password as a number; "PM5" of the books' header holds the
  // lines per slip.
  EXPECT_EQ(First(FDM->Program(), "HeadM")->FieldByName("PM5")->AsInteger(), 1234);

  // 99 lines cannot be taken back.
  Thead again(*FDM, FSink);
  again.FormShow();
  EXPECT_FALSE(again.ShowLinesPerSlip());
  EXPECT_EQ(FSink.Shown.back(), Thead::LinesLockedText);
  // Sets the field directly, past the locked group, to show that FormClose itself keeps the stored
  // 99 lines.
  again.LinesPerSlip = 0;
  again.KisyuText = "2016/02/29";
  ASSERT_TRUE(again.FormClose());
  EXPECT_EQ(FDM->State().DenpyoMaxLines, 99);
  // Twelve months after 29 February 2016 is already 28 February 2017, so no further day is taken
  // off.
  EXPECT_EQ(First(FDM->Work(), "Head")->FieldByName("至期日")->AsDateTime(),
            rtl::EncodeDate(2017, 2, 28));
}

// A refused close stores nothing: the header keeps its earlier values.
TEST_F(CorporationTest, BadDateOrPasswordIsRefusedAndNothingStored) {
  // An impossible day, an empty text and an era year each fail the date check. The last case has a
  // valid date, so only its password can cause the refusal.
  struct {
    const char* date;
    const char* password;
    const char* message;
  } const cases[] = {
      {"2017/02/30", "", Thead::BadDateText},
      {"", "", Thead::BadDateText},
      {"平成29年", "", Thead::BadDateText},
      {"2017/04/01", "12a4", "パスワードは数字で入力してください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    Thead dialog(*FDM, FSink);
    dialog.FormShow();
    dialog.KisyuText = c.date;
    dialog.UserPassword = c.password;
    // Differs from the stored calendar, so a partly stored close would show up as SeirekiFlg 1.
    dialog.Calendar = 1;
    FSink.Shown.clear();
    EXPECT_FALSE(dialog.FormClose());
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(FSink.Shown[0], c.message);
    EXPECT_TRUE(First(FDM->Data(), "Head")->IsEmpty());
    EXPECT_EQ(FDM->State().SeirekiFlg, 0);
  }
}

TEST_F(CorporationTest, SealImagesAreStoredAsTheFilesBytes) {
  const std::string bmp = FRoot + "seal.bmp";
  // Zero bytes and 0xFF would not survive being treated as text, so equality at the end shows that
  // the image is kept byte for byte.
  const std::string bytes = std::string("BM") + std::string(60, '\0') + "\xff\x01";
  std::ofstream(bmp, std::ios::binary) << bytes;
  std::ofstream(FRoot + "seal.png", std::ios::binary) << "\x89PNG\r\n\x1a\n0000000000";
  Thead dialog(*FDM, FSink);
  dialog.FormShow();
  dialog.KisyuText = "2017/04/01";
  EXPECT_FALSE(dialog.LoadSeal(2, FRoot + "seal.png"));
  EXPECT_EQ(FSink.Shown.back(), Thead::NotBitmapText);
  EXPECT_FALSE(dialog.LoadSeal(2, FRoot + "missing.bmp"));
  ASSERT_TRUE(dialog.LoadSeal(2, bmp));
  ASSERT_TRUE(dialog.FormClose());
  const std::vector<uint8_t> stored = First(FDM->Data(), "Head")->FieldByName("image2")->AsBytes();
  EXPECT_EQ(std::string(stored.begin(), stored.end()), bytes);

  // A second dialog has to get the seal from the stored header, since it shares no fields with the
  // first.
  Thead again(*FDM, FSink);
  again.FormShow();
  EXPECT_EQ(again.Seal(2).size(), bytes.size());
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(again.DeleteSeal(2));
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(again.DeleteSeal(2));
  ASSERT_TRUE(again.FormClose());
  // A deleted seal is stored as null, not left with its earlier bytes.
  EXPECT_TRUE(First(FDM->Data(), "Head")->FieldByName("image2")->IsNull());
}

}  // namespace
}  // namespace app
