// The upgrade of older books: the conversion of the old department layout,
// chosen by the layout itself. (The file-format upgrade is the engine's and
// tested there with byte-written old tables.)
#include "app/shell/table_upgrade.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

class KorvalVupTest : public testing::TShellFixture {
protected:
  void SetUp() override {
    TShellFixture::SetUp();
    TMakeTable(*FProgram, *FData, *FWork, FSink).MkTableA();
  }

  // Departments 0 (pseudo), 1 and 2 input, 3 unnamed, 4 totalling at level 1;
  // account 100 carries ratios, 200 does not.
  void WriteOldLayout() {
    auto bumon = Table(*FData, "BUMON");
    bumon->Open();
    struct {
      int code;
      const char* name;
      int f1;
    } const departments[] = {{0, "按分", 0}, {1, "東", 1}, {2, "西", 1}, {3, "", 1}, {4, "計", 2}};
    for (const auto& d : departments) {
      bumon->Append();
      bumon->FieldByName("code")->SetAsInteger(d.code);
      bumon->FieldByName("Bumonmei")->SetAsString(d.name);
      if (d.f1 != 0) bumon->FieldByName("F1")->SetAsInteger(d.f1);
      bumon->Post();
    }
    auto kamoku = Table(*FData, "kamoku");
    kamoku->Open();
    for (const char* code : {"100", "200"}) {
      kamoku->Append();
      kamoku->FieldByName("code")->SetAsString(code);
      kamoku->FieldByName("科目名")->SetAsString(std::string("科目") + code);
      kamoku->FieldByName("FlgB")->SetAsInteger(code[0] == '1' ? 2 : 1);
      kamoku->FieldByName("A00")->SetAsInteger(1000);
      kamoku->FieldByName("A01")->SetAsInteger(300);
      kamoku->FieldByName("A02")->SetAsInteger(700);
      kamoku->Post();
    }
  }
};

// The folder's files are all of the current format (an earlier run was cut
// off after upgrading them): the old layout is still converted, once.
TEST_F(KorvalVupTest, ConvertsTheOldLayoutWhateverTheFileFormat) {
  WriteOldLayout();
  TKorvalVup vup(*FProgram, *FData, *FWork, FSink);
  ASSERT_TRUE(vup.OldLayout());
  vup.KorvalVUP2();
  EXPECT_FALSE(vup.OldLayout());
  vup.KorvalVUP2();  // a second run changes nothing

  auto ratios = Table(*FData, "anbunwari");
  ratios->Open();
  ASSERT_EQ(ratios->RecordCount(), 1);
  ratios->First();
  EXPECT_EQ(ratios->FieldByName("code")->AsString(), "100");
  EXPECT_EQ(ratios->FieldByName("FlgB")->AsInteger(), 2);
  EXPECT_EQ(ratios->FieldByName("合計")->AsInteger(), 1000);
  EXPECT_EQ(ratios->FieldByName("bumon1")->AsInteger(), 300);
  EXPECT_EQ(ratios->FieldByName("bumon2")->AsInteger(), 700);
  EXPECT_EQ(ratios->FieldByName("bumon4")->AsInteger(), 0);
  EXPECT_EQ(ratios->FindField("bumon3"), nullptr);

  auto bumon = Table(*FData, "BUMON");
  bumon->Open();
  struct {
    int code;
    bool f1Null;
    int f1, f4;
  } const expected[] = {{0, true, 0, 0}, {1, false, 1, 2}, {2, false, 1, 2}, {4, true, 0, 1}};
  ASSERT_EQ(bumon->RecordCount(), 4);
  bumon->First();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.code);
    EXPECT_EQ(bumon->FieldByName("code")->AsInteger(), e.code);
    EXPECT_EQ(bumon->FieldByName("F1")->IsNull(), e.f1Null);
    if (!e.f1Null) {
      EXPECT_EQ(bumon->FieldByName("F1")->AsInteger(), e.f1);
    }
    if (e.code != 0) {
      EXPECT_EQ(bumon->FieldByName("F4")->AsInteger(), e.f4);
    }
    bumon->Next();
  }
}

}  // namespace
}  // namespace app
