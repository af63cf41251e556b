/*
 * Runs ExportTable and ImportTable against real tables and files and checks the file text, the
 * stored records, the returned counts and the raised errors. The fixture opens a source and a
 * target cursor in one world. Round trips go from source to file to target, while import tests
 * write their own text to a file first. Imports append, so a test that imports more than once into
 * the target empties it in between with ResetTarget. The later tests size their rows against the
 * 65536-byte transfer buffer, so their numbers must be worked out again if that size changes.
 */
#include "engine/cursor/transfer/text_transfer.h"

#include <gtest/gtest.h>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/testing/transfer_test_support.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

using testing::TStored;
using testing::TTransferWorld;
using Rows = std::vector<std::vector<std::string>>;

// 表 (0x95 0x5C) and ポ (0x83 0x7C) end in "\" and "|".
const std::string KANJI = "\x95\x5c\x83\x7c\x82\xa0";

// Source and Target are created from the same table layout, so field definitions taken from one
// also fit the other, and row values can be compared position by position.
class TextTransfer : public ::testing::Test {
protected:
  TextTransfer() {
    World.CreateTable("source");
    World.CreateTable("target");
    Source = World.OpenCursor("source");
    Target = World.OpenCursor("target");
  }
  // An empty target table again.
  void ResetTarget() {
    // The cursor is released before its table is deleted and a new one is opened on the recreated
    // table. A reference taken from *Target before this call dangles afterwards, but a field list
    // copied earlier stays usable because the layout is the same.
    Target.reset();
    World.Database->DeleteDataTable("target");
    World.CreateTable("target");
    Target = World.OpenCursor("target");
  }
  // Gives the name the engine calls take for a file that the tests read and write under its plain
  // name through ReadNative and WriteNative.
  std::string File(const std::string& name) { return World.Folder.Engine(name); }

  // Writes the file and imports it into the target with the target's fields.
  testing::TRaised ImportText(const std::string& text, TTextTransferOptions options = {},
                              bool withFields = true) {
    World.Folder.WriteNative("in.txt", text);
    std::vector<TFieldDefinition> fields;
    // With withFields false the list stays empty: the header row then has to name the columns, and
    // an import without headers is refused.
    if (withFields) fields = World.FieldList(*Target);
    // The import's record count is dropped here. A Code of 0 in the result means that nothing was
    // raised.
    return testing::Raised([&] { ImportTable(*Target, File("in.txt"), fields, options); });
  }

  // The values sit where a conversion is likely to slip. The name holds quotes and three of the
  // delimiters used below, the big integer is 2^53 + 1, which a double cannot represent, and the
  // time lies after noon with a millisecond part, so both the am/pm marker and zzz matter.
  void AddSampleRecords() {
    using testing::F_NAME, testing::F_DAY, testing::F_AT, testing::F_STAMP, testing::F_AMOUNT,
        testing::F_MONEY, testing::F_COUNT, testing::F_SMALL, testing::F_BIG, testing::F_FLAG,
        testing::F_WORD, testing::F_KIND;
    // 2024-03-31 is day 738976; 13:05:00.250 is 47100250 ms.
    TTransferWorld::Append(*Source, {{F_NAME, TStored::Text("say \"hi\", then | ;")},
                                     {F_DAY, TStored::Int(738976, 4)},
                                     {F_AT, TStored::Int(47100250, 4)},
                                     {F_STAMP, TStored::Double(738976.0 * 86400000 + 47100250)},
                                     {F_AMOUNT, TStored::Double(-1.5e-5)},
                                     {F_MONEY, TStored::Money(123456700, 2)},
                                     {F_COUNT, TStored::Int(-2147483647, 4)},
                                     {F_SMALL, TStored::Int(-32768, 2)},
                                     {F_BIG, TStored::Int(9007199254740993, 8)},
                                     {F_FLAG, TStored::Int(1, 2)},
                                     {F_WORD, TStored::Int(65535, 2)},
                                     {F_KIND, TStored::Text("x")}});
    // The second bytes of the first two characters equal "\" and "|", so a scan that ignores
    // double-byte characters would find a delimiter inside the name when "|" separates the values.
    TTransferWorld::Append(*Source, {{F_NAME, TStored::Text(KANJI + " 'q'")},
                                     {F_AMOUNT, TStored::Double(0.1)},
                                     {F_MONEY, TStored::Money(-10000, 2)},
                                     {F_FLAG, TStored::Int(0, 2)}});
    // An empty string is exported as nothing, just like a null, so this record and the next one
    // give the same ",,,," row in the text test below.
    TTransferWorld::Append(*Source, {{F_NAME, TStored::Text("")}});
    // Nothing but nulls (and the default).
    TTransferWorld::Append(*Source, {});
  }

