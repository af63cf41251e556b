/*
 * Runs the journal's CSV export and its two imports on files under the fixture's root and checks
 * the bytes written, the rows left in the journal and the last message shown. Helpers turn UTF-8
 * literals into CP932 files, and a chooser that returns a path takes the place of a file dialog.
 * The first fixture covers the 17-column layout that TCSV_Out both writes and reads; the second
 * inherits its helpers for the department and date layout that TCSV_denpyo reads. Tests of refused
 * files compare the journal's bytes before and after the import, so a partial write would show.
 */
#include "app/journal/csv/slip_csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "app/journal/csv/csv_lines.h"
#include "app/journal/testing/journal_fixture.h"
#include "platform/rtl/cp932.h"

namespace app::journal {
namespace {

using testing::TRows;

// `from` has to occur in `text`: otherwise find returns npos and replace throws std::out_of_range,
// which ends the test instead of passing an unchanged line on.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

class SlipCsvTest : public testing::TJournalFixture {
protected:
  std::string File(const std::string& name) const { return FRoot + name; }

  // Binary mode keeps CR LF and the CP932 bytes as they are on disk, so a comparison covers the
  // line ends too.
  std::string Bytes(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Writes `utf8` as CP932 with CR LF line ends.
  void WriteCsv(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    // An empty entry in `lines` becomes a blank line in the file, which the blank-line case of the
    // other import relies on.
    for (const std::string& line : lines) text += line + "\r\n";
    std::ofstream out(File(name), std::ios::binary);
    const std::string bytes = rtl::Utf8ToCp932(text);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }

  // An empty name gives a chooser that returns an empty path, which is how a cancelled dialog
  // looks to the forms. The lambda captures the fixture, so it must not outlive the test.
  TFileChooser Choose(const std::string& name) {
    return [this, name] { return name.empty() ? std::string() : File(name); };
  }

  // A journal line with sub-accounts and both descriptions.
  void AddLine(int sno, int sub, int flgT, const std::string& t1, const std::string& t2 = "") {
    auto journal = Open(FDM->Data(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(sub);
    journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 5, 1));
    journal->FieldByName("Lcode")->SetAsString("52100");
    journal->FieldByName("Rcode")->SetAsString("11200");
    // LHcode is left unset, so the rows from Journal() show an empty part between 52100 and its
    // amount, as in "52100||1200".
    journal->FieldByName("RHcode")->SetAsString("001");
    journal->FieldByName("Lkingaku")->SetAsString("1200");
    journal->FieldByName("Rkingaku")->SetAsString("1200");
    journal->FieldByName("tekiyou1")->SetAsString(t1);
    if (!t2.empty()) journal->FieldByName("tekiyou2")->SetAsString(t2);
    journal->FieldByName("FlgT")->SetAsInteger(flgT);
    journal->FieldByName("FlgW")->SetAsInteger(0);
    journal->Post();
  }

  // A data line of the export's 17 columns.
  static std::string OutLine(int sno, int sub, const std::string& rh, int flgT,
                             const std::string& text = "買物") {
    // `rh` and `text` go between quotes unescaped, so a caller must not pass a quote in them. Both
    // amounts are 300, and the date is fixed.
    return std::to_string(sno) + "," + std::to_string(sub) +
           ",\"2025/05/10\",\"52100\",\"11200\",\"\",\"" + rh + "\",300,300,\"" + text +
           "\",\"\",,," + std::to_string(flgT) + ",,,0";
  }
  // The titles are plain ASCII, so they have the same bytes in UTF-8 and CP932 and can head a file
  // of either encoding.
  static constexpr const char* OUT_TITLES =
      "\"SNo\",\"Sub_No\",\"hizuke\",\"Lcode\",\"Rcode\",\"LHcode\",\"RHcode\",\"Lkingaku\","
      "\"Rkingaku\",\"tekiyou1\",\"tekiyou2\",\"LflgS\",\"RflgS\",\"FlgT\",\"FlgU\",\"FlgV\","
      "\"FlgW\"";
};

TEST_F(SlipCsvTest, ExportsTheRangeAsCp932WithCrLf) {
  AddLine(5, 1, 1, "交通費,東京", "駅\"北口\"");
  AddLine(5, 2, 2, "切手");
  AddLine(9, 1, 1, "範囲外");
  TCSV_Out form(*FDM, FSink);
  // The space before the 6 is accepted as part of a number. Slip 9 lies outside 5 to 6 and must be
  // missing from the file.
  ASSERT_TRUE(form.Export("5", " 6", Choose("Denpyo.CSV")));
  EXPECT_EQ(FSink.Shown.back(), "ＣＳＶ出力が完了しました。");
  // Text columns are quoted even when empty, while numbers and unset flags are bare. The comma in
  // the first description stays inside its quotes and each quote of 駅"北口" is doubled.
  const std::string expected = rtl::Utf8ToCp932(
      std::string(OUT_TITLES) + "\r\n" +
      "5,1,\"2025/05/01\",\"52100\",\"11200\",\"\",\"001\",1200,1200,\"交通費,東京\","
      "\"駅\"\"北口\"\"\",,,1,,,0\r\n"
      "5,2,\"2025/05/01\",\"52100\",\"11200\",\"\",\"001\",1200,1200,\"切手\",\"\",,,2,,,0\r\n");
  EXPECT_EQ(Bytes("Denpyo.CSV"), expected);

  // Read back over the same lines: the journal keeps its values, the
  // quoted comma is dropped and the doubled quote reads as one.
  form.Mode = TCSV_Out::OVERWRITE;
  ASSERT_TRUE(form.Import(Choose("Denpyo.CSV")));
  EXPECT_EQ(FSink.Shown.back(), " 2 件の仕訳を読込見ました。");
  // Slip 9 is not in the file, and overwriting slip 5 must leave it as it was.
  EXPECT_EQ(Journal(), (TRows{"5|1|52100||1200|11200|001|1200|交通費東京|1||",
                              "5|2|52100||1200|11200|001|1200|切手|2||",
                              "9|1|52100||1200|11200|001|1200|範囲外|1||"}));
  {
    auto journal = Open(FDM->Data(), "denpyou1");
    ASSERT_TRUE(journal->FindKey({fw::Variant(5), fw::Variant(1)}));
    EXPECT_EQ(journal->FieldByName("tekiyou2")->AsString(), "駅\"北口\"");
  }
  // The first import already dropped the comma, so from here on an export, an import and another
  // export have to give identical bytes.
  ASSERT_TRUE(form.Export("1", "99", Choose("Again.CSV")));
  ASSERT_TRUE(form.Import(Choose("Again.CSV")));
  ASSERT_TRUE(form.Export("1", "99", Choose("Third.CSV")));
  EXPECT_EQ(Bytes("Again.CSV"), Bytes("Third.CSV"));
}

TEST_F(SlipCsvTest, ExportRefusesANumberFieldAndCancelIsNoSuccess) {
  TCSV_Out form(*FDM, FSink);
  // A letter in the start number and an empty end number each give their own message. Both calls
  // name x.CSV, so the check at the end shows that a refused export creates no file.
  EXPECT_FALSE(form.Export("12a", "5", Choose("x.CSV")));
  EXPECT_FALSE(form.Export("1", "", Choose("x.CSV")));
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>{"始点伝票番号は数値で入力してください。",
                                                   "終点伝票番号は数値で入力してください。"}));
  // Cleared so that the last check sees just the two cancelled calls, which must return false
  // without a message.
  FSink.Shown.clear();
  EXPECT_FALSE(form.Export("1", "5", Choose("")));
  EXPECT_FALSE(form.Import(Choose("")));
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_FALSE(std::filesystem::exists(File("x.CSV")));
}

// Appended slips are numbered after the department's own, in its range.
TEST_F(SlipCsvTest, AppendNumbersSlipsThroughTheSlipNumbering) {
  struct TCase {
    int BumonMode, Department;
    int Highest;  // 0: the department has no slip
    int32_t First;
  };
  // With numbering per department, department 2 with highest slip 35 goes on at 20036, and
  // department 0 without slips starts at 990001. Without it, 35 is followed by 36.
  for (const TCase& c : {TCase{1, 2, 35, 20036}, TCase{1, 0, 0, 990001}, TCase{0, 1, 35, 36}}) {
    // The expected numbers depend on the highest slip present, so the slips of the case before
    // must be gone.
    ClearJournal();
    if (c.Highest > 0) AddLine(c.Highest, 1, c.Department, "前");
    FDM->State().BumonMode = c.BumonMode;
    const std::string code = std::to_string(c.Department);
    // A change of number in the file starts a new slip: the two lines of 7 share the first new
    // number, 8 gets the next. The file's own numbers are not kept. The last line belongs to
    // another department, and the sub-account "7" is stored as "007".
    WriteCsv("in.CSV",
             {OUT_TITLES, OutLine(7, 1, "7", c.Department), OutLine(7, 2, "", c.Department),
              OutLine(8, 1, "", c.Department), OutLine(3, 1, "", c.Department + 1)});
    TCSV_Out form(*FDM, FSink);
    form.aBID = code;
    form.aBBID = c.Department;
    form.Mode = TCSV_Out::APPEND;
    ASSERT_TRUE(form.Import(Choose("in.CSV"))) << FSink.Shown.back();
    const std::string d = std::to_string(c.Department);
    const std::string f = std::to_string(c.First), s = std::to_string(c.First + 1);
    TRows expected{f + "|1|52100||300|11200|007|300|買物|" + d + "||",
                   f + "|2|52100||300|11200||300|買物|" + d + "||",
                   s + "|1|52100||300|11200||300|買物|" + d + "||"};
    TRows journal = Journal();
    // The line added beforehand has the lowest number, so it comes first and is taken off before
    // comparing.
    if (c.Highest > 0) journal.erase(journal.begin());
    if (c.BumonMode == 0) {
      // Without numbering per department every department's line is read.
      expected.push_back(std::to_string(c.First + 2) + "|1|52100||300|11200||300|買物|" +
                         std::to_string(c.Department + 1) + "||");
    }
    EXPECT_EQ(journal, expected) << c.Department;
  }
}

TEST_F(SlipCsvTest, CountsTheLinesReadInTheMessage) {
  std::vector<std::string> lines{OUT_TITLES};
  // Slips 101 to 168 with one line each, so the message has to count 68.
  for (int i = 1; i <= 68; ++i) lines.push_back(OutLine(100 + i, 1, "", 1));
  WriteCsv("in.CSV", lines);
  TCSV_Out form(*FDM, FSink);
  form.Mode = TCSV_Out::OVERWRITE;
  ASSERT_TRUE(form.Import(Choose("in.CSV")));
  EXPECT_EQ(FSink.Shown.back(), " 68 件の仕訳を読込見ました。");
  EXPECT_EQ(Journal().size(), 68u);
}

// A file that cannot be read whole is refused with the line named, and
// the journal stays as it was.
TEST_F(SlipCsvTest, RefusesABadFileAndWritesNothing) {
  // An existing line gives the byte comparisons something that a faulty import could damage.
  AddLine(1, 1, 1, "既存");
  const std::string good = OutLine(2, 1, "", 1);
  struct TCase {
    std::string Bytes;
    const char* Message;
  };
  // Returns the bytes instead of writing them, because one case below needs text that stays in
  // UTF-8.
  const auto cp932 = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return rtl::Utf8ToCp932(text);
  };
  // Cutting at the last comma removes FlgW and leaves 16 columns.
  std::string sixteen = good.substr(0, good.rfind(','));
  // The other parts of the line take 60 characters, so 480 more make 540, past the limit of 501.
  std::string longLine = OutLine(3, 1, "", 1, std::string(480, 'x'));
  const TCase cases[] = {
      {cp932({OUT_TITLES, good, sixteen}), "3行目の項目が17に足りませんので、読み込めません。"},
      {std::string(OUT_TITLES) + "\r\n" + good + "\r\n" + OutLine(3, 1, "", 1, "東京"),
       "ファイルの文字コードがシフトJIS（CP932）ではありませんので、読み込めません。"},
      {cp932({OUT_TITLES, good, longLine}), "3行目が501文字を超えますので、読み込めません。"},
      {cp932({OUT_TITLES, good, ReplaceFirst(good, "2025/05/10", "2025/13/40")}),
       "3行目のhizuke【2025/13/40】は読み込めませんので、何も読み込んでいません。"},
      {cp932({OUT_TITLES, good, ReplaceFirst(good, "300", "三百")}),
       "3行目のLkingaku【三百】は読み込めませんので、何も読み込んでいません。"},
      {cp932({OUT_TITLES, good, ReplaceFirst(good, "2,1", ",1")}),
       "3行目のSNo【】は読み込めませんので、何も読み込んでいません。"},
  };
  for (const TCase& c : cases) {
    {
      // The inner block closes the stream, which flushes the file before the import opens it.
      std::ofstream out(File("bad.CSV"), std::ios::binary | std::ios::trunc);
      out.write(c.Bytes.data(), std::streamsize(c.Bytes.size()));
    }
    // Bytes are compared rather than the rows of Journal(), so a change in a column those rows
    // leave out is noticed as well.
    const std::vector<char> before = JournalBytes();
    TCSV_Out form(*FDM, FSink);
    form.Mode = TCSV_Out::OVERWRITE;
    EXPECT_FALSE(form.Import(Choose("bad.CSV"))) << c.Message;
    EXPECT_EQ(FSink.Shown.back(), c.Message);
    EXPECT_EQ(JournalBytes(), before) << c.Message;
  }
  // A failure part way through the write takes back the lines before it.
  WriteCsv("in.CSV", {OUT_TITLES, good, OutLine(3, 1, "", 1)});
  const std::vector<char> before = JournalBytes();
  TCSV_Out form(*FDM, FSink);
  form.Mode = TCSV_Out::APPEND;
  form.OnBeforeWrite = [](int32_t n) {
    if (n == 1) throw std::runtime_error("disk full");
  };
  EXPECT_FALSE(form.Import(Choose("in.CSV")));
  EXPECT_EQ(FSink.Shown.back(), "3行目を書き込めませんでした。何も読み込んでいません。disk full");
  EXPECT_EQ(JournalBytes(), before);
}

