// The account code change by a mapping table over a real journal and a
// real "Conv$$" in temporary folders.

#include "app/journal/tools/denpyo_re_no.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/journal/testing/journal_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/rtl/cp932.h"

namespace app::journal {
namespace {

class DenpyoReNoTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FSink.Answer = fw::TMsgButton::Yes;
    FForm = std::make_unique<TdenpyoReNo>(*FDM, FSink);
    ASSERT_TRUE(FForm->Activate());
  }
  void TearDown() override {
    FForm.reset();
    TJournalFixture::TearDown();
  }

  // Rows typed into the grid's table; the last one is left unposted when
  // `pending`, as a grid leaves the row being typed.
  void Map(const std::vector<std::pair<const char*, const char*>>& rows, bool pending = false) {
    korval::TKORVALTable& table = FForm->Table();
    for (size_t i = 0; i < rows.size(); ++i) {
      table.Append();
      table.FieldByName("OldCode")->SetAsString(rows[i].first);
      table.FieldByName("NewCode")->SetAsString(rows[i].second);
      if (!pending || i + 1 < rows.size()) table.Post();
    }
  }

  // "OldCode>NewCode" of every mapping row, read through a table of its own.
  std::vector<std::string> Mapping() {
    std::vector<std::string> rows;
    auto table = Open(FDM->Work(), TdenpyoReNo::TABLE);
    for (; !table->Eof(); table->Next()) {
      rows.push_back(table->FieldByName("OldCode")->AsString() + ">" +
                     table->FieldByName("NewCode")->AsString());
    }
    return rows;
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string file = FRoot + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  static std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::unique_ptr<TdenpyoReNo> FForm;
};

TEST_F(DenpyoReNoTest, ActivationMakesTheMappingAnewWithItsProperties) {
  Map({{"52100", "51100"}});
  FForm->Close();
  ASSERT_TRUE(FForm->Activate());
  EXPECT_TRUE(Mapping().empty());
  korval::TKORVALTableInfo info(FForm->Table());
  EXPECT_EQ(info.LocaleID(), 0);
  EXPECT_EQ(info.UserMajorVersion(), 1);
  EXPECT_EQ(info.IndexPageSize(), 4096);
  EXPECT_EQ(info.BlobBlockSize(), 512);
  EXPECT_EQ(FForm->Table().FieldByName("OldCode")->DisplayName(), "変更前");
  EXPECT_EQ(FForm->Table().FieldByName("NewCode")->DisplayName(), "変更後");
  // OldCode is the primary key: one row per old code.
  Map({{"52100", "51100"}});
  EXPECT_ANY_THROW(Map({{"52100", "51200"}}));
  FForm->Table().Cancel();
}

TEST_F(DenpyoReNoTest, RunLooksEachSideUpOnceInOneChange) {
  AddJournalLine(1, 1, 1, "52100", "11100");
  AddJournalLine(1, 2, 1, "52100", "11200");
  AddJournalLine(1, 3, 1, "52100", "51100");
  AddJournalLine(2, 1, 1, "51100", "51200");
  AddJournalLine(3, 1, 1, "90000", "11100");
  FDM->Data().Execute("UPDATE denpyou1 SET RHcode = '001' WHERE SNo = 1 AND Sub_No = 2");
  // The last row is still being typed in the grid: the run posts it.
  Map({{"52100", "51200"}, {"51200", "52100"}, {"51100", "51200"}}, true);
  ASSERT_TRUE(FForm->Run());
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"科目コードの変更を行います。"});
  EXPECT_EQ(FForm->Changed(), 4);
  // Three consecutive matching lines all change; 52100 and 51200 swap;
  // 51100 → 51200 does not chain on to 52100; the sub-account code stays;
  // a line no row names is left alone.
  EXPECT_EQ(Journal(),
            (testing::TRows{
                "1|1|51200||1000|11100||1000|既存1|1||", "1|2|51200||1000|11200|001|1000|既存1|1||",
                "1|3|51200||1000|51200||1000|既存1|1||", "2|1|51200||1000|52100||1000|既存2|1||",
                "3|1|90000||1000|11100||1000|既存3|1||"}));
  EXPECT_EQ(Mapping().size(), 3u);
}