  // Declared before the cursors because members are destroyed in reverse order: both cursors are
  // gone before the world they were opened in.
  TTransferWorld World;
  std::unique_ptr<TDataCursor> Source;
  std::unique_ptr<TDataCursor> Target;
};

TEST_F(TextTransfer, EveryTypeRoundTripsWithEachDelimiterAndHeaderChoice) {
  AddSampleRecords();
  // Taken once before the loop, since exporting must leave the source records as they are for the
  // following cases.
  const Rows expected = TTransferWorld::Rows(*Source);
  struct TCase {
    char Delimiter;
    bool Headers;
    char DecSeparator;
    const char* TimeFormat;  // the first is the default of the SQL statements
  };
  // No case uses the same character as delimiter and decimal separator: numbers are written
  // without quotes, so 12345,67 with a comma delimiter would read back as two values. The format
  // without a marker is the 24-hour one; the others need am/pm to bring 13:05 back as afternoon.
  for (const TCase& c :
       {TCase{',', false, '.', "hh:mm:ss.zzz ampm"}, TCase{'|', true, '.', "hh:mm:ss.zzz am/pm"},
        TCase{'\t', true, ',', "h:nn:ss.zzz a/p"}, TCase{';', false, ',', "hh:nn:ss.zzz"},
        TCase{'#', true, '.', "ampm hh:mm:ss.zzz"}}) {
    SCOPED_TRACE(std::string("delimiter ") + c.Delimiter);
    TTextTransferOptions options;
    options.Delimiter = c.Delimiter;
    options.Headers = c.Headers;
    options.DecSeparator = c.DecSeparator;
    options.TimeFormat = c.TimeFormat;
    const auto fields = World.FieldList(*Source);
    EXPECT_EQ(ExportTable(*Source, File("out.txt"), fields, options), 4);
    ResetTarget();
    const std::vector<TFieldDefinition> none;
    // With headers the empty list makes the import take its columns from the first row. Without
    // them the source's field list assigns the values by position.
    EXPECT_EQ(ImportTable(*Target, File("out.txt"), c.Headers ? none : fields, options), 4);
    EXPECT_EQ(TTransferWorld::Rows(*Target), expected);
  }
}

TEST_F(TextTransfer, ExportWritesTheDocumentedText) {
  AddSampleRecords();
  std::vector<TFieldDefinition> fields = {
      Source->Definitions().GetFieldDefinition(testing::F_NAME),
      Source->Definitions().GetFieldDefinition(testing::F_DAY),
      Source->Definitions().GetFieldDefinition(testing::F_MONEY),
      Source->Definitions().GetFieldDefinition(testing::F_FLAG),
      Source->Definitions().GetFieldDefinition(testing::F_MEMO)};
  TTextTransferOptions options;
  options.Headers = true;
  options.DateFormat = "yyyy/mm/dd";
  EXPECT_EQ(ExportTable(*Source, File("out.txt"), fields, options), 4);
  // Money is stored in ten-thousandths, so 123456700 becomes 12345.67 and -10000 becomes -1
  // without decimals. Five fields need four delimiters, so the comma that ends the rows is the one
  // before the empty memo value. Single quotes inside a value are not doubled.
  EXPECT_EQ(World.Folder.ReadNative("out.txt"),
            "Name,Day,Money,Flag,Memo\r\n"
            "\"say \"\"hi\"\", then | ;\",2024/03/31,12345.67,True,\r\n"
            "\"" +
                KANJI +
                " 'q'\",,-1,False,\r\n"
                ",,,,\r\n"
                ",,,,\r\n");
}

TEST_F(TextTransfer, ExportOfAnEmptyTableWritesOnlyTheHeader) {
  TTextTransferOptions options;
  options.Headers = true;
  const std::vector<TFieldDefinition> fields = {
      Source->Definitions().GetFieldDefinition(testing::F_NAME),
      Source->Definitions().GetFieldDefinition(testing::F_COUNT)};
  // The header row does not count as a record, hence 0 although the file is not empty.
  EXPECT_EQ(ExportTable(*Source, File("out.txt"), fields, options), 0);
  EXPECT_EQ(World.Folder.ReadNative("out.txt"), "Name,Count\r\n");
}