TEST_F(SlipCsvTest, TheImportModeIsKeptInTheSettings) {
  TCSV_Out form(*FDM, FSink);
  form.FormActivate();
  EXPECT_EQ(form.Mode, TCSV_Out::APPEND);
  form.Mode = TCSV_Out::OVERWRITE;
  form.FormClose();
  // A second form on the same data module proves that the mode comes from the settings and not
  // from the first form's member.
  TCSV_Out again(*FDM, FSink);
  again.FormActivate();
  EXPECT_EQ(again.Mode, TCSV_Out::OVERWRITE);
}

class SlipCsvDenpyoTest : public SlipCsvTest {
protected:
  static std::string Line(const std::string& department, const std::string& date,
                          const std::string& text, const std::string& read = "") {
    // `text` is inserted bare, so a caller that wants a comma in it must supply the quotes. `read`
    // fills the last column; a "1" there marks a line as already read.
    return department + ",本部," + date + ",52100,消耗品費,500,11100,現金,500," + text + "," + read;
  }
  static constexpr const char* TITLES =
      "部門,部門名,日付,借方,借方名,借方金額,貸方,貸方名,貸方金額,摘要,読込列";
};

TEST_F(SlipCsvDenpyoTest, NewSlipAtEachDateAndSkippedLinesCounted) {
  FDM->State().BumonMode = 1;
  AddLine(10005, 1, 1, "既存");
  // The first and third lines share a date and so a slip, the second is marked as read, the fourth
  // is another department's, and the fifth has a new date and opens the next slip. The blank line
  // ends the reading, so the line after it is not imported.
  WriteCsv("in.CSV", {TITLES, Line("1", "2025/04/01", "\"文具,ノート\""),
                      Line("1", "2025/04/01", "切手", "1"), Line("1", "2025/04/01", "封筒"),
                      Line("2", "2025/04/01", "他部門"), Line("1", "2025/04/02", "電池"), "",
                      Line("1", "2025/04/03", "空行の後")});
  TCSV_denpyo form(*FDM, FSink);
  ASSERT_TRUE(form.Import(1, Choose("in.CSV")));
  // The count of 5 takes in the two skipped lines before the blank one, although just three lines
  // reach the journal.
  EXPECT_EQ(FSink.Shown.back(), "仕訳件数【5】のデータ読込が完了しました。");
  EXPECT_EQ(Journal(), (TRows{"10005|1|52100||1200|11200|001|1200|既存|1||",
                              "10006|1|52100||500|11100||500|文具ノート|1||",
                              "10006|2|52100||500|11100||500|封筒|1||",
                              "10007|1|52100||500|11100||500|電池|1||"}));
  // The import also leaves the department's code and name in the shared state.
  EXPECT_EQ(FDM->State().BumonCode, "1");
  EXPECT_EQ(FDM->State().BumonName, "本部");
}