TEST_F(DenpyoReNoTest, RefusalsAndFailuresLeaveTheJournalAsItWas) {
  for (int sno = 1; sno <= 3; ++sno) AddJournalLine(sno, 1, 1, "52100", "11100");
  const std::vector<char> before = JournalBytes();
  struct TCase {
    std::vector<std::pair<const char*, const char*>> Rows;
    fw::TMsgButton Answer;
    const char* Message;  // in the last message shown
  };
  const TCase cases[] = {
      // Only Yes runs.
      {{{"52100", "51100"}}, fw::TMsgButton::No, "科目コードの変更を行います。"},
      {{{"52100", "51100"}}, fw::TMsgButton::Cancel, "科目コードの変更を行います。"},
      // Every new code not in the chart is named; the good row is not run.
      {{{"11100", "11200"}, {"51100", "12345"}, {"51200", "12345"}, {"52100", "54321"}},
       fw::TMsgButton::Yes,
       "変更後の科目コード「12345」「54321」は勘定科目に登録されていません。"},
      {{{"52100", "5110"}}, fw::TMsgButton::Yes, "変更後：科目コード「5110」が不備です。"},
      {{{"5210A", "51100"}}, fw::TMsgButton::Yes, "変更前：科目コード「5210A」が不備です。"},
      {{{"52100", ""}}, fw::TMsgButton::Yes, "変更後：科目コード「」が不備です。"},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(FForm->Activate());
    Map(c.Rows);
    FSink.Answer = c.Answer;
    FSink.Shown.clear();
    EXPECT_FALSE(FForm->Run()) << c.Message;
    ASSERT_FALSE(FSink.Shown.empty());
    EXPECT_NE(FSink.Shown.back().find(c.Message), std::string::npos) << FSink.Shown.back();
    EXPECT_EQ(JournalBytes(), before) << c.Message;
  }
  // A failure at any line of the change rolls every line back.
  FSink.Answer = fw::TMsgButton::Yes;
  ASSERT_TRUE(FForm->Activate());
  Map({{"52100", "51100"}, {"11100", "11200"}});
  for (int failAt : {0, 1, 2}) {
    FForm->OnChange = [&](int32_t i) {
      if (i == failAt) throw std::runtime_error("注入");
    };
    EXPECT_FALSE(FForm->Run());
    EXPECT_NE(FSink.Shown.back().find("元のデータのまま"), std::string::npos);
    EXPECT_EQ(JournalBytes(), before) << failAt;
  }
  FForm->OnChange = nullptr;
  ASSERT_TRUE(FForm->Run());
  EXPECT_EQ(Journal()[2], "3|1|51100||1000|11200||1000|既存3|1||");
}

TEST_F(DenpyoReNoTest, ExportWritesEveryRowAndImportReadsItBack) {
  Map({{"52100", "51200"}, {"11100", "11200"}, {"51100", "51200"}});
  // The grid stands on the last row, in the middle of an edit.
  FForm->Table().Last();
  FForm->Table().Edit();
  FForm->Table().FieldByName("NewCode")->SetAsString("52100");
  const std::string file = FRoot + renumber_text::CSV_FILE;
  ASSERT_TRUE(FForm->ExportCsv(file));
  const std::string expected =
      "\"変更前\",\"変更後\"\r\n\"11100\",\"11200\"\r\n\"51100\",\"51200\"\r\n"
      "\"52100\",\"52100\"\r\n";
  EXPECT_EQ(ReadFile(file), rtl::Utf8ToCp932(expected));
  EXPECT_TRUE(FForm->Table().Active());

  // An existing file is overwritten only on Yes.
  FSink.Answer = fw::TMsgButton::No;
  Map({{"90000", "11100"}});
  EXPECT_FALSE(FForm->ExportCsv(file));
  EXPECT_EQ(ReadFile(file), rtl::Utf8ToCp932(expected));
  FSink.Answer = fw::TMsgButton::Yes;

  // Into a fresh mapping that already holds one of the old codes: that
  // row is updated, the others are added.
  ASSERT_TRUE(FForm->Activate());
  Map({{"51100", "11100"}, {"90000", "11100"}});
  ASSERT_TRUE(FForm->ImportCsv(file));
  EXPECT_EQ(Mapping(),
            (std::vector<std::string>{"11100>11200", "51100>51200", "52100>52100", "90000>11100"}));
  EXPECT_TRUE(FForm->Table().Active());
}