TEST_F(TextTransfer, ImportReadsTheLexersForms) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Names;  // the Name field of each record
  };
  // A quote of the other kind inside a quoted value is plain text, blanks around a bare value are
  // dropped, and empty lines add no record. An empty file is a valid import of nothing.
  const TCase cases[] = {
      {"'a,b'\r\n", {"a,b"}},
      {"\"it's\"\r\n'say ''x'''\r\n", {"it's", "say 'x'"}},
      {"  blanks around  \r\n", {"blanks around"}},
      {"last row without line end", {"last row without line end"}},
      {"lf only\nsecond\n", {"lf only", "second"}},
      {"one\r\n\r\n\r\ntwo\r\n", {"one", "two"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    ResetTarget();
    EXPECT_EQ(ImportText(c.Text).Code, 0);
    std::vector<std::string> names;
    for (const auto& row : TTransferWorld::Rows(*Target)) names.push_back(row[0]);
    EXPECT_EQ(names, c.Names);
  }
}

TEST_F(TextTransfer, HeaderInAnotherOrderAndShortRowsTakeDefaults) {
  TTextTransferOptions options;
  options.Headers = true;
  // Header names match without regard to case. The second row stops after COUNT, so its name stays
  // null and its Kind takes the default.
  ASSERT_EQ(ImportText("COUNT,name,Kind\r\n7,seven,k\r\n8\r\n", options, false).Code, 0);
  const Rows rows = TTransferWorld::Rows(*Target);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "seven");
  // Rows shows an integer as its four stored bytes, low byte first. The explicit length keeps the
  // zero bytes, at which a plain literal would end.
  EXPECT_EQ(rows[0][6], TStored::Int(7, 4).size() == 4 ? std::string("\x07\0\0\0", 4) : "");
  EXPECT_EQ(rows[0][11], "k");
  EXPECT_EQ(rows[1][0], "null");
  EXPECT_EQ(rows[1][6], std::string("\x08\0\0\0", 4));
  EXPECT_EQ(rows[1][11], "std");  // the field's default
}

TEST_F(TextTransfer, ImportErrorsCarryTheExactTexts) {
  TTextTransferOptions headers;
  headers.Headers = true;
  TTextTransferOptions quoteDelimiter;
  // This is the character that opens quoted values, so it cannot separate them as well; the
  // expected message names it by its code, 34.
  quoteDelimiter.Delimiter = '"';
  struct TCase {
    const char* Name;
    std::string Text;
    TTextTransferOptions Options;
    bool WithFields;
    int32_t Code;
    // Compared as a prefix, because the raised text goes on after it. Left empty, only the code is
    // checked.
    std::string Message;
    // Counts the rows completed before the error. A row that fails midway adds nothing: in
    // "a,2024-13-45" the name is valid, yet no record appears.
    int32_t Appended;
  };
  const std::string prefix =
      "KORVAL Engine Error # 11309 An error occurred during the import into the table 'target' - ";
  // The x lies beyond the target's last field. It is the value that is refused, since surplus
  // delimiters with nothing between them are accepted.
  const std::string extra = "a,,,,,,,,,,,,,x\r\n";
  // An empty first line is refused when headers are expected, although empty lines between data
  // rows are skipped. An unknown header name raises KORVAL_OUTOFRANGE instead of the import error.
  // In the bad integer row six commas lead to the Count field.
  const TCase cases[] = {
      {"extra value",
       "ok\r\n" + extra,
       {},
       true,
       KORVAL_IMPORTERROR,
       prefix + "Invalid number of fields in import data",
       1},
      {"no fields",
       "a\r\n",
       {},
       false,
       KORVAL_IMPORTERROR,
       prefix + "No fields specified in import data",
       0},
      {"empty header row", "\r\na\r\n", headers, false, KORVAL_IMPORTERROR,
       prefix + "No fields specified in import data", 0},
      {"bad date",
       "a,2024-13-45\r\n",
       {},
       true,
       KORVAL_IMPORTERROR,
       prefix + "Invalid expression 2024-13-45 found  in import data",
       0},
      {"bad integer",
       "a,,,,,,12x\r\n",
       {},
       true,
       KORVAL_IMPORTERROR,
       prefix + "Invalid expression 12x found  in import data",
       0},
      {"CR without LF",
       "a\rb\r\n",
       {},
       true,
       KORVAL_IMPORTERROR,
       prefix + "Expected \n but instead found b in import data",
       0},
      {"open quote",
       "\"abc\r\n",
       {},
       true,
       KORVAL_IMPORTERROR,
       prefix + "Expected \" but instead found \"abc in import data",
       0},
      {"unknown header", "Name,Nope\r\n", headers, false, KORVAL_OUTOFRANGE, "", 0},
      {"quote as delimiter", "a\r\n", quoteDelimiter, true, KORVAL_IMPORTERROR,
       prefix + "Invalid delimiter character 34", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetTarget();
    const testing::TRaised raised = ImportText(c.Text, c.Options, c.WithFields);
    EXPECT_EQ(raised.Code, c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(raised.Message.substr(0, c.Message.size()), c.Message);
    }
    EXPECT_EQ(static_cast<int32_t>(TTransferWorld::Rows(*Target).size()), c.Appended);
  }
}

TEST_F(TextTransfer, ExportErrors) {
  const std::vector<TFieldDefinition> none;
  testing::TRaised raised = testing::Raised([&] { ExportTable(*Source, File("o"), none, {}); });
  EXPECT_EQ(raised.Code, KORVAL_EXPORTERROR);
  EXPECT_EQ(raised.Message,
            "KORVAL Engine Error # 11310 An error occurred during the export from the table "
            "'source' - No fields specified "
            "for export data");
  TTextTransferOptions nul;
  // A NUL delimiter is refused even though the field list is valid.
  nul.Delimiter = '\0';
  raised = testing::Raised([&] { ExportTable(*Source, File("o"), World.FieldList(*Source), nul); });
  EXPECT_EQ(raised.Code, KORVAL_EXPORTERROR);
}

// Rows of ~1000 bytes straddle the 65536-byte chunk boundaries; every row
// comes back whole.
TEST_F(TextTransfer, RowsStraddlingChunkBoundariesComeBackWhole) {
  std::string text;
  std::vector<std::string> names;
  // Name and comma counts vary with i, so the chunk boundaries fall at different places within a
  // row. Names reach at most 27 characters, three digits and 24 x, and so fit the 30-character
  // field uncut.
  for (int i = 0; text.size() < 4 * 65536; ++i) {
    std::string name = std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 25), 'x');
    names.push_back(name);
    text +=
        "\"" + name + "\"," + std::string(static_cast<size_t>(900 + i * 53 % 200), ',') + "\r\n";
  }
  // Field list of Name only: the delimiters after it move past the list
  // without values, which is no error.
  World.Folder.WriteNative("in.txt", text);
  const std::vector<TFieldDefinition> fields = {
      Target->Definitions().GetFieldDefinition(testing::F_NAME)};
  EXPECT_EQ(ImportTable(*Target, File("in.txt"), fields, {}), static_cast<int32_t>(names.size()));
  std::vector<std::string> got;
  for (const auto& row : TTransferWorld::Rows(*Target)) got.push_back(row[0]);
  EXPECT_EQ(got, names);
}

