// The upgrade of older books: a folder of tables in the engine's "3.00"
// format carried to the current one, and the conversion of the old
// department layout, chosen by the layout itself.
#include "app/shell/table_upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/make_table.h"
#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_table.h"
#include "engine/components/testing/old_format_books.h"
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

using korval::testing::TOldBookTable;
using korval::testing::TOldColumn;
using korval::testing::TOldColumnType;
using korval::testing::WriteOldFormatTable;

// Books as an older release left them, every table in the "3.00" format:
// the ratios in the chart of accounts ("A00" the total, "A01" … the named
// departments in code order), the levels in "BUMON"."F1", an "anbunwari"
// without rows, and the old work journal in the work folder.
class OldBooksTest : public testing::TShellFixture {
protected:
  void WriteOldBooks() {
    const auto S = TOldColumnType::SmallInt;
    const auto I = TOldColumnType::Integer;
    const auto V = TOldColumnType::String;
    TOldBookTable kamoku;
    kamoku.Columns = {{"code", V, 5}, {"科目名", V, 40}, {"FlgA", S}, {"FlgB", S}, {"FlgC", S}};
    for (const char* ratio : {"A00", "A01", "A02", "A03", "A04"})
      kamoku.Columns.push_back({ratio, S});
    kamoku.Key = {"code"};
    kamoku.Rows = {
        {"100", "現金", 0, 1, 0, 0, 0, 0, 0, 0},
        {"500", "事業収入", 0, 2, 1, 1000, 250, 250, 250, 250},
        {"600", "人件費", 0, 3, 0, 1000, 400, 300, 200, 100},
    };
    WriteOldFormatTable(DataFolder(), "kamoku", kamoku);

    TOldBookTable bumon;
    bumon.Columns = {{"code", I}, {"Bumonmei", V, 40}, {"F1", I}};
    bumon.Key = {"code"};
    bumon.Rows = {{0, "按分", {}}, {1, "東", 1}, {2, "西", 1},
                  {3, "", 1},      {4, "北", 1}, {5, "計", 2}};
    WriteOldFormatTable(DataFolder(), "BUMON", bumon);

    TOldBookTable anbunwari;
    anbunwari.Columns = {{"code", V, 5}, {"科目名", V, 40}, {"FlgA", I},
                         {"FlgB", I},    {"FlgC", I},       {"合計", I}};
    anbunwari.Key = {"code"};
    WriteOldFormatTable(DataFolder(), "anbunwari", anbunwari);

    TOldBookTable journal;
    journal.Columns = {{"SNo", I}, {"Sub_No", I}, {"tekiyou1", V, 40}};
    journal.Key = {"SNo", "Sub_No"};
    journal.Rows = {{1, 1, "旧い仕訳"}};
    WriteOldFormatTable(WorkFolder(), "denpyou1", journal);
  }

  std::string VersionOf(korval::TKORVALDatabase& database, const std::string& name) {
    return Table(database, name)->Info().VersionNum();
  }

  // The old layout converted: one "anbunwari" row per account of "FlgB"
  // 2 and above with the old ratios, the unnamed department gone, the
  // levels moved to "F4".
  void ExpectConverted() {
    auto ratios = Table(*FData, "anbunwari");
    ratios->Open();
    EXPECT_EQ(ratios->FindField("bumon3"), nullptr);
    struct {
      const char* code;
      int flgB, total, shares[4];
    } const rows[] = {{"500", 2, 1000, {250, 250, 250, 250}},
                      {"600", 3, 1000, {400, 300, 200, 100}}};
    ASSERT_EQ(ratios->RecordCount(), 2);
    ratios->First();
    for (const auto& row : rows) {
      SCOPED_TRACE(row.code);
      EXPECT_EQ(ratios->FieldByName("code")->AsString(), row.code);
      EXPECT_EQ(ratios->FieldByName("FlgB")->AsInteger(), row.flgB);
      EXPECT_EQ(ratios->FieldByName("合計")->AsInteger(), row.total);
      const char* const columns[] = {"bumon1", "bumon2", "bumon4", "bumon5"};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ratios->FieldByName(columns[k])->AsInteger(), row.shares[k]) << columns[k];
      }
      ratios->Next();
    }

    // From the last row back: the total at old level 2 takes level 1, the
    // input departments below it level 2.
    auto bumon = Table(*FData, "BUMON");
    bumon->Open();
    struct {
      int code;
      bool input;
      int f4;
    } const departments[] = {{1, true, 2}, {2, true, 2}, {4, true, 2}, {5, false, 1}};
    ASSERT_EQ(bumon->RecordCount(), 5);
    bumon->First();
    EXPECT_TRUE(bumon->FieldByName("F1")->IsNull());  // the pseudo-department
    for (const auto& d : departments) {
      bumon->Next();
      SCOPED_TRACE(d.code);
      EXPECT_EQ(bumon->FieldByName("code")->AsInteger(), d.code);
      EXPECT_EQ(bumon->FieldByName("F1")->IsNull(), !d.input);
      if (d.input) {
        EXPECT_EQ(bumon->FieldByName("F1")->AsInteger(), 1);
      }
      EXPECT_EQ(bumon->FieldByName("F4")->AsInteger(), d.f4);
    }
  }
};

TEST_F(OldBooksTest, AFolderOfOldTablesIsUpgradedAndConverted) {
  WriteOldBooks();
  ASSERT_EQ(VersionOf(*FData, "kamoku"), "3.00");
  TKorvalVup vup(*FProgram, *FData, *FWork, FSink);
  vup.KorvalVUP2();

  for (const char* name : {"kamoku", "BUMON", "anbunwari"}) {
    EXPECT_EQ(VersionOf(*FData, name), "4.00") << name;
  }
  auto kamoku = Table(*FData, "kamoku");
  kamoku->Open();
  EXPECT_EQ(kamoku->RecordCount(), 3);
  ASSERT_TRUE(kamoku->FindKey({fw::Variant(std::string("600"))}));
  EXPECT_EQ(kamoku->FieldByName("科目名")->AsString(), "人件費");
  ASSERT_NE(kamoku->FindField("SNo"), nullptr);  // the current columns were added
  kamoku->Close();
  ExpectConverted();

  // The old work journal is a scratch copy the books rebuild: dropped.
  EXPECT_FALSE(Table(*FWork, "denpyou1")->Exists());
}

// A run cut off after the chart of accounts reached the current format (a
// work table that cannot be upgraded) leaves the old layout as it was; the
// next run, with nothing left in the old format, still converts it.
TEST_F(OldBooksTest, ARunCutOffAfterTheUpgradeConvertsOnTheNextRun) {
  WriteOldBooks();
  TOldBookTable broken;
  broken.Columns = {{"ID", TOldColumnType::Integer}};
  broken.Rows = {{1}, {2}, {3}};
  WriteOldFormatTable(WorkFolder(), "WTBL", broken);
  const std::string brokenData = WorkFolder() + "WTBL.dat";
  std::filesystem::resize_file(brokenData, std::filesystem::file_size(brokenData) - 5);

  TKorvalVup vup(*FProgram, *FData, *FWork, FSink);
  EXPECT_ANY_THROW(vup.KorvalVUP2());
  EXPECT_EQ(VersionOf(*FData, "kamoku"), "4.00");
  EXPECT_TRUE(vup.OldLayout());

  std::filesystem::remove(brokenData);
  std::filesystem::remove(WorkFolder() + "WTBL.idx");
  vup.KorvalVUP2();
  EXPECT_FALSE(vup.OldLayout());
  ExpectConverted();
}

}  // namespace
}  // namespace app