TEST_F(SlipCsvDenpyoTest, RefusesAnUnreadableDateOrALongFieldAndWritesNothing) {
  AddLine(1, 1, 1, "既存");
  struct TCase {
    std::string Line;
    const char* Message;
  };
  // The long field is one character over the limit of 100. The short line has 4 columns where at
  // least 10 are needed, so the last of the 11 titles may be missing. 521000 is one digit longer
  // than the account codes used elsewhere here.
  const TCase cases[] = {
      {Line("1", "4月1日", "x"), "3行目の日付【4月1日】が読めませんので、何も読み込んでいません。"},
      {Line("1", "", "x"), "3行目の日付【】が読めませんので、何も読み込んでいません。"},
      {Line("1", "2025/04/02", std::string(101, 'x')),
       "3行目に100文字を超える項目がありますので、読み込めません。"},
      {"1,本部,2025/04/02,52100", "3行目の項目が10に足りませんので、何も読み込んでいません。"},
      {"1,本部,2025/04/02,52100,消耗品費,5百,11100,現金,500,x,",
       "3行目の【5百】は読み込めませんので、何も読み込んでいません。"},
      {"1,本部,2025/04/02,521000,消耗品費,500,11100,現金,500,x,",
       "3行目の【521000】は読み込めませんので、何も読み込んでいません。"},
  };
  for (const TCase& c : cases) {
    WriteCsv("in.CSV", {TITLES, Line("1", "2025/04/01", "良"), c.Line});
    const std::vector<char> before = JournalBytes();
    TCSV_denpyo form(*FDM, FSink);
    EXPECT_FALSE(form.Import(1, Choose("in.CSV"))) << c.Message;
    EXPECT_EQ(FSink.Shown.back(), c.Message);
    EXPECT_EQ(JournalBytes(), before);
  }
}