TEST_F(TextTransfer, ErrorsNameTheLineOfTheFileBeyondTheFirstChunk) {
  std::string text;
  // A row takes 1001 bytes, so 65 whole rows fit the first chunk and row 90 is parsed from the
  // second.
  for (int i = 1; i <= 100; ++i)
    text += "\"" + std::string(990, 'n') + "\",,,,,," + (i == 90 ? "9x" : "9") + "\r\n";
  World.Folder.WriteNative("in.txt", text);
  try {
    ImportTable(*Target, File("in.txt"), World.FieldList(*Target), {});
    FAIL();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_IMPORTERROR);
    EXPECT_EQ(e.ErrorLine(), 90);
    // Columns count from 1: the quoted name takes 992 and the six commas end at 998, so the bad
    // value starts at 999.
    EXPECT_EQ(e.ErrorColumn(), 999);
  }
  EXPECT_EQ(TTransferWorld::Rows(*Target).size(), 89u);
}

TEST_F(TextTransfer, ImportWritesEachChunkAndKeepsTheCallersTransaction) {
  std::string text;
  // Rows of about 1000 bytes put row 150 in the third chunk, so the import fails after two chunks
  // are done and partway through another. The long run of commas is padding beyond the last field.
  for (int i = 1; i <= 200; ++i)
    text += "\"" + std::to_string(i) + "\",,,,,," + (i == 150 ? "9x" : "9") + "," +
            std::string(990, ',') + "\r\n";
  World.Folder.WriteNative("in.txt", text);
  const std::vector<TFieldDefinition> fields = World.FieldList(*Target);
  EXPECT_EQ(testing::Raised([&] { ImportTable(*Target, File("in.txt"), fields, {}); }).Code,
            KORVAL_IMPORTERROR);
  // The rows before the failure are in the files, as another database
  // object on the folder reads them, and no transaction is left running.
  EXPECT_FALSE(World.Database->InTransaction());
  {
    // A separate database object sees what has reached the files, not what the importing one may
    // still hold in memory.
    auto other = World.OpenOther(World.Folder);
    TStorageDirectory directory(*other);
    TDataCursor reader(directory);
    reader.Naming().SetTableName("target");
    reader.OpenCursor();
    EXPECT_EQ(reader.Counts().RecordCount(), 149);
  }
  // Inside the caller's transaction the rows are the transaction's.
  ResetTarget();
  World.Folder.WriteNative("in.txt", "\"a\"\r\n\"b\"\r\n");
  // The import must join this transaction and leave it open. If it committed by itself, the
  // rollback below could not remove the two rows.
  World.Database->StartTransaction({"target"});
  EXPECT_EQ(ImportTable(*Target, File("in.txt"), fields, {}), 2);
  EXPECT_TRUE(World.Database->InTransaction());
  World.Database->RollbackTransaction();
  // The rollback changes the table beneath the open cursor, so the cursor is refreshed before its
  // records are counted.
  Target->Changes().ForceRefresh();
  EXPECT_EQ(Target->Counts().RecordCount(), 0);
}

