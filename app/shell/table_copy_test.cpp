// Table copies and the CSV files on real tables: typed copies (BLOB images
// survive), the exported bytes, the import by names or positions, the key
// modes, and a bad line that leaves the table untouched.
#include "app/shell/table_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/testing/shell_fixture.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace app {
namespace {

using korval::TKORVALTable;

rtl::TCurrency Yen(int64_t yen) { return rtl::TCurrency::FromRaw(yen * rtl::TCurrency::Scale); }

TEST(SplitCsvLine, QuotesAndCommas) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"1,\"a\",2", {"1", "a", "2"}},
      {"\"現金,預金\",5", {"現金預金", "5"}},
      {"\"5,678\"", {"5678"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"", {""}},
      {"a,,b,", {"a", "", "b", ""}},
      {"\"open", {"open"}},
      {"\"a\"b,c", {"ab", "c"}},
      {"\"x\"\"\",\"\"", {"x\"", ""}},
      {"\"1,2\"3,4,\"\"\"\"", {"123", "4", "\""}},
  };
  for (const auto& [line, values] : cases) EXPECT_EQ(SplitCsvLine(line), values) << line;
}

class TableCopyTest : public testing::TShellFixture {
protected:
  // "kouza": code (key), 科目名, kingaku, hizuke, flag, ritu.
  std::unique_ptr<TKORVALTable> MakeAccounts(const std::string& name = "kouza") {
    FData->Execute("CREATE TABLE \"" + name +
                   "\" (\"code\" VARCHAR(5), \"科目名\" VARCHAR(40), \"kingaku\" MONEY, "
                   "\"hizuke\" DATE, \"flag\" BOOLEAN, \"ritu\" FLOAT, PRIMARY KEY (\"code\"))");
    std::unique_ptr<TKORVALTable> table = Table(*FData, name);
    table->Open();
    return table;
  }
  static void AddAccount(TKORVALTable& table, const std::string& code, const std::string& name,
                         int64_t yen) {
    table.Append();
    table.FieldByName("code")->SetAsString(code);
    table.FieldByName("科目名")->SetAsString(name);
    table.FieldByName("kingaku")->SetAsCurrency(Yen(yen));
    table.FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 4, 1));
    table.FieldByName("flag")->SetAsBoolean(true);
    table.FieldByName("ritu")->SetAsFloat(0.5);
    table.Post();
  }
  std::string File(const std::string& name) const { return FRoot + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::vector<std::string> Codes(TKORVALTable& table) {
    std::vector<std::string> codes;
    if (!table.Active()) table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      codes.push_back(table.FieldByName("code")->AsString() + ":" +
                      table.FieldByName("科目名")->AsString() + ":" +
                      table.FieldByName("kingaku")->AsString());
    }
    table.Close();
    return codes;
  }
};

TEST_F(TableCopyTest, ExportWritesCp932LinesAndImportReadsThemBack) {
  std::unique_ptr<TKORVALTable> table = MakeAccounts();
  AddAccount(*table, "111", "現金,預金", 5678);
  AddAccount(*table, "112", "say \"hi\"", -12);
  table->Close();
  ASSERT_TRUE(ExportTableCsv(*table, File("kouza.csv"), FSink));
  EXPECT_TRUE(FSink.Shown.empty());
  const std::string expected =
      "\"code\",\"科目名\",\"kingaku\",\"hizuke\",\"flag\",\"ritu\"\r\n"
      "\"111\",\"現金,預金\",5678,\"2025/04/01\",\"True\",0.5\r\n"
      "\"112\",\"say \"\"hi\"\"\",-12,\"2025/04/01\",\"True\",0.5\r\n";
  EXPECT_EQ(Read(File("kouza.csv")), rtl::Utf8ToCp932(expected));

  // Back into an emptied table: every column, the comma gone from the text.
  ASSERT_TRUE(ImportCsvToTable(File("kouza.csv"), *table, 0, FSink));
  table->Open();
  ASSERT_EQ(table->RecordCount(), 2);
  table->First();
  EXPECT_EQ(table->FieldByName("科目名")->AsString(), "現金預金");
  EXPECT_EQ(table->FieldByName("kingaku")->AsCurrency(), Yen(5678));
  EXPECT_EQ(table->FieldByName("hizuke")->AsDateTime(), rtl::EncodeDate(2025, 4, 1));
  EXPECT_TRUE(table->FieldByName("flag")->AsBoolean());
  EXPECT_DOUBLE_EQ(table->FieldByName("ritu")->AsFloat(), 0.5);
  table->Next();
  EXPECT_EQ(table->FieldByName("科目名")->AsString(), "say \"hi\"");
  EXPECT_EQ(table->FieldByName("kingaku")->AsCurrency(), Yen(-12));
}