// New slips never take a number another department holds, and never leave
// the department's range.
TEST_F(SlipCsvDenpyoTest, NumbersNeitherCollideNorLeaveTheRange) {
  // Department 1 ends at 5, but department 2 holds 6, so the two new slips have to become 7 and 8.
  AddLine(5, 1, 1, "本部の伝票");
  AddLine(6, 1, 2, "事業Aの伝票");
  WriteCsv("in.CSV", {TITLES, Line("1", "2025/04/01", "一"), Line("1", "2025/04/02", "二")});
  TCSV_denpyo form(*FDM, FSink);
  ASSERT_TRUE(form.Import(1, Choose("in.CSV")));
  TRows journal = Journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[2].substr(0, 4), "7|1|");
  EXPECT_EQ(journal[3].substr(0, 4), "8|1|");

  ClearJournal();
  FDM->State().BumonMode = 1;
  // The two dates in the file need two slips. 19999 would still fit, but 20000 is past department
  // 1's range, so the whole import is refused and the first slip is not written either.
  AddLine(19998, 1, 1, "範囲の終わり");
  const std::vector<char> before = JournalBytes();
  EXPECT_FALSE(form.Import(1, Choose("in.CSV")));
  EXPECT_EQ(FSink.Shown.back(),
            "伝票番号【20000】が部門の伝票番号の範囲を超えますので、読み込めません。");
  EXPECT_EQ(JournalBytes(), before);
}

}  // namespace
}  // namespace app::journal