TEST_F(TextTransfer, LineEndSplitByTheChunkBoundary) {
  // Row 2 ends with CR as the chunk's last byte and LF as the next chunk's
  // first.
  const std::string first = "1\r\n";
  // The 3 taken off stands for the two quotes and the CR. Row 1 fills offsets 0 to 2 and this row
  // starts at 3, which puts its CR at 65535, the last byte of the chunk, and its LF at 65536.
  const std::string second = "\"" + std::string(65536 - first.size() - 3, 'y') + "\"\r\n";
  ASSERT_EQ(first.size() + second.size(), 65537u);
  ASSERT_EQ(ImportText(first + second + "3\r\n").Code, 0);
  const Rows rows = TTransferWorld::Rows(*Target);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], std::string(30, 'y'));  // cut to the field
  EXPECT_EQ(rows[2][0], "3");
}

TEST_F(TextTransfer, QuotedLineEndAtTheChunkBoundaryIsRefusedAsInOneChunk) {
  // The same mistake within a single chunk serves as the reference for the split case below.
  const std::string small = ImportText("1\r\n\"ab\r\ncd\"\r\n").Message;
  ASSERT_NE(small, "");
  ResetTarget();
  // The quoted value's CR is the first chunk's last byte.
  const std::string first = "1\r\n";
  // Here 2 is taken off, for the opening quote and the CR: the value ends at offset 65534 and the
  // CR added below lands on 65535.
  const std::string value = "\"" + std::string(65536 - first.size() - 2, 'y');
  const testing::TRaised big = ImportText(first + value + "\r\ncd\"\r\n");
  EXPECT_EQ(big.Code, KORVAL_IMPORTERROR);
  const std::string refused = "Expected \" but instead found \"yy";
  EXPECT_NE(small.find("Expected \" but instead found \"ab"), std::string::npos) << small;
  EXPECT_NE(big.Message.find(refused), std::string::npos) << big.Message;
  EXPECT_EQ(TTransferWorld::Rows(*Target).size(), 1u);
}

TEST_F(TextTransfer, RowLongerThanTheBufferIsRefused) {
  // No line feed turns up within a full buffer of z, so the row cannot be completed. Row 1 was
  // appended before that, and the short row after the long one is not reached.
  const testing::TRaised raised = ImportText("1\r\n" + std::string(70000, 'z') + "\r\n2\r\n");
  EXPECT_EQ(raised.Code, KORVAL_IMPORTERROR);
  // The expression in the message is empty, which leaves two blanks before "found".
  const std::string expected =
      "KORVAL Engine Error # 11309 An error occurred during the import into the table 'target' - "
      "Invalid expression  found  in import data";
  EXPECT_EQ(raised.Message.substr(0, expected.size()), expected);
  EXPECT_EQ(TTransferWorld::Rows(*Target).size(), 1u);
}

// clientData is the vector given along with the callback and must outlive the transfer.
// TTransferProgress ignores the returned value.
bool RecordProgress(void* clientData, uint16_t percent) {
  static_cast<std::vector<uint16_t>*>(clientData)->push_back(percent);
  return true;
}

TEST_F(TextTransfer, ProgressEndsWithHundredAlsoForAnEmptyFile) {
  std::vector<uint16_t> seen;
  // Set before the import starts, because TTransferProgress copies the callback when it is
  // constructed.
  Target->Callbacks().Progress = {RecordProgress, &seen};
  ASSERT_EQ(ImportText("").Code, 0);
  // With a total of 0, Report sends nothing, so the single 100 is the one from Finish.
  EXPECT_EQ(seen, std::vector<uint16_t>{100});
}

}  // namespace
}  // namespace korval