TEST_F(DenpyoReNoTest, ImportReadsTheFilesTheProgramAndUsersWrite) {
  const std::pair<const char*, std::string> files[] = {
      // Names of the fields: by name (in the table's order).
      {"names", "OldCode,NewCode\n52100,51200\n"},
      {"lower names", "\"oldcode\",\"newcode\"\r\n\"52100\",\"51200\""},
      // Any other first line: by position; UTF-8 with its mark.
      {"utf-8", "\xEF\xBB\xBF\"変更前\",\"変更後\"\r\n\"52100\",\"51200\"\r\n"},
      {"cr", "a,b\r52100,51200\r"},
  };
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(FForm->Activate());
    EXPECT_TRUE(FForm->ImportCsv(WriteFile("in.csv", bytes))) << name;
    EXPECT_EQ(Mapping(), std::vector<std::string>{"52100>51200"}) << name;
  }
}

TEST_F(DenpyoReNoTest, ABadFileIsNamedByLineAndLoadsNothing) {
  const std::string header = "\"変更前\",\"変更後\"\r\n\"52100\",\"51200\"\r\n";
  const std::string longCode(5000, '1');
  const std::pair<std::string, std::string> files[] = {
      {rtl::Utf8ToCp932(header + "\"51100\"\r\n"), "3行目は項目が1個あります。"},
      {rtl::Utf8ToCp932(header + "\"51100\",\"51200\",\"x\"\r\n"), "3行目は項目が3個あります。"},
      {rtl::Utf8ToCp932(header + "\r\n\"51100\",\"51200\"\r\n"), "3行目は項目が1個あります。"},
      {rtl::Utf8ToCp932(header + "\"511000\",\"51200\"\r\n"),
       "3行目の「変更前」：科目コード「511000」が不備です。"},
      {rtl::Utf8ToCp932(header) + "\"51100\",\"\x82\xA0\xFF\x81\"\r\n",
       "3行目の「変更後」：科目コード「あ"},
      {rtl::Utf8ToCp932(header + "\"" + longCode + "\",\"51200\"\r\n"),
       "3行目の「変更前」：科目コード「11111111111111111111…」が不備です。"},
      {"\"NewCode\",\"OldCode\"\r\n\"51200\",\"52100\"\r\n", "1行目の項目名"},
  };
  Map({{"90000", "11100"}});
  for (const auto& [bytes, message] : files) {
    FSink.Shown.clear();
    EXPECT_FALSE(FForm->ImportCsv(WriteFile("bad.csv", bytes))) << message;
    ASSERT_EQ(FSink.Shown.size(), 1u) << message;
    EXPECT_NE(FSink.Shown[0].find(message), std::string::npos) << FSink.Shown[0];
    EXPECT_NE(FSink.Shown[0].find("何も取り込みませんでした。"), std::string::npos);
    EXPECT_EQ(Mapping(), std::vector<std::string>{"90000>11100"}) << message;
    EXPECT_TRUE(FForm->Table().Active());
  }
  FSink.Shown.clear();
  EXPECT_FALSE(FForm->ImportCsv(FRoot + "nowhere.csv"));
  EXPECT_NE(FSink.Shown.back().find("nowhere.csv"), std::string::npos);
}

TEST_F(DenpyoReNoTest, CloseKeepsTheRowBeingTypedAndDropsAnUntypedOne) {
  Map({{"52100", "51200"}, {"51100", "51200"}}, true);
  FForm->Close();
  EXPECT_EQ(Mapping(), (std::vector<std::string>{"51100>51200", "52100>51200"}));
  FForm->Activate();
  FForm->Table().Append();
  FForm->Close();
  EXPECT_TRUE(Mapping().empty());
}

}  // namespace
}  // namespace app::journal