TEST_F(TableCopyTest, AnExistingFileIsOverwrittenOnlyOnYes) {
  std::unique_ptr<TKORVALTable> table = MakeAccounts();
  table->Close();
  Write(File("out.csv"), "old");
  for (fw::TMsgButton answer : {fw::TMsgButton::No, fw::TMsgButton::Cancel}) {
    FSink.Answer = answer;
    EXPECT_FALSE(ExportTableCsv(*table, File("out.csv"), FSink));
    EXPECT_EQ(Read(File("out.csv")), "old");
  }
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(ExportTableCsv(*table, File("out.csv"), FSink));
  EXPECT_EQ(FSink.Shown.back(), "同名のファイルがあります。上書をしてもよいですか？");
  // An empty table: the header line only.
  EXPECT_EQ(Read(File("out.csv")),
            rtl::Utf8ToCp932("\"code\",\"科目名\",\"kingaku\",\"hizuke\",\"flag\",\"ritu\"\r\n"));
}

TEST_F(TableCopyTest, QueryRowsAreExportedWithoutAQuestion) {
  std::unique_ptr<TKORVALTable> table = MakeAccounts();
  AddAccount(*table, "111", "現金", 10);
  AddAccount(*table, "211", "借入金", 20);
  table->Close();
  Write(File("q.csv"), "old");
  korval::TKORVALQuery query;
  query.SetSessionName("BBB");
  query.SetDatabaseName("AAA");
  query.SetSQL("SELECT \"code\", \"kingaku\" FROM \"kouza\" WHERE \"kingaku\" > 15");
  ExportQueryCsv(query, File("q.csv"));
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(Read(File("q.csv")), "\"code\",\"kingaku\"\r\n\"211\",20\r\n");
}

// A line that does not convert is named, and the table keeps every row.
TEST_F(TableCopyTest, ABadLineChangesNothing) {
  std::unique_ptr<TKORVALTable> table = MakeAccounts();
  AddAccount(*table, "111", "現金", 10);
  table->Close();
  Write(File("bad.csv"),
        rtl::Utf8ToCp932("\"code\",\"科目名\",\"kingaku\"\r\n\"121\",\"預金\",5\r\n"
                         "\"122\",\"売掛金\",abc\r\n"));
  EXPECT_FALSE(ImportCsvToTable(File("bad.csv"), *table, 0, FSink));
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_NE(FSink.Shown[0].find("3行目"), std::string::npos) << FSink.Shown[0];
  EXPECT_NE(FSink.Shown[0].find("kingaku"), std::string::npos);
  EXPECT_EQ(Codes(*table), std::vector<std::string>{"111:現金:10"});
  // A text too wide for its field is a bad line too.
  Write(File("wide.csv"), "\"code\"\r\n\"123456\"\r\n");
  EXPECT_FALSE(ImportCsvToTable(File("wide.csv"), *table, 0, FSink));
  EXPECT_EQ(Codes(*table), std::vector<std::string>{"111:現金:10"});
  // A line the table refuses only when it is written (a key given twice)
  // stops the import after the emptying and the first rows: all of it is
  // undone.
  Write(File("twice.csv"), "\"code\",\"kingaku\"\r\n\"121\",1\r\n\"122\",2\r\n\"121\",3\r\n");
  EXPECT_ANY_THROW(ImportCsvToTable(File("twice.csv"), *table, 0, FSink));
  EXPECT_EQ(Codes(*table), std::vector<std::string>{"111:現金:10"});
  // Inside a caller's transaction the import joins it: the caller's
  // rollback takes the rows back.
  Write(File("join.csv"), "\"code\",\"kingaku\"\r\n\"131\",7\r\n");
  FData->Open();
  FData->StartTransaction();
  EXPECT_TRUE(ImportCsvToTable(File("join.csv"), *table, 1, FSink));
  ASSERT_TRUE(FData->InTransaction());
  FData->Rollback();
  EXPECT_EQ(Codes(*table), std::vector<std::string>{"111:現金:10"});
}

TEST_F(TableCopyTest, ValuesGoByNameWhenTheHeaderNamesFieldsElseByPosition) {
  std::unique_ptr<TKORVALTable> table = MakeAccounts();
  table->Close();
  // The chart's export order: names in another order than the fields.
  Write(File("named.csv"),
        "\xEF\xBB\xBF\"kingaku\",\"code\",\"科目名\"\n5,\"111\",\"現金\"\n"
        "\"7,000\",\"112\",\"預金\"\n");
  ASSERT_TRUE(ImportCsvToTable(File("named.csv"), *table, 0, FSink));
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"111:現金:5", "112:預金:7000"}));
  // Labels that are not all field names: by position.
  Write(File("plain.csv"),
        rtl::Utf8ToCp932("\"コード\",\"名前\",\"金額\"\r\n\"211\",\"借入金\",9\r\n"));
  ASSERT_TRUE(ImportCsvToTable(File("plain.csv"), *table, 0, FSink));
  EXPECT_EQ(Codes(*table), std::vector<std::string>{"211:借入金:9"});
  // A file with its header only empties the table; a missing file does nothing.
  Write(File("header.csv"), "\"code\"\r\n");
  ASSERT_TRUE(ImportCsvToTable(File("header.csv"), *table, 0, FSink));
  EXPECT_TRUE(Codes(*table).empty());
  EXPECT_TRUE(ImportCsvToTable(File("missing.csv"), *table, 0, FSink));
  EXPECT_TRUE(FSink.Shown.empty());
}

TEST_F(TableCopyTest, KeyModeUpdatesFoundRowsAndSkipsOthersUnderAFilter) {
  std::unique_ptr<TKORVALTable> table = MakeAccounts();
  AddAccount(*table, "111", "現金", 1);
  AddAccount(*table, "211", "借入金", 2);
  table->Close();
  Write(File("keys.csv"),
        rtl::Utf8ToCp932("\"code\",\"科目名\",\"kingaku\"\r\n\"111\",\"現金\",10\r\n"
                         "\"311\",\"正味財産\",30\r\n\"211\",\"借入金\",20\r\n"));
  table->SetFilter("code < '200'");
  table->SetFilteredValue(true);
  ASSERT_TRUE(ImportCsvToTable(File("keys.csv"), *table, 1, FSink));
  table->SetFilteredValue(false);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"111:現金:10", "211:借入金:2"}));
  // Unfiltered, a key not found is appended.
  ASSERT_TRUE(ImportCsvToTable(File("keys.csv"), *table, 1, FSink));
  EXPECT_EQ(Codes(*table),
            (std::vector<std::string>{"111:現金:10", "211:借入金:20", "311:正味財産:30"}));
  // A header naming the key field later than first still looks rows up by
  // that field, not by the line's first value.
  Write(File("moved.csv"), rtl::Utf8ToCp932("\"kingaku\",\"code\"\r\n40,\"211\"\r\n"));
  ASSERT_TRUE(ImportCsvToTable(File("moved.csv"), *table, 1, FSink));
  EXPECT_EQ(Codes(*table),
            (std::vector<std::string>{"111:現金:10", "211:借入金:40", "311:正味財産:30"}));
}

TEST_F(TableCopyTest, CopyTableRowsKeepsBlobImagesAndCreatesTheTarget) {
  FData->Execute(
      "CREATE TABLE \"Head\" (\"法人名\" VARCHAR(100), \"会計期首\" DATE, \"image1\" BLOB, "
      "PRIMARY KEY (\"RecordID\"))");
  std::unique_ptr<TKORVALTable> source = Table(*FData, "Head");
  source->Open();
  std::vector<std::vector<uint8_t>> images;
  for (int row = 0; row < 3; ++row) {
    std::vector<uint8_t> image(size_t(2000 + row));
    for (size_t b = 0; b < image.size(); ++b) image[b] = uint8_t(b * 7 + size_t(row));
    images.push_back(image);
    source->Append();
    source->FieldByName("法人名")->SetAsString("法人" + std::to_string(row));
    source->FieldByName("会計期首")->SetAsDateTime(rtl::EncodeDate(2025, 4, 1 + row));
    source->FieldByName("image1")->SetAsBytes(image);
    source->Post();
  }
  source->Close();
  // Mode 0: a single-row target holding the last source row.
  std::unique_ptr<TKORVALTable> target = Table(*FWork, "Head");
  CopyTableRows(*source, *target, 0);
  target->Open();
  ASSERT_EQ(target->RecordCount(), 1);
  EXPECT_EQ(target->FieldByName("法人名")->AsString(), "法人2");
  EXPECT_EQ(target->FieldByName("会計期首")->AsDateTime(), rtl::EncodeDate(2025, 4, 3));
  EXPECT_EQ(target->FieldByName("image1")->AsBytes(), images[2]);
  EXPECT_EQ(target->Info().LocaleID(), 0);
  EXPECT_EQ(target->Info().UserMajorVersion(), 1);
  target->Close();

  // Mode 1 on a keyed table: found rows updated, others appended.
  std::unique_ptr<TKORVALTable> accounts = MakeAccounts();
  AddAccount(*accounts, "111", "現金", 1);
  AddAccount(*accounts, "211", "借入金", 2);
  accounts->Close();
  std::unique_ptr<TKORVALTable> copy = Table(*FWork, "kouza");
  CopyTableRows(*accounts, *copy, 1);
  copy->UpdateIndexDefs();
  EXPECT_EQ(Codes(*copy), (std::vector<std::string>{"111:現金:1", "211:借入金:2"}));
  accounts->Open();
  accounts->First();
  accounts->Edit();
  accounts->FieldByName("kingaku")->SetAsCurrency(Yen(100));
  accounts->Post();
  AddAccount(*accounts, "311", "正味財産", 3);
  accounts->Close();
  CopyTableRows(*accounts, *copy, 1);
  EXPECT_EQ(Codes(*copy),
            (std::vector<std::string>{"111:現金:100", "211:借入金:2", "311:正味財産:3"}));
}

}  // namespace
}  // namespace app
